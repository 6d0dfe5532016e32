/**
 * The Dravo device controller: identity and capabilities by handshake, and
 * every register operation the pages and adapters need, over one transport.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import type { LinkConnection } from '@/devices/connection';
import { DravoNotImplemented } from '../protocol/errors';
import { DRAVO_ANY_TARGET, type DravoLine, type DravoOutgoingValue, type DravoValue } from '../protocol/line';
import type { DravoClock } from '../transport/clock';
import { DRAVO_LONG_TIMEOUT_MS, DravoTransport, type DravoErrorContext, type GetOptions } from '../transport/transport';
import {
  asArray,
  asBoolean,
  badReply,
  asNumber,
  asText,
  biquadFromWire,
  biquadToWire,
  byteToDb,
  cmToSamples,
  dbToByte,
  detectDravoModel,
  inchToSamples,
  msToSamples,
  numericElements,
  parseGainScale,
  parseModc,
  parseSystemErrors,
  parseSystemInfo,
  samplesToCm,
  samplesToInch,
  samplesToMs,
  type DravoBiquad,
  type DravoErrorEntry,
  type DravoSystemInfo,
  type GainScale,
} from './registerMap';

export type GainGroup = 'in' | 'out' | 'spdif';

export interface DravoRuntimeFeatures {
  featureKeys: string[];
  paneKeys: string[];
  firmwareRange: [number, number] | null;
  hwFlags: number[];
  biquadLayout: number[];
}

export interface DravoHandshake {
  firmwareVersion: string;
  identity: { deviceId: DeviceModel; hwRevision: 0; productionYear: 0; productionMonth: 0; serialNumber: 0 };
  bootId: 0;
  initial: {
    masterVolumeStep: 0;
    muted: false;
    activeSlot: 0;
    batteryRaw: 0;
    boardTempRaw: 0;
    ampFault: false;
    ampClip: false;
    clipping: false;
    detectedModel: DeviceModel;
    familyModelHint: 0;
    detectedProtocolVersion: number;
  };
  setupStatus: { slotsUsedCount: 0; slotsUsed: number[]; activeSlot: 0 };
}

export interface MixerScale {
  min: number;
  max: number;
  tick: number;
  base: number;
}

export interface HardwarePresence {
  comExpected: number;
  comFound: number;
  dspExpected: number;
  dspFound: number;
  otherExpected: number;
  otherFound: number;
}

export interface DravoControllerOptions {
  clock?: DravoClock;
  log?: CommandLog;
  /** Pause after every set (ms). */
  setPauseMs?: number;
  defaultTimeoutMs?: number;
}

const LONG: GetOptions = { timeoutMs: DRAVO_LONG_TIMEOUT_MS };

export class DravoController {
  static readonly MIXER_CHANNELS = 10;
  static readonly MIXER_GAINS = 10;

  readonly family = DeviceFamily.Dravo;
  readonly protocolVersion = 1;
  readonly nodeId = undefined;
  readonly potiCount = 2;
  readonly transport: DravoTransport;
  runtimeFeatures: DravoRuntimeFeatures | null = null;
  discoveredTarget = 1;
  private readonly log: CommandLog;
  private readonly scales = new Map<GainGroup, GainScale>();
  private readonly scaleReads = new Map<GainGroup, Promise<GainScale>>();

  constructor(
    readonly connection: LinkConnection,
    options: DravoControllerOptions = {},
  ) {
    this.log = options.log ?? sharedCommandLog;
    this.transport = new DravoTransport(connection, {
      clock: options.clock,
      log: options.log,
      setPauseMs: options.setPauseMs,
      defaultTimeoutMs: options.defaultTimeoutMs,
    });
  }

  // ── handshake ─────────────────────────────────────────────────────────────

