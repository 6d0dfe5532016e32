/**
 * Strict read-back of output processing from the device's preset memory,
 * comparison with what was meant, apply of measured solutions across speakers
 * and bridged pairs, and the preset layers a measurement run saves, resets
 * and restores.
 */
import type { CrossoverFilter, EqBand } from '@/dsp';
import { internalError, makeError } from '@/i18n/errors';
import {
  type ApplyRegistry,
  type ChannelIntent,
  type SolutionOptions,
  type SolutionResult,
  takeSnapshot,
  runConfirmedWrites,
} from './trials';
import {
  type BypassDirections,
  type ChannelSnapshot,
  DELAY_SAMPLE_RATE,
  type DeviceBinding,
  MAX_DELAY_SAMPLES,
  outputLevelDb,
  type RawCrossoverRecord,
  roundHalfAway,
  type TuningWritePort,
} from './writePort';

export interface ProcessingReadback {
  readonly presetSlot: number;
  readonly channelIndex: number;
  readonly delaySamples: number;
  readonly polarityInverted: boolean;
  readonly outputLevelDb: number;
  readonly xoverBypassDirections: BypassDirections;
  readonly xoverBypass: boolean;
  readonly hpf: CrossoverFilter;
  readonly lpf: CrossoverFilter;
}

const FILTER_TYPES: Record<number, string> = {
  3: 'Butterworth',
  4: 'Bessel',
  5: 'Chebyshev',
  6: 'LinkwitzRiley',
  7: 'SelfDefined',
  8: 'AllPass',
};

export function decodeCrossoverRecord(r: RawCrossoverRecord): CrossoverFilter {
  return {
    freq: r.freqLo + 256 * r.freqHi,
    slope: r.slope,
    filterType: FILTER_TYPES[r.type] ?? 'Butterworth',
    q: r.qStep / 10,
    bypass: r.bypass === true,
  };
}

/** Reads the output processing of `channels` from preset `slot` (default: the selected preset). */
export async function readOutputProcessing(
  port: TuningWritePort,
  channels: readonly number[],
  slot?: number,
): Promise<Map<number, ProcessingReadback>> {
  const state = port.deviceState();
  if (!state || !state.connected) throw makeError('rtaSuite.errors.dspNotConnected');
  if (typeof port.runExclusive !== 'function')
    throw makeError('rtaSuite.errors.readback.processingConnectionUnsupported');
  const want = slot ?? state.selectedPreset;
  if (!Number.isInteger(state.selectedPreset) || state.selectedPreset !== want) {
    throw makeError('rtaSuite.errors.readback.processingPresetChangedBefore', { slot: (want ?? -1) + 1 });
  }
  const s = want as number;
  const result = await port.runExclusive('measurement.outputProcessingSnapshots', async (c) => {
    if (!c || typeof c.readActiveSlot !== 'function' || typeof c.readCrossovers !== 'function') {
      throw makeError('rtaSuite.errors.readback.processingControllerUnsupported');
    }
    if (!Number.isInteger(s) || s < 0) throw internalError('Output-processing readback requires a valid preset slot');
    if (
      channels.length === 0 ||
      new Set(channels).size !== channels.length ||
      !channels.every((x) => Number.isInteger(x) && x >= 0)
    ) {
      throw internalError('Output-processing readback requires unique channel indices');
    }
    if ((await c.readActiveSlot()) !== s) throw makeError('rtaSuite.errors.presetChanged', { slot: s + 1 });
    const delays = await c.readOutputDelays(s);
    const phases = await c.readOutputPhases(s);
    const attenuations = await c.readOutputAttenuations(s);
    const directions = await c.readCrossoverBypassDirections(s);
    const crossovers = await c.readCrossovers(s);
    const out = new Map<number, ProcessingReadback>();
    for (const ch of channels) {
      const dirs = directions[ch];
      const pair = crossovers[ch];
      if (
        delays[ch] === undefined ||
        phases[ch] === undefined ||
        attenuations[ch] === undefined ||
        !dirs ||
        typeof dirs.lpf !== 'boolean' ||
        typeof dirs.hpf !== 'boolean' ||
        !Array.isArray(pair) ||
        pair.length < 2
      ) {
        throw makeError('rtaSuite.errors.readback.channelMissing', { channel: ch + 1 });
      }
      out.set(
        ch,
        Object.freeze({
          presetSlot: s,
          channelIndex: ch,
          delaySamples: delays[ch],
          polarityInverted: phases[ch] === 1,
          outputLevelDb: (attenuations[ch] - 120) / 2,
          xoverBypassDirections: Object.freeze({ lpf: dirs.lpf, hpf: dirs.hpf }),
          xoverBypass: dirs.lpf && dirs.hpf,
          lpf: Object.freeze(decodeCrossoverRecord(pair[0])),
          hpf: Object.freeze(decodeCrossoverRecord(pair[1])),
        }),
      );
    }
    if ((await c.readActiveSlot()) !== s) throw makeError('rtaSuite.errors.presetChanged', { slot: s + 1 });
    return out;
  });
  if (port.deviceState()?.selectedPreset !== s) {
    throw makeError('rtaSuite.errors.readback.processingPresetChangedDuring', { slot: s + 1 });
  }
  return result;
}

