/**
 * The simulated QZ link: written bytes are cut into frames, each frame goes
 * to the simulated chain; direct answers come back as microtasks,
 * notifications and streams on a later turn of the event loop.
 */
import { SpeakerType } from '@/catalog';
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import { CONNECTION_EVENTS, ConnectionType } from '@/devices/connection';
import { speakerTypeToCode } from '@/devices/zuno/qz/protocol/codecs';
import { FrameParser } from '@/devices/zuno/qz/protocol/frameParser';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { DemoConnection } from '@/devices/demo/demoConnection';
import { concatFrames, type QzSimDevice, type SimulatedPanel } from './simDevice';
import type { Random } from './simMeters';
import type { QzSimModelName } from './simModel';
import { QzSimChain } from './simChain';
import { reliableLocalNode, SimReliablePeer, type SimReliableOptions } from './simReliable';

export interface DemoQzOptions {
  random?: Random;
  panel?: SimulatedPanel | null;
  /** How long the link stays down while the amplifier reboots. */
  rebootDownMs?: number;
  /**
   * A Bluetooth link instead of a serial one (opened with `connectBle`),
   * with the amplifier's reliable-transfer mode as configured.
   */
  bluetooth?: SimReliableOptions | boolean;
  /** A chain whose master's A2B send outputs are not set up yet (a test fixture; by default they are). */
  unpreparedSends?: boolean;
  /**
   * Speakers of the amplifier's outputs in every preset slot, each as
   * "<CH>=<speaker type>" (for instance "7=SubMono"; a test fixture; by
   * default the demo's own speakers).
   */
  speakers?: readonly string[];
  /**
   * The head unit in front of the amplifier: it plays what this app puts out
   * (`subscribe` tells when that starts and stops) into the analog inputs and
   * keeps sounding `tailMs` after each stop.
   */
  headUnit?: { subscribe(listener: (sounding: boolean) => void): () => void; tailMs: number };
  /** The first this many speaker-mute writes are refused (a test fixture). */
  refuseMuteWrites?: number;
  /** How long the amplifier takes to answer each request, like a slow link (a test fixture; by default at once). */
  replyDelayMs?: number;
}

/** Sets the speakers named "<CH>=<speaker type>" on every preset slot of the amplifier. */
export function assignDemoSpeakers(device: QzSimDevice, entries: readonly string[]): void {
  const types: readonly string[] = Object.values(SpeakerType);
  for (const entry of entries) {
    const m = /^(\d+)=(\w+)$/.exec(entry);
    const index = m ? Number(m[1]) - 1 : -1;
    if (!m || !types.includes(m[2]) || index < 0 || index >= device.activeSlot().outputConfig.length)
      // eslint-disable-next-line zuno/no-literal-text -- a demo set-up option of the developer, checked when the demo starts
      throw new Error(`Demo speaker "${entry}" is not "<output>=<speaker type>"`);
    for (const slot of device.slots) slot.outputConfig[index] = speakerTypeToCode(m[2]);
  }
}

const DEFAULT_REBOOT_DOWN_MS = 1500;

export class DemoQZConnection extends DemoConnection {
  readonly chain: QzSimChain;
  private readonly parser: FrameParser;
  private readonly rebootDownMs: number;
  private rebootTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly headUnit: DemoQzOptions['headUnit'];
  private headUnitOff: (() => void) | null = null;
  /** The reliable-transfer side of the amplifier on a Bluetooth link. */
  readonly reliable: SimReliablePeer | null;

  constructor(model: QzSimModelName = 'qz_grand', slaves: QzSimModelName[] = [], options: DemoQzOptions = {}) {
    super(options.bluetooth ? ConnectionType.BLUETOOTH : ConnectionType.SERIAL);
    this.rebootDownMs = options.rebootDownMs ?? DEFAULT_REBOOT_DOWN_MS;
    this.chain = new QzSimChain({
      model,
      slaves,
      random: options.random,
      panel: options.panel,
      onReboot: () => this.linkDownForReboot(),
    });
    if (slaves.length > 0 && !options.unpreparedSends) this.chain.prepareA2bSendOutputs();
    if (options.speakers) assignDemoSpeakers(this.chain.master, options.speakers);
    if (options.refuseMuteWrites)
      this.chain.master.failCommand(CMD_SET, SetCmd.MuteAll, ResponseStatus.InvalidParameter, options.refuseMuteWrites);
    this.headUnit = options.headUnit;
    const bluetooth = options.bluetooth;
    this.reliable = bluetooth
      ? new SimReliablePeer(
          () => reliableLocalNode(this.chain.master.config.a2bNodeId),
          () => this.chain.master.config.a2bNodeId === undefined,
          (packet) => this.chain.handle(packet),
          typeof bluetooth === 'object' ? bluetooth : {},
        )
      : null;
    const replyDelayMs = Math.max(0, options.replyDelayMs ?? 0);
    this.parser = new FrameParser((packet) => {
      const answer = concatFrames(this.reliable?.handle(packet) ?? this.chain.handle(packet));
      if (!answer) return;
      const session = this.session;
      if (replyDelayMs > 0) setTimeout(() => this.emitData(answer, session), replyDelayMs);
      else queueMicrotask(() => this.emitData(answer, session));
    });
  }

  /** The amplifier on the link (the A2B master of a chain). */
  get master(): QzSimDevice {
    return this.chain.master;
  }

  holdForward(n: number): void {
    this.chain.holdForward(n);
  }

  /** Restarts the amplifier: the link drops and comes back after the reboot time. */
  simulateReboot(): void {
    this.chain.master.reboot();
  }

  override async connectBle(_options?: unknown): Promise<void> {
    if (!this.reliable) return super.connectBle(_options);
    this.open();
  }

  override async connectSerial(options?: { portName?: string; baudRate?: number }): Promise<void> {
    if (this.reliable) throw qzError('app.qz.errors.sim.bluetoothOnly');
    return super.connectSerial(options);
  }

  protected override deliver(bytes: Uint8Array): void {
    this.parser.feed(bytes);
  }

  protected override opened(): void {
    const session = this.session;
    const headUnit = this.headUnit;
    if (headUnit && !this.headUnitOff)
      this.headUnitOff = headUnit.subscribe((on) => this.chain.master.setHeadUnitSignal(on, headUnit.tailMs));
    this.chain.attachSink((frame) => setTimeout(() => this.emitData(frame, session), 0));
  }

  protected override closed(): void {
    this.headUnitOff?.();
    this.headUnitOff = null;
    if (this.rebootTimer) clearTimeout(this.rebootTimer);
    this.rebootTimer = null;
    this.chain.dispose();
    this.parser.reset();
    this.reliable?.reset();
  }

  private linkDownForReboot(): void {
    if (!this.connected) return;
    this.connected = false;
    this.session++;
    this.chain.dispose();
    this.parser.reset();
    this.reliable?.reset();
    this.emit(CONNECTION_EVENTS.RECONNECTING, { type: this.transportType });
    this.rebootTimer = setTimeout(() => {
      this.rebootTimer = null;
      this.open();
    }, this.rebootDownMs);
  }
}

/** Opens a simulated QZ amplifier, optionally as the master of up to four slaves. */
export function createDemoQZConnection(
  model: QzSimModelName = 'qz_grand',
  slaves: QzSimModelName[] = [],
  options: DemoQzOptions = {},
): DemoQZConnection {
  return new DemoQZConnection(model, slaves, options);
}
