import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import {
  ProbeRegistry,
  defaultFeatureEvidence,
  evaluateFeature,
  featureProbedBy,
  featuresOfFamily,
  registerFeatureGates,
  registerSingleDeviceNodes,
  type FeatureEvidence,
} from '@/dsp';
import { QZ_FEATURE_GATES, QZ_SINGLE_DEVICE_NODES } from './featureGates';

describe('feature gates', () => {
  beforeAll(() => registerFeatureGates(DeviceFamily.QZ, Object.values(QZ_FEATURE_GATES)));
  afterAll(() => registerFeatureGates(DeviceFamily.QZ, []));

  const qz = (patch: Partial<FeatureEvidence> = {}): FeatureEvidence => ({
    ...defaultFeatureEvidence(DeviceFamily.QZ),
    ...patch,
  });

  it.each([
    [
      'qz.inputMuting',
      qz({ firmwareVersion: '26.8.18' }),
      'firmware-too-old',
      'True per-input mute needs firmware 26.8.19 or newer — this device runs 26.8.18.',
    ],
    ['qz.inputMuting', qz(), 'unknown', 'True per-input mute — the device has not reported a firmware version yet.'],
    ['qz.inputMuting', qz({ firmwareVersion: '26.8.19' }), 'supported', ''],
    [
      'qz.inputMuting',
      qz({ firmwareVersion: '27.0.0', probedMissing: new Set(['qz.inputMuting']) }),
      'probed-missing',
      'The connected device does not implement True per-input mute — its firmware answered "unknown command".',
    ],
    [
      'qz.outputParallelMap',
      qz(),
      'unknown',
      'Parallel outputs on every amplifier pair — the device has not reported its capabilities yet.',
    ],
    [
      'qz.outputParallelMap',
      qz({ flagsEnumerated: true }),
      'device-lacks',
      'This device reports no Parallel outputs on every amplifier pair module.',
    ],
    [
      'qz.outputParallelMap',
      qz({ flagsEnumerated: true, deviceFlags: new Set(['outputParallelMap']) }),
      'supported',
      '',
    ],
    ['qz.volumeReactiveEq', qz(), 'supported', ''],
  ] as const)('%s → %s', (id, evidence, state, reason) => {
    const support = evaluateFeature(id, evidence);
    expect(support.state).toBe(state);
    expect(support.reason).toBe(reason);
    expect(support.supported).toBe(state === 'supported');
    expect(support.whenMissing).toBe(QZ_FEATURE_GATES[id].whenMissing);
  });

  it('names the required firmware when the gate has one', () => {
    expect(evaluateFeature('qz.a2bBootMode', qz()).requiredFirmware).toBe('26.4.6');
    expect(evaluateFeature('qz.volumeReactiveEq', qz())).not.toHaveProperty('requiredFirmware');
  });

  it('lists features by family and finds the feature a command probes', () => {
    expect(featuresOfFamily(DeviceFamily.QZ)).toHaveLength(12);
    expect(featureProbedBy(DeviceFamily.QZ, 277)).toBe('qz.inputMuting');
    expect(featureProbedBy(DeviceFamily.QZ, 326)).toBe('qz.volumeReactiveEq');
    expect(featureProbedBy(DeviceFamily.QZ, 999)).toBeNull();
    expect(featureProbedBy(DeviceFamily.Dravo, 21)).toBeNull();
  });

  it('makes a probed-missing feature win over the firmware version', () => {
    const registry = new ProbeRegistry();
    registry.markCommandMissing(DeviceFamily.QZ, 21);
    const evidence = qz({ firmwareVersion: '26.9.9', probedMissing: registry.missingFeatures(DeviceFamily.QZ) });
    expect(evaluateFeature('qz.inputMuting', evidence).state).toBe('probed-missing');
  });
});

describe('probe registry', () => {
  beforeAll(() => {
    registerFeatureGates(DeviceFamily.QZ, Object.values(QZ_FEATURE_GATES));
    registerSingleDeviceNodes(DeviceFamily.QZ, QZ_SINGLE_DEVICE_NODES);
  });
  afterAll(() => {
    registerFeatureGates(DeviceFamily.QZ, []);
    registerSingleDeviceNodes(DeviceFamily.QZ, []);
  });

  it('scopes QZ standalone, master and broadcast nodes as the single device', () => {
    const registry = new ProbeRegistry();
    registry.markFeatureMissing(DeviceFamily.QZ, 'qz.debugLogRing', 1);
    expect(registry.missingFeatures(DeviceFamily.QZ).has('qz.debugLogRing')).toBe(true);
    expect(registry.missingFeatures(DeviceFamily.QZ, 255).has('qz.debugLogRing')).toBe(true);
    expect(registry.missingFeatures(DeviceFamily.QZ, 2).size).toBe(0);
    registry.markFeatureMissing(DeviceFamily.Quella, 'quella.meters', 1);
    expect(registry.missingFeatures(DeviceFamily.Quella).size).toBe(0);
    expect(registry.missingFeatures(DeviceFamily.Quella, 1).has('quella.meters')).toBe(true);
  });

  it('notifies on real changes only and replaces the set', () => {
    const registry = new ProbeRegistry();
    const listener = vi.fn();
    const stop = registry.subscribe(listener);
    const empty = registry.missingFeatures(DeviceFamily.QZ, 3);
    expect(empty).toBe(registry.missingFeatures(DeviceFamily.Dravo));
    registry.markCommandMissing(DeviceFamily.QZ, 173, 3);
    const first = registry.missingFeatures(DeviceFamily.QZ, 3);
    registry.markCommandMissing(DeviceFamily.QZ, 173, 3);
    registry.markCommandMissing(DeviceFamily.QZ, 4242, 3);
    expect(listener).toHaveBeenCalledTimes(1);
    registry.markFeatureMissing(DeviceFamily.QZ, 'qz.sourceDetect', 3);
    expect(registry.missingFeatures(DeviceFamily.QZ, 3)).not.toBe(first);
    expect([...first]).toEqual(['qz.a2bStateSubscribe']);
    expect(listener).toHaveBeenCalledTimes(2);
    registry.clearMissingFeatures(DeviceFamily.QZ, 3);
    registry.clearMissingFeatures(DeviceFamily.QZ, 3);
    expect(listener).toHaveBeenCalledTimes(3);
    stop();
    registry.markFeatureMissing(DeviceFamily.QZ, 'qz.sourceDetect', 3);
    expect(listener).toHaveBeenCalledTimes(3);
  });
});
