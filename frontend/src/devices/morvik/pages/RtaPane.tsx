/** The amplifier's own analyser: 20 bars, the tap to measure, play, pause and speed. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MorvikDSP } from '../engine/morvikDsp';
import { variantInfo } from '../engine/state';
import { useMorvikController } from './useMorvik';
import { useLocalizeDecimals } from '@/ui';

export const RTA_AXIS = ['31.25', '62.5', '125', '250', '500', '1k', '2k', '4k', '8k', '16k'];
export const RTA_REFRESH_MS = 120;
export const MIC_TAP = 17;

/** Bar height as a fraction of full scale: (dB + 60) / 120, clamped. */
export const barFraction = (db: number): number => Math.max(0, Math.min(1, (db + 60) / 120));

/** The level axis beside the bars, in dB, top to bottom. */
export const RTA_LEVELS = [60, 30, 0, -30, -60];
/** How long the analyser may send nothing (or only silence) before the pane says so. */
export const RTA_SILENCE_MS = 1000;

/** Whether bins carry any level above the bottom of the scale. */
export const hasSignal = (bins: readonly number[]): boolean => bins.some((db) => barFraction(db) > 0);

/** What a tap code sends: CH1..CH6, Digital L, Digital R before (odd codes) or after (even codes) processing. */
export function tapFrame(code: number): { mask: number; flag: number } | null {
  if (code < 1 || code > 16) return null;
  const channel = Math.floor((code - 1) / 2);
  return { mask: 1 << channel, flag: code % 2 === 1 ? 1 : 2 };
}

export function RtaPane({ engine }: { engine: MorvikDSP }) {
  const { t } = useTranslation();
  const local = useLocalizeDecimals();
  const controller = useMorvikController(engine);
  const [bins, setBins] = useState<number[]>([]);
  const [running, setRunning] = useState(false);
  const [tap, setTap] = useState(MIC_TAP);
  const [silent, setSilent] = useState(false);
  useEffect(() => {
    if (!running || !controller) return;
    let heardAt = Date.now();
    setSilent(false);
    const timer = setInterval(() => {
      // Bins the amplifier stopped sending are not shown as if they were live.
      const stale = controller.rtaBinsAge() > RTA_SILENCE_MS;
      const next = stale ? [] : controller.getLatestRtaBins();
      setBins(next);
      const now = Date.now();
      if (hasSignal(next)) heardAt = now;
      setSilent(now - heardAt > RTA_SILENCE_MS);
    }, RTA_REFRESH_MS);
    return () => clearInterval(timer);
  }, [running, controller]);
  useEffect(() => () => void controller?.cmds.stopRtaConfirmed().catch(() => undefined), [controller]);
  if (!controller) return <p>{t('app.morvik.notConnected')}</p>;
  const analog = variantInfo(controller.state.spdifVariant).analogInputs;
  const play = async (): Promise<void> => {
    await controller.cmds.setCurrentRtaId(1);
    const frame = tapFrame(tap);
    if (frame) await controller.cmds.setRtaType(frame.mask, frame.flag);
    else await controller.cmds.setMicData(0);
    await controller.cmds.setRtaRun(true);
    setRunning(true);
  };
  const channels = [...Array.from({ length: analog }, (_, i) => `CH${i + 1}`), 'Digital L', 'Digital R'];
  const codes = channels.flatMap((ch, i) => {
    const base = i < analog ? 2 * i + 1 : 2 * (6 + i - analog) + 1;
    return [
      { code: base, text: t('morvikRta.tap.before', { ch }) },
      { code: base + 1, text: t('morvikRta.tap.after', { ch }) },
    ];
  });
  return (
    <div className="zuno-morvik-rta">
      <label>
        {t('morvikRta.sourceTag')}
        <select value={tap} onChange={(e) => setTap(Number(e.target.value))}>
          <option value={MIC_TAP}>{t('morvikRta.tap.mic')}</option>
          {codes.map((c) => (
            <option key={c.code} value={c.code}>
              {c.text}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        onClick={() =>
          (running ? controller.cmds.setRtaRun(false).then(() => setRunning(false)) : play()).catch((e) =>
            console.warn('[Morvik] RTA', e),
          )
        }
      >
        {running ? t('morvikRta.pause') : t('morvikRta.play')}
      </button>
      <button type="button" onClick={() => void controller.cmds.setRtaSpeed(true)}>
        {t('morvikRta.fast')}
      </button>
      <button type="button" onClick={() => void controller.cmds.setRtaSpeed(false)}>
        {t('morvikRta.slow')}
      </button>
      <div className="zuno-morvik-rta-plot">
        <div className="zuno-morvik-rta-levels" aria-label={t('app.morvik.rta.levelAxis')}>
          {RTA_LEVELS.map((db) => (
            <span key={db}>{db > 0 ? `+${db}` : db}</span>
          ))}
          <span className="zuno-morvik-rta-unit">dB</span>
        </div>
        <svg
          className="zuno-morvik-rta-bars"
          viewBox="0 0 200 100"
          preserveAspectRatio="none"
          role="img"
          aria-label={t('morvikRta.chartAria')}
        >
          {RTA_LEVELS.map((db) => {
            const y = 100 - barFraction(db) * 100;
            return <line key={db} className="zuno-morvik-rta-grid" x1={0} x2={200} y1={y} y2={y} />;
          })}
          {Array.from({ length: 20 }, (_, i) => {
            const h = barFraction(bins[i] ?? -60) * 100;
            return <rect key={i} x={i * 10 + 1} y={100 - h} width={8} height={h} />;
          })}
        </svg>
        {running && silent && (
          <p className="zuno-morvik-rta-silent" role="status">
            {t('app.morvik.rta.noSignal')}
          </p>
        )}
      </div>
      <div className="zuno-morvik-rta-axis">
        {RTA_AXIS.map((label) => (
          <span key={label}>{local(label)}</span>
        ))}
      </div>
    </div>
  );
}
