/** The capability record of an attached Dravo: model spec, then feature keys, then the biquad layout. */
import { DeviceFamily, DeviceModel, getModelSpec, type ModelCapabilities } from '@/catalog';
import type { DravoRuntimeFeatures } from '../controller/controller';

export type MutableCapabilities = { -readonly [K in keyof ModelCapabilities]: ModelCapabilities[K] };

/** Every flag false, every count 0. */
export function emptyCapabilities(): MutableCapabilities {
  const template = getModelSpec(DeviceModel.Dravo_K4TX, DeviceFamily.Dravo).capabilities;
  const empty: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(template)) empty[key] = typeof value === 'number' ? 0 : false;
  return empty as MutableCapabilities;
}

const FEATURE_FLAGS: Readonly<Record<string, keyof ModelCapabilities>> = {
  bluetooth: 'hasBluetooth',
  spdif: 'hasSPDIF',
  'usb-audio': 'hasUSBAudio',
  microsd: 'hasMicroSD',
  ir: 'hasIR',
  'phase-out': 'hasPhaseOut',
  'input-delay': 'hasPerInputDelay',
  generator: 'hasSignalGenerator',
  rta: 'hasRTA',
  ota: 'hasOTAUpdate',
};

export function applyFeatureKeys(
  caps: MutableCapabilities,
  featureKeys: readonly string[],
  paneKeys: readonly string[],
): void {
  for (const key of featureKeys) {
    const flag = FEATURE_FLAGS[key.toLowerCase()];
    if (flag) (caps as Record<string, unknown>)[flag] = true;
  }
  if (paneKeys.some((k) => k.toLowerCase() === 'rta')) caps.hasRTA = true;
}

export function applyBiquadLayout(caps: MutableCapabilities, layout: readonly number[]): void {
  const counts = layout.filter((n) => n > 0);
  if (counts.length === 0) return;
  const tally = new Map<number, number>();
  for (const n of counts) tally.set(n, (tally.get(n) ?? 0) + 1);
  const occurs = (n: number) => tally.get(n) ?? 0;
  if (!(caps.biquadsPerOutput > 0 && occurs(caps.biquadsPerOutput) > 0)) {
    let best = counts[0];
    for (const [n, c] of tally) if (c > occurs(best)) best = n; // Map keeps first-met order, so ties keep the first
    caps.biquadsPerOutput = best;
  }
  if (!(caps.biquadsPerInput > 0 && occurs(caps.biquadsPerInput) > 0)) caps.biquadsPerInput = 0;
  if (!(caps.biquadsPerMaster > 0 && occurs(caps.biquadsPerMaster) >= 2)) caps.biquadsPerMaster = 0;
}

export function dravoCapabilities(model: DeviceModel, features: DravoRuntimeFeatures | null): MutableCapabilities {
  const caps = { ...getModelSpec(model, DeviceFamily.Dravo).capabilities } as MutableCapabilities;
  if (features) {
    applyFeatureKeys(caps, features.featureKeys, features.paneKeys);
    applyBiquadLayout(caps, features.biquadLayout);
  }
  return caps;
}
