/** What the current endpoint's device can do, for pages: capabilities and firmware feature gates. */
import { useMemo, useSyncExternalStore } from 'react';
import { getModelSpec, DeviceModel, type ModelCapabilities } from '@/catalog';
import type { TFunction } from 'i18next';
import {
  defaultFeatureEvidence,
  evaluateFeature,
  featureGateOf,
  type FeatureGate,
  type FeatureEvidence,
  type FeatureId,
  type FeatureSupport,
  probeRegistry,
} from '@/dsp';
import { useEngineEvents, findFamilyPlugin, useEndpoint } from '@/sessions';

let probeVersion = 0;
const subscribeProbes = (listener: () => void) =>
  probeRegistry.subscribe(() => {
    probeVersion += 1;
    listener();
  });
const readProbes = () => probeVersion;

/** The family plugin's capabilities for the endpoint's engine, else the family's default capabilities. */
export function useCapabilities(): ModelCapabilities {
  const endpoint = useEndpoint();
  const plugin = findFamilyPlugin(endpoint.family);
  useEngineEvents(endpoint.engine, plugin?.engine.capabilityEvents);
  const own = plugin?.engine.capabilities && endpoint.engine ? plugin.engine.capabilities(endpoint.engine) : null;
  return own ?? getModelSpec(DeviceModel.Unknown, endpoint.family).capabilities;
}

/** The evidence of the plugin (or the family default) with the features probing found missing on the node. */
export function evidenceWithProbes(base: FeatureEvidence, missing: ReadonlySet<string>): FeatureEvidence {
  if (missing.size === 0) return base;
  return { ...base, probedMissing: new Set([...base.probedMissing, ...missing]) };
}

/** The gate of a firmware feature on the current endpoint: {supported, state, reason, …}. */
export function useFeatureSupport(feature: FeatureId): FeatureSupport {
  const endpoint = useEndpoint();
  const plugin = findFamilyPlugin(endpoint.family);
  const capabilityVersion = useEngineEvents(endpoint.engine, plugin?.engine.capabilityEvents);
  const probes = useSyncExternalStore(subscribeProbes, readProbes, readProbes);
  return useMemo(() => {
    const own =
      plugin?.engine.featureEvidence && endpoint.engine ? plugin.engine.featureEvidence(endpoint.engine) : null;
    const base = own ?? defaultFeatureEvidence(endpoint.family);
    const missing = probeRegistry.missingFeatures(endpoint.family, endpoint.nodeId);
    return evaluateFeature(feature, evidenceWithProbes(base, missing));
    // The version counter and the probe table tell when the evidence above changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [endpoint, plugin, feature, capabilityVersion, probes]);
}

export function useFeatureSupported(feature: FeatureId): boolean {
  return useFeatureSupport(feature).supported;
}

/**
 * Why a feature is not available, in the page's language (the gate's translated label in the
 * reason); empty when it is.
 */
export function featureReasonText(
  t: TFunction,
  support: FeatureSupport,
  gate: FeatureGate | null = featureGateOf(support.id),
): string {
  if (!support.reasonText) return support.reason;
  const label = gate?.labelKey ? t(gate.labelKey) : (gate?.label ?? String(support.id));
  return t(`app.featureReason.${support.reasonText.case}`, { ...support.reasonText.values, label });
}