  async handshake(): Promise<DravoHandshake> {
    const ping = await this.transport.getWithLine('system.ping', undefined, { target: DRAVO_ANY_TARGET, ...LONG });
    if (ping.target !== undefined) this.discoveredTarget = ping.target;
    this.transport.setDefaultTarget(this.discoveredTarget);
    const text = async (label: string, register: string) => {
      try {
        return asText(await this.transport.get(register, undefined, LONG));
      } catch (error) {
        console.warn(`[Dravo handshake] ${label} (${register}) read failed:`, error);
        return '';
      }
    };
    const firmware = await text('firmware', 'system.firmware');
    const type = await text('key.info.type', 'system.key.info.type');
    const board = await text('key.info.board', 'system.key.info.board');
    const vendor = await text('key.info.vendor', 'system.key.info.vendor');
    const features = await this.discoverRuntimeFeatures();
    const model = detectDravoModel(type, board);
    const layout = features.biquadLayout.join(',');
    console.info(
      `[Dravo handshake] type=${JSON.stringify(type)} board=${JSON.stringify(board)} vendor=${JSON.stringify(vendor)} → model=${DeviceModel[model]} biquadLayout=[${layout}]`,
    );
    this.log.add({
      type: 'semantic',
      label: `Handshake ${type} (${vendor}) → ${DeviceModel[model]}`,
      detail: `biquad=[${layout}]`,
      family: 'dravo',
    });
    return {
      firmwareVersion: firmware,
      identity: { deviceId: model, hwRevision: 0, productionYear: 0, productionMonth: 0, serialNumber: 0 },
      bootId: 0,
      initial: {
        masterVolumeStep: 0,
        muted: false,
        activeSlot: 0,
        batteryRaw: 0,
        boardTempRaw: 0,
        ampFault: false,
        ampClip: false,
        clipping: false,
        detectedModel: model,
        familyModelHint: 0,
        detectedProtocolVersion: getFamilyDescriptor(DeviceFamily.Dravo).defaultProtocolVersion,
      },
      setupStatus: { slotsUsedCount: 0, slotsUsed: [], activeSlot: 0 },
    };
  }

  async discoverRuntimeFeatures(): Promise<DravoRuntimeFeatures> {
    const list = async (register: string) => {
      try {
        const v = await this.transport.get(register, undefined, LONG);
        return v.kind === 'array' ? v.value : [];
      } catch {
        return [];
      }
    };
    const strings = (items: DravoValue[]) => items.filter((e) => e.kind === 'string').map((e) => e.value as string);
    const featureKeys = strings(await list('system.feature.attributes'));
    const paneKeys = strings(await list('system.gui.panes'));
    const range = numericElements(await list('system.feature.attributes.fr'));
    const hwFlags = numericElements(await list('system.feature.attributes.hw'));
    const biquadLayout = numericElements(await list('biquad'));
    this.runtimeFeatures = {
      featureKeys,
      paneKeys,
      firmwareRange: range.length >= 2 ? [range[0], range[1]] : null,
      hwFlags,
      biquadLayout,
    };
    return this.runtimeFeatures;
  }

  getRuntimeFeatures(): DravoRuntimeFeatures | null {
    return this.runtimeFeatures;
  }

  async keepAlive(): Promise<{ vendorId: 0; deviceId: 0; bootId: 0 }> {
    await this.transport.get('system.ping');
    return { vendorId: 0, deviceId: 0, bootId: 0 };
  }

  destroy(): void {
    // Closes an edit session the device may still have open; no answer is awaited.
    this.transport.writeUnqueued('system.cfg.change', 0).catch(() => undefined);
    this.transport.destroy();
    this.scales.clear();
    this.scaleReads.clear();
    this.runtimeFeatures = null;
  }

  withNodeId(): never {
    throw new DravoNotImplemented('withNodeId');
  }

  sendRaw(): never {
    throw new DravoNotImplemented('sendRaw');
  }

  enterBootloaderMode(): never {
    throw new DravoNotImplemented('enterBootloaderMode');
  }

  on(_event: string, _handler: unknown): () => void {
    return () => undefined;
  }

  // ── raw access (debug inspector) ──────────────────────────────────────────

  rawGet(register: string, value?: DravoOutgoingValue): Promise<DravoValue> {
    return this.transport.get(register, value);
  }

