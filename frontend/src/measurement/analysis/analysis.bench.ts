import { bench, describe } from 'vitest';
import {
  fdwSmooth,
  fftRadix2,
  fftReal,
  findOptimalDelay,
  fractionalOctaveBandEnergy,
  fractionalOctaveSmooth,
} from './index';

let seed = 7;
function noise(n: number): Float64Array {
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    out[i] = -40 + 12 * (seed / 2147483648 - 0.5);
  }
  return out;
}

function linearBins(n: number, fs: number): Float64Array {
  const f = new Float64Array(n);
  for (let i = 0; i < n; i++) f[i] = (i * (fs / 2)) / (n - 1);
  return f;
}

describe('fftRadix2', () => {
  for (const exp of [12, 14, 16, 18, 20, 22]) {
    const n = 2 ** exp;
    const input = noise(n);
    const re = new Float64Array(n);
    const im = new Float64Array(n);
    bench(
      `2^${exp} points`,
      () => {
        re.set(input);
        im.fill(0);
        fftRadix2(re, im);
      },
      { iterations: exp >= 20 ? 5 : 20 },
    );
  }
});

describe('fftReal', () => {
  for (const exp of [16, 18, 20]) {
    const input = noise(2 ** exp);
    bench(`2^${exp} points`, () => void fftReal(input), { iterations: exp >= 20 ? 5 : 20 });
  }
});

describe('smoothing of a 65,536-bin spectrum', () => {
  const f = linearBins(65536, 48000);
  const levels = noise(65536);
  bench('fractionalOctaveSmooth 1/6', () => {
    fractionalOctaveSmooth(f, levels, '1/6');
  });
  bench('fractionalOctaveSmooth 1/6 band level', () => {
    fractionalOctaveSmooth(f, levels, '1/6', true);
  });
  bench('fdwSmooth', () => {
    fdwSmooth(levels, f);
  });
});

describe('band energy at 24 bands per octave', () => {
  for (const bins of [4097, 8193, 65537]) {
    const frequencies = linearBins(bins, 48000);
    const magnitudeDb = noise(bins);
    bench(`${bins} bins`, () => {
      fractionalOctaveBandEnergy({ frequencies, magnitudeDb, measurementWindowHz: { minHz: 20, maxHz: 20000 } });
    });
  }
});

describe('optimal-delay search over FFT bins to 24 kHz (B 1.234 ms late, turned 30°)', () => {
  for (const exp of [12, 15, 18, 20]) {
    const n = 2 ** exp;
    const frequencies = linearBins(n, 48000);
    const magnitudeADb = frequencies.map((_, i) => -6 + Math.sin(i * 0.001));
    const phaseBDeg = frequencies.map((f) => (-360 * f * 1.234) / 1000 + 30);
    const pair = {
      frequencies,
      magnitudeADb,
      phaseADeg: new Float64Array(n),
      magnitudeBDb: new Float64Array(n).fill(-3),
      phaseBDeg,
    };
    bench(`2^${exp} points`, () => void findOptimalDelay(pair), { iterations: exp >= 18 ? 3 : 10 });
  }
});
