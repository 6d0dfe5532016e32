/**
 * The microphone check of a guided run: the live level of the measurement
 * microphone (median of the last twelve level events) on a banded meter, a
 * noise-floor sample, and pink noise at a chosen level on the configured
 * output, stopped when the panel closes. The noise is refused while the run
 * has reset the crossovers and not written them again, and replaced by a
 * request to play the track in head-unit mode.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import type { AudioService, SignalService } from '@/platform';
import { sharedAudioService } from '@/platform';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import {
  pinkNoiseRefusal,
  FLOOR_SAMPLE_MS,
  levelReadout,
  median,
  meterBandWidths,
  meterPosition,
  micLevelOf,
  noiseFloorClass,
  pushLevel,
  SIGNAL_LEVEL_STEPS_DBFS,
  snapLevel,
  levelBand,
} from '@/measurement';
import { acquireHostAudioMonitor, type AudioMonitorLease } from '@/tuning';
import { formatGrouped } from '@/ui';

/** Full-range pink noise. */
const PINK_NOISE = { type: 'pink_noise', high_pass_freq: 20, low_pass_freq: 20000 } as const;

export interface MicCheckPanelProps {
  run: MeasurementRun;
  signal: Pick<SignalService, 'start' | 'stop' | 'setLevel'>;
  outputDevice: string | null;
  headUnit: boolean;
  /** The level monitor: a lease on the shared capture and its level events. */
  monitor?: {
    acquire(options: { inputDevice: string | null }): AudioMonitorLease;
    audio: Pick<AudioService, 'onRms' | 'offRms'>;
  };
  inputDevice?: string | null;
  micChannel?: number;
  loopbackChannel?: number | null;
  /** Whether the audio configuration holds a microphone calibration. */
  calibrated?: boolean;
  /** The chosen level, reported as the run's capture level. */
  onLevel?(levelDbfs: number): void;
  floorMs?: number;
}

const hostMonitor = () => ({
  acquire: (o: { inputDevice: string | null }) => acquireHostAudioMonitor(o),
  audio: sharedAudioService(),
});

/** The microphone's live level: a monitor lease while shown, the median of the last twelve events. */
function useMicLevel(props: MicCheckPanelProps) {
  const { monitor, inputDevice = null, micChannel = 0, loopbackChannel = null } = props;
  const [level, setLevel] = useState<number | null>(null);
  const listeners = useRef(new Set<(v: number) => void>());
  useEffect(() => {
    const m = monitor ?? hostMonitor();
    let window: number[] = [];
    let lease: AudioMonitorLease | null = null;
    try {
      lease = m.acquire({ inputDevice });
    } catch {
      setLevel(null);
      return undefined;
    }
    lease.ready.catch(() => setLevel(null));
    const onRms = (event: { left?: number; right?: number; channels?: number[] }) => {
      const v = micLevelOf(event, micChannel, loopbackChannel);
      if (v === null) return;
      window = pushLevel(window, v);
      setLevel(median(window));
      listeners.current.forEach((l) => l(v));
    };
    m.audio.onRms(onRms);
    return () => {
      m.audio.offRms(onRms);
      lease?.release();
    };
  }, [monitor, inputDevice, micChannel, loopbackChannel]);
  return { level, listeners: listeners.current };
}

function Meter({ value }: { value: number | null }) {
  const { t, i18n } = useTranslation();
  const format = (value: number) => formatGrouped(value, 1, i18n.language);
  const band = levelBand(value);
  return (
    <div
      className="zuno-hub-meter"
      data-testid="mic-meter"
      data-band={band}
      role="group"
      aria-label={t('rtaSuite.pipeline.micCheck.meterAria')}
    >
      <div className="zuno-hub-meter__bands">
        {meterBandWidths().map((b) => (
          <span key={b.band} className={`is-${b.band}`} style={{ width: `${b.percent}%` }} />
        ))}
        <i className="zuno-hub-meter__needle" style={{ left: `${meterPosition(value)}%` }} />
      </div>
      <span className="zuno-hub-muted">{t('rtaSuite.pipeline.micCheck.live')}</span>
      <span data-testid="mic-level">{levelReadout(value, format)}</span>
      <span className={`zuno-hub-meter__band is-${band}`}>{t(`rtaSuite.pipeline.micCheck.band.${band}`)}</span>
    </div>
  );
}

