/**
 * Trial writes: filters, delays, polarities, levels and whole crossover
 * solutions written to an amplifier so that they can always be taken back.
 * The apply registry remembers, per output channel, what it held before the
 * first trial touched it; a later trial on that channel first puts that back,
 * and reverting writes it again.
 */
import type { CrossoverFilter, EqBand } from '@/dsp';
import { internalError, type KeyedError, makeError } from '@/i18n/errors';
import {
  type BindingField,
  bindingMismatch,
  type BypassDirections,
  type ChannelSnapshot,
  currentBinding,
  delayMsFromSamples,
  type DeviceBinding,
  outputLevelDb,
  roundHalfAway,
  writableDelaySamples,
  type TuningWritePort,
} from './writePort';

export const EQ_BAND_MODES = ['Parametric', 'LowShelf', 'HighShelf', 'Allpass', 'Notch', 'Bandpass', 'Tilt'] as const;

export interface TrialEntry {
  readonly channelIndex: number;
  readonly snapshot: ChannelSnapshot;
  readonly recordId: string | null;
  readonly label: string;
  readonly port: TuningWritePort;
  readonly binding: DeviceBinding | null;
  readonly appliedAt: number;
  readonly bandCount: number;
  readonly written: number;
  readonly skipped: number;
  readonly source?: 'crossover-solution';
  readonly ownerId: string | null;
}

export interface TrialOptions {
  port: TuningWritePort;
  recordId?: string | null;
  label?: string;
  ownerId?: string | null;
}

export interface ChannelIntent {
  channelIndex: number;
  recordId: string | null;
  label: string;
  hpf: CrossoverFilter | null;
  lpf: CrossoverFilter | null;
  xoverBypass: boolean | null;
  xoverBypassDirections: BypassDirections | null;
  eqsBypass: boolean | null;
  replaceEq: boolean;
  delayMs: number | null;
  delaySamples: number | null;
  delayBypass: boolean | null;
  inverted: boolean | null;
  gainDb: number | null;
  muted: boolean | null;
  eqBands: EqBand[];
}

export interface CrossoverSolution {
  channels: unknown[];
}

export interface SolutionOptions {
  port: TuningWritePort;
  label?: string;
  expectedBinding?: DeviceBinding | null;
  ownerId?: string | null;
  skipPreviousRestore?: boolean;
  registerAs?: 'crossover-solution' | 'channel-trial';
}

export interface ChannelWriteResult {
  channelIndex: number;
  recordId: string | null;
  written: number;
  skipped: number;
  details: string[];
  delay: { samples: number; ms: number; clamped: boolean } | null;
  gain: { db: number; clamped: boolean } | null;
  muted: boolean;
}

export interface SolutionResult {
  channels: ChannelWriteResult[];
  written: number;
  skipped: 0;
}

export interface RollbackFailure {
  channelIndex: number | null;
  error: string;
}

export interface TrialRegistryOptions {
  /** Milliseconds since the epoch. */
  now?: () => number;
  /** Ids of the measurement operations that own the device now (first = holder). */
  captureOwners?: () => readonly string[];
}

const DEVICE_MISMATCH = 'RTA_CROSSOVER_DEVICE_MISMATCH';

const FIELD_KEY: Record<BindingField, string> = {
  connection: 'connection',
  model: 'model',
  serial: 'serial',
  node: 'node',
  'device model': 'deviceModel',
  preset: 'preset',
  'connection generation': 'connectionGeneration',
};

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function copyFilter(f: CrossoverFilter | null | undefined): CrossoverFilter | null {
  return f ? { freq: f.freq, slope: f.slope, filterType: f.filterType, q: f.q, bypass: f.bypass } : null;
}

/** A deep copy of what a channel holds now. */
export function takeSnapshot(port: TuningWritePort, channel: number): ChannelSnapshot {
  const s = port.getOutputChannel(channel);
  if (!s) throw internalError(`Output channel ${channel + 1} is not available`);
  return {
    channelIndex: channel,
    eqBands: s.eqBands.map((b) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: b.mode })),
    delay: s.delay ?? 0,
    delayBypass: Boolean(s.delayBypass),
    phase: s.phase === 180 ? 180 : 0,
    outputLevel: s.outputLevel ?? 0,
    hpf: copyFilter(s.hpf),
    lpf: copyFilter(s.lpf),
    eqsBypass: Boolean(s.eqsBypass),
    xoverBypass: Boolean(s.xoverBypass),
    xoverBypassDirections: {
      lpf: Boolean(s.xoverBypass || s.xoverBypassDirections?.lpf),
      hpf: Boolean(s.xoverBypass || s.xoverBypassDirections?.hpf),
    },
    muted: Boolean(s.muted),
  };
}

