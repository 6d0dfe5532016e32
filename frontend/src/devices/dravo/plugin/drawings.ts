/** The Dravo amplifiers' drawings: only the VOLA K6 has one. */
import { DeviceModel } from '@/catalog';
import { drawingUrl, type DrawingId } from '@/drawings';

export const dravoDrawingId = (model: DeviceModel | null | undefined): DrawingId | null =>
  model === DeviceModel.Dravo_VOLAK6_V40 || model === DeviceModel.Dravo_VOLAK6_V41 ? 'vola-k6' : null;

export const dravoDrawingUrl = (model: DeviceModel | null | undefined): string | null =>
  drawingUrl(dravoDrawingId(model));