export function MicCheckPanel(props: MicCheckPanelProps) {
  const { run, signal, outputDevice, headUnit, calibrated = true, onLevel, floorMs = FLOOR_SAMPLE_MS } = props;
  const { t, i18n } = useTranslation();
  const [level, setLevel] = useState<number>(() => snapLevel(run.draft.levelDbfs));
  const mic = useMicLevel(props);
  const [floor, setFloor] = useState<{ value: number | null } | null>(null);
  const [sampling, setSampling] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const started = useRef(false);
  const refusal = pinkNoiseRefusal(run, headUnit);

  // Closing the panel stops the noise this panel started.
  useEffect(
    () => () => {
      if (started.current) void signal.stop().catch((e) => console.warn('[MicCheck] pink noise stop failed:', e));
    },
    [signal],
  );

  const start = async (at: number) => {
    setError(null);
    try {
      await signal.start(PINK_NOISE, at, outputDevice);
      started.current = true;
      setPlaying(true);
    } catch (e) {
      setPlaying(false);
      setError(describeError(e));
    }
  };
  const stop = async () => {
    setError(null);
    try {
      await signal.stop();
      started.current = false;
      setPlaying(false);
    } catch (e) {
      setError(describeError(e));
    }
  };
  const sampleFloor = () => {
    setSampling(true);
    const taken: number[] = [];
    const take = (v: number) => void taken.push(v);
    mic.listeners.add(take);
    setTimeout(() => {
      mic.listeners.delete(take);
      setFloor({ value: median(taken) });
      setSampling(false);
    }, floorMs);
  };
  const floorClass = noiseFloorClass(floor?.value);
  const format = (value: number) => formatGrouped(value, 1, i18n.language);

  const changeLevel = async (value: number) => {
    const next = snapLevel(value);
    setLevel(next);
    onLevel?.(next);
    if (!playing) return;
    try {
      await signal.stop();
      await signal.start(PINK_NOISE, next, outputDevice);
    } catch (e) {
      setPlaying(false);
      started.current = false;
      setError(describeError(e));
    }
  };

  return (
    <section className="zuno-hub-card" data-testid="mic-check">
      <h3>{t('rtaSuite.pipeline.stage.mic-check')}</h3>
      <p className="zuno-hub-muted">{t('rtaSuite.pipeline.micCheck.pageHint')}</p>
      {!calibrated && (
        <div className="zuno-hub-warning" data-testid="mic-check-uncalibrated">
          <strong>{t('rtaSuite.pipeline.micCheck.noCalibrationTitle')}</strong>
          <p>{t('rtaSuite.pipeline.micCheck.noCalibration')}</p>
        </div>
      )}
      <Meter value={mic.level} />
      <div className="zuno-hub-row">
        <button type="button" data-testid="mic-check-floor" disabled={sampling} onClick={sampleFloor}>
          {t(sampling ? 'rtaSuite.pipeline.micCheck.samplingFloor' : 'rtaSuite.pipeline.micCheck.sampleFloor')}
        </button>
        {floor ? (
          <span data-testid="mic-floor" className={`is-${floorClass}`}>
            {t('rtaSuite.pipeline.micCheck.floor', { level: levelReadout(floor.value, format) })} ·{' '}
            {t(`rtaSuite.pipeline.micCheck.floorBand.${floorClass}`)}
          </span>
        ) : null}
      </div>
      {refusal ? (
        <p role={headUnit ? undefined : 'alert'} data-testid="mic-check-refused">
          {t(refusal)}
        </p>
      ) : (
        <div className="zuno-hub-row">
          <label>
            {t('rtaSuite.pipeline.micCheck.level')}
            <select value={level} onChange={(e) => void changeLevel(Number(e.target.value))}>
              {SIGNAL_LEVEL_STEPS_DBFS.map((l) => (
                <option key={l} value={l}>
                  {l} dBFS
                </option>
              ))}
            </select>
          </label>
          <button type="button" data-testid="mic-check-pink" onClick={() => void (playing ? stop() : start(level))}>
            {t(playing ? 'rtaSuite.pipeline.micCheck.stopPink' : 'rtaSuite.pipeline.micCheck.playPink')}
          </button>
        </div>
      )}
      {error && (
        <p role="alert" className="zuno-hub-error">
          {error}
        </p>
      )}
    </section>
  );
}
