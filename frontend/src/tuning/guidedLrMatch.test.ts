import { describe, expect, it } from 'vitest';
import { newRun } from '@/measurement/spine/runFixtures';
import { guidedLrMatchSolver } from './guidedLrMatch';

const GRID = Array.from({ length: 200 }, (_, i) => 20 * 1000 ** (i / 199));
/** A whole-side take as the guided run stores it: pink noise through the written processing. */
const take = (id: string, offsetDb: number) => ({
  id,
  freq: GRID,
  magnitude: GRID.map((f) => (f < 40 || f > 18000 ? -30 : 0) + offsetDb),
  capture: { protectionMode: 'preserved-final-processing' },
});
const speakers = [
  { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer L' },
  { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer R' },
];

describe('the guided L/R match solve', () => {
  it('matches a level difference of the sides from the levels the outputs hold now', async () => {
    const solve = guidedLrMatchSolver({
      speakers: () => speakers,
      currentLevelDb: () => -6,
      plan: () => ({ ready: true, trustedCorrectionWindowHz: { minHz: 40, maxHz: 18000 } }),
      now: () => 1,
    });
    const run = newRun({ targetCurveId: 'flat', targetToleranceDb: 0.2 });
    const out = await solve(run, { left: take('L', 3), right: take('R', 0) });
    expect(out, JSON.stringify(out)).toHaveProperty('solution');
    const channels = (out as unknown as { solution: { channels: Record<string, Record<string, number>> } }).solution
      .channels;
    const [left, right] = [channels['out-1'], channels['out-2']];
    // the louder left side comes down against the right by the 3 dB between them, from the -6 dB it holds
    expect(right.levelAdjustmentDb - left.levelAdjustmentDb).toBeCloseTo(3, 1);
    expect(left.outputLevelTargetDb).toBeCloseTo(-6 + left.levelAdjustmentDb, 6);
  });

  it('gives the solver error back with its code when a side is missing', async () => {
    const solve = guidedLrMatchSolver({ speakers: () => speakers, currentLevelDb: () => -6 });
    const out = await solve(newRun({ targetCurveId: 'flat' }), { left: take('L', 0) });
    expect(out).toMatchObject({ error: { code: 'LR_MATCH_NO_BAND' } });
    expect((out as { error: { message: string } }).error.message).not.toBe('');
  });
});
