/**
 * The compact logo editor's geometry: "fill" takes a square of the picture
 * (the shorter side divided by the zoom, around a movable centre, always
 * inside the picture) for the round 240 × 240 display; "whole" takes the
 * whole picture. The output keeps the crop's proportions with its longer
 * side at the chosen size.
 */
import type { CropRequest } from '@/devices/zuno/qz/remote/bootLogo';

export type LogoCropMode = 'fill' | 'whole';

export interface LogoCropState {
  mode: LogoCropMode;
  /** 1 … 4 (fill mode). */
  zoom: number;
  /** Centre of the square in source pixels. */
  centreX: number;
  centreY: number;
  /** Longer output side, 40 … 240 px. */
  size: number;
}

export const LOGO_SIZE_MIN = 40;
export const LOGO_SIZE_MAX = 240;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const initialCrop = (width: number, height: number): LogoCropState => ({
  mode: 'fill',
  zoom: 1,
  centreX: width / 2,
  centreY: height / 2,
  size: LOGO_SIZE_MAX,
});

export interface CropRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The crop in source pixels and the output size. */
export function cropGeometry(
  width: number,
  height: number,
  state: LogoCropState,
): { rect: CropRect; outputWidth: number; outputHeight: number } {
  const size = Math.round(clamp(state.size, LOGO_SIZE_MIN, LOGO_SIZE_MAX));
  if (state.mode === 'whole') {
    const s = size / Math.max(width, height);
    return {
      rect: { x: 0, y: 0, w: width, h: height },
      outputWidth: Math.max(1, Math.round(width * s)),
      outputHeight: Math.max(1, Math.round(height * s)),
    };
  }
  const side = Math.min(width, height) / clamp(state.zoom, ZOOM_MIN, ZOOM_MAX);
  const cx = clamp(state.centreX, side / 2, width - side / 2);
  const cy = clamp(state.centreY, side / 2, height - side / 2);
  return { rect: { x: cx - side / 2, y: cy - side / 2, w: side, h: side }, outputWidth: size, outputHeight: size };
}

/** The state with its centre moved by (dx, dy) source pixels and kept where the square stays inside. */
export function moveCentre(width: number, height: number, state: LogoCropState, dx: number, dy: number): LogoCropState {
  const { rect } = cropGeometry(width, height, { ...state, mode: 'fill' });
  const half = rect.w / 2;
  return {
    ...state,
    centreX: clamp(rect.x + half + dx, half, width - half),
    centreY: clamp(rect.y + half + dy, half, height - half),
  };
}

/** The request the logo preparation takes: the crop as fractions of the source and the output size. */
export function cropRequest(width: number, height: number, state: LogoCropState): CropRequest {
  const g = cropGeometry(width, height, state);
  return {
    cropX: g.rect.x / width,
    cropY: g.rect.y / height,
    cropWidth: g.rect.w / width,
    cropHeight: g.rect.h / height,
    outputWidth: g.outputWidth,
    outputHeight: g.outputHeight,
  };
}
