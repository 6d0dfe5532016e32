/**
 * The Morvik models behind the family-neutral pages: each reads the
 * controller's mirror and writes through its commands. Writes change what
 * the pages show at once and settle when the amplifier confirmed them;
 * a refused or unanswered write puts the old value back.
 */
import { getModelSpec } from '@/catalog';
import { i18n } from '@/i18n';
import {
  type ChannelDescriptor,
  type ChannelDirection,
  type ChannelGainModel,
  type ChannelModel,
  type ChannelScope,
  type DelayModel,
  type DeviceInfoModel,
  type DeviceSettingsModel,
  type EqChainBand,
  type EqChainModel,
  type EqScope,
  type FirmwareFlashModel,
  type GainModel,
  type HydrationStatus,
  type HydrationStatusModel,
  type LevelRange,
  type Listener,
  type PhaseModel,
  type RoutingModel,
  type XoverFilter,
  type XoverModel,
  type TypedFamilySemantics,
  createWriteTracker,
  PendingWrite,
  type WriteRefusalReason,
} from '@/models';
import { MorvikEqType, MorvikFilterMode, MorvikParam } from '../protocol/params';
import type { MorvikController } from '../engine/controller';
import type { MorvikDSP } from '../engine/morvikDsp';
import { couplablePairs, variantInfo } from '../engine/state';
import { speakerTypeOf, pairConflicts } from '../engine/speakers';
import { pairMask } from '../transport/pairLinks';
import { createMorvikPresetStore } from './presetStore';
import { levelLinks, linkedPartnerLevel } from './levelLinks';
import { MorvikNotConfirmedError, MorvikUserError } from '../errors';
import { MorvikDelayUnit } from '../protocol/params';
import { readU16 } from '../protocol/payloads';
import { realClock, type MorvikClock } from '../timing';

export const OUTPUT_SAMPLE_RATE = 96000;
export const MAX_DELAY_RAW = 2000;
export const LOCAL_HOLD_MS = 6000;

/** dB of a level step: step / 2 − 60 (steps 0..120 = −60..0 dB). */
export const stepToDb = (step: number): number => step / 2 - 60;
export const dbToStep = (db: number): number => Math.round((db + 60) * 2);
/** Delay raw values are hundredths of a millisecond. */
export const rawToSamples = (raw: number): number => Math.round((raw / 100 / 1000) * OUTPUT_SAMPLE_RATE);
export const samplesToRaw = (samples: number): number => Math.round((samples / OUTPUT_SAMPLE_RATE) * 1000 * 100);

/** Upper input level step for the maximum input level setting; digital inputs stay at 120. */
export function inputCeilingStep(setting: number, digital: boolean): number {
  if (digital) return 120;
  return setting === 2 ? 138 : setting === 1 ? 132 : 120;
}

/** Upper master volume in dB for the maximum output level setting. */
export function masterCeilingDb(setting: number): number {
  return setting === 2 ? 9 : setting === 1 ? 6 : 0;
}

function listen(engine: MorvikDSP, listener: Listener): () => void {
  const offs = (['connected', 'disconnected', 'stateLoaded'] as const).map((e) => engine.on(e, listener));
  return () => offs.forEach((off) => off());
}

const ctl = (engine: MorvikDSP): MorvikController | null => engine.getController();
const variantOf = (engine: MorvikDSP): number => ctl(engine)?.state.spdifVariant ?? -1;

/** The partner-including mask of an output when its pair is linked (per-output). */
export function linkedOutputMask(c: MorvikController, channel: number): number {
  return c.pairLinks.widen('per-output', 1 << channel);
}

export function isPairLinked(c: MorvikController, pair: number): boolean {
  if (pairConflicts(c.state.speakerAssign, pair)) return false;
  const bridged = (c.mirroredBridgeMask() & pairMask(pair)) === pairMask(pair);
  return (
    bridged || (c.pairLinks.isLinked('per-output', pair) && couplablePairs(c.state.spdifVariant).includes(2 * pair))
  );
}

const logFailure =
  (tag: string) =>
  (error: unknown): void =>
    console.warn(`[Morvik ${tag}]`, error);

