import { describe, expect, it } from 'vitest';
import { cropGeometry, cropRequest, initialCrop, moveCentre } from './logoCrop';

describe('the compact logo crop', () => {
  it.each([
    // width, height, state changes, expected rect, output
    [400, 200, {}, { x: 100, y: 0, w: 200, h: 200 }, [240, 240]],
    [400, 200, { zoom: 2 }, { x: 150, y: 50, w: 100, h: 100 }, [240, 240]],
    [400, 200, { zoom: 9, size: 10 }, { x: 175, y: 75, w: 50, h: 50 }, [40, 40]],
    [400, 200, { mode: 'whole', size: 120 }, { x: 0, y: 0, w: 400, h: 200 }, [120, 60]],
    [64, 32, { mode: 'whole', size: 40 }, { x: 0, y: 0, w: 64, h: 32 }, [40, 20]],
    [100, 300, { mode: 'whole', size: 300 }, { x: 0, y: 0, w: 100, h: 300 }, [80, 240]],
  ] as const)('%i × %i with %o crops %o to %o', (w, h, change, rect, out) => {
    const g = cropGeometry(w, h, { ...initialCrop(w, h), ...change });
    expect(g.rect).toEqual(rect);
    expect([g.outputWidth, g.outputHeight]).toEqual(out);
  });

  it('moves the square only as far as the picture reaches', () => {
    const start = { ...initialCrop(400, 200), zoom: 2 };
    const right = moveCentre(400, 200, start, 1000, -1000);
    expect(cropGeometry(400, 200, right).rect).toEqual({ x: 300, y: 0, w: 100, h: 100 });
    const back = moveCentre(400, 200, right, -30, 20);
    expect(cropGeometry(400, 200, back).rect).toEqual({ x: 270, y: 20, w: 100, h: 100 });
    // A fill crop at zoom 1 of a landscape picture moves only sideways.
    expect(cropGeometry(400, 200, moveCentre(400, 200, initialCrop(400, 200), -50, 80)).rect).toEqual({
      x: 50,
      y: 0,
      w: 200,
      h: 200,
    });
  });

  it('hands the preparation fractions of the source', () => {
    expect(cropRequest(400, 200, { ...initialCrop(400, 200), zoom: 2, size: 100 })).toEqual({
      cropX: 0.375,
      cropY: 0.25,
      cropWidth: 0.25,
      cropHeight: 0.5,
      outputWidth: 100,
      outputHeight: 100,
    });
  });
});
