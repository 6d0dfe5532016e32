/** The input calibration window as the compact input page opens it. */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { FamilyEngine } from '@/sessions';
import { InputCalibrationDialog } from './InputCalibration';

export default function CompactInputCalibration({
  engine,
  note,
  onClose,
}: {
  engine: FamilyEngine;
  note?: string;
  onClose(): void;
}) {
  return <InputCalibrationDialog engine={engine as unknown as DSP} note={note} onClose={onClose} />;
}
