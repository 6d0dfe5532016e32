/** Gates of firmware-dependent functions and their evaluation against what a device reported. */
import { DeviceFamily, compareVersions } from '@/catalog';

export type FeatureId =
  | 'qz.a2bBootMode'
  | 'qz.a2bStateSubscribe'
  | 'qz.speakerGroupConfig'
  | 'qz.sourceDetect'
  | 'qz.hostClients'
  | 'qz.slaveEvents'
  | 'qz.inputPhase'
  | 'qz.inputRouterLevel'
  | 'qz.inputMuting'
  | 'qz.debugLogRing'
  | 'qz.volumeReactiveEq'
  | 'qz.outputParallelMap'
  | 'quella.loudnessEq'
  | 'quella.meters'
  | 'quella.expandedVolumeRange';

export type WhenMissing = 'hide' | 'disable';

export interface FeatureGate {
  readonly id: FeatureId;
  readonly family: DeviceFamily;
  readonly label: string;
  readonly minFirmware?: string;
  readonly minProtocolRevision?: number;
  /** 16-bit QZ command numbers (high byte × 256 + low byte) that reveal the feature. */
  readonly probeCommands: readonly number[];
  readonly deviceFlag?: string;
  readonly whenMissing: WhenMissing;
}

function gate(
  id: FeatureId,
  family: DeviceFamily,
  label: string,
  minFirmware: string | undefined,
  probeCommands: number[],
  deviceFlag: string | undefined,
  whenMissing: WhenMissing,
): FeatureGate {
  const entry: FeatureGate = { id, family, label, probeCommands, whenMissing };
  return Object.freeze({
    ...entry,
    ...(minFirmware ? { minFirmware } : {}),
    ...(deviceFlag ? { deviceFlag } : {}),
  });
}

const QZ = DeviceFamily.QZ;
const QUELLA = DeviceFamily.Quella;

export const FEATURE_GATES: Readonly<Record<FeatureId, FeatureGate>> = Object.freeze(
  Object.fromEntries(
    [
      gate('qz.a2bBootMode', QZ, 'Persistent A2B boot mode', '26.4.6', [46, 302], undefined, 'disable'),
      gate('qz.a2bStateSubscribe', QZ, 'A2B state notifications', '26.4.7', [173], undefined, 'hide'),
      gate('qz.speakerGroupConfig', QZ, 'Speaker-group exposure flags', '26.4.13', [38, 294], undefined, 'hide'),
      gate('qz.sourceDetect', QZ, 'Per-preset signal detection', '26.4.60', [174, 430], undefined, 'hide'),
      gate('qz.hostClients', QZ, 'Connected-host reporting', '26.8.8', [], undefined, 'hide'),
      gate('qz.slaveEvents', QZ, 'Slave notifications through the master', '26.9.3', [], undefined, 'hide'),
      gate('qz.inputPhase', QZ, 'Per-input polarity', '26.8.10', [83, 339], undefined, 'disable'),
      gate('qz.inputRouterLevel', QZ, 'Analog router gain', '26.8.16', [18, 274], undefined, 'disable'),
      gate('qz.inputMuting', QZ, 'True per-input mute', '26.8.19', [21, 277], undefined, 'disable'),
      gate('qz.debugLogRing', QZ, 'Firmware log ring', '26.9.0', [209], undefined, 'hide'),
      gate('qz.volumeReactiveEq', QZ, 'Volume-reactive EQ', undefined, [69, 70, 71, 325, 326], undefined, 'hide'),
      gate(
        'qz.outputParallelMap',
        QZ,
        'Parallel outputs on every amplifier pair',
        undefined,
        [],
        'outputParallelMap',
        'hide',
      ),
      gate('quella.loudnessEq', QUELLA, 'Dynamic loudness (DLA)', undefined, [], 'loudnessEqExist', 'hide'),
      gate('quella.meters', QUELLA, 'VU meters', undefined, [], 'meters', 'hide'),
      gate('quella.expandedVolumeRange', QUELLA, 'Expanded trim range', undefined, [], 'expandedVolume', 'disable'),
    ].map((g) => [g.id, g]),
  ) as Record<FeatureId, FeatureGate>,
);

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

export interface FeatureSupport {
  id: FeatureId;
  supported: boolean;
  state: FeatureState;
  /** Empty when supported. */
  reason: string;
  requiredFirmware?: string;
  whenMissing: WhenMissing;
}

/** Decides whether a feature is available, first matching rule wins. */
export function evaluateFeature(id: FeatureId, evidence: FeatureEvidence): FeatureSupport {
  const g = FEATURE_GATES[id];
  if (!g) {
    return {
      id,
      supported: false,
      state: 'unknown',
      reason: `${String(id)} is not a feature of this device family.`,
      whenMissing: 'hide',
    };
  }
  const L = g.label;
  const result = (state: FeatureState, reason: string): FeatureSupport => ({
    id,
    supported: state === 'supported',
    state,
    reason,
    ...(g.minFirmware ? { requiredFirmware: g.minFirmware } : {}),
    whenMissing: g.whenMissing,
  });
  if (g.family !== evidence.family) return result('unknown', `${L} is not a feature of this device family.`);
  if (evidence.probedMissing.has(id)) {
    return result(
      'probed-missing',
      `The connected device does not implement ${L} — its firmware answered "unknown command".`,
    );
  }
  if (g.deviceFlag && !evidence.deviceFlags.has(g.deviceFlag)) {
    return evidence.flagsEnumerated
      ? result('device-lacks', `This device reports no ${L} module.`)
      : result('unknown', `${L} — the device has not reported its capabilities yet.`);
  }
  if (g.minProtocolRevision !== undefined) {
    if (evidence.protocolRevision === null) {
      return result('unknown', `${L} — the device has not reported a protocol revision yet.`);
    }
    if (evidence.protocolRevision < g.minProtocolRevision) {
      return result(
        'protocol-too-old',
        `${L} needs protocol revision v${g.minProtocolRevision}; this device speaks v${evidence.protocolRevision}.`,
      );
    }
  }
  if (g.minFirmware) {
    if (evidence.firmwareVersion === null) {
      return result('unknown', `${L} — the device has not reported a firmware version yet.`);
    }
    if (compareVersions(evidence.firmwareVersion, g.minFirmware) < 0) {
      return result(
        'firmware-too-old',
        `${L} needs firmware ${g.minFirmware} or newer — this device runs ${evidence.firmwareVersion}.`,
      );
    }
  }
  return result('supported', '');
}

/** The feature ids of a family, in table order. */
export function featuresOfFamily(family: DeviceFamily): FeatureId[] {
  return Object.values(FEATURE_GATES)
    .filter((g) => g.family === family)
    .map((g) => g.id);
}

/** The family's feature whose probe commands contain the command, or null. */
export function featureProbedBy(family: DeviceFamily, command: number): FeatureId | null {
  return Object.values(FEATURE_GATES).find((g) => g.family === family && g.probeCommands.includes(command))?.id ?? null;
}
