/**
 * The hydrator of a QZ engine, which reads the amplifier in: applying the
 * handshake and a full parameter read, the preset load group, lazy and eager
 * EQ loading, and selecting, recalling, deleting and resetting preset slots.
 */
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import { BridgeMode, DeviceRole, InputSpeakerType, SpeakerType, type DeviceModel, type EqMode } from '@/catalog';
import { faultedOutputs } from '@/devices/zuno/qz/protocol/faults';
import { relabelOutputs } from '@/dsp';
import type { OutputXover, ReadAllResult } from '@/devices/zuno/qz/protocol/commands';
import {
  bridgeModeFromCode,
  crossoverTypeFromCode,
  inputTypeFromCode,
  sensitivityToDb,
  speakerTypeFromCode,
  stepToDb,
  xoverFrequency,
  type EqBandRecord,
  type XoverRecord,
} from '@/devices/zuno/qz/protocol/codecs';
import { MAX_PRESETS, NUM_BRIDGE_POSITIONS, NUM_SPK_GROUPS, SpkGroup } from '@/devices/zuno/qz/protocol/constants';
import type { SetupStatusRecord } from '@/devices/zuno/qz/protocol/sessionRecords';
import type { QzEngineController, QzHandshakeResult } from './controller';
import type { EngineContext } from './context';
import { clonePresetData, inEqKey, outEqKey, presetDataOf, type PresetData } from './presetStore';
import {
  ANALOG_INPUTS,
  applyDeviceSpec,
  clamp,
  defaultInputBands,
  defaultInputs,
  defaultOutputBands,
  defaultOutputs,
  emptyRouting,
  type Band,
  type Filter,
  METER_FLOOR_DB,
} from './state';

export const QZ_PRELOAD_KEY = 'zuno-qz-preload';

/** "full" only when local storage says so; "lazy" otherwise, also without storage. */
export function getQZPreloadMode(): 'full' | 'lazy' {
  try {
    return typeof localStorage !== 'undefined' && localStorage.getItem(QZ_PRELOAD_KEY) === 'full' ? 'full' : 'lazy';
  } catch {
    return 'lazy';
  }
}

export const bandFromRecord = (r: EqBandRecord): Band => ({
  gain: r.gain,
  freq: r.freq,
  q: r.q,
  mode: r.mode as EqMode,
});

export const filterFromRecord = (r: XoverRecord): Filter => ({
  freq: xoverFrequency(r),
  slope: r.slope,
  filterType: crossoverTypeFromCode(r.type),
  q: r.qStep / 10,
  bypass: r.bypass === 1,
});

/** A readable label of an input signal type ("TweeterL" → "Tweeter L"). */
export function inputLabelFor(type: string): string {
  return type.replace(/(Rureri|RL|RR|L|R|Mono)$/, ' $1').trim();
}

const clampSlot = (slot: number): number => clamp(Math.round(Number.isFinite(slot) ? slot : 0), 0, MAX_PRESETS - 1);

const roleOf = (role: string): DeviceRole =>
  role === 'master' ? DeviceRole.Master : role === 'slave' ? DeviceRole.Slave : DeviceRole.StandAlone;

const pad = <T>(values: readonly T[], n: number, fill: T): T[] => {
  const out = values.slice(0, n);
  while (out.length < n) out.push(fill);
  return out;
};

/** What the hydrator uses of the engine context. */
export type HydratorContext = Pick<
  EngineContext,
  | 'state'
  | 'store'
  | 'queue'
  | 'controller'
  | 'hadController'
  | 'knownBootId'
  | 'dirtyTracking'
  | 'log'
  | 'trace'
  | 'emit'
  | 'applyRemote'
  | 'clearDirty'
  | 'markPresetEdited'
  | 'suspendDirtyTracking'
  | 'emitProgress'
  | 'finishLoading'
  | 'setHydrating'
>;