type IntentLike = Partial<ChannelIntent> & { channelIndex: number; polarityInverted?: boolean | null };

function expectedDirections(intent: IntentLike, readback?: ProcessingReadback): BypassDirections {
  if (intent.xoverBypassDirections) return intent.xoverBypassDirections;
  if (intent.xoverBypass === true) return { lpf: true, hpf: true };
  return {
    lpf: intent.lpf ? intent.lpf.bypass === true : (readback?.xoverBypassDirections.lpf ?? false),
    hpf: intent.hpf ? intent.hpf.bypass === true : (readback?.xoverBypassDirections.hpf ?? false),
  };
}

function filterMatches(read: CrossoverFilter, want: CrossoverFilter): boolean {
  return (
    Math.abs(read.freq - want.freq) <= 1 &&
    read.slope === want.slope &&
    String(read.filterType).toLowerCase() === String(want.filterType).toLowerCase() &&
    Math.abs(read.q - want.q) <= 0.11 &&
    read.bypass === want.bypass
  );
}

function intentHasCrossover(i: IntentLike): boolean {
  return Boolean(i.hpf || i.lpf || typeof i.xoverBypass === 'boolean' || i.xoverBypassDirections);
}

/** Whether a read-back channel holds what the intent asked for. */
export function processingMatches(r: ProcessingReadback, i: IntentLike): boolean {
  if (r.channelIndex !== i.channelIndex) return false;
  const hasSamples = typeof i.delaySamples === 'number' && Number.isInteger(i.delaySamples);
  if (hasSamples || (typeof i.delayMs === 'number' && Number.isFinite(i.delayMs))) {
    // The requested delay, never clamped: a delay beyond the line reads back as a mismatch.
    const expected = hasSamples
      ? roundHalfAway(i.delaySamples as number)
      : roundHalfAway(((i.delayMs as number) / 1000) * DELAY_SAMPLE_RATE);
    if (expected < 0 || expected > MAX_DELAY_SAMPLES || Math.abs(r.delaySamples - expected) > 1) return false;
  }
  const inverted =
    typeof i.inverted === 'boolean' ? i.inverted : typeof i.polarityInverted === 'boolean' ? i.polarityInverted : null;
  if (inverted !== null && inverted !== r.polarityInverted) return false;
  if (
    typeof i.gainDb === 'number' &&
    Number.isFinite(i.gainDb) &&
    Math.abs(r.outputLevelDb - outputLevelDb(i.gainDb)) > 0.01
  )
    return false;
  if (!intentHasCrossover(i)) return true;
  const dirs = expectedDirections(i);
  if (dirs.lpf !== r.xoverBypassDirections.lpf || dirs.hpf !== r.xoverBypassDirections.hpf) return false;
  if (i.hpf && !filterMatches(r.hpf, i.hpf)) return false;
  if (i.lpf && !filterMatches(r.lpf, i.lpf)) return false;
  return true;
}

export interface ReadbackMismatch {
  channelIndex: number;
  label: string;
  detail: string;
}

const json = (v: unknown): string => (v === undefined || v === null ? 'null' : JSON.stringify(v));

