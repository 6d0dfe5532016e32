import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { formatFixed } from '@/ui';
import type { BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import { describeDiffForPeople } from './diffText';
import { backupReportView } from './notices';

const texts = (language: 'en' | 'de') => {
  const t = createUiTranslator(language);
  const translate = (k: string, p?: Record<string, unknown>) => t.t(k, p ?? {});
  return { translate, format: (v: number, d: number) => formatFixed(v, d, language) };
};

describe('a backup difference in words for people', () => {
  it.each([
    [
      'en',
      { path: 'presets[1].preset.outputs[0].eqBands[21].freq', expected: 4000, actual: 3000 },
      'Preset M2 · Output 1 · EQ band 22 · frequency: 4.0 kHz in the backup, 3.0 kHz on the amp',
    ],
    [
      'de',
      { path: 'presets[1].preset.outputs[0].eqBands[21].freq', expected: 4000, actual: 3000 },
      'Preset M2 · Ausgang 1 · EQ-Band 22 · Frequenz: 4,0 kHz in der Sicherung, 3,0 kHz im Verstärker',
    ],
    [
      'en',
      { path: 'presets[0].occupied', expected: true, actual: false },
      'Preset M1 · slot: in use in the backup, empty on the amp',
    ],
    [
      'de',
      { path: 'presets[2].preset', expected: { inputs: [] }, actual: null },
      'Preset M3 · Preset: Einstellungen in der Sicherung, — im Verstärker',
    ],
    [
      'en',
      { path: 'presets[0].preset.inputs[3].gain', expected: -2.5, actual: 0 },
      'Preset M1 · Input 4 · gain: -2.5 dB in the backup, 0.0 dB on the amp',
    ],
    [
      'de',
      { path: 'global.offDelay', expected: 5, actual: 3 },
      'Geräteeinstellungen · offDelay: 5 in der Sicherung, 3 im Verstärker',
    ],
    [
      'en',
      { path: 'presets[1].preset.outputs.length', expected: 12, actual: 8 },
      'Preset M2 · number of entries: 12 in the backup, 8 on the amp',
    ],
  ] as const)('%s: %j', (language, entry, line) => {
    const { translate, format } = texts(language);
    expect(describeDiffForPeople({ ...entry, severity: 'mismatch' }, translate, format)).toBe(line);
  });
});

describe('the report view', () => {
  const report = (over: Partial<BackupVerifyReport>): BackupVerifyReport => ({
    ok: false,
    mismatches: [],
    info: [],
    mismatchCount: 0,
    infoCount: 0,
    truncated: false,
    summary: { presetsChecked: 3, presetsMatched: 2, globalsMatched: true, slotsWithMismatch: [1], otherDevice: null },
    verifiedAt: '2026-12-17T22:00:00Z',
    ...over,
  });
  const entry = (n: number) => ({
    path: `presets[1].preset.outputs[0].eqBands[${n}].gain`,
    expected: 1,
    actual: 0,
    severity: 'mismatch' as const,
  });

  it('shows the first eight differences and how many more there are', () => {
    const { translate } = texts('en');
    const view = backupReportView(
      report({ mismatches: Array.from({ length: 10 }, (_, i) => entry(i)), mismatchCount: 11 }),
      translate,
      (e) => e.path,
    );
    expect(view.headline).toBe(
      'Restore incomplete: 11 setting(s) on the amp differ from the backup (2 of 3 preset(s) match).',
    );
    expect(view.mismatches).toHaveLength(9);
    expect(view.mismatches.at(-1)).toBe('…and 3 more');
  });

  it('counts runtime values without the serial number of another amp', () => {
    const { translate } = texts('de');
    const view = backupReportView(
      report({
        ok: true,
        infoCount: 3,
        summary: {
          presetsChecked: 2,
          presetsMatched: 2,
          globalsMatched: true,
          slotsWithMismatch: [],
          otherDevice: { backupSerial: '11', deviceSerial: '12' },
        },
      }),
      translate,
      (e) => e.path,
    );
    expect(view.headline).toBe(
      'Wiederherstellung geprüft: 2 Preset(s) und die globalen Einstellungen des Verstärkers stimmen mit der Sicherung überein.',
    );
    expect(view.notes).toEqual([
      'Die Sicherung stammt von einem anderen Verstärker (Seriennummer 11, dieser Verstärker hat 12); Identitätsfelder werden nicht verglichen.',
      '(2 Laufzeitwert(e) wie Lautstärke oder Stummschaltung weichen ab, wie nach dem Neustart zu erwarten.)',
    ]);
  });
});
