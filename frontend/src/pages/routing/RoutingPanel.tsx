/**
 * The ROUTING panel of a family's routing page: the routing model as a full
 * matrix in the routing matrix editor, with its scenes, its reset and the
 * writes the device refused. What differs per family comes in as props: the
 * channel model the rows and columns take their names and states from (a
 * family whose matrix rows are not its outputs leaves it out) and marks on
 * output rows.
 */
import './routingMatrix.css';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ChannelDescriptor, ChannelModel, RoutingModel } from '@/models';
import { failureText } from '@/i18n/errors';
import { FailureNotice } from '@/ui';
import { useModelChanges, useWriteRefusals } from '@/sessions';
import { noteOf, RefusalNotes } from '@/editors';
import { RoutingMatrixEditor, type MatrixInput, type MatrixOutput } from './RoutingMatrixEditor';

/** Row colours, by output index. */
export const ROUTING_ROW_COLORS = [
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

/** What a family adds to an output row. */
export interface RoutingRowMark {
  badge?: string;
  warning?: string;
}

export interface RoutingPanelProps {
  routing: RoutingModel | null;
  /** The channels behind the matrix's rows (outputs) and columns (inputs), index for index. */
  channels?: ChannelModel | null;
  rowMark?(output: number): RoutingRowMark | null;
  axisLabels?: boolean;
}

/** The matrix's columns: the model's labels and types first, then the channel's, then "IN n" and analog. */
export function routingInputs(routing: RoutingModel, ins: readonly ChannelDescriptor[]): MatrixInput[] {
  const indices = routing.inputIndices ?? Array.from({ length: routing.inputCount }, (_, i) => i);
  return indices
    .filter((i) => Number.isInteger(i) && i >= 0 && i < routing.inputCount)
    .map((i) => ({
      index: i,
      label: routing.colLabels?.[i] || ins[i]?.label || `IN ${i + 1}`,
      inputType: routing.colTypes?.[i] ?? (ins[i]?.subtype === 'digital' ? 'digital' : 'analog'),
    }));
}

/** The matrix's rows: the model's labels first, then the channel's, then "CH n"; a disabled channel's row is inactive. */
export function routingOutputs(
  routing: RoutingModel,
  outs: readonly ChannelDescriptor[],
  rowMark?: (output: number) => RoutingRowMark | null,
): MatrixOutput[] {
  return Array.from({ length: routing.outputCount }, (_, o) => {
    const ch = outs[o];
    return {
      index: o,
      label: routing.rowLabels?.[o] || ch?.label || `CH ${o + 1}`,
      desc: ch?.subLabel,
      active: ch ? ch.enabled : true,
      bridged: ch?.bridged ?? false,
      color: ROUTING_ROW_COLORS[o % ROUTING_ROW_COLORS.length],
      ...(rowMark?.(o) ?? {}),
    };
  });
}

function FullMatrix({ routing, channels, rowMark, axisLabels }: RoutingPanelProps & { routing: RoutingModel }) {
  const { t, i18n } = useTranslation();
  const refusals = useWriteRefusals();
  const [failure, setFailure] = useState<string | null>(null);
  useModelChanges(routing);
  useModelChanges(channels);
  const ins = channels?.getChannels('in') ?? [];
  const inputs = routingInputs(routing, ins);
  const outputs = routingOutputs(routing, channels?.getChannels('out') ?? [], rowMark);
  const disabledInputs = new Set(inputs.filter((i) => ins[i.index] && !ins[i.index].enabled).map((i) => i.index));
  const scenes = routing.sceneCount ?? 1;
  const activeScene = routing.activeScene ?? 0;
  const cellLabel = (o: number, i: number) =>
    `${outputs[o]?.label ?? `CH ${o + 1}`} ← ${inputs.find((x) => x.index === i)?.label ?? `IN ${i + 1}`}`;
  const reset = () =>
    void Promise.resolve()
      .then(() => routing.reset())
      .catch((error: unknown) => {
        console.warn('[Routing] reset failed:', error);
        setFailure(failureText('app.failure.mixerReset', error, {}, i18n));
      });
  return (
    <>
      {scenes > 1 && (
        <div className="zuno-matrix__scenes" role="tablist" aria-label={t('app.routingMatrix.title')}>
          {Array.from({ length: scenes }, (_, s) => (
            <button
              key={s}
              type="button"
              role="tab"
              aria-selected={s === activeScene}
              className={s === activeScene ? 'is-active' : ''}
              onClick={() => refusals.track('scene', routing.setActiveScene?.(s))}
            >
              {t('app.routingMatrix.scene', { n: s + 1 })}
            </button>
          ))}
        </div>
      )}
      <FailureNotice text={failure} onDismiss={() => setFailure(null)} />
      <RoutingMatrixEditor
        inputs={inputs}
        outputs={outputs}
        fixedOutputs={routing.fixedOutputs}
        matrix={routing.getMatrix()}
        disabledInputs={disabledInputs}
        isLocked={routing.isCellLocked ? (o, i) => routing.isCellLocked!(o, i) : undefined}
        onSetWeight={(o, i, w) => refusals.track(`cell:${o}:${i}`, routing.setWeight(o, i, w))}
        onReset={reset}
        axisLabels={axisLabels}
      />
      <RefusalNotes
        notes={[
          noteOf(refusals, 'scene', t('app.routingMatrix.scene', { n: activeScene + 1 })),
          ...outputs.flatMap((o) =>
            inputs.map((i) => noteOf(refusals, `cell:${o.index}:${i.index}`, cellLabel(o.index, i.index))),
          ),
        ]}
      />
    </>
  );
}

/** The "ROUTING" panel; a routing model that is not a full matrix is named, not shown. */
export function RoutingPanel(props: RoutingPanelProps) {
  const { t } = useTranslation();
  const { routing } = props;
  let body;
  if (!routing || routing.shape === 'none') body = <p className="zuno-matrix__hint">{t('routing.noMatrix')}</p>;
  else if (routing.shape !== 'full-matrix')
    body = <p className="zuno-matrix__hint">{t('routing.shapeUnsupported', { shape: routing.shape })}</p>;
  else body = <FullMatrix {...props} routing={routing} />;
  return (
    <section className="zuno-routing-panel" aria-label={t('app.routingMatrix.title')}>
      <h2 className="zuno-routing-panel__title">{t('app.routingMatrix.title')}</h2>
      {body}
    </section>
  );
}