/** Null when every crossover intent is held; else the last mismatch after all attempts. */
export async function verifyCrossoverReadback(
  port: TuningWritePort,
  intents: readonly IntentLike[],
  slot?: number,
  options: { attempts?: number; retryDelayMs?: number; sleep?: (ms: number) => Promise<void> } = {},
): Promise<ReadbackMismatch | null> {
  const relevant = intents.filter(intentHasCrossover);
  if (relevant.length === 0) return null;
  const attempts = Math.max(1, Math.floor(options.attempts ?? 3));
  const delay = options.retryDelayMs ?? 150;
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  let last: ReadbackMismatch | null = null;
  for (let attempt = 0; attempt < attempts; attempt++) {
    if (attempt > 0) await sleep(delay);
    const read = await readOutputProcessing(
      port,
      relevant.map((i) => i.channelIndex),
      slot,
    );
    last = null;
    for (const i of relevant) {
      const r = read.get(i.channelIndex) as ProcessingReadback;
      const dirs = expectedDirections(i, r);
      const parts: string[] = [];
      if (i.hpf && !filterMatches(r.hpf, i.hpf)) parts.push(`hpf ${json(r.hpf)}≠${json(i.hpf)}`);
      if (i.lpf && !filterMatches(r.lpf, i.lpf)) parts.push(`lpf ${json(r.lpf)}≠${json(i.lpf)}`);
      if (dirs.lpf !== r.xoverBypassDirections.lpf || dirs.hpf !== r.xoverBypassDirections.hpf) {
        parts.push(`dirs ${json(r.xoverBypassDirections)}≠${json(dirs)}`);
      }
      if (parts.length > 0) {
        last = { channelIndex: i.channelIndex, label: i.label ?? '', detail: parts.join(' · ') };
        break;
      }
    }
    if (!last) return null;
  }
  return last;
}

// ── Measured solutions ───────────────────────────────────────────────────────

export interface OutputInfo {
  bridged?: 'First' | 'Second' | 'None' | null;
  speakerType?: string | null;
}

/** The bridged partner of a channel, or null. */
export function bridgedPartnerOf(
  channel: number,
  outputs: readonly OutputInfo[],
  inactivePairs: readonly number[] = [],
): number | null {
  const own = outputs[channel];
  if (!own || (own.bridged !== 'First' && own.bridged !== 'Second')) return null;
  if (inactivePairs.includes(channel - (channel % 2))) return null;
  const partner = channel % 2 === 0 ? channel + 1 : channel - 1;
  const other = outputs[partner];
  if (!other || other.speakerType !== own.speakerType) return null;
  const complementary =
    (own.bridged === 'First' && other.bridged === 'Second') || (own.bridged === 'Second' && other.bridged === 'First');
  return complementary ? partner : null;
}

function isBridgedSecond(channel: number, outputs: readonly OutputInfo[], inactivePairs: readonly number[]): boolean {
  return outputs[channel]?.bridged === 'Second' && !inactivePairs.includes(channel - (channel % 2));
}

/** A band that does something: a real gain or a mode other than parametric (cuts count as much as boosts). */
export function isActiveBand(b: EqBand): boolean {
  return Math.abs(b.gain) > 1e-6 || b.mode !== 'Parametric';
}

/** A band that shapes the magnitude (not an all-pass, and a real gain or a non-parametric mode). */
export function shapesMagnitude(b: EqBand): boolean {
  return b.mode !== 'Allpass' && (Math.abs(b.gain) > 1e-6 || b.mode !== 'Parametric');
}

export interface MeasuredSolutionInput {
  channels: IntentLike[];
  speakers?: ReadonlyArray<{ channelIndex: number; channelIndexes?: number[] }>;
  port: TuningWritePort;
  outputs?: readonly OutputInfo[];
  inactivePairs?: readonly number[];
  label?: string;
  expectedBinding?: DeviceBinding | null;
  ownerId?: string | null;
  skipPreviousRestore?: boolean;
  preserveDeviceMagnitudeEq?: boolean;
  flattenBridgedSecondEq?: boolean;
}

export type Commit = (solution: { channels: unknown[] }, options: SolutionOptions) => Promise<SolutionResult>;

