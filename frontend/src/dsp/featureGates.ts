/** Gates of firmware-dependent functions and their evaluation against what a device reported. */
import { type DeviceFamily, compareVersions } from '@/catalog';

/** A feature's id, named by its family (`family.feature`). */
export type FeatureId = string;

export type WhenMissing = 'hide' | 'disable';

export interface FeatureGate {
  readonly id: FeatureId;
  readonly family: DeviceFamily;
  readonly label: string;
  /** The text key of the label in the page's language. */
  readonly labelKey?: string;
  readonly minFirmware?: string;
  readonly minProtocolRevision?: number;
  /** The family's command numbers that reveal the feature when the device answers "unknown command". */
  readonly probeCommands: readonly number[];
  readonly deviceFlag?: string;
  readonly whenMissing: WhenMissing;
}

/** One gate of a family's feature table. */
export function featureGate(
  id: FeatureId,
  family: DeviceFamily,
  label: string,
  minFirmware: string | undefined,
  probeCommands: number[],
  deviceFlag: string | undefined,
  whenMissing: WhenMissing,
  labelKey?: string,
): FeatureGate {
  const entry: FeatureGate = { id, family, label, probeCommands, whenMissing };
  return Object.freeze({
    ...entry,
    ...(labelKey ? { labelKey } : {}),
    ...(minFirmware ? { minFirmware } : {}),
    ...(deviceFlag ? { deviceFlag } : {}),
  });
}

const gatesByFamily = new Map<DeviceFamily, readonly FeatureGate[]>();

/** Sets (or, with an empty list, clears) the feature gates of a family; the family's plugin brings them. */
export function registerFeatureGates(family: DeviceFamily, gates: readonly FeatureGate[]): void {
  if (gates.length === 0) gatesByFamily.delete(family);
  else gatesByFamily.set(family, gates);
}

const allGates = (): FeatureGate[] => [...gatesByFamily.values()].flat();

/** The registered gate of a feature, or null. */
export function featureGateOf(id: FeatureId): FeatureGate | null {
  return allGates().find((g) => g.id === id) ?? null;
}

/** What is known about a connected device for gating. */
export interface FeatureEvidence {
  family: DeviceFamily;
  firmwareVersion: string | null;
  protocolRevision: number | null;
  deviceFlags: ReadonlySet<string>;
  /** The device has reported its flags. */
  flagsEnumerated: boolean;
  /** Features the device answered "unknown command" to. */
  probedMissing: ReadonlySet<string>;
}

export function defaultFeatureEvidence(family: DeviceFamily): FeatureEvidence {
  return {
    family,
    firmwareVersion: null,
    protocolRevision: null,
    deviceFlags: new Set(),
    flagsEnumerated: false,
    probedMissing: new Set(),
  };
}

export type FeatureState =
  'supported' | 'unknown' | 'probed-missing' | 'device-lacks' | 'protocol-too-old' | 'firmware-too-old';

/** Why a feature is not available, one case per rule of `evaluateFeature`. */
export type FeatureReasonCase =
  | 'otherFamily'
  | 'probedMissing'
  | 'noModule'
  | 'noCapabilities'
  | 'noRevision'
  | 'revisionTooOld'
  | 'noFirmware'
  | 'firmwareTooOld';

export interface FeatureSupport {
  id: FeatureId;
  supported: boolean;
  state: FeatureState;
  /** Empty when supported. */
  reason: string;
  /**
   * The reason for the page's language: the name of its case (`featureReason.<case>`) and the
   * values it names besides the feature's label; absent when supported.
   */
  reasonText?: { case: FeatureReasonCase; values: Readonly<Record<string, string>> };
  requiredFirmware?: string;
  whenMissing: WhenMissing;
}

/** Decides whether a feature is available (by its registered gate unless given one), first matching rule wins. */
export function evaluateFeature(
  id: FeatureId,
  evidence: FeatureEvidence,
  g: FeatureGate | null = featureGateOf(id),
): FeatureSupport {
  if (!g) {
    return {
      id,
      supported: false,
      state: 'unknown',
      reason: `${String(id)} is not a feature of this device family.`,
      reasonText: { case: 'otherFamily', values: {} },
      whenMissing: 'hide',
    };
  }
  const L = g.label;
  const result = (
    state: FeatureState,
    reason: string,
    reasonCase?: FeatureReasonCase,
    values: Record<string, string> = {},
  ): FeatureSupport => ({
    id,
    supported: state === 'supported',
    state,
    reason,
    ...(reasonCase ? { reasonText: { case: reasonCase, values } } : {}),
    ...(g.minFirmware ? { requiredFirmware: g.minFirmware } : {}),
    whenMissing: g.whenMissing,
  });
  if (g.family !== evidence.family) {
    return result('unknown', `${L} is not a feature of this device family.`, 'otherFamily');
  }
  if (evidence.probedMissing.has(id)) {
    return result(
      'probed-missing',
      `The connected device does not implement ${L} — its firmware answered "unknown command".`,
      'probedMissing',
    );
  }
  if (g.deviceFlag && !evidence.deviceFlags.has(g.deviceFlag)) {
    return evidence.flagsEnumerated
      ? result('device-lacks', `This device reports no ${L} module.`, 'noModule')
      : result('unknown', `${L} — the device has not reported its capabilities yet.`, 'noCapabilities');
  }
  if (g.minProtocolRevision !== undefined) {
    if (evidence.protocolRevision === null) {
      return result('unknown', `${L} — the device has not reported a protocol revision yet.`, 'noRevision');
    }
    if (evidence.protocolRevision < g.minProtocolRevision) {
      const values = { required: String(g.minProtocolRevision), actual: String(evidence.protocolRevision) };
      return result(
        'protocol-too-old',
        `${L} needs protocol revision v${values.required}; this device speaks v${values.actual}.`,
        'revisionTooOld',
        values,
      );
    }
  }
  if (g.minFirmware) {
    if (evidence.firmwareVersion === null) {
      return result('unknown', `${L} — the device has not reported a firmware version yet.`, 'noFirmware');
    }
    if (compareVersions(evidence.firmwareVersion, g.minFirmware) < 0) {
      const values = { required: g.minFirmware, actual: evidence.firmwareVersion };
      return result(
        'firmware-too-old',
        `${L} needs firmware ${values.required} or newer — this device runs ${values.actual}.`,
        'firmwareTooOld',
        values,
      );
    }
  }
  return result('supported', '');
}

/** The feature ids of a family, in table order. */
export function featuresOfFamily(family: DeviceFamily): FeatureId[] {
  return (gatesByFamily.get(family) ?? []).map((g) => g.id);
}

/** The family's feature (among its registered gates unless given) whose probe commands contain the command, or null. */
export function featureProbedBy(
  family: DeviceFamily,
  command: number,
  gates: readonly FeatureGate[] = gatesByFamily.get(family) ?? [],
): FeatureId | null {
  return gates.find((g) => g.family === family && g.probeCommands.includes(command))?.id ?? null;
}