/** What the hydrator leaves to the monitor. */
export interface HydratorHooks {
  /** Applies a host-client mask reported by the amplifier. */
  applyHostClients(mask: number): void;
  /** The general mute went off. */
  generalMuteOff(): void;
}

export class DspHydrator {
  /** The state shows defaults standing in for a slot that was never read. */
  statePlaceholder = false;
  private eagerRunning = false;

  constructor(
    private readonly ctx: HydratorContext,
    private readonly hooks: HydratorHooks,
  ) {}

  // ── Handshake ─────────────────────────────────────────────────────────────

  applyHandshake(hs: QzHandshakeResult, markAttached: boolean): void {
    const s = this.ctx.state;
    const init = hs.initial;
    s.protocolVersion = init.detectedProtocolVersion;
    s.serialNumber = hs.identity.serialNumber;
    s.deviceId = init.familyModelHint;
    this.ctx.knownBootId = hs.bootId;
    s.hwRevision = hs.identity.hwRevision;
    s.productionYear = hs.identity.productionYear;
    s.productionMonth = hs.identity.productionMonth;
    if (s.model !== init.detectedModel) {
      s.model = init.detectedModel as DeviceModel;
      applyDeviceSpec(s, s.model);
    }
    s.firmwareFeatures = hs.firmwareFeatures ?? 0;
    s.role = roleOf(init.a2bRole);
    s.connected = true;
    s.statusConnection = true;
    if (markAttached) this.ctx.hadController = true;
    this.hooks.applyHostClients(hs.hostClients ?? 0);
    s.masterVolume = clamp(stepToDb(init.masterVolumeStep), -60, 0);
    s.generalMuting = init.muted;
    if (!init.muted) this.hooks.generalMuteOff();
    s.selectedPreset = clampSlot(init.activeSlot);
    this.ctx.store.liveSlot = s.selectedPreset;
    s.statusBattery = init.batteryRaw;
    s.statusTemp = init.boardTempRaw;
    this.applyFaultMask(init.ampFaultMask);
    s.speakerGroupLevel = pad(init.speakerGroupLevel, NUM_SPK_GROUPS, 0);
    s.subVolume = -(s.speakerGroupLevel[SpkGroup.SUB] ?? 0) / 2;
    s.speakerGroupMute = pad(init.speakerGroupMute, NUM_SPK_GROUPS, false);
    s.subMuting = s.speakerGroupMute[SpkGroup.SUB] ?? false;
    s.speakerGroupConfig = pad(init.speakerGroupConfig, NUM_SPK_GROUPS, 0);
    this.ctx.applyRemote(() => this.ctx.emit('speakerGroupConfig', { flags: [...s.speakerGroupConfig] }));
    s.a2bActive = init.a2bActive;
    s.srcActive = { analog: !!init.srcActive[0], digital: !!init.srcActive[1], a2b: !!init.srcActive[2] };
  }

  applyFaultMask(mask: number): void {
    const faulted = faultedOutputs(mask, this.ctx.state.model);
    this.ctx.state.outputChannels.forEach((ch, i) => {
      ch.overcurrent = faulted.has(i);
    });
    this.ctx.state.statusCurrent = mask !== 0;
  }

  /** Resets the slot copies from the setup status; true when no slot is used. */
  applySlotOccupancy(status: SetupStatusRecord): boolean {
    this.ctx.store.clear();
    this.ctx.store.slotOccupancyUnknown = !!status.slotsUnknown;
    const data = presetDataOf(this.ctx.state);
    status.slotsUsed.slice(0, MAX_PRESETS).forEach((used, slot) => {
      // Only the running slot is read in; the others are marked as not read.
      if (used) this.ctx.store.set(slot, data, true);
    });
    const none = !status.slotsUsed.some(Boolean);
    this.ctx.state.needsSetup = none;
    if (none) this.ctx.log.info('[DSP] No presets found — device needs initial setup (wizard)');
    return none;
  }

  // ── Full read ─────────────────────────────────────────────────────────────

