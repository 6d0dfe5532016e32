/** The Morvik-family amplifiers' drawings. */
import { DeviceModel } from '@/catalog';
import { drawingUrl, type DrawingId } from '@/drawings';

export function morvikDrawingId(model: DeviceModel | null | undefined): DrawingId | null {
  if (model === DeviceModel.Morvik_S2) return 'morvik-s2';
  if (model === DeviceModel.Zuno_Kavi_90_3) return 'kavi-90-3';
  return null;
}

export const morvikDrawingUrl = (model: DeviceModel | null | undefined): string | null =>
  drawingUrl(morvikDrawingId(model));