/** How a Morvik write failed, as the editing models report it. */
export function classifyMorvikRefusal(error: unknown): WriteRefusalReason {
  if (error instanceof MorvikNotConfirmedError) return 'device';
  if (error instanceof MorvikNotConnectedError) return 'notConnected';
  return 'failed';
}

/** A write asked of a model while no amplifier is connected. */
export class MorvikNotConnectedError extends Error {
  override name = 'MorvikNotConnectedError';
  constructor() {
    super('Morvik: no amplifier connected');
  }
}

const writers = new WeakMap<MorvikDSP, ReturnType<typeof createWriteTracker>>();

/** Starts a write of a connected amplifier for a control key; it settles with the amplifier's echo. */
function morvikWrite(
  engine: MorvikDSP,
  key: string,
  tag: string,
  write: (c: MorvikController) => Promise<unknown>,
): PendingWrite {
  let writer = writers.get(engine);
  if (!writer) {
    writer = createWriteTracker(classifyMorvikRefusal);
    writers.set(engine, writer);
  }
  const c = ctl(engine);
  return writer(key, async () => {
    if (!c) throw new MorvikNotConnectedError();
    try {
      await write(c);
    } catch (error) {
      logFailure(tag)(error);
      throw error;
    }
  });
}

/** Sends a parameter frame and waits for the amplifier's echo of it on every masked channel. */
const echoed = (
  c: MorvikController,
  id: MorvikParam,
  mask: number,
  send: () => Promise<unknown>,
  what: string,
  match: (p: Uint8Array) => boolean = (p) => (p[0] & mask) === mask,
): Promise<void> => c.writeConfirmed(id, send, match, what);

const channelList = (mask: number): string =>
  Array.from({ length: 8 }, (_, c) => c)
    .filter((c) => mask & (1 << c))
    .map((c) => `CH${c + 1}`)
    .join('+');

export function createChannelModel(engine: MorvikDSP): ChannelModel {
  return {
    getChannels(direction: ChannelDirection): ChannelDescriptor[] {
      const c = ctl(engine);
      const info = variantInfo(variantOf(engine));
      if (direction === 'out') {
        return Array.from({ length: 8 }, (_, i) => {
          const [role, zone] = c?.state.speakerAssign[i] ?? [0, 0];
          const bridged = !!c && c.state.bridged[i] && c.state.bridged[i ^ 1];
          return {
            index: i,
            enabled: true,
            label: `OUT ${i + 1}`,
            subLabel:
              info.amplifiedOutputs < 8
                ? i18n.t(i < info.amplifiedOutputs ? 'morvikOutput.kindAmp' : 'morvikOutput.kindRca')
                : undefined,
            speakerType: speakerTypeOf(role, zone),
            bridged: bridged && i % 2 === 0,
            bridgedSecond: bridged && i % 2 === 1,
          };
        });
      }
      const analog = Array.from({ length: info.analogInputs }, (_, i): ChannelDescriptor => ({
        index: i,
        enabled: true,
        label: `IN ${i + 1}`,
        subtype: 'analog',
      }));
      return [
        ...analog,
        { index: 6, enabled: true, label: 'S/PDIF L', subtype: 'digital' },
        { index: 7, enabled: true, label: 'S/PDIF R', subtype: 'digital' },
      ];
    },
    subscribe: (listener) => listen(engine, listener),
  };
}