export async function applyMeasuredSolution(
  input: MeasuredSolutionInput,
  commit: Commit,
): Promise<{ written: number; skipped: number; readbackMatches: boolean; channels: SolutionResult['channels'] }> {
  const outputs = input.outputs ?? [];
  const inactive = input.inactivePairs ?? [];
  const expanded = new Map<number, IntentLike>();
  for (const intent of input.channels) {
    const speaker = input.speakers?.find(
      (s) => s.channelIndex === intent.channelIndex || s.channelIndexes?.includes(intent.channelIndex),
    );
    const members = speaker?.channelIndexes?.length ? speaker.channelIndexes : [intent.channelIndex];
    for (const ch of members) if (!expanded.has(ch)) expanded.set(ch, { ...intent, channelIndex: ch });
  }
  for (const [ch, intent] of [...expanded]) {
    const partner = bridgedPartnerOf(ch, outputs, inactive);
    if (partner !== null && !expanded.has(partner)) expanded.set(partner, { ...intent, channelIndex: partner });
  }
  if (expanded.size === 0) throw internalError('Apply needs at least one channel');
  const channels = [...expanded.values()].map((intent) => {
    const second = isBridgedSecond(intent.channelIndex, outputs, inactive);
    let next: IntentLike = { ...intent };
    if (input.preserveDeviceMagnitudeEq && next.replaceEq && next.eqBands?.length && !second) {
      const kept = (input.port.getOutputChannel(next.channelIndex)?.eqBands ?? []).filter(shapesMagnitude);
      next.eqBands = [...kept, ...next.eqBands];
    }
    if (input.flattenBridgedSecondEq && second) {
      next = { ...next, replaceEq: true, eqBands: [], eqsBypass: false };
      delete next.gainDb;
    }
    return next;
  });
  const result = await commit(
    { channels },
    {
      port: input.port,
      label: input.label ?? 'Apply measured solution',
      expectedBinding: input.expectedBinding,
      ownerId: input.ownerId,
      skipPreviousRestore: input.skipPreviousRestore,
    },
  );
  const skipped = result.channels.reduce((n, c) => n + c.skipped, 0);
  return { written: result.written, skipped, readbackMatches: skipped === 0, channels: result.channels };
}

// ── Preset layers ─────────────────────────────────────────────────────────────

export const PRESET_LAYERS = ['eq', 'delay', 'polarity', 'crossover', 'gain'] as const;
export type PresetLayer = (typeof PRESET_LAYERS)[number];
export type PresetFinishAction = 'ask' | 'save' | 'restore';

function layerList(value: unknown): PresetLayer[] {
  if (!Array.isArray(value)) return [...PRESET_LAYERS];
  const out: PresetLayer[] = [];
  for (const v of value)
    if ((PRESET_LAYERS as readonly unknown[]).includes(v) && !out.includes(v as PresetLayer))
      out.push(v as PresetLayer);
  return out;
}

export function presetLayerPlan(settings: { presetSaveLayers?: unknown; presetResetLayers?: unknown }): {
  savedLayers: PresetLayer[];
  resetLayers: PresetLayer[];
} {
  const save = layerList(settings.presetSaveLayers);
  const reset = layerList(settings.presetResetLayers);
  return { savedLayers: PRESET_LAYERS.filter((l) => save.includes(l) || reset.includes(l)), resetLayers: reset };
}

export function presetFinishActionOf(settings: { presetFinishAction?: unknown }): PresetFinishAction {
  const a = settings.presetFinishAction;
  return a === 'save' || a === 'restore' ? a : 'ask';
}

export function presetChannelsOf(
  speakers: ReadonlyArray<{ channelIndex: number; channelIndexes?: number[] }>,
  outputs: readonly OutputInfo[] = [],
  inactivePairs: readonly number[] = [],
): number[] {
  const set = new Set<number>();
  for (const s of speakers) for (const c of s.channelIndexes?.length ? s.channelIndexes : [s.channelIndex]) set.add(c);
  for (const c of [...set]) {
    const p = bridgedPartnerOf(c, outputs, inactivePairs);
    if (p !== null) set.add(p);
  }
  return [...set].sort((a, b) => a - b);
}

export function presetSnapshotsFor(
  stashed: readonly ChannelSnapshot[],
  channels: readonly number[],
  port: TuningWritePort,
): ChannelSnapshot[] {
  return channels.map((c) => stashed.find((s) => s.channelIndex === c) ?? takeSnapshot(port, c));
}

const NEUTRAL_HPF: CrossoverFilter = { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true };
const NEUTRAL_LPF: CrossoverFilter = { freq: 20000, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true };

