import { describe, expect, it } from 'vitest';
import { generateLogGrid } from '@/measurement';
import { bandDb } from './peqSolver';
import { cleanupCuts, resonanceCleanup } from './transitionCleanup';

const freq = generateLogGrid(200, 20000, 96 * 7);
/** Flat but for a Gaussian bump (dB) of the given height at f0, width in octaves. */
const withBump = (f0: number, height: number, widthOct = 0.08) =>
  freq.map((f) => height * Math.exp(-((Math.log2(f / f0) / widthOct) ** 2)));
const windows = { correctionWindowHz: { minHz: 1000, maxHz: 20000 }, targetWindowHz: { minHz: 3000, maxHz: 16000 } };

describe('transition cleanup', () => {
  it('a resonance below the target window asks for a cut to 7 dB under its surroundings', () => {
    const level = withBump(1300, 8);
    const { bands, targetDb } = resonanceCleanup(level, freq, windows);
    expect(bands).toHaveLength(1);
    expect(bands[0].peakHz).toBeGreaterThan(1200);
    expect(bands[0].peakHz).toBeLessThan(1400);
    expect(bands[0].targetCutDb).toBe(Math.min(10, Math.round((bands[0].prominenceDb + 7) * 100) / 100));
    const at = freq.findIndex((f) => f >= bands[0].peakHz);
    expect(targetDb[at]!).toBeLessThan(level[at] - 7);
    // Outside the bands the target follows the measurement; inside the target window there is none.
    const plain = freq.findIndex((f) => f >= 2500);
    expect(targetDb[plain]).toBe(level[plain]);
    expect(targetDb[freq.findIndex((f) => f >= 5000)]).toBeNull();
  });

  it('the prominence threshold is 2 dB, 3 dB for woofers; a flat response has no resonance', () => {
    expect(
      resonanceCleanup(
        freq.map(() => 0),
        freq,
        windows,
      ).bands,
    ).toEqual([]);
    expect(resonanceCleanup(withBump(1300, 0.5, 0.25), freq, windows).bands).toEqual([]);
    // Grow a bump until it stands between 2 and 3 dB out: found for a tweeter, not for a woofer.
    let found = null;
    for (let h = 1; h < 8 && !found; h += 0.05) {
      const b = resonanceCleanup(withBump(1300, h, 0.25), freq, windows).bands[0];
      if (b && b.prominenceDb < 3) found = h;
    }
    expect(found).not.toBeNull();
    expect(resonanceCleanup(withBump(1300, found!, 0.25), freq, { ...windows, woofer: true }).bands).toEqual([]);
    expect(resonanceCleanup(withBump(1300, 8, 0.25), freq, { ...windows, woofer: true }).bands).toHaveLength(1);
  });

  it('cleanup cuts stay out of the target window: at most 1 dB at the nearer edge, dropped when too weak', () => {
    const { bands } = resonanceCleanup(withBump(1300, 8), freq, windows);
    const cuts = cleanupCuts(bands, windows.targetWindowHz);
    expect(cuts).toHaveLength(1);
    expect(cuts[0].gainDb).toBeLessThanOrEqual(-1);
    expect(cuts[0].gainDb).toBeGreaterThanOrEqual(-10);
    expect(cuts[0].Q).toBeGreaterThanOrEqual(2.5);
    expect(cuts[0].Q).toBeLessThanOrEqual(8);
    expect(-bandDb(cuts[0], 3000)).toBeLessThanOrEqual(1 + 1e-9);
    // A resonance right at the window (within a factor 1.35) gets no cleanup cut.
    const near = resonanceCleanup(withBump(2500, 8), freq, windows);
    expect(cleanupCuts(near.bands, windows.targetWindowHz)).toEqual([]);
    // A cut already in place is counted.
    expect(cleanupCuts(bands, windows.targetWindowHz, { existing: [{ f0: 1300, gainDb: -14, Q: 4 }] })).toEqual([]);
  });
});

describe('channel EQ with transition cleanup', () => {
  it('adds a cleanup cut for a resonance below the target window and reports it', async () => {
    const { buildProtectionProfile } = await import('./protectionProfile');
    const { solveChannelEq } = await import('./channelEq');
    const base = buildProtectionProfile({ speakerType: 'TweeterFL', stimulusKind: 'sweep', driverSizeId: '25mm' });
    const window = base.trustedCorrectionWindowHz!;
    const targetWindowHz = { minHz: window.minHz * 2.5, maxHz: window.maxHz };
    const f0 = Math.round(window.minHz * 1.3);
    const level = withBump(f0, 8, 0.25);
    const record = { freq, magnitude: level, measurementProtection: false, protectionMode: 'none', channelIndex: 3 };
    const solve = (cleanup: boolean) =>
      solveChannelEq(
        record,
        { ...base, ...(cleanup ? { transitionCleanup: { enabled: true }, targetWindowHz } : {}) },
        {
          targetCorrectionDb: freq.map(() => 0),
          speakerType: 'TweeterFL',
          allowDeclaredUnprotected: true,
        },
      ) as Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
    const on = solve(true);
    expect(on.diagnostics.transitionCleanup.resonanceBands).toHaveLength(1);
    // The fit (or a cleanup cut) takes the resonance down towards 7 dB under its surroundings; without the
    // cleanup, outside the target window nothing asks for a cut.
    const at = freq.findIndex((f) => f >= f0);
    expect(on.targetDb[at]).toBeLessThan(level[at] - 7);
    expect(level[at] - on.predictedDb[at]).toBeGreaterThan(5);
    const off = solve(false);
    expect(Math.abs(level[at] - off.predictedDb[at])).toBeLessThan(1);
    expect(off.diagnostics.transitionCleanup).toEqual({ enabled: false });
  });
});
