/**
 * The SPL meter of the output parameter view: the L and R levels of the
 * output pair of the selected channel, from the shared host audio monitor.
 * When connected, the amplifier's analyser return is routed to that pair.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { type AudioService, type RmsData, getHostBridge, sharedAudioService } from '@/platform';
import { acquireHostAudioMonitor, type AudioMonitorLease } from '@/tuning';
import { useFormatFixed } from '@/ui';

export const SPL_SCALE_DB = [0, -15, -30, -45, -60] as const;
/** What the bars show while nothing is measured. */
export const SPL_IDLE_DB = -100;
/** The analyser return's routing source of the outputs. */
export const SPL_OUTPUT_SOURCE = 1;

export interface SplMeterProps {
  /** The selected output; the meter shows its pair (even base). */
  channel: number;
  /** Routes the amplifier's analyser return; null without hardware. */
  route: ((source: number, left: number, right: number) => Promise<void>) | null;
  audio?: AudioService;
  acquireMonitor?: (options: { inputDevice?: string | null; fft?: boolean }) => AudioMonitorLease;
  /** Whether the host's audio capture is there (the desktop application); without it nothing is started. */
  hostAudio?: boolean;
}

/** Height of a bar in percent of the scale (−60..0 dB). */
export const splBarPercent = (db: number): number => Math.max(0, Math.min(100, ((db + 60) / 60) * 100));

export function SplMeter({
  channel,
  route,
  audio,
  acquireMonitor = acquireHostAudioMonitor,
  hostAudio = getHostBridge() !== null,
}: SplMeterProps) {
  const { t } = useTranslation();
  const formatFixed = useFormatFixed();
  const base = channel - (channel % 2);
  const [levels, setLevels] = useState({ left: SPL_IDLE_DB, right: SPL_IDLE_DB });
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!hostAudio) return undefined;
    const service = audio ?? sharedAudioService();
    let live = true;
    let subscribed = false;
    const onRms = (data: RmsData) => {
      if (live) setLevels({ left: data.left, right: data.right });
    };
    setError(null);
    const lease = acquireMonitor({});
    lease.ready.then(
      () => {
        if (!live) return;
        service.onRms(onRms);
        subscribed = true;
        route?.(SPL_OUTPUT_SOURCE, base, base + 1).catch((e: unknown) => {
          console.warn('[SPL] routing the analyser return failed:', e);
          if (live) setError(t('app.qzApp.spl.routeFailed'));
        });
      },
      (e: unknown) => {
        console.warn('[SPL] the audio monitor did not start:', e);
        if (live) setError(t('app.qzApp.spl.audioFailed'));
      },
    );
    return () => {
      live = false;
      if (subscribed) service.offRms(onRms);
      lease.release();
      setLevels({ left: SPL_IDLE_DB, right: SPL_IDLE_DB });
    };
  }, [base, route, audio, acquireMonitor, hostAudio, t]);

  const bar = (side: 'left' | 'right', label: string, db: number) => (
    <div className="qz-spl__channel" data-testid={`spl-${side}`} data-db={db}>
      <div className="qz-spl__track">
        <div className="qz-spl__fill" style={{ height: `${splBarPercent(db)}%` }} />
      </div>
      <span className="qz-spl__label">{label}</span>
      <span className="qz-spl__value">{db > SPL_IDLE_DB ? formatFixed(db, 1) : '–'}</span>
    </div>
  );

  const title = t('app.qzApp.spl.title', { left: base + 1, right: base + 2 });
  return (
    <section className="qz-spl" aria-label={title}>
      <h3 className="qz-spl__title">{title}</h3>
      <div className="qz-spl__body">
        <div className="qz-spl__scale" aria-hidden>
          {SPL_SCALE_DB.map((db) => (
            <span key={db}>{db}</span>
          ))}
        </div>
        {bar('left', t('app.qzApp.spl.left'), levels.left)}
        {bar('right', t('app.qzApp.spl.right'), levels.right)}
      </div>
      {!hostAudio && <p className="zuno-qzapp__pending">{t('app.qzApp.spl.noHostAudio')}</p>}
      {error && (
        <p className="zuno-ldp__note" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
