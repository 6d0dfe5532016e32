/**
 * What the tuning layer needs of an amplifier's engine to write, confirm,
 * read back and roll back output processing. A device family implements this
 * port over its engine; the tuning layer never talks to an engine directly.
 *
 * Contract for implementers:
 * - Every `set…` call only queues a write for one output channel, never
 *   mirrored to a linked channel, and returns at once.
 * - `runWriteGroup` calls `build` synchronously and collects the writes it
 *   queues into one group. If `build` throws, nothing of it is sent and the
 *   promise rejects with that error. Otherwise the group is sent in order and
 *   stops at the first write the device refuses or does not confirm; the
 *   promise resolves with `build`'s result once the device confirmed every
 *   write, and rejects otherwise.
 * - `runExclusive` runs `fn` with the controller while no queued write can
 *   interleave; the controller reads straight from the device's preset memory.
 */
import type { CrossoverFilter, EqBand } from '@/dsp';
import { makeError } from '@/i18n/errors';

/** Processing rate of the devices' delay lines. */
export const DELAY_SAMPLE_RATE = 96000;
export const MAX_DELAY_SAMPLES = 1300;
export const MIN_OUTPUT_LEVEL_DB = -60;
export const MAX_OUTPUT_LEVEL_DB = 12;

export interface BypassDirections {
  lpf: boolean;
  hpf: boolean;
}

/** What one output channel holds. */
export interface ChannelSnapshot {
  channelIndex: number;
  /** Every slot, in slot order. */
  eqBands: EqBand[];
  /** samples at 96 kHz */
  delay: number;
  delayBypass: boolean;
  phase: 0 | 180;
  /** dB */
  outputLevel: number;
  hpf: CrossoverFilter | null;
  lpf: CrossoverFilter | null;
  eqsBypass: boolean;
  xoverBypass: boolean;
  xoverBypassDirections: BypassDirections;
  muted: boolean;
}

/** The engine's view of the connected device. */
export interface DeviceState {
  connected: boolean;
  model: number | null;
  deviceId: number | null;
  nodeId: number | null;
  serialNumber: string | null;
  /** The selected preset slot (0-based). */
  selectedPreset: number | null;
  connectionGeneration: number | null;
}

/** The device a measurement or a trial belongs to. */
export interface DeviceBinding {
  model: number | null;
  deviceId: number | null;
  nodeId: number | null;
  serialNumber: string | null;
  presetSlot: number | null;
  connectionGeneration: number | null;
}

export interface ProcessingBypassParts {
  eqsBypass: boolean;
  xoverBypass: boolean;
  xoverBypassDirections: BypassDirections;
}

export interface SlotFillResult {
  written: number;
  skipped: number;
  /** One text per skipped band. */
  details: string[];
}

/** One crossover record as the device stores it. */
export interface RawCrossoverRecord {
  freqLo: number;
  freqHi: number;
  slope: number;
  type: number;
  qStep: number;
  bypass: boolean;
}

/** Reads of one preset slot's output processing, straight from the device. */
export interface ProcessingController {
  readActiveSlot(): Promise<number>;
  readOutputDelays(slot: number): Promise<number[]>;
  /** 1 = inverted */
  readOutputPhases(slot: number): Promise<number[]>;
  /** (attenuation − 120) / 2 = level in dB */
  readOutputAttenuations(slot: number): Promise<number[]>;
  readCrossoverBypassDirections(slot: number): Promise<BypassDirections[]>;
  /** Per channel a pair of records: low-pass, then high-pass. */
  readCrossovers(slot: number): Promise<RawCrossoverRecord[][]>;
}

export interface TuningWritePort {
  deviceState(): DeviceState | null;
  getOutputChannel(channel: number): ChannelSnapshot | null;
  /** Output channels the device has. */
  outputCount(): number;

  setOutputEQBand(channel: number, slot: number, band: EqBand): void;
  setOutputHPF(channel: number, filter: CrossoverFilter): void;
  setOutputLPF(channel: number, filter: CrossoverFilter): void;
  setOutputDelay(channel: number, samples: number): void;
  setOutputDelayBypass?(channel: number, bypass: boolean): void;
  setOutputPhase(channel: number, phase: 0 | 180): void;
  setOutputLevel?(channel: number, db: number): void;
  setOutputMute(channel: number, muted: boolean): void;
  /** Writes the bypass flags; a write for another preset than `expectedSlot` (when given) is refused. */
  setOutputProcessingBypassesPreservingMask(
    channel: number,
    parts: ProcessingBypassParts,
    expectedSlot: number | null,
  ): void;
  /** Writes bands into free EQ slots (each to the free slot nearest its frequency); bands without a slot are skipped. */
  fillEqBands(channel: number, bands: readonly EqBand[]): SlotFillResult;
  /** The standard frequency of an EQ slot, when the device has one. */
  eqSlotDefaultFrequency(slot: number): number | undefined;

