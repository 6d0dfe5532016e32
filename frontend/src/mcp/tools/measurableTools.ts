/**
 * The measurement tools: audio configuration and calibrations, test signals,
 * live levels and spectra, the amplifier's analyser, sweeps (one microphone
 * or several), distortion and read-outs of stored measurements. Sweeps are
 * stored in the window's measurement store for the solver tools.
 */
import { fractionalOctaveSmooth } from '@/measurement';
import { abortableDelay, throwIfAborted, untilAborted } from '@/mcp/callControl';
import {
  DECIMALS,
  interpolateLinear,
  logGrid,
  roundDbList,
  roundFrequencies,
  roundImpulse,
  roundList,
  roundPhases,
  roundTo,
} from '@/mcp/numeric';
import type { McpToolArgs, McpToolContext, McpToolDefinition } from '@/mcp/types';
import type { MeasurementTarget } from '@/mcp/measurementTarget';
import { choiceWithDefault, idList, numberWithDefault, optionalNumber, requiredChoice } from '@/mcp/validators';
import type { FftData, RmsData } from '@/platform';
import {
  micCalibrationForChannel,
  type RtaAudioConfig,
  type SourceMode,
  SHARED_AUDIO_MONITOR_OWNER,
  interpolateCalibration,
  parseMicCalibrationFile,
  type MicCalibration,
  makeOperationId,
  type SweepRun,
} from '@/tuning';
import { measurementServices as services, type Measurement, type MeasurementData } from '@/tuning';
import { boolean, choice, deviceTool, integer, number, objectSchema, text } from './common';
import { measurementSelectorProps } from './analysisCommon';
import type { ToolDsp } from './qzEngine';

// ── Shared steps ─────────────────────────────────────────────────────────────

/** Stops the live analyser's shared capture when it is what holds the audio. */
async function freeAudio(): Promise<void> {
  if (services().owner() === SHARED_AUDIO_MONITOR_OWNER) await services().stopSharedMonitor();
}

/** Frees the audio, holds the measurement lease under `owner` for the work, and always gives it back. */
async function withLease<T>(owner: string, work: () => Promise<T>): Promise<T> {
  await freeAudio();
  const lease = services().acquire(owner);
  try {
    await lease.ready;
    return await work();
  } finally {
    await lease.finish();
  }
}

function busyCheck(): Promise<void> {
  return freeAudio().then(() => {
    const owner = services().owner();
    if (owner !== null) {
      throw new Error(
        `measurement resources are busy (${owner}); stop the active RTA/sweep before changing audio config`,
      );
    }
  });
}

/** Runs a read with the built-in microphone held when the configuration uses it. */
async function withReadMic<T>(target: MeasurementTarget, signal: AbortSignal, read: () => Promise<T>): Promise<T> {
  const config = services().config().read();
  if (!config.useZunoMic || !target.measurement.supportsBuiltInMic || !target.acquireMic) return read();
  const mic = target.acquireMic(0);
  try {
    await untilAborted(mic.ready as Promise<unknown>, signal);
    return await read();
  } finally {
    mic.release();
  }
}

/** Collects events for `seconds`, ending early (with the cancel error) when the call is cancelled. */
/**
 * How long a read waits for the stream's first value when none came within
 * the time asked for: a capture just started on a busy sound server can take
 * longer than a short read to deliver its first block.
 */
export const FIRST_VALUE_GRACE_MS = 4000;

/**
 * Collects what `subscribe` pushes for `seconds`. When nothing came in that
 * time, waits up to `graceMs` for a first value and then collects for
 * `seconds` from it; an empty result means the stream stayed silent.
 */
async function collectFor<T>(
  seconds: number,
  signal: AbortSignal,
  subscribe: (push: (value: T) => void) => () => void,
  graceMs = FIRST_VALUE_GRACE_MS,
): Promise<T[]> {
  const values: T[] = [];
  let firstValue: (() => void) | null = null;
  const unsubscribe = subscribe((v) => {
    values.push(v);
    firstValue?.();
  });
  try {
    await abortableDelay(seconds * 1000, signal);
    if (values.length > 0) return values;
    const arrived = new Promise<void>((resolve) => {
      firstValue = resolve;
    });
    const grace = abortableDelay(graceMs, signal).then(() => true);
    grace.catch(() => undefined); // an abort after the first value is not this read's failure
    const stillSilent = await Promise.race([arrived.then(() => false), grace]);
    if (stillSilent && values.length === 0) return values;
    await abortableDelay(seconds * 1000, signal);
    return values;
  } finally {
    unsubscribe();
  }
}

const clock = (now: number): string => new Date(now).toLocaleTimeString();

/** The largest value at or above 20 Hz, 0 when there is none. */
function maxAbove20(freq: readonly number[], magnitude: readonly number[]): number {
  let peak = -Infinity;
  for (let i = 0; i < freq.length; i++) if (freq[i] >= 20 && magnitude[i] > peak) peak = magnitude[i];
  return Number.isFinite(peak) ? peak : 0;
}

/** Adds the microphone's calibration and re-normalises to 0 dB at or above 20 Hz; the shift removed. */
export function calibrateCurve(
  freq: readonly number[],
  magnitude: readonly number[],
  calibration: MicCalibration | null,
): { magnitude: number[]; peakShift: number } {
  const corrected = calibration
    ? (() => {
        const c = interpolateCalibration(calibration, freq);
        return magnitude.map((m, i) => m + c[i]);
      })()
    : [...magnitude];
  const shift = maxAbove20(freq, corrected);
  return { magnitude: corrected.map((m) => m - shift), peakShift: shift };
}

/** Peak-to-tail ratio of an impulse, in dB. */
export function impulseSnrDb(ir: readonly number[]): number {
  if (ir.length < 64) return 0;
  let peak = 0;
  for (const v of ir) peak = Math.max(peak, Math.abs(v));
  if (peak === 0) return 0;
  const from = Math.floor(0.8 * ir.length);
  let sum = 0;
  for (let i = from; i < ir.length; i++) sum += ir[i] * ir[i];
  const tail = Math.sqrt(sum / (ir.length - from));
  return tail === 0 ? 99 : 20 * Math.log10(peak / tail);
}

/** Index of the first sample of largest magnitude. */
export function peakIndex(ir: readonly number[]): number {
  let best = 0;
  for (let i = 1; i < ir.length; i++) if (Math.abs(ir[i]) > Math.abs(ir[best])) best = i;
  return best;
}

const splitTags = (value: unknown): string[] =>
  typeof value === 'string'
    ? value
        .split(',')
        .map((t) => t.trim())
        .filter((t) => t !== '')
    : [];

// ── Sweeps ───────────────────────────────────────────────────────────────────

interface SweepArgs {
  startFreq: number;
  endFreq: number;
  levelDbfs: number;
  averages: number;
  pointsPerOctave: number;
}

