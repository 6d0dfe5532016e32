/**
 * The wizard's INPUT CALIBRATION step: the input level calibration of the
 * input measurement tools on the amplifier the wizard sets up, measured
 * with the analog path chosen before; inputs found silent can be marked
 * not connected.
 */
import { useCallback } from 'react';
import { InputSpeakerType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { SensitivityStep } from '@/devices/zuno/qz/inputTools/InputCalibration';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import type { StepProps } from './stepContext';

export function SensitivityWizardStep(props: StepProps) {
  const engine = useQzEngine() as DSP | null;
  const { config, update } = props;
  const labels = config.inputLabels;
  const markNotConnected = useCallback(
    (channels: number[]) =>
      update({
        inputLabels: (labels ?? []).map((label, i) => (channels.includes(i) ? InputSpeakerType.NotConnected : label)),
      }),
    [labels, update],
  );
  if (!engine) return null;
  return (
    <SensitivityStep
      {...props}
      engine={engine}
      labels={labels ?? undefined}
      onMarkNotConnected={markNotConnected}
      analogType={config.analogType === 'rca' ? 0 : 1}
    />
  );
}
