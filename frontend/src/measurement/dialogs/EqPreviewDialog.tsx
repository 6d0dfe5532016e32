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
import { Modal, formatGrouped } from '@/ui';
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
  anchorLine,
  levelOffset,
  makeUpDb,
  makeUpLine,
  clampedMakeUp,
  maxBoostMetric,
  previewRange,
  systemSum as sumOfChannels,
  toleranceWord,
  usableBandText,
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
  requiredChannels: readonly { id: string; label: string; speakerType?: string }[];
  recordsByChannelId: Readonly<Record<string, unknown>>;
  /** The other side's record per channel (L/R review). */
  compareByChannelId?: Readonly<Record<string, unknown>>;
  /** The whole system's measured, predicted and target curves, when the flow has them. */
  systemSum?: {
    freq: number[];
    measured?: number[] | null;
    predicted: number[];
    target?: number[] | null;
    levelDb?: number | null;
  } | null;
  /** The EQ solver's comparable level of a record, or null when it has none. */
  comparableLevelOf?(record: unknown): number | null;
  /** A record's level on the given grid, the microphone calibration applied; null when it cannot be read. */
  levelOf?(record: unknown, freq: readonly number[]): number[] | null;
  maxFilterCount?: number;
  /** The peak (dB) of a chain of PEQ bands, the EQ solver's; without it the largest predicted lift on the grid. */
  chainPeakDb?(bands: readonly PeqBand[]): number;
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

const makeUp = makeUpDb;
const SHOWN = { before: true, after: true, target: true, compare: true, sum: true, house: true };
type CurveKey = keyof typeof SHOWN;

/** The text key of each curve's toggle. */
const CURVE_KEYS: Record<CurveKey, string> = {
  before: 'rtaSuite.eqPreview.before',
  after: 'rtaSuite.eqPreview.after',
  target: 'rtaSuite.eqPreview.target',
  compare: 'rtaSuite.eqPreview.compare',
  sum: 'rtaSuite.eqPreview.sum',
  house: 'rtaSuite.eqPreview.houseCurve',
};

/** The text key of each word that names a tolerance. */
const TOLERANCE_WORD_KEYS: Record<ReturnType<typeof toleranceWord>, string> = {
  maximum: 'rtaSuite.eqPreview.tolMaximal',
  precise: 'rtaSuite.eqPreview.tolPrecise',
  strong: 'rtaSuite.eqPreview.tolStrong',
  balanced: 'rtaSuite.eqPreview.tolBalanced',
  gentle: 'rtaSuite.eqPreview.tolGentle',
};

/** The text key of each field of an edited filter. */
const FIELD_KEYS = {
  freq: 'rtaSuite.eqPreview.filterFreq',
  gain: 'rtaSuite.eqPreview.filterGain',
  q: 'rtaSuite.eqPreview.filterQ',
} as const;

