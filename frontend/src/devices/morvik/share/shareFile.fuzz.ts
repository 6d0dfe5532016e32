// The share-file block validation under mutated frame streams (see testing/fuzz.ts).
import type { FuzzTarget } from '@/testing';
import { buildDeviceFrame } from '../protocol/frame';
import { validateBean } from './blocks';
import { encodeShareData } from './shareFile';

const stream = (...frames: Uint8Array[]) => Uint8Array.from(frames.flatMap((f) => Array.from(f)));
const seeds = [
  stream(buildDeviceFrame(0, 0xb4, new Array(16).fill(1)), buildDeviceFrame(0, 0xb9, [1, 2, 3, 4, 5, 6])),
  stream(...Array.from({ length: 20 }, (_, i) => buildDeviceFrame(0, 0xb0 + (i % 12), [i, i, i]))),
];

export const fuzzTargets: FuzzTarget[] = [
  {
    name: 'Morvik share-file validation',
    seeds,
    run: (input) =>
      validateBean({ dateStr: 'd', type: 0, typeStr: 'DEVICEPRESET', name: 'n', data: encodeShareData(input) }),
    isRefusal: () => false,
  },
];
