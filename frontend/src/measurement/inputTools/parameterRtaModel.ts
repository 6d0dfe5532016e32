/**
 * The live analyser of a parameter page: its stored settings, the
 * processing of a spectrum or a firmware band frame into a display curve,
 * frame averaging in power, and the controller behind LIVE, HOLD and the
 * spatial capture that averages every live curve while the microphone moves.
 */
import {
  analyserRoute,
  BAND_LEVEL_DOMAIN,
  FIRMWARE_BANDS_HZ,
  fractionalOctaveSmooth,
  interpolateLog,
  RTA_SOURCE_KEY,
  rtaSourceOf,
  type RtaSourcePreference,
} from '@/measurement/analysis';
import type { SpatialMeasurementRecord } from './outputSpatialCapture';

// ── Settings ────────────────────────────────────────────────────────────────

export { analyserRoute, FIRMWARE_BANDS_HZ, RTA_SOURCE_KEY, rtaSourceOf, type RtaSourcePreference };
export const PARAMETER_RTA_SETTINGS_KEY = 'revedi.parameter-rta-settings.v1';

export type ParameterRtaDirection = 'in' | 'out';
export type RtaSmoothing = 'none' | '1/6' | '1/3' | '1/1';

export interface ParameterRtaSettings {
  source: 'channel' | 'mic';
  smoothing: RtaSmoothing;
  averagingFrames: number;
  offsetDb: number;
  captureSeconds: number;
}

export const SMOOTHING_CHOICES: readonly RtaSmoothing[] = ['none', '1/6', '1/3', '1/1'];
export const AVERAGING_FRAME_CHOICES = [1, 4, 8, 16, 32, 64] as const;
export const CAPTURE_SECONDS_CHOICES = [10, 20, 30, 60] as const;
export const DEFAULT_PARAMETER_RTA_SETTINGS: Readonly<ParameterRtaSettings> = Object.freeze({
  source: 'channel',
  smoothing: '1/3',
  averagingFrames: 8,
  offsetDb: 0,
  captureSeconds: 30,
});

interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}
const defaultStorage = (): KeyValueStore | null => globalThis.localStorage ?? null;

/** The effective analyser source: "auto" is the serial link. */
export function rtaSourcePreference(storage: KeyValueStore | null = defaultStorage()): {
  stored: RtaSourcePreference;
  effective: 'usb' | 'serial';
} {
  const stored = rtaSourceOf(storage?.getItem(RTA_SOURCE_KEY));
  return { stored, effective: stored === 'usb' ? 'usb' : 'serial' };
}

/** One direction's settings from a stored entry; each invalid value falls back to its default. */
export function sanitizeParameterRtaSettings(direction: ParameterRtaDirection, raw: unknown): ParameterRtaSettings {
  const d = DEFAULT_PARAMETER_RTA_SETTINGS;
  const r = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  const source = r.source === 'channel' || (r.source === 'mic' && direction === 'out') ? r.source : d.source;
  const smoothing = SMOOTHING_CHOICES.includes(r.smoothing as RtaSmoothing)
    ? (r.smoothing as RtaSmoothing)
    : d.smoothing;
  const frames = (AVERAGING_FRAME_CHOICES as readonly unknown[]).includes(r.averagingFrames)
    ? (r.averagingFrames as number)
    : d.averagingFrames;
  const offset =
    typeof r.offsetDb === 'number' && Number.isFinite(r.offsetDb) && r.offsetDb >= -24 && r.offsetDb <= 24
      ? r.offsetDb
      : d.offsetDb;
  const seconds = (CAPTURE_SECONDS_CHOICES as readonly unknown[]).includes(r.captureSeconds)
    ? (r.captureSeconds as number)
    : d.captureSeconds;
  return { source, smoothing, averagingFrames: frames, offsetDb: offset, captureSeconds: seconds };
}

function readAll(storage: KeyValueStore | null): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(PARAMETER_RTA_SETTINGS_KEY) ?? 'null');
    return parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function loadParameterRtaSettings(
  direction: ParameterRtaDirection,
  storage: KeyValueStore | null = defaultStorage(),
): ParameterRtaSettings {
  return sanitizeParameterRtaSettings(direction, readAll(storage)[direction]);
}

