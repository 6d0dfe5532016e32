/**
 * The monitor of a QZ engine, which follows the live traffic of an attached
 * amplifier: notifications (with the echoes of
 * the engine's own writes told apart from foreign changes), re-reads after
 * foreign parameter changes, foreign preset loads, the keep-alive, meters,
 * the RTA band stream, the microphone, host clients and the system mute an
 * interrupted transaction left on.
 */
import { MeterPoller } from '@/dsp';
import { shutdownReasonName } from './shutdown';
import { InputType } from '@/catalog';
import { stepToDb } from '@/devices/zuno/qz/protocol/codecs';
import {
  HOST_CLIENT_BLE,
  HOST_CLIENT_PUBLIC_MASK,
  HOST_CLIENT_TUNER_MASK,
  HOST_CLIENT_USB,
  NUM_SPK_GROUPS,
  SetCmd,
  SpkGroup,
  hostClientLabels,
} from '@/devices/zuno/qz/protocol/constants';
import { decodeParamChanged, NotificationKind } from '@/devices/zuno/qz/protocol/notifications';
import { voidOutcome, type QueueGroup } from '@/devices/zuno/qz/engine/commandQueue';
import type { QzEngineController } from './controller';
import { ForeignPresetLoadError } from './errors';
import type { EngineContext } from './context';
import { bandFromRecord, type DspHydrator } from './hydration';
import { defaultInputBands, ANALOG_INPUTS, clamp, SILENT_METER_DB } from './state';
import {
  clearWizardMute,
  endHeldBackWatch,
  liftLeftoverSystemMute,
  onSystemMuteLifted,
  setHeldBackWatch,
  type LiftOutcome,
} from './systemMute';

export const KEEP_ALIVE_MS = 5000;
export const METER_POLL_BLE_MS = 300;
export const METER_POLL_SERIAL_MS = 100;
export const MASTER_VOLUME_WRITE_KEY = 'masterVol';
export const GROUP_LEVEL_WRITE_KEY = 'grpLvl';
const INPUT_CLIP_DB = -1.61;

const hex = (v: number, n = 2): string => v.toString(16).toUpperCase().padStart(n, '0');

