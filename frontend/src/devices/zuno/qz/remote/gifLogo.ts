/**
 * Animated start-up logos from GIF files: the decoder's frames checked and
 * composed into full pictures (disposal, transparency, background), timed
 * into at most 32 panel frames and scaled into the animation asset.
 */
import { parseGIF } from 'gifuct-js';
import {
  animationOutputSize,
  BootLogoError,
  buildAnimationAsset,
  gifTimingPlan,
  logoGeometry,
  rgbaToRgb565,
  type CropRequest,
} from './bootLogo';
import { decodeLzw, deinterlaceRows } from './gifLzw';

export const GIF_MAX_SCREEN = 1024;
export const GIF_MAX_FRAMES = 128;
export const GIF_MAX_PATCH_AREA = 4_000_000;

/** The frame data the composition needs (what the decoder delivers per frame). */
export interface GifFrame {
  dims: { width: number; height: number; top: number; left: number };
  patch: Uint8ClampedArray;
  delay: number;
  disposalType: number;
}

export interface GifPicture {
  width: number;
  height: number;
  frames: GifFrame[];
  /** The background as RGBA (alpha 0 for a transparent one). */
  background: [number, number, number, number];
}

type Rgb = [number, number, number];

/** A frame as the GIF parser reads it (the parts used here). */
interface ParsedImageFrame {
  gce?: { delay: number; transparentColorIndex: number; extras: { disposal: number; transparentColorGiven: boolean } };
  image: {
    data: { minCodeSize: number; blocks: ArrayLike<number> };
    descriptor: {
      top: number;
      left: number;
      width: number;
      height: number;
      lct?: { exists: boolean; interlaced: boolean };
    };
    lct?: Rgb[];
  };
}

interface DecodedFrame extends GifFrame {
  colorTable: Rgb[] | undefined;
  transparentIndex: number | undefined;
}

/** One frame's pixels (bounded by its area) coloured into a patch; transparency as alpha 0. */
function decodeFrame(frame: ParsedImageFrame, gct: Rgb[] | undefined): DecodedFrame {
  const { descriptor, data } = frame.image;
  const blocks = data.blocks instanceof Uint8Array ? data.blocks : Uint8Array.from(data.blocks);
  let pixels = decodeLzw(data.minCodeSize, blocks, descriptor.width * descriptor.height);
  if (descriptor.lct?.interlaced && descriptor.width > 0) pixels = deinterlaceRows(pixels, descriptor.width);
  const colorTable = descriptor.lct?.exists ? frame.image.lct : gct;
  const transparentIndex = frame.gce?.extras.transparentColorGiven ? frame.gce.transparentColorIndex : undefined;
  const patch = new Uint8ClampedArray(pixels.length * 4);
  for (let i = 0; i < pixels.length; i++) {
    const color = colorTable?.[pixels[i]] ?? [0, 0, 0];
    patch[i * 4] = color[0];
    patch[i * 4 + 1] = color[1];
    patch[i * 4 + 2] = color[2];
    patch[i * 4 + 3] = pixels[i] === transparentIndex ? 0 : 255;
  }
  return {
    dims: { top: descriptor.top, left: descriptor.left, width: descriptor.width, height: descriptor.height },
    patch,
    // Without a control block a frame shows for 100 ms (as a delay of 0 does) and is left in place.
    delay: (frame.gce?.delay || 10) * 10,
    disposalType: frame.gce?.extras.disposal ?? 0,
    colorTable,
    transparentIndex,
  };
}

/** Decodes and checks a GIF file's frames. */
export function decodeGif(bytes: Uint8Array): GifPicture {
  let parsed: ReturnType<typeof parseGIF>;
  let frames: DecodedFrame[];
  try {
    parsed = parseGIF(bytes.slice().buffer);
    // eslint-disable-next-line zuno/no-literal-text -- caught below and shown as the GIF that could not be decoded
    if (parsed.header?.signature !== 'GIF') throw new Error('not a GIF');
    const { width, height } = parsed.lsd;
    if (!(width > 0 && height > 0) || width > GIF_MAX_SCREEN || height > GIF_MAX_SCREEN) {
      throw new BootLogoError('app.qz.errors.logo.gifSize', { max: GIF_MAX_SCREEN });
    }
    const images = parsed.frames.filter((f) => 'image' in f) as unknown as ParsedImageFrame[];
    // A descriptor cut short by the end of the file has no size: never read as an area of NaN.
    const sized = (v: unknown) => Number.isInteger(v) && (v as number) >= 0;
    if (!images.every((f) => sized(f.image.descriptor.width) && sized(f.image.descriptor.height))) {
      // eslint-disable-next-line zuno/no-literal-text -- caught below and shown as the GIF that could not be decoded
      throw new Error('frame without a size');
    }
    const area = images.reduce((a, f) => a + f.image.descriptor.width * f.image.descriptor.height, 0);
    if (images.length > GIF_MAX_FRAMES || !(area <= GIF_MAX_PATCH_AREA)) {
      throw new BootLogoError('app.qz.errors.logo.gifComplex', {
        frames: GIF_MAX_FRAMES,
        mp: GIF_MAX_PATCH_AREA / 1e6,
      });
    }
    if (images.length < 2) throw new BootLogoError('app.qz.errors.logo.gifFrames');
    const gct = parsed.lsd.gct.exists ? parsed.gct : undefined;
    frames = images.map((f) => decodeFrame(f, gct));
  } catch (error) {
    if (error instanceof BootLogoError) throw error;
    throw new BootLogoError('app.qz.errors.logo.gifUndecodable');
  }
  if (frames.length < 2) throw new BootLogoError('app.qz.errors.logo.gifImageFrames');
  const gct = parsed.lsd.gct.exists ? parsed.gct : null;
  const bg = parsed.lsd.backgroundColorIndex;
  const first = frames[0];
  const transparent = !gct || (first.colorTable === parsed.gct && first.transparentIndex === bg);
  const c = gct?.[bg] ?? [0, 0, 0];
  return {
    width: parsed.lsd.width,
    height: parsed.lsd.height,
    frames,
    background: transparent ? [0, 0, 0, 0] : [c[0], c[1], c[2], 255],
  };
}