  applyReadAllParameters(r: ReadAllResult): void {
    const s = this.ctx.state;
    s.outputChannels.forEach((ch, i) => {
      if (i >= r.outputConfig.length) return;
      ch.speakerType = speakerTypeFromCode(r.outputConfig[i]) as SpeakerType;
      if (r.outputAttenuation[i] !== undefined) ch.outputLevel = clamp(stepToDb(r.outputAttenuation[i]), -60, 12);
      if (r.channelMuting[i] !== undefined) ch.mute = r.channelMuting[i];
      if (r.phaseConfig[i] !== undefined) ch.phase = r.phaseConfig[i] === 1 ? 180 : 0;
      if (r.outputDelay[i] !== undefined) ch.delay = r.outputDelay[i];
      if (r.eqBypass[i] !== undefined) ch.eqsBypass = r.eqBypass[i];
      if (r.xoverBypass[i] !== undefined) ch.xoverBypass = r.xoverBypass[i];
      if (r.outputLinks[i] !== undefined) ch.linkType = r.outputLinks[i];
      if (i < NUM_BRIDGE_POSITIONS) ch.bridged = bridgeModeFromCode(r.bridgedConfig[i] ?? 0) as BridgeMode;
    });
    relabelOutputs(s.outputChannels);
    s.analogInputType = r.analogInputType;
    s.digitalForce = r.digitalForce;
    s.digitalPriority = r.digitalPriority;
    s.srcActive = { analog: !!r.srcActive[0], digital: !!r.srcActive[1], a2b: !!r.srcActive[2] };
    s.inputChannels.forEach((ch, i) => {
      if (r.inputConfig[i] !== undefined) {
        ch.signalType = inputTypeFromCode(r.inputConfig[i]) as InputSpeakerType;
        ch.notConnected = ch.signalType === InputSpeakerType.NotConnected;
        if (!ch.notConnected) ch.label = inputLabelFor(ch.signalType);
      }
      if (r.inputAttenuation[i] !== undefined) ch.attenuation = clamp(stepToDb(r.inputAttenuation[i]), -60, 12);
      if (r.inputMuting[i] !== undefined) ch.mute = r.inputMuting[i];
      if (i < ANALOG_INPUTS) {
        if (r.inputSensitivity[i] !== undefined)
          ch.sensitivity = clamp(Math.round(sensitivityToDb(r.inputSensitivity[i])), -12, 12);
        if (r.inputDelay[i] !== undefined) ch.delay = r.inputDelay[i];
        if (r.inputPhase[i] !== undefined) ch.phase = r.inputPhase[i] === 1 ? 180 : 0;
      }
      if (r.inputEQBypass[i] !== undefined) ch.eqsBypass = r.inputEQBypass[i];
      if (r.inputLinks[i] !== undefined) ch.linkType = r.inputLinks[i];
    });
    if (r.routingMatrix.length > 0) {
      const columns = s.routingMatrix[0]?.length ?? r.routingMatrix[0]?.length ?? 0;
      s.routingMatrix = s.routingMatrix.map((row, o) => pad(r.routingMatrix[o] ?? row, columns, 0));
    }
    this.ctx.applyRemote(() => {
      s.speakerGroupLevel = pad(r.speakerGroupLevel, NUM_SPK_GROUPS, 0);
      s.subVolume = -(s.speakerGroupLevel[SpkGroup.SUB] ?? 0) / 2;
      this.ctx.emit('speakerGroupLevel', { levels: [...s.speakerGroupLevel] });
      this.ctx.emit('subVolume', { value: s.subVolume });
      s.speakerGroupConfig = pad(r.speakerGroupConfig, NUM_SPK_GROUPS, 0);
      this.ctx.emit('speakerGroupConfig', { flags: [...s.speakerGroupConfig] });
    });
    this.statePlaceholder = false;
    this.traceChannelConfig();
  }

