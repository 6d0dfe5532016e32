/** The QZ amplifiers' drawings (also used by the compact UI). */
import { DeviceModel } from '@/catalog';
import { drawingUrl, type DrawingId } from '@/drawings';

export function qzDrawingId(model: DeviceModel | null | undefined): DrawingId | null {
  if (model === DeviceModel.QZ_COMPACT) return 'qz-compact';
  if (model === DeviceModel.QZ_GRAND) return 'qz-grand';
  return null;
}

export const qzDrawingUrl = (model: DeviceModel | null | undefined): string | null => drawingUrl(qzDrawingId(model));