/**
 * Composes the frames in order into full pictures (RGBA, screen size); `use`
 * receives the picture after each frame and may read it before the next.
 */
export function composeGif(gif: GifPicture, use: (index: number, picture: Uint8ClampedArray) => void): void {
  const { width: W, height: H, background } = gif;
  const picture = new Uint8ClampedArray(W * H * 4);
  const fillRect = (r: GifFrame['dims']) => {
    for (let y = Math.max(0, r.top); y < Math.min(H, r.top + r.height); y++) {
      for (let x = Math.max(0, r.left); x < Math.min(W, r.left + r.width); x++)
        picture.set(background, (y * W + x) * 4);
    }
  };
  fillRect({ left: 0, top: 0, width: W, height: H });
  let saved: Uint8ClampedArray | null = null;
  let previous: GifFrame | null = null;
  gif.frames.forEach((frame, index) => {
    if (previous?.disposalType === 2) fillRect(previous.dims);
    if (previous?.disposalType === 3 && saved) picture.set(saved);
    saved = frame.disposalType === 3 ? picture.slice() : null;
    const { left, top, width, height } = frame.dims;
    for (let y = 0; y < height; y++) {
      const py = top + y;
      if (py < 0 || py >= H) continue;
      for (let x = 0; x < width; x++) {
        const px = left + x;
        const s = (y * width + x) * 4;
        if (px < 0 || px >= W || frame.patch[s + 3] === 0) continue;
        picture.set(frame.patch.subarray(s, s + 4), (py * W + px) * 4);
      }
    }
    use(index, picture);
    previous = frame;
  });
}

/** Scales the crop of each used picture into the output and builds the animation asset. */
export function prepareGifLogo(
  gif: GifPicture,
  crop: CropRequest | null,
): { bundle: Uint8Array; width: number; height: number; frameCount: number; durationMs: number } {
  const plan = gifTimingPlan(gif.frames.map((f) => f.delay));
  if (plan.length < 2) throw new BootLogoError('app.qz.errors.logo.frameCount', { max: 32 });
  const g = logoGeometry(gif.width, gif.height, crop);
  const out = animationOutputSize(g.width, g.height, plan.length);
  const screen = document.createElement('canvas');
  screen.width = gif.width;
  screen.height = gif.height;
  const target = document.createElement('canvas');
  target.width = out.width;
  target.height = out.height;
  const sctx = screen.getContext('2d');
  const tctx = target.getContext('2d');
  if (!sctx || !tctx) throw new BootLogoError('app.qz.errors.logo.noGifCanvas');
  tctx.imageSmoothingEnabled = true;
  tctx.imageSmoothingQuality = 'high';
  const pixelsOf = new Map<number, Uint8Array>();
  const used = new Set(plan.map((f) => f.source));
  composeGif(gif, (index, picture) => {
    if (!used.has(index)) return;
    sctx.putImageData(new ImageData(new Uint8ClampedArray(picture), gif.width, gif.height), 0, 0);
    tctx.clearRect(0, 0, out.width, out.height);
    tctx.drawImage(screen, g.source.x, g.source.y, g.source.width, g.source.height, 0, 0, out.width, out.height);
    pixelsOf.set(index, rgbaToRgb565(tctx.getImageData(0, 0, out.width, out.height).data));
  });
  const frames = plan.map((f) => ({ pixels: pixelsOf.get(f.source)!, ms: f.ms }));
  return {
    bundle: buildAnimationAsset(out.width, out.height, frames),
    width: out.width,
    height: out.height,
    frameCount: plan.length,
    durationMs: plan.reduce((a, f) => a + f.ms, 0),
  };
}

/** The first composed picture as a canvas (the crop dialog shows it). */
export function firstGifPicture(gif: GifPicture): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = gif.width;
  canvas.height = gif.height;
  const ctx = canvas.getContext('2d');
  composeGif({ ...gif, frames: gif.frames.slice(0, 1) }, (_, p) =>
    ctx?.putImageData(new ImageData(new Uint8ClampedArray(p), gif.width, gif.height), 0, 0),
  );
  return canvas;
}
