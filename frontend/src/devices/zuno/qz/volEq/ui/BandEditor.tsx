/**
 * The popover editor of one volume-reactive band: on/off, what it follows,
 * its curve (with the plot), attack and release, and the live reading.
 */
import './volEq.css';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { VR_MAX_CURVES, VR_MAX_POINTS, VrCurveMode, VrSource, VrTarget } from '@/devices/zuno/qz/protocol/constants';
import { isValidVrCurve, type VrCurve, type VrEntry } from '@/devices/zuno/qz/protocol/volEq';
import { useModelChanges } from '@/sessions';
import { HorizontalFader, useFormatFixed } from '@/ui';
import { CURVE_SHAPES, addPoint, cloneCurve, defaultCurve, removePoint, sameCurve, timeStepOf } from '../curves';
import { CHANNEL_FULL, TABLE_FULL } from '../volEqModel';
import { Debounced, LatestValueQueue, Throttled } from '../writeQueue';
import {
  bandStatus,
  chipFrequency,
  curveUseCount,
  curveUsers,
  signedGain,
  sourceChoices,
  switchOnRefusal,
  workingEntry,
  type BandStatus,
} from './bandEditorLogic';
import { CurveEditor } from './CurveEditor';
import type { VolEqView } from './extension';
import { VolEqPreview } from './PreviewPane';

export const ENTRY_DEBOUNCE_MS = 150;
export const CURVE_THROTTLE_MS = 150;

type Translate = (key: string, params?: Record<string, unknown>) => string;

/** A refusal of the model in the page's language. */
export function refusalText(refusal: string, t: Translate): string {
  if (refusal === TABLE_FULL) return t('volEq.tableFull');
  if (refusal === CHANNEL_FULL) return t('volEq.hint.full');
  const taken = /^Band (\d+) on this channel/.exec(refusal);
  if (taken) return t('app.qzService.volEq.bandTaken', { n: Number(taken[1]) });
  return refusal;
}

/** The text key of each state of a band. */
const STATUS_KEYS: Record<BandStatus, string> = {
  off: 'volEq.status.off',
  on: 'volEq.status.on',
  active: 'volEq.status.engaged',
};

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** "Out 2 band 3" and friends for an entry, counted from 1. */
export function entryName(e: VrEntry, t: Translate): string {
  const key =
    e.target === VrTarget.Output
      ? 'volEq.bandRef.output'
      : e.target === VrTarget.DigitalInput
        ? 'volEq.bandRef.digital'
        : 'volEq.bandRef.analog';
  return t(key, { ch: e.channel + 1, band: e.band + 1 });
}

export interface VolEqBandEditorProps {
  view: VolEqView;
  band: number;
  onClose(): void;
}

