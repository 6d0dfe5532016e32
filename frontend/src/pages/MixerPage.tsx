/** The generic mixer page: the routing matrix of the current endpoint, weights 0 … 100, with scenes. */
import './pages.css';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { failureText } from '@/i18n/errors';
import { FailureNotice } from '@/ui';
import { useModelChanges, useSemanticModel, useWriteRefusals, type WriteRefusals } from '@/sessions';
import type { RoutingModel } from '@/models';
import { parseMixerCell } from './mixerCells';
import { noteOf, RefusalNotes } from '@/editors';

const rowLabel = (routing: RoutingModel, t: TFunction, output: number): string =>
  routing.rowLabels?.[output] ?? t('mixer.out', { n: output + 1 });
const colLabel = (routing: RoutingModel, t: TFunction, input: number): string =>
  routing.colLabels?.[input] ?? t('mixer.in', { n: input + 1 });
const cellLabel = (routing: RoutingModel, t: TFunction, output: number, input: number): string =>
  t('mixer.cellAria', { output: rowLabel(routing, t, output), input: colLabel(routing, t, input) });

function Cell({
  routing,
  output,
  input,
  weight,
  refusals,
}: {
  routing: RoutingModel;
  output: number;
  input: number;
  weight: number;
  refusals: WriteRefusals;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState<string | null>(null);
  const locked = routing.isCellLocked?.(output, input) ?? false;
  const label = cellLabel(routing, t, output, input);
  const refused = refusals.textOf(`cell:${output}:${input}`, label) !== null;
  if (locked) return <input className="zuno-mixer__cell is-locked" aria-label={label} value="" disabled readOnly />;
  const commit = (value: string) => {
    const parsed = parseMixerCell(value);
    setText(null);
    if (parsed !== null && parsed !== weight)
      refusals.track(`cell:${output}:${input}`, routing.setWeight(output, input, parsed));
  };
  return (
    <input
      className={`zuno-mixer__cell${refused ? ' is-refused' : ''}`}
      aria-invalid={refused || undefined}
      type="number"
      min={0}
      max={100}
      step={1}
      aria-label={label}
      value={text ?? String(weight)}
      onChange={(e) => setText(e.target.value)}
      onBlur={(e) => commit(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit((e.target as HTMLInputElement).value);
        if (e.key === 'Escape') setText(null);
      }}
    />
  );
}

function FullMatrix({ routing }: { routing: RoutingModel }) {
  const { t, i18n } = useTranslation();
  const [failure, setFailure] = useState<string | null>(null);
  const refusals = useWriteRefusals();
  useModelChanges(routing);
  const matrix = routing.getMatrix();
  const inputs = (routing.inputIndices ?? Array.from({ length: routing.inputCount }, (_, i) => i)).filter(
    (i) => Number.isInteger(i) && i >= 0 && i < routing.inputCount,
  );
  const scenes = routing.sceneCount ?? 1;
  const activeScene = routing.activeScene ?? 0;
  const subtitle = [
    t('mixer.fullMatrix'),
    `${routing.outputCount} × ${inputs.length}`,
    t('mixer.weightsRange', { min: 0, max: 100 }),
    ...(scenes > 1 ? [t('mixer.sceneCount', { count: scenes })] : []),
  ].join(' · ');
  return (
    <div className="zuno-mixer">
      <div className="zuno-mixer__head">
        <div>
          <h2 className="zuno-mixer__title">{t('app.mixer.title')}</h2>
          <p className="zuno-mixer__subtitle">{subtitle}</p>
        </div>
        <button
          type="button"
          className="zuno-mixer__reset"
          title={t('mixer.resetTooltip')}
          onClick={() =>
            void Promise.resolve(routing.reset()).catch((error: unknown) => {
              console.warn('[Mixer] reset failed:', error);
              setFailure(failureText('app.failure.mixerReset', error, {}, i18n));
            })
          }
        >
          {t('mixer.reset')}
        </button>
      </div>
      <FailureNotice text={failure} onDismiss={() => setFailure(null)} />
      {scenes > 1 && (
        <div className="zuno-mixer__scenes" role="tablist" aria-label={t('mixer.sceneSelector')}>
          {Array.from({ length: scenes }, (_, i) => (
            <button
              key={i}
              type="button"
              role="tab"
              aria-selected={i === activeScene}
              className={`zuno-mixer__scene${i === activeScene ? ' is-active' : ''}`}
              onClick={() => refusals.track('scene', routing.setActiveScene?.(i))}
            >
              {t('mixer.scene', { n: i + 1 })}
            </button>
          ))}
        </div>
      )}
      <RefusalNotes notes={[noteOf(refusals, 'scene', t('mixer.scene', { n: activeScene + 1 }))]} />
      <table className="zuno-mixer__grid" aria-label={t('mixer.matrixAria')}>
        <thead>
          <tr>
            <th />
            {inputs.map((i) => (
              <th key={i}>{colLabel(routing, t, i)}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {Array.from({ length: routing.outputCount }, (_, o) => (
            <tr key={o}>
              <th>{rowLabel(routing, t, o)}</th>
              {inputs.map((i) => (
                <td key={i}>
                  <Cell routing={routing} output={o} input={i} weight={matrix[o]?.[i] ?? 0} refusals={refusals} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <RefusalNotes
        notes={Array.from({ length: routing.outputCount }, (_, o) =>
          inputs.map((i) => noteOf(refusals, `cell:${o}:${i}`, cellLabel(routing, t, o, i))),
        ).flat()}
      />
    </div>
  );
}

export function MixerPage() {
  const { t } = useTranslation();
  const routing = useSemanticModel('createRoutingModel');
  const shape = routing?.shape ?? 'none';
  if (!routing || shape === 'none') return <p className="zuno-mixer__notice">{t('mixer.noMatrix')}</p>;
  if (shape === 'stereo-pair' || shape === 'mux-select') {
    return (
      <p className="zuno-mixer__notice">
        {t('mixer.shapeUnsupported', {
          label: shape === 'stereo-pair' ? t('app.mixer.stereoPair') : t('app.mixer.muxSelect'),
        })}
      </p>
    );
  }
  return <FullMatrix routing={routing} />;
}

export default MixerPage;
