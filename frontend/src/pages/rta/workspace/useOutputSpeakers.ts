/**
 * The speakers of the connected amplifier's outputs as the measurement pages
 * use them (the simulated car's three-way set when nothing is connected) and
 * how many real outputs there are.
 */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useSemanticModel } from '@/sessions';
import type { SimSpeaker } from '@/measurement/workspace/simulatedCar';
import { speakersOf } from './workspaceView';

interface TargetModel {
  getState?(): { outputChannels?: { label?: unknown; speakerType?: unknown }[] };
}

export function useOutputSpeakers(): { speakers: SimSpeaker[]; outputCount: number } {
  const { t, i18n } = useTranslation();
  const target = useSemanticModel('createMeasurementTarget') as TargetModel | null;
  let outputs: { label?: unknown; speakerType?: unknown }[] | undefined;
  try {
    outputs = target?.getState?.().outputChannels;
  } catch {
    outputs = undefined;
  }
  const key = JSON.stringify(outputs?.map((o) => [o.label, o.speakerType]) ?? null);
  return useMemo(
    () => ({ speakers: speakersOf(outputs, (k) => t(k)), outputCount: outputs?.length ?? 0 }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the outputs by their labels and types, in the language
    [key, i18n.language],
  );
}
