/**
 * The find-crossover mode of the phase tools: pick a low branch and one or
 * two mirrored high branches, search common crossover plans in the solver
 * worker, compare them, look at the predicted sum and hand the chosen plan
 * to the page, which writes it as a trial.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import type { DeviceBinding, MeasurementRecord } from '@/measurement';
import { autoRange, paletteColor, type PlotAxes, type PlotTrace, WorkspacePlot, formatFixed } from '@/ui';
import type { OptimizedTransition } from '../crossoverOptimizer';
import { runSolverTask } from '../solverWorkerClient';
import {
  buildOptimizerRequest,
  calibrationAt,
  combineCrossoverPlans,
  crossoverApplyTargets,
  crossoverSearchRange,
  type CrossoverPlan,
  type CrossoverSearch,
  effectiveSearchRange,
  FAMILIES,
  FAMILY_SHORT,
  familiesOf,
  type Filter,
  ignoredPreferences,
  mirroredPartners,
  orderProblem,
  planVerdict,
  predictCrossoverPlan,
  sharedSumEq,
  SLOPES,
  strategyProblem,
  topologyCheck,
  validateCrossoverInputs,
  withTopology,
} from './findCrossover';
import type { CurrentSpeaker } from './manualAlign';
import { trialFailureText } from './phaseTrials';
import { isCrossoverCapable, newestFirst, recordLabel } from './records';

type Obj = Record<string, unknown>;
type Rec = MeasurementRecord;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
/** The text of an optimiser refusal reason. */
const optimizerErrorKey = (reason: string | null) =>
  reason === 'missing-solution'
    ? 'app.rtaWorkspace.crossoverOptimizer.error.missing-solution'
    : `rtaWorkspace.crossoverOptimizer.error.${reason}`;

/** Runs the optimiser (in the solver worker by default). */
export type CrossoverRunner = (args: readonly unknown[], signal: AbortSignal) => Promise<unknown>;
const workerRunner: CrossoverRunner = (args, signal) => runSolverTask('optimizeCrossovers', args, { signal });

export interface FindCrossoverPanelProps {
  records: readonly Rec[];
  phaseAlign: Obj & { crossoverSearch?: Obj };
  onPatch(fields: Obj): void;
  onSearchPatch(fields: Obj): void;
  connected: boolean;
  captureActive: boolean;
  currentSpeakers: readonly CurrentSpeaker[] | null;
  currentDeviceBinding: DeviceBinding | null;
  micCalPoints?: ReadonlyArray<{ f: number; db: number }>;
  /** Writes the plan's channel targets as a trial; rejects with the reason. */
  onApplySolution(channels: Obj[]): Promise<void>;
  runner?: CrossoverRunner;
}

const ids = (pa: Obj) =>
  Array.isArray(pa.memberIds) ? pa.memberIds.filter((x): x is string => typeof x === 'string') : [];