  private traceChannelConfig(): void {
    const out = this.ctx.state.outputChannels
      .map((ch, i) => {
        const name = ch.speakerType === SpeakerType.NotConnected ? '—' : ch.label || '?';
        const half = ch.bridged === BridgeMode.First ? '/1st' : ch.bridged === BridgeMode.Second ? '/2nd' : '';
        return `${i + 1}:${name}${half}`;
      })
      .join('  ');
    const inputs = this.ctx.state.inputChannels
      .map((ch, i) => `${i + 1}:${ch.notConnected ? '—' : ch.label || '?'}`)
      .join('  ');
    this.ctx.trace.add({
      type: 'semantic',
      label: 'Channel config loaded',
      detail: `OUT ${out}  ||  IN ${inputs}`,
      family: 'QZ',
    });
  }

  // ── EQ and crossover reads ────────────────────────────────────────────────

  async loadOutputEqDirect(c: QzEngineController, ch: number, slot: number, strict: boolean): Promise<void> {
    const key = outEqKey(ch, slot);
    if (this.ctx.store.loadedEq.has(key)) return;
    this.ctx.store.loadedEq.add(key);
    const epoch = this.ctx.store.slotEpoch;
    try {
      if (!this.ctx.store.outputEqMasks) {
        this.ctx.store.outputEqMasks = await c.getOutputEQMask(slot);
        this.ctx.log.info('[DSP] Output EQ masks loaded');
      }
      const mask = this.ctx.store.outputEqMasks[ch] ?? 0;
      const bands = defaultOutputBands();
      for (const half of [0, 1]) {
        const bits = (mask >>> (15 * half)) & 0x7fff;
        if (!bits) continue;
        const records = await c.getOutputEQ(slot, ch, half);
        records.forEach((rec, k) => {
          if (bits & (1 << k)) bands[15 * half + k] = bandFromRecord(rec);
        });
      }
      const channel = this.ctx.state.outputChannels[ch];
      if (!channel || epoch !== this.ctx.store.slotEpoch) return;
      channel.eqBands = bands;
      this.ctx.applyRemote(() =>
        bands.forEach((eq, band) => this.ctx.emit('outputEQBand', { channel: ch, band, eq: { ...eq } })),
      );
      this.ctx.log.info(`[DSP] Output EQ ch${ch}: loaded from hardware`);
    } catch (error) {
      this.ctx.store.loadedEq.delete(key);
      this.ctx.log.warn(`[DSP] Failed to load output EQ ch${ch}:`, error);
      if (strict) throw error;
    }
  }

  async loadInputEqDirect(c: QzEngineController, ch: number, slot: number, strict: boolean): Promise<void> {
    const key = inEqKey(ch, slot);
    if (this.ctx.store.loadedEq.has(key)) return;
    this.ctx.store.loadedEq.add(key);
    const epoch = this.ctx.store.slotEpoch;
    try {
      if (!this.ctx.store.inputEqMasks) {
        this.ctx.store.inputEqMasks = await c.getInputEQMask(slot);
        this.ctx.log.info('[DSP] Input EQ masks loaded');
      }
      const mask = this.ctx.store.inputEqMasks[ch] ?? 0;
      const bands = defaultInputBands();
      if (mask !== 0) {
        const records = await c.getInputEQ(slot, ch);
        records.forEach((rec, k) => {
          if (k < bands.length && mask & (1 << k)) bands[k] = bandFromRecord(rec);
        });
      }
      const channel = this.ctx.state.inputChannels[ch];
      if (!channel || epoch !== this.ctx.store.slotEpoch) return;
      channel.eqBands = bands;
      this.ctx.log.info(`[DSP] Input EQ ch${ch}: loaded from hardware`);
    } catch (error) {
      this.ctx.store.loadedEq.delete(key);
      this.ctx.log.warn(`[DSP] Failed to load input EQ ch${ch}:`, error);
      if (strict) throw error;
    }
  }