export function saveParameterRtaSettings(
  direction: ParameterRtaDirection,
  settings: ParameterRtaSettings,
  storage: KeyValueStore | null = defaultStorage(),
): ParameterRtaSettings {
  const clean = sanitizeParameterRtaSettings(direction, settings);
  const all = readAll(storage);
  all[direction] = clean;
  storage?.setItem(PARAMETER_RTA_SETTINGS_KEY, JSON.stringify(all));
  return clean;
}

// ── Live processing ─────────────────────────────────────────────────────────

export const SQUELCH_DB = -80;
export const FLOOR_DB = -120;
export const FIRMWARE_DOMAIN = 'firmware-band-level';

export interface LiveCurve {
  frequencies: number[];
  magnitudes: number[];
  spectrumDomain: string;
}

export interface ProcessOptions {
  grid: readonly number[];
  /** Microphone corrections in dB, added after resampling (log-interpolated, held at the ends). */
  correction?: { frequencies: readonly number[]; db: readonly number[] } | null;
  smoothing?: RtaSmoothing;
  offsetDb?: number;
}

const mean = (v: readonly number[]) => v.reduce((s, x) => s + x, 0) / (v.length || 1);

/** A spectrum as a display curve, or null when it is squelched (its highest level below -80 dB). */
export function processSpectrum(
  frequencies: readonly number[],
  levelsDb: readonly number[],
  o: ProcessOptions,
): number[] | null {
  if (!levelsDb.length || Math.max(...levelsDb) < SQUELCH_DB) return null;
  let curve = interpolateLog(frequencies, levelsDb, o.grid);
  if (o.correction && o.correction.frequencies.length) {
    const c = interpolateLog(o.correction.frequencies, o.correction.db, o.grid);
    curve = curve.map((v, i) => v + c[i]);
  }
  curve = fractionalOctaveSmooth(o.grid, curve, o.smoothing ?? '1/3');
  const shift = mean(curve);
  const offset = o.offsetDb ?? 0;
  return curve.map((v) => v - shift + offset);
}

/** A firmware band frame (-127 when empty) shifted to mean 0 when its maximum reaches -80 dB. */
export function firmwareFrameLevels(levels: readonly number[]): number[] {
  const max = Math.max(...levels);
  if (!(max >= SQUELCH_DB)) return [...levels];
  const shift = mean(levels);
  return levels.map((v) => v - shift);
}

const positiveWhole = (n: number) => Number.isInteger(n) && n > 0;

/** The last n frames averaged in power; a change of grid length starts over. */
export class FrameAverager {
  private frames: number[][] = [];
  constructor(private capacity = 5) {
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the averaging comes from the page's own choices
    if (!positiveWhole(capacity)) throw new Error('averagingFrames must be a positive integer');
  }
  get count(): number {
    return this.frames.length;
  }
  setCapacity(capacity: number): void {
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the averaging comes from the page's own choices
    if (!positiveWhole(capacity)) throw new Error('averagingFrames must be a positive integer');
    if (capacity !== this.capacity) this.reset();
    this.capacity = capacity;
  }
  reset(): void {
    this.frames = [];
  }
  push(levelsDb: readonly number[]): number[] {
    if (this.frames.length && this.frames[0].length !== levelsDb.length) this.reset();
    this.frames.push(levelsDb.map((v) => (v === -Infinity ? 0 : Math.pow(10, v / 10))));
    while (this.frames.length > this.capacity) this.frames.shift();
    return this.value();
  }
  value(): number[] {
    if (!this.frames.length) return [];
    const n = this.frames.length;
    return this.frames[0].map((_, i) => {
      const p = this.frames.reduce((s, f) => s + f[i], 0) / n;
      return p > 0 ? 10 * Math.log10(p) : FLOOR_DB;
    });
  }
}

/** Fixed-size store of the firmware band stream sampled for display (every 50 ms). */
export interface BandSample {
  leftDb: number[];
  rightDb: number[];
  receivedAt: number;
}
export const BAND_SAMPLE_MS = 50;

export function createBandSampleRing(frameCapacity: number): { push(s: BandSample): void; all(): BandSample[] } {
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the ring's size is a constant of the page
  if (!positiveWhole(frameCapacity)) throw new Error('frameCapacity must be a positive integer');
  const items: BandSample[] = [];
  return {
    push(s) {
      items.push(s);
      if (items.length > frameCapacity) items.shift();
    },
    all: () => [...items],
  };
}

// ── Controller ──────────────────────────────────────────────────────────────

export const NO_SIGNAL_MS = 5000;
export const SIGNAL_LOST_MS = 1500;
export const SPATIAL_TICK_MS = 100;

