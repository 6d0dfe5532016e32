import { describe, expect, it } from 'vitest';
import { saveFilterOf } from './saveExport';
import { shortJson, verificationProgress, verifyReportView } from './restoreReport';

describe('restore verification report', () => {
  it('lists at most 8 mismatches with short JSON values, the note and the rest as a count', () => {
    const mismatches = Array.from({ length: 10 }, (_, i) => ({
      path: `presets[${i}].gain`,
      expected: i,
      actual: -i,
      ...(i === 1 ? { note: 'clipped' } : {}),
    }));
    const view = verifyReportView({
      mismatches,
      mismatchCount: 12,
      infoCount: 3,
      summary: { presetsChecked: 4, presetsMatched: 2, otherDevice: null },
    });
    expect(view.lines).toHaveLength(8);
    expect(view.lines[1]).toEqual({ text: 'presets[1].gain: 1 → -1', note: 'clipped' });
    expect(view.lines[0].note).toBeUndefined();
    expect(view.more).toBe(4);
    expect(view).toMatchObject({ presetsChecked: 4, presetsMatched: 2, infoCount: 3, otherDevice: null });
  });

  it.each([
    ['x'.repeat(50), `"${'x'.repeat(36)}…`],
    ['x'.repeat(38), `"${'x'.repeat(38)}"`],
    [{ a: 1 }, '{"a":1}'],
    [null, 'null'],
    [undefined, '—'],
  ])('shows %j as %s', (value, shown) => {
    expect(shortJson(value)).toBe(shown);
  });

  it('shows an absent value as "—" in a line', () => {
    const view = verifyReportView({ mismatches: [{ path: 'global.pin', expected: '1234' }], mismatchCount: 1 });
    expect(view.lines[0].text).toBe('global.pin: "1234" → —');
  });

  it('names both serials of a backup from another amp and leaves its serial note out of the runtime count', () => {
    const view = verifyReportView({
      ok: true,
      infoCount: 3,
      summary: { presetsChecked: 4, presetsMatched: 4, otherDevice: { backupSerial: '00042', deviceSerial: '00077' } },
    });
    expect(view.otherDevice).toEqual({ from: '00042', to: '00077' });
    expect(view.infoCount).toBe(2);
  });

  it('shows the running step with its count', () => {
    const base = { status: 'running', restoredAt: 0, sourceLabel: '', report: null, error: null } as const;
    expect(verificationProgress({ ...base, progress: { step: 'Preset 2', current: 2, total: 5 } })).toBe(
      'Preset 2 (2/5)',
    );
    expect(verificationProgress({ ...base, progress: null })).toBe('');
  });
});

describe('save filters', () => {
  it("offers the file's own extension and the alternative", () => {
    expect(saveFilterOf({ suggestedName: 'club.zuno1' }, 'preset')).toEqual({
      name: 'ZUNO Preset',
      extensions: ['zuno1', 'zuno'],
    });
    expect(saveFilterOf({ suggestedName: 'amp', extension: '' }, 'backup')).toEqual({
      name: 'ZUNO Backup',
      extensions: ['vuvuzo1', 'vuvuzo'],
    });
    expect(saveFilterOf({ suggestedName: 'old.zuno' }, 'preset').extensions).toEqual(['zuno']);
  });
});