  rawSet(register: string, value?: DravoOutgoingValue): Promise<DravoValue> {
    return this.transport.set(register, value);
  }

  // ── gains ─────────────────────────────────────────────────────────────────

  getGainScale(group: GainGroup): Promise<GainScale> {
    const cached = this.scales.get(group);
    if (cached) return Promise.resolve(cached);
    let pending = this.scaleReads.get(group);
    if (!pending) {
      const register = `gain.${group}.scale`;
      pending = this.transport
        .get(register)
        .then((v) => {
          const scale = parseGainScale(numericElements(asArray(v, register)));
          this.scales.set(group, scale);
          return scale;
        })
        .finally(() => this.scaleReads.delete(group));
      this.scaleReads.set(group, pending);
    }
    return pending;
  }

  async getChannelGain(group: GainGroup, n: number): Promise<number> {
    return asNumber(await this.transport.get(`gain.${group}.${n}`));
  }

  async setChannelGain(group: GainGroup, n: number, byte: number): Promise<void> {
    await this.transport.set(`gain.${group}.${n}`, byte, { coalesce: true });
  }

  async getAllGains(group: GainGroup): Promise<number[]> {
    return asArray(await this.transport.get(`gain.${group}`), `gain.${group}`).map(asNumber);
  }

  async getChannelGainDb(group: GainGroup, n: number): Promise<number> {
    const [scale, byte] = await Promise.all([this.getGainScale(group), this.getChannelGain(group, n)]);
    return byteToDb(byte, scale);
  }

  async setChannelGainDb(group: GainGroup, n: number, db: number): Promise<void> {
    await this.setChannelGain(group, n, dbToByte(db, await this.getGainScale(group)));
  }

  // ── mutes, presets ────────────────────────────────────────────────────────

  async getOutputMute(n: number): Promise<boolean> {
    return asBoolean(await this.transport.get(`mute.out.${n}`));
  }

  async setOutputMute(n: number, muted: boolean): Promise<void> {
    await this.transport.set(`mute.out.${n}`, muted);
  }

  async getAllOutputMutes(): Promise<boolean[]> {
    return asArray(await this.transport.get('mute.out'), 'mute.out').map(asBoolean);
  }

  async getActivePreset(): Promise<number> {
    return asNumber(await this.transport.get('preset.loaded'));
  }

  async setActivePreset(slot: number): Promise<void> {
    await this.transport.set('preset.loaded', slot);
  }

  async getBootPreset(): Promise<number> {
    return asNumber(await this.transport.get('preset.select'));
  }

  async setBootPreset(slot: number): Promise<void> {
    await this.transport.set('preset.select', slot);
  }

  async copyPresetTo(slot: number): Promise<void> {
    await this.transport.set('preset.copy', slot);
  }

  async erasePreset(slot: number): Promise<void> {
    await this.transport.set('preset.erase', slot);
  }

  // ── biquads ───────────────────────────────────────────────────────────────

  async getBiquad(ch: number, band: number): Promise<DravoBiquad> {
    const register = `biquad.${ch}.${band}`;
    return biquadFromWire(asArray(await this.transport.get(register), register).map(asNumber));
  }

  async getAllBiquads(ch: number, count: number): Promise<DravoBiquad[]> {
    const streamed = new Map<number, DravoBiquad>();
    try {
      const pattern = new RegExp(`^biquad\\.${ch}\\.(\\d+)$`);
      for (const line of await this.transport.getStream(`biquad.${ch}`)) {
        const m = pattern.exec(line.register);
        const band = m ? Number(m[1]) : 0;
        if (band < 1 || line.value.kind !== 'array') continue;
        try {
          streamed.set(band, biquadFromWire(line.value.value.map(asNumber)));
        } catch {
          // a line that does not decode is skipped
        }
      }
    } catch {
      // a failed stream falls back to single reads
    }
    const result: DravoBiquad[] = [];
    for (let band = 1; band <= count; band++) {
      const known = streamed.get(band);
      if (known) {
        result.push(known);
        continue;
      }
      try {
        result.push(await this.getBiquad(ch, band));
      } catch {
        break;
      }
    }
    return result;
  }