export function VolEqBandEditor({ view, band, onClose }: VolEqBandEditorProps) {
  const { t, i18n } = useTranslation();
  const fmt = useFormatFixed();
  const { model } = view;
  useModelChanges(model);
  const scope = view.scope();
  const target = scope?.target ?? VrTarget.Output;
  const channel = scope?.channel ?? 0;
  const info = model.getBandInfo(target, channel, band);
  const bound = info.entry !== null;

  const [entry, setEntry] = useState<VrEntry>(() =>
    workingEntry(info, target, channel, band, model.firstUnusedCurve()),
  );
  const [curve, setCurve] = useState<VrCurve>(() => {
    const stored = model.curves[entry.curveId];
    return stored && stored.points.length > 0 ? cloneCurve(stored) : defaultCurve();
  });
  const [selected, setSelected] = useState<number | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState(false);

  const writers = useRef<{
    entry: Debounced<VrEntry>;
    curve: Throttled<{ id: number; curve: VrCurve }>;
  } | null>(null);
  if (!writers.current) {
    const entryQueue = new LatestValueQueue<VrEntry>(
      async (next) => {
        const refusal = await model.bindBand(next);
        if (refusal) setError(refusalText(refusal, t));
      },
      (e) => setError(message(e)),
    );
    const curveQueue = new LatestValueQueue<{ id: number; curve: VrCurve }>(
      async ({ id, curve: next }) => {
        if (!isValidVrCurve(next)) {
          setError(t('volEq.invalidCurve'));
          return;
        }
        await model.saveCurve(id, next);
      },
      (e) => setError(message(e)),
    );
    writers.current = {
      entry: new Debounced(entryQueue, ENTRY_DEBOUNCE_MS, view.timers),
      curve: new Throttled(curveQueue, CURVE_THROTTLE_MS, view.timers),
    };
  }
  const w = writers.current;

  // Whatever is still waiting is written when the editor goes away.
  useEffect(
    () => () => {
      void w.entry.flush();
      void w.curve.flush();
    },
    [w],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const editEntry = (change: Partial<VrEntry>) => {
    const next = { ...entry, ...change };
    setEntry(next);
    setError(null);
    if (bound) w.entry.push(next);
  };

  const editCurve = (next: VrCurve, commit: boolean) => {
    setCurve(next);
    setError(null);
    if (!bound) return;
    const value = { id: entry.curveId, curve: next };
    if (commit) w.curve.commit(value);
    else w.curve.push(value);
  };

  const chooseCurve = (id: number) => {
    const stored = model.curves[id];
    const unused = !stored || stored.points.length === 0;
    const next = unused ? defaultCurve() : cloneCurve(stored);
    setCurve(next);
    setSelected(null);
    if (unused && bound) w.curve.commit({ id, curve: next });
    editEntry({ curveId: id });
  };

  const ownCopy = async () => {
    const free = model.firstUnusedCurve();
    if (free < 0) {
      setError(t('volEq.noFreeCurve'));
      return;
    }
    try {
      if (bound) {
        await w.curve.flush();
        await model.saveCurve(free, curve);
      }
      editEntry({ curveId: free });
    } catch (e) {
      setError(message(e));
    }
  };

  const addOne = () => {
    const result = addPoint(curve);
    if ('refusal' in result) {
      setNotice(t('app.qzService.volEq.maxPoints'));
      return;
    }
    editCurve(result.curve, true);
    setSelected(result.selected);
  };

  const removeSelected = () => {
    if (selected === null) return;
    const next = removePoint(curve, selected);
    if (!next) {
      setNotice(t('volEq.hint.min'));
      return;
    }
    setSelected(null);
    editCurve(next, true);
  };

  const switchOn = async () => {
    const refusal = switchOnRefusal(bound, model.channelBindingCount(target, channel), model.freeSlots());
    if (refusal) {
      setError(refusalText(refusal, t));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await w.curve.flush();
      const stored = model.curves[entry.curveId];
      if (!stored || !sameCurve(stored, curve)) {
        if (!isValidVrCurve(curve)) {
          setError(t('volEq.invalidCurve'));
          return;
        }
        await model.saveCurve(entry.curveId, curve);
      }
      const result = await model.bindBand(entry);
      if (result) setError(refusalText(result, t));
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };

  const switchOff = async () => {
    setBusy(true);
    setError(null);
    try {
      await w.entry.flush();
      await model.unbindBand(target, channel, band);
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };

  const close = () => {
    void Promise.all([w.entry.flush(), w.curve.flush()]).finally(onClose);
  };

  const eqBand = view.band(band);
  const chip = t('volEq.bandChipTitle', {
    n: band + 1,
    freq: eqBand ? chipFrequency(eqBand.freq, i18n.language) : '—',
    gain: eqBand ? signedGain(eqBand.gain, i18n.language) : '—',
  });
  const status = bandStatus(info);
  const boundHere = model.entries
    .filter((e) => e.target === target && e.channel === channel)
    .map((e) => e.band)
    .sort((a, b) => a - b);

  if (!bound && boundHere.length >= 5) {
    return (
      <div className="zuno-vreq" role="dialog" aria-label={t('volEq.title')}>
        <p className="zuno-vreq__error">{t('app.qzService.volEq.channelFullLong')}</p>
        <p>
          {t('app.qzService.volEq.onThisChannel')} {boundHere.map((b) => t('volEq.bandLabel', { n: b + 1 })).join(', ')}
        </p>
        <button type="button" onClick={onClose}>
          {t('volEq.close')}
        </button>
      </div>
    );
  }

  const shape = CURVE_SHAPES.find((s) => sameCurve(s.curve, curve));
  const users = curveUsers(model.entries, entry.curveId, info.entryIndex);
  const db = (step: number) => `${step >= 0 ? '+' : ''}${fmt(step / 10, 1)}`;
  const sourceLabel = (s: VrSource) => {
    switch (s) {
      case VrSource.InputSum:
        return t('volEq.source.inputSum');
      case VrSource.OutputSum:
        return t('volEq.source.outputSum');
      case VrSource.InputChannel:
        return t('volEq.source.legacyInputChannel', { n: entry.sourceChannel + 1 });
      default:
        return t('volEq.source.legacyOutputChannel', { n: entry.sourceChannel + 1 });
    }
  };

  return (
    <div className="zuno-vreq" role="dialog" aria-label={t('volEq.title')} data-band={band}>
      <header className="zuno-vreq__head">
        <strong>{t('volEq.title')}</strong>
        <span className="zuno-vreq__chip">{chip}</span>
        <span className={`zuno-vreq__status is-${status}`} data-status={status}>
          {t(STATUS_KEYS[status])}
        </span>
        <span className="zuno-vreq__spacer" />
        <button type="button" aria-pressed={preview} onClick={() => setPreview((p) => !p)}>
          {t('app.qzService.volEq.preview')}
        </button>
        <button type="button" onClick={close}>
          {t('volEq.close')}
        </button>
      </header>
      <p className="zuno-vreq__intro">{t('volEq.intro')}</p>
      <div className="zuno-vreq__switch">
        <button
          type="button"
          className={bound ? 'is-active' : undefined}
          aria-pressed={bound}
          disabled={busy}
          onClick={() => void (bound ? switchOff() : switchOn())}
        >
          {bound ? t('volEq.disable') : t('volEq.enable')}
        </button>
        <span className="zuno-vreq__note">{bound ? t('volEq.liveNote') : t('volEq.offNote')}</span>
      </div>
      {preview && <VolEqPreview view={view} onClose={() => setPreview(false)} />}
      <div className="zuno-vreq__row">
        <span>{t('volEq.preset.label')}</span>
        {CURVE_SHAPES.map((s) => (
          <button
            key={s.id}
            type="button"
            className="zuno-vreq__shape"
            aria-pressed={shape?.id === s.id}
            onClick={() => {
              setSelected(null);
              editCurve(cloneCurve(s.curve), true);
            }}
          >
            {t(s.labelKey)}
          </button>
        ))}
      </div>
      <div className="zuno-vreq__row">
        <span>{t('volEq.mode')}</span>
        {[VrCurveMode.Interp, VrCurveMode.Step].map((mode) => (
          <button
            key={mode}
            type="button"
            aria-pressed={curve.mode === mode}
            onClick={() => editCurve({ mode, points: curve.points.map((p) => ({ ...p })) }, true)}
          >
            {mode === VrCurveMode.Interp ? t('volEq.modeInterp') : t('volEq.modeStep')}
          </button>
        ))}
        <span className="zuno-vreq__spacer" />
        <button type="button" title={t('volEq.point.addTitle')} onClick={addOne}>
          {t('volEq.point.add')}
        </button>
        <button type="button" disabled={selected === null} onClick={removeSelected}>
          {t('volEq.point.remove')}
        </button>
      </div>
      <CurveEditor
        curve={curve}
        onChange={editCurve}
        selected={selected}
        onSelect={setSelected}
        liveLevel={bound ? info.levelDb : null}
        notice={notice}
        onNotice={setNotice}
      />
      <div className="zuno-vreq__grid">
        <label>
          {t('volEq.source.label')}
          <select
            value={entry.source}
            onChange={(e) => editEntry({ source: Number(e.target.value) as VrSource, sourceChannel: 0 })}
          >
            {sourceChoices(entry).map((s) => (
              <option key={s} value={s}>
                {sourceLabel(s)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('volEq.curve')}
          <select value={entry.curveId} onChange={(e) => chooseCurve(Number(e.target.value))}>
            {Array.from({ length: VR_MAX_CURVES }, (_, id) => {
              const c = model.curves[id];
              return (
                <option key={id} value={id}>
                  {c && c.points.length > 0
                    ? t('volEq.curveUsed', {
                        n: id + 1,
                        points: c.points.length,
                        bands: curveUseCount(model.entries, id),
                      })
                    : t('app.qzService.volEq.curveUnused', { n: id + 1 })}
                </option>
              );
            })}
          </select>
        </label>
        <button type="button" onClick={() => void ownCopy()}>
          {t('volEq.curveCopy')}
        </button>
        {bound && users.length > 0 && (
          <p className="zuno-vreq__note">
            {t('volEq.curveShared', { bands: users.map((u) => entryName(u, t)).join(', ') })}
          </p>
        )}
        <label>
          {t('volEq.attack')}
          <HorizontalFader
            value={entry.attack * 5}
            min={0}
            max={1275}
            step={5}
            ariaLabel={t('volEq.attack')}
            valueText={t('volEq.ms', { ms: entry.attack * 5 })}
            onChange={(ms) => editEntry({ attack: timeStepOf(ms) })}
          />
          <span>{t('volEq.ms', { ms: entry.attack * 5 })}</span>
        </label>
        <label>
          {t('volEq.release')}
          <HorizontalFader
            value={entry.release * 5}
            min={0}
            max={1275}
            step={5}
            ariaLabel={t('volEq.release')}
            valueText={t('volEq.ms', { ms: entry.release * 5 })}
            onChange={(ms) => editEntry({ release: timeStepOf(ms) })}
          />
          <span>{t('volEq.ms', { ms: entry.release * 5 })}</span>
        </label>
      </div>
      <p className="zuno-vreq__live" data-live={bound && info.levelDb !== null ? 'level' : bound ? 'waiting' : 'off'}>
        {bound && info.levelDb !== null && info.deltaStep !== null
          ? t('volEq.preview.live', {
              level: fmt(info.levelDb, 0),
              delta: db(info.deltaStep),
              total: `${(eqBand?.gain ?? 0) + info.deltaStep / 10 >= 0 ? '+' : ''}${fmt((eqBand?.gain ?? 0) + info.deltaStep / 10, 1)}`,
            })
          : bound
            ? t('volEq.preview.liveWaiting')
            : t('volEq.liveOff')}
        <span className="zuno-vreq__count">
          {t('volEq.points', { count: curve.points.length, max: VR_MAX_POINTS })}
        </span>
      </p>
      {error && (
        <p className="zuno-vreq__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