export function buildPresetResetIntents(
  snapshots: readonly ChannelSnapshot[],
  layers: readonly PresetLayer[],
): IntentLike[] {
  if (layers.length === 0) return [];
  return snapshots.map((s) => {
    const i: IntentLike = { channelIndex: s.channelIndex, label: `Preset reset ${s.channelIndex + 1}` };
    if (layers.includes('delay')) Object.assign(i, { delaySamples: 0, delayMs: 0, delayBypass: false });
    if (layers.includes('polarity')) i.inverted = false;
    if (layers.includes('gain')) i.gainDb = 0;
    if (layers.includes('eq')) Object.assign(i, { replaceEq: true, eqBands: [], eqsBypass: false });
    if (layers.includes('crossover'))
      Object.assign(i, {
        hpf: { ...NEUTRAL_HPF },
        lpf: { ...NEUTRAL_LPF },
        xoverBypass: true,
        xoverBypassDirections: { lpf: true, hpf: true },
      });
    return i;
  });
}

export function buildPresetRestoreIntents(
  snapshots: readonly ChannelSnapshot[],
  layers: readonly PresetLayer[],
): IntentLike[] {
  if (layers.length === 0) return [];
  return snapshots.map((s) => {
    const i: IntentLike = { channelIndex: s.channelIndex, label: `Preset restore ${s.channelIndex + 1}` };
    if (layers.includes('delay')) Object.assign(i, { delaySamples: s.delay, delayBypass: s.delayBypass });
    if (layers.includes('polarity')) i.inverted = s.phase === 180;
    if (layers.includes('gain')) i.gainDb = s.outputLevel;
    if (layers.includes('eq'))
      Object.assign(i, {
        replaceEq: true,
        eqBands: s.eqBands.filter(isActiveBand).map((b) => ({ ...b })),
        eqsBypass: s.eqsBypass,
      });
    if (layers.includes('crossover')) {
      if (s.hpf) i.hpf = { ...s.hpf };
      if (s.lpf) i.lpf = { ...s.lpf };
      i.xoverBypass = s.xoverBypass;
      i.xoverBypassDirections = s.xoverBypassDirections
        ? { ...s.xoverBypassDirections }
        : { lpf: s.xoverBypass || Boolean(s.lpf?.bypass), hpf: s.xoverBypass || Boolean(s.hpf?.bypass) };
    }
    return i;
  });
}

/**
 * Writes the saved layers back. Every stashed channel is muted first and
 * set back to its stashed mute state afterwards, whatever happened.
 */
export async function restoreSavedPresetLayers(
  stash: { channels: readonly ChannelSnapshot[]; savedLayers: readonly PresetLayer[] },
  port: TuningWritePort,
  registry: Pick<ApplyRegistry, 'applyCrossoverSolution'>,
  options: {
    expectedBinding?: DeviceBinding | null;
    ownerId?: string | null;
    skipPreviousRestore?: boolean;
    outputs?: readonly OutputInfo[];
  } = {},
): Promise<{ written: number; skipped: number; readbackMatches: boolean }> {
  const intents = buildPresetRestoreIntents(stash.channels, stash.savedLayers);
  if (intents.length === 0) return { written: 0, skipped: 0, readbackMatches: true };
  let outcome: { written: number; skipped: number; readbackMatches: boolean } | null = null;
  let failure: unknown = null;
  try {
    await runConfirmedWrites(port, 'Mute before preset restore', () => {
      for (const s of stash.channels) port.setOutputMute(s.channelIndex, true);
    });
    const r = await applyMeasuredSolution(
      {
        channels: intents,
        port,
        outputs: options.outputs,
        label: 'Restore saved preset layers',
        expectedBinding: options.expectedBinding,
        ownerId: options.ownerId ?? 'preset-restore',
        skipPreviousRestore: options.skipPreviousRestore,
      },
      (solution, o) => registry.applyCrossoverSolution(solution, o),
    );
    if (!r.readbackMatches) throw makeError('rtaSuite.errors.preset.restoreReadbackMismatch');
    outcome = { written: r.written, skipped: r.skipped, readbackMatches: true };
  } catch (error) {
    failure = error;
  }
  try {
    await runConfirmedWrites(port, 'Unmute after preset restore', () => {
      for (const s of stash.channels) port.setOutputMute(s.channelIndex, s.muted);
    });
  } catch (error) {
    if (!failure) failure = error;
  }
  if (failure) throw failure;
  return outcome as { written: number; skipped: number; readbackMatches: boolean };
}
