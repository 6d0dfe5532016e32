/**
 * The wizard's input EQ step on the phone: records the head unit's pink noise
 * from the amplifier's USB audio return pair by pair, shows the stage and
 * progress while it runs, and per connected input a tab with its status, the
 * response graph, the usable band, the flatness, the L/R link and the bands,
 * which can be edited by hand.
 */
import { useEffect, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Section } from '@/compact';
import { formatFixed } from '@/ui';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  LINK_TOLERANCE_DB,
  pendingChannel,
  type ChannelEqState,
  type EqText,
} from '@/devices/zuno/qz/wizard/inputEqRun';
import { InputEqBandEditor } from '@/devices/zuno/qz/wizard/ui/InputEqBandEditor';
import { InputEqGraph } from '@/devices/zuno/qz/wizard/ui/InputEqGraph';
import type { StepViewProps } from './SetupSteps';
import { levelInputs } from './LevelStep';
import { BUSY, type WizardInputEqMeasurement } from './inputEq';

const STATUS_KEY: Record<ChannelEqState['status'], string> = {
  pending: 'app.mobile.wizard.inputEq.status.pending',
  baseline: 'app.mobile.wizard.inputEq.status.baseline',
  applying: 'app.mobile.wizard.inputEq.status.applying',
  verified: 'app.mobile.wizard.inputEq.status.verified',
  bestEffort: 'app.mobile.wizard.inputEq.status.bestEffort',
  manual: 'app.mobile.wizard.inputEq.status.manual',
  error: 'app.mobile.wizard.inputEq.status.error',
};

const HIDDEN_STAGES = new Set(['aborted', 'failed', 'cancelled', 'error']);

