/**
 * The acoustic calibrator field: listens to the microphone, finds the
 * calibrator's tone and stores the offset from dBFS to dB SPL. The reading is
 * the tone's own band level (the band sum is energy-conserving, so a sine
 * reads its RMS), never the full-band level, which room noise would raise.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormatFixed } from '@/ui';
import type { AudioService, FftData } from '@/platform';
import { sharedAudioService } from '@/platform';
import { acquireHostAudioMonitor, SHARED_AUDIO_MONITOR_OWNER, type AudioMonitorLease } from '@/tuning';
import { currentMeasurementOwner, fftFrequencyAxis } from '@/measurement';
import {
  CALIBRATOR_LEVELS_DB,
  LIVE_WINDOW,
  MIN_STORE_VALUES,
  detectCalibratorTone,
  liveMedian,
  makeSplCalibration,
  splCalibrationAgeDays,
  toneBandLevelDb,
  type SplCalibration,
  type ToneDetection,
} from './calibrator';

export interface SplCalibratorFieldProps {
  inputDevice: string;
  micChannel: number;
  loopbackChannel: number;
  calibration: SplCalibration | null;
  onCalibrated(calibration: SplCalibration | null): void;
  audio?: AudioService;
  acquireMonitor?: (options: { inputDevice?: string | null; fft?: boolean }) => AudioMonitorLease;
  now?: () => number;
  /** Who holds the measurement audio now (a running analyser keeps the calibrator from listening). */
  audioOwner?: () => string | null;
}

/** The microphone's band levels of a spectrum frame. */
function micLevels(frame: FftData, micChannel: number): number[] | null {
  return micChannel >= 0 && frame.channels?.[micChannel] ? frame.channels[micChannel] : (frame.left ?? null);
}

export function SplCalibratorField({
  inputDevice,
  micChannel,
  loopbackChannel,
  calibration,
  onCalibrated,
  audio = sharedAudioService(),
  acquireMonitor = acquireHostAudioMonitor,
  now = Date.now,
  audioOwner = currentMeasurementOwner,
}: SplCalibratorFieldProps) {
  const { t } = useTranslation();
  const formatFixed = useFormatFixed();
  const [listening, setListening] = useState(false);
  const [values, setValues] = useState<number[]>([]);
  const [tone, setTone] = useState<ToneDetection | null>(null);
  const [chosen, setChosen] = useState<number>(CALIBRATOR_LEVELS_DB[0]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!listening) return undefined;
    setValues([]);
    let live = true;
    let subscribed = false;
    const onFft = (frame: FftData) => {
      const levels = micLevels(frame, micChannel);
      const frequencies = frame.frequencies ?? (frame.sample_rate && frame.bin_count ? fftFrequencyAxis(frame) : null);
      if (!levels || !frequencies) return;
      const found = detectCalibratorTone(frequencies, levels);
      setTone(found);
      const level = found.detected ? toneBandLevelDb(levels, found.peakIndex) : -Infinity;
      if (Number.isFinite(level)) setValues((v) => [...v, level].slice(-LIVE_WINDOW));
    };
    const lease = acquireMonitor({ inputDevice: inputDevice || null, fft: true });
    lease.ready.then(
      () => {
        if (!live) return;
        audio.onFft(onFft);
        subscribed = true;
      },
      () => {
        if (!live) return;
        const owner = audioOwner();
        const busy = owner !== null && owner !== SHARED_AUDIO_MONITOR_OWNER;
        setError(t(busy ? 'app.rtaConfig.spl.audioBusy' : 'rtaConfig.spl.audioFailed'));
        setListening(false);
      },
    );
    return () => {
      live = false;
      if (subscribed) audio.offFft(onFft);
      lease.release();
    };
  }, [listening, inputDevice, micChannel, loopbackChannel, audio, acquireMonitor, audioOwner, t]);

  const liveLevel = liveMedian(values);
  const canStore = listening && !!tone?.detected && liveLevel !== null && values.length >= MIN_STORE_VALUES;
  const store = () => {
    const made = makeSplCalibration({
      toneRmsDbfs: liveLevel,
      calibratorSplDb: chosen,
      micChannel,
      note: tone?.frequencyHz ? `${Math.round(tone.frequencyHz)} Hz` : '',
      now: now(),
    });
    if (!made) {
      setError(t('rtaConfig.spl.tooQuiet'));
      return;
    }
    setError(null);
    onCalibrated(made);
    setListening(false);
  };
  const age = splCalibrationAgeDays(calibration, now());

  return (
    <div className="zuno-rta-spl" data-testid="rta-spl">
      <div>
        {calibration ? (
          <>
            {t(age !== null && Math.round(age) === 0 ? 'app.rtaConfig.spl.currentToday' : 'rtaConfig.spl.current', {
              offset: `${calibration.offsetDb >= 0 ? '+' : '−'}${formatFixed(Math.abs(calibration.offsetDb), 1)}`,
              reference: formatFixed(calibration.calibratorSplDb, 1),
              days: age === null ? '?' : Math.round(age),
            })}
            {calibration.micChannel !== null &&
              calibration.micChannel !== micChannel &&
              ` · ${t('rtaConfig.spl.otherChannel', { n: calibration.micChannel + 1 })}`}
            <button type="button" aria-label={t('app.rtaConfig.spl.clear')} onClick={() => onCalibrated(null)}>
              ×
            </button>
          </>
        ) : (
          t('rtaConfig.spl.none')
        )}
      </div>
      <div className="zuno-rta-spl__row">
        <select value={chosen} disabled={listening} onChange={(e) => setChosen(Number(e.target.value))}>
          {CALIBRATOR_LEVELS_DB.map((l) => (
            <option key={l} value={l}>
              {t('app.rtaConfig.spl.levelEntry', { level: l })}
            </option>
          ))}
        </select>
        <button
          type="button"
          data-testid="rta-spl-listen"
          onClick={() => {
            setError(null);
            setTone(null);
            setValues([]);
            setListening((l) => !l);
          }}
        >
          {listening ? t('rtaConfig.spl.stop') : t('rtaConfig.spl.start')}
        </button>
        <button type="button" data-testid="rta-spl-store" disabled={!canStore} onClick={store}>
          {t('rtaConfig.spl.store')}
        </button>
      </div>
      {listening && (
        <div data-testid="rta-spl-status">
          {liveLevel === null
            ? t('rtaConfig.spl.waiting')
            : t('rtaConfig.spl.live', { level: formatFixed(liveLevel, 1) })}
          {tone &&
            ` · ${t(`rtaConfig.spl.tone.${tone.reason}`, {
              hz: Math.round(tone.frequencyHz ?? 0),
              db: formatFixed(tone.prominenceDb ?? 0, 0),
            })}`}
        </div>
      )}
      {error && (
        <div role="alert" className="zuno-rta-alert">
          {error}
        </div>
      )}
      <p className="zuno-rta-hint">{t('rtaConfig.spl.hint')}</p>
    </div>
  );
}
