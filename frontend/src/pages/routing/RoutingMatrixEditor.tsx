/** The routing matrix: one row per output, one column per input, weights 0 … 100 %, sum warnings with a fix. */
import './routingMatrix.css';
import { Fragment, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { RoutingColumnType } from '@/models';
import { translateStoredLabels } from '@/dsp';
import { cellEntry, sumFix, sumWarning } from './routingRules';

export interface MatrixInput {
  index: number;
  label: string;
  inputType: RoutingColumnType;
}
export interface MatrixOutput {
  index: number;
  label: string;
  desc?: string;
  bridged?: boolean;
  active: boolean;
  color?: string;
  badge?: string;
  warning?: string;
}
export interface FixedOutput {
  id: string;
  label: string;
  sourceInput: number;
}

export interface RoutingMatrixEditorProps {
  inputs: readonly MatrixInput[];
  outputs: readonly MatrixOutput[];
  fixedOutputs?: readonly FixedOutput[];
  matrix: readonly (readonly number[])[];
  onSetWeight(output: number, input: number, weight: number): void;
  onReset?(): void;
  disabledInputs?: ReadonlySet<number>;
  isLocked?(output: number, input: number): boolean;
  hint?: string;
  axisLabels?: boolean;
}

const GROUPS: RoutingColumnType[] = ['analog', 'digital', 'a2b', 'sym'];
const GROUP_KEYS: Record<RoutingColumnType, string> = {
  analog: 'routing.groupAnalog',
  digital: 'routing.groupDigital',
  a2b: 'routing.groupA2b',
  sym: 'routing.groupSym',
};

export function RoutingMatrixEditor(props: RoutingMatrixEditorProps) {
  const { t } = useTranslation();
  // Built-in short labels stored on the amplifier ("TW FL", "SUB REAR") read in the page's language.
  const shown = (label: string) => translateStoredLabels(label, (key) => t(key));
  const { inputs, outputs, matrix, onSetWeight } = props;
  const [editing, setEditing] = useState<{ out: number; input: number; text: string } | null>(null);
  const [confirmReset, setConfirmReset] = useState(false);
  const ordered = GROUPS.flatMap((g) => inputs.filter((i) => i.inputType === g));
  const types: RoutingColumnType[] = [];
  for (const i of inputs) types[i.index] = i.inputType;
  const indices = inputs.map((i) => i.index);

  const commit = () => {
    if (!editing) return;
    onSetWeight(editing.out, editing.input, cellEntry(editing.text, 0));
    setEditing(null);
  };

  const cell = (out: MatrixOutput, input: MatrixInput) => {
    const weight = matrix[out.index]?.[input.index] ?? 0;
    const inert = !out.active || props.disabledInputs?.has(input.index) || props.isLocked?.(out.index, input.index);
    const key = `${out.index}:${input.index}`;
    if (editing && editing.out === out.index && editing.input === input.index) {
      return (
        <td key={key} className="zuno-matrix__cell is-editing">
          <input
            autoFocus
            aria-label={t('app.routingMatrix.weight')}
            value={editing.text}
            inputMode="numeric"
            onChange={(e) => setEditing({ ...editing, text: e.target.value })}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === 'Enter') commit();
              if (e.key === 'Escape') setEditing(null);
            }}
          />
        </td>
      );
    }
    const click = () => {
      if (editing) {
        setEditing(null);
        return;
      }
      if (inert) return;
      if (weight > 0) setEditing({ out: out.index, input: input.index, text: String(weight) });
      else onSetWeight(out.index, input.index, 100);
    };
    return (
      <td
        key={key}
        className={`zuno-matrix__cell ${weight > 0 ? 'is-routed' : ''} ${inert ? 'is-inert' : ''}`}
        data-cell={key}
      >
        <button
          type="button"
          disabled={!!inert && !editing}
          onClick={click}
          aria-label={`${shown(out.label)} ← ${shown(input.label)}`}
        >
          {weight > 0 ? `${weight}%` : '·'}
        </button>
        {weight > 0 && !inert && (
          <button
            type="button"
            className="zuno-matrix__clear"
            title={t('app.routingMatrix.remove')}
            onClick={() => onSetWeight(out.index, input.index, 0)}
          >
            ×
          </button>
        )}
      </td>
    );
  };

  return (
    <div className="zuno-matrix">
      {props.axisLabels && <div className="zuno-matrix__axis">{t('routing.axisInput')}</div>}
      <table>
        <thead>
          <tr>
            <th>{props.axisLabels ? t('routing.axisOutput') : ''}</th>
            {GROUPS.map((g) => {
              const n = inputs.filter((i) => i.inputType === g).length;
              return n > 0 ? (
                <th key={g} colSpan={n}>
                  {t(GROUP_KEYS[g])}
                </th>
              ) : null;
            })}
            <th />
          </tr>
          <tr>
            <th />
            {ordered.map((i) => (
              <th key={i.index} className={props.disabledInputs?.has(i.index) ? 'is-disabled' : ''}>
                {shown(i.label)}
              </th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          {outputs.map((out) => {
            const warning = out.active ? sumWarning(matrix[out.index] ?? [], indices, types) : null;
            return (
              <tr key={out.index} className={out.active ? '' : 'is-inactive'}>
                <th style={out.color ? { borderLeft: `4px solid ${out.color}` } : undefined} title={out.warning}>
                  {shown(out.label)}
                  {out.desc && <small> {out.desc}</small>}
                  {out.badge && <span className="zuno-matrix__badge">{out.badge}</span>}
                  {out.warning && <span className="zuno-matrix__warn">⚠</span>}
                </th>
                {ordered.map((i) => cell(out, i))}
                <td className="zuno-matrix__sum">
                  {warning && (
                    <div role="alert">
                      <strong>{t('app.routingMatrix.sumExceeds')}</strong>
                      {warning.analog !== null && (
                        <div>{t('app.routingMatrix.analogSum', { sum: warning.analog })}</div>
                      )}
                      {warning.digital !== null && (
                        <div>{t('app.routingMatrix.digitalSum', { sum: warning.digital })}</div>
                      )}
                      <button
                        type="button"
                        onClick={() =>
                          sumFix(matrix[out.index] ?? [], indices, types).forEach((w) =>
                            onSetWeight(out.index, w.input, w.weight),
                          )
                        }
                      >
                        {t('routing.fix')}
                      </button>
                    </div>
                  )}
                </td>
              </tr>
            );
          })}
          {props.fixedOutputs && props.fixedOutputs.length > 0 && (
            <Fragment>
              <tr>
                <th colSpan={ordered.length + 2}>{t('routing.fixedForwarding')}</th>
              </tr>
              {props.fixedOutputs.map((f) => (
                <tr key={f.id} className="is-fixed">
                  <th>{shown(f.label)}</th>
                  {ordered.map((i) => (
                    <td key={i.index} className="zuno-matrix__cell is-inert">
                      {i.index === f.sourceInput ? '100%' : ''}
                    </td>
                  ))}
                  <td />
                </tr>
              ))}
              <tr>
                <td colSpan={ordered.length + 2} className="zuno-matrix__hint">
                  {t('routing.fixedForwardingHint')}
                </td>
              </tr>
            </Fragment>
          )}
        </tbody>
      </table>
      <footer className="zuno-matrix__foot">
        <span className="zuno-matrix__hint">{props.hint ?? t('routing.matrixHint')}</span>
        {props.onReset && (
          <button type="button" onClick={() => setConfirmReset(true)}>
            {t('app.routingMatrix.reset')}
          </button>
        )}
      </footer>
      {confirmReset && props.onReset && (
        <div
          className="zuno-modal__backdrop"
          onMouseDown={(e) => e.target === e.currentTarget && setConfirmReset(false)}
        >
          <div className="zuno-modal" role="alertdialog" aria-label={t('routing.resetConfirmTitle')}>
            <h2 className="zuno-modal__title">{t('routing.resetConfirmTitle')}</h2>
            <p>{t('routing.resetConfirmBody')}</p>
            <footer>
              <button type="button" onClick={() => setConfirmReset(false)}>
                {t('app.routingMatrix.cancel')}
              </button>
              <button
                type="button"
                onClick={() => {
                  setConfirmReset(false);
                  props.onReset?.();
                }}
              >
                {t('routing.resetConfirmYes')}
              </button>
            </footer>
          </div>
        </div>
      )}
    </div>
  );
}