/** dB of one 4-byte meter value: byte 0 the integer part, bytes 1..3 a 24-bit fraction of full scale. */
export function meterDb(bytes: ArrayLike<number>, at: number): number {
  if (bytes.length < at + 4) return SILENT_METER_DB;
  const whole = bytes[at];
  const fraction = (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
  const linear = whole !== 0 ? 1 : fraction / 16777216;
  if (linear <= 0) return SILENT_METER_DB;
  return clamp(20 * Math.log10(linear) + 2.1, -60, 0);
}

export function decodeMeters(bytes: ArrayLike<number>, count = 12): number[] {
  return Array.from({ length: count }, (_, i) => meterDb(bytes, 4 * i));
}

type Refetch = (c: QzEngineController, slot: number) => Promise<void>;

/** Order in which aborted groups are reported to the user. */
const NOTICE_ORDER = ['wizard', 'import', 'write', 'load'] as const;

/** What the monitor uses of the engine context. */
export type MonitorContext = Pick<
  EngineContext,
  | 'state'
  | 'store'
  | 'queue'
  | 'mic'
  | 'controller'
  | 'knownBootId'
  | 'isBle'
  | 'log'
  | 'on'
  | 'emit'
  | 'applyRemote'
  | 'applyRemoteAsync'
  | 'suspendDirtyTracking'
  | 'emitProgress'
  | 'confirmBypass'
  | 'bypassClockNow'
>;

/** Another engine whose host mask a slave engine takes over. */
export interface HostMaskSource {
  readonly hostMask: number;
  on(event: 'hostClients', handler: (payload: { mask: number }) => void): () => void;
}

/** What the monitor leaves to the engine facade. */
export interface MonitorHooks {
  /** The keep-alive found the link lost or the amplifier rebooted. */
  connectionLost(): void;
  /** The engine the held-back unmute notice belongs to. */
  readonly owner: object;
}

export class DspMonitor {
  private notificationUnsubs: Array<() => void> = [];
  private keepAliveTimer: ReturnType<typeof setInterval> | null = null;
  private keepAlivePending = false;
  private rtaUsers = 0;
  private readonly rtaHandlers = new Set<(left: number[], right: number[]) => void>();
  private hostMaskOwner: HostMaskSource | null = null;
  private ownerUnsub: (() => void) | null = null;
  private heldBack: { serial: number; peers: string[]; unsubLifted: () => void } | null = null;
  readonly meters = new MeterPoller({
    intervalMs: () => (this.ctx.isBle ? METER_POLL_BLE_MS : METER_POLL_SERIAL_MS),
    getController: () =>
      this.ctx.controller
        ? {
            getInputRMS: () => this.ctx.queue.runCommandAsync('pollInputRMS', (c) => c.getInputRMS(), true),
            getOutputRMS: () => this.ctx.queue.runCommandAsync('pollOutputRMS', (c) => c.getOutputRMS(), true),
          }
        : null,
    onInputRms: (bytes) => this.applyInputMeters(bytes),
    onOutputRms: (bytes) => this.applyOutputMeters(bytes),
  });

  constructor(
    private readonly ctx: MonitorContext,
    private readonly hydrator: Pick<DspHydrator, 'applyFaultMask' | 'applyOutputXovers' | 'enqueueLoadPresetGroup'>,
    private readonly hooks: MonitorHooks,
  ) {}

  // ── Notifications ─────────────────────────────────────────────────────────

  registerNotificationHandlers(c: QzEngineController): void {
    this.removeNotificationHandlers();
    const K = NotificationKind;
    const add = (unsub: () => void): void => {
      this.notificationUnsubs.push(unsub);
    };
    const guard =
      <T>(fn: (n: T) => void) =>
      (n: T): void => {
        try {
          fn(n);
        } catch (error) {
          this.ctx.log.error('[DSP] notification handler failed:', error);
        }
      };
    add(
      c.on(
        K.VolumeChanged,
        guard((n) => this.onVolume(n.volumeStep)),
      ),
    );
    add(
      c.on(
        K.MutedChanged,
        guard((n) => this.onMuteAll(n.muted)),
      ),
    );
    add(
      c.on(
        K.PresetChanged,
        guard((n) => this.handleForeignPreset(n.slot)),
      ),
    );
    add(
      c.on(
        K.RCState,
        guard((n) => {
          this.ctx.log.info(
            `[DSP] NTF RCState: connected=${n.connected} fw=${n.fwVersion} hw=${n.hwRev} caps=0x${hex(n.caps, 8)}`,
          );
          this.ctx.state.rc = { connected: n.connected, fwVersion: n.fwVersion, hwRev: n.hwRev, caps: n.caps };
          this.ctx.emit('rcState', { ...this.ctx.state.rc });
        }),
      ),
    );
    add(
      c.on(
        K.HostClients,
        guard((n) => this.applyHostClients(n.mask & 7)),
      ),
    );
    add(
      c.on(
        K.Shutdown,
        guard((n) => {
          this.ctx.log.info(`[DSP] NTF Shutdown: reason=${n.reason} etaSecs=${n.etaSecs}`);
          this.ctx.emit('shutdown', { reason: shutdownReasonName(n.reason), reasonCode: n.reason, etaSecs: n.etaSecs });
        }),
      ),
    );
    add(
      c.on(
        K.InputSourceChanged,
        guard((n) => {
          this.ctx.state.statusInput = n.analog || n.digital;
          this.ctx.state.srcActive = { analog: n.analog, digital: n.digital, a2b: n.a2b };
          this.ctx.emit('srcActive', { srcActive: { ...this.ctx.state.srcActive } });
          this.emitStatus();
        }),
      ),
    );
    add(
      c.on(
        K.BatteryVoltage,
        guard((n) => ((this.ctx.state.statusBattery = n.raw), this.emitStatus())),
      ),
    );
    add(
      c.on(
        K.BoardTemp,
        guard((n) => ((this.ctx.state.statusTemp = n.raw), this.emitStatus())),
      ),
    );
    add(
      c.on(
        K.AmpFault,
        guard((n) => (this.hydrator.applyFaultMask(n.channelMask), this.emitFaults(), this.emitStatus())),
      ),
    );
    add(
      c.on(
        K.AmpClipping,
        guard((n) => this.applyClipMask(n.channelMask)),
      ),
    );
    add(
      c.on(
        K.SpeakerLevel,
        guard((n) => this.onSpeakerLevel(Array.from(n.levels))),
      ),
    );
    add(
      c.on(
        K.SpeakerLevelConfig,
        guard((n) => {
          const flags = Array.from(n.flags);
          this.ctx.log.info(`[DSP] NTF SpeakerGroupConfig: flags=[${flags.slice(0, 11).join(',')}]`);
          this.ctx.applyRemote(() => {
            this.ctx.state.speakerGroupConfig = padTo(flags, NUM_SPK_GROUPS);
            this.ctx.emit('speakerGroupConfig', { flags: [...this.ctx.state.speakerGroupConfig] });
          });
        }),
      ),
    );
    add(
      c.on(
        K.DigitalInput,
        guard((n) => {
          this.ctx.state.activeDigitalInput = n.source;
          this.ctx.emit('activeDigitalInput', { source: n.source });
        }),
      ),
    );
    add(
      c.on(
        K.RemoteTrigger,
        guard((n) => {
          this.ctx.state.remoteTrigger = n.active;
          this.ctx.emit('remoteTrigger', { active: n.active });
          this.emitStatus();
        }),
      ),
    );
    add(
      c.on(
        K.ParamChanged,
        guard((n) => this.handleParamChanged(n.familyOpaque)),
      ),
    );
    add(
      c.on(
        K.RtaBands,
        guard((n) => this.dispatchRtaBands(n.leftDb, n.rightDb)),
      ),
    );
  }

  removeNotificationHandlers(): void {
    const unsubs = this.notificationUnsubs;
    this.notificationUnsubs = [];
    for (const unsub of unsubs) {
      try {
        unsub();
      } catch {
        // A handler of a destroyed controller is gone already.
      }
    }
  }

  emitStatus(): void {
    const s = this.ctx.state;
    this.ctx.emit('status', {
      temp: s.statusTemp,
      battery: s.statusBattery,
      current: s.statusCurrent,
      input: s.statusInput,
      output: s.statusOutput,
      connection: s.statusConnection,
      remote: s.remoteTrigger,
    });
  }

  private emitFaults(): void {
    this.ctx.state.outputChannels.forEach((ch, i) =>
      this.ctx.emit('outputOvercurrent', { channel: i, overcurrent: ch.overcurrent }),
    );
  }

  private applyClipMask(mask: number): void {
    this.ctx.state.outputChannels.forEach((ch, i) => {
      const clipping = (mask & (1 << Math.floor(i / 2))) !== 0;
      if (ch.clipping === clipping) return;
      ch.clipping = clipping;
      this.ctx.emit('outputClipping', { channel: i, clipping });
    });
  }

  private onVolume(step: number): void {
    const db = stepToDb(step);
    this.ctx.log.info(`[DSP] NTF Volume: raw=${step} (0x${hex(step)}) → ${db} dB`);
    if (this.ctx.queue.isThrottleActive(MASTER_VOLUME_WRITE_KEY)) return;
    this.ctx.applyRemote(() => {
      this.ctx.state.masterVolume = clamp(db, -60, 0);
      this.ctx.emit('masterVolume', { value: this.ctx.state.masterVolume });
    });
  }

  private onMuteAll(muted: boolean): void {
    this.ctx.applyRemote(() => {
      this.ctx.state.generalMuting = muted;
      this.ctx.emit('generalMuting', { muted });
    });
    if (!muted) this.generalMuteOff();
  }

  /** The general mute went off: a wizard mute mark is obsolete. */
  generalMuteOff(): void {
    void clearWizardMute(this.ctx.state.serialNumber);
  }

  private onSpeakerLevel(levels: number[]): void {
    const padded = padTo(levels, NUM_SPK_GROUPS);
    this.ctx.log.info(
      `[DSP] NTF SpeakerLevel: front_master=${padded[SpkGroup.FRONT]} rear_master=${padded[SpkGroup.REAR]} sub_master=${padded[SpkGroup.SUB]}`,
    );
    this.ctx.applyRemote(() => {
      this.ctx.state.speakerGroupLevel = padded;
      this.ctx.state.subVolume = -padded[SpkGroup.SUB] / 2;
      this.ctx.emit('speakerGroupLevel', { levels: [...padded] });
      this.ctx.emit('subVolume', { value: this.ctx.state.subVolume });
    });
  }

  // ── Parameter changes by other clients ───────────────────────────────────

  private handleParamChanged(payload: Uint8Array): void {
    const { cmdHi, cmdLo, firstByte, channelMask } = decodeParamChanged(payload);
    const c = this.ctx.controller;
    if (!c) return;
    if (cmdHi === 1 && c.consumeLocalSetEcho(cmdLo, firstByte)) return;
    this.ctx.log.info(
      `[DSP] ParamChanged: cmd=0x${hex(cmdHi)}${hex(cmdLo)} p0=${firstByte}` +
        (channelMask !== undefined ? ` mask=0x${hex(channelMask, 4)}` : ''),
    );
    if (this.ctx.store.loadsInFlight > 0 || this.ctx.queue.bulkTransferActive) return;
    if (cmdHi === 2) {
      if (cmdLo === 1 || cmdLo === 2) {
        if (!this.ctx.queue.isThrottleActive(MASTER_VOLUME_WRITE_KEY))
          this.refetch('masterVolume', (ctl) => this.readMasterVolume(ctl));
      } else if (cmdLo !== 5 && cmdLo !== 6) {
        this.ctx.log.info(`[DSP] ParamChanged: unhandled 0x02xx cmdLo=0x${hex(cmdLo)}`);
      }
      return;
    }
    this.refetchForSet(cmdLo, channelMask);
  }

  private refetch(what: string, fn: Refetch): void {
    this.ctx.queue.enqueue(
      `refetch:${what}`,
      async (c) => {
        const slot = this.ctx.state.selectedPreset;
        await this.ctx.applyRemoteAsync(() => fn(c, slot));
      },
      true,
    );
  }

  private readMasterVolume = async (c: QzEngineController): Promise<void> => {
    const step = await c.getMasterVolume();
    if (this.ctx.queue.isThrottleActive(MASTER_VOLUME_WRITE_KEY)) return;
    this.ctx.state.masterVolume = clamp(stepToDb(step), -60, 0);
    this.ctx.emit('masterVolume', { value: this.ctx.state.masterVolume });
  };

  /** Queues the re-read that matches a SET code another client sent. */
  refetchForSet(code: number, mask?: number): void {
    const active = (prefix: string): boolean => this.ctx.queue.isThrottleActive(prefix);
    const s = this.ctx.state;
    const outputs = (): number[] =>
      s.outputChannels.map((_, i) => i).filter((i) => mask === undefined || mask === 0 || mask & (1 << i));
    switch (code) {
      case SetCmd.MasterVolume:
        if (!active(MASTER_VOLUME_WRITE_KEY)) this.refetch('masterVolume', (c) => this.readMasterVolume(c));
        return;
      case SetCmd.MuteAll:
        this.refetch('muteAll', async (c) => {
          const { mute } = await c.getMuteAll();
          s.generalMuting = mute;
          this.ctx.emit('generalMuting', { muted: mute });
        });
        return;
      case SetCmd.OutputAttenuation:
        if (!active('outLevel:')) this.refetch('outputLevels', (c, slot) => this.reReadOutputLevels(c, slot));
        return;
      case SetCmd.OutputMuting:
        this.refetch('outputMuting', async (c, slot) => {
          const mutes = await c.getOutputMuting(slot);
          s.outputChannels.forEach((ch, i) => {
            if (mutes[i] === undefined || ch.mute === mutes[i]) return;
            ch.mute = mutes[i];
            this.ctx.emit('outputMute', { channel: i, muted: ch.mute });
          });
        });
        return;
      case SetCmd.OutputPhase:
        this.refetch('outputPhase', async (c, slot) => {
          const phases = await c.getOutputPhase(slot);
          s.outputChannels.forEach((ch, i) => {
            const phase = phases[i] === 1 ? 180 : 0;
            if (phases[i] === undefined || ch.phase === phase) return;
            ch.phase = phase;
            this.ctx.emit('outputPhase', { channel: i, phase });
          });
        });
        return;
      case SetCmd.OutputDelay:
        if (!active('outDelay:')) {
          this.refetch('outputDelay', async (c, slot) => {
            const delays = await c.getOutputDelay(slot);
            s.outputChannels.forEach((ch, i) => {
              if (delays[i] === undefined || ch.delay === delays[i]) return;
              ch.delay = delays[i];
              this.ctx.emit('outputDelay', { channel: i, delay: ch.delay });
            });
          });
        }
        return;
      case SetCmd.OutputSpeakerGroupLevel:
        if (!active(GROUP_LEVEL_WRITE_KEY)) this.refetch('groupLevels', (c, slot) => this.reReadGroupLevels(c, slot));
        return;
      case SetCmd.OutputSpeakerGroupConfig:
        this.refetch('groupConfig', async (c, slot) => {
          s.speakerGroupConfig = padTo(await c.getOutputSpeakerGroupConfig(slot), NUM_SPK_GROUPS);
          this.ctx.emit('speakerGroupConfig', { flags: [...s.speakerGroupConfig] });
        });
        return;
      case SetCmd.InputAttenuation:
        if (!active('inSensitivity:'))
          this.refetch('inputSensitivity', (c, slot) => this.reReadInputSensitivities(c, slot));
        return;
      case SetCmd.InputRouterLevel:
        if (!active('inLevel:')) {
          this.refetch('inputLevels', async (c, slot) => {
            const steps = await c.getInputRouterLevel(slot);
            s.inputChannels.forEach((ch, i) => {
              if (steps[i] === undefined) return;
              const db = clamp(stepToDb(steps[i]), -60, 12);
              if (ch.attenuation === db) return;
              ch.attenuation = db;
              this.ctx.emit('inputAttenuation', { channel: i, value: db });
            });
          });
        }
        return;
      case SetCmd.InputMuting:
        this.refetch('inputMuting', async (c, slot) => {
          const mutes = await c.getInputMuting(slot);
          s.inputChannels.forEach((ch, i) => {
            if (mutes[i] === undefined || ch.mute === mutes[i]) return;
            ch.mute = mutes[i];
            this.ctx.emit('inputMute', { channel: i, muted: ch.mute });
          });
        });
        return;
      case SetCmd.OutputEQ:
        for (const ch of outputs()) {
          if (active(`outEQ:${ch}:`)) continue;
          this.refetch(`outputEQ:${ch}`, async (c, slot) => {
            const records = await c.getFullOutputEQ(slot, ch);
            const channel = s.outputChannels[ch];
            if (!channel || this.ctx.queue.isThrottleActive(`outEQ:${ch}:`)) return;
            records.forEach((rec, band) => {
              if (band >= channel.eqBands.length) return;
              channel.eqBands[band] = bandFromRecord(rec);
              this.ctx.emit('outputEQBand', { channel: ch, band, eq: { ...channel.eqBands[band] } });
            });
          });
        }
        return;
      case SetCmd.InputEQ: {
        const inputs = s.inputChannels
          .map((_, i) => i)
          .filter((i) => mask === undefined || mask === 0 || mask & (1 << i));
        for (const ch of inputs) {
          if (active(`inEQ:${s.selectedPreset}:${ch}:`)) continue;
          this.refetch(`inputEQ:${ch}`, async (c, slot) => {
            const bandMask = (await c.getInputEQMask(slot))[ch] ?? 0;
            const records = await c.getInputEQ(slot, ch);
            const channel = s.inputChannels[ch];
            if (!channel) return;
            const bands = defaultInputBands().map((band, k) =>
              bandMask & (1 << k) && records[k] ? bandFromRecord(records[k]) : band,
            );
            channel.eqBands = bands;
            bands.forEach((eq, band) => this.ctx.emit('inputEQBand', { channel: ch, band, eq: { ...eq } }));
          });
        }
        return;
      }
      case SetCmd.InputEQBypass:
        this.refetch('inputEQBypass', (c, slot) => this.reReadBypass(c, slot, 'input'));
        return;
      case SetCmd.OutputEQBypass:
        this.refetch('outputEQBypass', (c, slot) => this.reReadBypass(c, slot, 'output'));
        return;
      case SetCmd.OutputXover:
        this.refetch('outputXover', async (c, slot) => {
          this.hydrator.applyOutputXovers(await c.getOutputXover(slot));
        });
        return;
      case SetCmd.OutputXoverBypass:
        this.refetch('outputXoverBypass', async (c, slot) => {
          const dirs = await c.getOutputXoverBypassDirections(slot);
          dirs.forEach((d, i) => {
            const ch = s.outputChannels[i];
            if (!ch) return;
            ch.lpf.bypass = d.lpf;
            ch.hpf.bypass = d.hpf;
            ch.xoverBypass = d.lpf && d.hpf;
            this.ctx.emit('outputXoverBypass', { channel: i, bypass: ch.xoverBypass });
          });
        });
        return;
      case SetCmd.Routing:
        if (!active('route:')) {
          this.refetch('routing', async (c, slot) => {
            const matrix = await c.getFullRoutingMatrix(slot);
            const columns = s.routingMatrix[0]?.length ?? 12;
            s.routingMatrix = s.routingMatrix.map((row, o) => padTo(matrix[o] ?? row, columns));
            this.ctx.emit('routingReset', {});
          });
        }
        return;
      default:
        this.ctx.log.info(`[DSP] ParamChanged: unhandled cmdLo=0x${hex(code)}`);
    }
  }

  async reReadOutputLevels(c: QzEngineController, slot: number): Promise<void> {
    const steps = await c.getOutputAttenuation(slot);
    this.ctx.state.outputChannels.forEach((ch, i) => {
      if (steps[i] === undefined) return;
      const db = clamp(stepToDb(steps[i]), -60, 12);
      if (ch.outputLevel === db) return;
      ch.outputLevel = db;
      this.ctx.emit('outputLevel', { channel: i, value: db });
    });
  }

  async reReadGroupLevels(c: QzEngineController, slot: number): Promise<void> {
    const levels = padTo(await c.getOutputSpeakerGroupLevel(slot), NUM_SPK_GROUPS);
    this.ctx.state.speakerGroupLevel = levels;
    this.ctx.state.subVolume = -levels[SpkGroup.SUB] / 2;
    this.ctx.emit('speakerGroupLevel', { levels: [...levels] });
    this.ctx.emit('subVolume', { value: this.ctx.state.subVolume });
  }

  /** Re-reads the input sensitivities (analog) and digital levels. */
  async reReadInputSensitivities(c: QzEngineController, slot: number): Promise<void> {
    const raw = await c.getInputAttenuation(slot);
    this.ctx.state.inputChannels.forEach((ch, i) => {
      if (raw[i] === undefined) return;
      if (ch.inputType === InputType.Analog && i < ANALOG_INPUTS) {
        const db = clamp(Math.round(32 - raw[i]), -12, 12);
        if (ch.sensitivity === db) return;
        ch.sensitivity = db;
        this.ctx.emit('inputSensitivity', { channel: i, value: db });
      } else {
        const db = clamp(stepToDb(raw[i]), -60, 12);
        if (ch.attenuation === db) return;
        ch.attenuation = db;
        this.ctx.emit('inputAttenuation', { channel: i, value: db });
      }
    });
  }

  /** Reads the input sensitivities and digital levels back from the amplifier (queued). */
  refreshInputSensitivities(): Promise<void> {
    return this.ctx.queue.runCommandAsync(
      'refetch:inputSensitivity',
      (c) => this.ctx.applyRemoteAsync(() => this.reReadInputSensitivities(c, this.ctx.state.selectedPreset)),
      true,
    );
  }

  /** Re-reads EQ bypass flags; a newer local choice is never overwritten. */
  async reReadBypass(c: QzEngineController, slot: number, kind: 'output' | 'input'): Promise<void> {
    const since = this.ctx.bypassClockNow();
    const flags = kind === 'output' ? await c.getOutputEQBypass(slot) : await c.getInputEQBypass(slot);
    const channels = kind === 'output' ? this.ctx.state.outputChannels : this.ctx.state.inputChannels;
    channels.forEach((ch, i) => {
      if (flags[i] === undefined) return;
      if (!this.ctx.confirmBypass(`${kind}:${i}`, flags[i], since)) return;
      if (ch.eqsBypass === flags[i]) return;
      ch.eqsBypass = flags[i];
      this.ctx.emit(kind === 'output' ? 'outputEqsBypass' : 'inputEqsBypass', { channel: i, bypass: flags[i] });
    });
  }

  // ── Foreign preset loads ──────────────────────────────────────────────────

  handleForeignPreset(slot: number): void {
    const store = this.ctx.store;
    const own = store.ownLoads.consume(slot);
    const reload = slot === store.liveSlot;
    const old = this.ctx.state.selectedPreset;
    store.liveSlot = slot;
    this.ctx.state.selectedPreset = slot;
    this.ctx.emit('selectedPreset', { preset: slot });
    this.ctx.emit('presetReplaced', { reason: 'external' });
    if (own || this.ctx.queue.bulkTransferActive) return;
    if (store.savesInFlight > 0) store.foreignDuringSave.push({ slot, kind: reload ? 'reloaded' : 'switched' });
    this.ctx.log.info(
      `[DSP] External preset load ${old + 1} → ${slot + 1}${reload ? ' (reloaded)' : ''} — resyncing full state`,
    );
    const wasDirty = this.ctx.state.presetDirty;
    this.ctx.emitProgress(0, 'hydration.loading');
    const hit = this.ctx.queue.abortForPresetChange(new ForeignPresetLoadError(slot));
    this.ctx.queue.cancelThrottled();
    store.clearEqCache();
    this.ctx.suspendDirtyTracking();
    void this.hydrator.enqueueLoadPresetGroup(slot, true, false);
    this.announceAbortedWork(hit, slot, old, wasDirty);
  }

  private announceAbortedWork(
    hit: QueueGroup<QzEngineController>[],
    slot: number,
    old: number,
    wasDirty: boolean,
  ): void {
    for (const kind of NOTICE_ORDER) {
      const group = hit.find((g) => g.abortNotice?.kind === kind && !(kind === 'load' && g.abortNotice.slot === slot));
      if (!group?.abortNotice) continue;
      if (kind === 'load') this.ctx.emit('presetWorkAborted', { kind, slot, target: group.abortNotice.slot });
      else this.ctx.emit('presetWorkAborted', { kind, slot });
      return;
    }
    if (!wasDirty) return;
    const callerReports = hit.some((g) => g.namedByCaller && !g.carriedEdits);
    if (callerReports) return;
    if (old !== slot) this.ctx.emit('presetWorkAborted', { kind: 'edits', slot: old, target: slot });
    else this.ctx.emit('presetWorkAborted', { kind: 'edits', slot });
  }

  // ── Keep-alive ────────────────────────────────────────────────────────────

  startKeepAlive(): void {
    this.stopKeepAlive();
    this.keepAliveTimer = setInterval(() => this.keepAliveTick(), KEEP_ALIVE_MS);
  }

  stopKeepAlive(): void {
    if (this.keepAliveTimer !== null) clearInterval(this.keepAliveTimer);
    this.keepAliveTimer = null;
    this.keepAlivePending = false;
  }

  private keepAliveTick(): void {
    const controller = this.ctx.controller;
    if (!controller || this.keepAlivePending || this.ctx.queue.bulkTransferActive) return;
    this.keepAlivePending = true;
    let started = false;
    this.ctx.queue.enqueue(
      'keepAlive',
      async (c) => {
        started = true;
        this.keepAlivePending = false;
        const reply = await c.keepAlive();
        if (reply.hostMask !== undefined) this.applyHostClients(reply.hostMask);
        if (
          this.ctx.knownBootId !== 0 &&
          reply.bootId !== 0 &&
          reply.bootId !== this.ctx.knownBootId &&
          this.ctx.controller === c
        ) {
          this.ctx.log.warn(
            `[DSP] Boot ID changed (0x${hex(this.ctx.knownBootId)} → 0x${hex(reply.bootId)}) — DSP rebooted, triggering reconnect`,
          );
          this.hooks.connectionLost();
        }
      },
      true,
      (reason) => {
        this.keepAlivePending = false;
        if (!started || this.ctx.controller !== controller) return;
        this.ctx.log.warn('[DSP] Keep-alive failed, connection may be lost:', reason);
        this.hooks.connectionLost();
      },
    );
  }

  // ── Meters ────────────────────────────────────────────────────────────────

  enableInputRMS(): void {
    this.meters.enableInput();
  }

  disableInputRMS(): void {
    this.meters.disableInput();
  }

  enableOutputRMS(): void {
    this.meters.enableOutput();
  }

  disableOutputRMS(): void {
    this.meters.disableOutput();
  }

  private applyInputMeters(bytes: ArrayLike<number>): void {
    const values = decodeMeters(bytes, this.ctx.state.inputChannels.length);
    values.forEach((db, i) => {
      const ch = this.ctx.state.inputChannels[i];
      const clipping = db > INPUT_CLIP_DB;
      if (!ch || ch.clipping === clipping) return;
      ch.clipping = clipping;
      this.ctx.emit('inputClipping', { channel: i, clipping });
    });
    this.ctx.state.inputMeters = values;
    this.ctx.emit('inputMeters', { values });
  }

  private applyOutputMeters(bytes: ArrayLike<number>): void {
    const values = decodeMeters(bytes, this.ctx.state.outputChannels.length);
    this.ctx.state.outputMeters = values;
    this.ctx.emit('outputMeters', { values });
  }

  // ── RTA bands ─────────────────────────────────────────────────────────────

  acquireRtaBandsStream(): () => void {
    this.rtaUsers++;
    if (this.rtaUsers === 1) void this.setRTABandsEnable(true);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.rtaUsers = Math.max(0, this.rtaUsers - 1);
      if (this.rtaUsers === 0) void this.setRTABandsEnable(false);
    };
  }

  onRtaBands(handler: (leftDb: number[], rightDb: number[]) => void): () => void {
    this.rtaHandlers.add(handler);
    return () => this.rtaHandlers.delete(handler);
  }

  private dispatchRtaBands(left: number[], right: number[]): void {
    if (!this.ctx.controller) return;
    for (const handler of [...this.rtaHandlers]) {
      try {
        handler(left, right);
      } catch (error) {
        this.ctx.log.error('[DSP] RTA band handler threw:', error);
      }
    }
  }

  resetRtaUsers(): void {
    this.rtaUsers = 0;
  }

  setRTARouting(source: number, left: number, right: number): Promise<void> {
    return this.ctx.mic.setRtaRouting(source, left, right);
  }

  setRTARoutingAsync(source: number, left: number, right: number): Promise<void> {
    return this.ctx.mic.setRtaRoutingAsync(source, left, right);
  }

  getRTARouting(): Promise<{ source: number; leftCh: number; rightCh: number }> {
    return this.ctx.queue.runCommandAsync('getRTARouting', (c) => c.getRTARouting(), true);
  }

  // ── Microphone ────────────────────────────────────────────────────────────

  acquireMic(channel = 0, options: { forceCommit?: boolean } = {}): ReturnType<typeof this.ctx.mic.acquire> {
    return this.ctx.mic.acquire(channel, options);
  }

  releaseMicForDisconnect(): Promise<void> {
    return this.ctx.mic.releaseForDisconnect();
  }

  enableMic(): Promise<void> {
    return this.ctx.mic.enableLegacy();
  }

  disableMic(): Promise<void> {
    return this.ctx.mic.disableLegacy();
  }

  get micEnabled(): boolean {
    return this.ctx.mic.enabled;
  }

  setMicrophone(channel: number, on: boolean): Promise<void> {
    return voidOutcome(this.ctx.queue.enqueue('setMicrophone', (c) => c.setMicrophone(channel, on)));
  }

  setMicMute(on: boolean): Promise<void> {
    return voidOutcome(this.ctx.queue.enqueue('setMicMute', (c) => c.setMicMute(on)));
  }

  setMuteSPK(on: boolean): Promise<void> {
    return voidOutcome(this.ctx.queue.enqueue('setMuteSPK', (c) => c.setMuteSPK(on)));
  }

  setRTABandsEnable(on: boolean): Promise<void> {
    return voidOutcome(this.ctx.queue.enqueue('setRTABandsEnable', (c) => c.setRTABandsEnable(on)));
  }

  // ── Host clients ──────────────────────────────────────────────────────────

  get selfHostBit(): number {
    return this.ctx.isBle ? HOST_CLIENT_BLE : HOST_CLIENT_USB;
  }

  get hostMask(): number {
    return this.hostMaskOwner ? this.hostMaskOwner.hostMask : this.ctx.state.hostClients;
  }

  private peerBits(mask = this.hostMask): number {
    return mask & HOST_CLIENT_TUNER_MASK & ~this.selfHostBit;
  }

  get hasPeerHost(): boolean {
    return this.peerBits() !== 0;
  }

  get peerHostLabels(): string[] {
    return hostClientLabels(this.peerBits());
  }

  /** A slave takes the host mask of its master engine and re-emits its changes. */
  setHostMaskOwner(owner: HostMaskSource | null): void {
    this.ownerUnsub?.();
    this.ownerUnsub = null;
    this.hostMaskOwner = owner;
    if (owner) {
      this.ownerUnsub = owner.on('hostClients', (payload: { mask: number }) => {
        this.ctx.emit('hostClients', payload);
        this.onHostMaskChanged();
      });
    }
  }

  /** Applies a host-client mask (public bits only); event on change. */
  applyHostClients(mask: number): void {
    const masked = mask & HOST_CLIENT_PUBLIC_MASK;
    if (masked === this.ctx.state.hostClients) return;
    this.ctx.state.hostClients = masked;
    this.ctx.emit('hostClients', { mask: masked });
    this.onHostMaskChanged();
  }

  // ── System mute left open by an interrupted transaction ──────────────────

  async liftOpenSystemMuteUnlessPeers(
    controller: QzEngineController,
    serial: number,
    hostClients?: number,
  ): Promise<LiftOutcome> {
    const mask = this.hostMaskOwner ? this.hostMaskOwner.hostMask : (hostClients ?? this.ctx.state.hostClients);
    const peers = hostClientLabels(this.peerBits(mask));
    const outcome = await liftLeftoverSystemMute(controller, serial, peers);
    if (outcome === 'held-back') this.startHeldBackWatch(serial, peers);
    return outcome;
  }

  private startHeldBackWatch(serial: number, peers: string[]): void {
    this.stopHeldBackWatch();
    const unsubLifted = onSystemMuteLifted((lifted) => {
      if (lifted === serial) this.stopHeldBackWatch();
    });
    this.heldBack = { serial, peers, unsubLifted };
    setHeldBackWatch(this.hooks.owner, serial, { peers, failed: false });
  }

  stopHeldBackWatch(): void {
    if (!this.heldBack) return;
    this.heldBack.unsubLifted();
    this.heldBack = null;
    endHeldBackWatch(this.hooks.owner);
  }

  private onHostMaskChanged(): void {
    const watch = this.heldBack;
    if (!watch) return;
    const peers = this.peerHostLabels;
    if (peers.length > 0) {
      watch.peers = peers;
      setHeldBackWatch(this.hooks.owner, watch.serial, { peers, failed: false });
      return;
    }
    const serial = watch.serial;
    this.ctx.queue.enqueue('systemUnmuteAfterPeer', async (c) => {
      if (this.heldBack !== watch) return;
      const outcome: LiftOutcome =
        this.ctx.state.serialNumber !== serial ? 'none' : await liftLeftoverSystemMute(c, serial, this.peerHostLabels);
      if (outcome === 'failed') {
        this.ctx.log.warn(
          '[heldBackUnmute] the unmute after the other host left was not sent:',
          // eslint-disable-next-line zuno/no-literal-text -- only logged
          new Error('SET SystemMute failed'),
        );
        setHeldBackWatch(this.hooks.owner, serial, { peers: [], failed: true });
        return;
      }
      if (outcome === 'held-back') return;
      this.ctx.log.info('[heldBackUnmute] the other host is gone — the held-back system unmute is through');
      this.stopHeldBackWatch();
    });
  }
}

function padTo(values: readonly number[], n: number): number[] {
  const out = values.slice(0, n);
  while (out.length < n) out.push(0);
  return out;
}
