/**
 * The device drawings: one line drawing per product, served as a file of its
 * own under /assets/ and shown as an alpha mask over a block filled with the
 * text colour, so that it follows the theme. The families map their models to
 * these ids.
 */
import kavi903 from './kavi-90-3.svg';
import morvikS2 from './morvik-s2.svg';
import quellaA1 from './quella-a1.svg';
import quellaA2 from './quella-a2.svg';
import quellaA3 from './quella-a3.svg';
import quellaA4 from './quella-a4.svg';
import quellaA5 from './quella-a5.svg';
import quellaA6 from './quella-a6.svg';
import quellaA7 from './quella-a7.svg';
import quellaA8 from './quella-a8.svg';
import quellaA9 from './quella-a9.svg';
import qzCompact from './qz-compact.svg';
import qzGrand from './qz-grand.svg';
import volaK6 from './vola-k6.svg';

/** A drawing as a page shows it: its URL and its aspect ratio as a CSS ratio. */
export interface DeviceDrawing {
  id: DrawingId;
  title: string;
  src: string;
  aspect: string;
}

export type DrawingId =
  | 'qz-compact'
  | 'qz-grand'
  | 'vola-k6'
  | 'morvik-s2'
  | 'kavi-90-3'
  | 'quella-a1'
  | 'quella-a2'
  | 'quella-a3'
  | 'quella-a4'
  | 'quella-a5'
  | 'quella-a6'
  | 'quella-a7'
  | 'quella-a8'
  | 'quella-a9';

const row = (id: DrawingId, title: string, src: string, aspect: string): DeviceDrawing => ({ id, title, src, aspect });

export const DEVICE_DRAWINGS: Readonly<Record<DrawingId, DeviceDrawing>> = Object.freeze({
  'qz-compact': row('qz-compact', 'ZUNO QZ Compact', qzCompact, '213 / 158'),
  'qz-grand': row('qz-grand', 'ZUNO QZ Grand', qzGrand, '244 / 177'),
  'vola-k6': row('vola-k6', 'ZUNO VOLA K6', volaK6, '235.76 / 173.73'),
  'morvik-s2': row('morvik-s2', 'ZUNO Morvik S2', morvikS2, '281.19 / 204.86'),
  'kavi-90-3': row('kavi-90-3', 'ZUNO KAVI 90.3 DSP', kavi903, '236.64 / 175.39'),
  'quella-a1': row('quella-a1', 'JWX Quella A1', quellaA1, '260.96 / 196.45'),
  'quella-a2': row('quella-a2', 'JWX Quella A2', quellaA2, '277.93 / 206.25'),
  'quella-a3': row('quella-a3', 'JWX Quella A3', quellaA3, '289.25 / 212.78'),
  'quella-a4': row('quella-a4', 'JWX Quella A4', quellaA4, '308.48 / 223.88'),
  'quella-a5': row('quella-a5', 'JWX Quella A5', quellaA5, '337.19 / 240.46'),
  'quella-a6': row('quella-a6', 'JWX Quella A6', quellaA6, '348.5 / 246.99'),
  'quella-a7': row('quella-a7', 'JWX Quella A7', quellaA7, '342.99 / 243.81'),
  'quella-a8': row('quella-a8', 'JWX Quella A8', quellaA8, '282.03 / 208.61'),
  'quella-a9': row('quella-a9', 'JWX Quella A9', quellaA9, '367.59 / 258.01'),
});

/** The URL of a drawing, or null for none. */
export const drawingUrl = (id: DrawingId | null | undefined): string | null => (id ? DEVICE_DRAWINGS[id].src : null);

/** The style of a block that shows a drawing as a mask filled with `color`. */
export function drawingMaskStyle(src: string, color: string): Record<string, string> {
  const image = `url("${src}")`;
  return {
    maskImage: image,
    WebkitMaskImage: image,
    maskRepeat: 'no-repeat',
    WebkitMaskRepeat: 'no-repeat',
    maskPosition: 'center',
    WebkitMaskPosition: 'center',
    maskSize: 'contain',
    WebkitMaskSize: 'contain',
    backgroundColor: color,
  };
}

/** What a demo card carries for its drawing: URL and aspect, or null for none. */
export function cardDrawing(id: DrawingId | null | undefined): { src: string; aspect: string } | null {
  if (!id) return null;
  const { src, aspect } = DEVICE_DRAWINGS[id];
  return { src, aspect };
}