/** Queues the writes that put a snapshot back (no mute handling). */
export function writeSnapshot(port: TuningWritePort, snapshot: ChannelSnapshot, binding: DeviceBinding | null): void {
  const ch = snapshot.channelIndex;
  snapshot.eqBands.forEach((band, i) => port.setOutputEQBand(ch, i, band));
  if (snapshot.hpf) port.setOutputHPF(ch, snapshot.hpf);
  if (snapshot.lpf) port.setOutputLPF(ch, snapshot.lpf);
  const slot = binding && Number.isInteger(binding.presetSlot) ? binding.presetSlot : null;
  port.setOutputProcessingBypassesPreservingMask(
    ch,
    {
      eqsBypass: snapshot.eqsBypass,
      xoverBypass: snapshot.xoverBypass,
      xoverBypassDirections: { ...snapshot.xoverBypassDirections },
    },
    slot,
  );
  port.setOutputDelay(ch, snapshot.delay);
  port.setOutputDelayBypass?.(ch, snapshot.delayBypass);
  port.setOutputPhase(ch, snapshot.phase === 180 ? 180 : 0);
  port.setOutputLevel?.(ch, snapshot.outputLevel);
}

function writeSnapshotMuted(port: TuningWritePort, snapshot: ChannelSnapshot, binding: DeviceBinding | null): void {
  port.setOutputMute(snapshot.channelIndex, true);
  writeSnapshot(port, snapshot, binding);
  port.setOutputMute(snapshot.channelIndex, snapshot.muted);
}

/** The device check of a trial: throws when the device is not the one expected. */
export function assertTrialBinding(
  port: TuningWritePort,
  expected: DeviceBinding | null | undefined,
  phase: string,
  options: { restore?: boolean; guarded?: boolean } = {},
): void {
  if (!expected) return;
  const state = port.deviceState();
  const actual = state && state.connected ? currentBinding(port) : null;
  const field = bindingMismatch(expected, actual, options.restore ? 'restore' : 'exact');
  if (field) {
    const key = `rtaSuite.errors.apply.deviceChanged.${FIELD_KEY[field] ?? 'other'}`;
    const expectedValue = fieldValue(expected, field);
    const actualValue = actual ? fieldValue(actual, field) : null;
    throw makeError(key, undefined, {
      code: DEVICE_MISMATCH,
      field,
      expected: expectedValue,
      actual: actualValue,
      phase,
    });
  }
  if (options.guarded) {
    port.enqueueTargetBindingGuard?.({
      model: expected.model,
      serialNumber: expected.serialNumber,
      presetSlot: expected.presetSlot,
    });
  }
}

function fieldValue(b: DeviceBinding, field: BindingField): unknown {
  switch (field) {
    case 'model':
      return b.model;
    case 'serial':
      return b.serialNumber;
    case 'node':
      return b.nodeId;
    case 'device model':
      return b.deviceId;
    case 'preset':
      return b.presetSlot;
    case 'connection generation':
      return b.connectionGeneration;
    default:
      return null;
  }
}

function isDeviceMismatch(error: unknown): boolean {
  return (error as KeyedError | null)?.code === DEVICE_MISMATCH;
}

// ── Normalisation ─────────────────────────────────────────────────────────────

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function filterOf(v: unknown): CrossoverFilter | null {
  if (!isObject(v)) return null;
  return {
    freq: Number(v.freq),
    slope: Number(v.slope),
    filterType: String(v.filterType ?? 'Butterworth'),
    q: Number(v.q ?? 0.707),
    bypass: Boolean(v.bypass),
  };
}

function validBand(v: unknown): EqBand | null {
  if (!isObject(v)) return null;
  const freq = v.freq;
  const gain = v.gain;
  const q = v.q;
  const mode = v.mode === undefined ? 'Parametric' : v.mode;
  if (typeof freq !== 'number' || typeof gain !== 'number' || typeof q !== 'number') return null;
  if (!Number.isFinite(freq) || !Number.isFinite(gain) || !Number.isFinite(q)) return null;
  if (typeof mode !== 'string' || !(EQ_BAND_MODES as readonly string[]).includes(mode)) return null;
  return { freq, gain, q, mode };
}

