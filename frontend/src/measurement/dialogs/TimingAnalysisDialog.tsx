/**
 * The timing analysis dialog: how the timing and phase solve of the guided
 * flow came to its delays, polarities and crossover choices. While the solver
 * runs it shows the live trace; with a solution the per-transition analyses
 * (measurements, model, decision) or a summary of what will be written;
 * before a solve the direct impulse peaks of the timing captures. It changes
 * no DSP value itself.
 */
import { isObject as isObj } from '@/measurement/spine/json';
import { Fragment, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal, formatGrouped, formatNumber } from '@/ui';
import { LiveSpectrumPlot } from '@/measurement/workspace/LiveSpectrumPlot';
import {
  PHASE_CURVES,
  PHASE_RANGE,
  SUM_CURVES,
  channelLabel,
  filterText,
  isWarningStep,
  methodComparison,
  mirroredSides,
  num,
  peakItems,
  polarityGateDb,
  sumChartRange,
  timingDialogMode,
  transitionAnalyses,
  whyReasons,
  channelDetail,
  pipelineStagesOf,
  polarityHandoffIds,
  polarityCheckOf,
  polarityReasoning,
  refinementDelta,
  DEFAULT_POLARITY_GATE_DB,
  refinementsOf,
  subAttachmentsOf,
  systemSearch,
  type TransitionAnalysis,
  type TimingDialogMode,
} from './timingAnalysis';
import { ImpulseEditor, polaritySummary, signedDb, type ImpulseAnalyser } from '@/measurement/hub';
import './dialogs.css';

type Obj = Record<string, unknown>;

export interface TraceStep {
  id: string;
  percent?: number;
  stage?: string;
  /** The step's text, or a text key filled from the step's own fields. */
  label?: string;
  outcome?: string;
  planIndex?: number;
  planTotal?: number;
  minimumScore?: number;
  [field: string]: unknown;
}

export interface TimingAnalysisDialogProps {
  open: boolean;
  onClose(): void;
  solution?: Obj | null;
  /** The solve's progress; its label is a text or a text key. */
  progress?: { percent?: number; label?: string } | null;
  trace?: readonly TraceStep[];
  speakers?: Readonly<Record<number, { label?: string; speakerType?: string }>>;
  timingCaptures?: unknown;
  solving?: boolean;
  resumeAutomatic?: boolean;
  /** Turns output label codes into display names (the measurement target's label translation). */
  translateLabel?: (label: string) => string;
  /** Sets (or with null clears) the operator's direct peak of a timing record. */
  onPeakOverride?: (recordId: string, peakSample: number | null) => void;
  /** The timing has been written: peaks can no longer change. */
  timingWritten?: boolean;
  /** The direct-impulse analysis the peak list shows (the tuning library's, given by the page). */
  analyseImpulse?: ImpulseAnalyser;
  /** The run's polarity check (its plan names the handoffs, its result holds the decisions). */
  polarityCheck?: { plan?: unknown; result?: unknown } | null;
}

/** How a polarity decision came out, as a sentence. */
/** The dialog's title in each of its modes (the live view already shows the full explanation's title). */
const TITLE_KEYS: Record<TimingDialogMode, string> = {
  analyses: 'rtaSuite.timingModal.title',
  live: 'rtaSuite.timingModal.title',
  summary: 'rtaSuite.timingModal.summaryTitle',
  impulse: 'rtaSuite.timingModal.impulseTitle',
};

