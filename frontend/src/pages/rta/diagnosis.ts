/**
 * Diagnosis of the built-in microphone's signal path: device link, the
 * firmware's microphone session, the DSP recorder route, the audio block flow
 * and the computer's capture. Every stage carries text keys; the hints for the
 * computer's side name the Linux sound server and its source selection.
 */
import type { AudioService, RmsData } from '@/platform';

export const EXPECTED = { mux: 0x44, gain: 0x18, micDeviceId: 2, sout: 0x23, serialConfig: 0x4825 };
export const BLOCK_INTERVAL_MS = 400;
export const LEVEL_TIME_MS = 1200;
export const SILENT_DB = -117;
export const NO_MIC_DB = -90;
/**
 * The level the host reports for a period of digital silence (all samples
 * zero) or without samples. It lies above quiet real signals (which read down
 * to −120 dB), so the silence test names it besides the −117 dB floor.
 */
export const HOST_SILENCE_DB = -100;

/** A level that means the stream carries nothing: at or below −117 dB, or the host's digital-silence value. */
export const isSilentLevel = (level: number): boolean => level <= SILENT_DB || level === HOST_SILENCE_DB;

export type StageStatus = 'ok' | 'warn' | 'fail' | 'skipped';

export interface Text {
  key: string;
  params?: Record<string, unknown>;
}

export interface Stage {
  key: 'device' | 'session' | 'recorder' | 'blocks' | 'capture';
  label: Text;
  status: StageStatus;
  detail: Text;
  hint?: Text;
}

export interface Diagnosis {
  healthy: boolean;
  stages: Stage[];
  micLevelDb: number | null;
}

export interface DebugState {
  microphoneDeviceId?: number;
  microphoneInputMux?: number[];
  microphonePgaGain?: number[];
  microphoneActive?: boolean;
  microphoneReadOk?: boolean;
  microphoneBiasCommanded?: boolean;
  recorderSourceReadOk?: boolean;
  recorderSerialConfigReadOk?: boolean;
  recorderSoutSource?: number;
  recorderSerialConfig?: number;
  audioRxNonzeroBlockCount?: number;
}

export interface DiagnosisEngine {
  connected: boolean;
  firmware: string | null;
  getDebugState?: () => Promise<DebugState>;
}

export interface DiagnosisDeps {
  audio: Pick<AudioService, 'onRms' | 'offRms'>;
  sleep?: (ms: number) => Promise<void>;
}

const hex = (v: number | undefined) => (v ?? 0).toString(16);
const t = (key: string, params?: Record<string, unknown>): Text => ({ key: `app.rtaLive.diag.${key}`, params });
const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The upper median of the microphone's `audio-rms` left level over the given time, or null when none arrived. */
export async function medianMicLevel(ms: number, deps: DiagnosisDeps): Promise<number | null> {
  const values: number[] = [];
  const handler = (data: RmsData) => {
    if (Number.isFinite(data.left)) values.push(data.left);
  };
  deps.audio.onRms(handler);
  try {
    await (deps.sleep ?? defaultSleep)(ms);
  } finally {
    deps.audio.offRms(handler);
  }
  if (values.length === 0) return null;
  values.sort((a, b) => a - b);
  return values[Math.floor(values.length / 2)];
}