  async setBiquad(ch: number, band: number, biquad: DravoBiquad): Promise<void> {
    await this.transport.set(`biquad.${ch}.${band}`, biquadToWire(biquad), { coalesce: true });
  }

  async setBiquadCalc(ch: number, band: number, biquad: DravoBiquad): Promise<void> {
    await this.transport.set(`biquad.${ch}.${band}.calc`, biquadToWire(biquad), { coalesce: true });
  }

  // ── delays and phases ─────────────────────────────────────────────────────

  async getOutputDelaySamples(n: number): Promise<number> {
    return asNumber(await this.transport.get(`delay.out.${n}`));
  }

  async setOutputDelaySamples(n: number, samples: number): Promise<void> {
    await this.transport.set(`delay.out.${n}`, samples, { coalesce: true });
  }

  async getInputDelaySamples(n: number): Promise<number> {
    return asNumber(await this.transport.get(`delay.in.${n}`));
  }

  async setInputDelaySamples(n: number, samples: number): Promise<void> {
    await this.transport.set(`delay.in.${n}`, samples, { coalesce: true });
  }

  async getOutputDelayMs(n: number): Promise<number> {
    return samplesToMs(await this.getOutputDelaySamples(n));
  }

  setOutputDelayMs(n: number, ms: number): Promise<void> {
    return this.setOutputDelaySamples(n, msToSamples(ms));
  }

  async getOutputDelayCm(n: number): Promise<number> {
    return samplesToCm(await this.getOutputDelaySamples(n));
  }

  setOutputDelayCm(n: number, cm: number): Promise<void> {
    return this.setOutputDelaySamples(n, cmToSamples(cm));
  }

  async getOutputDelayInch(n: number): Promise<number> {
    return samplesToInch(await this.getOutputDelaySamples(n));
  }

  setOutputDelayInch(n: number, inch: number): Promise<void> {
    return this.setOutputDelaySamples(n, inchToSamples(inch));
  }

  async getRemainingDelayBudget(): Promise<number[]> {
    return asArray(await this.transport.get('delay.left'), 'delay.left').map(asNumber);
  }

  async getOutputPhaseInverted(n: number): Promise<boolean> {
    return asBoolean(await this.transport.get(`phase.out.${n}`));
  }

  async setOutputPhaseInverted(n: number, inverted: boolean): Promise<void> {
    await this.transport.set(`phase.out.${n}`, inverted);
  }

  async getAllOutputPhases(): Promise<boolean[]> {
    return asArray(await this.transport.get('phase.out'), 'phase.out').map(asBoolean);
  }

  // ── mixer ─────────────────────────────────────────────────────────────────

  async getMixerPosition(): Promise<number> {
    return asNumber(await this.transport.get('mixer.position'));
  }

  async setMixerPosition(scene: number): Promise<void> {
    if (!Number.isInteger(scene) || scene < 1 || scene > 4)
      // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the pages offer the four scenes only
      throw new Error(`Dravo: mixer position must be 1..4, got ${scene}`);
    await this.transport.set('mixer.position', scene);
  }

  async getMixerScale(): Promise<MixerScale> {
    const v = await this.transport.get('mixer.scale');
    const nums = v.kind === 'array' ? numericElements(v.value) : [];
    if (nums.length < 4)
      throw badReply('mixer.scale', `Dravo: expected [min,max,tick,base(,majorTick)] from mixer.scale, got ${v.raw}`);
    return { min: nums[0], max: nums[1], tick: nums[2], base: nums[3] };
  }

  async getMixerCell(scene: number, row: number, col: number): Promise<number> {
    return asNumber(await this.transport.get(`mixer.${scene}.${row}.${col}`));
  }

  async setMixerCell(scene: number, row: number, col: number, weight: number): Promise<void> {
    await this.transport.set(`mixer.${scene}.${row}.${col}`, weight, { coalesce: true });
  }