export function EqPreviewDialog(props: EqPreviewDialogProps) {
  const { t, i18n } = useTranslation();
  const { solution, requiredChannels } = props;
  const maxFilters = props.maxFilterCount ?? DEFAULT_MAX_FILTERS;
  const channelIds = requiredChannels.map((c) => c.id).join('|');
  const [selected, setSelected] = useState<string>(requiredChannels[0]?.id ?? '');
  const [drafts, setDrafts] = useState<Record<string, PeqBand[]>>({});
  const [locks, setLocks] = useState<Record<string, Set<string>>>({});
  const [shown, setShown] = useState(SHOWN);
  const [visible, setVisible] = useState<Set<string>>(() => new Set(requiredChannels.map((c) => c.id)));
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
    setVisible(new Set(requiredChannels.map((c) => c.id)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.open, channelIds, solution?.solutionId, solvedTolerance, solvedStrategy]);

  const channel = requiredChannels.find((c) => c.id === selected) ?? requiredChannels[0];
  const proposal = channel && solution ? solution.channels[channel.id] : undefined;
  const draft = (channel && drafts[channel.id]) || [];
  const evaluations = useMemo(() => {
    const out: Record<string, PreviewEvaluation | null> = {};
    for (const c of requiredChannels) {
      const p = solution?.channels[c.id];
      const record = props.recordsByChannelId[c.id];
      if (!isObj(p) || !record) {
        out[c.id] = null;
        continue;
      }
      try {
        out[c.id] = props.evaluate(p, record, {
          label: t('app.eqPreview.label', { channel: c.label }),
          origin: 'measurement-operator-edit',
          filters: (drafts[c.id] ?? []).filter((b) => b.enabled),
        });
      } catch (e) {
        console.warn('[EqPreview] evaluation failed:', e);
        out[c.id] = null;
      }
    }
    return out;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channelIds, solution, drafts, props.evaluate, props.recordsByChannelId]);
  const evaluation = channel ? (evaluations[channel.id] ?? null) : null;
  const levels = useMemo(() => {
    const out: Record<string, number | null> = {};
    for (const c of requiredChannels) {
      const record = props.recordsByChannelId[c.id];
      const v = record && props.comparableLevelOf ? props.comparableLevelOf(record) : null;
      out[c.id] = finite(v) ? v : null;
    }
    return out;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channelIds, props.recordsByChannelId, props.comparableLevelOf]);

  if (!props.open || !solution) return null;

  const fmt = (v: number, digits: number) => formatGrouped(v, digits, i18n.language);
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

  const { offsetDb, comparable } = levelOffset(levels, channel?.id ?? '');
  const anchorMode = (p: unknown) =>
    isObj(p) && isObj(p.diagnostics) && isObj(p.diagnostics.targetAnchor) ? p.diagnostics.targetAnchor.mode : null;
  const pooled =
    anchorMode(solution.diagnostics ? { diagnostics: solution.diagnostics } : null) === 'pooled-stereo-target';
  /** A channel's predicted curve with its flank, make-up and the given level. */
  const predictedOf = (e: PreviewEvaluation, p: Obj, level: number) =>
    e.predicted.map((v, i) => v + (e.flank?.[i] ?? 0) + makeUp(p) + level);
  const colourOf = (id: string) =>
    id === channel?.id ? C.after : C.channels[requiredChannels.findIndex((c) => c.id === id) % C.channels.length];

  // The other side (L/R review), on the solution grid at its comparable level.
  let compare: number[] | null = null;
  const compareRecord = channel ? props.compareByChannelId?.[channel.id] : undefined;
  if (evaluation && compareRecord && props.levelOf) {
    try {
      const values = props.levelOf(compareRecord, evaluation.freq);
      const level = props.comparableLevelOf?.(compareRecord) ?? 0;
      compare = values && values.length === evaluation.freq.length ? values.map((v) => v + (level ?? 0)) : null;
    } catch (e) {
      console.warn('[EqPreview] the other side could not be read:', e);
    }
  }

  // The whole system: as handed in, else summed from the channels with comparable levels.
  let sum: { freq: number[]; predicted: number[]; measured: number[] | null; house: number[] | null } | null = null;
  if (props.systemSum) {
    const level = props.systemSum.levelDb ?? 0;
    const shift = (v?: number[] | null) => (v ? v.map((x) => x + level) : null);
    sum = {
      freq: props.systemSum.freq,
      predicted: shift(props.systemSum.predicted)!,
      measured: shift(props.systemSum.measured),
      house: shift(props.systemSum.target),
    };
  } else if (!pooled && comparable && evaluation && requiredChannels.length >= 2) {
    const grid = evaluation.freq;
    const members = requiredChannels.flatMap((c) => {
      const e = evaluations[c.id];
      const p = solution.channels[c.id];
      if (!e || !isObj(p) || !c.speakerType || e.freq.length !== grid.length) return [];
      const level = levels[c.id] ?? 0;
      return [{ id: c.id, speakerType: c.speakerType, e, p, level }];
    });
    const predicted = sumOfChannels(
      grid,
      members.map((m) => ({ id: m.id, speakerType: m.speakerType, values: predictedOf(m.e, m.p, m.level) })),
    );
    const house = sumOfChannels(
      grid,
      members.map((m) => ({
        id: m.id,
        speakerType: m.speakerType,
        values: (m.e.chassisTarget ?? m.e.target).map((v) => v + m.level),
      })),
    );
    if (predicted) sum = { freq: grid, predicted, measured: null, house };
  }

  let plot: {
    curves: { freq: number[]; values: number[] }[];
    main: number[] | null;
    color: string;
    overlays: PlotOverlay[];
  } | null = null;
  if (evaluation && isObj(proposal)) {
    const flank = (i: number) => (evaluation.flank ? (evaluation.flank[i] ?? 0) : 0);
    const up = makeUp(proposal);
    const differential = anchorMode(proposal) === 'differential' && finite(proposal.levelAdjustmentDb);
    const before = evaluation.before.map((v, i) => v + flank(i) + offsetDb);
    const after = evaluation.predicted.map((v, i) => v + flank(i) + up + offsetDb);
    const target = (evaluation.chassisTarget ?? evaluation.target).map((v) => v + offsetDb + (differential ? up : 0));
    const overlays: PlotOverlay[] = [];
    const curves: { freq: number[]; values: number[] }[] = [];
    const grid = evaluation.freq;
    if (comparable)
      for (const c of requiredChannels) {
        const e = evaluations[c.id];
        const p = solution.channels[c.id];
        if (c.id === channel.id || !visible.has(c.id) || !e || !isObj(p)) continue;
        const values = predictedOf(e, p, levels[c.id] ?? 0);
        overlays.push({ values, freqs: e.freq, color: colourOf(c.id), width: 1.6, label: c.label });
        curves.push({ freq: e.freq, values });
      }
    if (shown.before && shown.after) overlays.push({ values: after, color: C.after, width: 2.2 });
    if (compare && shown.compare) {
      overlays.push({ values: compare, color: C.compare, width: 2 });
      curves.push({ freq: grid, values: compare });
    }
    if (shown.target) {
      overlays.push({ values: target.map((v) => v + tolerance), color: C.toleranceBand, dashed: true, width: 1 });
      overlays.push({ values: target.map((v) => v - tolerance), color: C.toleranceBand, dashed: true, width: 1 });
      overlays.push({ values: target, color: C.target, dashed: true, width: 2 });
    }
    if (sum?.house && shown.house) {
      overlays.push({ values: sum.house, freqs: sum.freq, color: C.house, dashed: true, width: 2 });
      curves.push({ freq: sum.freq, values: sum.house });
    }
    if (sum && shown.sum) {
      if (sum.measured) {
        overlays.push({ values: sum.measured, freqs: sum.freq, color: C.measuredSum, width: 1.4 });
        curves.push({ freq: sum.freq, values: sum.measured });
      }
      overlays.push({ values: sum.predicted, freqs: sum.freq, color: C.sum, width: 2.4 });
      curves.push({ freq: sum.freq, values: sum.predicted });
    }
    const main = shown.before ? before : shown.after ? after : shown.target ? target : null;
    const color = shown.before ? C.before : shown.after ? C.after : C.target;
    plot = {
      curves: [
        ...[before, after, target]
          .filter((_, k) => [shown.before, shown.after, shown.target][k])
          .map((values) => ({ freq: grid, values })),
        ...curves,
      ],
      main,
      color,
      overlays,
    };
  }
  const toggles: CurveKey[] = [
    'before',
    'after',
    'target',
    ...(compare ? (['compare'] as const) : []),
    ...(sum ? (['sum'] as const) : []),
    ...(sum?.house ? (['house'] as const) : []),
  ];
  const anchor = anchorLine(solution, { systemSum: !!props.systemSum, comparable });
  const upLine = isObj(proposal) ? makeUpLine(proposal) : null;
  const clamped = isObj(proposal) ? clampedMakeUp(proposal) : null;
  const chainPeak = props.chainPeakDb
    ? props.chainPeakDb(draft.filter((b) => b.enabled !== false))
    : evaluation
      ? Math.max(0, ...evaluation.predicted.map((v, i) => v - evaluation.before[i]).filter(Number.isFinite))
      : 0;
  const boost = maxBoostMetric(proposal, chainPeak);
  const legend = comparable && requiredChannels.length >= 2;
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
            {busy ? t('rtaSuite.eqPreview.checking') : t('rtaSuite.eqPreview.accept')}
          </button>
        </>
      }
    >
      <div role="tablist" className="zuno-dialog__tabs" aria-label={t('rtaSuite.eqPreview.channelAria')}>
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
      <div className="zuno-dialog__toggles" role="group" aria-label={t('rtaSuite.eqPreview.curvesAria')}>
        {toggles.map((k) => (
          <label key={k} style={{ color: C[k] }} data-testid={`eq-preview-toggle-${k}`}>
            <input type="checkbox" checked={shown[k]} onChange={() => setShown((s) => ({ ...s, [k]: !s[k] }))} />
            {t(CURVE_KEYS[k])}
          </label>
        ))}
      </div>
      {legend && (
        <div
          className="zuno-dialog__toggles"
          role="group"
          aria-label={t('rtaSuite.eqPreview.channelVisibilityAria')}
          data-testid="eq-preview-channels"
        >
          <span>{t('app.rtaSuite.eqPreview.allChannels')}</span>
          <button type="button" onClick={() => setVisible(new Set(requiredChannels.map((c) => c.id)))}>
            {t('rtaSuite.eqPreview.showAll')}
          </button>
          <button type="button" onClick={() => setVisible(new Set(channel ? [channel.id] : []))}>
            {t('rtaSuite.eqPreview.hideAll')}
          </button>
          {requiredChannels.map((c) => (
            <label key={c.id} style={{ color: colourOf(c.id) }}>
              <input
                type="checkbox"
                aria-label={t('rtaSuite.eqPreview.channelVisibilityToggle', { channel: c.label })}
                checked={c.id === channel?.id || visible.has(c.id)}
                disabled={c.id === channel?.id}
                onChange={(e) =>
                  setVisible((v) => {
                    const next = new Set(v);
                    if (e.target.checked) next.add(c.id);
                    else next.delete(c.id);
                    return next;
                  })
                }
              />
              {c.label}
            </label>
          ))}
        </div>
      )}
      {anchor && (
        <p className="zuno-dialog__note" data-testid="eq-preview-anchor" title={t(anchor.hintKey)}>
          {t(anchor.key, {
            db: anchor.db === undefined ? '' : fmt(anchor.db, 1),
            reason: anchor.reasonKey ? t(anchor.reasonKey) : anchor.reason,
          })}
          <br />
          <small>{t(anchor.hintKey)}</small>
        </p>
      )}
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
        <p data-testid="eq-preview-no-curve">{t('rtaSuite.eqPreview.missing')}</p>
      )}
      <div className="zuno-dialog__row">
        <label>
          <span data-testid="eq-preview-tolerance">
            {t(props.lrReview ? 'rtaSuite.eqPreview.toleranceLineLr' : 'rtaSuite.eqPreview.toleranceLine', {
              db: fmt(tolerance, 1),
              label: t(TOLERANCE_WORD_KEYS[toleranceWord(tolerance)]),
              bands: budget,
            })}
          </span>
          <input
            type="range"
            aria-label={t('rtaSuite.eqPreview.toleranceAria')}
            title={t('rtaSuite.eqPreview.aggressionHint')}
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
          {busy ? t('rtaSuite.eqPreview.computing') : t('rtaSuite.eqPreview.recalc', { db: fmt(tolerance, 1) })}
        </button>
        {!props.lrReview && (
          <select
            value={strategy}
            disabled={busy}
            data-testid="eq-preview-strategy"
            aria-label={t('rtaSuite.eqPreview.boostStrategyAria')}
            title={t('rtaSuite.eqPreview.boostStrategy')}
            onChange={(e) => {
              const next = e.target.value as BoostStrategy;
              setStrategy(next);
              if (next !== solvedStrategy) void regenerate(tolerance, next);
            }}
          >
            {BOOST_STRATEGIES.map((s) => (
              <option key={s} value={s}>
                {t(`rtaSuite.eqPreview.boostStrategyOption.${s}`)}
              </option>
            ))}
          </select>
        )}
      </div>
      {evaluation && (
        <p className="zuno-dialog__metrics" data-testid="eq-preview-metrics">
          {channel?.label} · {t('rtaSuite.eqPreview.rmsBefore')} {fmt(evaluation.rmsBefore ?? 0, 2)} dB ·{' '}
          {t('rtaSuite.eqPreview.rmsAfter')} {fmt(evaluation.rmsAfter ?? 0, 2)} dB · {t('rtaSuite.eqPreview.filters')}{' '}
          {draft.length}/{maxFilters} · {t('rtaSuite.eqPreview.usable')}{' '}
          {isObj(proposal) ? usableBandText(proposal) : '–'}
          {upLine &&
            ` · ${t(upLine.kind === 'lr' ? 'rtaSuite.eqPreview.levelAdjustment' : 'rtaSuite.eqPreview.makeupGain')} ${
              upLine.db > 0 ? '+' : upLine.db < 0 ? '−' : ''
            }${fmt(Math.abs(upLine.db), 1)} dB`}
          {boost && (
            <span data-testid="eq-preview-max-boost">
              {' · '}
              {t('rtaSuite.eqPreview.combinedBoost')} {fmt(boost.totalDb, 1)} / {fmt(boost.capDb, 0)} dB
            </span>
          )}
        </p>
      )}
      {clamped && (
        <p role="alert" className="zuno-rta-alert" data-testid="eq-preview-makeup-clamped">
          {t('rtaSuite.eqPreview.makeupClamped', {
            requested: fmt(clamped.requestedDb, 1),
            applied: fmt(clamped.appliedDb, 1),
          })}
        </p>
      )}
      {boost?.over && (
        <p role="alert" className="zuno-rta-alert" data-testid="eq-preview-max-boost-warning">
          {t('rtaSuite.eqPreview.combinedBoostOver', { cap: fmt(boost.capDb, 0) })}
        </p>
      )}
      <h3>{t('rtaSuite.eqPreview.editOutput')}</h3>
      <p className="zuno-dialog__note">{t('rtaSuite.eqPreview.editHint')}</p>
      {locked.size > 0 && (
        <p className="zuno-dialog__note">{t('rtaSuite.eqPreview.baselineLockedHint', { count: locked.size })}</p>
      )}
      <table className="zuno-dialog__bands" data-testid="eq-preview-bands">
        <tbody>
          {draft.map((b) => {
            const isLocked = locked.has(b.id);
            return (
              <tr
                key={b.id}
                className={isLocked ? 'is-locked' : undefined}
                title={isLocked ? t('rtaSuite.eqPreview.baselineLocked') : undefined}
              >
                <td>
                  <input
                    type="checkbox"
                    aria-label={t('rtaSuite.eqPreview.filterOn')}
                    checked={b.enabled}
                    disabled={isLocked}
                    onChange={(e) => edit(b.id, { enabled: e.target.checked })}
                  />
                </td>
                {(['freq', 'gain', 'q'] as const).map((field) => (
                  <td key={field}>
                    <input
                      type="number"
                      aria-label={t(FIELD_KEYS[field])}
                      value={b[field]}
                      step={field === 'freq' ? 1 : field === 'gain' ? 0.1 : 0.01}
                      disabled={isLocked}
                      onChange={(e) => edit(b.id, { [field]: Number(e.target.value) })}
                    />
                  </td>
                ))}
                <td>
                  {isLocked ? (
                    <span aria-label={t('rtaSuite.eqPreview.baselineLocked')}>🔒</span>
                  ) : (
                    <button
                      type="button"
                      aria-label={t('rtaSuite.eqPreview.filterRemove')}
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