export function InputEqStep({
  draft,
  ctx,
  eq,
  engine,
  inputName,
  onSkip,
}: StepViewProps & {
  eq: WizardInputEqMeasurement;
  engine: DSP;
  inputName(input: number): string;
  onSkip(): void;
}) {
  const { t, i18n } = useTranslation();
  const state = useSyncExternalStore(eq.subscribe, eq.getSnapshot);
  const channels = levelInputs({ draft, ctx });
  const busy = BUSY.has(state.status);
  const locked = eq.locked;
  const num = (v: number, digits: number) => formatFixed(v, digits, i18n.language);
  const text = (m: EqText) => t(m.key, m.values);
  useEffect(() => eq.adoptDraft(draft.inputLinearization), [eq, draft.inputLinearization]);

  const rows = channels.map((ch) => state.results.find((r) => r.channel === ch) ?? pendingChannel(ch));
  const selected = rows.find((r) => r.channel === state.selectedChannel) ?? rows[0] ?? null;
  const measured = state.results.some((r) => r.autoBands.length > 0);
  const start = () =>
    void eq.start({
      engine,
      channels,
      sensitivities: draft.attenuations,
      analogType: draft.analogType === 'rca' ? 'rca' : 'highlevel',
    });

  const message =
    channels.length === 0
      ? t('app.mobile.wizard.inputEq.noInputs')
      : state.restoreUnconfirmed && state.restoreError
        ? t('wizard.oemLinearization.restoreError', { error: text(state.restoreError) })
        : state.status === 'cancelled' || state.progress?.stage === 'aborted'
          ? t('wizard.oemLinearization.stage.cancelled')
          : state.runError
            ? text(state.runError)
            : null;
  const stage = state.progress?.stage;
  const showProgress = !!state.progress && stage !== undefined && !HIDDEN_STAGES.has(stage) && state.status !== 'idle';
  const live =
    state.live && selected && (selected.channel & ~1) === state.live.base
      ? {
          frequencies: state.live.spectrum.frequencies,
          levels: selected.channel === state.live.base ? state.live.spectrum.left : state.live.spectrum.right,
        }
      : null;
  const linkNote = (r: ChannelEqState) => {
    if (r.linkDifferenceDb === null && r.linkReason !== 'forced') return null;
    const difference = r.linkDifferenceDb === null ? '—' : num(r.linkDifferenceDb, 1);
    if (r.linked)
      return t(
        r.linkReason === 'forced' ? 'app.mobile.wizard.inputEq.linkForced' : 'app.mobile.wizard.inputEq.linked',
        {
          difference,
        },
      );
    return t('app.mobile.wizard.inputEq.separate', { difference });
  };
  const bands = selected ? eq.bandsFor(selected.channel) : [];

  return (
    <Section>
      <p className="note">{t('mobile.wizard.inputEq.signalHint')}</p>
      <div className="row" role="group" aria-label={t('app.mobile.wizard.inputEq.captureLength')}>
        <span>{t('app.mobile.wizard.inputEq.captureLength')}</span>
        {([6, 12, 20] as const).map((s) => (
          <Button
            key={s}
            variant={state.settings.captureSeconds === s ? undefined : 'ghost'}
            aria-pressed={state.settings.captureSeconds === s}
            disabled={busy}
            onClick={() => eq.setOptions({ captureSeconds: s })}
          >
            {t('app.wizard.oemLinearization.seconds', { seconds: s })}
          </Button>
        ))}
      </div>
      <div className="row" role="group" aria-label={t('app.mobile.wizard.inputEq.lr')}>
        <span>{t('app.mobile.wizard.inputEq.lr')}</span>
        {(['auto', 'linked', 'separate'] as const).map((m) => (
          <Button
            key={m}
            variant={state.settings.channelLink === m ? undefined : 'ghost'}
            aria-pressed={state.settings.channelLink === m}
            disabled={busy}
            onClick={() => eq.setOptions({ channelLink: m })}
          >
            {t(`app.mobile.wizard.inputEq.link.${m}`)}
          </Button>
        ))}
      </div>
      <p className="note">{t('app.mobile.wizard.inputEq.linkHint', { limit: num(LINK_TOLERANCE_DB, 1) })}</p>
      {showProgress && state.progress && (
        <div className="bar" data-testid="input-eq-progress">
          <p className="note">
            {t(`app.mobile.wizard.inputEq.stage.${state.progress.stage}`, {
              pair: state.progress.pair ?? 1,
              pairs: state.progress.pairs,
            })}
          </p>
          <progress max={100} value={state.progress.percent} />
          <span>{state.progress.percent} %</span>
        </div>
      )}
      {state.status === 'complete' && !!draft.inputLinearization && (
        <p className="note" role="status">
          {t('mobile.wizard.inputEq.draftReady', { count: Object.keys(draft.inputLinearization).length })}
        </p>
      )}
      {message && (
        <p
          className={state.runError || state.restoreUnconfirmed ? 'note is-error' : 'note'}
          role="status"
          data-testid="input-eq-message"
        >
          {message}
        </p>
      )}
      <div className="row">
        {busy ? (
          <Button variant="danger" disabled={state.status === 'stopping'} onClick={() => eq.stop()}>
            {t('wizard.oemLinearization.stop')}
          </Button>
        ) : (
          <Button disabled={channels.length === 0 || locked} onClick={start}>
            {t(measured ? 'wizard.oemLinearization.runAgain' : 'wizard.oemLinearization.start')}
          </Button>
        )}
        <Button
          variant="ghost"
          disabled={locked}
          onClick={() => {
            if (eq.skip()) onSkip();
          }}
        >
          {t('wizard.oemLinearization.skip')}
        </Button>
      </div>
      {rows.length > 0 && (
        <div className="row" role="tablist">
          {rows.map((r) => (
            <button
              key={r.channel}
              type="button"
              role="tab"
              className="chip"
              aria-selected={selected?.channel === r.channel}
              data-testid={`input-eq-tab-${r.channel}`}
              onClick={() => eq.selectChannel(r.channel)}
            >
              {inputName(r.channel)} · {t(STATUS_KEY[r.status])}
            </button>
          ))}
        </div>
      )}
      {selected && (
        <div className="card" role="tabpanel" data-testid={`input-eq-input-${selected.channel}`}>
          <InputEqGraph
            label={t('app.wizard.oemLinearization.graph.title', { input: inputName(selected.channel) })}
            measured={
              selected.preview ? { frequencies: selected.preview.frequencies, levels: selected.preview.measured } : null
            }
            verification={selected.verification}
            live={live}
            livePhase={state.live ? t(`app.wizard.oemLinearization.graph.phase.${state.live.phase}`) : null}
            displayOffsetDb={state.live?.spectrum.displayOffsetDb ?? 0}
            target={selected.preview?.target ?? null}
            passband={selected.passband}
            bands={bands}
          />
          {!selected.preview && !live && <p className="note">{t('app.mobile.wizard.inputEq.graphEmpty')}</p>}
          {selected.passband && (
            <p className="note">
              {t('app.mobile.wizard.inputEq.passband', {
                low: num(selected.passband.lowHz, 0),
                high: num(selected.passband.highHz, 0),
              })}
            </p>
          )}
          {selected.beforeDb !== null && (
            <p className="note" data-testid="input-eq-flatness">
              {selected.afterDb !== null
                ? t('app.mobile.wizard.inputEq.flatness', {
                    before: num(selected.beforeDb, 1),
                    after: num(selected.afterDb, 1),
                  })
                : t('app.mobile.wizard.inputEq.baselineFlatness', { value: num(selected.beforeDb, 1) })}
            </p>
          )}
          {linkNote(selected) && <p className="note">{linkNote(selected)}</p>}
          {selected.comparison && <p className="note">{selected.comparison}</p>}
          {selected.warning && <p className="note is-warn">{text(selected.warning)}</p>}
          {selected.error && (
            <p className="note is-error" role="alert">
              {text(selected.error)}
            </p>
          )}
          <h3>{t('app.mobile.wizard.inputEq.settings')}</h3>
          <InputEqBandEditor
            bands={bands}
            autoBands={selected.autoBands}
            disabled={busy || state.status === 'restoringInputState'}
            nudges
            onChange={(next) => void eq.editBands(selected.channel, next, channels)}
          />
        </div>
      )}
    </Section>
  );
}
