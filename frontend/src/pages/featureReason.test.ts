import { describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { DeviceFamily } from '@/catalog';
import { defaultFeatureEvidence, evaluateFeature, featureGate, type FeatureEvidence } from '@/dsp';
import { featureReasonText } from './capabilities';

const qz = (over: Partial<FeatureEvidence>): FeatureEvidence => ({
  ...defaultFeatureEvidence(DeviceFamily.QZ),
  ...over,
});
const phase = featureGate(
  'qz.inputPhase',
  DeviceFamily.QZ,
  'Per-input polarity',
  '26.8.10',
  [83],
  undefined,
  'disable',
  'app.qzService.feature.inputPhase',
);
const meters = featureGate(
  'quella.meters',
  DeviceFamily.Quella,
  'VU meters',
  undefined,
  [],
  'meters',
  'hide',
  'app.jwxQuella.feature.meters',
);
const quella = (over: Partial<FeatureEvidence>): FeatureEvidence => ({
  ...defaultFeatureEvidence(DeviceFamily.Quella),
  ...over,
});

describe('why a feature is not available, in the page language', () => {
  it.each([
    [
      'firmware too old',
      phase,
      qz({ firmwareVersion: '26.8.2' }),
      'Per-input polarity needs firmware 26.8.10 or newer — this device runs 26.8.2.',
      'Polarität je Eingang braucht Firmware 26.8.10 oder neuer — auf diesem Gerät läuft 26.8.2.',
    ],
    [
      'firmware not reported',
      phase,
      qz({}),
      'Per-input polarity — the device has not reported a firmware version yet.',
      'Polarität je Eingang — das Gerät hat noch keine Firmwareversion gemeldet.',
    ],
    [
      'answered "unknown command"',
      phase,
      qz({ firmwareVersion: '26.9.0', probedMissing: new Set(['qz.inputPhase']) }),
      'The connected device does not implement Per-input polarity — its firmware answered "unknown command".',
      'Das verbundene Gerät kennt Polarität je Eingang nicht — seine Firmware antwortete „unbekannter Befehl“.',
    ],
    [
      'module missing',
      meters,
      quella({ flagsEnumerated: true }),
      'This device reports no VU meters module.',
      'Dieses Gerät meldet kein Modul für VU-Meter.',
    ],
    [
      'another family',
      meters,
      qz({}),
      'VU meters is not a feature of this device family.',
      'VU-Meter gibt es bei dieser Gerätefamilie nicht.',
    ],
  ])('%s', (_, gate, evidence, english, german) => {
    const support = evaluateFeature(gate.id, evidence, gate);
    expect(support.reason).toBe(english);
    expect(featureReasonText(i18n.getFixedT('en'), support, gate)).toBe(english);
    expect(featureReasonText(i18n.getFixedT('de'), support, gate)).toBe(german);
  });

  it('is empty for a supported feature', () => {
    const gate = phase;
    const support = evaluateFeature(gate.id, qz({ firmwareVersion: '26.9.0' }), gate);
    expect(featureReasonText(i18n.getFixedT('de'), support, gate)).toBe('');
  });
});
