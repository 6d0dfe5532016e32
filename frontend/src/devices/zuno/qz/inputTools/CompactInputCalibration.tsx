/** The input calibration window as the compact input page opens it. */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { ReactNode } from 'react';
import type { CalibrationNoiseHost, FamilyEngine } from '@/sessions';
import { InputCalibrationDialog } from './InputCalibration';

export default function CompactInputCalibration({
  engine,
  note,
  signal,
  onClose,
}: {
  engine: FamilyEngine;
  note?: string;
  signal?: (host: CalibrationNoiseHost) => ReactNode;
  onClose(): void;
}) {
  return <InputCalibrationDialog engine={engine as unknown as DSP} note={note} signal={signal} onClose={onClose} />;
}