  async loadOutputXoversDirect(c: QzEngineController, slot: number, strict: boolean): Promise<void> {
    const epoch = this.ctx.store.slotEpoch;
    try {
      const xovers = await c.getOutputXover(slot);
      if (epoch !== this.ctx.store.slotEpoch) return;
      this.ctx.applyRemote(() => this.applyOutputXovers(xovers));
      this.ctx.log.info('[DSP] Output crossovers loaded from hardware');
    } catch (error) {
      this.ctx.log.warn('[DSP] Failed to load output crossovers:', error);
      if (strict) throw error;
    }
  }

  /** Takes both crossover filters of every output from a read and announces them. */
  applyOutputXovers(xovers: readonly OutputXover[]): void {
    xovers.forEach((x, ch) => {
      const channel = this.ctx.state.outputChannels[ch];
      if (!channel) return;
      channel.hpf = filterFromRecord(x.highPass);
      channel.lpf = filterFromRecord(x.lowPass);
      channel.xoverBypass = channel.hpf.bypass && channel.lpf.bypass;
      this.ctx.emit('outputHPF', { channel: ch, filter: { ...channel.hpf } });
      this.ctx.emit('outputLPF', { channel: ch, filter: { ...channel.lpf } });
    });
  }

  /** Reads a channel's output EQ for the editors (once per slot load). */
  async loadOutputEQ(ch: number): Promise<void> {
    await this.ctx.store.loadPromise?.catch(() => undefined);
    const slot = this.ctx.state.selectedPreset;
    if (this.ctx.store.loadedEq.has(outEqKey(ch, slot)) || !this.ctx.controller) return;
    await this.ctx.queue
      .runCommandAsync(`loadOutputEQ:${ch}`, (c) => this.loadOutputEqDirect(c, ch, slot, true), true)
      .catch((error: unknown) => {
        if (!this.ctx.store.loadedEq.has(outEqKey(ch, slot))) throw error;
      });
  }

  async loadInputEQ(ch: number): Promise<void> {
    await this.ctx.store.loadPromise?.catch(() => undefined);
    const slot = this.ctx.state.selectedPreset;
    if (this.ctx.store.loadedEq.has(inEqKey(ch, slot)) || !this.ctx.controller) return;
    await this.ctx.queue.runCommandAsync(`loadInputEQ:${ch}`, (c) => this.loadInputEqDirect(c, ch, slot, true), true);
  }

  /** Runs the on-demand loads for every channel, continuing past failures. */
  async ensureAllEQLoaded(progress?: (done: number, total: number) => void): Promise<void> {
    const outs = this.ctx.state.outputChannels.length;
    const ins = this.ctx.state.inputChannels.length;
    const total = outs + ins;
    let done = 0;
    for (let i = 0; i < outs; i++) {
      await this.loadOutputEQ(i).catch((e: unknown) =>
        this.ctx.log.warn(`[DSP] loadOutputEQ(${i}) failed, continuing with defaults:`, e),
      );
      progress?.(++done, total);
    }
    for (let i = 0; i < ins; i++) {
      await this.loadInputEQ(i).catch((e: unknown) =>
        this.ctx.log.warn(`[DSP] loadInputEQ(${i}) failed, continuing with defaults:`, e),
      );
      progress?.(++done, total);
    }
  }

  /** Loads every output and input EQ and the crossovers; stops at the first failure. */
  async ensureAllEQLoadedStrict(): Promise<void> {
    await this.ctx.store.loadPromise?.catch(() => undefined);
    const slot = this.ctx.state.selectedPreset;
    await this.ctx.queue.runCommandAsync(
      'ensureAllEQLoaded:strict',
      async (c) => {
        for (let i = 0; i < this.ctx.state.outputChannels.length; i++) await this.loadOutputEqDirect(c, i, slot, true);
        for (let i = 0; i < this.ctx.state.inputChannels.length; i++) await this.loadInputEqDirect(c, i, slot, true);
        await this.loadOutputXoversDirect(c, slot, true);
      },
      true,
    );
  }

