/** The ROUTING page: the amplifier's full routing matrix. */
import './qzPages.css';
import { useTranslation } from 'react-i18next';
import { BridgeMode, SpeakerType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { useEngineEvents, useModelChanges, useSemanticModel } from '@/sessions/modelHooks';
import { RoutingMatrixEditor, type MatrixInput, type MatrixOutput } from './RoutingMatrixEditor';

const COLORS = [
  '#ff8451',
  '#4fc3f7',
  '#81c784',
  '#ffd54f',
  '#ba68c8',
  '#f06292',
  '#4db6ac',
  '#e57373',
  '#9575cd',
  '#aed581',
  '#64b5f6',
  '#ffb74d',
];

export function RoutingPage() {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP;
  const routing = useSemanticModel('createRoutingModel');
  useModelChanges(routing);
  useEngineEvents(engine, ['stateLoaded', 'outputChannel', 'inputChannel']);
  if (!routing || routing.shape === 'none') return <p className="qz-page__empty">{t('qzPages.routing.none')}</p>;
  if (routing.shape !== 'full-matrix')
    return <p className="qz-page__empty">{t('qzPages.routing.shape', { shape: routing.shape })}</p>;
  const state = engine.getState();
  const indices = routing.inputIndices ?? Array.from({ length: routing.inputCount }, (_, i) => i);
  const inputs: MatrixInput[] = indices.map((i) => ({
    index: i,
    label: routing.colLabels?.[i] || state.inputChannels[i]?.label || `IN ${i + 1}`,
    inputType: routing.colTypes?.[i] ?? 'analog',
  }));
  const outputs: MatrixOutput[] = Array.from({ length: routing.outputCount }, (_, i) => {
    const ch = state.outputChannels[i];
    return {
      index: i,
      label: routing.rowLabels?.[i] || ch?.label || `CH ${i + 1}`,
      active: ch ? ch.speakerType !== SpeakerType.NotConnected : true,
      bridged: ch ? ch.bridged !== BridgeMode.None : false,
      color: COLORS[i % COLORS.length],
    };
  });
  return (
    <section className="qz-page" data-qz-view="routing">
      <h2 className="qz-page__title">{t('qzPages.routing.title')}</h2>
      <RoutingMatrixEditor
        inputs={inputs}
        outputs={outputs}
        fixedOutputs={routing.fixedOutputs}
        matrix={routing.getMatrix()}
        onSetWeight={(o, i, w) => routing.setWeight(o, i, w)}
        onReset={() => void routing.reset()}
        axisLabels
      />
    </section>
  );
}
