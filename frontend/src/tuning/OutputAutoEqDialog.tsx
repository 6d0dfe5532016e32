/**
 * OUTPUT AUTO EQ: the preview of the bands fitted to the latest moving
 * measurement of one output and their strict write. Closing is refused
 * while the write runs; a failed rollback blocks the dialog with its text.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal, useFormatFixed } from '@/ui';
import type { LoadedOutputAutoEq, OutputAutoEqResult, OutputParameterAutoEqApplyError } from './outputAutoEqApply';

export interface OutputAutoEqDialogProps {
  measurementName: string;
  channel: number;
  channelLabel: string;
  load(): Promise<LoadedOutputAutoEq>;
  apply(loaded: LoadedOutputAutoEq): Promise<OutputAutoEqResult>;
  /** Takes an applied result over; a failure only warns. */
  onApplied(result: OutputAutoEqResult, loaded: LoadedOutputAutoEq): void | Promise<void>;
  /** The measurement cannot be used again (the amplifier could not be put back). */
  onInvalid(reason: 'rollback-failed'): void;
  onClose(): void;
}

type View =
  | { kind: 'loading' }
  | { kind: 'blocked'; error: string }
  | { kind: 'preview'; loaded: LoadedOutputAutoEq; error: string | null }
  | { kind: 'applying'; loaded: LoadedOutputAutoEq }
  | { kind: 'done'; loaded: LoadedOutputAutoEq; warning: string | null };

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function OutputAutoEqDialog(props: OutputAutoEqDialogProps) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const [view, setView] = useState<View>({ kind: 'loading' });
  const [closeRefused, setCloseRefused] = useState(false);
  /** Set at once when the write starts, so a close asked before the next render is refused too. */
  const applying = useRef(false);
  const { load } = props;

  useEffect(() => {
    let live = true;
    load().then(
      (loaded) => live && setView({ kind: 'preview', loaded, error: null }),
      (error: unknown) => live && setView({ kind: 'blocked', error: messageOf(error) }),
    );
    return () => {
      live = false;
    };
  }, [load]);

  const close = () => {
    if (applying.current) {
      setCloseRefused(true);
      return;
    }
    props.onClose();
  };

  const apply = async (loaded: LoadedOutputAutoEq) => {
    if (applying.current) return;
    applying.current = true;
    try {
      await write(loaded);
    } finally {
      applying.current = false;
    }
  };

  const write = async (loaded: LoadedOutputAutoEq) => {
    setCloseRefused(false);
    setView({ kind: 'applying', loaded });
    let result: OutputAutoEqResult;
    let warning: string | null = null;
    try {
      result = await props.apply(loaded);
    } catch (error) {
      const failure = error as OutputParameterAutoEqApplyError;
      if (failure?.applied && failure.result) {
        result = failure.result;
        warning = failure.message;
      } else if (failure?.rollbackFailed) {
        props.onInvalid('rollback-failed');
        setView({ kind: 'blocked', error: messageOf(error) });
        return;
      } else {
        setView({ kind: 'preview', loaded, error: messageOf(error) });
        return;
      }
    }
    try {
      await props.onApplied(result, loaded);
    } catch (error) {
      warning = t('parameterRta.outputAutoEqCallbackWarning', { message: messageOf(error) });
    }
    setView({ kind: 'done', loaded, warning });
  };

  const loaded = view.kind === 'preview' || view.kind === 'applying' || view.kind === 'done' ? view.loaded : null;
  const plan = loaded?.plan;
  const footer = (
    <>
      <button type="button" className="zuno-btn" data-testid="output-autoeq-close" onClick={close}>
        {view.kind === 'done' || view.kind === 'blocked'
          ? t('parameterRta.outputAutoEqClose')
          : t('parameterRta.outputAutoEqCancel')}
      </button>
      {(view.kind === 'preview' || view.kind === 'applying') && (
        <button
          type="button"
          className="zuno-btn zuno-btn--primary"
          data-testid="output-autoeq-apply"
          disabled={view.kind === 'applying' || !plan?.assignments.length}
          onClick={() => view.kind === 'preview' && void apply(view.loaded)}
        >
          {view.kind === 'applying'
            ? t('parameterRta.outputAutoEqApplying')
            : t('parameterRta.outputAutoEqApplyChannel', { channel: props.channel + 1 })}
        </button>
      )}
    </>
  );

  return (
    <Modal
      kicker={props.measurementName}
      title={t('parameterRta.outputAutoEqTitle')}
      closeLabel={t('parameterRta.outputAutoEqClose')}
      onClose={close}
      footer={footer}
      className="zuno-output-autoeq"
    >
      <div data-testid="output-autoeq" data-view={view.kind}>
        <p className="zuno-output-autoeq__channel">{props.channelLabel}</p>
        <p className="zuno-output-autoeq__explanation">{t('parameterRta.outputAutoEqExplanation')}</p>
        {view.kind === 'loading' && <p role="status">{t('parameterRta.outputAutoEqLoading')}</p>}
        {(view.kind === 'blocked' || (view.kind === 'preview' && view.error)) && (
          <div className="zuno-notice zuno-failure" role="alert" data-testid="output-autoeq-error">
            {view.kind === 'blocked' ? view.error : view.kind === 'preview' ? view.error : null}
          </div>
        )}
        {closeRefused && (
          <p className="zuno-notice" role="status" data-testid="output-autoeq-close-refused">
            {t('app.parameterRta.outputAutoEq.closeRefused')}
          </p>
        )}
        {plan && view.kind !== 'done' && (
          <section data-testid="output-autoeq-preview">
            <h3>{t('parameterRta.outputAutoEqPreview')}</h3>
            <ul className="zuno-output-autoeq__facts">
              <li>
                {t('app.parameterRta.outputAutoEq.range', {
                  low: fixed(plan.range.fMin, 0),
                  high: fixed(plan.range.fMax, 0),
                })}
              </li>
              <li>{t('parameterRta.outputAutoEqFreeSlots', { free: plan.freeSlots })}</li>
              <li>{t('parameterRta.outputAutoEqNewBands', { count: plan.assignments.length })}</li>
              <li data-testid="output-autoeq-rms">
                {t('parameterRta.outputAutoEqRmsDeviation', {
                  before: fixed(plan.summary.rmsBefore, 2),
                  after: fixed(plan.summary.rmsAfter, 2),
                })}
              </li>
              <li>
                {t('parameterRta.outputAutoEqMaxDeviation', {
                  before: fixed(plan.summary.maxBefore, 1),
                  after: fixed(plan.summary.maxAfter, 1),
                })}
              </li>
            </ul>
            {plan.regressionGuard ? (
              <p data-testid="output-autoeq-guard">{t('app.parameterRta.outputAutoEq.guard')}</p>
            ) : plan.assignments.length === 0 ? (
              <p data-testid="output-autoeq-none">{t('parameterRta.outputAutoEqNoCorrection')}</p>
            ) : (
              <table className="zuno-output-autoeq__bands" data-testid="output-autoeq-bands">
                <thead>
                  <tr>
                    <th>{t('parameterRta.outputAutoEqSlot')}</th>
                    <th>{t('parameterRta.outputAutoEqFrequency')}</th>
                    <th>{t('parameterRta.outputAutoEqGain')}</th>
                    <th>{t('app.parameterRta.outputAutoEq.q')}</th>
                  </tr>
                </thead>
                <tbody>
                  {plan.assignments.map(({ slot, band }) => (
                    <tr key={slot}>
                      <td>{slot + 1}</td>
                      <td>{fixed(band.freq, 0)} Hz</td>
                      <td>
                        {band.gain > 0 ? '+' : ''}
                        {fixed(band.gain, 1)} dB
                      </td>
                      <td>{fixed(band.q, 1)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
        )}
        {view.kind === 'done' && (
          <>
            <p className="zuno-notice" role="status" data-testid="output-autoeq-done">
              {t('parameterRta.outputAutoEqApplied', { channel: props.channel + 1 })}
            </p>
            {view.warning && (
              <p className="zuno-notice zuno-failure" role="alert" data-testid="output-autoeq-warning">
                {view.warning}
              </p>
            )}
          </>
        )}
      </div>
    </Modal>
  );
}