  /** Reads every channel with per-channel hydration progress (one run at a time). */
  async eagerPreloadAllChannels(): Promise<void> {
    if (this.eagerRunning) return;
    this.eagerRunning = true;
    try {
      const outs = this.ctx.state.outputChannels.length;
      const ins = this.ctx.state.inputChannels.length;
      const total = outs + ins;
      this.ctx.setHydrating(true, 0, 'hydration.loadingDeviceData');
      let done = 0;
      for (let i = 0; i < outs; i++) {
        this.ctx.setHydrating(true, Math.round((done / total) * 100), 'hydration.loadingOutput', {
          n: i + 1,
          total: outs,
        });
        await this.loadOutputEQ(i).catch(() => undefined);
        done++;
      }
      for (let i = 0; i < ins; i++) {
        this.ctx.setHydrating(true, Math.round((done / total) * 100), 'hydration.loadingInput', {
          n: i + 1,
          total: ins,
        });
        await this.loadInputEQ(i).catch(() => undefined);
        done++;
      }
    } finally {
      this.ctx.setHydrating(false, 100, '');
      this.eagerRunning = false;
    }
  }

  /** Reads mask, bands and bypass of an input for the expected slot, guarding that the slot stays the same. */
  readInputEQHardwareSnapshot(ch: number, expectedSlot?: number): Promise<{ bands: Band[]; bypass: boolean }> {
    const slot = expectedSlot ?? this.ctx.state.selectedPreset;
    const n = slot + 1;
    return this.ctx.queue.runCommandAsync(
      `readInputEQSnapshot:${ch}`,
      async (c) => {
        if (this.ctx.state.selectedPreset !== slot) throw qzError('app.qz.errors.snapshot.presetBefore', { slot: n });
        if (expectedSlot !== undefined && (await c.getActiveSlot()) !== slot) {
          throw qzError('app.qz.errors.snapshot.devicePresetBefore', { slot: n });
        }
        const masks = await c.getInputEQMask(slot);
        const records = await c.getInputEQ(slot, ch);
        const bypass = await c.getInputEQBypass(slot);
        if (this.ctx.state.selectedPreset !== slot) throw qzError('app.qz.errors.snapshot.presetDuring', { slot: n });
        if (expectedSlot !== undefined && (await c.getActiveSlot()) !== slot) {
          throw qzError('app.qz.errors.snapshot.devicePresetDuring', { slot: n });
        }
        const mask = masks[ch];
        if (mask === undefined || bypass[ch] === undefined || records.length < defaultInputBands().length) {
          throw qzError('app.qz.errors.snapshot.incomplete', { channel: ch });
        }
        const bands = defaultInputBands().map((band, k) => (mask & (1 << k) ? bandFromRecord(records[k]) : band));
        return { bands, bypass: bypass[ch] };
      },
      true,
    );
  }

  // ── Preset load group ─────────────────────────────────────────────────────

