import { describe, expect, it, vi } from 'vitest';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import {
  animationOutputSize,
  beginLogoUpload,
  buildAnimationAsset,
  buildStillAsset,
  checkLogoFile,
  checkLogoSize,
  clearLogoUploadStop,
  emptyBootLogoAsset,
  estimateLogoUpload,
  estimateText,
  etaText,
  finishLogoUpload,
  gifTimingPlan,
  hasCustomLogo,
  headerSize,
  logoEtaSeconds,
  logoGeometry,
  logoStopTexts,
  logoUploadSnapshot,
  rgbaToRgb565,
  subscribeLogoUpload,
} from './bootLogo';

describe('asset image', () => {
  it('restores the built-in logo with the 16-byte empty asset', () => {
    expect(Array.from(emptyBootLogoAsset())).toEqual([
      ...Array.from('ZUNOASST', (c) => c.charCodeAt(0)),
      1,
      0,
      16,
      0,
      16,
      0,
      0,
      0,
    ]);
  });

  it.each([
    { rgba: [255, 0, 0, 128], word: 0x8000 },
    { rgba: [255, 255, 255, 255], word: 0xffff },
    { rgba: [0, 255, 0, 255], word: 0x07e0 },
    { rgba: [255, 255, 255, 0], word: 0 },
  ])('$rgba → RGB565 $word', ({ rgba, word }) => {
    expect(Array.from(rgbaToRgb565(rgba))).toEqual([word & 0xff, word >> 8]);
  });

  it('refuses RGBA data that is not whole pixels', () => {
    expect(() => rgbaToRgb565([1, 2, 3])).toThrow('RGBA data length must be divisible by four');
  });

  it('lays out a still logo', () => {
    const pixels = Uint8Array.from({ length: 240 * 120 * 2 }, (_, i) => i & 0xff);
    const asset = buildStillAsset(240, 120, pixels);
    const v = new DataView(asset.buffer);
    expect(asset.length).toBe(36 + 57600);
    expect([asset[8], asset[9], v.getUint16(10, true), v.getUint32(12, true)]).toEqual([1, 1, 36, 57636]);
    expect([v.getUint16(16, true), asset[18], v.getUint16(20, true), v.getUint16(22, true)]).toEqual([1, 1, 240, 120]);
    expect([v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true)]).toEqual([
      36,
      57600,
      crc16Xmodem(pixels),
    ]);
    expect(() => buildStillAsset(241, 1, new Uint8Array(482))).toThrow('Boot logo must be 1..240 x 1..240 px');
    expect(() => buildStillAsset(2, 2, new Uint8Array(7))).toThrow('expected 8 bytes, got 7');
  });
});

describe('crop and output size', () => {
  it.each([
    { w: 100, h: 50, crop: null, out: [240, 120], src: [0, 0, 100, 50] },
    { w: 1000, h: 500, crop: null, out: [240, 120], src: [0, 0, 1000, 500] },
    {
      w: 400,
      h: 200,
      crop: { cropX: 0.25, cropY: 0, cropWidth: 0.5, cropHeight: 1, outputWidth: 240, outputHeight: 240 },
      out: [240, 240],
      src: [100, 0, 200, 200],
    },
    {
      w: 100,
      h: 100,
      crop: { cropX: 2, cropY: Number.NaN, cropWidth: 5, cropHeight: 0, outputWidth: 999, outputHeight: 0.2 },
      out: [240, 1],
      src: [99, 0, 1, 1],
    },
  ])('$w × $h with $crop', ({ w, h, crop, out, src }) => {
    const g = logoGeometry(w, h, crop);
    expect([g.width, g.height]).toEqual(out);
    expect([g.source.x, g.source.y, g.source.width, g.source.height].map((v) => Math.round(v))).toEqual(src);
  });
});