function sweepArgs(args: McpToolArgs, withGrid = true): SweepArgs {
  return {
    startFreq: numberWithDefault(args, 'startFreq', 20, 5, 1000),
    endFreq: numberWithDefault(args, 'endFreq', 20000, 1000, 24000),
    levelDbfs: numberWithDefault(args, 'levelDbfs', -12, -60, 0),
    averages: numberWithDefault(args, 'averages', 1, 1, 16),
    pointsPerOctave: withGrid ? numberWithDefault(args, 'pointsPerOctave', 24, 3, 96) : 24,
  };
}

/**
 * One sweep through the configured chain. With the built-in microphone the
 * resources are reserved under an "mcp-mic" operation whose clean-up releases
 * the microphone; a cancel of the call cancels the sweep on the host.
 */
async function runSweep(
  ctx: McpToolContext,
  options: SweepArgs,
  micChannels: number[] | null,
  micIndex: number,
): Promise<SweepRun> {
  const { signal, target } = ctx;
  const config = services().config().read();
  await freeAudio();
  throwIfAborted(signal);
  const base = {
    startFreq: options.startFreq,
    endFreq: options.endFreq,
    levelDbfs: options.levelDbfs,
    averages: options.averages,
    inputDevice: config.inputDevice || null,
    outputDevice: config.outputDevice || null,
    micChannels,
    loopbackChannel: config.loopbackChannel >= 0 ? config.loopbackChannel : null,
  };
  const runner = services().runner();
  const useMic = config.useZunoMic && target.measurement.supportsBuiltInMic && !!target.acquireMic;
  const operationId = makeOperationId(useMic ? 'mcp-mic' : 'mcp-sweep');
  const onAbort = () => void runner.cancel().catch(() => undefined);
  signal.addEventListener('abort', onAbort, { once: true });
  try {
    if (!useMic) return await untilAborted(runner.runSweep({ ...base, operationId }), signal);
    let mic: { release(): void } | null = null;
    const reservation = services().reserve(operationId, () => mic?.release());
    try {
      await reservation.track(async () => {
        const lease = target.acquireMic!(micIndex);
        mic = lease;
        await lease.ready;
      });
      const run = await untilAborted(runner.runSweep({ ...base, operationId }), signal);
      await reservation.finish();
      return run;
    } catch (error) {
      if (reservation.isAdopted()) await reservation.finish().catch(() => undefined);
      else await reservation.cleanup(() => services().signal().cancelSweep(operationId)).catch(() => undefined);
      throw error;
    }
  } finally {
    signal.removeEventListener('abort', onAbort);
  }
}

interface ChannelResult {
  frequencies?: number[];
  magnitude?: number[];
  phase?: number[];
  impulse_response?: number[];
  thd?: unknown;
}

function channelResults(run: SweepRun): ChannelResult[] {
  const channels = run.raw.channels;
  return Array.isArray(channels) ? (channels as ChannelResult[]) : [];
}

/** The curve a sweep returns for a microphone (its channel result) or the mono mix. */
function sweepCurve(run: SweepRun, calibration: MicCalibration | null, mic: number | null) {
  const channel = mic !== null ? channelResults(run)[0] : undefined;
  if (channel && Array.isArray(channel.frequencies) && Array.isArray(channel.magnitude)) {
    const own = maxAbove20(channel.frequencies, channel.magnitude);
    const normalised = channel.magnitude.map((m) => m - own);
    const cal = calibrateCurve(channel.frequencies, normalised, calibration);
    return {
      freq: channel.frequencies,
      magnitude: cal.magnitude,
      phase: channel.phase ?? [],
      impulse: channel.impulse_response ?? run.data.impulseResponse,
    };
  }
  const fr = run.data.frequencyResponse;
  const cal = calibrateCurve(fr.freq, fr.magnitude, calibration);
  return { freq: fr.freq, magnitude: cal.magnitude, phase: fr.phase, impulse: run.data.impulseResponse };
}

/** The host gives phases in radians; the measurement store keeps degrees. */
const degrees = (radians: readonly number[]): number[] => radians.map((p) => (p * 180) / Math.PI);

/** The measurement data to store: the run's response, calibrated, with the peak level moved by the shift. */
function storedData(run: SweepRun, calibration: MicCalibration | null): MeasurementData & { peakLevelDb?: number } {
  const fr = run.data.frequencyResponse;
  const cal = calibrateCurve(fr.freq, fr.magnitude, calibration);
  const data: MeasurementData & { peakLevelDb?: number } = {
    frequencyResponse: { freq: [...fr.freq], magnitude: cal.magnitude, phase: degrees(fr.phase) },
    impulseResponse: run.data.impulseResponse,
    sampleRate: run.data.sampleRate,
  };
  if (run.data.peakLevelDb !== undefined) data.peakLevelDb = run.data.peakLevelDb + cal.peakShift;
  return data;
}

const LOOPBACK_OFFSETS = [0, 24, 48, 96, 144, 192];

function sweepTiming(impulse: readonly number[], sampleRate: number, loopback: readonly number[] | undefined) {
  const p = peakIndex(impulse);
  const arrival = (p / sampleRate) * 1000;
  const timing: Record<string, unknown> = {
    arrivalMs: roundTo(arrival, 3),
    distanceCm: Math.round((arrival / 1000) * 34300),
    impulsePeakSample: p,
  };
  if (!loopback || loopback.length === 0) {
    timing.note = 'arrival is relative to capture start; set a loopback channel for absolute delay';
    return timing;
  }
  const l = peakIndex(loopback);
  const rel = p - l;
  const relMs = (rel / sampleRate) * 1000;
  const lpeak = Math.abs(loopback[l]);
  const levels: Record<string, number> = {};
  if (lpeak > 0) {
    for (const offset of LOOPBACK_OFFSETS) {
      const at = l + offset;
      if (at >= impulse.length) continue;
      const v = Math.abs(impulse[at]);
      levels[`+${offset}`] = v === 0 ? -180 : roundTo(20 * Math.log10(v / lpeak), 1);
    }
  }
  Object.assign(timing, {
    loopbackPeakSample: l,
    relativeToLoopbackSamples: rel,
    relativeToLoopbackMs: roundTo(relMs, 3),
    relativeDistanceCm: roundTo((relMs * 34300) / 1000, 1),
    micIrDbRelLoopbackPeak: levels,
    note: 'relativeToLoopback* is the mic-vs-loopback lag (time-of-flight + converter offsets)',
  });
  return timing;
}

const verdictOf = (snr: number): string => (snr >= 40 ? 'good' : snr >= 25 ? 'ok' : 'poor');

// ── Stored-measurement selection ─────────────────────────────────────────────

function measurementById(id: number): Measurement {
  const m = services().store().get(id);
  if (!m) throw new Error(`no measurement with id ${id}`);
  return m;
}