const POLARITY_VERDICT_KEYS = {
  toggled: 'rtaSuite.timingModal.polarity.toggled',
  confirmed: 'rtaSuite.timingModal.polarity.confirmed',
  stands: 'rtaSuite.timingModal.polarity.belowGate',
} as const;
export function TimingAnalysisDialog(props: TimingAnalysisDialogProps) {
  const { t, i18n } = useTranslation();
  const { solution = null, solving = false, trace = [], progress = null } = props;
  const peaks = useMemo(() => peakItems(props.timingCaptures), [props.timingCaptures]);
  const mode = timingDialogMode(solution, solving, peaks.length);
  const analyses = transitionAnalyses(solution);
  const [selected, setSelected] = useState<string | null>(null);
  if (!props.open) return null;

  const fmt = (v: unknown, digits: number) => formatGrouped(num(v), digits, i18n.language);
  /** A solver's text key in the page's language, its numbers as the language writes them; a finished text as it is. */
  const solverText = (label: string | undefined, values: Readonly<Record<string, unknown>> = {}) => {
    if (!label || !i18n.exists(label)) return label;
    const shown: Record<string, unknown> = {};
    for (const [name, value] of Object.entries(values))
      shown[name] =
        typeof value === 'number' && Number.isFinite(value)
          ? formatNumber(value, i18n.language, { decimals: 1, trim: true })
          : value;
    return t(label, shown);
  };
  const label = (index: number, fromSolution?: unknown) =>
    channelLabel(
      index,
      props.speakers,
      typeof fromSolution === 'string' ? fromSolution : undefined,
      (n) => t('rtaSuite.timingModal.channelFallback', { n }),
      props.translateLabel,
    );
  const stopped = isObj(solution) && solution.ok === false;
  const title = t(TITLE_KEYS[mode]);
  const subtitle =
    mode === 'impulse'
      ? t('rtaSuite.timingModal.subtitleImpulse')
      : solving
        ? t('rtaSuite.timingModal.subtitleLive')
        : mode === 'summary'
          ? t('rtaSuite.timingModal.subtitleSummary')
          : t('rtaSuite.timingModal.subtitleDone');
  const headline =
    solverText(progress?.label) ||
    (solution
      ? stopped
        ? t('rtaSuite.timingModal.incompleteTitle')
        : t('rtaSuite.timingModal.solved')
      : mode === 'impulse'
        ? t('rtaSuite.timingModal.peaksReady', { count: peaks.length })
        : t('rtaSuite.timingModal.preparing'));
  const percent = num(progress?.percent ?? (solution || mode === 'impulse' ? 100 : 0));
  const current: TransitionAnalysis | undefined = analyses.find((a) => a.transitionId === selected) ?? analyses[0];

  return (
    <Modal
      title={title}
      kicker={subtitle}
      closeLabel={t('rtaSuite.timingModal.close')}
      onClose={props.onClose}
      className="zuno-modal--xl zuno-timing-modal"
      footer={
        <>
          <span className="zuno-dialog__note">
            {props.resumeAutomatic ? t('rtaSuite.timingModal.autoContinues') : t('rtaSuite.timingModal.viewOnly')}
          </span>
          <button
            type="button"
            className="zuno-btn"
            disabled={solving}
            onClick={props.onClose}
            data-testid="timing-modal-close"
          >
            {solving
              ? t('rtaSuite.timingModal.computing')
              : props.resumeAutomatic
                ? t('rtaSuite.timingModal.continue')
                : t('rtaSuite.timingModal.close')}
          </button>
        </>
      }
    >
      <section className="zuno-dialog__live" data-testid="timing-live">
        <strong>
          {solving && <span className="zuno-dialog__spin" aria-hidden="true" />} {headline}
        </strong>
        <span>
          {solving
            ? t('rtaSuite.timingModal.liveGrowing')
            : mode === 'impulse'
              ? t('rtaSuite.timingModal.impulseOnly')
              : t('rtaSuite.timingModal.noPresetGuess')}
        </span>
        <div
          className="zuno-dialog__bar"
          role="progressbar"
          aria-valuenow={percent}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <div style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
        </div>
        <span>{fmt(percent, 0)} %</span>
        <ol className="zuno-dialog__trace">
          {trace.length === 0 ? (
            <li>
              <strong>{t('rtaSuite.timingModal.prepare')}</strong> {t('rtaSuite.timingModal.prepareHint')}
            </li>
          ) : (
            trace.map((step) => (
              <li
                key={step.id}
                className={isWarningStep(step) ? 'is-warning' : undefined}
                data-warning={isWarningStep(step)}
              >
                {fmt(step.percent, 0)} % ·{' '}
                {t(`rtaSuite.timingModal.stage.${step.stage}`, {
                  defaultValue: t('rtaSuite.timingModal.stage.default'),
                })}
                {step.label ? ` · ${solverText(step.label, step)}` : ''}
                {step.planIndex !== undefined && step.planTotal !== undefined
                  ? ` · ${step.planIndex}/${step.planTotal}`
                  : ''}
                {step.minimumScore !== undefined
                  ? ` · ${t('rtaSuite.timingModal.gate', { score: fmt(step.minimumScore, 0) })}`
                  : ''}
              </li>
            ))
          )}
        </ol>
      </section>

      {stopped && (
        <p role="alert" className="zuno-rta-alert">
          {t('rtaSuite.timingModal.incompleteTitle')}
          <br />
          <small>
            {t('rtaSuite.timingModal.incompleteHint', { reason: stopReasonText(solution, (k, v) => t(k, v ?? {})) })}
          </small>
        </p>
      )}

      {mode === 'analyses' && current && (
        <section data-testid="timing-analyses">
          <div role="tablist" className="zuno-dialog__tabs" aria-label={t('rtaSuite.timingModal.transitionAria')}>
            {analyses.map((a) => (
              <button
                key={a.transitionId}
                type="button"
                role="tab"
                aria-selected={a === current}
                onClick={() => setSelected(a.transitionId)}
              >
                {label(a.lowChannelIndex, a.lowLabel)} → {label(a.highChannelIndex, a.highLabel)} ·{' '}
                {fmt(isObj(a.score) ? a.score.value : 0, 0)} %
              </button>
            ))}
          </div>
          <SideResults
            analyses={analyses}
            current={current}
            speakers={props.speakers}
            label={label}
            fmt={fmt}
            onSelect={setSelected}
          />
          <TransitionView analysis={current} fmt={fmt} />
          <PolaritySection solution={solution} transitionId={current.transitionId} fmt={fmt} />
          <SystemSearchView solution={solution} fmt={fmt} />
        </section>
      )}

      {mode === 'summary' && isObj(solution) && (
        <SummaryView solution={solution} label={label} fmt={fmt} polarityCheck={props.polarityCheck ?? null} />
      )}

      {(mode === 'summary' || mode === 'impulse') && peaks.length > 0 && (
        <PeakList
          peaks={peaks}
          analyse={props.analyseImpulse}
          editable={!solving && !props.timingWritten && !!props.onPeakOverride}
          written={!!props.timingWritten}
          onPeakOverride={props.onPeakOverride}
          translateLabel={props.translateLabel}
          title={mode === 'impulse'}
        />
      )}

      {mode === 'live' && (
        <section className="zuno-dialog__waiting" data-testid="timing-waiting">
          <span className={solving ? 'zuno-dialog__spin is-large' : 'zuno-dialog__idle'} aria-hidden="true" />
          <strong>{solving ? t('rtaSuite.timingModal.building') : t('rtaSuite.timingModal.noSolution')}</strong>
          <p>{t('rtaSuite.timingModal.waitingHint')}</p>
        </section>
      )}
    </Modal>
  );
}

type Fmt = (v: unknown, d: number) => string;

/** The inversion proof's verdict in the page's language; a code without a text shows as it is. */
function proofVerdictText(verdict: unknown, t: (key: string, values?: Record<string, unknown>) => string): string {
  const code = typeof verdict === 'string' ? verdict.trim() : '';
  if (!code) return t('rtaSuite.timingModal.why.proofVerdictDefault');
  return t(`app.rtaSuite.timingModal.proofVerdict.${code}`, { defaultValue: code });
}

/** Why a search stopped: its reason code in the phase-failure texts, or that none was reported. */
function stopReasonText(solution: unknown, t: (key: string, values?: Record<string, unknown>) => string): string {
  const code = isObj(solution) && typeof solution.reason === 'string' ? solution.reason.trim() : '';
  if (!code) return t('rtaSuite.timingModal.incompleteUnknown');
  return t(`rtaSuite.guided.phaseFail.${code}`, {
    defaultValue: t('rtaSuite.guided.phaseFail.unknown', { reason: code }),
  });
}