  runWriteGroup<T>(label: string, build: () => T): Promise<T>;
  /** Queues a guard: later writes of the queue are dropped when the device no longer matches. */
  enqueueTargetBindingGuard?(guard: {
    model: number | null;
    serialNumber: string | null;
    presetSlot: number | null;
  }): void;
  runExclusive?<T>(label: string, fn: (controller: ProcessingController) => Promise<T>): Promise<T>;
}

// ── Units ─────────────────────────────────────────────────────────────────────

/** Round to nearest, halves away from zero. */
export function roundHalfAway(x: number): number {
  return x < 0 ? -Math.round(-x) : Math.round(x);
}

export interface DelayValue {
  delaySamples: number;
  delayMs: number;
}

/** Milliseconds to whole samples at 96 kHz, clamped to the delay line. */
export function delaySamplesFromMs(ms: number): number {
  const samples = roundHalfAway((ms / 1000) * DELAY_SAMPLE_RATE);
  return Math.min(MAX_DELAY_SAMPLES, Math.max(0, samples));
}

/**
 * The whole samples of a delay to write, refused (never clamped) when the
 * delay line cannot hold it: a clamped delay would read back as written and
 * pass as the requested timing.
 */
export function writableDelaySamples(delay: { ms?: number | null; samples?: number | null }): number {
  const asked =
    typeof delay.samples === 'number'
      ? roundHalfAway(delay.samples)
      : roundHalfAway(((delay.ms ?? NaN) / 1000) * DELAY_SAMPLE_RATE);
  if (!Number.isFinite(asked) || asked < 0 || asked > MAX_DELAY_SAMPLES) {
    const ms = typeof delay.samples === 'number' ? delayMsFromSamples(delay.samples) : delay.ms;
    throw makeError(
      'app.rtaSuite.errors.apply.delayOutOfRange',
      {
        value: ms,
        max: delayMsFromSamples(MAX_DELAY_SAMPLES),
      },
      { code: 'RTA_APPLY_DELAY_OUT_OF_RANGE' },
    );
  }
  return asked === 0 ? 0 : asked;
}

export function delayMsFromSamples(samples: number): number {
  return (samples / DELAY_SAMPLE_RATE) * 1000;
}

export function delayValue(ms: number): DelayValue {
  const delaySamples = delaySamplesFromMs(ms);
  return { delaySamples, delayMs: delayMsFromSamples(delaySamples) };
}

/** A level on the output's 0.5 dB grid within −60 … +12 dB. */
export function outputLevelDb(db: number): number {
  const stepped = roundHalfAway(db * 2) / 2;
  return Math.min(MAX_OUTPUT_LEVEL_DB, Math.max(MIN_OUTPUT_LEVEL_DB, stepped));
}

// ── Bindings ──────────────────────────────────────────────────────────────────

/** The binding of the device as it is now; null without a device state. */
export function currentBinding(port: TuningWritePort): DeviceBinding | null {
  const s = port.deviceState();
  if (!s) return null;
  const serial = typeof s.serialNumber === 'string' ? s.serialNumber.trim() : null;
  return {
    model: s.model,
    deviceId: s.deviceId,
    nodeId: s.nodeId,
    serialNumber: serial === '' ? null : serial,
    presetSlot: s.selectedPreset,
    connectionGeneration: s.connectionGeneration,
  };
}

export type BindingField =
  'connection' | 'model' | 'serial' | 'node' | 'device model' | 'preset' | 'connection generation';

function isRealSerial(serial: string | null): boolean {
  return serial !== null && serial.trim() !== '' && !/^0+$/.test(serial.trim());
}

function differs(expected: number | null, actual: number | null): boolean {
  return Number.isInteger(expected) && expected !== actual;
}

/**
 * The first field in which the device differs from an expected binding.
 * `restore` compares the connection generation only for devices without a
 * real serial number (a reconnect of the same device may restore its trials);
 * `exact` always compares it.
 */
export function bindingMismatch(
  expected: DeviceBinding | null | undefined,
  actual: DeviceBinding | null,
  mode: 'exact' | 'restore',
): BindingField | null {
  if (!expected) return null;
  if (!actual) return 'connection';
  if (expected.model !== null && expected.model !== undefined && expected.model !== actual.model) return 'model';
  if (
    expected.serialNumber !== null &&
    expected.serialNumber !== undefined &&
    String(expected.serialNumber) !== String(actual.serialNumber)
  )
    return 'serial';
  if (differs(expected.nodeId, actual.nodeId)) return 'node';
  if (differs(expected.deviceId, actual.deviceId)) return 'device model';
  if (differs(expected.presetSlot, actual.presetSlot)) return 'preset';
  if (
    differs(expected.connectionGeneration, actual.connectionGeneration) &&
    (mode === 'exact' || !isRealSerial(expected.serialNumber))
  )
    return 'connection generation';
  return null;
}
