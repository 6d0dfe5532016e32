/** "EQ preview by level": the channel's response at a chosen level, a fan of levels and the bound bands. */
import './volEq.css';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { responseFrequencies, RESPONSE_MAX_FREQ, RESPONSE_MIN_FREQ } from '@/dsp';
import { VrTarget } from '@/devices/zuno/qz/protocol/constants';
import { useModelChanges } from '@/sessions';
import { HorizontalFader, useFormatFixed, svgNumber } from '@/ui';
import { chipFrequency } from './bandEditorLogic';
import { channelOf, type VolEqView } from './extension';
import {
  FAN_COLOURS,
  FAN_LEVELS,
  PREVIEW_MAX_DB,
  PREVIEW_MIN_DB,
  PREVIEW_POINTS,
  REFERENCE_COLOUR,
  offsetsAtLevel,
  previewResponse,
  type PreviewChannel,
} from './previewModel';

const W = 860;
const H = 300;
const M = { left: 40, right: 12, top: 12, bottom: 24 };
const FREQS = responseFrequencies(PREVIEW_POINTS);
const fx = (f: number) =>
  M.left + (Math.log(f / RESPONSE_MIN_FREQ) / Math.log(RESPONSE_MAX_FREQ / RESPONSE_MIN_FREQ)) * (W - M.left - M.right);
const dy = (db: number) => {
  const clamped = Math.min(PREVIEW_MAX_DB, Math.max(PREVIEW_MIN_DB, db));
  return M.top + ((PREVIEW_MAX_DB - clamped) / (PREVIEW_MAX_DB - PREVIEW_MIN_DB)) * (H - M.top - M.bottom);
};
const path = (mags: readonly number[]) =>
  mags.map((m, i) => `${i === 0 ? 'M' : 'L'}${svgNumber(fx(FREQS[i]))},${svgNumber(dy(m))}`).join(' ');

export interface VolEqPreviewProps {
  view: VolEqView;
  onClose(): void;
}