  /** Queues the complete read of a slot; resolves when the group has ended (whatever its outcome). */
  enqueueLoadPresetGroup(slot: number, skipLoadSlot = false, skipReadAll = false, keepUnsaved = false): Promise<void> {
    const store = this.ctx.store;
    const epoch = ++store.slotEpoch;
    store.loadsInFlight++;
    let settle!: () => void;
    const done = new Promise<void>((resolve) => (settle = resolve));
    store.loadPromise = done;
    const fresh = (): boolean => epoch === store.slotEpoch;
    const commands: Array<{
      label: string;
      execute: (c: QzEngineController) => Promise<unknown>;
      readonly?: boolean;
      weight?: number;
    }> = [];
    if (!skipLoadSlot) {
      commands.push({
        label: 'loadSlot',
        weight: 2,
        execute: async (c) => {
          const settled = store.ownLoads.record(slot);
          try {
            await c.loadSlot(slot);
          } finally {
            settled();
          }
        },
      });
    }
    if (!skipReadAll) {
      commands.push({
        label: 'readAllParameters',
        weight: 3,
        readonly: true,
        execute: async (c) => {
          const result = await c.readAllParameters(slot);
          if (!fresh()) return;
          this.applyReadAllParameters(result);
          this.ctx.emit('stateLoaded', this.ctx.state);
        },
      });
    }
    commands.push({
      label: 'getOutputEQMask',
      readonly: true,
      execute: async (c) => {
        const masks = await c.getOutputEQMask(slot);
        if (fresh()) store.outputEqMasks = masks;
      },
    });
    commands.push({
      label: 'getInputEQMask',
      readonly: true,
      execute: async (c) => {
        const masks = await c.getInputEQMask(slot);
        if (fresh()) store.inputEqMasks = masks;
      },
    });
    for (let ch = 0; ch < this.ctx.state.outputChannels.length; ch++) {
      commands.push({
        label: `loadOutputEQ:${ch}`,
        readonly: true,
        execute: (c) => (fresh() ? this.loadOutputEqDirect(c, ch, slot, false) : Promise.resolve()),
      });
    }
    for (let ch = 0; ch < this.ctx.state.inputChannels.length; ch++) {
      commands.push({
        label: `loadInputEQ:${ch}`,
        readonly: true,
        execute: (c) => (fresh() ? this.loadInputEqDirect(c, ch, slot, false) : Promise.resolve()),
      });
    }
    commands.push({
      label: 'loadOutputXovers',
      readonly: true,
      execute: (c) => (fresh() ? this.loadOutputXoversDirect(c, slot, false) : Promise.resolve()),
    });
    const n = slot + 1;
    this.ctx.queue.enqueueGroup({
      kind: 'group',
      label: `Load Preset ${n}`,
      abortOnError: false,
      commands,
      ...(skipLoadSlot ? {} : { abortNotice: { kind: 'load' as const, slot } }),
      onProgress: (k, total) => {
        if (total > 0) this.ctx.emitProgress((k / total) * 100, 'hydration.loadingPreset');
      },
      onComplete: (reason) => {
        store.loadsInFlight = Math.max(0, store.loadsInFlight - 1);
        if (store.loadPromise === done) store.loadPromise = null;
        if (reason !== undefined) {
          this.ctx.log.warn(`[DSP] Preset ${n} load aborted:`, reason);
        } else if (fresh()) {
          store.set(slot, presetDataOf(this.ctx.state));
          this.statePlaceholder = false;
          if (!keepUnsaved) this.ctx.clearDirty();
          else this.ctx.dirtyTracking = true;
          this.ctx.log.info(`[DSP] Preset ${n} fully loaded (${commands.length} commands)`);
        }
        if (!store.busy) this.ctx.finishLoading();
        settle();
      },
    });
    return done;
  }

  // ── Preset switching ──────────────────────────────────────────────────────

  /** Remembers the running state as its slot's copy (a stand-in stays marked as one). */
  rememberCurrentSlot(): void {
    this.ctx.store.set(this.ctx.state.selectedPreset, presetDataOf(this.ctx.state), this.statePlaceholder);
  }

  selectPreset(slot: number): void {
    const target = clampSlot(slot);
    const previous = this.ctx.state.selectedPreset;
    this.ctx.store.slotEpoch++;
    this.rememberCurrentSlot();
    this.ctx.state.selectedPreset = target;
    this.ctx.suspendDirtyTracking();
    this.ctx.emit('selectedPreset', { preset: target });
    if (target !== previous) this.ctx.emit('presetReplaced', { reason: 'select' });
  }

