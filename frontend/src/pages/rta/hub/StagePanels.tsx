/**
 * The smaller stage panels of the hub: listen, L/R match, polarity check,
 * preset finish, and the use and average panels of measurement sources.
 * Each shows its own errors inline; the run itself moves only through the
 * flow controller.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import {
  averageRecords,
  blockFor,
  errorText,
  beginListen,
  endListen,
  listenOutputs,
  type ListenSpeaker,
  type ListenState,
  outputList,
  polaritySummary,
  signedDb,
} from '@/measurement';
import type { MeasurementDevicePort, MeasurementRecord, WorkspaceStore } from '@/measurement';
import { CONFIDENCE_MARGIN_DB } from '@/tuning';
import { formatDb, formatHz, WorkspacePlot, formatGrouped } from '@/ui';
import type { LrMatchReview, StereoCheck } from './lrMatchView';
import { rtaFocus } from '../focusStore';

type Obj = Record<string, unknown>;

// ------------------------------------------------------------------ listen

const LISTEN_SOURCES = ['keep', 'auto', 'bluetooth', 'usb', 'spdif'] as const;

export interface ListenPanelProps {
  settings: Obj;
  speakers: readonly ListenSpeaker[];
  device: MeasurementDevicePort | null;
  /** Continues the recipe after the session has ended. */
  onContinue(): void;
  /** Why outputs cannot be unmuted now (a measurement holds the amplifier), or null. */
  refusal?: string | null;
}

