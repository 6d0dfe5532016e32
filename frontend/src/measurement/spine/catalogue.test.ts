import { describe, expect, it } from 'vitest';
import {
  lookupStage,
  normalizeStageSettings,
  PIPELINE_STAGES,
  snapLevel,
  speakerFilterLabel,
  speakerPasses,
  STAGE_GROUPS,
} from './catalogue';

describe('stage catalogue', () => {
  it('holds 31 frozen stages, every one in at most one palette group', () => {
    expect(PIPELINE_STAGES).toHaveLength(31);
    expect(Object.isFrozen(PIPELINE_STAGES[5].produces)).toBe(true);
    const grouped = STAGE_GROUPS.flatMap((g) => g.stages);
    expect(new Set(grouped).size).toBe(grouped.length);
    expect(grouped).not.toContain('report');
    expect(grouped.length).toBe(30);
  });

  it.each([
    ['apply-timing', 'write-timing'],
    ['manual-sweep', 'sweep'],
    ['phase', 'phase'],
    ['nope', null],
  ])('lookupStage(%s) is %s', (id, expected) => {
    expect(lookupStage(id)?.id ?? null).toBe(expected);
  });

  it.each([
    [-9, -12],
    [-3, -6],
    [4, 0],
    [-30, -18],
    ['', -12],
    [null, -12],
    [Number.NaN, -12],
    [-15, -18],
  ])('snapLevel(%s) = %s', (value, expected) => {
    expect(snapLevel(value)).toBe(expected);
  });

  it('drops invalid node settings, and a config with nothing valid is none', () => {
    expect(normalizeStageSettings({ repeats: 9, eqSolveMaxBands: 0, hpSlopes: [12] })).toBeUndefined();
    expect(normalizeStageSettings({ sweepLengthSamples: 100000 })).toEqual({ sweepLengthSamples: 524288 });
    expect(normalizeStageSettings({ targetCurvePoints: [{ freq: 20, db: 0 }], wait: true })).toEqual({ wait: true });
    expect(normalizeStageSettings({ levelDbfs: -9, lpSlopes: [24, 24, 18], listenSource: 'radio' })).toEqual({
      levelDbfs: -12,
      lpSlopes: [24],
      listenSource: 'keep',
    });
  });

  it('a filter {side left, rear false} admits FL only and keeps subwoofers', () => {
    const filter = { side: 'left' as const, rear: false as const };
    expect(['WooferFL', 'WooferFR', 'WooferRL', 'WooferRR'].filter((t) => speakerPasses(filter, t))).toEqual([
      'WooferFL',
    ]);
    expect(speakerPasses(filter, 'SubMono')).toBe(true);
    expect(speakerPasses(filter, 'TweeterRureri')).toBe(false);
    expect(speakerFilterLabel(filter)).toBe('Links · Front, Rureri, Sub');
    expect(speakerFilterLabel(undefined)).toBe('Alle (aktuelles Fahrzeug)');
  });
});
