/** The AUDIO tab: test signal source, input device and channels, microphone calibration, SPL calibrator, output device. */
import { useRef, useState, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError, makeError } from '@/i18n/errors';
import type { MicCalibration } from '@/tuning';
import {
  calibrationProblem,
  MAX_CALIBRATION_FILE_BYTES,
  MAX_CALIBRATION_POINTS,
  parseMicCalibrationFile,
  ZUNO_MIC_K2_NAME,
  zunoMicK2,
} from '@/tuning';
import { calibrationNameSuffix, type SplCalibration } from './calibrator';
import { SplCalibratorField } from './SplCalibratorField';
import type { AudioConfigHook } from './useAudioConfig';

export const MAX_CHANNELS = 32;
export const UNKNOWN_CHANNELS = 8;

/** How many channels the lists offer for an input device (known count within 1 … 32, else 8). */
export function channelCountFor(devices: { name: string; channels?: number }[], name: string): number {
  const known = devices.find((d) => d.name === name)?.channels;
  return Math.max(1, Math.min(MAX_CHANNELS, typeof known === 'number' && known > 0 ? known : UNKNOWN_CHANNELS));
}

/**
 * Reads a calibration file; a file that is too large, does not parse, has
 * too many points or cannot be a microphone's curve is an error with the
 * reason (the loaded one stays).
 */
export async function readCalibrationFile(picked: Blob, fileName: string): Promise<MicCalibration> {
  if (picked.size > MAX_CALIBRATION_FILE_BYTES) {
    throw makeError('app.rtaConfig.micCalibrationFileTooLarge', { max: MAX_CALIBRATION_FILE_BYTES / 1024 });
  }
  const file = parseMicCalibrationFile(await picked.text(), fileName);
  if (file.frequencies.length > MAX_CALIBRATION_POINTS) {
    throw makeError('app.rtaConfig.micCalibrationTooManyPoints', {
      count: file.frequencies.length,
      max: MAX_CALIBRATION_POINTS,
    });
  }
  const problem = calibrationProblem(file);
  if (problem) throw makeError(problem.key, problem.values);
  const suffix = calibrationNameSuffix(file);
  return {
    name: suffix ? `${file.name} · ${suffix}` : file.name,
    frequencies: file.frequencies,
    corrections: file.corrections,
  };
}

