/**
 * The manual alignment mode of the phase tools: A is the fixed reference,
 * B is moved in time, flipped and trimmed by hand (or by the suggestion)
 * while the predicted sum and the phase difference are drawn; the device
 * targets are handed to the page, which writes them as a trial.
 */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DeviceBinding, MeasurementRecord } from '@/measurement';
import { autoRange, paletteColor, type PlotAxes, type PlotTrace, WorkspacePlot, formatFixed } from '@/ui';
import {
  clampOffsetMs,
  clampTrimDb,
  type CurrentSpeaker,
  evaluateManualPair,
  manualApplyChannels,
  manualPair,
  manualPairTargets,
  OFFSET_LIMIT_MS,
  phaseApplyBlocker,
  STEP_MS,
  suggestAlignment,
  swapPatch,
  trialOf,
  TRIM_LIMIT_DB,
} from './manualAlign';
import { trialFailureText } from './phaseTrials';
import { isPhaseCapable, newestFirst, recordLabel } from './records';

type Obj = Record<string, unknown>;

export interface ManualAlignPanelProps {
  records: readonly MeasurementRecord[];
  phaseAlign: Obj;
  onPatch(fields: Obj): void;
  onOffset(id: string, ms: number): void;
  onInvert(id: string, invert: boolean): void;
  onGain(id: string, db: number): void;
  connected: boolean;
  captureActive: boolean;
  currentSpeakers: readonly CurrentSpeaker[] | null;
  currentDeviceBinding: DeviceBinding | null;
  /** Writes the pair's two channels as a trial; rejects with the reason. */
  onApplyPair(channels: Obj[]): Promise<void>;
  palette?: string;
}

const wrap = (deg: number) => ((((deg + 180) % 360) + 360) % 360) - 180;

