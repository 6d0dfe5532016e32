/**
 * The service console's tools read every name and note of the families'
 * tables from the text tables: each key of the register inspectors (groups,
 * fields, raw panels), the hardware test descriptors and the factory suites
 * with their steps has a text in both languages, the German one differs from
 * the English one where the English is a sentence, and the QZ inspector's
 * fields carry their fixed English names.
 */
import { describe, expect, it } from 'vitest';
import { DRAVO_HARDWARE_TESTS, DRAVO_INSPECTOR_SPEC } from '@/devices/dravo/plugin/inspector';
import { MORVIK_HARDWARE_TESTS } from '@/devices/morvik/plugin/hardwareTests';
import { morvikInspectorSpec } from '@/devices/morvik/plugin/plugin';
import { QUELLA_HARDWARE_TESTS, QUELLA_INSPECTOR_SPEC } from '@/devices/quella/plugin/inspector';
import { QZ_HARDWARE_TESTS } from '@/devices/zuno/qz/plugin/hardwareTests';
import { QZ_INSPECTOR_SPEC } from '@/devices/zuno/qz/plugin/inspector';
import { FACTORY_SUITES } from '@/devices/zuno/qz/service/factory/suites';
import { TEXT_TABLES } from '@/i18n/tables';

const en: Record<string, string> = Object.assign({}, ...TEXT_TABLES.map((t) => t.en));
const de: Record<string, string> = Object.assign({}, ...TEXT_TABLES.map((t) => t.de));

interface Spec {
  groups?: readonly { labelKey: string }[];
  fields: readonly { labelKey: string; descriptionKey?: string }[];
  rawCommand?: { titleKey: string };
}

const inspectorKeys = (spec: Spec) => [
  ...(spec.groups ?? []).map((g) => g.labelKey),
  ...spec.fields.flatMap((f) => [f.labelKey, ...(f.descriptionKey ? [f.descriptionKey] : [])]),
  ...(spec.rawCommand ? [spec.rawCommand.titleKey] : []),
];

interface Tests {
  summaryKey: string;
  connectionHintKey: string;
  safetyPolicyKey: string;
  profiles: readonly { labelKey: string; descriptionKey: string }[];
}

const testKeys = (tests: Tests) => [
  tests.summaryKey,
  tests.connectionHintKey,
  tests.safetyPolicyKey,
  ...tests.profiles.flatMap((p) => [p.labelKey, p.descriptionKey]),
];

const CASES: [string, string[]][] = [
  ['QZ inspector', inspectorKeys(QZ_INSPECTOR_SPEC)],
  ['Dravo inspector', inspectorKeys(DRAVO_INSPECTOR_SPEC)],
  ['Morvik inspector', inspectorKeys(morvikInspectorSpec)],
  ['Quella inspector', inspectorKeys(QUELLA_INSPECTOR_SPEC)],
  ['QZ hardware tests', testKeys(QZ_HARDWARE_TESTS)],
  ['Dravo hardware tests', testKeys(DRAVO_HARDWARE_TESTS)],
  ['Morvik hardware tests', testKeys(MORVIK_HARDWARE_TESTS)],
  ['Quella hardware tests', testKeys(QUELLA_HARDWARE_TESTS)],
  ['factory suites', FACTORY_SUITES.map((s) => s.labelKey)],
  [
    'factory steps',
    FACTORY_SUITES.flatMap((s) => s.steps).flatMap((step) => [
      step.nameKey,
      step.descriptionKey,
      `app.serviceConsole.step.category.${step.category}`,
    ]),
  ],
];

describe("the service console's family tables", () => {
  it.each(CASES)('%s: every key has a text in both languages', (_, keys) => {
    expect(keys.length).toBeGreaterThan(0);
    expect(keys.filter((key) => !en[key]?.trim() || !de[key]?.trim())).toEqual([]);
  });

  it.each(CASES)('%s: German sentences are not the English ones', (_, keys) => {
    const sentences = keys.filter((key) => /\p{Ll}{3,} \p{Ll}{3,} \p{Ll}{3,}/u.test(en[key]!));
    expect(sentences.filter((key) => de[key] === en[key])).toEqual([]);
  });

  it.each([
    ['device.mfgData', 'Mfg Data (CMPA)', '0x01F4 — deviceId, hwRev, year, month, serial'],
    ['outputs.speakerGroupLevel', 'SpeakerGroup Level', undefined],
    ['inputs.sensitivity', 'PCM1865 Sensitivity (legacy 0x11)', undefined],
    ['xover.full', 'Output Xover (all ch)', '12 channels × LP/HP direction objects'],
    ['xover.bypass', 'Output Xover Bypass', undefined],
  ])('the QZ field %s reads "%s" in English', (id, label, description) => {
    const field = QZ_INSPECTOR_SPEC.fields.find((f) => f.id === id)!;
    expect(en[field.labelKey]).toBe(label);
    expect(field.descriptionKey && en[field.descriptionKey]).toBe(description);
  });
});