export async function diagnoseMicSignalPath(engine: DiagnosisEngine, deps: DiagnosisDeps): Promise<Diagnosis> {
  const stages: Stage[] = [];
  const sleep = deps.sleep ?? defaultSleep;
  if (!engine.connected) {
    stages.push({
      key: 'device',
      label: t('device.label'),
      status: 'fail',
      detail: t('device.none'),
      hint: t('device.noneHint'),
    });
    return { healthy: false, stages, micLevelDb: null };
  }
  stages.push({
    key: 'device',
    label: t('device.label'),
    status: 'ok',
    detail: t('device.ok', { firmware: engine.firmware ?? '' }),
  });

  let state: DebugState | null = null;
  const session = (status: StageStatus, detail: Text, hint?: Text) =>
    stages.push({ key: 'session', label: t('session.label'), status, detail, ...(hint ? { hint } : {}) });
  if (!engine.getDebugState) {
    session('warn', t('session.unavailable'));
  } else {
    try {
      state = await engine.getDebugState();
    } catch (error) {
      session(
        'fail',
        t('session.readFailed', { error: error instanceof Error ? error.message : String(error) }),
        t('session.readFailedHint'),
      );
    }
  }
  if (state) {
    const mux = state.microphoneInputMux?.[0];
    const gain = state.microphonePgaGain?.[0];
    if (!state.microphoneActive) session('fail', t('session.inactive'), t('session.inactiveHint'));
    else if (state.microphoneReadOk === false) session('warn', t('session.adcUnreadable'));
    else if (state.microphoneDeviceId === EXPECTED.micDeviceId && (mux !== EXPECTED.mux || gain !== EXPECTED.gain))
      session('fail', t('session.adcWrong', { mux: hex(mux), gain: hex(gain) }), t('session.adcWrongHint'));
    else
      session(
        'ok',
        t('session.ok', {
          mux: hex(mux),
          bias: {
            key: state.microphoneBiasCommanded ? 'app.rtaLive.diag.session.biasOn' : 'app.rtaLive.diag.session.biasOff',
          },
        }),
      );

    if (state.recorderSourceReadOk && state.recorderSerialConfigReadOk) {
      const ok = state.recorderSoutSource === EXPECTED.sout && state.recorderSerialConfig === EXPECTED.serialConfig;
      stages.push(
        ok
          ? { key: 'recorder', label: t('recorder.label'), status: 'ok', detail: t('recorder.ok') }
          : {
              key: 'recorder',
              label: t('recorder.label'),
              status: 'fail',
              detail: t('recorder.wrong', {
                source: hex(state.recorderSoutSource),
                config: hex(state.recorderSerialConfig),
              }),
              hint: t('recorder.wrongHint'),
            },
      );
    }
    if (typeof state.audioRxNonzeroBlockCount === 'number') {
      const before = state.audioRxNonzeroBlockCount;
      await sleep(BLOCK_INTERVAL_MS);
      let after: number | null = null;
      try {
        const again = await engine.getDebugState!();
        after = typeof again.audioRxNonzeroBlockCount === 'number' ? again.audioRxNonzeroBlockCount : null;
      } catch {
        after = null;
      }
      const label = t('blocks.label');
      if (after === null) stages.push({ key: 'blocks', label, status: 'warn', detail: t('blocks.unreadable') });
      else if (after - before <= 0)
        stages.push({ key: 'blocks', label, status: 'fail', detail: t('blocks.none'), hint: t('blocks.noneHint') });
      else stages.push({ key: 'blocks', label, status: 'ok', detail: t('blocks.ok', { count: after - before }) });
    }
  }

  const level = await medianMicLevel(LEVEL_TIME_MS, { ...deps, sleep });
  const shown = level === null ? '' : String(Math.round(level));
  if (level === null)
    stages.push({
      key: 'capture',
      label: t('capture.label'),
      status: 'fail',
      detail: t('capture.none'),
      hint: t('capture.noneHint'),
    });
  else if (isSilentLevel(level))
    stages.push({
      key: 'capture',
      label: t('capture.label'),
      status: 'fail',
      detail: t('capture.silent', { level: shown }),
      hint: t('capture.silentHint'),
    });
  else if (level < NO_MIC_DB)
    stages.push({
      key: 'capture',
      label: t('mic.label'),
      status: 'fail',
      detail: t('mic.low', { level: shown }),
      hint: t('mic.lowHint'),
    });
  else stages.push({ key: 'capture', label: t('mic.label'), status: 'ok', detail: t('mic.ok', { level: shown }) });

  return {
    healthy: stages.every((s) => s.status === 'ok' || s.status === 'skipped'),
    stages,
    micLevelDb: level,
  };
}
