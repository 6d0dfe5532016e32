import { describe, expect, it } from 'vitest';
import { composeGif, decodeGif } from './gifLogo';
import { BLUE, gif, GREEN, RED, WHITE, type TestFrame } from './testing/gifFixture';

const pixelAt = (p: Uint8ClampedArray, width: number, x: number, y: number) =>
  Array.from(p.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));

describe('GIF logos', () => {
  it('composes frames with disposal to background, transparency and restore-previous', () => {
    const bytes = gif(4, 2, 0, [
      { left: 0, top: 0, width: 4, height: 2, pixels: new Array(8).fill(1), delayCs: 5, disposal: 2 },
      { left: 1, top: 0, width: 2, height: 1, pixels: [2, 3], delayCs: 5, disposal: 3, transparent: 3 },
      { left: 0, top: 1, width: 1, height: 1, pixels: [3], delayCs: 0, disposal: 1 },
    ]);
    const decoded = decodeGif(bytes);
    expect([decoded.width, decoded.height, decoded.background]).toEqual([4, 2, [255, 0, 0, 255]]);
    expect(decoded.frames.map((f) => f.delay)).toEqual([50, 50, 100]);
    const pictures: number[][][] = [];
    composeGif(decoded, (_, p) =>
      pictures.push([pixelAt(p, 4, 0, 0), pixelAt(p, 4, 1, 0), pixelAt(p, 4, 2, 0), pixelAt(p, 4, 0, 1)]),
    );
    expect(pictures[0]).toEqual([GREEN, GREEN, GREEN, GREEN].map((c) => [...c, 255]));
    // Frame 0's rectangle went back to the red background; the transparent pixel shows it.
    expect(pictures[1]).toEqual([RED, BLUE, RED, RED].map((c) => [...c, 255]));
    // Frame 1 restores what was there before it, then frame 2 paints white.
    expect(pictures[2]).toEqual([RED, RED, RED, WHITE].map((c) => [...c, 255]));
  });

  it.each([
    { name: 'a single frame', bytes: () => gif(2, 2, 0, [frame()]), text: 'GIF must contain at least two frames' },
    { name: 'a wide screen', bytes: () => gif(1025, 2, 0, [frame(), frame()]), text: 'must not exceed 1024 x 1024' },
    {
      name: 'too many frames',
      bytes: () => gif(2, 2, 0, new Array(129).fill(0).map(frame)),
      text: 'GIF is too complex (maximum 128 frames / 4 MP decoded patches)',
    },
    { name: 'no GIF', bytes: () => Uint8Array.of(1, 2, 3), text: 'The selected GIF could not be decoded' },
  ])('refuses $name', ({ bytes, text }) => {
    expect(() => decodeGif(bytes())).toThrow(text);
  });
});

function frame(): TestFrame {
  return { left: 0, top: 0, width: 1, height: 1, pixels: [1], delayCs: 10, disposal: 1 };
}