export function FindCrossoverPanel(p: FindCrossoverPanelProps) {
  const { t, i18n } = useTranslation();
  const run = p.runner ?? workerRunner;
  const num = (v: number, d: number) => formatFixed(v, d, i18n.language);
  const signed = (v: number, d: number) => `${v > 0 ? '+' : ''}${num(v, d)}`;
  const fmtTime = (d: Date) =>
    new Intl.DateTimeFormat(i18n.language, { dateStyle: 'short', timeStyle: 'short' }).format(d);
  const candidates = useMemo(() => newestFirst(p.records.filter(isCrossoverCapable)), [p.records]);
  const byId = (id: unknown) => (typeof id === 'string' ? (candidates.find((r) => r.id === id) ?? null) : null);
  const members = ids(p.phaseAlign);
  const lowId = typeof p.phaseAlign.referenceId === 'string' ? p.phaseAlign.referenceId : (members[0] ?? null);
  const low = byId(lowId);
  const high = byId(members.find((id) => id !== lowId));
  const cs = (p.phaseAlign.crossoverSearch ?? {}) as CrossoverSearch;
  const high2 = byId(cs.secondHighId);
  const highs = [high, high2].filter((r): r is Rec => !!r);
  const mic = p.micCalPoints ?? [];

  const validation = useMemo(() => validateCrossoverInputs(low, highs), [low, high, high2]); // eslint-disable-line react-hooks/exhaustive-deps
  const range = useMemo(
    () => (low && highs.length ? crossoverSearchRange(low, highs) : null),
    [low, high, high2], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const strategyError = range ? strategyProblem(range, cs) : null;
  const effective = range ? effectiveSearchRange(range, cs) : null;
  const topology = useMemo(
    () => (low && highs.length ? topologyCheck(low, highs, p.currentSpeakers) : null),
    [low, high, high2, p.currentSpeakers], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const [plans, setPlans] = useState<CrossoverPlan[] | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [applyError, setApplyError] = useState<string | null>(null);
  const [applying, setApplying] = useState(false);
  const [magAxes, setMagAxes] = useState<PlotAxes | null>(null);
  const abort = useRef<AbortController | null>(null);
  const request = useRef(0);
  const alive = useRef(true);

  // Any change of what the search depends on drops its plans and a search still running.
  const inputsKey = JSON.stringify([low?.id, high?.id, high2?.id, cs, p.currentSpeakers, p.currentDeviceBinding, mic]);
  useEffect(() => {
    abort.current?.abort();
    request.current += 1;
    setRunning(false);
    setPlans(null);
    setChosen(null);
    setError(null);
    setApplyError(null);
  }, [inputsKey]);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      abort.current?.abort();
    };
  }, []);

  const canRun = validation.valid && !strategyError && !running && !!low;
  const search = async () => {
    if (!low) return;
    abort.current?.abort();
    const controller = new AbortController();
    abort.current = controller;
    const mine = ++request.current;
    setRunning(true);
    setError(null);
    setPlans(null);
    try {
      const req = buildOptimizerRequest(low, highs, {
        ...cs,
        topologySpeakers: p.currentSpeakers,
        micCalPoints: mic,
      });
      const results = (await run([req.measurements, req.transitions, req.options], controller.signal)) as
        OptimizedTransition[] | null;
      if (mine !== request.current || controller.signal.aborted || !alive.current) return;
      let list = withTopology(combineCrossoverPlans(Array.isArray(results) ? results : [], low, highs), req.safety);
      if (cs.includeMagnitudeEq !== false && validation.levelsReliable)
        list = list.map((plan) => sharedSumEq(plan, low, highs, { micCalPoints: mic }));
      setPlans(list);
      setChosen(list[0]?.id ?? null);
      if (!list.length) setError(t('rtaWorkspace.crossoverOptimizer.noResult'));
    } catch (e) {
      if (mine !== request.current || controller.signal.aborted || !alive.current) return;
      setError(describeError(e));
    } finally {
      if (mine === request.current && alive.current) setRunning(false);
    }
  };

  const plan = plans?.find((x) => x.id === chosen) ?? plans?.[0] ?? null;
  const prediction = useMemo(
    () => (plan && low ? predictCrossoverPlan(plan, low, highs, { micCalPoints: mic }) : null),
    [plan, low, high, high2, inputsKey], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const targets = useMemo(
    () =>
      plan && low
        ? crossoverApplyTargets(plan, low, highs, {
            currentSpeakers: p.currentSpeakers,
            currentDeviceBinding: p.currentDeviceBinding,
          })
        : null,
    [plan, low, high, high2, p.currentSpeakers, p.currentDeviceBinding], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const canApply =
    p.connected && !!targets?.valid && validation.timingReliable && !applying && !p.captureActive && !running;
  const apply = async () => {
    if (!targets) return;
    setApplying(true);
    setApplyError(null);
    try {
      await p.onApplySolution(targets.channels as unknown as Obj[]);
    } catch (e) {
      if (alive.current) setApplyError(trialFailureText('rtaWorkspace.crossoverOptimizer.applyFailed', e, i18n));
    } finally {
      if (alive.current) setApplying(false);
    }
  };

  // ── Selection ──
  const chooseLow = (id: string) => {
    const next = byId(id);
    if (!next) return;
    const other = id === high?.id ? low?.id : high?.id;
    p.onPatch({ memberIds: [id, ...(other && other !== id ? [other] : [])], referenceId: id });
    if (cs.secondHighId === id) p.onSearchPatch({ secondHighId: null });
  };
  const chooseHigh = (id: string) => {
    if (!low || id === low.id) return;
    p.onPatch({ memberIds: [low.id, id], referenceId: low.id });
    const h = byId(id);
    if (high2 && (high2.id === id || !h || !mirroredPartners(h, high2))) p.onSearchPatch({ secondHighId: null });
  };
  const highDisabled = (r: Rec) =>
    !low ||
    r.id === low.id ||
    r.id === high2?.id ||
    orderProblem(low, r) !== null ||
    (!!high2 && !mirroredPartners(r, high2));
  const high2Disabled = (r: Rec) =>
    !low || !high || r.id === low.id || r.id === high.id || orderProblem(low, r) !== null || !mirroredPartners(high, r);

  const families = familiesOf(cs) ?? ['LinkwitzRiley', 'Butterworth'];
  const slopes = Array.isArray(cs.slopes) ? cs.slopes : [...SLOPES];
  const toggle = <T,>(list: readonly T[], v: T): T[] | null => {
    if (list.includes(v)) return list.length > 1 ? list.filter((x) => x !== v) : null;
    return [...list, v];
  };
  const phaseEqAllowed = !!topology?.applyTopologySafe;

  const status = !validation.valid
    ? t(optimizerErrorKey(validation.reason))
    : validation.raw
      ? t('rtaWorkspace.crossoverOptimizer.rawReady')
      : validation.captureStateKnown
        ? t('rtaWorkspace.crossoverOptimizer.captureFilterRemoved')
        : t('rtaWorkspace.crossoverOptimizer.captureStateUnknown');
  const warnings = validation.valid
    ? [
        !validation.timingReliable && t('rtaWorkspace.crossoverOptimizer.timingWarning'),
        !validation.levelsReliable && t('rtaWorkspace.crossoverOptimizer.levelWarning'),
        !validation.stimulusLevelKnown && t('rtaWorkspace.crossoverOptimizer.stimulusLevelWarning'),
        !validation.soloProvenanceKnown && t('rtaWorkspace.crossoverOptimizer.soloProvenanceWarning'),
        !validation.micRoutingKnown && t('rtaWorkspace.crossoverOptimizer.micRoutingWarning'),
        !validation.deviceBindingKnown && t('rtaWorkspace.crossoverOptimizer.deviceBindingWarning'),
        plan &&
          !plan.topologySafe &&
          !plan.staleChannelAssignment &&
          t(
            plan.touchesAdjacentTopology
              ? 'rtaWorkspace.crossoverOptimizer.adjacentTopologyWarning'
              : 'rtaWorkspace.crossoverOptimizer.unknownTopologyWarning',
          ),
        ignoredPreferences(effective, cs).length > 0 && t('rtaWorkspace.crossoverOptimizer.preferredOutside'),
      ].filter((w): w is string => typeof w === 'string')
    : [];
  const applyReason = targets?.reason
    ? targets.reason === 'delay-range'
      ? t('rtaWorkspace.crossoverOptimizer.delayRange')
      : targets.reason === 'unknown-channel-state'
        ? t('rtaWorkspace.crossoverOptimizer.unknownStateApply')
        : t(optimizerErrorKey(targets.reason))
    : null;

  // ── Plots ──
  const speakerOf = (r: Rec) => (typeof r.speakerLabel === 'string' && r.speakerLabel ? r.speakerLabel : r.id);
  const color = (i: number) => paletteColor('spectrum', i);
  const branches = low ? [low, ...highs] : [];
  const magTraces: PlotTrace[] = [];
  const phaseTraces: PlotTrace[] = [];
  if (prediction && plan) {
    branches.forEach((r, i) => {
      const f = (r.freq as number[]) ?? [];
      const cal = (hz: number) => calibrationAt(mic, hz);
      const peak = finite(r.peakLevelDb) ? r.peakLevelDb : 0;
      magTraces.push({
        id: `raw-${r.id}`,
        label: `${speakerOf(r)} · ${t('rtaWorkspace.crossoverOptimizer.raw')}`,
        color: color(i),
        freq: f,
        values: ((r.magnitude as number[]) ?? []).map((v, k) => v + peak + cal(f[k])),
        width: 1,
        alpha: 0.24,
        dash: [5, 5],
      });
      const b = i === 0 ? prediction.low : prediction.highs[i - 1];
      magTraces.push({
        id: `branch-${r.id}`,
        label: `${speakerOf(r)} · ${t('rtaWorkspace.crossoverOptimizer.filtered')}`,
        color: color(i),
        freq: prediction.grid,
        values: b.levelDb,
        width: 1.8,
        alpha: 0.85,
      });
      phaseTraces.push({
        id: `phase-${r.id}`,
        label: speakerOf(r),
        color: color(i),
        freq: prediction.grid,
        values: b.phaseDeg,
        width: 1.1,
        alpha: 0.3,
      });
    });
    prediction.pairSums.forEach((s, i) => {
      magTraces.push({
        id: `pair-${i}`,
        label: t('rtaWorkspace.crossoverOptimizer.pairSum', { low: speakerOf(low!), high: speakerOf(highs[i]) }),
        color: color(4 + i),
        freq: prediction.grid,
        values: s.levelDb,
        width: 2.8,
        ...(i % 2 === 1 ? { dash: [9, 4] } : {}),
      });
      phaseTraces.push({
        id: `delta-${i}`,
        label: `Δ ${speakerOf(low!)} → ${speakerOf(highs[i])}`,
        color: color(4 + i),
        freq: prediction.grid,
        values: prediction.differences[i],
        width: 2.5,
      });
    });
    if (highs.length === 2)
      magTraces.push({
        id: 'total',
        label: t('app.rtaWorkspace.crossoverOptimizer.total'),
        color: color(3),
        freq: prediction.grid,
        values: prediction.sumMagnitudeDb,
        width: 1.4,
        alpha: 0.35,
        dash: [4, 5],
      });
  }
  const lp = plan?.lpf.freq ?? plan?.analysisHz ?? 100;
  const hp = plan?.hpf.freq ?? plan?.analysisHz ?? 100;
  const xMin = Math.max(20, Math.min(lp, hp) / 3);
  const xMax = Math.min(20000, Math.max(lp, hp) * 3);
  const yValues = magTraces.flatMap((tr) => Array.from(tr.values ?? [])).filter(Number.isFinite);
  const auto = yValues.length ? autoRange(magTraces, { percentile: 0.02, step: 5, padSteps: 1 }) : null;
  const magAuto: PlotAxes = {
    xMin,
    xMax,
    xLog: true,
    yMin: auto?.min ?? -50,
    yMax: auto?.max ?? 10,
    yStep: 5,
  };
  const markers = plan
    ? [
        { x: plan.lpf.freq, color: color(0), dash: [3, 4] },
        { x: plan.hpf.freq, color: color(1), dash: [3, 4] },
      ]
    : [];

  const filterText = (f: Filter) =>
    f.bypass ? t('app.rtaWorkspace.crossoverOptimizer.bypassed') : `${Math.round(f.freq)} Hz/${f.slope}`;
  const bandText = (b: { freq: number; gain: number; q: number; mode: string }) =>
    b.mode === 'Allpass' || (b.mode as unknown) === 8
      ? `AP ${Math.round(b.freq)} Hz Q${num(b.q, 2)}`
      : `PEQ ${Math.round(b.freq)} Hz ${signed(b.gain, 1)} dB Q${num(b.q, 2)}`;

  if (candidates.length < 2)
    return (
      <p className="phase-tools__hint" data-testid="xo-need">
        {t('app.rtaWorkspace.crossoverOptimizer.needCandidates')}
      </p>
    );
  const option = (r: Rec, disabled: boolean) => (
    <option key={r.id} value={r.id} disabled={disabled}>
      {recordLabel(r, fmtTime)}
    </option>
  );
  return (
    <fieldset className="phase-tools__xo" data-testid="phase-crossover" disabled={applying}>
      <div className="phase-tools__xo-pick">
        <label>
          {t('rtaWorkspace.crossoverOptimizer.lowBranch')}
          <select data-testid="xo-low" value={low?.id ?? ''} onChange={(e) => chooseLow(e.target.value)}>
            {!low && <option value="" />}
            {candidates.map((r) => option(r, false))}
          </select>
        </label>
        <label>
          {t('rtaWorkspace.crossoverOptimizer.highBranch')}
          <select data-testid="xo-high" value={high?.id ?? ''} onChange={(e) => chooseHigh(e.target.value)}>
            {!high && <option value="" />}
            {candidates.map((r) => option(r, highDisabled(r)))}
          </select>
        </label>
        <label>
          {t('rtaWorkspace.crossoverOptimizer.secondHigh')}
          <select
            data-testid="xo-high2"
            value={high2?.id ?? ''}
            onChange={(e) => p.onSearchPatch({ secondHighId: e.target.value || null })}
          >
            <option value="">{t('rtaWorkspace.crossoverOptimizer.none')}</option>
            {candidates.map((r) => option(r, high2Disabled(r)))}
          </select>
        </label>
      </div>
      <div className="phase-tools__xo-options">
        <span>{t('rtaWorkspace.crossoverOptimizer.families')}:</span>
        {FAMILIES.map((f) => (
          <label key={f}>
            <input
              type="checkbox"
              data-testid={`xo-family-${f}`}
              checked={families.includes(f)}
              onChange={() => {
                const next = toggle(families, f);
                if (next) p.onSearchPatch({ types: next });
              }}
            />
            {FAMILY_SHORT[f]}
          </label>
        ))}
        <span>{t('rtaWorkspace.crossoverOptimizer.slopes')}:</span>
        {SLOPES.map((s) => (
          <label key={s}>
            <input
              type="checkbox"
              data-testid={`xo-slope-${s}`}
              checked={slopes.includes(s)}
              onChange={() => {
                const next = toggle(slopes, s);
                if (next) p.onSearchPatch({ slopes: next.sort((a, b) => a - b) });
              }}
            />
            {s}
          </label>
        ))}
      </div>
      <div className="phase-tools__xo-options">
        <label>
          {t('app.rtaWorkspace.crossoverOptimizer.strategy')}
          <select
            data-testid="xo-strategy"
            value={cs.strategy === 'range' ? 'range' : 'auto'}
            onChange={(e) => p.onSearchPatch({ strategy: e.target.value })}
          >
            <option value="auto">{t('rtaWorkspace.crossoverOptimizer.strategy.auto')}</option>
            <option value="range">{t('rtaWorkspace.crossoverOptimizer.strategy.range')}</option>
          </select>
        </label>
        {cs.strategy === 'range' &&
          (['minHz', 'maxHz'] as const).map((k) => (
            <label key={k}>
              {t(k === 'minHz' ? 'rtaWorkspace.crossoverOptimizer.from' : 'rtaWorkspace.crossoverOptimizer.to')}
              <input
                type="number"
                data-testid={`xo-${k}`}
                value={finite(cs[k]) ? cs[k] : ''}
                onChange={(e) => p.onSearchPatch({ [k]: e.target.value === '' ? null : Number(e.target.value) })}
              />
            </label>
          ))}
        <label>
          {t('rtaWorkspace.crossoverOptimizer.preferredLpHz')}
          <input
            type="number"
            data-testid="xo-preferred"
            value={finite(cs.preferredHz) ? cs.preferredHz : ''}
            onChange={(e) => p.onSearchPatch({ preferredHz: e.target.value === '' ? null : Number(e.target.value) })}
          />
        </label>
        {effective && (
          <span data-testid="xo-range">
            {t('app.rtaWorkspace.crossoverOptimizer.rangeShown', { min: effective.minHz, max: effective.maxHz })}
            {effective.clipped ? ` · ${t('rtaWorkspace.crossoverOptimizer.rangeClipped')}` : ''}
          </span>
        )}
      </div>
      <div className="phase-tools__xo-options">
        {(
          [
            [
              'includePhaseEq',
              'rtaWorkspace.crossoverOptimizer.phaseEq',
              cs.includePhaseEq !== false && phaseEqAllowed,
              !phaseEqAllowed,
            ],
            [
              'includeMagnitudeEq',
              'rtaWorkspace.crossoverOptimizer.magnitudeEq',
              cs.includeMagnitudeEq !== false,
              false,
            ],
            [
              'allowAsymmetricSlopes',
              'rtaWorkspace.crossoverOptimizer.asymmetricSlopes',
              cs.allowAsymmetricSlopes !== false,
              false,
            ],
            [
              'allowAsymmetricCorners',
              'rtaWorkspace.crossoverOptimizer.asymmetricCorners',
              cs.allowAsymmetricCorners !== false,
              false,
            ],
          ] as const
        ).map(([field, label, on, off]) => (
          <label key={field}>
            <input
              type="checkbox"
              data-testid={`xo-${field}`}
              checked={on}
              disabled={off}
              onChange={() => p.onSearchPatch({ [field]: !on })}
            />
            {t(label)}
          </label>
        ))}
      </div>
      <p className={validation.valid ? 'phase-tools__hint' : 'phase-tools__warning'} data-testid="xo-status">
        {status}
      </p>
      {strategyError && (
        <p className="phase-tools__warning" data-testid="xo-strategy-error">
          {t(optimizerErrorKey(strategyError))}
        </p>
      )}
      {warnings.map((w) => (
        <p key={w} className="phase-tools__warning">
          {w}
        </p>
      ))}
      <button type="button" data-testid="xo-run" disabled={!canRun} onClick={() => void search()}>
        {running ? t('rtaWorkspace.crossoverOptimizer.searching') : t('rtaWorkspace.crossoverOptimizer.run')}
      </button>
      {error && (
        <p className="phase-tools__error" role="alert" data-testid="xo-error">
          {error}
        </p>
      )}
      {plans && plans.length > 0 && (
        <>
          <div
            className="phase-tools__xo-plans"
            role="listbox"
            aria-label={t('rtaWorkspace.crossoverOptimizer.results')}
            data-testid="xo-plans"
          >
            {plans.map((x) => {
              const verdict = planVerdict(x);
              const delays = x.members
                .map(
                  (m) =>
                    `${m.relDelayMs >= 0 ? '+' : ''}${num(m.relDelayMs, 3)} ms${m.invertPolarity ? ' · 180°' : ''}`,
                )
                .join(' / ');
              return (
                <button
                  key={x.id}
                  type="button"
                  role="option"
                  aria-selected={x.id === plan?.id}
                  data-testid="xo-plan"
                  onClick={() => setChosen(x.id)}
                >
                  <span className={`phase-tools__badge phase-tools__badge--${verdict}`}>
                    {t(
                      verdict === 'good'
                        ? 'rtaWorkspace.crossoverOptimizer.verdict.good'
                        : verdict === 'warn'
                          ? 'rtaWorkspace.crossoverOptimizer.verdict.warn'
                          : 'rtaWorkspace.crossoverOptimizer.verdict.bad',
                    )}
                  </span>{' '}
                  LP {x.lpf.freq} Hz/{x.lpf.slope} · HP {x.hpf.freq} Hz/{x.hpf.slope} · {FAMILY_SHORT[x.lpf.filterType]}{' '}
                  {delays} · −{num(x.worstNotchDb, 1)} dB · {x.sharedEqBands?.length ?? 0} EQ · R{' '}
                  {num(x.worstRobustnessDb, 1)} dB
                </button>
              );
            })}
          </div>
          {plan && targets && (
            <div className="phase-tools__xo-card" data-testid="xo-card">
              <div>
                LPF {plan.lpf.freq} Hz · {t('xover.slopeValue', { slope: plan.lpf.slope })} {plan.lpf.filterType} · HPF{' '}
                {plan.hpf.freq} Hz · {t('xover.slopeValue', { slope: plan.hpf.slope })} {plan.hpf.filterType}
              </div>
              <div>
                {t('app.rtaWorkspace.crossoverOptimizer.notch', { value: num(-plan.worstNotchDb, 1) })} ·{' '}
                {t('rtaWorkspace.crossoverOptimizer.ripple', { value: num(plan.worstRippleDb, 1) })} ·{' '}
                {t('app.rtaWorkspace.crossoverOptimizer.peqCount', { count: plan.sharedEqBands?.length ?? 0 })} ·{' '}
                {t('rtaWorkspace.crossoverOptimizer.allpass', {
                  count: targets.channels.reduce(
                    (s, c) => s + c.eqBands.filter((b) => b.mode === 'Allpass' || (b.mode as unknown) === 8).length,
                    0,
                  ),
                })}
              </div>
              {(plan.sharedEqBands?.length ?? 0) > 0 && (
                <div>
                  {t('app.rtaWorkspace.crossoverOptimizer.sharedBands')}:{' '}
                  {plan
                    .sharedEqBands!.map((b) => `${Math.round(b.freq)} Hz ${signed(b.gain, 1)} dB Q${num(b.q, 2)}`)
                    .join(' · ')}
                </div>
              )}
              <ul data-testid="xo-targets">
                {targets.channels.map((c) => (
                  <li key={c.channelIndex}>
                    {c.label || `OUT ${c.channelIndex + 1}`}:{' '}
                    {t('rtaWorkspace.crossoverOptimizer.delayValue', { value: num(c.delayMs, 3) })} ·{' '}
                    {c.inverted ? '180°' : '0°'} · {signed(c.gainDb, 1)} dB · HPF {filterText(c.hpf)} · LPF{' '}
                    {filterText(c.lpf)}
                    {c.eqBands.length > 0 ? ` · ${c.eqBands.map(bandText).join(' · ')}` : ''}
                  </li>
                ))}
              </ul>
            </div>
          )}
          <WorkspacePlot
            view="spl"
            testId="xo-magnitude-plot"
            label={t('rtaWorkspace.crossoverOptimizer.sumPreview')}
            traces={magTraces}
            axes={magAxes ?? magAuto}
            onAxesChange={(a) => setMagAxes(a.reset ? null : a)}
            annotations={markers}
            height={210}
          />
          <WorkspacePlot
            view="phase"
            testId="xo-phase-plot"
            label={t('rtaWorkspace.crossoverOptimizer.phasePreview')}
            traces={phaseTraces}
            axes={{ xMin, xMax, xLog: true, yMin: -180, yMax: 180, yStep: 45 }}
            annotations={markers}
            height={210}
          />
          {p.captureActive && <p className="phase-tools__warning">{t('rtaWorkspace.capture.deviceBusy')}</p>}
          {!p.connected && <p className="phase-tools__warning">{t('app.rtaWorkspace.phase.notConnected')}</p>}
          {applyReason && (
            <p className="phase-tools__warning" data-testid="xo-apply-reason">
              {applyReason}
            </p>
          )}
          <button type="button" data-testid="xo-apply" disabled={!canApply} onClick={() => void apply()}>
            {applying ? t('app.rtaWorkspace.phase.applying') : t('rtaWorkspace.crossoverOptimizer.apply')}
          </button>
          {applyError && (
            <p className="phase-tools__error" role="alert" data-testid="xo-apply-error">
              {applyError}
            </p>
          )}
        </>
      )}
    </fieldset>
  );
}