describe('source checks', () => {
  const png = (w: number, h: number) => {
    const b = new Uint8Array(24);
    b.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
    new DataView(b.buffer).setUint32(16, w);
    new DataView(b.buffer).setUint32(20, h);
    return b;
  };
  it('reads PNG and JPEG headers and refuses oversized pictures before decoding', () => {
    expect(headerSize(png(9000, 10))).toEqual({ width: 9000, height: 10 });
    expect(() => checkLogoSize(9000, 10)).toThrow('Boot logo source is too large (maximum 8192 px per side / 16 MP)');
    const jpeg = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 11, 8, 0, 50, 0, 100]);
    expect(headerSize(jpeg)).toEqual({ width: 100, height: 50 });
    expect(headerSize(Uint8Array.from([1, 2, 3]))).toBeNull();
  });

  it('refuses animated WebP', () => {
    const b = new Uint8Array(30);
    b.set(
      Array.from('RIFF', (c) => c.charCodeAt(0)),
      0,
    );
    b.set(
      Array.from('WEBPVP8X', (c) => c.charCodeAt(0)),
      8,
    );
    b[20] = 2;
    expect(() => headerSize(b)).toThrow('Animated WebP is not supported');
  });

  it.each([
    { file: null, text: 'Select a non-empty image file' },
    { file: { size: 0, type: 'image/png' }, text: 'Select a non-empty image file' },
    { file: { size: 10485761, type: 'image/png' }, text: 'larger than 10 MB' },
    { file: { size: 10, type: 'text/html' }, text: 'Boot logo must be an image file' },
  ])('$text', ({ file, text }) => {
    expect(() => checkLogoFile(file)).toThrow(text);
  });
});

describe('estimate, time left and stop texts', () => {
  it('estimates a 100 KiB image', () => {
    expect(estimateLogoUpload(102400, 'usb')).toEqual({ transport: 'usb', steps: 2560, minMinutes: 1, maxMinutes: 1 });
    const ble = estimateLogoUpload(102400, 'ble');
    expect([ble.minMinutes, ble.maxMinutes]).toEqual([2, 6]);
    expect(estimateText(ble)).toEqual({ key: 'rcLogo.estimateBle', params: { min: 2, max: 6 } });
  });

  it('computes the time left from the rate since the first write', () => {
    expect(logoEtaSeconds({ atMs: 0, bytes: 0 }, 1000, 1000, 100000)).toBe(99);
    expect(logoEtaSeconds({ atMs: 0, bytes: 500 }, 1000, 500, 100000)).toBeNull();
    expect(etaText(59)).toEqual({ key: 'rcLogo.etaUnderMinute' });
    expect(etaText(150)).toEqual({ key: 'rcLogo.eta', params: { minutes: 3 } });
  });

  const stop = { reason: 'failed' as const, panelTouched: false, committing: false, restoresDefault: false };
  it.each([
    { s: { ...stop, error: ' RC NOR DATA 3: busy.. ' }, keys: ['rcLogo.failed', 'rcLogo.unchanged'] },
    {
      s: { ...stop, reason: 'cancelled' as const, panelTouched: true },
      keys: ['rcLogo.cancelled', 'rcLogo.zunoNextStartChooseAgain'],
    },
    {
      s: { ...stop, reason: 'linkLost' as const, panelTouched: true, committing: true },
      keys: ['rcLogo.linkLost', 'rcLogo.newOrZunoNextStart'],
    },
    {
      s: { ...stop, reason: 'notStarted' as const, panelTouched: true, restoresDefault: true },
      keys: ['rcLogo.notStarted', 'rcLogo.zunoNextStart'],
    },
  ])('$s.reason', ({ s, keys }) => {
    const texts = logoStopTexts(s);
    expect(texts.map((t) => t.key)).toEqual(keys);
    if (s.reason === 'failed') expect(texts[0].params).toEqual({ error: 'RC NOR DATA 3: busy' });
  });

  it('knows a custom logo by the Assets entry', () => {
    const info = (size: number, fmt = 1) => ({ ready: true, sections: [{ id: 2, formatVersion: fmt, size }] });
    expect(hasCustomLogo(info(57636))).toBe(true);
    expect(hasCustomLogo(info(16))).toBe(false);
    expect(hasCustomLogo(info(57636, 0))).toBe(false);
  });
});

