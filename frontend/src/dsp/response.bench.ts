import { bench, describe } from 'vitest';
import { CrossoverType, EqMode } from '@/catalog';
import { filterChainResponse } from './response';

const bands = Array.from({ length: 30 }, (_, i) => ({
  freq: 25 * 2 ** (i / 3),
  gain: ((i % 7) - 3) * 1.5,
  q: 1 + (i % 5),
  mode: i % 10 === 0 ? EqMode.LowShelf : EqMode.Parametric,
}));
const hp = { freq: 80, slope: 24, filterType: CrossoverType.LinkwitzRiley, q: 0.707, bypass: false };
const lp = { freq: 3000, slope: 48, filterType: CrossoverType.Butterworth, q: 0.707, bypass: false };

describe('filterChainResponse', () => {
  bench('one output: 30 bands, LR24 high-pass, BW48 low-pass, 256 points', () => {
    filterChainResponse(bands, hp, lp);
  });

  bench('a chain of 3 × 12 outputs redrawn', () => {
    for (let i = 0; i < 36; i += 1) filterChainResponse(bands, hp, lp);
  });
});
