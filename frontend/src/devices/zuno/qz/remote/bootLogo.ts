/**
 * The panel's start-up logo: the asset image in the panel's flash (RGB565
 * pixels behind a small header), the checks on the picture the user picks,
 * crop and output sizes, the upload estimate and the texts that close an
 * upload. Pictures (SVG included) are decoded only by an image element and
 * drawn into a canvas; their markup never enters the page.
 */
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import { describeError, type TextValues } from '@/i18n/errors';
import { keyed, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import { RC_NOR_CHUNK_SIZE } from './rcClient';

export const LOGO_MAX_SIDE = 240;
export const ASSETS_SECTION_BYTES = 524288;
export const SOURCE_MAX_BYTES = 10 * 1024 * 1024;
export const SOURCE_MAX_SIDE = 8192;
export const SOURCE_MAX_AREA = 16_000_000;
const HEADER = 36;
const MAGIC = 'ZUNOASST';

/** A picture the boot logo cannot be made of; shown with its key, logged with the English text. */
export class BootLogoError extends Error {
  override name = 'BootLogoError';
  constructor(key: string, values: TextValues = {}) {
    super(qzMessage(key, values));
    keyed(this, key, values);
  }
}

/** The 16-byte asset image that restores the built-in logo. */
export function emptyBootLogoAsset(): Uint8Array {
  const out = new Uint8Array(16);
  out.set(Array.from(MAGIC, (c) => c.charCodeAt(0)));
  out[8] = 1;
  out[9] = 0;
  new DataView(out.buffer).setUint16(10, 16, true);
  new DataView(out.buffer).setUint32(12, 16, true);
  return out;
}

/** RGBA canvas pixels to little-endian RGB565 words, each pixel multiplied by its alpha first. */
export function rgbaToRgb565(rgba: ArrayLike<number>): Uint8Array {
  if (rgba.length % 4 !== 0) throw new BootLogoError('app.qz.errors.logo.rgbaLength');
  const out = new Uint8Array((rgba.length / 4) * 2);
  for (let i = 0, o = 0; i < rgba.length; i += 4, o += 2) {
    const a = rgba[i + 3];
    const r = Math.round((rgba[i] * a) / 255);
    const g = Math.round((rgba[i + 1] * a) / 255);
    const b = Math.round((rgba[i + 2] * a) / 255);
    const word = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    out[o] = word & 0xff;
    out[o + 1] = word >> 8;
  }
  return out;
}

/** The asset image around one payload: the 16-byte header and the 20-byte entry of the start-up logo. */
function buildAsset(kind: 1 | 2, width: number, height: number, payload: Uint8Array): Uint8Array {
  const total = HEADER + payload.length;
  if (total > ASSETS_SECTION_BYTES) throw new BootLogoError('app.qz.errors.logo.tooLargeForPanel');
  const out = new Uint8Array(total);
  const v = new DataView(out.buffer);
  out.set(Array.from(MAGIC, (c) => c.charCodeAt(0)));
  out[8] = 1;
  out[9] = 1;
  v.setUint16(10, HEADER, true);
  v.setUint32(12, total, true);
  v.setUint16(16, 1, true);
  out[18] = kind;
  v.setUint16(20, width, true);
  v.setUint16(22, height, true);
  v.setUint32(24, HEADER, true);
  v.setUint32(28, payload.length, true);
  v.setUint16(32, crc16Xmodem(payload), true);
  out.set(payload, HEADER);
  return out;
}

function checkOutputSize(width: number, height: number): void {
  if (!(width >= 1 && width <= LOGO_MAX_SIDE && height >= 1 && height <= LOGO_MAX_SIDE)) {
    throw new BootLogoError('app.qz.errors.logo.sideRange', { max: LOGO_MAX_SIDE });
  }
}

/** The asset image of one still logo. */
export function buildStillAsset(width: number, height: number, pixels: Uint8Array): Uint8Array {
  checkOutputSize(width, height);
  const expected = width * height * 2;
  if (pixels.length !== expected) {
    throw new BootLogoError('app.qz.errors.logo.pixelBytes', { expected, got: pixels.length });
  }
  return buildAsset(1, width, height, pixels);
}

export const ANIMATION_MAX_FRAMES = 32;

/** The asset image of an animated logo: 2 … 32 frames, each with its duration. */
export function buildAnimationAsset(
  width: number,
  height: number,
  frames: ReadonlyArray<{ pixels: Uint8Array; ms?: number }>,
): Uint8Array {
  checkOutputSize(width, height);
  if (frames.length < 2 || frames.length > ANIMATION_MAX_FRAMES) {
    throw new BootLogoError('app.qz.errors.logo.frameCount', { max: ANIMATION_MAX_FRAMES });
  }
  const frameBytes = width * height * 2;
  const payload = new Uint8Array(8 + frames.length * (4 + frameBytes));
  const v = new DataView(payload.buffer);
  v.setUint16(0, frames.length, true);
  v.setUint32(4, frameBytes, true);
  frames.forEach((f, k) => {
    if (f.pixels.length !== frameBytes) {
      throw new BootLogoError('app.qz.errors.logo.frameBytes', { bytes: frameBytes });
    }
    const at = 8 + k * (4 + frameBytes);
    v.setUint16(at, Math.min(65535, Math.max(40, Math.round(f.ms ?? 100))), true);
    payload.set(f.pixels, at + 4);
  });
  return buildAsset(2, width, height, payload);
}

/** An animation's output shrunk to the per-frame pixel budget of n frames. */
export function animationOutputSize(width: number, height: number, n: number): { width: number; height: number } {
  const budget = Math.min(10000, Math.floor((ASSETS_SECTION_BYTES - HEADER - 8 - 4 * n) / (2 * n)));
  if (width * height <= budget) return { width, height };
  const s = Math.sqrt(budget / (width * height)) * 0.995;
  return { width: Math.max(1, Math.floor(width * s)), height: Math.max(1, Math.floor(height * s)) };
}

/** One output frame of an animation: the source frame it shows and for how long. */
export interface PlannedFrame {
  source: number;
  ms: number;
}

const MIN_FRAME_MS = 40;

/** Which source frames an animation shows and for how long (at most 32 frames of at least 40 ms). */
export function gifTimingPlan(sourceDelays: readonly (number | null | undefined)[]): PlannedFrame[] {
  const delays = sourceDelays.map((d) => {
    const ms = d === null || d === undefined ? 100 : d === 0 ? 100 : d;
    return Math.min(5000, Math.max(10, ms));
  });
  const n = delays.length;
  const total = delays.reduce((a, b) => a + b, 0);
  let plan: PlannedFrame[];
  if (n <= ANIMATION_MAX_FRAMES && total >= MIN_FRAME_MS * n) {
    const ms = delays.map((d) => Math.max(MIN_FRAME_MS, d));
    let surplus = ms.reduce((a, b) => a + b, 0) - total;
    while (surplus > 0) {
      let best = -1;
      for (let i = 0; i < n; i++) if (ms[i] > MIN_FRAME_MS && (best < 0 || ms[i] > ms[best])) best = i;
      if (best < 0) break;
      const room = ms[best] - MIN_FRAME_MS;
      const second = Math.max(MIN_FRAME_MS, ...ms.filter((_, i) => i !== best));
      const take = Math.min(surplus, Math.max(1, Math.min(room, ms[best] - second)));
      ms[best] -= take;
      surplus -= take;
    }
    plan = ms.map((d, source) => ({ source, ms: d }));
  } else {
    const count = Math.max(2, Math.min(n, ANIMATION_MAX_FRAMES, Math.floor(total / MIN_FRAME_MS)));
    const span = Math.max(total, MIN_FRAME_MS * count);
    const ends: number[] = [];
    delays.reduce((acc, d) => {
      ends.push(acc + d);
      return acc + d;
    }, 0);
    plan = Array.from({ length: count }, (_, j) => {
      const t = j === count - 1 ? total - 1 : Math.floor((j * total) / count);
      const source = Math.min(
        n - 1,
        ends.findIndex((end) => end > t),
      );
      return { source: source < 0 ? n - 1 : source, ms: Math.floor(span / count) + (j < span % count ? 1 : 0) };
    });
  }
  const merged: PlannedFrame[] = [];
  for (const f of plan) {
    const last = merged[merged.length - 1];
    if (last && last.source === f.source && last.ms + f.ms <= 65535) last.ms += f.ms;
    else merged.push({ ...f });
  }
  return merged;
}

export interface CropRequest {
  cropX?: number;
  cropY?: number;
  cropWidth?: number;
  cropHeight?: number;
  outputWidth?: number;
  outputHeight?: number;
}

export interface SourceRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const finiteOr = (v: number | undefined, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The source rectangle and output size of a crop request on a W × H picture. */
export function logoGeometry(
  w: number,
  h: number,
  crop: CropRequest | null,
): { source: SourceRect; width: number; height: number } {
  const x = clamp(finiteOr(crop?.cropX, 0), 0, 1 - 1 / w);
  const y = clamp(finiteOr(crop?.cropY, 0), 0, 1 - 1 / h);
  const cw = clamp(finiteOr(crop?.cropWidth, 1), 1 / w, 1 - x);
  const ch = clamp(finiteOr(crop?.cropHeight, 1), 1 / h, 1 - y);
  const source = { x: x * w, y: y * h, width: cw * w, height: ch * h };
  if (crop) {
    const side = (v: number | undefined) =>
      v === undefined ? LOGO_MAX_SIDE : clamp(Math.round(finiteOr(v, LOGO_MAX_SIDE)), 1, LOGO_MAX_SIDE);
    return { source, width: side(crop.outputWidth), height: side(crop.outputHeight) };
  }
  const s = Math.min(LOGO_MAX_SIDE / source.width, LOGO_MAX_SIDE / source.height);
  return {
    source,
    width: Math.max(1, Math.round(source.width * s)),
    height: Math.max(1, Math.round(source.height * s)),
  };
}

/** Checks every source file before it is read. */
export function checkLogoFile(file: { size: number; type: string } | null): void {
  if (!file || file.size === 0) throw new BootLogoError('app.qz.errors.logo.emptyFile');
  if (file.size > SOURCE_MAX_BYTES) throw new BootLogoError('app.qz.errors.logo.fileTooLarge');
  if (file.type && !file.type.startsWith('image/')) throw new BootLogoError('app.qz.errors.logo.notImage');
}

export function checkLogoSize(width: number, height: number): void {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
    throw new BootLogoError('app.qz.errors.logo.badSize');
  }
  if (width > SOURCE_MAX_SIDE || height > SOURCE_MAX_SIDE || width * height > SOURCE_MAX_AREA) {
    throw new BootLogoError('app.qz.errors.logo.sourceTooLarge', { side: SOURCE_MAX_SIDE, mp: SOURCE_MAX_AREA / 1e6 });
  }
}

const ascii = (b: Uint8Array, at: number, text: string) =>
  Array.from(text).every((c, i) => b[at + i] === c.charCodeAt(0));

/** The size a picture's header states (PNG, JPEG, WebP, BMP), read before decoding; null when none is found. */
export function headerSize(b: Uint8Array): { width: number; height: number } | null {
  if (b.length >= 21 && ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP') && ascii(b, 12, 'VP8X') && (b[20] & 2) !== 0) {
    throw new BootLogoError('app.qz.errors.logo.animatedWebp');
  }
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  if (b.length >= 24 && b[0] === 137 && b[1] === 80 && b[2] === 78 && b[3] === 71 && ascii(b, 12, 'IHDR')) {
    return { width: v.getUint32(16), height: v.getUint32(20) };
  }
  if (b.length >= 2 && b[0] === 0xff && b[1] === 0xd8) return jpegSize(b, v);
  if (b.length >= 30 && ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP')) {
    if (ascii(b, 12, 'VP8X')) {
      const u24 = (o: number) => b[o] | (b[o + 1] << 8) | (b[o + 2] << 16);
      return { width: u24(24) + 1, height: u24(27) + 1 };
    }
    if (ascii(b, 12, 'VP8L') && b[20] === 0x2f) {
      return {
        width: 1 + b[21] + (b[22] & 63) * 256,
        height: 1 + ((b[22] & 192) >> 6) + b[23] * 4 + (b[24] & 15) * 1024,
      };
    }
    if (ascii(b, 12, 'VP8 ') && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a) {
      return { width: v.getUint16(26, true) & 0x3fff, height: v.getUint16(28, true) & 0x3fff };
    }
    return null;
  }
  if (b.length >= 26 && ascii(b, 0, 'BM')) {
    return { width: Math.abs(v.getInt32(18, true)), height: Math.abs(v.getInt32(22, true)) };
  }
  return null;
}

const SOF = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

function jpegSize(b: Uint8Array, v: DataView): { width: number; height: number } | null {
  let i = 2;
  while (i + 1 < b.length) {
    if (b[i] !== 0xff) return null;
    let marker = b[i + 1];
    i += 2;
    while (marker === 0xff && i < b.length) marker = b[i++];
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
    if (marker === 0xd9 || marker === 0xda) return null;
    if (i + 2 > b.length) return null;
    const len = v.getUint16(i);
    if (SOF.has(marker) && len >= 7 && i + 7 <= b.length)
      return { height: v.getUint16(i + 3), width: v.getUint16(i + 5) };
    i += len;
  }
  return null;
}

export const isGifFile = (file: { name: string; type: string }): boolean =>
  file.type === 'image/gif' || /\.gif$/i.test(file.name);

export type LogoTransport = 'usb' | 'ble';

export interface LogoEstimate {
  transport: LogoTransport;
  steps: number;
  minMinutes: number;
  maxMinutes: number;
}

export function estimateLogoUpload(bytes: number, transport: LogoTransport): LogoEstimate {
  const steps = Math.ceil(bytes / RC_NOR_CHUNK_SIZE);
  const minutes = (ms: number, round: (v: number) => number) => Math.max(1, round((steps * ms) / 60000));
  if (transport === 'usb') {
    const m = minutes(15, Math.ceil);
    return { transport, steps, minMinutes: m, maxMinutes: m };
  }
  return { transport, steps, minMinutes: minutes(50, Math.round), maxMinutes: minutes(120, Math.ceil) };
}

/** Seconds left from the byte rate since the start point, or null before any progress. */
export function logoEtaSeconds(
  start: { atMs: number; bytes: number },
  nowMs: number,
  written: number,
  total: number,
): number | null {
  const rate = (written - start.bytes) / (nowMs - start.atMs);
  if (!(rate > 0) || !Number.isFinite(rate)) return null;
  return Math.max(0, Math.ceil((total - written) / rate / 1000));
}

/** A translation key with its parameters. */
export interface LogoText {
  key: string;
  params?: Record<string, unknown>;
}

export const estimateText = (e: LogoEstimate): LogoText =>
  e.transport === 'usb'
    ? { key: 'rcLogo.estimateUsb', params: { minutes: e.minMinutes } }
    : e.minMinutes === e.maxMinutes
      ? { key: 'rcLogo.estimateBleOne', params: { minutes: e.maxMinutes } }
      : { key: 'rcLogo.estimateBle', params: { min: e.minMinutes, max: e.maxMinutes } };

export const etaText = (seconds: number): LogoText =>
  seconds < 60
    ? { key: 'rcLogo.etaUnderMinute' }
    : { key: 'rcLogo.eta', params: { minutes: Math.round(seconds / 60) } };

export interface LogoStop {
  reason: 'notStarted' | 'cancelled' | 'linkLost' | 'failed';
  panelTouched: boolean;
  committing: boolean;
  restoresDefault: boolean;
  /** The failure's English message (for the log). */
  error?: string;
  /** The failure as the user reads it: its text key and values, or a message that has none. */
  errorText?: string | { key: string; values?: TextValues };
}

/** The failure of a stopped upload in the user's language, without a closing full stop (the sentence adds one). */
function failureText(stop: LogoStop): string {
  const cause = stop.errorText ?? stop.error ?? '';
  const text = typeof cause === 'string' ? cause : describeError({ i18nKey: cause.key, i18nParams: cause.values });
  return text.trim().replace(/\.+$/, '');
}

/** The two sentences that close a stopped upload: why it stopped, and what the panel shows next. */
export function logoStopTexts(stop: LogoStop): [LogoText, LogoText] {
  const first: LogoText =
    stop.reason === 'failed'
      ? { key: 'rcLogo.failed', params: { error: failureText(stop) } }
      : { key: `rcLogo.${stop.reason}` };
  const second: LogoText = !stop.panelTouched
    ? { key: 'rcLogo.unchanged' }
    : stop.restoresDefault
      ? { key: 'rcLogo.zunoNextStart' }
      : stop.committing
        ? { key: 'rcLogo.newOrZunoNextStart' }
        : { key: 'rcLogo.zunoNextStartChooseAgain' };
  return [first, second];
}

/** The Assets section holds a custom logo: ready, format 1 and more than the empty asset's 16 bytes. */
export const hasCustomLogo = (info: {
  ready: boolean;
  sections: { id: number; formatVersion: number; size: number }[];
}) => info.ready && info.sections.some((s) => s.id === 2 && s.formatVersion === 1 && s.size > 16);

// ── Upload status per engine ────────────────────────────────────────────────

export interface LogoUploadSnapshot {
  uploading: boolean;
  stop: LogoStop | null;
}

interface Entry {
  snapshot: LogoUploadSnapshot;
  token: number;
  listeners: Set<() => void>;
}

const registry = new WeakMap<object, Entry>();
let nextToken = 1;
const IDLE: LogoUploadSnapshot = Object.freeze({ uploading: false, stop: null });

function entryOf(engine: object): Entry {
  let e = registry.get(engine);
  if (!e) {
    e = { snapshot: IDLE, token: 0, listeners: new Set() };
    registry.set(engine, e);
  }
  return e;
}

const publish = (e: Entry, snapshot: LogoUploadSnapshot) => {
  e.snapshot = snapshot;
  for (const l of [...e.listeners]) l();
};

export function beginLogoUpload(engine: object): number {
  const e = entryOf(engine);
  e.token = nextToken++;
  publish(e, { uploading: true, stop: null });
  return e.token;
}

export function finishLogoUpload(engine: object, token: number, stop: LogoStop | null): void {
  const e = entryOf(engine);
  if (e.token !== token) return;
  publish(e, { uploading: false, stop });
}

export function clearLogoUploadStop(engine: object): void {
  const e = entryOf(engine);
  if (e.snapshot.stop) publish(e, { ...e.snapshot, stop: null });
}

export const logoUploadSnapshot = (engine: object): LogoUploadSnapshot => entryOf(engine).snapshot;

export function subscribeLogoUpload(engine: object, listener: () => void): () => void {
  const e = entryOf(engine);
  e.listeners.add(listener);
  return () => e.listeners.delete(listener);
}