describe('upload status per engine', () => {
  it('lets only the newest token finish and keeps the stop until cleared', () => {
    const engine = {};
    const seen = vi.fn();
    const off = subscribeLogoUpload(engine, seen);
    const first = beginLogoUpload(engine);
    const second = beginLogoUpload(engine);
    const stop = { reason: 'cancelled' as const, panelTouched: false, committing: false, restoresDefault: false };
    finishLogoUpload(engine, first, stop);
    expect(logoUploadSnapshot(engine)).toEqual({ uploading: true, stop: null });
    finishLogoUpload(engine, second, stop);
    expect(logoUploadSnapshot(engine)).toEqual({ uploading: false, stop });
    clearLogoUploadStop(engine);
    expect(logoUploadSnapshot(engine).stop).toBeNull();
    off();
    expect(seen).toHaveBeenCalledTimes(4);
  });
});

describe('animated logos', () => {
  it.each([
    { name: '40 frames of 20 ms resample to 20 of 40 ms', delays: new Array(40).fill(20), count: 20, ms: [40] },
    { name: '10, 10, 200 ms keep 3 frames', delays: [10, 10, 200], count: 3, ms: [40, 40, 140] },
    { name: 'missing and zero delays count 100 ms', delays: [null, 0], count: 2, ms: [100, 100] },
  ])('$name', ({ delays, count, ms }) => {
    const plan = gifTimingPlan(delays);
    expect(plan).toHaveLength(count);
    expect(plan.reduce((a, f) => a + f.ms, 0)).toBe(ms.length === 1 ? ms[0] * count : ms.reduce((a, b) => a + b, 0));
    if (ms.length > 1) expect(plan.map((f) => f.ms)).toEqual(ms);
    else expect(new Set(plan.map((f) => f.ms))).toEqual(new Set(ms));
    expect(plan.map((f) => f.source)).toEqual([...plan.map((f) => f.source)].sort((a, b) => a - b));
  });

  it('merges neighbours that show the same source frame', () => {
    // 40 frames where one long frame spans several output slots.
    const plan = gifTimingPlan([...new Array(39).fill(10), 4000]);
    expect(plan.at(-1)!.source).toBe(39);
    expect(new Set(plan.map((f) => f.source)).size).toBe(plan.length);
    expect(plan.reduce((a, f) => a + f.ms, 0)).toBe(4390);
  });

  it.each([
    { n: 10, side: 99 },
    { n: 32, side: 90 },
    { n: 2, side: 99 },
  ])('a 240 × 240 animation of $n frames shrinks to $side px', ({ n, side }) => {
    expect(animationOutputSize(240, 240, n)).toEqual({ width: side, height: side });
  });

  it('lays out frames with their durations', () => {
    const px = new Uint8Array(8).fill(7);
    const asset = buildAnimationAsset(2, 2, [{ pixels: px, ms: 20 }, { pixels: px }]);
    const v = new DataView(asset.buffer);
    expect([asset[18], v.getUint16(36, true), v.getUint32(40, true)]).toEqual([2, 2, 8]);
    expect([v.getUint16(44, true), v.getUint16(44 + 12, true)]).toEqual([40, 100]);
    expect(asset.length).toBe(36 + 8 + 2 * 12);
    expect(() => buildAnimationAsset(2, 2, [{ pixels: px }])).toThrow('Animated boot logo must contain 2..32 frames');
    expect(() => buildAnimationAsset(2, 2, [{ pixels: px }, { pixels: new Uint8Array(3) }])).toThrow(
      'Animated boot-logo frame must contain 8 bytes',
    );
  });
});
