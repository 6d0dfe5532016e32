/**
 * The EQ preview dialog: before a solved EQ is written, the installer sees
 * per channel the measured response, the predicted response and the target
 * with its tolerance, can solve again stricter or gentler or with another
 * boost strategy, edit the proposed output PEQ bands (bands written before
 * the L/R match stay locked) and keep the proposal or decide later. The EQ
 * solver's preview evaluation is handed in; a failing evaluation hides the
 * graph of that channel only.
 */
import { isObject as isObj, isFiniteNumber as finite } from '@/measurement/spine/json';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
import { LiveSpectrumPlot, type PlotOverlay } from '@/measurement/workspace/LiveSpectrumPlot';
import {
  BOOST_STRATEGIES,
  DEFAULT_BOOST_STRATEGY,
  DEFAULT_MAX_FILTERS,
  EQ_PREVIEW_COLOURS as C,
  bandBudget,
  clampTolerance,
  draftOf,
  lockedBandIds,
  locksBaseline,
  normaliseBand,
  previewRange,
  toleranceWord,
  type BoostStrategy,
  type PeqBand,
} from './eqPreview';
import './dialogs.css';

type Obj = Record<string, unknown>;

/** The EQ solver's preview of a proposal on a record with a draft filter set. */
export interface PreviewEvaluation {
  freq: number[];
  before: number[];
  predicted: number[];
  target: number[];
  chassisTarget?: number[] | null;
  flank?: number[] | null;
  rmsBefore?: number | null;
  rmsAfter?: number | null;
}

export interface EqPreviewDialogProps {
  open: boolean;
  onClose(): void;
  /** Channels keyed by channel id (each the proposal with its filter sets and diagnostics), and diagnostics. */
  solution: { solutionId?: string; channels: Record<string, Obj>; diagnostics?: Obj } | null;
  requiredChannels: readonly { id: string; label: string }[];
  recordsByChannelId: Readonly<Record<string, unknown>>;
  maxFilterCount?: number;
  titleKey?: string;
  subtitleKey?: string;
  /** The L/R-match review offers no strategy choice. */
  lrReview?: boolean;
  evaluate(
    proposal: Obj,
    record: unknown,
    filterSet: { label: string; origin: string; filters: PeqBand[] },
  ): PreviewEvaluation;
  onRegenerate(options: { targetToleranceDb: number; boostStrategy: BoostStrategy }): Promise<void>;
  onAccept(options: {
    draftsByChannelId: Record<string, PeqBand[]>;
    targetToleranceDb: number;
  }): Promise<boolean | void>;
}

function solutionTolerance(solution: EqPreviewDialogProps['solution']): number {
  const d = solution?.diagnostics;
  if (isObj(d) && finite(d.targetToleranceDb)) return clampTolerance(d.targetToleranceDb);
  const first = solution ? Object.values(solution.channels)[0] : null;
  const fd = isObj(first) && isObj(first.diagnostics) ? first.diagnostics : null;
  return clampTolerance(fd?.targetToleranceDb ?? 1);
}

const solutionStrategy = (solution: EqPreviewDialogProps['solution']): BoostStrategy => {
  const s = isObj(solution?.diagnostics) ? solution!.diagnostics!.boostStrategy : null;
  return (BOOST_STRATEGIES as readonly string[]).includes(s as string) ? (s as BoostStrategy) : DEFAULT_BOOST_STRATEGY;
};

const makeUp = (proposal: Obj) =>
  [proposal.levelAdjustmentDb, proposal.levelCompensationDeltaDb, proposal.levelCompensationDb].find(finite) ?? 0;