function selectStored(args: McpToolArgs): Measurement {
  const id = optionalNumber(args, 'measurementId', { integer: true, min: 0 });
  if (id !== undefined) return measurementById(id);
  const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
  if (channel !== undefined) {
    const tag = typeof args.tag === 'string' && args.tag.trim() ? args.tag.trim() : undefined;
    const m = services().store().latestFor({ topLevelOnly: true, channel, tag });
    if (!m) {
      throw new Error(`no measurement for channel ${channel}${tag ? ` tag '${tag}'` : ''} — run zuno_run_sweep first`);
    }
    return m;
  }
  throw new Error('provide measurementId, or channel (+ optional tag)');
}

// ── Gated response ───────────────────────────────────────────────────────────

export function gatedResponse(
  ir: readonly number[],
  sampleRate: number,
  gateMs: number,
  grid: readonly number[],
): { magnitudeDb: number[]; phaseDeg: number[] } {
  const p = peakIndex(ir);
  const from = Math.max(0, p - Math.round(0.001 * sampleRate));
  const to = Math.min(ir.length, p + Math.round((gateMs / 1000) * sampleRate));
  const window = ir.slice(from, to);
  if (window.length < 8) throw new Error('gate window too short for this impulse');
  const n = window.length;
  const m = Math.max(1, Math.floor(0.25 * n));
  const weighted = window.map((v, i) => (i >= n - m ? v * 0.5 * (1 + Math.cos((Math.PI * (i - (n - m))) / m)) : v));
  const magnitudeDb: number[] = [];
  const phaseDeg: number[] = [];
  for (const f of grid) {
    const step = (2 * Math.PI * f) / sampleRate;
    let re = 0;
    let im = 0;
    for (let i = 0; i < n; i++) {
      re += weighted[i] * Math.cos(step * i);
      im -= weighted[i] * Math.sin(step * i);
    }
    magnitudeDb.push(10 * Math.log10(re * re + im * im + 1e-30));
    phaseDeg.push((Math.atan2(im, re) * 180) / Math.PI);
  }
  return { magnitudeDb, phaseDeg };
}

// ── Schemas ──────────────────────────────────────────────────────────────────

const sweepProps = {
  startFreq: number('Sweep start in Hz (default 20, 5..1000).', { default: 20, minimum: 5, maximum: 1000 }),
  endFreq: number('Sweep end in Hz (default 20000, 1000..24000).', { default: 20000, minimum: 1000, maximum: 24000 }),
  levelDbfs: number('Sweep level in dBFS (default -12, -60..0).', { default: -12, minimum: -60, maximum: 0 }),
  averages: integer('Sweeps averaged (default 1, 1..16); each takes about 11 s.', {
    default: 1,
    minimum: 1,
    maximum: 16,
  }),
};
const gridProp = (fallback: number, max: number) =>
  integer(`Points per octave of the returned grid (default ${fallback}, 3..${max}).`, {
    default: fallback,
    minimum: 3,
    maximum: max,
  });
const measureTagsProps = {
  micId: integer(
    'Microphone input channel, 0-based (from zuno_get_mic_count); absent = the configured mic or the mono mix.',
    { minimum: 0 },
  ),
  channel: integer('The output channel this measurement belongs to (tags it for the solver tools).', { minimum: 0 }),
  tags: text('Comma-separated tags, e.g. "driver,pos1".'),
  positionLabel: text('Microphone position label, e.g. "driver seat".'),
};

const passive: Pick<McpToolDefinition, 'family' | 'requiresConnection'> = {
  family: 'measurable',
  requiresConnection: false,
};

const SOURCE_MODES: readonly SourceMode[] = ['headUnit', 'pc'];

const calibrationSummary = (c: MicCalibration | null | undefined) =>
  c ? { name: c.name, points: c.frequencies.length } : null;

function audioConfigView(config: RtaAudioConfig) {
  return {
    inputDevice: config.inputDevice || '(auto)',
    micChannel: config.micChannel,
    outputDevice: config.outputDevice || '(default)',
    loopbackChannel: config.loopbackChannel,
    sourceMode: config.sourceMode,
    useZunoMic: config.useZunoMic,
  };
}

/** Owner of the measurement lease while the assistant starts or stops its test signal. */
export const SIGNAL_OWNER = 'mcp-signal';

/**
 * Runs a generator change under the measurement lease, so that it is refused
 * while a sweep or another measurement owns the audio (starting or stopping
 * the generator would spoil it). The live analyser's shared capture keeps
 * running: watching the spectrum of a test signal is what it is for.
 */
async function underSignalLease<T>(change: () => Promise<T>): Promise<T> {
  if (services().owner() === SHARED_AUDIO_MONITOR_OWNER) return change();
  const lease = services().acquire(SIGNAL_OWNER);
  try {
    await lease.ready;
    return await change();
  } finally {
    await lease.finish();
  }
}

// ── The tools ────────────────────────────────────────────────────────────────