function boolOrNull(v: unknown): boolean | null {
  return typeof v === 'boolean' ? v : null;
}

/** Validates a crossover solution into channel intents; throws an internal error naming the first fault. */
export function normaliseCrossoverSolution(solution: unknown): ChannelIntent[] {
  if (!isObject(solution) || !Array.isArray(solution.channels))
    throw internalError('Crossover solution must contain a channels array');
  const seen = new Set<number>();
  return solution.channels.map((raw, position) => {
    if (!isObject(raw)) throw internalError(`Crossover solution channel ${position} is invalid`);
    const ch = raw.channelIndex;
    if (typeof ch !== 'number' || !Number.isInteger(ch) || ch < 0)
      throw internalError(`Crossover solution channel ${position} has an invalid channel index`);
    if (seen.has(ch)) throw internalError(`Crossover solution contains channel ${ch} more than once`);
    seen.add(ch);
    const num = (v: unknown): number | null => (v === undefined || v === null ? null : typeof v === 'number' ? v : NaN);
    const delayMs = num(raw.delayMs);
    const delaySamples = num(raw.delaySamples);
    if ((delayMs !== null && !Number.isFinite(delayMs)) || (delaySamples !== null && !Number.isFinite(delaySamples)))
      throw internalError(`Crossover solution channel ${ch} has an invalid delay`);
    const gainDb = num(raw.gainDb);
    if (gainDb !== null && !Number.isFinite(gainDb))
      throw internalError(`Crossover solution channel ${ch} has an invalid level`);
    if (raw.hpf !== undefined && raw.hpf !== null && !isObject(raw.hpf))
      throw internalError(`Crossover solution channel ${ch} has an invalid HPF`);
    if (raw.lpf !== undefined && raw.lpf !== null && !isObject(raw.lpf))
      throw internalError(`Crossover solution channel ${ch} has an invalid LPF`);
    if (raw.eqBands !== undefined && raw.eqBands !== null && !Array.isArray(raw.eqBands))
      throw internalError(`Crossover solution channel ${ch} has invalid EQ bands`);
    const eqBands = ((raw.eqBands as unknown[] | undefined) ?? []).map((b) => {
      const band = validBand(b);
      if (!band) throw internalError(`Crossover solution channel ${ch} has an invalid EQ band`);
      return band;
    });
    const hpf = filterOf(raw.hpf);
    const lpf = filterOf(raw.lpf);
    const dirs = isObject(raw.xoverBypassDirections)
      ? { lpf: Boolean(raw.xoverBypassDirections.lpf), hpf: Boolean(raw.xoverBypassDirections.hpf) }
      : null;
    const hasDelay = delayMs !== null || delaySamples !== null;
    // A delay the device cannot hold refuses the whole solution before anything is written.
    if (hasDelay) writableDelaySamples({ samples: delaySamples, ms: delayMs });
    return {
      channelIndex: ch,
      recordId: typeof raw.recordId === 'string' ? raw.recordId : null,
      label: typeof raw.label === 'string' ? raw.label : '',
      hpf,
      lpf,
      xoverBypass: boolOrNull(raw.xoverBypass) ?? (hpf || lpf ? false : null),
      xoverBypassDirections: dirs,
      eqsBypass: boolOrNull(raw.eqsBypass) ?? (eqBands.length > 0 ? false : null),
      replaceEq: raw.replaceEq === true,
      delayMs,
      delaySamples: delaySamples === null ? null : roundHalfAway(delaySamples),
      delayBypass: boolOrNull(raw.delayBypass) ?? (hasDelay ? false : null),
      inverted: boolOrNull(raw.inverted),
      gainDb,
      muted: boolOrNull(raw.muted),
      eqBands,
    };
  });
}

const REQUIRED_OPERATIONS = [
  'getOutputChannel',
  'setOutputEQBand',
  'setOutputHPF',
  'setOutputLPF',
  'setOutputDelay',
  'setOutputDelayBypass',
  'setOutputPhase',
  'setOutputLevel',
  'setOutputMute',
  'setOutputProcessingBypassesPreservingMask',
] as const;

function assertOperations(port: TuningWritePort): void {
  for (const name of REQUIRED_OPERATIONS) {
    if (typeof (port as unknown as Record<string, unknown>)[name] !== 'function')
      throw internalError(`DSP does not support ${name}`);
  }
}