export function ManualAlignPanel(p: ManualAlignPanelProps) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const num = (v: number, digits: number) => formatFixed(v, digits, lang);
  const signed = (v: number, digits: number) => `${v >= 0 ? '+' : ''}${num(v, digits)}`;
  const when = (d: Date) => new Intl.DateTimeFormat(lang, { dateStyle: 'short', timeStyle: 'short' }).format(d);

  const candidates = useMemo(() => newestFirst(p.records.filter(isPhaseCapable)), [p.records]);
  const { a, b } = manualPair(p.records, p.phaseAlign);
  const trial = b ? trialOf(p.phaseAlign, b.id) : { offsetMs: 0, invert: false, gainDb: 0 };
  const focusHz = typeof p.phaseAlign.focusHz === 'number' ? p.phaseAlign.focusHz : null;
  const showSum = p.phaseAlign.showSum !== false;
  const { offsetMs, invert, gainDb } = trial;
  const ev = useMemo(
    () => (a && b ? evaluateManualPair(a, b, { offsetMs, invert, gainDb }, focusHz) : null),
    [a, b, offsetMs, invert, gainDb, focusHz],
  );
  const [suggestion, setSuggestion] = useState<{ offsetMs: number; invert: boolean } | null | 'none'>(null);
  const [applying, setApplying] = useState(false);
  const [applyError, setApplyError] = useState<string | null>(null);
  const [magAxes, setMagAxes] = useState<PlotAxes | null>(null);
  const [phaseAxes, setPhaseAxes] = useState<PlotAxes | null>(null);

  const clearSuggestion = () => setSuggestion(null);
  const setOffset = (ms: number) => {
    if (!b) return;
    clearSuggestion();
    p.onOffset(b.id, clampOffsetMs(ms));
  };

  if (candidates.length < 2)
    return (
      <p className="phase-tools__hint" data-testid="phase-need-two">
        {t('rtaWorkspace.phase.needTwo')}
      </p>
    );

  const labelOf = (r: MeasurementRecord) => recordLabel(r, when);
  const speakerOf = (r: MeasurementRecord) =>
    typeof r.speakerLabel === 'string' && r.speakerLabel ? r.speakerLabel : labelOf(r);
  const chooseA = (id: string) => {
    clearSuggestion();
    if (b && id === b.id) p.onPatch({ memberIds: [id, a?.id].filter(Boolean), referenceId: id });
    else p.onPatch({ memberIds: [id, b?.id].filter((x) => x && x !== id), referenceId: id });
  };
  const chooseB = (id: string) => {
    clearSuggestion();
    p.onPatch({ memberIds: [a?.id, id].filter(Boolean), referenceId: a?.id ?? id });
  };

  const targets = manualPairTargets(a, b, { delayMs: trial.offsetMs, invert: trial.invert, gainDb: trial.gainDb });
  const blocker = a && b ? phaseApplyBlocker([a, b], p) : null;
  const canApply = p.connected && targets.valid && !blocker && !p.captureActive && !applying;
  const apply = async () => {
    setApplying(true);
    setApplyError(null);
    try {
      await p.onApplyPair(manualApplyChannels(targets, { a: a ? speakerOf(a) : '', b: b ? speakerOf(b) : '' }));
    } catch (e) {
      setApplyError(trialFailureText('rtaWorkspace.phase.applyFailed', e, i18n));
    } finally {
      setApplying(false);
    }
  };

  const colorA = paletteColor(p.palette ?? 'spectrum', 0);
  const colorB = paletteColor(p.palette ?? 'spectrum', 1);
  const sumColor = paletteColor(p.palette ?? 'spectrum', 2);
  const diffColor = paletteColor(p.palette ?? 'spectrum', 3);
  let magTraces: PlotTrace[] = [];
  let phaseTraces: PlotTrace[] = [];
  let xRange: [number, number] = [20, 20000];
  if (ev && a && b) {
    const level = (m: typeof ev.a, trim: number) => m.magnitudeDb.map((v) => v + m.peakLevelDb + trim);
    magTraces = [
      {
        id: 'a',
        label: `A · ${labelOf(a)}`,
        color: colorA,
        freq: ev.grid,
        values: level(ev.a, 0),
        width: 1.6,
        alpha: 0.78,
      },
      {
        id: 'b',
        label: `B · ${labelOf(b)}`,
        color: colorB,
        freq: ev.grid,
        values: level(ev.b, trial.gainDb),
        width: 1.6,
        alpha: 0.78,
      },
      ...(showSum
        ? [
            {
              id: 'sum',
              label: t('rtaWorkspace.phase.sum'),
              color: sumColor,
              freq: ev.grid,
              values: ev.sumDb,
              width: 2.7,
            },
          ]
        : []),
    ];
    const phaseOf = (m: typeof ev.a) => {
      const s = ev.settings[m.id] ?? {};
      return m.phaseRad.map((ph, i) =>
        wrap(((ph - (2 * Math.PI * ev.grid[i] * (s.delayMs ?? 0)) / 1000 + (s.invert ? Math.PI : 0)) * 180) / Math.PI),
      );
    };
    phaseTraces = [
      {
        id: 'a',
        label: `A · ${labelOf(a)}`,
        color: colorA,
        freq: ev.grid,
        values: phaseOf(ev.a),
        width: 1.25,
        alpha: 0.4,
      },
      {
        id: 'b',
        label: `B · ${labelOf(b)}`,
        color: colorB,
        freq: ev.grid,
        values: phaseOf(ev.b),
        width: 1.25,
        alpha: 0.4,
      },
      {
        id: 'diff',
        label: t('rtaWorkspace.phase.differenceTrace'),
        color: diffColor,
        freq: ev.grid,
        values: ev.differenceDeg,
        width: 2.7,
      },
    ];
    if (ev.band.high > 1.5 * ev.band.low)
      xRange = [Math.max(20, ev.band.low / 1.6), Math.min(20000, ev.band.high * 1.6)];
  }
  const inX = magTraces.map((tr) => ({
    values: Array.from(tr.values ?? []).filter((_, i) => ev!.grid[i] >= xRange[0] && ev!.grid[i] <= xRange[1]),
  }));
  let yr = autoRange(inX, { percentile: 0.02, step: 5, padSteps: 1 }) ?? { min: -60, max: 10 };
  if (yr.max - yr.min < 20) {
    const c = (yr.max + yr.min) / 2;
    yr = { min: Math.floor((c - 10) / 5) * 5, max: Math.ceil((c + 10) / 5) * 5 };
  }
  const autoMag: PlotAxes = { xMin: xRange[0], xMax: xRange[1], xLog: true, yMin: yr.min, yMax: yr.max, yStep: 5 };
  const autoPhase: PlotAxes = { xMin: xRange[0], xMax: xRange[1], xLog: true, yMin: -180, yMax: 180, yStep: 45 };
  const markers = ev ? [ev.band.low, ev.band.high].map((x) => ({ x, color: sumColor, dash: [3, 4] })) : [];
  const onAxes = (set: (a: PlotAxes | null) => void) => (axes: PlotAxes) => set(axes.reset ? null : axes);

  const bandText = !ev
    ? ''
    : ev.band.derived
      ? t('rtaWorkspace.phase.bandDerived', { low: Math.round(ev.band.low), high: Math.round(ev.band.high) })
      : ev.band.focus
        ? t('app.rtaWorkspace.phase.bandFocus', { low: Math.round(ev.band.low), high: Math.round(ev.band.high) })
        : t('app.rtaWorkspace.phase.bandNone');
  const suggestEnabled = !!ev && (ev.band.derived || ev.band.focus);
  const nudge = (samples: number) => setOffset(trial.offsetMs + samples * STEP_MS);
  const side = (label: string, s: typeof targets.reference, r: MeasurementRecord | null) =>
    s && r ? (
      <div className="phase-tools__target" data-testid={`phase-target-${label}`}>
        <strong>{label}</strong> {speakerOf(r)} · {num(s.delayMs, 3)} ms · {num(s.gainDb, 1)} dB ·{' '}
        {s.inverted ? '180°' : '0°'}
      </div>
    ) : null;

  return (
    <div className="phase-tools__manual" data-testid="phase-manual">
      <div className="phase-tools__pickers">
        <label>
          {t('rtaWorkspace.phase.reference')}
          <select data-testid="phase-pick-a" value={a?.id ?? ''} onChange={(e) => chooseA(e.target.value)}>
            {candidates.map((r) => (
              <option key={r.id} value={r.id}>
                {labelOf(r)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('rtaWorkspace.phase.adjustable')}
          <select data-testid="phase-pick-b" value={b?.id ?? ''} onChange={(e) => chooseB(e.target.value)}>
            {!b && <option value="" />}
            {candidates
              .filter((r) => r.id !== a?.id)
              .map((r) => (
                <option key={r.id} value={r.id}>
                  {labelOf(r)}
                </option>
              ))}
          </select>
        </label>
      </div>

      <div className="phase-tools__metrics">
        <span data-testid="phase-sum-quality" data-quality={ev?.quality ?? ''}>
          {t('rtaWorkspace.phase.sumQuality')}: {ev ? `${num(ev.meanDeficitDb, 2)} dB` : '—'}
        </span>
        <span data-testid="phase-deepest">
          {t('app.rtaWorkspace.phase.deepest')}: {ev ? `${num(ev.worstDeficitDb, 1)} dB` : '—'}
        </span>
        <span data-testid="phase-at-crossover">
          {t('rtaWorkspace.phase.phaseAtCrossover')}: {ev ? `${ev.phaseAtCrossoverDeg}°` : '—'}
        </span>
      </div>
      <p className="phase-tools__band" data-testid="phase-band">
        {bandText}
      </p>
      {ev && !ev.timing.reliable && <p className="phase-tools__warning">{t('rtaWorkspace.phase.timingWarning')}</p>}

      <div className="phase-tools__controls">
        <label className="phase-tools__offset">
          {t('rtaWorkspace.phase.delayOffset')}
          <input
            type="range"
            min={-OFFSET_LIMIT_MS}
            max={OFFSET_LIMIT_MS}
            step={STEP_MS}
            value={trial.offsetMs}
            disabled={!b}
            data-testid="phase-offset-slider"
            onChange={(e) => setOffset(Number(e.target.value))}
          />
          <input
            type="number"
            min={-OFFSET_LIMIT_MS}
            max={OFFSET_LIMIT_MS}
            step={STEP_MS}
            value={Number(trial.offsetMs.toFixed(4))}
            disabled={!b}
            data-testid="phase-offset"
            onChange={(e) => e.target.value !== '' && setOffset(Number(e.target.value))}
          />
        </label>
        <div className="phase-tools__nudges">
          {[-10, -1, 1, 10].map((n) => (
            <button key={n} type="button" disabled={!b} data-testid={`phase-nudge-${n}`} onClick={() => nudge(n)}>
              {n > 0 ? `+${n}` : n}
            </button>
          ))}
        </div>
        <span className="phase-tools__readout" data-testid="phase-offset-readout">
          {signed(trial.offsetMs, 3)} ms ·{' '}
          {t('rtaWorkspace.phase.samples', { count: Math.round(trial.offsetMs / STEP_MS) })}
        </span>
        <button
          type="button"
          aria-pressed={trial.invert}
          disabled={!b}
          data-testid="phase-invert"
          onClick={() => b && p.onInvert(b.id, !trial.invert)}
        >
          {t('rtaWorkspace.phase.polarity')}
        </button>
        <label>
          {t('rtaWorkspace.phase.levelTrim')}
          <input
            type="number"
            min={-TRIM_LIMIT_DB}
            max={TRIM_LIMIT_DB}
            step={0.5}
            value={trial.gainDb}
            disabled={!b}
            data-testid="phase-trim"
            onChange={(e) => b && e.target.value !== '' && p.onGain(b.id, clampTrimDb(Number(e.target.value)))}
          />
        </label>
        <button
          type="button"
          disabled={!b}
          data-testid="phase-reset"
          onClick={() => {
            if (!b) return;
            clearSuggestion();
            p.onOffset(b.id, 0);
            p.onInvert(b.id, false);
            p.onGain(b.id, 0);
          }}
        >
          {t('rtaWorkspace.phase.reset')}
        </button>
        <button
          type="button"
          disabled={!a || !b}
          data-testid="phase-swap"
          onClick={() => {
            if (!a || !b) return;
            clearSuggestion();
            p.onPatch(swapPatch(p.phaseAlign, a.id, b.id));
          }}
        >
          {t('rtaWorkspace.phase.swap')}
        </button>
        <label>
          <input
            type="checkbox"
            checked={showSum}
            data-testid="phase-show-sum"
            onChange={(e) => p.onPatch({ showSum: e.target.checked })}
          />
          {t('rtaWorkspace.phase.showSum')}
        </label>
        <label>
          {t('rtaWorkspace.phase.focus')}
          <input
            type="number"
            min={20}
            max={20000}
            step={50}
            placeholder={t('app.rtaWorkspace.phase.focusAuto')}
            value={focusHz ?? ''}
            data-testid="phase-focus"
            onChange={(e) => p.onPatch({ focusHz: e.target.value === '' ? null : Number(e.target.value) })}
          />
        </label>
      </div>

      <div className="phase-tools__suggestion">
        <button
          type="button"
          disabled={!suggestEnabled}
          data-testid="phase-suggest"
          onClick={() => setSuggestion(ev ? (suggestAlignment(ev, trial.gainDb) ?? 'none') : 'none')}
        >
          {t('rtaWorkspace.phase.suggest')}
        </button>
        {suggestion === 'none' && <span>{t('app.rtaWorkspace.phase.noSuggestion')}</span>}
        {suggestion && suggestion !== 'none' && (
          <>
            <span data-testid="phase-suggestion">
              {t('rtaWorkspace.phase.suggestion', {
                value: `${signed(suggestion.offsetMs, 3)} ms${suggestion.invert ? ` · ${t('rtaWorkspace.phase.inverted')}` : ''}`,
              })}
            </span>
            <button
              type="button"
              data-testid="phase-take"
              onClick={() => {
                if (!b) return;
                p.onOffset(b.id, suggestion.offsetMs);
                p.onInvert(b.id, suggestion.invert);
              }}
            >
              {t('rtaWorkspace.phase.take')}
            </button>
          </>
        )}
      </div>

      <WorkspacePlot
        view="spl"
        testId="phase-magnitude-plot"
        label={t('rtaWorkspace.phase.sumPreview')}
        traces={magTraces}
        axes={magAxes ?? autoMag}
        onAxesChange={onAxes(setMagAxes)}
        annotations={markers}
        height={190}
      />
      <WorkspacePlot
        view="phase"
        testId="phase-phase-plot"
        label={t('rtaWorkspace.phase.phasePreview')}
        traces={phaseTraces}
        axes={phaseAxes ?? autoPhase}
        onAxesChange={onAxes(setPhaseAxes)}
        annotations={markers}
        height={190}
      />

      <section className="phase-tools__targets" aria-label={t('rtaWorkspace.phase.deviceTargets')}>
        <h3>{t('rtaWorkspace.phase.deviceTargets')}</h3>
        <div>
          {ev?.timing.reliable ? t('rtaWorkspace.phase.timingReliable') : t('rtaWorkspace.phase.timingUnreferenced')}
        </div>
        {side('A', targets.reference, a)}
        {side('B', targets.adjustable, b)}
        {!targets.valid && targets.reason && targets.reason !== 'missing-member' && (
          <p className="phase-tools__error" data-testid="phase-targets-invalid">
            {targets.reason === 'same-channel'
              ? t('rtaWorkspace.phase.sameChannel')
              : t('rtaWorkspace.phase.targetOutOfRange')}
          </p>
        )}
        {blocker && (
          <p className="phase-tools__error" data-testid="phase-blocked">
            {t(`rtaWorkspace.phase.applyBlocked.${blocker}`)}
          </p>
        )}
        {p.captureActive && <p className="phase-tools__warning">{t('rtaWorkspace.capture.deviceBusy')}</p>}
        {!p.connected && <p className="phase-tools__warning">{t('app.rtaWorkspace.phase.notConnected')}</p>}
        <button type="button" disabled={!canApply} data-testid="phase-apply" onClick={() => void apply()}>
          {applying ? t('app.rtaWorkspace.phase.applying') : t('rtaWorkspace.phase.applyPair')}
        </button>
        {applyError && (
          <p className="phase-tools__error" role="alert" data-testid="phase-apply-error">
            {applyError}
          </p>
        )}
      </section>
    </div>
  );
}
