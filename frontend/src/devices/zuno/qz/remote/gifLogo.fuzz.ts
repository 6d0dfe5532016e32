// The GIF decoder of start-up logos under mutated files (see testing/fuzz.ts).
import type { FuzzTarget } from '@/testing';
import { BootLogoError } from './bootLogo';
import { decodeGif } from './gifLogo';
import { gif } from './testing/gifFixture';

const frame = (pixels: number[], width: number, height: number) => ({
  left: 0,
  top: 0,
  width,
  height,
  pixels,
  delayCs: 5,
  disposal: 1 + (pixels[0] % 3),
});

const seeds = [
  gif(4, 2, 0, [frame([1, 2, 3, 0, 1, 2, 3, 0], 4, 2), frame([3, 3, 2, 2, 1, 1, 0, 0], 4, 2)]),
  gif(8, 8, 1, [frame(new Array(64).fill(2), 8, 8), frame(new Array(64).fill(1), 8, 8), frame([1], 1, 1)]),
];

export const fuzzTargets: FuzzTarget[] = [
  // Up to 4 MP of frame area is decoded by design: about a second at most, never more.
  {
    name: 'GIF logo decoder',
    seeds,
    run: decodeGif,
    isRefusal: (e) => e instanceof BootLogoError,
    slowMs: 5000,
  },
];
