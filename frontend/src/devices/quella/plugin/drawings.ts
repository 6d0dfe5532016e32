/** The Quella processors' drawings, keyed by the model's type name. */
import { DEVICE_DRAWINGS, type DrawingId } from '@/drawings';

const ids: Record<string, DrawingId> = {
  Quella_A1: 'quella-a1',
  Quella_A2: 'quella-a2',
  Quella_A3: 'quella-a3',
  Quella_A4: 'quella-a4',
  Quella_A5: 'quella-a5',
  Quella_A6: 'quella-a6',
  Quella_A7: 'quella-a7',
  Quella_A8: 'quella-a8',
  Quella_A9: 'quella-a9',
};

export const QUELLA_DRAWINGS: Readonly<Record<string, { src: string; aspect: string }>> = Object.freeze(
  Object.fromEntries(
    Object.entries(ids).map(([type, id]) => [
      type,
      { src: DEVICE_DRAWINGS[id].src, aspect: DEVICE_DRAWINGS[id].aspect },
    ]),
  ),
);

/** "Quella A7" → "Quella_A7". */
export const quellaTypeName = (model: string): string => model.replace(/\s+/g, '_');