export function createChannelGainModel(engine: MorvikDSP): ChannelGainModel {
  const shown = new Map<string, number>();
  const key = (s: ChannelScope): string => `${s.kind}:${s.channel}`;
  const listeners = new Set<Listener>();
  const notify = (): void => listeners.forEach((l) => l());
  listen(engine, () => {
    shown.clear();
    notify();
  });
  const inputDigital = (ch: number): boolean => ch === 3;
  return {
    supports: (scope) =>
      scope.kind === 'per-output' ? scope.channel >= 0 && scope.channel < 8 : scope.channel >= 0 && scope.channel < 4,
    getRange(scope): LevelRange {
      if (scope.kind === 'per-output') return { minDb: -60, maxDb: 0, stepDb: 0.5 };
      const setting = ctl(engine)?.state.maxInputLevel ?? 0;
      return { minDb: -60, maxDb: stepToDb(inputCeilingStep(setting, inputDigital(scope.channel))), stepDb: 0.5 };
    },
    getDb(scope) {
      const local = shown.get(key(scope));
      if (local !== undefined) return local;
      const c = ctl(engine);
      const step = scope.kind === 'per-output' ? c?.state.levels[scope.channel] : c?.state.inputLevels[scope.channel];
      const range = this.getRange(scope);
      return Math.max(range.minDb, Math.min(range.maxDb, stepToDb(step ?? 120)));
    },
    setDb(scope, db, options) {
      const c = ctl(engine);
      if (!c) return morvikWrite(engine, `level:${key(scope)}`, 'channel-gain', async () => undefined);
      const before = this.getDb(scope);
      const range = this.getRange(scope);
      const value = Math.max(range.minDb, Math.min(range.maxDb, db));
      const output = scope.kind === 'per-output';
      const mirror = typeof options === 'boolean' ? options : options?.mirrorLevelLink !== false;
      const pairLinked = output && isPairLinked(c, scope.channel >> 1);
      // A level-linked partner moves by the same difference; an EQ-linked one takes the same value.
      const partnerDb =
        output && !pairLinked && mirror && levelLinks(engine).has(scope.channel >> 1)
          ? linkedPartnerLevel(before, value, this.getDb({ ...scope, channel: scope.channel ^ 1 }), range)
          : null;
      const targets: Array<[number, number]> = [
        [scope.channel, value],
        ...(pairLinked ? [[scope.channel ^ 1, value] as [number, number]] : []),
        ...(partnerDb !== null ? [[scope.channel ^ 1, partnerDb] as [number, number]] : []),
      ];
      const channels = targets.map(([ch]) => ch);
      const beforeOf = new Map(channels.map((ch) => [ch, this.getDb({ ...scope, channel: ch })]));
      for (const [ch, v] of targets) shown.set(key({ ...scope, channel: ch }), v);
      notify();
      const writes = targets.map(([ch, v]) =>
        output
          ? c.writeConfirmed(
              MorvikParam.CH1Level + ch,
              () => c.cmds.setChannelLevel(ch + 1, dbToStep(v)),
              (p) => p[1] === dbToStep(v),
              `the level of CH${ch + 1}`,
            )
          : c.writeConfirmed(
              MorvikParam.InputLevel,
              () => c.cmds.setInputLevel(ch, dbToStep(v)),
              (p) => p[0] === ch && p[1] === dbToStep(v),
              `input level ${ch + 1}`,
            ),
      );
      return morvikWrite(engine, `level:${key(scope)}`, 'channel-gain', () =>
        Promise.all(writes).then(
          () => channels.forEach((ch) => shown.delete(key({ ...scope, channel: ch }))),
          (error: unknown) => {
            for (const ch of channels) shown.set(key({ ...scope, channel: ch }), beforeOf.get(ch) ?? before);
            notify();
            throw error;
          },
        ),
      );
    },
    getMute: (scope) => (scope.kind === 'per-output' ? (ctl(engine)?.state.mutes[scope.channel] ?? false) : false),
    setMute(scope, muted) {
      if (scope.kind !== 'per-output') return PendingWrite.notMade('unsupported', 'Morvik inputs have no mute');
      return morvikWrite(engine, `mute:${key(scope)}`, 'channel-gain', (c) =>
        c.setOutputMuting(linkedOutputMask(c, scope.channel), muted),
      );
    },
    subscribe: (_scope, listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    subscribeAny: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function createDelayModel(engine: MorvikDSP): DelayModel {
  return {
    availableScopes: ['per-output'],
    sampleRate: OUTPUT_SAMPLE_RATE,
    getSamples: (scope) => rawToSamples(ctl(engine)?.state.delays[scope.channel] ?? 0),
    setSamples(scope, samples) {
      if (scope.kind !== 'per-output') return PendingWrite.notMade('unsupported', 'Morvik inputs have no delay');
      const raw = Math.max(0, Math.min(MAX_DELAY_RAW, samplesToRaw(samples)));
      return morvikWrite(engine, `delay:${scope.channel}`, 'delay', (c) => {
        const values = [...c.state.delays];
        values[scope.channel] = raw;
        if (isPairLinked(c, scope.channel >> 1)) values[scope.channel ^ 1] = raw;
        // The amplifier answers a bulk write with all eight values it now holds.
        return echoed(
          c,
          MorvikParam.BulkDelayDistance,
          1 << scope.channel,
          () => c.setOutputDelay(values),
          `the delay of CH${scope.channel + 1}`,
          (p) => p[0] === MorvikDelayUnit.Delay && readU16(p, 1 + 2 * scope.channel) === raw,
        );
      });
    },
    getMaxSamples: () => rawToSamples(MAX_DELAY_RAW),
    supportsGroups: () => false,
    getGroup: () => 'None',
    setGroup: () => PendingWrite.notMade('unsupported', 'Morvik amplifiers have no delay groups'),
    subscribe: (_scope, listener) => listen(engine, listener),
  };
}

export function createPhaseModel(engine: MorvikDSP): PhaseModel {
  return {
    supports: (scope) => scope.kind === 'per-output',
    isInverted: (scope) => ctl(engine)?.state.phases[scope.channel] ?? false,
    setInverted(scope, inverted) {
      if (scope.kind !== 'per-output') return PendingWrite.notMade('unsupported', 'Morvik inputs have no phase');
      return morvikWrite(engine, `phase:${scope.channel}`, 'phase', (c) => {
        const mask = isPairLinked(c, scope.channel >> 1) ? pairMask(scope.channel >> 1) : 1 << scope.channel;
        return echoed(
          c,
          MorvikParam.Phase180,
          mask,
          () => c.setOutputPhase(mask, new Array(8).fill(inverted ? 1 : 0)),
          `the phase of ${channelList(mask)}`,
        );
      });
    },
    subscribe: (_scope, listener) => listen(engine, listener),
  };
}

const XOVER_SLOPES = [0, 6, 12, 18, 24, 30, 36, 42, 48] as const;

/** A crossover leg of an output as the amplifier holds it (bypassed while its mode leaves it out). */
function stateLeg(engine: MorvikDSP, channel: number, hi: boolean): XoverFilter {
  const x = ctl(engine)?.state.xover[channel];
  if (!x) return { freq: hi ? 600 : 6000, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true };
  const active = hi
    ? x.mode === MorvikFilterMode.HP || x.mode === MorvikFilterMode.BP
    : x.mode === MorvikFilterMode.LP || x.mode === MorvikFilterMode.BP;
  const slope = active ? (hi ? x.hiSlope : x.loSlope) : 0;
  return { freq: hi ? x.hiFreq : x.loFreq, slope, filterType: 'Butterworth', q: 0.707, bypass: slope === 0 };
}

/** Butterworth-shaped magnitude of a crossover leg (order = slope / 6); 0 dB when bypassed. */
export function legDb(filter: XoverFilter | null, f: number, highPass: boolean): number {
  if (!filter || filter.bypass || !filter.slope) return 0;
  const order = filter.slope / 6;
  const ratio = highPass ? filter.freq / f : f / filter.freq;
  return -10 * Math.log10(1 + Math.pow(ratio, 2 * order));
}

export function createXoverModel(engine: MorvikDSP, clock: MorvikClock = realClock): XoverModel {
  const local = new Map<string, { filter: XoverFilter; at: number }>();
  const leg = (scope: ChannelScope, hi: boolean): XoverFilter | null => {
    const held = local.get(`${hi ? 'hp' : 'lp'}:${scope.channel}`);
    if (held && clock.now() - held.at < LOCAL_HOLD_MS) return held.filter;
    return stateLeg(engine, scope.channel, hi);
  };
  const write = (scope: ChannelScope, hi: boolean, partial: Partial<XoverFilter>): PendingWrite => {
    const c = ctl(engine);
    const before = leg(scope, hi);
    const writeKey = `${hi ? 'hpf' : 'lpf'}:${scope.channel}`;
    if (!c || !before) return morvikWrite(engine, writeKey, 'xover', async () => undefined);
    const next = { ...before, ...partial };
    if (partial.bypass === true) next.slope = 0;
    next.bypass = next.slope === 0;
    local.set(`${hi ? 'hp' : 'lp'}:${scope.channel}`, { filter: next, at: clock.now() });
    const other = leg(scope, !hi)!;
    const hpOn = hi ? !next.bypass : !other.bypass;
    const lpOn = hi ? !other.bypass : !next.bypass;
    const mode =
      hpOn && lpOn
        ? MorvikFilterMode.BP
        : hpOn
          ? MorvikFilterMode.HP
          : lpOn
            ? MorvikFilterMode.LP
            : MorvikFilterMode.Off;
    const mask = 1 << scope.channel;
    const x = c.state.xover[scope.channel];
    const what = `the ${hi ? 'high' : 'low'}-pass of CH${scope.channel + 1}`;
    const jobs: Array<Promise<void>> = [];
    if (next.slope && next.slope !== before.slope)
      jobs.push(
        echoed(
          c,
          hi ? MorvikParam.HiSlope : MorvikParam.LoSlope,
          mask,
          () => (hi ? c.cmds.setHiSlope(mask, next.slope) : c.cmds.setLoSlope(mask, next.slope)),
          what,
        ),
      );
    if (Math.round(next.freq) !== Math.round(before.freq))
      jobs.push(
        echoed(
          c,
          hi ? MorvikParam.HiFreq : MorvikParam.LoFreq,
          mask,
          () => (hi ? c.cmds.setHiFreq(mask, next.freq) : c.cmds.setLoFreq(mask, next.freq)),
          what,
        ),
      );
    if (mode !== x.mode)
      jobs.push(echoed(c, MorvikParam.HighLowPassMode, mask, () => c.cmds.setHighLowPassMode(mask, mode), what));
    return morvikWrite(engine, writeKey, 'xover', () =>
      Promise.all(jobs).catch((error: unknown) => {
        local.delete(`${hi ? 'hp' : 'lp'}:${scope.channel}`);
        throw error;
      }),
    );
  };
  return {
    supports: (scope) => scope.kind === 'per-output',
    getHpf: (scope) => leg(scope, true),
    getLpf: (scope) => leg(scope, false),
    setHpf: (scope, partial) => write(scope, true, partial),
    setLpf: (scope, partial) => write(scope, false, partial),
    availableFilterTypes: () => [{ id: 'Butterworth', label: 'High/Low-Pass', slopes: XOVER_SLOPES, hasQ: false }],
    subscribe: (_scope, listener) => listen(engine, listener),
  };
}

const EQ_TYPES = [
  { id: 'peaking', label: 'Peaking', hasGain: true, hasQ: true, hasSlope: false },
  { id: 'lowShelf', label: 'Low Shelf', hasGain: true, hasQ: true, hasSlope: false },
  { id: 'highShelf', label: 'High Shelf', hasGain: true, hasQ: true, hasSlope: false },
];
const TYPE_ID: Record<number, string> = {
  [MorvikEqType.Peaking]: 'peaking',
  [MorvikEqType.LowShelf]: 'lowShelf',
  [MorvikEqType.HighShelf]: 'highShelf',
};
const TYPE_CODE: Record<string, MorvikEqType> = {
  peaking: MorvikEqType.Peaking,
  lowShelf: MorvikEqType.LowShelf,
  highShelf: MorvikEqType.HighShelf,
};

/** Approximate response of one band at a frequency (Gaussian bell in octaves, first-order shelves). */
export function bandResponseDb(band: EqChainBand, f: number): number {
  if (!band.gainDb) return 0;
  const octaves = Math.log2(f / band.freq);
  if (band.filterType === 'lowShelf') return band.gainDb / (1 + Math.pow(f / band.freq, 2));
  if (band.filterType === 'highShelf') return band.gainDb / (1 + Math.pow(band.freq / f, 2));
  const width = 1 / Math.max(0.1, band.q);
  return band.gainDb * Math.exp(-(octaves * octaves) / (2 * (width / 2) ** 2));
}

export function createEqChain(engine: MorvikDSP): EqChainModel {
  const table = (scope: EqScope) =>
    scope.kind === 'per-output' ? ctl(engine)?.state.eqOut[scope.channel] : ctl(engine)?.state.eqIn[scope.channel];
  const model: EqChainModel = {
    availableScopes: ['per-input', 'per-output'],
    filterTypes: () => EQ_TYPES,
    filterCategories: () => [
      { id: 'Parametric', label: 'Parametric', variants: [EQ_TYPES[0]] },
      { id: 'Shelf', label: 'Shelf', variants: [EQ_TYPES[1], EQ_TYPES[2]] },
    ],
    getBandCount: (scope) => (scope.kind === 'per-output' ? 10 : 21),
    getBand(scope, index) {
      const band = table(scope)?.[index];
      if (!band) return null;
      return {
        filterType: TYPE_ID[band.type] ?? 'peaking',
        freq: band.freqHz,
        gainDb: band.gainDb,
        q: band.q,
        slope: 0,
      };
    },
    defaultBand: () => ({ filterType: 'peaking', freq: 1000, gainDb: 0, q: 1.4, slope: 0 }),
    getBandGroup: () => null,
    async setBand(scope, index, band) {
      const c = ctl(engine);
      if (!c) throw new Error('Not connected');
      const mask = 1 << scope.channel;
      const input = {
        index: index + 1,
        freqHz: band.freq,
        gainDb: band.gainDb,
        q: band.q,
        type: TYPE_CODE[band.filterType] ?? MorvikEqType.Peaking,
      };
      const id = scope.kind === 'per-output' ? MorvikParam.ChEqState : MorvikParam.InEqState;
      await c.writeConfirmed(
        id,
        () => (scope.kind === 'per-output' ? c.cmds.setOutputEq(mask, input) : c.cmds.setInputEq(mask, input)),
        (p) => (p[0] & mask) !== 0 && p[1] === index + 1,
        `EQ band ${index + 1} of CH${scope.channel + 1}`,
      );
    },
    getCurve(scope, frequencies) {
      const bands = Array.from({ length: model.getBandCount(scope) }, (_, i) => model.getBand(scope, i)).filter(
        (b): b is EqChainBand => !!b,
      );
      // An output's response includes its crossover, as the amplifier plays it.
      const hp = scope.kind === 'per-output' ? stateLeg(engine, scope.channel, true) : null;
      const lp = scope.kind === 'per-output' ? stateLeg(engine, scope.channel, false) : null;
      return {
        freqs: [...frequencies],
        magnitudeDb: frequencies.map(
          (f) => bands.reduce((sum, b) => sum + bandResponseDb(b, f), 0) + legDb(hp, f, true) + legDb(lp, f, false),
        ),
      };
    },
    gainRange: () => ({ minDb: -12, maxDb: 12 }),
    qRange: () => ({ min: 0.1, max: 10 }),
    ensureLoaded: async () => {},
    subscribe: (_scope, listener) => listen(engine, listener),
  };
  return model;
}

export function createGainModel(engine: MorvikDSP): GainModel {
  return {
    shape: 'single-master',
    list() {
      const s = ctl(engine)?.state;
      const max = masterCeilingDb(s?.maxOutputLevel ?? 0);
      return [
        {
          id: 'MASTER',
          label: 'MASTER',
          valueDb: stepToDb(s?.mainVolume ?? 0),
          range: { minDb: -60, maxDb: max, stepDb: 0.5 },
          supportsMute: true,
          muted: s?.mute ?? false,
        },
        {
          id: 'SUBWOOFER',
          label: 'SUBWOOFER',
          valueDb: stepToDb(s?.subLevel ?? 0),
          range: { minDb: -60, maxDb: max, stepDb: 0.5 },
          supportsMute: false,
          muted: false,
        },
      ];
    },
    setGain(id, db) {
      return morvikWrite(engine, `gain:${id}`, 'gain', (c) => {
        const step = Math.max(0, dbToStep(Math.min(db, masterCeilingDb(c.state.maxOutputLevel))));
        const param = id === 'MASTER' ? MorvikParam.MainVolume : MorvikParam.SubLevel;
        return c.writeConfirmed(
          param,
          () => (id === 'MASTER' ? c.cmds.setMainVolume(step) : c.cmds.setSubLevel(step)),
          (p) => p[1] === step,
          `the ${id === 'MASTER' ? 'master volume' : 'subwoofer level'}`,
        );
      });
    },
    setMute(id, muted) {
      if (id !== 'MASTER') return PendingWrite.notMade('unsupported', `Morvik: "${id}" has no mute`);
      return morvikWrite(engine, `mute:${id}`, 'gain', (c) =>
        c.writeConfirmed(
          MorvikParam.MuteState,
          () => c.cmds.setMute(muted),
          (p) => (p[1] !== 0) === muted,
          'the mute',
        ),
      );
    },
    subscribe: (listener) => listen(engine, listener),
  };
}

export function createRoutingModel(engine: MorvikDSP): RoutingModel {
  const analog = (): number => variantInfo(variantOf(engine)).analogInputs;
  return {
    shape: 'full-matrix',
    outputCount: 8,
    get inputCount() {
      return analog() + 2;
    },
    get rowLabels() {
      return Array.from({ length: 8 }, (_, i) => `OUT ${i + 1}`);
    },
    get colLabels() {
      return [...Array.from({ length: analog() }, (_, i) => `IN ${i + 1}`), 'S/PDIF L', 'S/PDIF R'];
    },
    getMatrix() {
      const s = ctl(engine)?.state;
      return Array.from({ length: 8 }, (_, o) => [
        ...(s?.analogMix[o] ?? new Array(6).fill(0)).slice(0, analog()),
        ...(s?.digitalMix[o] ?? [0, 0]),
      ]);
    },
    setWeight(output, input, weight) {
      return morvikWrite(engine, `routing:${output}:${input}`, 'routing', (c) => {
        const w = Math.max(0, Math.min(100, Math.round(weight)));
        const mask = isPairLinked(c, output >> 1) ? pairMask(output >> 1) : 1 << output;
        const what = `the routing of OUT ${output + 1}`;
        if (input < analog()) {
          const row = [...c.state.analogMix[output]];
          row[input] = w;
          return echoed(c, MorvikParam.AInputSetupPercent, mask, () => c.cmds.setAnalogInputMix(mask, row), what);
        }
        const row = [...c.state.digitalMix[output]];
        row[input - analog()] = w;
        return echoed(
          c,
          MorvikParam.DInputSetupPercent,
          mask,
          () => c.cmds.setDigitalInputMix(mask, row[0], row[1]),
          what,
        );
      });
    },
    async reset() {
      const c = ctl(engine);
      if (!c) return;
      await c.cmds.setAnalogInputMix(0xff, [0, 0, 0, 0, 0, 0]);
      await c.cmds.setDigitalInputMix(0xff, 0, 0);
    },
    subscribe: (listener) => listen(engine, listener),
  };
}

export function createDeviceInfo(engine: MorvikDSP): DeviceInfoModel {
  return {
    get() {
      const spec = getModelSpec(engine.state.model || 20);
      const c = ctl(engine);
      const info = variantInfo(variantOf(engine));
      const highlights = [
        'deviceInfo.highlight.wifi',
        ...(info.spdifOutput ? ['deviceInfo.highlight.opticalCoax'] : []),
      ];
      return {
        connected: engine.state.connected,
        name: spec.name,
        brand: 'ZUNO',
        firmware: c?.state.mcuVersion != null ? `MCU ${c.state.mcuVersion}` : '',
        serial: '',
        analogInputs: info.analogInputs,
        digitalInputs: 2,
        outputs: 8,
        highlights,
        slaves: [],
      };
    },
    subscribe: (listener) => listen(engine, listener),
  };
}

export function createHydrationStatus(engine: MorvikDSP, clock: MorvikClock = realClock): HydrationStatusModel {
  return {
    get(): HydrationStatus {
      const s = ctl(engine)?.state;
      const now = clock.now();
      if (!s) return { loading: false, progress: 1, labelKey: '' };
      const recallAge = now - s.recallStartedAt;
      if (s.recallStartedAt && recallAge < 20000 && (recallAge < 7000 || now - s.lastFrameAt < 800)) {
        return {
          loading: true,
          progress: Math.min(0.95, 0.05 + (0.9 * recallAge) / 9000),
          labelKey: 'hydration.loadingPreset',
        };
      }
      const dumpAge = now - s.dumpStartedAt;
      const finished = s.dumpStep >= 4 && (now - s.lastFrameAt >= 800 || now - s.dumpLastStepAt >= 4000);
      if (s.dumpStartedAt && dumpAge < 30000 && !finished) {
        const page = Math.min(4, s.dumpStep + 1);
        return {
          loading: true,
          progress: Math.min(0.95, dumpAge / 3600),
          labelKey: 'app.morvik.loadingDeviceState',
          labelParams: { page, total: 4 },
        };
      }
      return { loading: false, progress: 1, labelKey: '' };
    },
    subscribe: (listener) => listen(engine, listener),
  };
}

export function createFirmwareFlashModel(): FirmwareFlashModel {
  return { supports: () => true, flowName: () => 'mcu-chunk' };
}

/** What the generic settings ask of an amplifier that does not have the setting. */
const absent = (what: string) => async (): Promise<never> => {
  throw new MorvikUserError(`This amplifier has no ${what} setting.`, 'app.morvik.settings.absent');
};

/**
 * The generic device settings: only the auto-remote switch exists on a
 * Morvik (external control); every other setting reads as absent and its
 * write is refused with a message.
 */
export function createDeviceSettings(engine: MorvikDSP): DeviceSettingsModel {
  return {
    getState: () => ctl(engine)?.getStateSnapshot() ?? null,
    isHydrated: () => (ctl(engine)?.state.dumpStep ?? 0) >= 4,
    getAutoRemote: () => (ctl(engine) ? (ctl(engine)!.state.extControl ? 'always' : 'off') : null),
    async setAutoRemote(value: string) {
      const c = ctl(engine);
      if (!c) throw new MorvikUserError('Not connected.', 'app.morvik.notConnected');
      await c.writeConfirmed(
        MorvikParam.ExtControlSwitch,
        () => c.cmds.setExtControl(value !== 'off'),
        (p) => (p[1] !== 0) === (value !== 'off'),
        'the external remote',
      );
    },
    getOffDelay: () => null,
    offDelayOptions: () => [],
    setOffDelay: absent('switch-off delay'),
    getPinLock: () => null,
    setPinLock: absent('PIN lock'),
    getDigitalInput: () => null,
    setDigitalInputForce: () => PendingWrite.notMade('unsupported', 'Morvik amplifiers have no digital input priority'),
    setDigitalInputPriority: () =>
      PendingWrite.notMade('unsupported', 'Morvik amplifiers have no digital input priority'),
    getDspVolumeMode: () => null,
    setDspVolumeMode: absent('volume mode'),
    getPresetVolumeMode: () => null,
    setPresetVolumeMode: absent('preset volume mode'),
    getUsbHostVolumeControl: () => null,
    setUsbHostVolumeControl: absent('USB volume control'),
    getActivePresetName: () => null,
    setActivePresetName: absent('preset name'),
    getSlotNames: () => [],
    loadSlotNames: async () => {},
    getSpeakerGroupColors: () => null,
    setSpeakerGroupColor: absent('speaker group colour'),
    getSpeakerGroupConfig: () => null,
    setSpeakerGroupConfig: () => PendingWrite.notMade('unsupported', 'Morvik amplifiers have no speaker groups'),
    supportsBackup: () => false,
    exportBackup: async () => null,
    importBackup: absent('backup'),
    getRestoreVerification: () => null,
    verifyLastRestore: async () => {},
    dismissRestoreVerification: () => {},
    hydrate: async () => {
      await ctl(engine)?.cmds.requestParameters(1);
    },
    subscribe: (listener: Listener) => listen(engine, listener),
  };
}

/** The family models the session registry builds over the Morvik engine. */
export const morvikSemantics: TypedFamilySemantics<MorvikDSP> = {
  createChannelModel,
  createChannelGainModel,
  createDelayModel,
  createPhaseModel,
  createXoverModel: (engine) => createXoverModel(engine),
  createEqChain,
  createGainModel,
  createRoutingModel,
  createDeviceInfo,
  createHydrationStatus: (engine) => createHydrationStatus(engine),
  createFirmwareFlashModel,
  createDeviceSettings: (engine) => createDeviceSettings(engine),
  createPresetStore: (engine) => createMorvikPresetStore(engine),
};