export type SpatialError =
  | 'parameterRta.noSignalError'
  | 'parameterRta.signalLostError'
  | 'parameterRta.frequencyGridChangedError'
  | 'parameterRta.sourceUnavailableError';

export interface ParameterRtaOptions {
  direction: ParameterRtaDirection;
  channelIndex: number;
  channelLabel: string;
  capable: boolean;
  micCapable: boolean;
  connectionKey: string;
  contextKey: string;
}

export interface ParameterRtaState {
  live: boolean;
  curve: LiveCurve | null;
  spatial: { status: 'idle' | 'running' | 'done' | 'error'; progress: number; error: SpatialError | null };
}

export interface ParameterRtaDeps {
  settings(): ParameterRtaSettings;
  /** Adds a saved curve to the measurement store. */
  save(record: SpatialMeasurementRecord): void;
  /** Translated record names. */
  names: {
    spatial(values: { seconds: number; channel: string; time: string }): string;
    hold(values: { channel: string; time: string }): string;
  };
  now?: () => number;
  clock?: () => Date;
  setInterval?(fn: () => void, ms: number): unknown;
  clearInterval?(id: unknown): void;
}

const timeOf = (d: Date) => d.toTimeString().slice(0, 8);

export class ParameterRtaController {
  private listeners = new Set<() => void>();
  private state: ParameterRtaState = {
    live: false,
    curve: null,
    spatial: { status: 'idle', progress: 0, error: null },
  };
  private run: {
    timer: unknown;
    startedAt: number;
    lastAt: number | null;
    frequencies: number[] | null;
    power: number[] | null;
    count: number;
    domain: string;
  } | null = null;

  constructor(
    private options: ParameterRtaOptions,
    private deps: ParameterRtaDeps,
  ) {}

  get current(): ParameterRtaState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<ParameterRtaState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  private now = () => (this.deps.now ?? (() => performance.now()))();

  /** New page context (channel, connection, preset): a spatial capture stops, the live curve is dropped. */
  update(options: ParameterRtaOptions): void {
    const changed =
      options.channelIndex !== this.options.channelIndex ||
      options.connectionKey !== this.options.connectionKey ||
      options.contextKey !== this.options.contextKey ||
      options.direction !== this.options.direction;
    this.options = options;
    if (changed) {
      this.stopRun();
      this.set({ curve: null, spatial: { status: 'idle', progress: 0, error: null } });
    }
  }

  setLive(on: boolean): void {
    if (!on) {
      this.stopRun();
      this.set({ live: false, curve: null, spatial: { ...this.state.spatial, status: 'idle', progress: 0 } });
    } else this.set({ live: true });
  }

  private source(): 'channel' | 'mic' {
    return this.deps.settings().source;
  }

  /** A live curve from the overlay. */
  push(curve: LiveCurve | null): void {
    if (!this.state.live) return;
    this.set({ curve });
    const run = this.run;
    if (!run || !curve) return;
    if (run.frequencies && !sameGrid(run.frequencies, curve.frequencies)) {
      this.fail('parameterRta.frequencyGridChangedError');
      return;
    }
    run.frequencies ??= curve.frequencies;
    run.domain = curve.spectrumDomain;
    const p = curve.magnitudes.map((v) => Math.pow(10, v / 10));
    run.power = run.power ? run.power.map((s, i) => s + p[i]) : p;
    run.count += 1;
    run.lastAt = this.now();
  }

  /** The source went away (disconnect, microphone gone). */
  sourceLost(): void {
    if (this.run) this.fail('parameterRta.sourceUnavailableError');
    this.set({ curve: null });
  }

  canHold(): boolean {
    return this.state.live && !!this.state.curve && !this.run;
  }

  /** Saves the current live curve; false when there is none. */
  hold(): boolean {
    const curve = this.state.curve;
    if (!this.canHold() || !curve) return false;
    const channel = this.sourceName();
    this.deps.save(
      this.record(this.deps.names.hold({ channel: this.options.channelLabel, time: this.time() }), curve, channel, {
        captureDurationSeconds: 0,
        blockCount: 1,
      }),
    );
    return true;
  }

