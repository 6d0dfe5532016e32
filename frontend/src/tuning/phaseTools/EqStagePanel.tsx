/**
 * The EQ stage as a workspace tool: the chosen sweeps are equalised at once
 * (one system target level, stereo pairs placed against each other), each
 * channel's proposal is drawn against its measurement and target, its bands
 * can be edited within the solver's limits, and the result is handed to the
 * page, which writes it as a trial.
 */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import type { MeasurementRecord } from '@/measurement';
import { paletteColor, type PlotAxes, type PlotTrace, WorkspacePlot, formatFixed } from '@/ui';
import type { ProtectionProfile } from '../channelEq';
import { applyEqEdit, previewEq, solveEqStage } from '../eqStage';
import type { CurrentSpeaker } from './manualAlign';
import { trialFailureText } from './phaseTrials';
import { captureOf, newestFirst } from './records';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface EqBandRow {
  mode: string;
  freq: number;
  gain: number;
  q: number;
}

export interface EqStagePanelProps {
  records: readonly MeasurementRecord[];
  plotted: readonly string[];
  targetCurveId: string | null;
  speakers: readonly CurrentSpeaker[] | null;
  connected: boolean;
  captureActive: boolean;
  /** Writes each channel's EQ as a trial; rejects with the reason. */
  onApplyEq(channels: Obj[]): Promise<void>;
}

const isSweep = (r: MeasurementRecord) =>
  r.kind === 'sweep' && Array.isArray(r.magnitude) && (r.magnitude as unknown[]).length > 0;

/** A workspace record as the EQ stage reads it: the capture's protection flags on the record. */
export function stageRecord(r: MeasurementRecord): Obj {
  const c = captureOf(r);
  return {
    ...r,
    measurementProtection: c.measurementProtection ?? r.measurementProtection,
    protectionMode: c.protectionMode ?? r.protectionMode,
  };
}

const filtersOf = (p: Obj): EqBandRow[] => {
  const set = isObj(p.hardwareFilterSet) ? p.hardwareFilterSet : {};
  return (Array.isArray(set.filters) ? (set.filters as Obj[]) : []).map((b) => ({
    mode: typeof b.mode === 'string' ? b.mode : 'Parametric',
    freq: Number(b.freq),
    gain: Number(b.gain),
    q: Number(b.q),
  }));
};

