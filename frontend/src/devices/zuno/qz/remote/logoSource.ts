/**
 * Opening the picture the user picked for the start-up logo and turning it
 * into the asset image. Pictures (SVG included) are decoded only by an image
 * element and drawn into a canvas; GIFs go through the GIF decoder. The image
 * element reads a data: address, which the application's content policy
 * allows for images (blob: addresses it does not); an SVG shown by an image
 * element never runs its scripts or loads anything.
 */
import {
  BootLogoError,
  buildStillAsset,
  checkLogoFile,
  checkLogoSize,
  headerSize,
  isGifFile,
  logoGeometry,
  rgbaToRgb565,
  type CropRequest,
  type LogoText,
} from './bootLogo';
import { decodeGif, firstGifPicture, prepareGifLogo, type GifPicture } from './gifLogo';

export interface LogoSource {
  name: string;
  width: number;
  height: number;
  image: CanvasImageSource;
  /** The decoded GIF, for an animated logo. */
  gif?: GifPicture;
  release(): void;
}

const startsWith = (b: Uint8Array, ...bytes: number[]) => bytes.every((v, i) => b[i] === v);

/** The picture's media type: the file's own when it names an image, else what its first bytes say. */
export function pictureType(fileType: string, b: Uint8Array): string {
  if (fileType.startsWith('image/')) return fileType;
  if (startsWith(b, 0x89, 0x50, 0x4e, 0x47)) return 'image/png';
  if (startsWith(b, 0xff, 0xd8)) return 'image/jpeg';
  if (startsWith(b, 0x52, 0x49, 0x46, 0x46) && String.fromCharCode(...b.subarray(8, 12)) === 'WEBP')
    return 'image/webp';
  if (startsWith(b, 0x42, 0x4d)) return 'image/bmp';
  const text = new TextDecoder().decode(b.subarray(0, 1024)).trimStart();
  return /^(<\?xml|<!--|<!doctype svg|<svg)/i.test(text) ? 'image/svg+xml' : 'application/octet-stream';
}

/** A data: address of the picture, made by the browser's reader (no string building of megabytes). */
function dataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('unreadable'));
    reader.readAsDataURL(blob);
  });
}

/** Opens a picture through an image element (never as markup); checks the file, the header and the decoded size. */
export async function openLogoSource(file: File): Promise<LogoSource> {
  checkLogoFile(file);
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (isGifFile(file)) {
    const gif = decodeGif(bytes);
    return {
      name: file.name,
      width: gif.width,
      height: gif.height,
      image: firstGifPicture(gif),
      gif,
      release: () => {},
    };
  }
  const stated = headerSize(bytes);
  if (stated) checkLogoSize(stated.width, stated.height);
  const img = new Image();
  img.decoding = 'async';
  try {
    img.src = await dataUrl(file.slice(0, file.size, pictureType(file.type, bytes)));
    await img.decode();
  } catch {
    throw new BootLogoError('app.qz.errors.logo.unsupported');
  }
  checkLogoSize(img.naturalWidth, img.naturalHeight);
  return {
    name: file.name,
    width: img.naturalWidth,
    height: img.naturalHeight,
    image: img,
    release: () => img.removeAttribute('src'),
  };
}

/** Draws the crop into a canvas of the output size and builds the still asset. */
export function prepareStillLogo(
  source: LogoSource,
  crop: CropRequest | null,
): { bundle: Uint8Array; width: number; height: number } {
  const g = logoGeometry(source.width, source.height, crop);
  const canvas = document.createElement('canvas');
  canvas.width = g.width;
  canvas.height = g.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new BootLogoError('app.qz.errors.logo.noCanvas');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source.image, g.source.x, g.source.y, g.source.width, g.source.height, 0, 0, g.width, g.height);
  const rgba = ctx.getImageData(0, 0, g.width, g.height).data;
  return { bundle: buildStillAsset(g.width, g.height, rgbaToRgb565(rgba)), width: g.width, height: g.height };
}

/** A prepared logo: the asset image and how to describe it. */
export interface PreparedLogo {
  bundle: Uint8Array;
  what: LogoText;
}

/** The asset image of a crop: an animation for a GIF, else a still. */
export function prepareLogo(source: LogoSource, crop: CropRequest | null): PreparedLogo {
  if (source.gif) {
    const a = prepareGifLogo(source.gif, crop);
    return {
      bundle: a.bundle,
      what: {
        key: 'rcLogo.whatGif',
        params: { frames: a.frameCount, seconds: a.durationMs / 1000, width: a.width, height: a.height },
      },
    };
  }
  const still = prepareStillLogo(source, crop);
  return {
    bundle: still.bundle,
    what: { key: 'rcLogo.whatImage', params: { width: still.width, height: still.height } },
  };
}