/** The transition and its mirrored counterpart as the left and right results; a click selects one. */
function SideResults(props: {
  analyses: readonly TransitionAnalysis[];
  current: TransitionAnalysis;
  speakers: TimingAnalysisDialogProps['speakers'];
  label(index: unknown, fallback: unknown): string;
  fmt: Fmt;
  onSelect(id: string): void;
}) {
  const { t } = useTranslation();
  const sides = mirroredSides(props.analyses, props.current, props.speakers);
  if (!sides) return null;
  return (
    <div className="zuno-dialog__sides" data-testid="timing-sides">
      <h4 title={t('rtaSuite.timingModal.sideHint')}>{t('rtaSuite.timingModal.sideResults')}</h4>
      {(
        [
          ['left', 'rtaSuite.timingModal.leftSide'],
          ['right', 'rtaSuite.timingModal.rightSide'],
        ] as const
      ).map(([side, sideKey]) => {
        const a = sides[side];
        const score = a && isObj(a.score) ? a.score : {};
        const phase = isObj(score.phaseAgreement) ? score.phaseAgreement : {};
        return (
          <button
            key={side}
            type="button"
            disabled={!a}
            aria-pressed={a === props.current}
            data-testid={`timing-side-${side}`}
            onClick={() => a && props.onSelect(a.transitionId)}
          >
            <strong>{t(sideKey)}</strong>{' '}
            {a ? (
              <>
                {props.label(a.lowChannelIndex, a.lowLabel)} → {props.label(a.highChannelIndex, a.highLabel)}:{' '}
                {props.fmt(a.delayCorrectionMs, 3)} ms · {a.polarityToggle ? '180°' : '0°'}
                <br />
                <small>
                  {t('rtaSuite.timingModal.qualityP90', {
                    pct: props.fmt(score.value, 0),
                    deg: props.fmt(phase.p90AbsDeg, 0),
                  })}
                </small>
              </>
            ) : (
              t('rtaSuite.timingModal.notMeasured')
            )}
          </button>
        );
      })}
    </div>
  );
}

/** The impulse and the phase result of a transition side by side, with the phase findings. */
function MethodComparisonView({ analysis, fmt }: { analysis: TransitionAnalysis; fmt: Fmt }) {
  const { t } = useTranslation();
  const m = methodComparison(analysis.score);
  if (!m) return null;
  const score = isObj(analysis.score) ? analysis.score : {};
  const sum = isObj(score.summedMagnitude) ? score.summedMagnitude : {};
  const proof = isObj(score.subtractionProof) ? score.subtractionProof : {};
  const polarity = (flip: boolean) => (flip ? '180°' : '0°');
  return (
    <section className="zuno-dialog__methods" data-testid="timing-methods">
      <h4>{t('app.rtaSuite.timingModal.methods')}</h4>
      <ul className="zuno-dialog__strategies">
        <li data-testid="timing-strategy-impulse">
          {m.impulse
            ? t('rtaSuite.timingModal.strategy.detail', {
                method: t('rtaSuite.timingModal.impulseResult'),
                delay: fmt(m.impulse.delayMs, 3),
                polarity: polarity(m.impulse.polarityToggle),
              })
            : `${t('rtaSuite.timingModal.impulseResult')}: ${t('rtaSuite.timingModal.unreliable')}`}
          <br />
          <small>
            {!m.impulse
              ? t('rtaSuite.timingModal.noSafePeak')
              : m.impulse.filterCorrectionMs === null
                ? // without the filters' delay correction only the raw spacing of the peaks is known
                  `${t('rtaSuite.timingModal.strategy.peakSpacing', { spacing: fmt(m.impulse.spacingMs, 3) })} · ${t(
                    m.impulse.plausible
                      ? 'rtaSuite.timingModal.strategy.plausible'
                      : 'rtaSuite.timingModal.strategy.conflict',
                  )}`
                : t('rtaSuite.timingModal.impulseQuickHint', {
                    p90: fmt(m.impulse.p90Deg, 1),
                    verdict: t(
                      m.impulse.plausible
                        ? 'rtaSuite.timingModal.strategy.plausible'
                        : 'rtaSuite.timingModal.strategy.conflict',
                    ),
                    spacing: fmt(m.impulse.spacingMs, 3),
                    correction: fmt(m.impulse.filterCorrectionMs, 3),
                  })}
          </small>
        </li>
        <li data-testid="timing-strategy-phase">
          {t('rtaSuite.timingModal.strategy.detail', {
            method: t('rtaSuite.timingModal.phaseResult'),
            delay: fmt(m.phase.delayMs, 3),
            polarity: polarity(m.phase.polarityToggle),
          })}
          <br />
          <small>P90 {fmt(m.phase.p90Deg, 1)}°</small>
        </li>
      </ul>
      <dl className="zuno-dialog__facts">
        <dt>{t('rtaSuite.timingModal.phaseFindings')}</dt>
        <dd>
          <dl className="zuno-dialog__facts" data-testid="timing-findings">
            <dt>{t('rtaSuite.timingModal.chosenDelay')}</dt>
            <dd>{fmt(analysis.delayCorrectionMs, 3)} ms</dd>
            <dt title={t('rtaSuite.timingModal.p90Hint')}>{t('rtaSuite.timingModal.p90Error')}</dt>
            <dd>{fmt(m.phase.p90Deg, 1)}°</dd>
            <dt title={t('rtaSuite.timingModal.sumHint')}>{t('rtaSuite.timingModal.sumDeficit')}</dt>
            <dd>{fmt(sum.meanDeficitDb, 2)} dB</dd>
            <dt>{t('rtaSuite.timingModal.invertProof')}</dt>
            <dd>
              {fmt(proof.depthDb, 1)} dB ({proofVerdictText(proof.verdict, t)})
            </dd>
          </dl>
        </dd>
      </dl>
    </section>
  );
}

