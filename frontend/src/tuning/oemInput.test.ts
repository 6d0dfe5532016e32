import { describe, expect, it } from 'vitest';
import { generateLogGrid } from '@/measurement';
import { crossoverResponseDb } from './channelEq';
import { analyzeOemInput, fitOemInputPeq, type OemSpectrum } from './oemInput';
import { peqResponseDb } from './peqSolver';

/** Pink noise through a head unit: its EQ bands, a steep roll-off below `lowHz`, a gentle one above 12 kHz. */
function capture(
  over: Partial<OemSpectrum> = {},
  eq = [
    { f0: 1000, gainDb: 4, Q: 2 },
    { f0: 3000, gainDb: -3, Q: 1.5 },
  ],
  lowHz = 80,
): OemSpectrum {
  const frequencies = generateLogGrid(20, 20000, 600);
  const roll = crossoverResponseDb(frequencies, {
    hpf: { freq: lowHz, slope: 48, filterType: 'Butterworth', q: 0.707, bypass: false },
    lpf: { freq: 12000, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
  });
  const shape = peqResponseDb(eq, frequencies);
  return {
    frequencies,
    magnitudeDb: frequencies.map((f, i) => -30 - 10 * Math.log10(f / 1000) + roll[i] + shape[i]),
    stabilityDb: 0.4,
    frameCount: 40,
    maxRmsDb: -12,
    clipped: false,
    ...over,
  };
}

describe('OEM input analysis', () => {
  it('a spectrum with only 2 valid points in range is invalid', () => {
    const a = analyzeOemInput({
      frequencies: [10, 100, 200, 25000],
      magnitudeDb: [0, -20, NaN, -20, 0].slice(0, 4),
      frameCount: 20,
    });
    expect(a.issues.map((i) => i.code)).toEqual(['invalid-spectrum']);
    expect(a.ok).toBe(false);
  });

  it('5 frames are too few, and the fit returns nothing', () => {
    const c = capture({ frameCount: 5 });
    expect(analyzeOemInput(c).issues.map((i) => i.code)).toEqual(['insufficient-frames']);
    expect(fitOemInputPeq(c)).toBeNull();
  });

  it.each([
    [{ clipped: true }, 'clipping'],
    [{ maxRmsDb: -0.5 }, 'clipping'],
    [{ stabilityDb: 4.25 }, 'unstable'],
    [{ stabilityDb: NaN }, 'unstable'],
  ])('%j is reported %s', (over, code) => {
    const a = analyzeOemInput(capture(over));
    expect(a.issues.map((i) => i.code)).toContain(code);
  });

  it('the message of an unsettled capture gives the value, the limit and the frames', () => {
    const a = analyzeOemInput(capture({ stabilityDb: 4.25 }));
    expect(a.issues[0].message).toBe(
      'The pink-noise measurement did not settle (4.25 dB vs 3 dB limit, 40 frames). Keep playback steady and re-run.',
    );
  });

  it('a head unit rolling off below 80 Hz gives a passband from about 80 Hz', () => {
    const a = analyzeOemInput(capture());
    expect(a.ok).toBe(true);
    expect(a.passband!.lowHz).toBeGreaterThan(40);
    expect(a.passband!.lowHz).toBeLessThan(90);
    expect(a.passband!.highHz).toBeGreaterThan(10000);
  });
});

describe('OEM input PEQ fit', () => {
  it('flattens the head unit within 0.5 dB, never boosting in the roll-off below about 85 Hz', () => {
    const fit = fitOemInputPeq(capture())!;
    // The head unit's own EQ plus the fitted bands is flat between its roll-offs.
    const mid = generateLogGrid(200, 6000, 100);
    const headUnit = peqResponseDb(
      [
        { f0: 1000, gainDb: 4, Q: 2 },
        { f0: 3000, gainDb: -3, Q: 1.5 },
      ],
      mid,
    );
    const fitted = peqResponseDb(
      fit.bands.map((b) => ({ f0: b.freq, gainDb: b.gain, Q: b.q })),
      mid,
    );
    const sum = mid.map((_, i) => headUnit[i] + fitted[i]);
    const mean = sum.reduce((a, b) => a + b, 0) / sum.length;
    const rms = Math.sqrt(sum.reduce((a, v) => a + (v - mean) ** 2, 0) / sum.length);
    expect(rms).toBeLessThan(0.5);
    expect(Number.isFinite(fit.predictedResidualDb)).toBe(true);
    expect(fit.bands.length).toBeLessThanOrEqual(7);
    const near1k = fit.bands.find((b) => Math.abs(Math.log2(b.freq / 1000)) < 0.25)!;
    expect(near1k.gain).toBeLessThan(-2.5);
    for (const b of fit.bands) if (b.gain > 0) expect(b.freq).toBeGreaterThan(fit.passband.lowHz * 2 ** (1 / 6) - 1);
    for (const b of fit.bands) if (b.gain > 0) expect(b.freq).toBeGreaterThan(84);
  });

  it('without refinement the first fit is returned sanitised', () => {
    const fit = fitOemInputPeq(capture(), { refine: false })!;
    expect(fit.bands.length).toBeGreaterThan(0);
    for (const b of fit.bands) {
      expect(b.mode).toBe('Parametric');
      expect(Math.abs(b.gain)).toBeGreaterThanOrEqual(0.5);
      expect(Math.round(b.q * 10) / 10).toBe(b.q);
    }
    const freqs = fit.bands.map((b) => b.freq);
    expect(freqs).toEqual([...freqs].sort((a, b) => a - b));
  });
});
