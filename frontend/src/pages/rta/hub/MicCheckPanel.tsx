/**
 * The microphone check of a guided run: pink noise at a chosen level on the
 * configured output, stopped when the panel closes. Refused while the run has
 * reset the crossovers and not written them again, and replaced by a request
 * to play the track in head-unit mode.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import type { SignalService } from '@/platform/signal';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { PINK_LEVELS, pinkNoiseRefusal } from '@/measurement/hub/micCheck';

/** Full-range pink noise. */
const PINK_NOISE = { type: 'pink_noise', high_pass_freq: 20, low_pass_freq: 20000 } as const;

export interface MicCheckPanelProps {
  run: MeasurementRun;
  signal: Pick<SignalService, 'start' | 'stop' | 'setLevel'>;
  outputDevice: string | null;
  headUnit: boolean;
}

export function MicCheckPanel({ run, signal, outputDevice, headUnit }: MicCheckPanelProps) {
  const { t } = useTranslation();
  const [level, setLevel] = useState<number>(-24);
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
  const changeLevel = async (next: number) => {
    setLevel(next);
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
      {refusal ? (
        <p role={headUnit ? undefined : 'alert'} data-testid="mic-check-refused">
          {t(refusal)}
        </p>
      ) : (
        <div className="zuno-hub-row">
          <label>
            {t('rtaSuite.hub.mic.level')}
            <select value={level} onChange={(e) => void changeLevel(Number(e.target.value))}>
              {PINK_LEVELS.map((l) => (
                <option key={l} value={l}>
                  {l} dBFS
                </option>
              ))}
            </select>
          </label>
          <button type="button" data-testid="mic-check-pink" onClick={() => void (playing ? stop() : start(level))}>
            {t(playing ? 'rtaSuite.hub.mic.stopPink' : 'rtaSuite.hub.mic.startPink')}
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