export function VolEqPreview({ view, onClose }: VolEqPreviewProps) {
  const { t, i18n } = useTranslation();
  const fmt = useFormatFixed();
  const { model, engine } = view;
  const version = useModelChanges(model);
  const root = useRef<HTMLDivElement>(null);
  const [level, setLevel] = useState(-20);
  const [live, setLive] = useState(false);
  const scope = view.scope();

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    const onPress = (e: PointerEvent) => {
      const el = e.target instanceof Element ? e.target : null;
      if (el && !root.current?.contains(el) && !el.closest('.zuno-eqpanel__toolbar')) onClose();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPress);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPress);
    };
  }, [onClose]);

  const ch = scope ? channelOf(engine, scope) : undefined;
  const channel: PreviewChannel | null = ch
    ? {
        bands: ch.eqBands,
        eqBypassed: ch.eqsBypass,
        highPass: scope?.target === VrTarget.Output && 'xoverBypass' in ch && ch.xoverBypass ? null : ch.hpf,
        lowPass: scope?.target === VrTarget.Output && 'xoverBypass' in ch && ch.xoverBypass ? null : ch.lpf,
      }
    : null;
  const bound = scope
    ? model.entries
        .filter((e) => e.target === scope.target && e.channel === scope.channel)
        .sort((a, b) => a.band - b.band)
    : [];
  const liveInfo = bound.map((e) => model.getBandInfo(e.target, e.channel, e.band));
  const liveLevel = liveInfo.find((i) => i.levelDb !== null)?.levelDb ?? null;
  const liveOffsets = new Map(liveInfo.filter((i) => i.deltaStep !== null).map((i) => [i.entry!.band, i.deltaStep!]));
  const offsets = live ? liveOffsets : offsetsAtLevel(bound, model.curves, level);

  const curves = useMemo(() => {
    if (!channel) return null;
    return {
      reference: previewResponse(channel, null),
      fan: FAN_LEVELS.map((l) => previewResponse(channel, offsetsAtLevel(bound, model.curves, l))),
      main: previewResponse(channel, offsets),
    };
    // The model's version and the chosen level decide what is drawn.
  }, [version, level, live, ch, JSON.stringify([...offsets])]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div ref={root} className="zuno-vreq-preview" role="dialog" aria-label={t('app.qzService.volEq.previewHeading')}>
      <header className="zuno-vreq__head">
        <strong>{t('app.qzService.volEq.previewHeading')}</strong>
        <span className="zuno-vreq__spacer" />
        <button type="button" onClick={onClose}>
          {t('volEq.close')}
        </button>
      </header>
      <div className="zuno-vreq__row">
        <HorizontalFader
          value={level}
          min={-60}
          max={0}
          step={1}
          disabled={live}
          ariaLabel={t('volEq.preview.level')}
          valueText={t('app.qzService.volEq.dbfs', { level: fmt(level, 0) })}
          onChange={(v) => {
            setLive(false);
            setLevel(Math.round(v));
          }}
        />
        <span>{live ? t('volEq.live') : t('app.qzService.volEq.dbfs', { level: fmt(level, 0) })}</span>
        {FAN_LEVELS.map((l) => (
          <button
            key={l}
            type="button"
            aria-pressed={!live && level === l}
            onClick={() => {
              setLive(false);
              setLevel(l);
            }}
          >
            {t('app.qzService.volEq.dbfs', { level: l })}
          </button>
        ))}
        <button type="button" aria-pressed={live} onClick={() => setLive((v) => !v)}>
          {t('volEq.live')}
        </button>
      </div>
      {live && liveLevel === null && <p className="zuno-vreq__note">{t('app.qzService.volEq.waitingDevice')}</p>}
      <svg
        className="zuno-vreq-preview__plot"
        viewBox={`0 0 ${W} ${H}`}
        role="img"
        aria-label={t('app.qzService.volEq.previewHeading')}
      >
        {[12, 6, 0, -6, -12, -18, -24].map((db) => (
          <g key={db}>
            <line
              x1={M.left}
              x2={W - M.right}
              y1={dy(db)}
              y2={dy(db)}
              className={db === 0 ? 'zuno-vreq-zero' : 'zuno-vreq-grid'}
            />
            <text x={M.left - 4} y={dy(db) + 3} textAnchor="end" className="zuno-vreq-tick">
              {db}
            </text>
          </g>
        ))}
        {[20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000].map((f) => (
          <g key={f}>
            <line x1={fx(f)} x2={fx(f)} y1={M.top} y2={H - M.bottom} className="zuno-vreq-grid" />
            <text x={fx(f)} y={H - 8} textAnchor="middle" className="zuno-vreq-tick">
              {f >= 1000 ? `${f / 1000}k` : f}
            </text>
          </g>
        ))}
        {curves && (
          <>
            <path d={path(curves.reference)} stroke={REFERENCE_COLOUR} fill="none" strokeDasharray="4 3" />
            {curves.fan.map((m, i) => (
              <path key={FAN_LEVELS[i]} d={path(m)} stroke={FAN_COLOURS[i]} fill="none" strokeOpacity={0.55} />
            ))}
            <path d={path(curves.main)} className="zuno-vreq-preview__main" fill="none" />
          </>
        )}
      </svg>
      {bound.length === 0 ? (
        <p className="zuno-vreq__note">{t('volEq.preview.none')}</p>
      ) : (
        <table className="zuno-vreq-preview__table">
          <thead>
            <tr>
              <th>{t('volEq.preview.colBand')}</th>
              <th>{t('volEq.preview.colFreq')}</th>
              <th>{t('volEq.preview.colGain')}</th>
              <th>{t('volEq.preview.colOffset')}</th>
              <th>{t('volEq.preview.colTotal')}</th>
            </tr>
          </thead>
          <tbody>
            {bound.map((e) => {
              const b = channel?.bands[e.band];
              const off = offsets.get(e.band);
              const sign = (v: number) => `${v >= 0 ? '+' : ''}${fmt(v, 1)}`;
              return (
                <tr key={e.band}>
                  <td>{e.band + 1}</td>
                  <td>{b ? chipFrequency(b.freq, i18n.language) : '—'}</td>
                  <td>{b ? sign(b.gain) : '—'}</td>
                  <td>{off === undefined ? '…' : sign(off / 10)}</td>
                  <td>{off === undefined || !b ? '…' : sign(Math.round((b.gain + off / 10) * 10) / 10)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );
}