export function EqStagePanel(p: EqStagePanelProps) {
  const { t, i18n } = useTranslation();
  const num = (v: number, d: number) => formatFixed(v, d, i18n.language);
  const sweeps = useMemo(() => newestFirst(p.records.filter(isSweep)), [p.records]);
  const [chosen, setChosen] = useState<string[]>(() => sweeps.filter((r) => p.plotted.includes(r.id)).map((r) => r.id));
  const [proposals, setProposals] = useState<Record<string, Obj> | null>(null);
  const [current, setCurrent] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editError, setEditError] = useState<string | null>(null);
  const [leftOut, setLeftOut] = useState<string[]>([]);
  const [applying, setApplying] = useState(false);
  const [axes, setAxes] = useState<PlotAxes | null>(null);

  const labelOf = (r: MeasurementRecord) => (typeof r.name === 'string' && r.name ? r.name : r.id);
  const toggle = (id: string) => {
    setProposals(null);
    setChosen((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));
  };
  const solve = () => {
    setError(null);
    setEditError(null);
    const picked = sweeps.filter((r) => chosen.includes(r.id));
    const run = (list: readonly MeasurementRecord[]) =>
      solveEqStage({
        records: list.map(stageRecord),
        speakers: (p.speakers ?? []).map((s) => ({ ...s })),
        targetCurveId: p.targetCurveId,
        allowDeclaredUnprotected: true,
      });
    const show = (channels: Record<string, Obj>) => {
      setProposals(channels);
      setCurrent(Object.keys(channels)[0] ?? null);
    };
    setLeftOut([]);
    try {
      show(run(picked).channels as Record<string, Obj>);
    } catch (e) {
      setProposals(null);
      // One sweep the stage cannot take does not hold back the others: they are equalised together,
      // and the refused ones are named, each with its own reason.
      const refused = picked.flatMap((r) => {
        try {
          run([r]);
          return [];
        } catch (one) {
          return [{ r, reason: describeError(one) }];
        }
      });
      const named = refused.map((x) =>
        t('app.rtaWorkspace.eqStage.refusedSweep', { name: labelOf(x.r), reason: x.reason }),
      );
      const rest = picked.filter((r) => !refused.some((x) => x.r === r));
      if (refused.length && rest.length) {
        try {
          show(run(rest).channels as Record<string, Obj>);
          setLeftOut(named);
          return;
        } catch (again) {
          setError([...named, describeError(again)].join('\n'));
          return;
        }
      }
      setError(named.length ? named.join('\n') : describeError(e));
    }
  };

  const proposal = proposals && current ? proposals[current] : null;
  const record = current ? (p.records.find((r) => r.id === current) ?? null) : null;
  const bands = proposal ? filtersOf(proposal) : [];
  const preview = useMemo(() => {
    if (!proposal) return null;
    try {
      return previewEq(proposal, null, proposal.hardwareFilterSet) as {
        freq: number[];
        beforeDb: number[];
        predictedDb: number[];
        targetDb: number[];
        metrics: { beforeRmsDb: number; predictedRmsDb: number };
      };
    } catch {
      return null;
    }
  }, [proposal]);

  const edit = (index: number, field: 'freq' | 'gain' | 'q', value: number) => {
    if (!proposal || !current || !Number.isFinite(value)) return;
    const next = bands.map((b, i) => (i === index ? { ...b, [field]: value } : b));
    try {
      const edited = applyEqEdit(
        proposal,
        current,
        { filters: next.map((b) => ({ ...b, enabled: true })) },
        (proposal.protectionProfile ?? { ready: false }) as ProtectionProfile,
      );
      setProposals({ ...proposals, [current]: edited });
      setEditError(null);
    } catch (e) {
      setEditError(describeError(e));
    }
  };

  const apply = async () => {
    if (!proposals) return;
    setApplying(true);
    setError(null);
    try {
      await p.onApplyEq(
        Object.entries(proposals).map(([id, prop]) => {
          const r = p.records.find((x) => x.id === id)!;
          return {
            channelIndex: r.channelIndex,
            recordId: id,
            label: typeof r.speakerLabel === 'string' ? r.speakerLabel : labelOf(r),
            eqsBypass: false,
            replaceEq: true,
            eqBands: filtersOf(prop),
          };
        }),
      );
    } catch (e) {
      setError(trialFailureText('app.rtaWorkspace.eqStage.applyFailed', e, i18n));
    } finally {
      setApplying(false);
    }
  };

  const traces: PlotTrace[] = preview
    ? [
        {
          id: 'before',
          label: t('app.rtaWorkspace.eqStage.before'),
          color: paletteColor('spectrum', 1),
          freq: preview.freq,
          values: preview.beforeDb,
          width: 1.4,
          alpha: 0.7,
        },
        {
          id: 'target',
          label: t('app.rtaWorkspace.eqStage.target'),
          color: paletteColor('spectrum', 4),
          freq: preview.freq,
          values: preview.targetDb,
          width: 1.2,
          dash: [6, 4],
        },
        {
          id: 'predicted',
          label: t('app.rtaWorkspace.eqStage.predicted'),
          color: paletteColor('spectrum', 0),
          freq: preview.freq,
          values: preview.predictedDb,
          width: 2.4,
        },
      ]
    : [];
  const yValues = preview ? [...preview.beforeDb, ...preview.predictedDb].filter(Number.isFinite) : [];
  const autoAxes: PlotAxes = {
    xMin: 20,
    xMax: 20000,
    xLog: true,
    yMin: yValues.length ? Math.floor(Math.min(...yValues) / 5) * 5 - 5 : -30,
    yMax: yValues.length ? Math.ceil(Math.max(...yValues) / 5) * 5 + 5 : 10,
  };

  if (sweeps.length === 0)
    return (
      <p className="phase-tools__hint" data-testid="eq-need-sweep">
        {t('app.rtaWorkspace.eqStage.needSweep')}
      </p>
    );
  return (
    <div className="phase-tools__eq" data-testid="eq-stage">
      <fieldset className="phase-tools__records">
        <legend>{t('app.rtaWorkspace.eqStage.records')}</legend>
        {sweeps.map((r) => (
          <label key={r.id}>
            <input
              type="checkbox"
              checked={chosen.includes(r.id)}
              data-testid={`eq-record-${r.id}`}
              onChange={() => toggle(r.id)}
            />
            {labelOf(r)}
          </label>
        ))}
      </fieldset>
      <button type="button" disabled={!chosen.length} data-testid="eq-solve" onClick={solve}>
        {t('rtaWorkspace.eq.solve')}
      </button>
      {error && (
        <p className="phase-tools__error" role="alert" data-testid="eq-error" style={{ whiteSpace: 'pre-line' }}>
          {error}
        </p>
      )}
      {proposals && leftOut.length > 0 && (
        <div className="phase-tools__warning" role="status" data-testid="eq-left-out">
          {t('app.rtaWorkspace.eqStage.leftOut')}
          {leftOut.map((line) => (
            <div key={line}>{line}</div>
          ))}
        </div>
      )}
      {proposals && (
        <>
          <label>
            {t('app.rtaWorkspace.eqStage.channel')}
            <select data-testid="eq-channel" value={current ?? ''} onChange={(e) => setCurrent(e.target.value)}>
              {Object.keys(proposals).map((id) => {
                const r = p.records.find((x) => x.id === id);
                return (
                  <option key={id} value={id}>
                    {r ? labelOf(r) : id}
                  </option>
                );
              })}
            </select>
          </label>
          {preview && (
            <p data-testid="eq-metrics">
              {t('app.rtaWorkspace.eqStage.metrics', {
                before: num(preview.metrics.beforeRmsDb, 1),
                after: num(preview.metrics.predictedRmsDb, 1),
              })}
            </p>
          )}
          <WorkspacePlot
            view="spl"
            testId="eq-plot"
            label={record ? labelOf(record) : ''}
            traces={traces}
            axes={axes ?? autoAxes}
            onAxesChange={(a) => setAxes(a.reset ? null : a)}
            height={210}
          />
          <table className="phase-tools__bands" data-testid="eq-bands">
            <thead>
              <tr>
                <th>{t('app.rtaWorkspace.eqStage.freq')}</th>
                <th>{t('app.rtaWorkspace.eqStage.gain')}</th>
                <th>Q</th>
              </tr>
            </thead>
            <tbody>
              {bands.map((b, i) => (
                <tr key={i}>
                  {(['freq', 'gain', 'q'] as const).map((f) => (
                    <td key={f}>
                      <input
                        type="number"
                        step={f === 'freq' ? 1 : 0.1}
                        value={b[f]}
                        data-testid={`eq-band-${i}-${f}`}
                        onChange={(e) => e.target.value !== '' && edit(i, f, Number(e.target.value))}
                      />
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
          {editError && (
            <p className="phase-tools__error" role="alert" data-testid="eq-edit-error">
              {editError}
            </p>
          )}
          {p.captureActive && <p className="phase-tools__warning">{t('rtaWorkspace.capture.deviceBusy')}</p>}
          {!p.connected && <p className="phase-tools__warning">{t('app.rtaWorkspace.phase.notConnected')}</p>}
          <button
            type="button"
            disabled={!p.connected || p.captureActive || applying}
            data-testid="eq-apply"
            onClick={() => void apply()}
          >
            {applying ? t('app.rtaWorkspace.phase.applying') : t('rtaWorkspace.eq.apply')}
          </button>
        </>
      )}
    </div>
  );
}