export function RtaAudioConfigPanel({ audioConfig }: { audioConfig: AudioConfigHook }) {
  const { t } = useTranslation();
  const { config, setConfig, inputDevices, outputDevices, devicesLoading, devicesError, refreshDevices } = audioConfig;
  const zuno = config.useZunoMic;
  const n = channelCountFor(inputDevices, config.inputDevice);
  const channelEntries = Array.from({ length: n }, (_, i) => i);
  const int = (e: ChangeEvent<HTMLSelectElement>) => Number.parseInt(e.target.value, 10);

  const setChannelCalibration = (channel: number, calibration: MicCalibration | null) => {
    const next = { ...config.micCalibrations };
    if (calibration) next[String(channel)] = calibration;
    else delete next[String(channel)];
    setConfig({ micCalibrations: next });
  };

  return (
    <div className="zuno-rta-config" data-testid="rta-audio-config">
      <header className="zuno-rta-config__head">
        <h3>{t('rtaConfig.title')}</h3>
        <button type="button" title={t('audioPicker.refreshHint')} disabled={devicesLoading} onClick={refreshDevices}>
          {devicesLoading ? t('audioPicker.refreshing') : t('audioPicker.refresh')}
        </button>
      </header>
      <p className="zuno-rta-hint">{t('rtaConfig.hint')}</p>
      {devicesError && (
        <div role="alert" className="zuno-rta-alert">
          {t('app.audioPicker.listFailed', { error: devicesError })}
        </div>
      )}

      <section>
        <h4>{t('rtaConfig.signalSection')}</h4>
        <label>
          {t('audioPicker.sourceMode')}
          <select
            data-testid="rta-config-source"
            value={config.sourceMode}
            onChange={(e) => setConfig({ sourceMode: e.target.value as 'headUnit' | 'pc' })}
          >
            <option value="headUnit">{t('audioPicker.sourceModeHeadUnit')}</option>
            <option value="pc">{t('audioPicker.sourceModePc')}</option>
          </select>
        </label>
        <p className="zuno-rta-hint">{t('rtaConfig.sourceModeHint')}</p>
      </section>

      <section>
        <h4>{t('rtaConfig.inputSection')}</h4>
        <label className="zuno-rta-check">
          <input type="checkbox" checked={zuno} onChange={(e) => setConfig({ useZunoMic: e.target.checked })} />
          {t('rtaConfig.useZunoMic')}
        </label>
        <label>
          {t('audioPicker.input')}
          <select
            data-testid="rta-config-input"
            value={config.inputDevice}
            disabled={zuno}
            onChange={(e) => setConfig({ inputDevice: e.target.value })}
          >
            <option value="">{t('rtaConfig.systemDefault')}</option>
            {inputDevices.map((d) => (
              <option key={d.name} value={d.name}>
                {d.name}
                {typeof d.channels === 'number' ? ` ${t('app.audio.channels', { count: d.channels })}` : ''}
              </option>
            ))}
          </select>
        </label>
        {zuno && <p className="zuno-rta-hint">{t('rtaConfig.zunoMicOverride')}</p>}
        <label>
          {t('audioPicker.micChannel')}
          <select
            data-testid="rta-config-mic"
            value={config.micChannel}
            disabled={zuno}
            onChange={(e) => setConfig({ micChannel: int(e) })}
          >
            <option value={-1}>{t('audioPicker.micChannelAuto')}</option>
            {channelEntries.map((i) => (
              <option key={i} value={i}>
                {t('audioPicker.loopbackChannel', { n: i + 1 })}
              </option>
            ))}
          </select>
        </label>
        <p className="zuno-rta-hint">{t('audioPicker.micChannelHint')}</p>
        <label>
          {t('audioPicker.loopback')}
          <select
            data-testid="rta-config-loopback"
            value={config.loopbackChannel}
            disabled={zuno}
            onChange={(e) => setConfig({ loopbackChannel: int(e) })}
          >
            <option value={-1}>{t('audioPicker.loopbackOff')}</option>
            {channelEntries.map((i) => (
              <option key={i} value={i} disabled={i === config.micChannel}>
                {t('audioPicker.loopbackChannel', { n: i + 1 })}
                {i === config.micChannel ? ` — ${t('rtaConfig.usedAsMic')}` : ''}
              </option>
            ))}
          </select>
        </label>
        <p className="zuno-rta-hint">{t('audioPicker.loopbackHint')}</p>

        <h4>{t('rtaConfig.micCalibrationTitle')}</h4>
        {zuno ? (
          <>
            <p data-testid="rta-config-zuno-mic-curve">
              {t('rtaConfig.zunoMicCurveActive', { name: ZUNO_MIC_K2_NAME, points: zunoMicK2().frequencies.length })}
            </p>
            <p className="zuno-rta-hint">{t('rtaConfig.zunoMicCurveHint')}</p>
          </>
        ) : (
          <>
            <CalibrationSlot
              testId="rta-config-global-cal"
              calibration={config.micCalibration}
              onChange={(micCalibration) => setConfig({ micCalibration })}
              emptyText={t('rtaConfig.micCalibrationNone')}
              emptyTestId="rta-config-no-mic-correction"
            />
            <p className="zuno-rta-hint">{t('rtaConfig.micCalibrationGlobalHint')}</p>
            <p className="zuno-rta-hint">{t('rtaConfig.micCalibration90DegHint')}</p>
            <h4>{t('rtaConfig.perMicCalibrationTitle')}</h4>
            <ul className="zuno-rta-cal-rows">
              {channelEntries.map((i) => (
                <li key={i}>
                  <span>{t('audioPicker.loopbackChannel', { n: i + 1 })}</span>
                  <CalibrationSlot
                    testId={`rta-config-cal-${i}`}
                    calibration={config.micCalibrations[String(i)] ?? null}
                    onChange={(calibration) => setChannelCalibration(i, calibration)}
                  />
                </li>
              ))}
            </ul>
            <p className="zuno-rta-hint">{t('rtaConfig.perMicCalibrationHint')}</p>
          </>
        )}

        <h4>{t('rtaConfig.spl.title')}</h4>
        <SplCalibratorField
          inputDevice={config.inputDevice}
          micChannel={config.micChannel}
          loopbackChannel={config.loopbackChannel}
          calibration={(config.splCalibration as SplCalibration | null) ?? null}
          onCalibrated={(splCalibration) => setConfig({ splCalibration })}
        />
      </section>

      <section>
        <h4>{t('rtaConfig.outputSection')}</h4>
        <label>
          {t('audioPicker.output')}
          <select
            data-testid="rta-config-output"
            value={config.outputDevice}
            onChange={(e) => setConfig({ outputDevice: e.target.value })}
          >
            <option value="">{t('rtaConfig.systemDefault')}</option>
            {outputDevices.map((d) => (
              <option key={d.name} value={d.name}>
                {d.name}
              </option>
            ))}
          </select>
        </label>
        <p className="zuno-rta-hint">{t('rtaConfig.outputHint')}</p>
      </section>
    </div>
  );
}

interface CalibrationSlotProps {
  calibration: MicCalibration | null;
  onChange(calibration: MicCalibration | null): void;
  testId: string;
  /** Shown without a curve (the global slot); per-channel slots show nothing. */
  emptyText?: string;
  emptyTestId?: string;
}

/**
 * One calibration: a file button (Load, or Replace when a curve is there), the
 * curve's name and point count and a "×" that removes it. A file that cannot
 * be read or holds no points shows why and leaves the stored curve as it was.
 */
function CalibrationSlot({ calibration, onChange, testId, emptyText, emptyTestId }: CalibrationSlotProps) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement | null>(null);
  const [error, setError] = useState<string | null>(null);
  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (!file) return;
    try {
      const next = await readCalibrationFile(file, file.name);
      setError(null);
      onChange(next);
    } catch (failure) {
      setError(t('app.rtaConfig.micCalibrationBadFile', { file: file.name, error: describeError(failure) }));
    }
  };
  return (
    <span className="zuno-rta-cal" data-testid={testId}>
      <input
        ref={input}
        type="file"
        hidden
        data-testid={`${testId}-file`}
        accept=".txt,.cal,.frd,.csv,.dat"
        onChange={(e) => void onFile(e)}
      />
      <button type="button" onClick={() => input.current?.click()}>
        {calibration ? t('rtaConfig.micCalibrationReplace') : t('rtaConfig.micCalibrationLoad')}
      </button>
      {calibration ? (
        <span>
          {calibration.name} · {t('rtaConfig.micCalibrationPointCount', { count: calibration.frequencies.length })}
          <button
            type="button"
            aria-label={t('app.rtaConfig.micCalibrationRemove')}
            onClick={() => {
              setError(null);
              onChange(null);
            }}
          >
            ×
          </button>
        </span>
      ) : (
        emptyText && <span data-testid={emptyTestId}>{emptyText}</span>
      )}
      {error && (
        <span role="alert" className="zuno-rta-alert" data-testid={`${testId}-error`}>
          {error}
        </span>
      )}
    </span>
  );
}