  startSpatial(): void {
    if (this.run) return;
    if (!this.state.live) this.set({ live: true });
    const set = this.deps.setInterval ?? ((fn: () => void, ms: number) => globalThis.setInterval(fn, ms));
    const startedAt = this.now();
    this.run = {
      timer: set(() => this.tick(), SPATIAL_TICK_MS),
      startedAt,
      lastAt: null,
      frequencies: null,
      power: null,
      count: 0,
      domain: BAND_LEVEL_DOMAIN,
    };
    this.set({ spatial: { status: 'running', progress: 0, error: null } });
  }

  cancelSpatial(): void {
    if (!this.run) return;
    this.stopRun();
    this.set({ spatial: { status: 'idle', progress: 0, error: null } });
  }

  dispose(): void {
    this.stopRun();
    this.listeners.clear();
  }

  private tick(): void {
    const run = this.run;
    if (!run) return;
    const t = this.now();
    const seconds = this.deps.settings().captureSeconds;
    const elapsed = t - run.startedAt;
    if (run.lastAt === null && elapsed >= NO_SIGNAL_MS) return this.fail('parameterRta.noSignalError');
    if (run.lastAt !== null && t - run.lastAt >= SIGNAL_LOST_MS) return this.fail('parameterRta.signalLostError');
    if (elapsed >= seconds * 1000) return this.finish(seconds);
    this.set({ spatial: { status: 'running', progress: Math.min(1, elapsed / (seconds * 1000)), error: null } });
  }

  private finish(seconds: number): void {
    const run = this.run!;
    if (!run.count || !run.power || !run.frequencies) return this.fail('parameterRta.noSignalError');
    const magnitudes = run.power.map((s) => (s > 0 ? 10 * Math.log10(s / run.count) : FLOOR_DB));
    const curve = { frequencies: run.frequencies, magnitudes, spectrumDomain: run.domain };
    const count = run.count;
    this.stopRun();
    this.deps.save(
      this.record(
        this.deps.names.spatial({ seconds, channel: this.options.channelLabel, time: this.time() }),
        curve,
        this.sourceName(),
        { captureDurationSeconds: seconds, blockCount: count },
      ),
    );
    this.set({ spatial: { status: 'done', progress: 1, error: null } });
  }

  private fail(error: SpatialError): void {
    this.stopRun();
    this.set({ spatial: { status: 'error', progress: 0, error } });
  }

  private stopRun(): void {
    if (!this.run) return;
    const clear = this.deps.clearInterval ?? ((id: unknown) => globalThis.clearInterval(id as number));
    clear(this.run.timer);
    this.run = null;
  }

  private time(): string {
    return timeOf((this.deps.clock ?? (() => new Date()))());
  }

  private sourceName(): string {
    return this.source() === 'mic' ? 'ZUNO MIC' : this.options.channelLabel;
  }

  private record(
    name: string,
    curve: LiveCurve,
    sourceName: string,
    extra: { captureDurationSeconds: number; blockCount: number },
  ): SpatialMeasurementRecord {
    const { direction, channelIndex, contextKey } = this.options;
    const settings = this.deps.settings();
    const mic = settings.source === 'mic';
    const firmware = curve.spectrumDomain === FIRMWARE_DOMAIN;
    return {
      name,
      type: 'rta',
      channel: channelIndex,
      tags: ['parameter-rta', `parameter-rta:${direction}`],
      sourceName,
      data: {
        frequencyResponse: {
          freq: [...curve.frequencies],
          magnitude: [...curve.magnitudes],
          phase: curve.frequencies.map(() => 0),
        },
        sampleRate: 48000,
      },
      config: {
        parameterRta: true,
        parameterRtaDirection: direction,
        parameterRtaContext: contextKey,
        channel: channelIndex,
        analyzerMode: direction === 'out' ? 'output' : 'input',
        analyzerChannel: channelIndex,
        measurementTap: mic
          ? { kind: 'zuno-mic', referenceOutput: channelIndex }
          : { kind: direction === 'out' ? 'dsp-output' : 'dsp-input', channel: channelIndex },
        capturePath: firmware ? 'firmware-bands' : 'host-fft',
        spectrumDomain: curve.spectrumDomain,
        domain: mic ? 'acoustic' : 'electrical',
        smoothing: settings.smoothing,
        averagingFrames: settings.averagingFrames,
        displayOffsetDb: settings.offsetDb,
        ...extra,
      },
    };
  }
}

const sameGrid = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) <= 1e-6 * Math.max(1, Math.abs(v)));

/** The controller of a parameter page's analyser. */
export const parameterRta = (options: ParameterRtaOptions, deps: ParameterRtaDeps) =>
  new ParameterRtaController(options, deps);