export function EqPreviewDialog(props: EqPreviewDialogProps) {
  const { t, i18n } = useTranslation();
  const { solution, requiredChannels } = props;
  const maxFilters = props.maxFilterCount ?? DEFAULT_MAX_FILTERS;
  const channelIds = requiredChannels.map((c) => c.id).join('|');
  const [selected, setSelected] = useState<string>(requiredChannels[0]?.id ?? '');
  const [drafts, setDrafts] = useState<Record<string, PeqBand[]>>({});
  const [locks, setLocks] = useState<Record<string, Set<string>>>({});
  const [shown, setShown] = useState({ before: true, after: true, target: true });
  const [tolerance, setTolerance] = useState(() => solutionTolerance(solution));
  const [strategy, setStrategy] = useState<BoostStrategy>(() => solutionStrategy(solution));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const solvedTolerance = solutionTolerance(solution);
  const solvedStrategy = solutionStrategy(solution);

  // Rebuilt on opening and when the channels, the solution or its tolerance or strategy change.
  useEffect(() => {
    if (!props.open || !solution) return;
    const nextDrafts: Record<string, PeqBand[]> = {};
    const nextLocks: Record<string, Set<string>> = {};
    for (const c of requiredChannels) {
      const proposal = solution.channels[c.id];
      nextDrafts[c.id] = draftOf(c.id, proposal);
      nextLocks[c.id] = locksBaseline(solution, proposal)
        ? lockedBandIds((proposal as Obj).baselineHardwareFilterSet, nextDrafts[c.id])
        : new Set();
    }
    setDrafts(nextDrafts);
    setLocks(nextLocks);
    setSelected((s) => (requiredChannels.some((c) => c.id === s) ? s : (requiredChannels[0]?.id ?? '')));
    setTolerance(solvedTolerance);
    setStrategy(solvedStrategy);
    setError(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.open, channelIds, solution?.solutionId, solvedTolerance, solvedStrategy]);

  const channel = requiredChannels.find((c) => c.id === selected) ?? requiredChannels[0];
  const proposal = channel && solution ? solution.channels[channel.id] : undefined;
  const draft = (channel && drafts[channel.id]) || [];
  const evaluation = useMemo(() => {
    if (!channel || !isObj(proposal)) return null;
    const record = props.recordsByChannelId[channel.id];
    if (!record) return null;
    try {
      return props.evaluate(proposal, record, {
        label: `${channel.label} EQ preview`,
        origin: 'measurement-operator-edit',
        filters: draft.filter((b) => b.enabled),
      });
    } catch (e) {
      console.warn('[EqPreview] evaluation failed:', e);
      return null;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channel?.id, proposal, draft, props.evaluate, props.recordsByChannelId]);

  if (!props.open || !solution) return null;

  const fmt = (v: number, digits: number) =>
    new Intl.NumberFormat(i18n.language, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(v);
  const regenerate = async (tol: number, strat: BoostStrategy) => {
    setBusy(true);
    setError(null);
    try {
      await props.onRegenerate({ targetToleranceDb: tol, boostStrategy: strat });
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  const accept = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await props.onAccept({ draftsByChannelId: drafts, targetToleranceDb: tolerance });
      if (answer !== false) props.onClose();
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  const release = () => {
    if (tolerance !== solvedTolerance && !busy) void regenerate(tolerance, strategy);
  };
  const edit = (id: string, patch: Partial<PeqBand>) =>
    setDrafts((all) => ({
      ...all,
      [channel.id]: (all[channel.id] ?? []).map((b) => (b.id === id ? normaliseBand({ ...b, ...patch }) : b)),
    }));
  const locked = (channel && locks[channel.id]) || new Set<string>();

  let plot: {
    curves: { freq: number[]; values: number[] }[];
    main: number[] | null;
    color: string;
    overlays: PlotOverlay[];
  } | null = null;
  if (evaluation && isObj(proposal)) {
    const flank = (i: number) => (evaluation.flank ? (evaluation.flank[i] ?? 0) : 0);
    const up = makeUp(proposal);
    const before = evaluation.before.map((v, i) => v + flank(i));
    const after = evaluation.predicted.map((v, i) => v + flank(i) + up);
    const target = (evaluation.chassisTarget ?? evaluation.target).map((v) => v);
    const overlays: PlotOverlay[] = [];
    if (shown.before && shown.after) overlays.push({ values: after, color: C.after, width: 2.2 });
    if (shown.target) {
      overlays.push({ values: target.map((v) => v + tolerance), color: C.toleranceBand, dashed: true, width: 1 });
      overlays.push({ values: target.map((v) => v - tolerance), color: C.toleranceBand, dashed: true, width: 1 });
      overlays.push({ values: target, color: C.target, dashed: true, width: 2 });
    }
    const main = shown.before ? before : shown.after ? after : shown.target ? target : null;
    const color = shown.before ? C.before : shown.after ? C.after : C.target;
    plot = {
      curves: [before, after, target]
        .filter((_, k) => [shown.before, shown.after, shown.target][k])
        .map((values) => ({ freq: evaluation.freq, values })),
      main,
      color,
      overlays,
    };
  }
  const range = plot ? previewRange(plot.curves) : null;
  const budget = bandBudget(maxFilters, tolerance);

  return (
    <Modal
      title={t(props.titleKey ?? 'rtaSuite.eqPreview.title')}
      kicker={t(props.subtitleKey ?? 'rtaSuite.eqPreview.subtitle')}
      closeLabel={t('rtaSuite.eqPreview.later')}
      onClose={props.onClose}
      className="zuno-modal--xl zuno-eq-preview"
      footer={
        <>
          {error && (
            <span role="alert" className="zuno-rta-alert" data-testid="eq-preview-error">
              {error}
            </span>
          )}
          <button type="button" className="zuno-btn" onClick={props.onClose} data-testid="eq-preview-later">
            {t('rtaSuite.eqPreview.later')}
          </button>
          <button
            type="button"
            className="zuno-btn is-primary"
            disabled={busy || !evaluation}
            onClick={() => void accept()}
            data-testid="eq-preview-keep"
          >
            {busy ? t('rtaSuite.eqPreview.checking') : t('rtaSuite.eqPreview.keep')}
          </button>
        </>
      }
    >
      <div role="tablist" className="zuno-dialog__tabs">
        {requiredChannels.map((c) => (
          <button
            key={c.id}
            type="button"
            role="tab"
            aria-selected={c.id === channel?.id}
            onClick={() => setSelected(c.id)}
          >
            {c.label}
          </button>
        ))}
      </div>
      <div className="zuno-dialog__toggles">
        {(['before', 'after', 'target'] as const).map((k) => (
          <label key={k} style={{ color: C[k] }}>
            <input type="checkbox" checked={shown[k]} onChange={() => setShown((s) => ({ ...s, [k]: !s[k] }))} />
            {t(`rtaSuite.eqPreview.curve.${k}`)}
          </label>
        ))}
      </div>
      {plot && range ? (
        <LiveSpectrumPlot
          freqs={evaluation!.freq}
          mean={plot.main}
          meanColor={plot.color}
          overlays={plot.overlays}
          range={range}
          axisLabel={t('rtaSuite.eqPreview.levelAxis')}
          height={260}
        />
      ) : (
        <p data-testid="eq-preview-no-curve">{t('rtaSuite.eqPreview.noCurve')}</p>
      )}
      <div className="zuno-dialog__row">
        <label>
          <span data-testid="eq-preview-tolerance">
            {t('rtaSuite.eqPreview.tolerance', {
              db: fmt(tolerance, 1),
              label: t(`rtaSuite.eqPreview.word.${toleranceWord(tolerance)}`),
              bands: budget,
            })}
          </span>
          <input
            type="range"
            min={0.5}
            max={3}
            step={0.5}
            value={tolerance}
            disabled={busy}
            data-testid="eq-preview-slider"
            onChange={(e) => setTolerance(clampTolerance(e.target.value))}
            onPointerUp={release}
            onKeyUp={release}
          />
        </label>
        <button
          type="button"
          className={tolerance !== solvedTolerance ? 'zuno-btn is-primary' : 'zuno-btn'}
          disabled={busy || tolerance === solvedTolerance}
          onClick={() => void regenerate(tolerance, strategy)}
        >
          {busy ? t('rtaSuite.eqPreview.calculating') : t('rtaSuite.eqPreview.recalculate', { db: fmt(tolerance, 1) })}
        </button>
        {!props.lrReview && (
          <select
            value={strategy}
            disabled={busy}
            data-testid="eq-preview-strategy"
            aria-label={t('rtaSuite.eqPreview.strategy')}
            onChange={(e) => {
              const next = e.target.value as BoostStrategy;
              setStrategy(next);
              if (next !== solvedStrategy) void regenerate(tolerance, next);
            }}
          >
            {BOOST_STRATEGIES.map((s) => (
              <option key={s} value={s}>
                {t(`rtaSuite.eqPreview.boost.${s}`)}
              </option>
            ))}
          </select>
        )}
      </div>
      {evaluation && (
        <p className="zuno-dialog__metrics" data-testid="eq-preview-metrics">
          {channel?.label} · {t('rtaSuite.eqPreview.rmsBefore')} {fmt(evaluation.rmsBefore ?? 0, 2)} dB ·{' '}
          {t('rtaSuite.eqPreview.rmsAfter')} {fmt(evaluation.rmsAfter ?? 0, 2)} dB · {t('rtaSuite.eqPreview.filters')}{' '}
          {draft.length}/{maxFilters}
        </p>
      )}
      <h3>{t('rtaSuite.eqPreview.editTitle')}</h3>
      <p className="zuno-dialog__note">{t('rtaSuite.eqPreview.editHint')}</p>
      {locked.size > 0 && (
        <p className="zuno-dialog__note">{t('rtaSuite.eqPreview.lockedHint', { count: locked.size })}</p>
      )}
      <table className="zuno-dialog__bands" data-testid="eq-preview-bands">
        <tbody>
          {draft.map((b) => {
            const isLocked = locked.has(b.id);
            return (
              <tr
                key={b.id}
                className={isLocked ? 'is-locked' : undefined}
                title={isLocked ? t('rtaSuite.eqPreview.lockedTitle') : undefined}
              >
                <td>
                  <input
                    type="checkbox"
                    aria-label={t('rtaSuite.eqPreview.on')}
                    checked={b.enabled}
                    disabled={isLocked}
                    onChange={(e) => edit(b.id, { enabled: e.target.checked })}
                  />
                </td>
                {(['freq', 'gain', 'q'] as const).map((field) => (
                  <td key={field}>
                    <input
                      type="number"
                      aria-label={t(`rtaSuite.eqPreview.field.${field}`)}
                      value={b[field]}
                      step={field === 'freq' ? 1 : field === 'gain' ? 0.1 : 0.01}
                      disabled={isLocked}
                      onChange={(e) => edit(b.id, { [field]: Number(e.target.value) })}
                    />
                  </td>
                ))}
                <td>
                  {isLocked ? (
                    <span aria-label={t('rtaSuite.eqPreview.lockedTitle')}>🔒</span>
                  ) : (
                    <button
                      type="button"
                      aria-label={t('rtaSuite.eqPreview.remove')}
                      onClick={() => setDrafts((all) => ({ ...all, [channel.id]: draft.filter((x) => x.id !== b.id) }))}
                    >
                      ×
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <button
        type="button"
        className="zuno-btn"
        disabled={draft.length >= maxFilters}
        onClick={() =>
          setDrafts((all) => ({
            ...all,
            [channel.id]: [
              ...draft,
              { id: `${channel.id}-new-${Date.now()}`, enabled: true, mode: 'Parametric', freq: 1000, gain: -1, q: 1 },
            ],
          }))
        }
      >
        {t('rtaSuite.eqPreview.addFilter')}
      </button>
    </Modal>
  );
}