  async getMixerPositionSnapshot(scene: number): Promise<number[]> {
    const cells = new Array<number>(100).fill(0);
    try {
      for (const line of await this.transport.getStream('mixer.*')) {
        const m = /^mixer\.(\d+)\.(\d+)\.(\d+)$/.exec(line.register);
        if (!m || Number(m[1]) !== scene) continue;
        const row = Number(m[2]);
        const col = Number(m[3]);
        const v = line.value;
        if (row < 1 || row > 10 || col < 1 || col > 10 || !(v.kind === 'int' || v.kind === 'float' || v.kind === 'hex'))
          continue;
        cells[(row - 1) * 10 + (col - 1)] = v.value;
      }
    } catch (error) {
      console.warn('[Dravo] mixer.* stream read failed:', error);
    }
    return cells;
  }

  // ── names, edit session, system ───────────────────────────────────────────

  async getChannelName(n: number): Promise<string> {
    return asText(await this.transport.get(`system.channel.name.${n}`));
  }

  async setChannelName(n: number, name: string): Promise<void> {
    await this.transport.set(`system.channel.name.${n}`, name);
  }

  async getChannelNames(max = 16): Promise<string[]> {
    const names: string[] = [];
    for (let n = 1; n <= max; n++) {
      try {
        names.push(await this.getChannelName(n));
      } catch {
        break;
      }
    }
    return names;
  }

  async openEdit(): Promise<void> {
    await this.transport.set('system.cfg.change', 1);
  }

  async closeEdit(): Promise<void> {
    await this.transport.set('system.cfg.change', 0);
  }

  commitConfig(): Promise<void> {
    return this.closeEdit();
  }

  async reinit(): Promise<void> {
    await this.transport.set('system.reinit');
  }

  /** The device restarts and may not answer. */
  async reboot(): Promise<void> {
    await this.transport.set('system.boot', undefined, { confirm: false });
  }

  async getFirmwareVersion(options?: GetOptions): Promise<string> {
    return asText(await this.transport.get('system.firmware', undefined, options));
  }

  async getSystemInfo(options?: GetOptions): Promise<DravoSystemInfo> {
    return parseSystemInfo(await this.transport.get('system.info', undefined, options));
  }

  async getTemperatureCelsius(): Promise<number> {
    const v = await this.transport.get('system.temperature.celsius');
    return v.kind === 'string' ? NaN : asNumber(v);
  }

  async getSystemErrors(): Promise<DravoErrorEntry[]> {
    return parseSystemErrors(await this.transport.get('system.errors'));
  }

  async getCycles(): Promise<number> {
    return asNumber(await this.transport.get('system.cycles'));
  }

  async getPoti(n: number): Promise<number> {
    if (!Number.isInteger(n) || n < 1 || n > this.potiCount)
      // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the pages read the device's own potentiometers only
      throw new Error(`Dravo: poti ${n} out of range (1..2)`);
    return asNumber(await this.transport.get(`system.poti.${n}`));
  }

  async runEcho(text: string): Promise<string> {
    return asText(await this.transport.get('system.echo', text));
  }

  async getHardwarePresence(): Promise<HardwarePresence> {
    const v = await this.transport.get('system.feature.attributes.hw');
    const n = v.kind === 'array' ? numericElements(v.value) : [];
    if (n.length < 6)
      throw badReply(
        'system.feature.attributes.hw',
        `Dravo: expected ≥6-element array from system.feature.attributes.hw, got ${v.kind}`,
      );
    return {
      comExpected: n[0],
      comFound: n[1],
      dspExpected: n[2],
      dspFound: n[3],
      otherExpected: n[4],
      otherFound: n[5],
    };
  }

  // ── infrared and automation ───────────────────────────────────────────────

  async getIrState(): Promise<number> {
    return asNumber(await this.transport.get('extender.ir.state'));
  }

  async setIrAnalyzeEcho(on: boolean): Promise<void> {
    await this.transport.set('extender.ir.analyze.echo', on);
  }