// ── Registry ──────────────────────────────────────────────────────────────────

export interface ApplyRegistry {
  listTrials(): readonly TrialEntry[];
  subscribeTrials(listener: (entries: readonly TrialEntry[]) => void): () => void;
  applyFilterTrial(channel: number, bands: readonly EqBand[], options: TrialOptions): Promise<SlotFillResultWithEntry>;
  applyDelayTrial(
    channel: number,
    ms: number,
    options: TrialOptions,
  ): Promise<{ samples: number; ms: number; clamped: boolean }>;
  applyPolarityTrial(channel: number, inverted: boolean, options: TrialOptions): Promise<void>;
  applyLevelTrial(channel: number, db: unknown, options: TrialOptions): Promise<{ db: number; clamped: boolean }>;
  commitCrossoverSolution(solution: unknown, options: SolutionOptions): SolutionResult;
  applyCrossoverSolution(solution: unknown, options: SolutionOptions): Promise<SolutionResult>;
  revertTrials(entries: readonly TrialEntry[], fallback?: TuningWritePort): Promise<RollbackFailure[]>;
  revertChannelTrial(channel: number, fallback?: TuningWritePort, ownerId?: string | null): Promise<boolean>;
  revertOwnerTrials(ownerId: string, fallback?: TuningWritePort): Promise<RollbackFailure[]>;
  dropOwnerTrials(ownerId: string): number;
}

export interface SlotFillResultWithEntry {
  written: number;
  skipped: number;
  details: string[];
}

interface Item {
  channel: number;
  intent: ChannelIntent | null;
  previous: TrialEntry | undefined;
  live: ChannelSnapshot;
  baseline: ChannelSnapshot;
}

/** Runs synchronous writes as one group the device confirms. */
export function runConfirmedWrites<T>(port: TuningWritePort, label: string, writes: () => T): Promise<T> {
  if (typeof port.runWriteGroup !== 'function')
    return Promise.reject(internalError('DSP does not support confirmed hardware writes'));
  return port.runWriteGroup(label, writes);
}