const configTools: McpToolDefinition[] = [
  deviceTool({
    ...passive,
    name: 'zuno_get_audio_config',
    description:
      'Read the measurement audio configuration: input (mic) device and channel, output device, loopback channel, source mode, whether the built-in ZUNO MIC is used, and the loaded microphone calibrations (global and per mic channel).',
    inputSchema: objectSchema({}),
    run() {
      const config = services().config().read();
      return {
        ...audioConfigView(config),
        micCalibration: calibrationSummary(config.micCalibration),
        micCalibrations: Object.fromEntries(
          Object.entries(config.micCalibrations).map(([k, c]) => [k, calibrationSummary(c)]),
        ),
      };
    },
  }),
  {
    name: 'zuno_dev_ui',
    description:
      'Developer UI automation (list, click, set-field, export-workspace, import-archive-url). Only available in development builds.',
    requiresConnection: false,
    inputSchema: objectSchema({
      action: choice(['list', 'click', 'set-field', 'export-workspace', 'import-archive-url'], 'What to do.'),
      text: text('Visible text of the element.'),
      testId: text('Test id of the element.'),
      field: text('Field name.'),
      value: { type: ['string', 'boolean'], description: 'Value to set.' },
      exact: boolean('Match the text exactly.'),
      url: text('Archive address.'),
    }),
    handler() {
      throw new Error('zuno_dev_ui is only available in DEV');
    },
  },
  deviceTool({
    ...passive,
    name: 'zuno_set_audio_config',
    description:
      'Change the measurement audio configuration: inputDevice / outputDevice (names from zuno_list_audio_devices), micChannel, loopbackChannel (-1 = none), sourceMode ("headUnit" or "pc"), useZunoMic. Refused while a sweep or read runs. Returns the configuration.',
    inputSchema: objectSchema({
      inputDevice: text('Capture device name (from zuno_list_audio_devices).'),
      outputDevice: text('Playback device name (from zuno_list_audio_devices).'),
      micChannel: integer('Microphone channel of the input device, -1 = mono mix.', { minimum: -1 }),
      loopbackChannel: integer('Loopback channel of the input device, -1 = none.', { minimum: -1 }),
      sourceMode: choice(SOURCE_MODES, 'Signal source: the head unit or this PC.'),
      useZunoMic: boolean("Use the amplifier's built-in measurement microphone."),
    }),
    async run(args, dsp, { target }) {
      await busyCheck();
      const store = services().config();
      const current = store.read();
      if (
        args.useZunoMic === false &&
        current.useZunoMic &&
        target.measurement.supportsBuiltInMic &&
        (dsp as Partial<ToolDsp>).micEnabled === true
      ) {
        throw new Error('cannot disable ZUNO MIC while the focused DSP still has an active microphone lease');
      }
      const change: Partial<RtaAudioConfig> = {};
      if (typeof args.inputDevice === 'string') change.inputDevice = args.inputDevice;
      if (typeof args.outputDevice === 'string') change.outputDevice = args.outputDevice;
      if (typeof args.micChannel === 'number' && Number.isInteger(args.micChannel) && args.micChannel >= -1)
        change.micChannel = args.micChannel;
      if (
        typeof args.loopbackChannel === 'number' &&
        Number.isInteger(args.loopbackChannel) &&
        args.loopbackChannel >= -1
      )
        change.loopbackChannel = args.loopbackChannel;
      if (args.sourceMode !== undefined) change.sourceMode = requiredChoice(args, 'sourceMode', SOURCE_MODES);
      if (typeof args.useZunoMic === 'boolean') change.useZunoMic = args.useZunoMic;
      if (Object.keys(change).length === 0) throw new Error('provide at least one field to set');
      return audioConfigView(store.update(change));
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_set_mic_calibration',
    description:
      "Load or clear a microphone calibration curve from cal-file TEXT (UMIK-style: one '<freq Hz> <correction dB>' per line; '*'/'#' comment lines allowed). Pass micId to assign it to ONE mic channel — multi-mic rigs are individually calibrated, so each mic needs its own curve; OMIT micId to set the GLOBAL curve (used for the mono mix and as the fallback for any mic without its own). Set clear:true to remove (that mic's curve, or the global). The curve is applied additively to every subsequent zuno_run_sweep / zuno_run_sweep_multi / zuno_measure_distortion. Inspect what's loaded with zuno_get_audio_config.",
    inputSchema: objectSchema({
      micId: integer('Mic channel the curve belongs to; absent = the global curve.', { minimum: 0 }),
      calText: text('The calibration file content.'),
      name: text('A name for the curve (default: from the file).'),
      clear: boolean('true removes the curve.'),
    }),
    async run(args) {
      await busyCheck();
      const micId = optionalNumber(args, 'micId', { integer: true, min: 0 });
      const store = services().config();
      if (args.clear === true) {
        if (micId === undefined) store.update({ micCalibration: null });
        else store.setChannelCalibration(micId, null);
        return { cleared: true, micId: micId ?? null };
      }
      const calText = typeof args.calText === 'string' ? args.calText : '';
      if (!calText.trim()) throw new Error('provide calText (the cal-file content), or set clear:true');
      const name = typeof args.name === 'string' && args.name.trim() ? args.name.trim() : null;
      const parsed = parseMicCalibrationFile(calText, name);
      if (parsed.frequencies.length === 0) throw new Error("no valid '<freq> <dB>' points parsed from calText");
      const curve: MicCalibration = {
        name: name ?? parsed.name,
        frequencies: parsed.frequencies,
        corrections: parsed.corrections,
      };
      if (micId === undefined) store.update({ micCalibration: curve });
      else store.setChannelCalibration(micId, curve);
      return { loaded: true, micId: micId ?? null, name: curve.name, points: curve.frequencies.length };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_list_audio_devices',
    description:
      'List the capture (inputs) and playback (outputs) devices usable for measuring; pass their names to zuno_set_audio_config.',
    inputSchema: objectSchema({}),
    async run() {
      const [inputs, outputs] = await Promise.all([
        services()
          .audio()
          .listDevices()
          .catch(() => []),
        services()
          .signal()
          .listOutputDevices()
          .catch(() => []),
      ]);
      return { inputs, outputs };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_get_mic_count',
    description:
      'How many microphone channels the configured input device has (for zuno_run_sweep_multi micIds), with every input device and its channel count.',
    inputSchema: objectSchema({}),
    async run() {
      const config = services().config().read();
      const devices = await services()
        .audio()
        .listDevices()
        .catch(() => []);
      const device = devices.find((d) => d.name === config.inputDevice) ?? devices[0];
      return {
        inputDevice: device?.name ?? (config.inputDevice || '(auto)'),
        micCount: device?.channels ?? 0,
        devices: devices.map((d) => ({ name: d.name, channels: d.channels ?? 0 })),
      };
    },
  }),
];

const signalTypes = ['pink_noise', 'white_noise', 'sine'] as const;

const signalTools: McpToolDefinition[] = [
  deviceTool({
    ...passive,
    name: 'zuno_play_signal',
    description:
      'Play a test signal on the configured output device: pink_noise, white_noise or sine (freq, default 1000 Hz) at levelDbfs (default -12). It keeps playing until zuno_stop_signal (or another stop). Refused while a sweep or measurement runs, so it never spoils one. Typical use: pink noise for zuno_read_spectrum / zuno_read_spl.',
    inputSchema: objectSchema(
      {
        type: choice(signalTypes, 'Signal type.'),
        levelDbfs: number('Level in dBFS (default -12, -60..0).', { default: -12, minimum: -60, maximum: 0 }),
        freq: number('Sine frequency in Hz (default 1000, 10..24000).', { default: 1000, minimum: 10, maximum: 24000 }),
      },
      ['type'],
    ),
    async run(args, _dsp, { signal }) {
      const type = requiredChoice(args, 'type', signalTypes);
      const levelDbfs = numberWithDefault(args, 'levelDbfs', -12, -60, 0);
      const freq = numberWithDefault(args, 'freq', 1000, 10, 24000);
      const config = services().config().read();
      const signalType = type === 'sine' ? { type, frequency: freq } : { type };
      const rate = await untilAborted(
        underSignalLease(() =>
          services()
            .signal()
            .start(signalType, levelDbfs, config.outputDevice || null),
        ),
        signal,
      );
      return {
        playing: true,
        type,
        levelDbfs,
        sampleRate: typeof rate === 'number' ? rate : null,
        outputDevice: config.outputDevice || '(default)',
      };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_stop_signal',
    description:
      'Stop the test signal started with zuno_play_signal. Refused while a sweep or measurement runs (it would stop its playback).',
    inputSchema: objectSchema({}),
    async run() {
      await underSignalLease(() => services().signal().stop());
      return { playing: false };
    },
  }),
];

const THIRD_OCTAVES = [
  20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150,
  4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000,
];

interface RtaEngine {
  acquireRtaBandsStream(): () => void;
  onRtaBands(handler: (leftDb: number[], rightDb: number[]) => void): () => void;
}

/** Starts capture when needed; returns whether this call started it. */
async function startCapture(config: RtaAudioConfig, signal: AbortSignal): Promise<boolean> {
  const audio = services().audio();
  if (!config.useZunoMic && (await audio.isActive().catch(() => false))) return false;
  await untilAborted(audio.start(config.inputDevice || null), signal);
  return true;
}

const readTools: McpToolDefinition[] = [
  deviceTool({
    name: 'zuno_rta_read',
    description:
      "Read the amplifier's own 31-band third-octave analyser (RTA) for `seconds` (default 2, 0.2..10): mean left/right level per band in dB. Route the mic first (zuno_set_rta_routing, or useZunoMic).",
    inputSchema: objectSchema({
      seconds: number('Capture time in s (default 2, 0.2..10).', { default: 2, minimum: 0.2, maximum: 10 }),
    }),
    async run(args, dsp, { signal, target }) {
      const seconds = numberWithDefault(args, 'seconds', 2, 0.2, 10);
      const engine = dsp as unknown as RtaEngine;
      const frames = await withLease('mcp-device-rta', () =>
        withReadMic(target, signal, async () => {
          const release = engine.acquireRtaBandsStream();
          try {
            return await collectFor<[number[], number[]]>(seconds, signal, (push) =>
              engine.onRtaBands((l, r) => push([l, r])),
            );
          } finally {
            release();
          }
        }),
      );
      if (frames.length === 0) throw new Error('no RTA data received — is the amp powered and the mic routed to RTA?');
      const mean = (side: 0 | 1, band: number) =>
        Math.round(frames.reduce((s, f) => s + (f[side][band] ?? 0), 0) / frames.length);
      return {
        source: 'on-device-rta',
        bandCount: 31,
        frames: frames.length,
        bands: THIRD_OCTAVES.map((freq, i) => ({ freq, splL: mean(0, i), splR: mean(1, i) })),
      };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_read_spectrum',
    description:
      "Read the live SOUNDCARD spectrum from the measurement mic (PC-side FFT) — a quick, high-resolution look WITHOUT an 11 s sweep. Captures for `seconds` (default 2), averages the FFT frames and returns magnitude (dB) on a log grid plus a broadband level. Two uses: (1) spot a buzz / resonance / ground hum fast; (2) measure the NOISE FLOOR — call it with NO test signal playing to get the ambient floor, then again while playing pink noise (zuno_play_signal); the difference is your SNR. A sweep taken with poor SNR isn't trustworthy. Uses the global audio-config mic device.",
    inputSchema: objectSchema({
      seconds: number('Capture time in s (default 2, 0.3..10).', { default: 2, minimum: 0.3, maximum: 10 }),
      captureChannel: choice(['left', 'right', 'mono'], 'Capture channel (default left).', { default: 'left' }),
      pointsPerOctave: gridProp(12, 48),
    }),
    async run(args, _dsp, { signal, target }) {
      const seconds = numberWithDefault(args, 'seconds', 2, 0.3, 10);
      let channel = choiceWithDefault(args, 'captureChannel', ['left', 'right', 'mono'] as const, 'left');
      const ppo = numberWithDefault(args, 'pointsPerOctave', 12, 3, 48);
      const config = services().config().read();
      const builtIn = config.useZunoMic && target.measurement.supportsBuiltInMic;
      if (builtIn) channel = 'left';
      const audio = services().audio();
      const frames = await withLease('mcp-spectrum', () =>
        withReadMic(target, signal, async () => {
          let started = false;
          try {
            started = await startCapture(config, signal);
            await untilAborted(audio.setFftEnabled(true), signal);
            return await collectFor<FftData>(seconds, signal, (push) => {
              audio.onFft(push);
              return () => audio.offFft(push);
            });
          } finally {
            await audio.setFftEnabled(false).catch(() => undefined);
            if (started) await audio.stop().catch(() => undefined);
          }
        }),
      );
      if (frames.length === 0) {
        throw new Error('no FFT frames captured — is the mic device active and FFT supported on this platform?');
      }
      const c = frames[0].bin_count || frames[0].left.length;
      const rate = frames[0].sample_rate;
      const sums = new Array<number>(c).fill(0);
      let used = 0;
      for (const f of frames) {
        if (f.left.length < c || f.right.length < c) continue;
        used++;
        for (let k = 0; k < c; k++) {
          const level =
            channel === 'right'
              ? f.right[k]
              : channel === 'mono'
                ? 10 * Math.log10((10 ** (f.left[k] / 10) + 10 ** (f.right[k] / 10)) / 2)
                : f.left[k];
          sums[k] += 10 ** (level / 10);
        }
      }
      if (used === 0) throw new Error('FFT frames had no usable bins');
      const freqs: number[] = [];
      const levels: number[] = [];
      let broadband = 0;
      // Linear FFT bins, or the band centres when the host sends band levels with their frequencies.
      const axis = frames[0].frequencies;
      const banded = Array.isArray(axis) && axis.length === c;
      for (let k = banded ? 0 : 1; k < c; k++) {
        const f = banded ? (axis as number[])[k] : (k * (rate / 2)) / (c - 1);
        if (!(f > 0)) continue;
        freqs.push(f);
        levels.push(10 * Math.log10(sums[k] / used));
        if (f >= 20 && f <= 20000) broadband += sums[k] / used;
      }
      const grid = logGrid(20, Math.min(20000, rate / 2), ppo);
      return {
        source: 'soundcard-spectrum',
        captureChannel: channel,
        frames: used,
        sampleRate: rate,
        broadbandDb: broadband > 0 ? roundTo(10 * Math.log10(broadband), 1) : -120,
        pointsPerOctave: ppo,
        freq: roundFrequencies(grid),
        magnitudeDb: roundList(interpolateLinear(freqs, levels, grid), 1),
        hint: 'SNR workflow: read once with NO signal (noise floor), once while playing pink noise (zuno_play_signal); SNR ≈ signal broadbandDb − floor broadbandDb. Narrow spikes = resonance/hum.',
      };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_read_spl',
    description:
      'Read the live level (RMS, dBFS) of the measurement mic for `seconds` (default 1, 0.2..10): mean left and right.',
    inputSchema: objectSchema({
      seconds: number('Capture time in s (default 1, 0.2..10).', { default: 1, minimum: 0.2, maximum: 10 }),
    }),
    async run(args, _dsp, { signal, target }) {
      const seconds = numberWithDefault(args, 'seconds', 1, 0.2, 10);
      const config = services().config().read();
      const audio = services().audio();
      const frames = await withLease('mcp-spl', () =>
        withReadMic(target, signal, async () => {
          let started = false;
          try {
            started = await startCapture(config, signal);
            return await collectFor<RmsData>(seconds, signal, (push) => {
              audio.onRms(push);
              return () => audio.offRms(push);
            });
          } finally {
            if (started) await audio.stop().catch(() => undefined);
          }
        }),
      );
      if (frames.length === 0) throw new Error('no level data — is the mic device active?');
      const mean = (key: 'left' | 'right') => roundTo(frames.reduce((s, f) => s + f[key], 0) / frames.length, 1);
      return { source: 'soundcard-rms', frames: frames.length, leftDb: mean('left'), rightDb: mean('right') };
    },
  }),
];

function micOf(args: McpToolArgs, config: RtaAudioConfig): number | null {
  const micId = optionalNumber(args, 'micId', { integer: true, min: 0 });
  if (micId !== undefined) return micId;
  return config.micChannel >= 0 ? config.micChannel : null;
}

function storeSweep(
  name: string,
  run: SweepRun,
  calibration: MicCalibration | null,
  args: McpToolArgs,
  extraConfig: Record<string, unknown> = {},
): Measurement {
  const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
  const data = storedData(run, calibration);
  return services()
    .store()
    .add({
      name,
      type: 'sweep',
      data,
      config: {
        smoothing: 'none',
        ...(data.peakLevelDb !== undefined ? { peakLevelDb: data.peakLevelDb } : {}),
        ...extraConfig,
      },
      channel,
      tags: splitTags(args.tags),
      positionLabel: typeof args.positionLabel === 'string' ? args.positionLabel : undefined,
    });
}

function bandMean(freq: readonly number[], values: readonly number[], lo: number, hi: number): number {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < freq.length; i++) {
    if (freq[i] >= lo && freq[i] <= hi) {
      sum += values[i];
      n++;
    }
  }
  return n === 0 ? 0 : roundTo(sum / n, 2);
}

interface ThdData {
  frequencies?: number[];
  thd_percent?: number[];
  h2_percent?: number[];
  h3_percent?: number[];
}

const sweepTools: McpToolDefinition[] = [
  deviceTool({
    ...passive,
    name: 'zuno_run_sweep',
    description:
      'Run a log-sweep measurement through the configured output→mic chain and return the FULL frequency response — magnitude (dB, peak-normalized), PHASE (degrees, unwrapped) and impulse-derived timing — resampled onto a log grid (pointsPerOctave, default 24). The complete high-resolution measurement is stored; use zuno_get_measurement with the returned measurementId to pull raw bins, the impulse window, or finer detail. Long-running (~11 s × averages). Uses the global audio config for mic/output.',
    inputSchema: objectSchema({ ...sweepProps, pointsPerOctave: gridProp(24, 96), ...measureTagsProps }),
    async run(args, _dsp, ctx) {
      const options = sweepArgs(args);
      const config = services().config().read();
      const mic = micOf(args, config);
      const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
      const run = await runSweep(ctx, options, mic !== null ? [mic] : null, channel ?? 0);
      const calibration = micCalibrationForChannel(config, mic ?? -1);
      const stored = storeSweep(
        `MCP Sweep${mic !== null ? ` mic${mic}` : ''} ${clock(services().now())}`,
        run,
        calibration,
        args,
      );
      const curve = sweepCurve(run, calibration, mic);
      const grid = logGrid(options.startFreq, options.endFreq, options.pointsPerOctave);
      const phaseRad = curve.phase.length ? interpolateLinear(curve.freq, curve.phase, grid) : [];
      const snr = impulseSnrDb(curve.impulse);
      return {
        source: 'sweep',
        micId: mic,
        measurementId: stored.id,
        channel: channel ?? null,
        tags: splitTags(args.tags),
        micCalApplied: calibration !== null,
        sampleRate: run.data.sampleRate,
        binCount: run.raw.bin_count,
        pointsPerOctave: options.pointsPerOctave,
        freq: roundFrequencies(grid),
        magnitudeDb: roundDbList(interpolateLinear(curve.freq, curve.magnitude, grid)),
        phaseDeg: roundPhases(phaseRad.map((p) => (p * 180) / Math.PI)),
        timing: sweepTiming(curve.impulse, run.data.sampleRate, run.data.loopbackImpulse),
        quality: { snrDb: roundTo(snr, 1), verdict: verdictOf(snr) },
        hint: 'use zuno_get_measurement with this measurementId for raw bins, finer grid, smoothing, or the impulse window. Low snrDb (poor) = re-measure (raise level, reduce noise, more averages).',
      };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_measure_distortion',
    description:
      "Run a log-sweep and return HARMONIC DISTORTION vs frequency — THD % plus the 2nd (H2, even-order/asymmetry) and 3rd (H3, clipping) harmonics — extracted from the Farina deconvolution. THD is LEVEL-DEPENDENT: measured at levelDbfs (default -12). Two professional uses: (1) the recommendedHpfHz it returns is the driver's distortion-limited high-pass floor (the lowest frequency above which THD stays under thresholdPct) — a driver often measures flat lower than it plays CLEANLY, so cross it here, not just where the magnitude rolls off; (2) don't EQ-boost a band whose THD is already high. Returns the curve + recommendedHpfHz + per-band THD. Tags/stores the measurement like zuno_run_sweep (address by channel/tags). Long-running (~11 s × averages).",
    inputSchema: objectSchema({
      ...sweepProps,
      ...measureTagsProps,
      thresholdPct: number('THD limit in % for recommendedHpfHz (default 10, 0.5..50).', {
        default: 10,
        minimum: 0.5,
        maximum: 50,
      }),
    }),
    async run(args, _dsp, ctx) {
      const options = sweepArgs(args, false);
      const thresholdPct = numberWithDefault(args, 'thresholdPct', 10, 0.5, 50);
      const config = services().config().read();
      const mic = micOf(args, config);
      const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
      const run = await runSweep(ctx, options, mic !== null ? [mic] : null, channel ?? 0);
      const thd = ((mic !== null ? channelResults(run)[0]?.thd : undefined) ?? run.raw.thd) as ThdData | undefined;
      const f = thd?.frequencies ?? [];
      if (!thd || f.length === 0) {
        throw new Error(
          "no distortion data — the sweep was too short to isolate the harmonic impulses, or this build doesn't extract THD",
        );
      }
      const calibration = micCalibrationForChannel(config, mic ?? -1);
      const stored = storeSweep(
        `MCP Distortion${mic !== null ? ` mic${mic}` : ''} ${clock(services().now())}`,
        run,
        calibration,
        args,
        { thd },
      );
      const total = thd.thd_percent ?? [];
      let maxAt = 0;
      for (let i = 1; i < total.length; i++) if (total[i] > total[maxAt]) maxAt = i;
      let lastOver = -1;
      for (let i = 0; i < f.length; i++) if (f[i] < 1500 && total[i] > thresholdPct) lastOver = i;
      const recommended = lastOver < 0 ? null : Math.round(f[Math.min(lastOver + 1, f.length - 1)]);
      return {
        source: 'distortion',
        measurementId: stored.id,
        channel: channel ?? null,
        micId: mic,
        levelDbfs: options.levelDbfs,
        thresholdPct,
        freq: roundList(f, 1),
        thdPercent: roundList(total, 2),
        h2Percent: roundList(thd.h2_percent ?? [], 2),
        h3Percent: roundList(thd.h3_percent ?? [], 2),
        summary: {
          maxThdPercent: total.length ? roundTo(total[maxAt], 2) : 0,
          maxThdHz: total.length ? Math.round(f[maxAt]) : 0,
          recommendedHpfHz: recommended,
          bandThdPercent: {
            bass: bandMean(f, total, 20, 120),
            mid: bandMean(f, total, 120, 2000),
            treble: bandMean(f, total, 2000, 20000),
          },
        },
        hint: 'recommendedHpfHz is the distortion-limited high-pass floor — feed it to zuno_solve_crossovers / zuno_set_output_crossover as a lower bound. THD is level-dependent; re-measure at the real listening level. H2 dominant = asymmetry, H3 dominant = clipping/overdrive.',
      };
    },
  }),
];

const SMOOTHINGS = ['1/3', '1/6', '1/12', '1/24', '1/48', 'none'] as const;
const FIELDS = ['magnitude', 'phase', 'groupdelay', 'impulse'] as const;

const readoutTools: McpToolDefinition[] = [
  deviceTool({
    ...passive,
    name: 'zuno_get_measurement',
    description:
      'Read a stored measurement (id from zuno_run_sweep / zuno_list_measurements) raw: fields magnitude, phase, groupdelay, impulse (comma list; default magnitude,phase), optional smoothing and unwrapping, on the native bins or — when fmin, fmax or pointsPerOctave is given — on a log grid.',
    inputSchema: objectSchema(
      {
        id: integer('Measurement id.', { minimum: 0 }),
        fields: text('Comma list of magnitude, phase, groupdelay, impulse (default "magnitude,phase").'),
        unwrap: boolean('Unwrap the phase.'),
        fmin: number('Grid start in Hz (default 20, 5..1000).', { minimum: 5, maximum: 1000 }),
        fmax: number('Grid end in Hz (default 20000, 1000..24000).', { minimum: 1000, maximum: 24000 }),
        pointsPerOctave: gridProp(24, 96),
        smoothing: choice(SMOOTHINGS, 'Fractional-octave smoothing of the magnitude (default none).', {
          default: 'none',
        }),
      },
      ['id'],
    ),
    run(args) {
      const id = numberWithDefault(args, 'id', 0, 0);
      const m = measurementById(id);
      const requested = new Set(
        typeof args.fields === 'string'
          ? args.fields
              .split(',')
              .map((s) => s.trim().toLowerCase())
              .filter((s): s is (typeof FIELDS)[number] => (FIELDS as readonly string[]).includes(s))
          : ['magnitude', 'phase'],
      );
      const smoothing = choiceWithDefault(args, 'smoothing', SMOOTHINGS, 'none');
      const unwrap = args.unwrap === true;
      const fr = m.data.frequencyResponse;
      const magnitude = smoothing === 'none' ? fr.magnitude : fractionalOctaveSmooth(fr.freq, fr.magnitude, smoothing);
      const phase = unwrap ? m.unwrapPhase() : fr.phase;
      const gd = m.groupDelay();
      const gridded = ['fmin', 'fmax', 'pointsPerOctave'].some((k) => args[k] !== undefined && args[k] !== null);
      const grid = gridded
        ? logGrid(
            numberWithDefault(args, 'fmin', 20, 5, 1000),
            numberWithDefault(args, 'fmax', 20000, 1000, 24000),
            numberWithDefault(args, 'pointsPerOctave', 24, 3, 96),
          )
        : fr.freq;
      const on = (x: readonly number[], y: readonly number[]) => (gridded ? interpolateLinear(x, y, grid) : [...y]);
      const out: Record<string, unknown> = {
        id: m.id,
        sampleRate: m.data.sampleRate ?? null,
        native: !gridded,
        freq: roundFrequencies(grid),
      };
      if (requested.has('magnitude') && magnitude.length) out.magnitudeDb = roundDbList(on(fr.freq, magnitude));
      if (requested.has('phase') && phase.length) {
        out.phaseDeg = roundPhases(on(fr.freq, phase));
        out.phaseUnwrapped = unwrap;
      }
      if (requested.has('groupdelay') && gd.delay.length)
        out.groupDelayMs = roundList(on(gd.freq, gd.delay), DECIMALS.groupDelay);
      const ir = m.data.impulseResponse;
      if (requested.has('impulse') && ir && ir.length) {
        const p = peakIndex(ir);
        const from = Math.max(0, p - 256);
        out.impulse = {
          samples: roundImpulse(ir.slice(from, Math.min(ir.length, p + 256))),
          peakSample: p,
          from,
          sampleRate: m.data.sampleRate ?? null,
        };
      }
      return out;
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_get_gated_response',
    description:
      "Quasi-anechoic (GATED) frequency response: time-windows the impulse around the direct sound to remove later reflections, then computes magnitude (+optional phase) on a log grid. This is the room-free response of the SPEAKER — use it for crossover/EQ so you tune the driver, not the cabin's early reflections. gateMs (default 6) sets the window: shorter removes more reflections but raises the low-frequency limit (~1000/gateMs Hz, returned as lowFreqValidHz) — below that the gated curve is unreliable, use the full sweep there. Address by measurementId or {channel, tag} (needs impulse data — a single-position sweep, not the multi-mic average).",
    inputSchema: objectSchema({
      ...measurementSelectorProps,
      gateMs: number('Gate length after the direct sound in ms (default 6, 1..50).', {
        default: 6,
        minimum: 1,
        maximum: 50,
      }),
      fmin: number('Grid start in Hz (default max(20, the low limit), 20..1000).', { minimum: 20, maximum: 1000 }),
      fmax: number('Grid end in Hz (default min(20000, half the sample rate), 1000..24000).', {
        minimum: 1000,
        maximum: 24000,
      }),
      pointsPerOctave: gridProp(12, 48),
      includePhase: boolean('Also return the phase.'),
    }),
    run(args) {
      const m = selectStored(args);
      const gateMs = numberWithDefault(args, 'gateMs', 6, 1, 50);
      const ir = m.data.impulseResponse;
      const rate = m.data.sampleRate;
      if (!ir || ir.length === 0 || !rate) throw new Error(`measurement ${m.id} has no impulse response`);
      const low = Math.round(1000 / gateMs);
      const fmin = numberWithDefault(args, 'fmin', Math.max(20, low), 20, 1000);
      const fmax = numberWithDefault(args, 'fmax', Math.min(20000, rate / 2), 1000, 24000);
      const ppo = numberWithDefault(args, 'pointsPerOctave', 12, 3, 48);
      const grid = logGrid(fmin, fmax, ppo);
      const { magnitudeDb, phaseDeg } = gatedResponse(ir, rate, gateMs, grid);
      let ref = -Infinity;
      grid.forEach((f, i) => {
        if (f >= low && magnitudeDb[i] > ref) ref = magnitudeDb[i];
      });
      if (!Number.isFinite(ref)) ref = Math.max(...magnitudeDb);
      return {
        source: 'gated-fr',
        measurementId: m.id,
        gateMs,
        lowFreqValidHz: low,
        pointsPerOctave: ppo,
        freq: roundFrequencies(grid),
        magnitudeDb: roundList(
          magnitudeDb.map((v) => v - ref),
          1,
        ),
        hint: `reflection-free above ~${low} Hz; below it the gate is too short — use the ungated sweep there.`,
        ...(args.includePhase === true ? { phaseDeg: roundList(phaseDeg, 1) } : {}),
      };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_run_sweep_multi',
    description:
      'Run ONE log-sweep and capture MULTIPLE mic channels at once (a mic array / several seat positions in a single acoustic event). Stores each mic as a child measurement plus an energy-averaged parent (the spatial average), all tagged to `channel`. Returns the averaged response + per-mic measurementIds. zuno_auto_eq/zuno_solve_* then auto-pick the average for that channel; individual mics are addressable by their id. micIds from zuno_get_mic_count.',
    inputSchema: objectSchema(
      {
        micIds: text('Comma list of mic channels, e.g. "0,1,2,3".'),
        channel: measureTagsProps.channel,
        tags: measureTagsProps.tags,
        positionLabels: text('Comma list of position labels, one per mic in micIds order.'),
        ...sweepProps,
        pointsPerOctave: gridProp(24, 96),
      },
      ['micIds'],
    ),
    async run(args, _dsp, ctx) {
      const micIds = idList(args, 'micIds');
      if (micIds.length === 0) throw new Error("provide micIds, e.g. '0,1,2,3,4,5'");
      const options = sweepArgs(args);
      const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
      const tags = splitTags(args.tags);
      const labels = typeof args.positionLabels === 'string' ? args.positionLabels.split(',').map((s) => s.trim()) : [];
      const config = services().config().read();
      const run = await runSweep(ctx, options, micIds, channel ?? 0);
      const results = channelResults(run);
      if (results.length === 0) {
        throw new Error('no per-channel sweep results — does the mic device have these channels? (zuno_get_mic_count)');
      }
      let calibrated = 0;
      const children = results.slice(0, micIds.length).map((r, k) => {
        const id = micIds[k];
        const calibration = micCalibrationForChannel(config, id);
        if (calibration) calibrated++;
        const freq = r.frequencies ?? [];
        const own = maxAbove20(freq, r.magnitude ?? []);
        const cal = calibrateCurve(
          freq,
          (r.magnitude ?? []).map((v) => v - own),
          calibration,
        );
        return {
          name: `mic ${id}`,
          type: 'sweep',
          data: {
            frequencyResponse: { freq: [...freq], magnitude: cal.magnitude, phase: degrees(r.phase ?? []) },
            impulseResponse: r.impulse_response ?? [],
            sampleRate: run.data.sampleRate,
          },
          config: { smoothing: 'none' },
          channel,
          tags: [...tags, `mic-${id}`],
          positionLabel: labels[k] || `mic${id}`,
        };
      });
      const group = services()
        .store()
        .addGroup(
          {
            name: `MCP Multi-Sweep${channel !== undefined ? ` ch${channel}` : ''} (${children.length} mics) ${clock(services().now())}`,
            type: 'sweep',
            data: { frequencyResponse: { freq: [], magnitude: [], phase: [] } },
            config: { smoothing: 'none' },
            channel,
            tags: [...tags, 'avg'],
            positionLabel: 'spatial-average',
          },
          children,
        );
      const grid = logGrid(options.startFreq, options.endFreq, options.pointsPerOctave);
      const pfr = group.parent.data.frequencyResponse;
      return {
        source: 'multi-sweep',
        channel: channel ?? null,
        micCount: children.length,
        micCalApplied: calibrated,
        averageMeasurementId: group.parent.id,
        mics: group.children.map((c, k) => ({
          micId: micIds[k],
          measurementId: c.id,
          positionLabel: children[k].positionLabel,
        })),
        pointsPerOctave: options.pointsPerOctave,
        freq: roundFrequencies(grid),
        magnitudeDb: pfr.freq.length ? roundDbList(interpolateLinear(pfr.freq, pfr.magnitude, grid)) : [],
        hint: "the averaged parent is auto-picked by channel; pass an individual mic's measurementId for per-position analysis",
      };
    },
  }),
  deviceTool({
    ...passive,
    name: 'zuno_average_measurements',
    description:
      'Energy-average two or more stored measurements (ids comma-separated, e.g. several seat positions) into a new measurement tagged to `channel` (tags default "avg"); the solver tools can then pick it.',
    inputSchema: objectSchema(
      {
        ids: text('Comma list of measurement ids (at least 2).'),
        channel: measureTagsProps.channel,
        tags: text('Comma list of tags (default "avg").'),
      },
      ['ids'],
    ),
    run(args) {
      const ids = idList(args, 'ids');
      if (ids.length < 2) throw new Error('provide at least 2 measurement ids to average');
      const items = ids.map(measurementById);
      const axis = items[0].data.frequencyResponse.freq;
      if (axis.length === 0) throw new Error(`measurement ${ids[0]} has no frequency response`);
      const sum = new Array<number>(axis.length).fill(0);
      let counted = 0;
      for (const m of items) {
        const { freq, magnitude } = m.data.frequencyResponse;
        if (freq.length === 0 || magnitude.length === 0) continue;
        const onAxis = freq === axis ? magnitude : interpolateLinear(freq, magnitude, axis);
        onAxis.forEach((db, i) => (sum[i] += 10 ** (db / 10)));
        counted++;
      }
      if (counted === 0) throw new Error('none of the measurements have a frequency response');
      const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
      const tags = args.tags === undefined || args.tags === null ? ['avg'] : splitTags(args.tags);
      const stored = services()
        .store()
        .add({
          name: `Avg of ${ids.length} (#${ids.join(',')})`,
          type: 'sweep',
          data: {
            frequencyResponse: {
              freq: [...axis],
              magnitude: sum.map((s) => (s > 0 ? 10 * Math.log10(s / counted) : -100)),
              phase: [],
            },
            sampleRate: items[0].data.sampleRate,
          },
          config: { smoothing: 'none' },
          channel,
          tags,
        });
      return { measurementId: stored.id, averaged: counted, channel: channel ?? null, tags };
    },
  }),
];

/** Registry group: the measurement tools, in listing order. */
export const mcpMeasurableTools: readonly McpToolDefinition[] = [
  ...configTools,
  ...signalTools,
  ...readTools,
  ...sweepTools,
  ...readoutTools,
];