/** The numbered reasons of the decision and its metrics. */
function WhyView({ analysis, fmt }: { analysis: TransitionAnalysis; fmt: Fmt }) {
  const { t } = useTranslation();
  const digits: Record<string, number> = { raw: 2, selected: 2, mean: 1, p90: 1, median: 1, delay: 3, depth: 1 };
  const score = isObj(analysis.score) ? analysis.score : {};
  const sum = isObj(score.summedMagnitude) ? score.summedMagnitude : {};
  const phase = isObj(score.phaseAgreement) ? score.phaseAgreement : {};
  const level = isObj(score.levelBalance) ? score.levelBalance : {};
  const proof = isObj(score.subtractionProof) ? score.subtractionProof : null;
  const margin = score.polarityMarginDb;
  const positions =
    isObj(score.spatialCompromise) && Array.isArray(score.spatialCompromise.positions)
      ? score.spatialCompromise.positions.filter(isObj)
      : [];
  const weakest = positions.reduce<number>((w, p, i) => (num(p.value) < num(positions[w]?.value) ? i : w), 0);
  return (
    <section className="zuno-dialog__why" data-testid="timing-why">
      <h4>{t('rtaSuite.timingModal.why')}</h4>
      <ol>
        {whyReasons(analysis).map((r) => (
          <li key={r.key}>
            {t(
              r.key,
              Object.fromEntries(
                Object.entries(r.values).map(([k, v]) => [
                  k,
                  k === 'verdict'
                    ? proofVerdictText(v, t)
                    : typeof v === 'number' && k in digits
                      ? fmt(v, digits[k])
                      : typeof v === 'number'
                        ? fmt(v, 0)
                        : v,
                ]),
              ),
            )}
          </li>
        ))}
      </ol>
      <ul className="zuno-dialog__metrics" data-testid="timing-metrics">
        <li title={t('rtaSuite.timingModal.metric.deficitMeanHint')}>
          {t('rtaSuite.timingModal.metric.deficitMean', { db: fmt(sum.meanDeficitDb, 2) })}
        </li>
        <li>
          {t('rtaSuite.timingModal.metric.worstPoint', {
            db: fmt(sum.worstDeficitDb, 2),
            hz: fmt(Math.round(num(sum.worstHz)), 0),
          })}
        </li>
        <li>
          {t('rtaSuite.timingModal.metric.phaseMeanP90', {
            mean: fmt(phase.meanAbsDeg, 1),
            p90: fmt(phase.p90AbsDeg, 1),
          })}{' '}
          <small>({t('rtaSuite.timingModal.metric.smallerBetter')})</small>
        </li>
        <li title={t('rtaSuite.timingModal.metric.levelHint')}>
          {t('rtaSuite.timingModal.metric.levelMedianP90', {
            median: fmt(level.medianDb, 1),
            p90: fmt(level.p90Db, 1),
          })}
        </li>
        {proof && (
          <li>
            {t('rtaSuite.timingModal.metric.invertNull', {
              depth: fmt(proof.depthDb, 1),
              hz: fmt(Math.round(num(proof.nullHz ?? proof.rureriHz)), 0),
            })}
          </li>
        )}
        <li data-testid="timing-metric-margin">
          {t('rtaSuite.timingModal.metric.polarityMargin', { margin: fmt(margin, 2) })}{' '}
          <small>
            {t(
              score.polarityLowConfidence === true
                ? 'rtaSuite.timingModal.metric.lowConfidence'
                : 'rtaSuite.timingModal.metric.clearDirection',
            )}
          </small>
        </li>
      </ul>
      {positions.length > 1 && (
        <>
          <h4>{t('rtaSuite.timingModal.positionsTitle')}</h4>
          <ul data-testid="timing-positions">
            {positions.map((p, i) => (
              <li key={i}>
                {t('rtaSuite.timingModal.positionDetail', {
                  position: typeof p.positionId === 'string' && p.positionId ? p.positionId : String(i + 1),
                  score: fmt(p.value, 0),
                  deficit: fmt(p.meanDeficitDb, 2),
                  p90: fmt(p.p90AbsPhaseDeg, 1),
                  gain: fmt(p.additionAdvantageDb, 2),
                })}
                {i === weakest && ` · ${t('rtaSuite.timingModal.weakestPos')}`}
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

function TransitionView({ analysis, fmt }: { analysis: TransitionAnalysis; fmt: Fmt }) {
  const { t } = useTranslation();
  const curves = isObj(analysis.curves) ? analysis.curves : {};
  const freqs = Array.isArray(curves.frequencyHz) ? (curves.frequencyHz as number[]) : [];
  const [shown, setShown] = useState<Set<string>>(() => new Set(SUM_CURVES.map((c) => c.key)));
  const toggled = SUM_CURVES.filter((c) => shown.has(c.key) && Array.isArray(curves[c.key]));
  const values = (key: string) => (Array.isArray(curves[key]) ? (curves[key] as number[]) : []);
  const range = sumChartRange(toggled.map((c) => values(c.key)));
  const [main, ...rest] = toggled;
  const overlap = Array.isArray(analysis.overlapHz) ? analysis.overlapHz : [];
  const score = isObj(analysis.score) ? analysis.score : {};
  const filter = (f: unknown, side: 'LP' | 'HP') =>
    filterText(
      f,
      side,
      (s) => t('rtaSuite.timingModal.open', { side: s }),
      (v) => t('rtaSuite.timingModal.filterSummary', { ...v, hz: fmt(v.hz, 0), slope: fmt(v.slope, 0) }),
      t('rtaSuite.timingModal.filterFamilyOther'),
    );
  return (
    <div className="zuno-dialog__transition">
      <h4 title={t('rtaSuite.timingModal.hwHint')}>{t('rtaSuite.timingModal.hwTargets')}</h4>
      <dl className="zuno-dialog__facts">
        <dt>{t('rtaSuite.timingModal.lowBranch')}</dt>
        <dd>{filter(analysis.lpf, 'LP')}</dd>
        <dt>{t('rtaSuite.timingModal.highBranch')}</dt>
        <dd>{filter(analysis.hpf, 'HP')}</dd>
        <dt title={t('rtaSuite.timingModal.relDelayHint')}>{t('rtaSuite.timingModal.relDelay')}</dt>
        <dd>{fmt(analysis.delayCorrectionMs, 3)} ms</dd>
        <dt title={t('rtaSuite.timingModal.relPolarityHint')}>{t('rtaSuite.timingModal.relPolarity')}</dt>
        <dd>{analysis.polarityToggle ? t('rtaSuite.timingModal.flipped') : t('rtaSuite.timingModal.inPhase')}</dd>
        <dt>{t('rtaSuite.timingModal.quality')}</dt>
        <dd>{fmt(score.value, 1)} %</dd>
        <dt title={t('rtaSuite.timingModal.overlapHint')}>{t('rtaSuite.timingModal.overlap')}</dt>
        <dd>
          {fmt(Math.round(Number(overlap[0]) || 0), 0)}–{fmt(Math.round(Number(overlap[1]) || 0), 0)} Hz
        </dd>
      </dl>
      <MethodComparisonView analysis={analysis} fmt={fmt} />
      <p className="zuno-dialog__note" title={t('rtaSuite.timingModal.complexExplain')}>
        {t('rtaSuite.timingModal.complexHint')}
      </p>
      <div className="zuno-dialog__toggles" aria-label={t('rtaSuite.timingModal.complexHint')}>
        {SUM_CURVES.map((c) => (
          <label key={c.key} style={{ color: c.color }}>
            <input
              type="checkbox"
              checked={shown.has(c.key)}
              onChange={() =>
                setShown((s) => {
                  const next = new Set(s);
                  if (next.has(c.key)) next.delete(c.key);
                  else next.add(c.key);
                  return next;
                })
              }
            />
            {t(c.labelKey)}
          </label>
        ))}
      </div>
      <LiveSpectrumPlot
        freqs={freqs}
        mean={main ? values(main.key) : null}
        meanColor={main?.color}
        overlays={rest.map((c) => ({ values: values(c.key), color: c.color, width: c.width, dashed: c.dashed }))}
        range={range}
        axisLabel={t('rtaSuite.timingModal.absLevel')}
        height={220}
      />
      <p className="zuno-dialog__note" title={t('rtaSuite.timingModal.phaseDiffHint')}>
        {t('rtaSuite.timingModal.phaseDiff')} ·{' '}
        <span style={{ color: PHASE_CURVES[0].color }}>{t('rtaSuite.timingModal.curve.phaseRaw')}</span> ·{' '}
        <span style={{ color: PHASE_CURVES[1].color }}>{t('rtaSuite.timingModal.curve.phaseSelected')}</span>
      </p>
      <LiveSpectrumPlot
        freqs={freqs}
        mean={values(PHASE_CURVES[1].key)}
        meanColor={PHASE_CURVES[1].color}
        overlays={[{ values: values(PHASE_CURVES[0].key), color: PHASE_CURVES[0].color }]}
        range={PHASE_RANGE}
        axisLabel={t('rtaSuite.timingModal.phaseAxis')}
        height={160}
      />
      <WhyView analysis={analysis} fmt={fmt} />
    </div>
  );
}

/** Why the front-polarity step kept or turned the handoff, with its numbers. */
function PolaritySection({ solution, transitionId, fmt }: { solution: unknown; transitionId: string; fmt: Fmt }) {
  const { t } = useTranslation();
  const r = polarityReasoning(solution, transitionId);
  if (!r) return null;
  if (r.kind === 'skipped')
    return (
      <section className="zuno-dialog__polarity" data-testid="timing-polarity">
        <h4>{t('rtaSuite.timingModal.polarity.title')}</h4>
        <p>
          {t('rtaSuite.timingModal.polarity.skipped', {
            reason: t(`rtaSuite.guided.phaseFail.${r.reason}`, {
              defaultValue: r.reason || t('rtaSuite.timingModal.incompleteUnknown'),
            }),
          })}
        </p>
      </section>
    );
  const range = r.overlapHz
    ? `${fmt(Math.round(r.overlapHz[0]), 0)}–${fmt(Math.round(r.overlapHz[1]), 0)} Hz`
    : `${fmt(Math.round(r.handoffHz), 0)} Hz`;
  const q = (v: number | null) => (v === null ? '?' : fmt(v, 2));
  return (
    <section className="zuno-dialog__polarity" data-testid="timing-polarity">
      <h4>{t('rtaSuite.timingModal.polarity.title')}</h4>
      <p className="zuno-dialog__note">{t('rtaSuite.timingModal.polarity.hint')}</p>
      <ol>
        <li>
          {t(
            r.impulseOpposite
              ? 'rtaSuite.timingModal.polarity.impulseOpposite'
              : 'rtaSuite.timingModal.polarity.impulseSame',
          )}
        </li>
        <li>
          {t('rtaSuite.timingModal.polarity.sums', {
            range,
            normal: fmt(r.normalDb, 1),
            inverted: fmt(r.invertedDb, 1),
          })}
        </li>
        <li>{t(POLARITY_VERDICT_KEYS[r.verdict], { margin: fmt(r.marginDb, 2), gate: fmt(r.gateDb, 1) })}</li>
        {r.mirror && (
          <li>
            {t('rtaSuite.timingModal.polarity.mirror', { strong: q(r.mirror.strongDb), weak: q(r.mirror.weakDb) })}
          </li>
        )}
        <li>
          {t(
            r.relationInverted
              ? 'rtaSuite.timingModal.polarity.resultOpposite'
              : 'rtaSuite.timingModal.polarity.resultSame',
          )}
        </li>
        <li>{t('rtaSuite.timingModal.polarity.chain')}</li>
      </ol>
      <p className="zuno-dialog__metrics">
        <span title={t('rtaSuite.timingModal.polarity.sumAsMeasuredHint')}>
          {t('rtaSuite.timingModal.polarity.sumAsMeasured', { db: fmt(r.normalDb, 1) })}
        </span>{' '}
        ·{' '}
        <span title={t('rtaSuite.timingModal.polarity.sumInvertedHint')}>
          {t('rtaSuite.timingModal.polarity.sumInverted', { db: fmt(r.invertedDb, 1) })}
        </span>{' '}
        · {t('rtaSuite.timingModal.polarity.lead', { margin: fmt(r.marginDb, 2), gate: fmt(r.gateDb, 1) })} ·{' '}
        <span title={t('rtaSuite.timingModal.polarity.mirrorLabel')}>
          {t(r.mirror ? 'rtaSuite.timingModal.polarity.mirrorFrom' : 'rtaSuite.timingModal.polarity.mirrorNone')}
        </span>
      </p>
      {r.conflict && <p className="zuno-rta-alert">{t('rtaSuite.timingModal.polarity.conflict')}</p>}
    </section>
  );
}

/** How the whole-system search went. */
function SystemSearchView({ solution, fmt }: { solution: unknown; fmt: Fmt }) {
  const { t } = useTranslation();
  const s = systemSearch(solution);
  if (!s) return null;
  const reason = (code: string) =>
    t(`rtaSuite.timingModal.globalReason.${code}`, {
      defaultValue: t(`rtaSuite.guided.phaseFail.${code}`, {
        defaultValue: code || t('rtaSuite.timingModal.incompleteUnknown'),
      }),
    });
  return (
    <section className="zuno-dialog__search" data-testid="timing-search">
      <h4>{t('rtaSuite.timingModal.systemSearch')}</h4>
      <ul>
        <li data-testid="timing-search-plans">
          {t('rtaSuite.timingModal.system.plansEvaluated', { plans: fmt(s.plans, 0) })} ·{' '}
          {t('rtaSuite.timingModal.system.planLimit', { limit: fmt(s.planLimit, 0) })}
        </li>
        <li data-testid="timing-search-selected">
          {t('rtaSuite.timingModal.system.planSelected', {
            plan: s.selectedPlan ? `#${s.selectedPlan}` : t('rtaSuite.timingModal.system.basePlan'),
          })}{' '}
          · {t(s.recovered ? 'rtaSuite.timingModal.system.recovered' : 'rtaSuite.timingModal.system.localKept')}
        </li>
      </ul>
      <dl className="zuno-dialog__facts" data-testid="timing-search-facts">
        <dt title={t('rtaSuite.timingModal.system.stereoHint')}>{t('rtaSuite.timingModal.system.stereo')}</dt>
        <dd>{t(s.symmetry ? 'rtaSuite.timingModal.system.active' : 'rtaSuite.timingModal.system.off')}</dd>
        <dt title={t('rtaSuite.timingModal.system.basisHint')}>{t('rtaSuite.timingModal.system.basis')}</dt>
        <dd>{t('rtaSuite.timingModal.system.basisValue')}</dd>
        <dt title={t('rtaSuite.timingModal.system.sumReferenceHint')}>
          {t('rtaSuite.timingModal.system.sumReference')}
        </dt>
        <dd>{t('rtaSuite.timingModal.system.sumReferenceValue')}</dd>
      </dl>
      <p data-testid="timing-search-global">
        {s.globalTiming.applied
          ? t('rtaSuite.timingModal.system.globalTiming', {
              components: t('rtaSuite.timingModal.system.components', {
                count: s.globalTiming.components,
              }),
              reason: reason(s.globalTiming.reason ?? ''),
            })
          : t('rtaSuite.timingModal.notNeeded')}
      </p>
      {s.rejected.length > 0 && (
        <details>
          <summary>{t('rtaSuite.timingModal.system.rejectedPlans', { count: s.rejected.length })}</summary>
          <ul>
            {s.rejected.map((r) => (
              <li key={r.plan}>
                {t('rtaSuite.timingModal.system.rejectedPlan', { plan: r.plan, reason: reason(r.reason) })}
                {r.transitionId
                  ? ` · ${t('rtaSuite.timingModal.system.rejectedTransition', { transition: r.transitionId })}`
                  : ''}
              </li>
            ))}
          </ul>
        </details>
      )}
      <details>
        <summary>{t('rtaSuite.timingModal.terms.title')}</summary>
        <dl>
          {(['deficit', 'p90', 'delay', 'polarity', 'protection'] as const).map((g) => (
            <Fragment key={g}>
              <dt>{t(`rtaSuite.timingModal.terms.${g}`)}</dt>
              <dd>{t(`rtaSuite.timingModal.terms.${g}Text`)}</dd>
            </Fragment>
          ))}
        </dl>
      </details>
    </section>
  );
}

/** What a solution without transition analyses will write, and why. */
function SummaryView({
  solution,
  label,
  fmt,
  polarityCheck,
}: {
  solution: Obj;
  label(index: number, fromSolution?: unknown): string;
  fmt: Fmt;
  polarityCheck: TimingAnalysisDialogProps['polarityCheck'];
}) {
  const { t } = useTranslation();
  const stages = pipelineStagesOf(solution);
  const handoffs = polarityHandoffIds(solution);
  const [tab, setTab] = useState<string | null>(null);
  const currentHandoff = handoffs.includes(tab ?? '') ? tab! : handoffs[0];
  const refinements = refinementsOf(solution);
  const subs = subAttachmentsOf(solution);
  const stopped = solution.ok === false;
  const detail = (c: Obj) => {
    const d = channelDetail(c, solution);
    if (d.key === 'estimated')
      return t('rtaSuite.timingModal.summary.estimated', {
        confidence: t(
          d.confident ? 'rtaSuite.timingModal.summary.confidence.high' : 'rtaSuite.timingModal.summary.confidence.low',
        ),
      });
    if (d.key === 'arrival') return t('rtaSuite.timingModal.summary.arrival', { ms: fmt(d.ms, 3) });
    return t(d.key === 'sub' ? 'rtaSuite.timingModal.summary.subByPhase' : 'rtaSuite.timingModal.summary.noDirectPeak');
  };
  const signed = (v: unknown) =>
    typeof v === 'number' && Number.isFinite(v) ? `${v >= 0 ? '+' : '−'}${fmt(Math.abs(v), 1)} dB` : '–';
  return (
    <section data-testid="timing-summary">
      {stopped && (
        <p className="zuno-dialog__note">
          {t('rtaSuite.timingModal.incompleteTitle')} ·{' '}
          {t('rtaSuite.timingModal.incompleteHint', { reason: stopReasonText(solution, (k, v) => t(k, v ?? {})) })}
        </p>
      )}
      <h3>{t('rtaSuite.timingModal.summary.channelsTitle')}</h3>
      <p className="zuno-dialog__note">{t('rtaSuite.timingModal.summary.channelsHint')}</p>
      {stages.length > 0 && (
        <p className="zuno-dialog__note">
          {t('rtaSuite.timingModal.summary.stages', {
            stages: stages.map((st) => t(`rtaSuite.pipeline.stage.${st}`, { defaultValue: st })).join(' → '),
          })}
        </p>
      )}
      <ul data-testid="timing-summary-channels">
        {(Array.isArray(solution.channels) ? solution.channels : []).filter(isObj).map((c, i) => (
          <li key={i}>
            {label(num(c.channelIndex), c.label)}: {fmt(c.delayMs, 3)} ms ·{' '}
            {c.polarityInverted || c.inverted ? '180°' : '0°'} <small>({detail(c)})</small>
          </li>
        ))}
      </ul>
      {handoffs.length > 0 && (
        <>
          <h3>{t('rtaSuite.timingModal.summary.handoffsTitle')}</h3>
          <p className="zuno-dialog__note">{t('rtaSuite.timingModal.summary.handoffsHint')}</p>
          {handoffs.length > 1 && (
            <div role="tablist" className="zuno-dialog__tabs">
              {handoffs.map((h) => (
                <button key={h} type="button" role="tab" aria-selected={h === currentHandoff} onClick={() => setTab(h)}>
                  {h}
                </button>
              ))}
            </div>
          )}
          <HandoffLine solution={solution} id={currentHandoff} label={label} fmt={fmt} />
          <PolaritySection solution={solution} transitionId={currentHandoff} fmt={fmt} />
        </>
      )}
      {refinements.length > 0 && (
        <>
          <h3>{t('rtaSuite.timingModal.summary.refinementsTitle')}</h3>
          <p className="zuno-dialog__note">{t('rtaSuite.timingModal.summary.refinementsHint')}</p>
          <ul data-testid="timing-summary-refinements">
            {refinements.map((r, i) => (
              <li key={i}>
                {label(num(r.channelIndex ?? r.movedChannelIndex))} · {String(r.transitionId ?? '–')} ·{' '}
                {fmt(Math.round(num(r.handoffHz)), 0)} Hz: {refinementDelta(r, (v) => fmt(v, 3))} ·{' '}
                {t(
                  r.accepted === true
                    ? 'rtaSuite.timingModal.summary.refinementMoved'
                    : 'rtaSuite.timingModal.summary.refinementKept',
                )}{' '}
                · {t('app.rtaSuite.timingModal.summary.net', { db: fmt(r.netGainDb, 2) })}
                {r.accepted === true &&
                  num(r.rebaseMs) > 0 &&
                  ` · ${t('rtaSuite.timingModal.summary.refinementRebase', { ms: fmt(r.rebaseMs, 3) })}`}
              </li>
            ))}
          </ul>
        </>
      )}
      {subs.length > 0 && (
        <>
          <h3>{t('rtaSuite.timingModal.summary.subTitle')}</h3>
          <p className="zuno-dialog__note">{t('rtaSuite.timingModal.summary.subHint')}</p>
          <ul data-testid="timing-summary-subs">
            {subs.map((a, i) => (
              <li key={i}>
                {t('rtaSuite.timingModal.summary.subRelation', {
                  sub: label(num(a.subChannelIndex)),
                  woofer: label(num(a.wooferChannelIndex)),
                  ms: fmt(a.relationMs, 3),
                })}
                <br />
                <small>
                  {t('rtaSuite.timingModal.summary.subDetail', {
                    wait: fmt(a.frontWaitMs, 3),
                    delay: fmt(a.subDelayMs, 3),
                    polarity: a.polarityInverted || a.inverted ? '180°' : '0°',
                    margin: signed(a.marginDb),
                    overlap: Array.isArray(a.overlapHz)
                      ? `${fmt(Math.round(num(a.overlapHz[0])), 0)}–${fmt(Math.round(num(a.overlapHz[1])), 0)} Hz`
                      : '–',
                  })}
                  {a.polarityHeld === true && ` · ${t('rtaSuite.timingModal.summary.subHeld')}`}
                </small>
              </li>
            ))}
          </ul>
          {subReattached(solution) && (
            <p className="zuno-dialog__note" data-testid="timing-summary-reattached">
              {t('rtaSuite.timingModal.summary.subReattached')}
            </p>
          )}
        </>
      )}
      <PolarityCheckSummary solution={solution} given={polarityCheck} fmt={fmt} />
      <p>{t('rtaSuite.timingModal.polarity.gate', { gate: fmt(polarityGateDb(solution), 1) })}</p>
    </section>
  );
}

/**
 * The acoustic polarity check of the handoffs: per handoff its label and
 * corner, whether it was flipped, on which side, the level lead of the
 * inverted take, how a handoff not measured here was decided, and the
 * check's gate.
 */
function PolarityCheckSummary({
  solution,
  given,
  fmt,
}: {
  solution: Obj;
  given: TimingAnalysisDialogProps['polarityCheck'];
  fmt: Fmt;
}) {
  const { t } = useTranslation();
  const check = polarityCheckOf(solution, given);
  const summary = check ? polaritySummary(check.plan, check.result) : null;
  if (!summary || summary.rows.length === 0) return null;
  const one = (v: number) => fmt(v, 1);
  return (
    <>
      <h3>{t('rtaSuite.timingModal.summary.checkTitle')}</h3>
      <p className="zuno-dialog__note">{t('rtaSuite.timingModal.summary.checkHint')}</p>
      <ul data-testid="timing-summary-check">
        {summary.rows.map((r) => (
          <li key={r.handoffId}>
            {r.label}
            {r.cornerHz !== null && ` · ${fmt(Math.round(r.cornerHz), 0)} Hz`}:{' '}
            {t(`rtaSuite.guided.polarityCheck.applied.${r.applied}`)}
            {r.side && ` · ${t(`rtaSuite.guided.polarityCheck.sideName.${r.side}`, { defaultValue: r.side })}`} ·{' '}
            {signedDb(r.deltaDb, one)}
            {r.unifiedBy &&
              ` · ${t(`rtaSuite.guided.polarityCheck.unifiedBy.${r.unifiedBy}`, { defaultValue: r.unifiedBy })}`}
          </li>
        ))}
      </ul>
      <p data-testid="timing-summary-check-gate">
        {t('rtaSuite.timingModal.polarity.gate', { gate: fmt(summary.marginDb ?? DEFAULT_POLARITY_GATE_DB, 1) })}
      </p>
    </>
  );
}

/** Whether the polarity refinement attached the subwoofer again after the front's delays or polarity changed. */
const subReattached = (solution: Obj): boolean => {
  const d = isObj(solution.diagnostics) ? solution.diagnostics : {};
  const r = isObj(d.polarityRefinement) ? d.polarityRefinement : {};
  return isObj(r.subReattachment) && r.subReattachment.applied === true;
};

function HandoffLine({
  solution,
  id,
  label,
  fmt,
}: {
  solution: Obj;
  id: string;
  label(index: number, fromSolution?: unknown): string;
  fmt: Fmt;
}) {
  const { t } = useTranslation();
  const r = polarityReasoning(solution, id);
  if (r?.kind === 'skipped')
    return (
      <p data-testid="timing-summary-handoff">
        {t('rtaSuite.timingModal.summary.skipped', {
          handoff: id,
          reason: t(`rtaSuite.guided.phaseFail.${r.reason}`, {
            defaultValue: r.reason || t('rtaSuite.timingModal.incompleteUnknown'),
          }),
        })}
      </p>
    );
  if (!r || r.kind !== 'handoff') return null;
  const fp = (
    isObj(solution.diagnostics) && isObj(solution.diagnostics.frontPolarity)
      ? solution.diagnostics.frontPolarity
      : isObj(solution.frontPolarity)
        ? solution.frontPolarity
        : {}
  ) as Obj;
  const h = (Array.isArray(fp.handoffs) ? fp.handoffs : []).filter(isObj).find((x) => x.transitionId === id) ?? {};
  return (
    <p data-testid="timing-summary-handoff">
      {label(num(h.lowChannelIndex))} → {label(num(h.highChannelIndex))} · {fmt(Math.round(r.handoffHz), 0)} Hz:{' '}
      {r.relationInverted ? t('rtaSuite.timingModal.flipped') : t('rtaSuite.timingModal.inPhase')} ·{' '}
      {t('rtaSuite.timingModal.polarity.lead', { margin: fmt(r.marginDb, 2), gate: fmt(r.gateDb, 1) })}
      {r.verdict === 'stands' && ` · ${t('rtaSuite.timingModal.summary.belowGate')}`}
      {r.mirror && ` · ${t('rtaSuite.timingModal.summary.mirrorFrom')}`}
    </p>
  );
}

/** The direct impulse peaks of the timing captures, editable until the timing is written. */
function PeakList({
  peaks,
  analyse,
  editable,
  written,
  onPeakOverride,
  translateLabel,
  title,
}: {
  peaks: ReturnType<typeof peakItems>;
  analyse?: ImpulseAnalyser;
  editable: boolean;
  written: boolean;
  onPeakOverride?: (recordId: string, peakSample: number | null) => void;
  translateLabel?: (label: string) => string;
  title: boolean;
}) {
  const { t } = useTranslation();
  const items = peaks.map((p) => ({
    key: p.recordId ?? p.key,
    label: `${translateLabel ? translateLabel(p.label) : p.label} · ${p.position}`,
    color: p.color,
    record: p.record,
  }));
  return (
    <section data-testid="timing-peaks">
      {title ? (
        <>
          <h3>{t('rtaSuite.timingModal.peaksTitle')}</h3>
          <p>{t('rtaSuite.timingModal.peaksHint')}</p>
        </>
      ) : (
        <>
          <h3>{t('rtaSuite.timingModal.summary.peaksTitle')}</h3>
          <p className="zuno-dialog__note">
            {t(
              editable
                ? 'rtaSuite.timingModal.summary.peaksHint'
                : written
                  ? 'rtaSuite.timingModal.summary.peaksLocked'
                  : 'rtaSuite.timingModal.summary.peaksViewOnly',
            )}
          </p>
        </>
      )}
      {analyse ? (
        <ImpulseEditor
          records={peaks.map((p) => p.record)}
          items={items}
          connected={false}
          analyse={analyse}
          editable={editable}
          showWrite={false}
          onPeakOverride={(item, sample) => onPeakOverride?.(item.key, sample)}
        />
      ) : (
        <ul className="zuno-dialog__peaks">
          {items.map((p) => (
            <li key={p.key} style={{ borderColor: p.color }}>
              {p.label}
            </li>
          ))}
        </ul>
      )}
      {title && <p className="zuno-dialog__note">{t('rtaSuite.timingModal.previewNote')}</p>}
    </section>
  );
}
