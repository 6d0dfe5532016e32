/** The QZ firmware features, their gates and the commands that reveal them (high byte × 256 + low byte). */
import { DeviceFamily } from '@/catalog';
import { featureGate, type FeatureGate, type WhenMissing } from '@/dsp';

export type QzFeatureId =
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
  | 'qz.outputParallelMap';

const gate = (
  id: QzFeatureId,
  label: string,
  minFirmware: string | undefined,
  probeCommands: number[],
  deviceFlag: string | undefined,
  whenMissing: WhenMissing,
): FeatureGate =>
  featureGate(
    id,
    DeviceFamily.QZ,
    label,
    minFirmware,
    probeCommands,
    deviceFlag,
    whenMissing,
    `app.qzService.feature.${id.slice('qz.'.length)}`,
  );

const GATES: FeatureGate[] = [
  gate('qz.a2bBootMode', 'Persistent A2B boot mode', '26.4.6', [46, 302], undefined, 'disable'),
  gate('qz.a2bStateSubscribe', 'A2B state notifications', '26.4.7', [173], undefined, 'hide'),
  gate('qz.speakerGroupConfig', 'Speaker-group exposure flags', '26.4.13', [38, 294], undefined, 'hide'),
  gate('qz.sourceDetect', 'Per-preset signal detection', '26.4.60', [174, 430], undefined, 'hide'),
  gate('qz.hostClients', 'Connected-host reporting', '26.8.8', [], undefined, 'hide'),
  gate('qz.slaveEvents', 'Slave notifications through the master', '26.9.3', [], undefined, 'hide'),
  gate('qz.inputPhase', 'Per-input polarity', '26.8.10', [83, 339], undefined, 'disable'),
  gate('qz.inputRouterLevel', 'Analog router gain', '26.8.16', [18, 274], undefined, 'disable'),
  gate('qz.inputMuting', 'True per-input mute', '26.8.19', [21, 277], undefined, 'disable'),
  gate('qz.debugLogRing', 'Firmware log ring', '26.9.0', [209], undefined, 'hide'),
  gate('qz.volumeReactiveEq', 'Volume-reactive EQ', undefined, [69, 70, 71, 325, 326], undefined, 'hide'),
  gate('qz.outputParallelMap', 'Parallel outputs on every amplifier pair', undefined, [], 'outputParallelMap', 'hide'),
];

/** The QZ feature gates by id, in table order. */
/** Node ids that address the single device of a session: standalone (0), master (1) and broadcast (255). */
export const QZ_SINGLE_DEVICE_NODES: readonly number[] = Object.freeze([0, 1, 255]);

export const QZ_FEATURE_GATES: Readonly<Record<QzFeatureId, FeatureGate>> = Object.freeze(
  Object.fromEntries(GATES.map((g) => [g.id, g])) as Record<QzFeatureId, FeatureGate>,
);