  async getIrCustom(n: number): Promise<number[]> {
    return asArray(await this.transport.get(`extender.ir.custom.${n}`), `extender.ir.custom.${n}`).map(asNumber);
  }

  async setIrCustom(n: number, code: readonly number[]): Promise<void> {
    await this.transport.set(`extender.ir.custom.${n}`, code);
  }

  async getModcEnable(): Promise<boolean[]> {
    return asArray(await this.transport.get('modc.enable'), 'modc.enable').map(asBoolean);
  }

  async getModc(n: number): Promise<number[]> {
    return parseModc(await this.transport.get(`modc.${n}`));
  }

  async setModcEnable(n: number, on: boolean): Promise<void> {
    await this.transport.set(`modc.${n}.enable`, on);
  }

  async setModcType(n: number, type: number): Promise<void> {
    await this.transport.set(`modc.${n}.type`, type);
  }

  async setModcFlag(n: number, k: number, v: number): Promise<void> {
    await this.transport.set(`modc.${n}.flags.${k}`, v);
  }

  async setModcEvent(n: number, k: number, v: number): Promise<void> {
    await this.transport.set(`modc.${n}.events.${k}`, v);
  }

  async setModcSet(n: number, k: number, v: number): Promise<void> {
    await this.transport.set(`modc.${n}.sets.${k}`, v);
  }

  async getModcVersionAttributes(): Promise<string[]> {
    return asArray(await this.transport.get('modc.version.attributes'), 'modc.version.attributes').map(asText);
  }

  // ── events ────────────────────────────────────────────────────────────────

  onDeviceBoot(handler: () => void): () => void {
    return this.transport.onEvent('system.boot', () => handler());
  }

  onShutdown(handler: () => void): () => void {
    return this.transport.onEvent('system.shutdown', () => handler());
  }

  onPresetChanged(handler: (slot: number) => void): () => void {
    return this.transport.onEvent('preset.loaded', (l) => {
      if (l.value.kind === 'int' || l.value.kind === 'hex') handler(l.value.value);
    });
  }

  onPresetCopied(handler: (slot: number) => void): () => void {
    return this.transport.onEvent('preset.copy', (l) => {
      if (l.value.kind === 'int' || l.value.kind === 'hex') handler(l.value.value);
    });
  }

  onOutputGainChanged(handler: (gains: number[]) => void): () => void {
    return this.transport.onEvent('gain.out.state', (l) => {
      if (l.value.kind === 'array') handler(numericElements(l.value.value));
    });
  }

  onOutputMuteChanged(handler: (mutes: boolean[]) => void): () => void {
    return this.transport.onEvent('mute.out', (l) => {
      if (l.value.kind !== 'array') return;
      try {
        handler(l.value.value.map(asBoolean));
      } catch {
        // a malformed list is ignored
      }
    });
  }

  onBiquadChanged(handler: (ch: number, band: number, biquad: DravoBiquad) => void): () => void {
    return this.transport.onEvent('*', (l) => {
      const m = /^biquad\.(\d+)\.(\d+)$/.exec(l.register);
      if (!m || l.value.kind !== 'array') return;
      try {
        handler(Number(m[1]), Number(m[2]), biquadFromWire(l.value.value.map(asNumber)));
      } catch {
        // events that do not decode are ignored
      }
    });
  }

  onSystemEvent(handler: (register: string, value: DravoValue) => void): () => void {
    return this.transport.onEvent('event.monitor', (l) => handler(l.register, l.value));
  }

  onIrCapture(handler: (code: number[]) => void): () => void {
    return this.transport.onEvent('extender.ir.analyze', (l) =>
      handler(l.value.kind === 'array' ? numericElements(l.value.value) : []),
    );
  }

  onProtocolError(handler: (line: DravoLine, context: DravoErrorContext) => void): () => void {
    return this.transport.onError(handler);
  }
}

export function isDravoController(value: unknown): value is DravoController {
  return value instanceof DravoController;
}