export function ListenPanel({ settings, speakers, device, onContinue, refusal = null }: ListenPanelProps) {
  const { t } = useTranslation();
  const [unmute, setUnmute] = useState<'all' | 'filter'>(settings.listenUnmute === 'all' ? 'all' : 'filter');
  const [source, setSource] = useState<string>(
    typeof settings.listenSource === 'string' && (LISTEN_SOURCES as readonly string[]).includes(settings.listenSource)
      ? settings.listenSource
      : 'keep',
  );
  const [busy, setBusy] = useState(false);
  const [applying, setApplying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [playing, setPlaying] = useState<number[] | null>(null);
  const session = useRef<ListenState | null>(null);
  const deviceRef = useRef(device);
  deviceRef.current = device;
  const chosen = useMemo(
    () => ({ ...settings, listenUnmute: unmute, listenSource: source }),
    [settings, unmute, source],
  );
  const outputs = useMemo(() => {
    try {
      return listenOutputs(speakers, chosen, device?.outputCount() ?? null);
    } catch {
      return [];
    }
  }, [speakers, chosen, device]);

  // Leaving the panel ends an open session; a failed restore stays on screen through the RTA page's notice.
  useEffect(
    () => () => {
      const open = session.current;
      const d = deviceRef.current;
      if (!open || open.restored || !d) return;
      endListen(open, d).catch((e) => rtaFocus.recordRestoreError('listen', e));
    },
    [],
  );

  const apply = async () => {
    if (!device || refusal) return;
    setError(null);
    if (!outputs.length) {
      setError(t('rtaSuite.pipeline.listen.noChannels'));
      return;
    }
    setBusy(true);
    setApplying(true);
    try {
      session.current = await beginListen({
        speakers,
        settings: chosen,
        device,
        prior: session.current && !session.current.restored ? session.current : null,
        onState: (s) => (session.current = s),
      });
      setPlaying(outputs);
    } catch (e) {
      const code = (e as { code?: string } | null)?.code;
      setError(
        code === 'listen-no-channels'
          ? t('rtaSuite.pipeline.listen.noChannels')
          : t('rtaSuite.pipeline.listen.applyFailed', { error: describeError(e) }),
      );
    } finally {
      setBusy(false);
      setApplying(false);
    }
  };
  const finish = async () => {
    setError(null);
    const open = session.current;
    if (open && !open.restored && device) {
      setBusy(true);
      try {
        await endListen(open, device);
      } catch (e) {
        setBusy(false);
        setError(t('rtaSuite.pipeline.listen.endFailed', { error: describeError(e) }));
        return;
      }
      setBusy(false);
    }
    session.current = null;
    setPlaying(null);
    onContinue();
  };

  return (
    <section className="zuno-hub-card" data-testid="listen-panel">
      <h3>{t('rtaSuite.pipeline.listen.title')}</h3>
      <p className="zuno-hub-muted">{t('rtaSuite.pipeline.listen.hint')}</p>
      <fieldset className="zuno-hub-row" disabled={busy}>
        <legend>{t('rtaSuite.pipeline.listen.unmute')}</legend>
        {(['filter', 'all'] as const).map((v) => (
          <label key={v} className="zuno-hub-check">
            <input type="radio" name="listen-unmute" checked={unmute === v} onChange={() => setUnmute(v)} />
            {t(v === 'all' ? 'rtaSuite.pipeline.listen.unmuteAll' : 'rtaSuite.pipeline.listen.unmuteFilter')}
          </label>
        ))}
      </fieldset>
      <label>
        {t('rtaSuite.pipeline.listen.source')}{' '}
        <select value={source} disabled={busy} onChange={(e) => setSource(e.target.value)}>
          {LISTEN_SOURCES.map((s) => (
            <option key={s} value={s}>
              {t(`rtaSuite.pipeline.listen.source.${s}`)}
            </option>
          ))}
        </select>
      </label>
      <p data-testid="listen-count" title={t('rtaSuite.pipeline.listen.channels')}>
        {t('app.rtaSuite.pipeline.listen.count', { count: outputs.length })}
      </p>
      {playing && <p role="status">{t('rtaSuite.pipeline.listen.active', { outputs: outputList(playing) })}</p>}
      {error && (
        <p role="alert" className="zuno-hub-error">
          {error}
        </p>
      )}
      <div className="zuno-hub-row">
        <button
          type="button"
          data-testid="listen-apply"
          disabled={busy || !device || refusal !== null}
          title={refusal ?? (device ? undefined : t('app.rtaSuite.hub.needDsp'))}
          onClick={() => void apply()}
        >
          {t(applying ? 'rtaSuite.pipeline.listen.applying' : 'rtaSuite.pipeline.listen.apply')}
        </button>
        <button
          type="button"
          className="is-primary"
          data-testid="listen-continue"
          disabled={busy}
          onClick={() => void finish()}
        >
          {t('app.rtaSuite.pipeline.listen.continue')}
        </button>
      </div>
    </section>
  );
}

// ---------------------------------------------------------------- L/R match

/** Curves of the whole-system review, in the colours the EQ preview gives the system sum. */
const LR_CURVES = [
  { id: 'measured', color: 'rgba(246, 224, 94, 0.55)', width: 1.4 },
  { id: 'predicted', color: '#f6e05e', width: 2.4 },
  { id: 'target', color: '#53d18c', width: 2, dash: [6, 4] },
] as const;

export function MatchLrPanel({
  budget,
  review = null,
}: {
  budget: { eqSolveMaxBands: number; lrMatchReserveBands: number };
  /** The figures of the run's L/R preview, once there is one. */
  review?: LrMatchReview | null;
}) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const db = (v: number | null, signed = false) => (v === null ? '—' : formatDb(v, lang, { signed }));
  const total = review?.total;
  const prediction = review?.prediction ?? null;
  const traces = useMemo(
    () =>
      prediction
        ? LR_CURVES.map((c) => ({
            ...c,
            dash: 'dash' in c ? [...c.dash] : undefined,
            label: t(`app.rtaSuite.pipeline.matchLr.curve.${c.id}`),
            freq: prediction.freq,
            values: prediction[`${c.id}Db`],
          }))
        : [],
    [prediction, t],
  );
  const yRange = useMemo(() => {
    if (!prediction) return { yMin: -60, yMax: 10 };
    const shown = traces.flatMap((tr) =>
      Array.from(tr.values).filter((v, i) => Number.isFinite(v) && tr.freq[i] >= 20 && tr.freq[i] <= 20000),
    );
    const top = Math.ceil(Math.max(...shown) + 6);
    return { yMin: top - 40, yMax: top };
  }, [prediction, traces]);
  return (
    <section className="zuno-hub-card" data-testid="match-lr-panel">
      <h3>{t('rtaSuite.guided.matchLr.title')}</h3>
      <p className="zuno-hub-muted">{t('rtaSuite.pipeline.matchLr.hint')}</p>
      <p data-testid="match-lr-budget">
        {t('rtaSuite.pipeline.matchLr.budgetHint', {
          used: budget.eqSolveMaxBands,
          free: budget.lrMatchReserveBands,
          total: budget.eqSolveMaxBands + budget.lrMatchReserveBands,
        })}
      </p>
      {review && (
        <div data-testid="match-lr-review">
          <p data-testid="match-lr-mismatch">
            {t('rtaSuite.guided.matchLr.mismatch', { db: db(review.mismatchRmsDb) })}
          </p>
          <p data-testid="match-lr-total">
            {total?.kind === 'measured'
              ? t('app.rtaSuite.pipeline.matchLr.totalAbove', {
                  db: db(total.excessRmsDb),
                  worst: db(total.worstExcessDb),
                  hz: total.worstExcessHz === null ? '—' : formatHz(total.worstExcessHz, lang, { hzDecimals: 0 }),
                })
              : total?.kind === 'unusable'
                ? t('app.rtaSuite.pipeline.matchLr.totalUnusable', {
                    reason: t(`app.rtaSuite.pipeline.matchLr.totalReason.${total.reason}`, {
                      defaultValue: total.reason,
                    }),
                  })
                : t('app.rtaSuite.pipeline.matchLr.totalNone')}
          </p>
          {review.ways.length > 0 && (
            <table className="zuno-hub-table" data-testid="match-lr-ways">
              <caption>{t('app.rtaSuite.pipeline.matchLr.ways')}</caption>
              <tbody>
                {review.ways.map((w) => (
                  <tr key={w.way}>
                    <td>{w.label}</td>
                    <td>{db(w.levelCutDb, true)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {prediction ? (
            <figure data-testid="match-lr-plot">
              <WorkspacePlot
                view="spl"
                label={t('app.rtaSuite.pipeline.matchLr.plotLabel')}
                height={200}
                traces={traces}
                bands={[{ from: prediction.band.minHz, to: prediction.band.maxHz }]}
                axes={{ xMin: 20, xMax: 20000, xLog: true, ...yRange }}
                units={{ x: 'Hz', y: 'dB' }}
              />
              <TraceLegend traces={traces} />
            </figure>
          ) : (
            <p className="zuno-hub-muted" data-testid="match-lr-no-prediction">
              {t('app.rtaSuite.pipeline.matchLr.noPrediction')}
            </p>
          )}
        </div>
      )}
    </section>
  );
}

// ------------------------------------------------------------- stereo check

/** Left, right and their target in the EQ preview's colours for the other side, the after curve and the target. */
const STEREO_CURVES = [
  { id: 'left', key: 'leftDb', color: '#63a9ff', width: 1.8 },
  { id: 'right', key: 'rightDb', color: '#ff7442', width: 1.8 },
  { id: 'target', key: 'targetDb', color: '#53d18c', width: 2, dash: [6, 4] },
] as const;

/**
 * The stereo check: the whole system's left and right takes against their
 * shared target, the correction each side would still need (RMS), the gap
 * between the sides, where they pull against each other, and the leftover
 * correction per side, which the match does not write by itself.
 */
export function StereoCheckPanel({ stereo }: { stereo: StereoCheck }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const db = (v: number | null) => (v === null ? '—' : formatGrouped(v, 1, lang));
  const curves = stereo.curves;
  const traces = useMemo(
    () =>
      curves
        ? STEREO_CURVES.map((c) => ({
            id: c.id,
            color: c.color,
            width: c.width,
            dash: 'dash' in c ? [...c.dash] : undefined,
            label: t(`rtaSuite.stereo.${c.id}`),
            freq: curves.freq,
            values: curves[c.key],
          }))
        : [],
    [curves, t],
  );
  const corrections = useMemo(
    () =>
      curves
        ? (['left', 'right'] as const).map((side) => ({
            id: `${side}-correction`,
            color: STEREO_CURVES.find((c) => c.id === side)!.color,
            width: 1.6,
            label: t(`rtaSuite.stereo.${side}`),
            freq: curves.freq,
            values: side === 'left' ? curves.correctionLeftDb : curves.correctionRightDb,
          }))
        : [],
    [curves, t],
  );
  const levelRange = useMemo(() => {
    const shown = traces.flatMap((tr) =>
      Array.from(tr.values).filter((v, i) => Number.isFinite(v) && tr.freq[i] >= 20 && tr.freq[i] <= 20000),
    );
    if (!shown.length) return { yMin: -60, yMax: 10 };
    const top = Math.ceil(Math.max(...shown) + 6);
    return { yMin: top - 40, yMax: top };
  }, [traces]);
  const band = curves ? [{ from: curves.band.minHz, to: curves.band.maxHz }] : [];
  return (
    <section className="zuno-hub-card" data-testid="stereo-panel">
      <h3>{t('rtaSuite.stereo.title')}</h3>
      <h4>{t('rtaSuite.stereo.heading')}</h4>
      <p className="zuno-hub-muted">{t('rtaSuite.stereo.hint')}</p>
      <ul data-testid="stereo-figures">
        <li>{t('rtaSuite.stereo.leftRms', { db: db(stereo.leftRmsDb) })}</li>
        <li>{t('rtaSuite.stereo.rightRms', { db: db(stereo.rightRmsDb) })}</li>
        <li>{t('rtaSuite.stereo.mismatch', { db: db(stereo.mismatchRmsDb) })}</li>
        {stereo.opposition && (
          <li data-testid="stereo-opposition">
            {t('rtaSuite.stereo.opposition')}{' '}
            {t('rtaSuite.stereo.atHz', { hz: formatGrouped(Math.round(stereo.opposition.hz), 0, lang) })} (
            {t('rtaSuite.stereo.left')} {formatDb(stereo.opposition.leftDb, lang, { signed: true })} ·{' '}
            {t('rtaSuite.stereo.right')} {formatDb(stereo.opposition.rightDb, lang, { signed: true })})
          </li>
        )}
      </ul>
      {curves && (
        <figure data-testid="stereo-plot">
          <WorkspacePlot
            view="spl"
            label={t('rtaSuite.stereo.heading')}
            height={200}
            traces={traces}
            bands={band}
            axes={{ xMin: 20, xMax: 20000, xLog: true, ...levelRange }}
            units={{ x: 'Hz', y: 'dB' }}
          />
          <TraceLegend traces={traces} />
        </figure>
      )}
      <h4>{t('rtaSuite.stereo.restTitle')}</h4>
      <p className="zuno-hub-muted" data-testid="stereo-rest-hint">
        {t('rtaSuite.stereo.restHint', {
          boost: formatGrouped(stereo.maximumBoostDb, 0, lang),
          cut: formatGrouped(stereo.maximumCutDb, 0, lang),
        })}
      </p>
      {curves && (
        <figure data-testid="stereo-rest-plot">
          <WorkspacePlot
            view="spl"
            label={t('rtaSuite.stereo.corrAxis')}
            height={140}
            traces={corrections}
            bands={band}
            axes={{
              xMin: 20,
              xMax: 20000,
              xLog: true,
              yMin: -stereo.maximumCutDb - 3,
              yMax: stereo.maximumBoostDb + 3,
            }}
            units={{ x: 'Hz', y: 'dB' }}
          />
          <figcaption className="zuno-hub-legend">{t('rtaSuite.stereo.corrAxis')}</figcaption>
        </figure>
      )}
    </section>
  );
}

// ----------------------------------------------------------- polarity check

export function PolarityCheckPanel({ plan, result }: { plan: unknown; result: unknown }) {
  const { t, i18n } = useTranslation();
  const one = (value: number) => formatGrouped(value, 1, i18n.language);
  const summary = polaritySummary(plan, result);
  const margin = summary?.marginDb ?? CONFIDENCE_MARGIN_DB;
  return (
    <section className="zuno-hub-card" data-testid="polarity-panel">
      <h3>{t('app.rtaSuite.pipeline.polarity.title')}</h3>
      <p className="zuno-hub-muted">
        {t('rtaSuite.pipeline.polarityCheck.hint', { seconds: 10, margin: one(margin) })}
      </p>
      {!summary ? (
        <p className="zuno-hub-muted">{t('app.rtaSuite.pipeline.polarity.empty')}</p>
      ) : (
        <>
          <table className="zuno-hub-table">
            <thead>
              <tr>
                <th>{t('rtaSuite.guided.polarityCheck.handoff')}</th>
                <th>{t('rtaSuite.guided.polarityCheck.side')}</th>
                <th>{t('rtaSuite.guided.polarityCheck.normal')}</th>
                <th>{t('rtaSuite.guided.polarityCheck.inverted')}</th>
                <th>{t('rtaSuite.guided.polarityCheck.delta')}</th>
                <th>{t('rtaSuite.guided.polarityCheck.decision')}</th>
              </tr>
            </thead>
            <tbody>
              {summary.rows.map((r) => (
                <tr key={r.handoffId}>
                  <td>
                    {r.label}
                    {r.cornerHz !== null && ` · ${Math.round(r.cornerHz)} Hz`}
                  </td>
                  <td>{r.side && t(`rtaSuite.guided.polarityCheck.sideName.${r.side}`, { defaultValue: r.side })}</td>
                  <td>{signedDb(r.normalDb, one)}</td>
                  <td>{signedDb(r.invertedDb, one)}</td>
                  <td>{signedDb(r.deltaDb, one)}</td>
                  <td>
                    {t(`rtaSuite.guided.polarityCheck.applied.${r.applied}`)}
                    {r.unifiedBy &&
                      ` (${t(`rtaSuite.guided.polarityCheck.unifiedBy.${r.unifiedBy}`, { defaultValue: r.unifiedBy })})`}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {summary.asymmetric && (
            <p className="zuno-hub-warning">{t('rtaSuite.guided.polarityCheck.asymmetricWarning')}</p>
          )}
          {summary.conflicts.map((c, i) => (
            <p key={i} className="zuno-hub-warning">
              {t('rtaSuite.guided.polarityCheck.conflictWarningOutputsOnly', { outputs: outputList(c) })}
            </p>
          ))}
          <p data-testid="polarity-changed">
            {summary.changed.length
              ? t('rtaSuite.guided.polarityCheck.changed', { outputs: outputList(summary.changed) })
              : t('rtaSuite.guided.polarityCheck.unchanged')}
          </p>
        </>
      )}
    </section>
  );
}

// ------------------------------------------------------------- preset finish

export interface PresetFinishPanelProps {
  stash: Obj | null;
  /** The flow's finish operation; absent where the run cannot carry it out. */
  onAction?: (action: 'save' | 'restore') => Promise<void>;
}

export function PresetFinishPanel({ stash, onAction }: PresetFinishPanelProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const channels = Array.isArray(stash?.channels) ? stash.channels : [];
  const layers = Array.isArray(stash?.savedLayers) ? (stash.savedLayers as unknown[]).map(String) : [];
  const run = async (action: 'save' | 'restore') => {
    if (!onAction) return;
    setBusy(true);
    setError(null);
    try {
      await onAction(action);
    } catch (e) {
      setError(describeError(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="zuno-hub-card" data-testid="preset-finish-panel">
      <h3>{t('rtaSuite.pipeline.preset.finishTitle')}</h3>
      <p className="zuno-hub-muted">
        {layers.length
          ? t('rtaSuite.pipeline.preset.savedLayers', {
              layers: layers.map((l) => t(`rtaSuite.pipeline.preset.layer.${l}`, { defaultValue: l })).join(', '),
            })
          : t('app.rtaSuite.pipeline.presetFinish.noLayers')}
      </p>
      {!onAction && <p className="zuno-hub-muted">{t('app.rtaSuite.pipeline.presetFinish.unavailable')}</p>}
      {error && (
        <p role="alert" className="zuno-hub-error">
          {error}
        </p>
      )}
      <div className="zuno-hub-row">
        <button
          type="button"
          data-testid="preset-finish-save"
          disabled={busy || !onAction}
          onClick={() => void run('save')}
        >
          {t('rtaSuite.pipeline.preset.finish.save')}
        </button>
        <button
          type="button"
          data-testid="preset-finish-restore"
          disabled={busy || !onAction || channels.length === 0}
          title={channels.length === 0 ? t('app.rtaSuite.pipeline.presetFinish.restoreNeedsStash') : undefined}
          onClick={() => void run('restore')}
        >
          {t('rtaSuite.pipeline.preset.finish.restore')}
        </button>
      </div>
    </section>
  );
}

// -------------------------------------------------------- use and average

const nodeOf = (r: Obj): string | null => {
  const capture = r.capture as Obj | null | undefined;
  const node = capture?.recipeNodeId ?? r.recipeNodeId;
  return typeof node === 'string' ? node : null;
};

export interface MeasurementSourcePanelProps {
  mode: 'use' | 'average';
  nodeId: string | null;
  /** The nodes the block reads (resolved through the recipe graph). */
  sourceNodes: readonly string[];
  store: WorkspaceStore;
  records: readonly MeasurementRecord[];
}

export function MeasurementSourcePanel({ mode, nodeId, sourceNodes, store, records }: MeasurementSourcePanelProps) {
  const { t } = useTranslation();
  const candidates = useMemo(
    () =>
      records.filter((r) => {
        const n = nodeOf(r);
        return sourceNodes.length === 0 ? true : n !== null && sourceNodes.includes(n);
      }),
    [records, sourceNodes],
  );
  // a "use" block starts from the measurement its node is bound to
  const [chosen, setChosen] = useState<string[]>(() =>
    mode === 'use' && nodeId ? (store.getState().workspace.recipeBindings[nodeId] ?? []) : [],
  );
  const [notice, setNotice] = useState<string | null>(null);
  const selected = candidates.filter((r) => chosen.includes(r.id));
  const stageId = mode === 'use' ? 'use-measurement' : 'average-measurement';
  const issues = (blockFor(stageId)?.validate({ records: selected, sources: selected.map((r) => r.id) }) ?? [])
    .map((i) => errorText(new Error(i.message)))
    .join(' · ');
  const toggle = (id: string) =>
    setChosen((c) => (mode === 'use' ? [id] : c.includes(id) ? c.filter((x) => x !== id) : [...c, id]));
  const average = () => {
    try {
      const [made] = averageRecords(selected, nodeId);
      if (!made) return;
      const added = store.addRecord(made as Partial<MeasurementRecord>);
      setNotice(t('app.rtaSuite.pipeline.source.averaged', { name: String(added.name ?? added.id) }));
    } catch (e) {
      setNotice(describeError(e));
    }
  };
  return (
    <section className="zuno-hub-card" data-testid={`${mode}-measurement-panel`}>
      <h3>
        {t(mode === 'use' ? 'app.rtaSuite.pipeline.source.useTitle' : 'app.rtaSuite.pipeline.source.averageTitle')}
      </h3>
      <p className="zuno-hub-muted">
        {t(mode === 'use' ? 'app.rtaSuite.pipeline.source.useHint' : 'app.rtaSuite.pipeline.source.averageHint')}
      </p>
      {sourceNodes.length > 0 && (
        <p className="zuno-hub-muted">{t('app.rtaSuite.pipeline.source.from', { nodes: sourceNodes.join(', ') })}</p>
      )}
      {candidates.length === 0 ? (
        <p className="zuno-hub-muted">{t('app.rtaSuite.pipeline.source.none')}</p>
      ) : (
        <ul className="zuno-hub-list">
          {candidates.map((r) => (
            <li key={r.id}>
              <label className="zuno-hub-check">
                <input
                  type={mode === 'use' ? 'radio' : 'checkbox'}
                  name={`source-${nodeId ?? mode}`}
                  checked={chosen.includes(r.id)}
                  onChange={() => {
                    toggle(r.id);
                    if (mode !== 'use') return;
                    // the chosen measurement is what the node passes on
                    if (nodeId) store.setRecipeBinding(nodeId, [r.id]);
                    store.focus(r.id);
                  }}
                />
                {String(r.name ?? r.id)}
              </label>
            </li>
          ))}
        </ul>
      )}
      {issues && (
        <p className="zuno-hub-warning" data-testid="source-issues">
          {issues}
        </p>
      )}
      {mode === 'average' && (
        <button type="button" disabled={!!issues} onClick={average}>
          {t('app.rtaSuite.pipeline.source.average')}
        </button>
      )}
      {notice && <p role="status">{notice}</p>}
    </section>
  );
}

/** The legend under a plot: each trace's label in its colour. */
function TraceLegend({ traces }: { traces: readonly { id: string; color?: string; label?: string }[] }) {
  return (
    <figcaption className="zuno-hub-legend">
      {traces.map((tr) => (
        <span key={tr.id} style={{ color: tr.color }}>
          {tr.label}
        </span>
      ))}
    </figcaption>
  );
}