export function createApplyRegistry(options: TrialRegistryOptions = {}): ApplyRegistry {
  const now = options.now ?? (() => Date.now());
  const captureOwners = options.captureOwners ?? (() => []);
  let entries = new Map<number, TrialEntry>();
  let published: readonly TrialEntry[] = Object.freeze([]);
  const listeners = new Set<(entries: readonly TrialEntry[]) => void>();

  const notify = (): void => {
    const list = Object.freeze([...entries.values()].sort((a, b) => a.channelIndex - b.channelIndex));
    const same = list.length === published.length && list.every((e, i) => e === published[i]);
    if (same) return;
    published = list;
    for (const l of [...listeners]) l(list);
  };

  const captureGuard = (phase: string): void => {
    const owners = captureOwners();
    if (owners.length > 0) {
      throw makeError(
        'rtaSuite.errors.apply.captureActive',
        { holder: owners[0] },
        { code: 'RTA_APPLY_CAPTURE_ACTIVE', phase },
      );
    }
  };

  const entryChecks = (
    entry: TrialEntry | undefined,
    port: TuningWritePort,
    ownerId: string | null,
    phase: string,
  ): void => {
    if (!entry) return;
    const actual = currentBinding(port);
    if (entry.binding && actual && bindingMismatch(entry.binding, actual, 'restore')) {
      throw makeError('rtaSuite.errors.apply.trialOtherDevice', undefined, {
        code: DEVICE_MISMATCH,
        expectedBinding: entry.binding,
        actualBinding: actual,
        phase,
      });
    }
    if (entry.binding) assertTrialBinding(port, entry.binding, phase, { restore: true });
    else if (entry.port !== port) throw makeError('rtaSuite.errors.apply.trialTargetChanged', undefined, { phase });
    const a = entry.ownerId ?? null;
    const b = ownerId ?? null;
    if ((a !== null || b !== null) && a !== b) {
      throw makeError(
        'rtaSuite.errors.apply.ownershipConflict',
        { channel: entry.channelIndex + 1 },
        {
          code: 'RTA_APPLY_OWNERSHIP_CONFLICT',
          channelIndex: entry.channelIndex,
          expectedOwnerId: a,
          actualOwnerId: b,
        },
      );
    }
  };

  const newEntry = (
    channel: number,
    snapshot: ChannelSnapshot,
    o: TrialOptions,
    extra: Partial<TrialEntry>,
  ): TrialEntry =>
    Object.freeze({
      channelIndex: channel,
      snapshot,
      recordId: o.recordId ?? null,
      label: o.label ?? '',
      port: o.port,
      binding: currentBinding(o.port),
      appliedAt: now(),
      bandCount: 0,
      written: 0,
      skipped: 0,
      ownerId: o.ownerId ?? null,
      ...extra,
    });

  /** Checks and the entry a single-value trial writes under (an existing entry stays as it is). */
  const singleTrial = <T>(
    channel: number,
    o: TrialOptions,
    what: string,
    label: string,
    writes: () => T,
  ): Promise<T> => {
    captureGuard(`before ${what} trial`);
    const existing = entries.get(channel);
    entryChecks(existing, o.port, o.ownerId ?? null, `before applying ${what} trial`);
    if (!existing) {
      entries.set(channel, newEntry(channel, takeSnapshot(o.port, channel), o, {}));
      notify();
    }
    return runConfirmedWrites(o.port, label, writes);
  };

  const commit = (solution: unknown, o: SolutionOptions): SolutionResult => {
    const intents = normaliseCrossoverSolution(solution);
    if (intents.length === 0) return { channels: [], written: 0, skipped: 0 };
    const port = o.port;
    assertOperations(port);
    captureGuard('before crossover trial');
    const binding = o.expectedBinding ?? currentBinding(port);
    assertTrialBinding(port, binding, 'before crossover trial');
    const items = planTransaction(intents, o);
    for (const item of items) entryChecks(item.previous, port, o.ownerId ?? null, 'before replacing crossover trial');

    const registryCopy = new Map(entries);
    let registryChanged = false;
    try {
      for (const item of items) port.setOutputMute(item.channel, true);
      if (!o.skipPreviousRestore) {
        for (const item of items) {
          if (!item.previous) continue;
          const i = item.intent;
          if (
            !i ||
            i.hpf ||
            i.lpf ||
            i.replaceEq ||
            i.eqsBypass !== null ||
            i.xoverBypass !== null ||
            i.eqBands.length > 0
          ) {
            writeSnapshot(port, item.baseline, binding);
          }
        }
      }
      const results: ChannelWriteResult[] = [];
      let total = 0;
      for (const item of items) {
        if (!item.intent) continue;
        const r = writeIntent(port, item, binding);
        results.push(r);
        total += r.written;
      }
      for (const item of items) {
        port.setOutputMute(item.channel, item.intent?.muted ?? item.baseline.muted);
      }
      registryChanged = true;
      for (const item of items) if (!item.intent) entries.delete(item.channel);
      for (const item of items) {
        if (!item.intent) continue;
        const r = results.find((x) => x.channelIndex === item.channel) as ChannelWriteResult;
        const source = o.registerAs === 'channel-trial' ? item.previous?.source : 'crossover-solution';
        const entry: TrialEntry = Object.freeze({
          channelIndex: item.channel,
          snapshot: item.baseline,
          recordId: item.intent.recordId,
          label: item.intent.label,
          port,
          binding: o.expectedBinding ?? item.previous?.binding ?? currentBinding(port),
          appliedAt: now(),
          bandCount: item.intent.eqBands.length,
          written: r.written,
          skipped: r.skipped,
          ownerId: o.ownerId ?? null,
          ...(source ? { source } : {}),
        });
        entries.set(item.channel, entry);
      }
      notify();
      return { channels: results, written: total, skipped: 0 };
    } catch (error) {
      const failures: RollbackFailure[] = [];
      const step = (channel: number | null, fn: () => void): void => {
        try {
          fn();
        } catch (e) {
          failures.push({ channelIndex: channel, error: messageOf(e) });
        }
      };
      for (const item of items) step(item.channel, () => port.setOutputMute(item.channel, true));
      for (const item of [...items].reverse()) step(item.channel, () => writeSnapshot(port, item.live, binding));
      for (const item of [...items].reverse())
        step(item.channel, () => port.setOutputMute(item.channel, item.live.muted));
      if (registryChanged) {
        entries = registryCopy;
        step(null, () => {
          try {
            notify();
          } catch (e) {
            throw makeError(
              'app.tuning.errors.notifyFailed',
              { detail: messageOf(e) },
              { message: `Apply registry notification failed: ${messageOf(e)}` },
            );
          }
        });
      }
      (error as KeyedError).rollbackErrors = [
        ...(((error as KeyedError).rollbackErrors as RollbackFailure[]) ?? []),
        ...failures,
      ];
      throw error;
    }
  };

  const planTransaction = (intents: ChannelIntent[], o: SolutionOptions): Item[] => {
    const incoming: Item[] = intents.map((intent) => {
      const previous = entries.get(intent.channelIndex);
      const live = takeSnapshot(o.port, intent.channelIndex);
      return { channel: intent.channelIndex, intent, previous, live, baseline: previous?.snapshot ?? live };
    });
    const stale: Item[] = [];
    if (!o.skipPreviousRestore) {
      for (const entry of entries.values()) {
        if (entry.source !== 'crossover-solution' || intents.some((i) => i.channelIndex === entry.channelIndex))
          continue;
        stale.push({
          channel: entry.channelIndex,
          intent: null,
          previous: entry,
          live: takeSnapshot(o.port, entry.channelIndex),
          baseline: entry.snapshot,
        });
      }
    }
    return [...incoming, ...stale];
  };

  const writeIntent = (port: TuningWritePort, item: Item, binding: DeviceBinding | null): ChannelWriteResult => {
    const intent = item.intent as ChannelIntent;
    const ch = item.channel;
    if (intent.hpf) port.setOutputHPF(ch, intent.hpf);
    if (intent.lpf) port.setOutputLPF(ch, intent.lpf);
    if (intent.replaceEq) {
      const current = port.getOutputChannel(ch)?.eqBands ?? item.live.eqBands;
      current.forEach((old, i) => {
        port.setOutputEQBand(ch, i, {
          freq: port.eqSlotDefaultFrequency(i) ?? old.freq ?? 1000,
          gain: 0,
          q: 1,
          mode: 'Parametric',
        });
      });
    }
    const fill =
      intent.eqBands.length > 0 ? port.fillEqBands(ch, intent.eqBands) : { written: 0, skipped: 0, details: [] };
    if (fill.skipped > 0) {
      throw makeError(
        'rtaSuite.errors.apply.eqCapacity',
        { channel: ch + 1, count: fill.skipped },
        { code: 'RTA_CROSSOVER_EQ_CAPACITY', details: fill.details },
      );
    }
    if (intent.xoverBypass !== null || intent.eqsBypass !== null) {
      const live = port.getOutputChannel(ch) ?? item.live;
      const xoverBypass = intent.xoverBypass ?? live.xoverBypass;
      const side = (f: CrossoverFilter | null, current: CrossoverFilter | null): boolean =>
        xoverBypass === true || Boolean((f ?? current)?.bypass);
      const directions = intent.xoverBypassDirections ?? {
        lpf: side(intent.lpf, live.lpf),
        hpf: side(intent.hpf, live.hpf),
      };
      port.setOutputProcessingBypassesPreservingMask(
        ch,
        { eqsBypass: intent.eqsBypass ?? live.eqsBypass, xoverBypass, xoverBypassDirections: directions },
        binding && Number.isInteger(binding.presetSlot) ? binding.presetSlot : null,
      );
    }
    let delay: ChannelWriteResult['delay'] = null;
    if (intent.delaySamples !== null || intent.delayMs !== null) {
      const samples = writableDelaySamples({ samples: intent.delaySamples, ms: intent.delayMs });
      port.setOutputDelay(ch, samples);
      delay = { samples, ms: delayMsFromSamples(samples), clamped: false };
    }
    if (intent.delayBypass !== null) port.setOutputDelayBypass?.(ch, intent.delayBypass);
    if (intent.inverted !== null) port.setOutputPhase(ch, intent.inverted ? 180 : 0);
    let gain: ChannelWriteResult['gain'] = null;
    if (intent.gainDb !== null) {
      const db = outputLevelDb(intent.gainDb);
      port.setOutputLevel?.(ch, db);
      gain = { db, clamped: db !== intent.gainDb };
    }
    return {
      channelIndex: ch,
      recordId: intent.recordId,
      written: fill.written,
      skipped: fill.skipped,
      details: fill.details,
      delay,
      gain,
      muted: intent.muted ?? item.baseline.muted,
    };
  };

  const apply = async (solution: unknown, o: SolutionOptions): Promise<SolutionResult> => {
    const intents = normaliseCrossoverSolution(solution);
    if (intents.length === 0) return { channels: [], written: 0, skipped: 0 };
    const port = o.port;
    assertOperations(port);
    captureGuard('before crossover trial');
    const binding = o.expectedBinding ?? currentBinding(port);
    const items = planTransaction(intents, o);
    const channels = items.map((i) => i.channel);
    const before = new Map(channels.map((c) => [c, entries.get(c)]));
    const label = o.label ?? 'Apply RTA crossover trial';
    let committed = false;
    let written = new Map<number, TrialEntry | undefined>();
    try {
      const result = await runConfirmedWrites(port, label, () => {
        assertTrialBinding(port, binding, 'before apply', { guarded: true });
        const r = commit(solution, {
          ...o,
          expectedBinding: binding,
          registerAs: o.registerAs ?? 'crossover-solution',
        });
        assertTrialBinding(port, binding, 'after apply', { guarded: true });
        committed = true;
        written = new Map(channels.map((c) => [c, entries.get(c)]));
        return r;
      });
      assertTrialBinding(port, binding, 'after confirmation');
      return result;
    } catch (error) {
      const changedMeanwhile = channels.some((c) => entries.get(c) !== written.get(c));
      if (!committed || changedMeanwhile || isDeviceMismatch(error)) throw error;
      const rollbackErrors: RollbackFailure[] = ((error as KeyedError).rollbackErrors as RollbackFailure[]) ?? [];
      try {
        await runConfirmedWrites(port, `${label} rollback`, () => {
          assertTrialBinding(port, binding, 'before apply rollback', { guarded: true });
          for (const item of items) port.setOutputMute(item.channel, true);
          for (const item of items) writeSnapshot(port, item.live, binding);
          for (const item of items) port.setOutputMute(item.channel, item.live.muted);
          assertTrialBinding(port, binding, 'after apply rollback', { guarded: true });
        });
        assertTrialBinding(port, binding, 'after apply rollback confirmation');
        let changed = false;
        for (const c of channels) {
          if (entries.get(c) !== written.get(c)) continue;
          const prev = before.get(c);
          if (prev) entries.set(c, prev);
          else entries.delete(c);
          changed = true;
        }
        if (changed) notify();
      } catch (rollbackError) {
        rollbackErrors.push({ channelIndex: null, error: messageOf(rollbackError) });
        // Both groups mute first and unmute last: the outputs that were playing may be silent now,
        // and unmuting them blindly could play a half-restored chain. The caller tells the user.
        (error as KeyedError).mutedChannels = items.filter((i) => !i.live.muted).map((i) => i.channel);
      }
      (error as KeyedError).rollbackErrors = rollbackErrors;
      throw error;
    }
  };

  const revertGroup = async (group: TrialEntry[], port: TuningWritePort, label: string): Promise<number> => {
    const current = group.filter((e) => entries.get(e.channelIndex) === e);
    if (current.length === 0) return 0;
    await runConfirmedWrites(port, label, () => {
      if (!current.every((e) => entries.get(e.channelIndex) === e)) {
        throw makeError('rtaSuite.errors.apply.ownershipChanged', undefined, { code: 'RTA_APPLY_OWNERSHIP_CHANGED' });
      }
      assertTrialBinding(port, current[0].binding, 'before revert', { restore: true, guarded: true });
      for (const e of current) port.setOutputMute(e.channelIndex, true);
      for (const e of current) writeSnapshot(port, e.snapshot, e.binding);
      for (const e of current) port.setOutputMute(e.channelIndex, e.snapshot.muted);
      assertTrialBinding(port, current[0].binding, 'after revert', { restore: true, guarded: true });
    });
    assertTrialBinding(port, current[0].binding, 'after revert confirmation', { restore: true });
    let removed = 0;
    for (const e of current) {
      if (entries.get(e.channelIndex) === e) {
        entries.delete(e.channelIndex);
        removed += 1;
      }
    }
    notify();
    return removed;
  };

  const revertTrials = async (
    list: readonly TrialEntry[],
    fallback?: TuningWritePort,
    label = 'Revert RTA workspace trial',
  ): Promise<RollbackFailure[]> => {
    const groups = new Map<string, { port: TuningWritePort; entries: TrialEntry[] }>();
    const ports: TuningWritePort[] = [];
    for (const e of list) {
      const port = e.port ?? fallback;
      if (!port) continue;
      let pi = ports.indexOf(port);
      if (pi < 0) pi = ports.push(port) - 1;
      const key = `${pi}|${JSON.stringify(e.binding)}`;
      const g = groups.get(key) ?? { port, entries: [] };
      g.entries.push(e);
      groups.set(key, g);
    }
    const failures: RollbackFailure[] = [];
    for (const g of groups.values()) {
      try {
        await revertGroup(g.entries, g.port, label);
      } catch (error) {
        for (const e of g.entries) failures.push({ channelIndex: e.channelIndex, error: messageOf(error) });
      }
    }
    return failures;
  };

  return {
    listTrials: () => published,
    subscribeTrials(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    async applyFilterTrial(channel, bands, o) {
      captureGuard('before filter trial');
      const existing = entries.get(channel);
      entryChecks(existing, o.port, o.ownerId ?? null, 'before replacing filter trial');
      const snapshot = existing?.snapshot ?? takeSnapshot(o.port, channel);
      let fill = { written: 0, skipped: 0, details: [] as string[] };
      const pending = runConfirmedWrites(o.port, o.label ?? 'Apply RTA filter trial', () => {
        if (existing) writeSnapshotMuted(o.port, snapshot, existing.binding);
        fill = o.port.fillEqBands(
          channel,
          bands.filter((b) => Number.isFinite(b.freq) && Number.isFinite(b.gain) && Number.isFinite(b.q)),
        );
      });
      entries.set(
        channel,
        Object.freeze({
          ...newEntry(channel, snapshot, o, {}),
          binding: existing?.binding ?? currentBinding(o.port),
          bandCount: bands.length,
          written: fill.written,
          skipped: fill.skipped,
        }),
      );
      notify();
      await pending;
      return fill;
    },

    async applyDelayTrial(channel, ms, o) {
      if (typeof o.port.setOutputDelayBypass !== 'function')
        throw internalError('DSP does not support setOutputDelayBypass');
      const samples = writableDelaySamples({ ms: Number(ms) });
      await singleTrial(channel, o, 'delay', o.label ?? 'Apply RTA delay trial', () => {
        o.port.setOutputDelay(channel, samples);
        o.port.setOutputDelayBypass?.(channel, false);
      });
      return { samples, ms: delayMsFromSamples(samples), clamped: false };
    },

    async applyPolarityTrial(channel, inverted, o) {
      await singleTrial(channel, o, 'polarity', o.label ?? 'Apply RTA polarity trial', () =>
        o.port.setOutputPhase(channel, inverted ? 180 : 0),
      );
    },

    async applyLevelTrial(channel, value, o) {
      // A level that is not a number is refused: writing it as 0 dB could make the output far louder than it was.
      if (typeof value !== 'number' || !Number.isFinite(value)) {
        throw makeError(
          'app.rtaSuite.errors.apply.invalidLevel',
          { value: String(value) },
          { code: 'RTA_APPLY_INVALID_LEVEL' },
        );
      }
      const db = outputLevelDb(value);
      await singleTrial(channel, o, 'level', o.label ?? 'Apply RTA level trial', () =>
        o.port.setOutputLevel?.(channel, db),
      );
      return { db, clamped: db !== value };
    },

    commitCrossoverSolution: commit,
    applyCrossoverSolution: apply,

    revertTrials: (list, fallback) => revertTrials(list, fallback),

    async revertChannelTrial(channel, fallback, ownerId) {
      const entry = entries.get(channel);
      if (!entry) return false;
      if (ownerId !== undefined && ownerId !== null && entry.ownerId !== ownerId) return false;
      const failures = await revertTrials([entry], fallback, `Revert RTA workspace trial · channel ${channel + 1}`);
      if (failures.length > 0) throw new Error(failures[0].error);
      return !entries.has(channel);
    },

    async revertOwnerTrials(ownerId, fallback) {
      if (!ownerId || ownerId.trim() === '') return [];
      return revertTrials(
        [...entries.values()].filter((e) => e.ownerId === ownerId),
        fallback,
      );
    },

    dropOwnerTrials(ownerId) {
      let n = 0;
      for (const [c, e] of [...entries]) {
        if (e.ownerId === ownerId) {
          entries.delete(c);
          n += 1;
        }
      }
      if (n > 0) notify();
      return n;
    },
  };
}