  /** Switches to a slot: online the amplifier loads it and it is read in completely; offline its copy is shown. */
  recallPreset(slot: number): Promise<void> {
    const target = clampSlot(slot);
    this.ctx.store.slotEpoch++;
    this.rememberCurrentSlot();
    this.ctx.state.selectedPreset = target;
    this.ctx.suspendDirtyTracking();
    this.ctx.emit('selectedPreset', { preset: target });
    this.ctx.queue.cancelThrottled();
    this.ctx.queue.clear(qzError('app.qz.errors.queue.clearedByRecall'));
    this.ctx.store.clearEqCache();
    let loaded: Promise<void> = Promise.resolve();
    let placeholder = false;
    if (this.ctx.controller) {
      this.ctx.emitProgress(0, 'hydration.loading');
      loaded = this.enqueueLoadPresetGroup(target, false, false);
    } else {
      const copy = this.ctx.store.get(target);
      placeholder = copy?.placeholder ?? false;
      this.applyPresetData(copy && !copy.placeholder ? copy.data : this.defaultPresetData());
      this.statePlaceholder = placeholder;
      this.ctx.emit('stateLoaded', this.ctx.state);
    }
    this.ctx.emit('presetReplaced', placeholder ? { reason: 'recall', placeholder: true } : { reason: 'recall' });
    return loaded;
  }

  hasPreset(slot: number): boolean {
    return this.ctx.store.has(slot);
  }

  /** True when the slot is used on the amplifier but its values were never read. */
  isPresetPlaceholder(slot: number): boolean {
    return this.ctx.store.isPlaceholder(slot);
  }

  async deletePreset(slot: number): Promise<void> {
    const target = clampSlot(slot);
    if (target === this.ctx.state.selectedPreset) return;
    if (this.ctx.controller)
      await this.ctx.queue.runCommandAsync('resetSlot', (c) =>
        this.ctx.store.ownLoads.around(target, () => c.resetSlot(target)),
      );
    this.ctx.store.delete(target);
    this.ctx.emit('presetSaved', { preset: target });
  }

  /** Puts the running slot back to factory values on both sides. */
  resetPreset(): Promise<void> {
    const slot = this.ctx.state.selectedPreset;
    const data = this.defaultPresetData();
    this.applyPresetData(data);
    this.ctx.store.set(slot, data);
    this.statePlaceholder = false;
    this.ctx.emit('stateLoaded', this.ctx.state);
    let sent: Promise<void> = Promise.resolve();
    if (this.ctx.controller) {
      const live = this.ctx.store.liveSlot;
      sent = this.ctx.queue.runCommandAsync('resetPreset', async (c) => {
        const settled = this.ctx.store.ownLoads.record(live);
        try {
          await c.resetPreset();
        } finally {
          settled();
        }
      });
    }
    this.ctx.emit('presetReplaced', { reason: 'reset' });
    this.ctx.markPresetEdited();
    return sent;
  }

  triggerSetup(): void {
    this.ctx.store.clear();
    this.ctx.state.needsSetup = true;
    this.ctx.emit('needsSetup', { needsSetup: true });
  }

  clearSetup(): void {
    this.ctx.state.needsSetup = false;
    this.ctx.emit('needsSetup', { needsSetup: false });
  }

  defaultPresetData(): PresetData {
    const outputs = defaultOutputs(this.ctx.state.outputChannels.length);
    return {
      outputChannels: outputs,
      inputChannels: defaultInputs(),
      routingMatrix: emptyRouting(outputs.length),
      analogInputType: 1,
      digitalForce: 0,
      digitalPriority: 0,
    };
  }

  applyPresetData(data: PresetData): void {
    const copy = clonePresetData(data);
    const s = this.ctx.state;
    s.outputChannels = copy.outputChannels;
    s.inputChannels = copy.inputChannels;
    s.routingMatrix = copy.routingMatrix;
    s.analogInputType = copy.analogInputType;
    s.digitalForce = copy.digitalForce;
    s.digitalPriority = copy.digitalPriority;
    s.outputMeters = pad(s.outputMeters, s.outputChannels.length, METER_FLOOR_DB);
  }
}
