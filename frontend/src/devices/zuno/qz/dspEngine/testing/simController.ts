import { vi } from 'vitest';
/**
 * A node controller over the protocol client for engine tests against the
 * simulated amplifier: the typed commands plus the session handshake,
 * keep-alive, event-sync slot and decoded notifications.
 */
import { DeviceModel } from '../../../../../catalog';
import { decodeAmpFaultByte } from '../../../../../dsp/faults';
import { createDemoQZConnection, type DemoQZConnection } from '../../../../demo/qz/demoQzConnection';
import type { QzSimDevice } from '../../../../demo/qz/simDevice';
import type { QzSimModelName } from '../../../../demo/qz/simModel';
import { CommandLog } from '../../../../commandLog';
import { QzCommands } from '../../protocol/commands';
import { NUM_SPK_GROUPS } from '../../protocol/constants';
import { decodeNotification, NOTIFICATION_CODES, type NotificationKind } from '../../protocol/notifications';
import type { KeepAliveRecord } from '../../protocol/sessionRecords';
import { quietLog, seededRandom } from '../../testing/rig';
import { ProtocolService } from '../../transport/protocolService';
import type { NotificationOf, QzEngineController, QzHandshakeResult } from '../controller';
import { DSP } from '../dsp';
import type { DspLogger } from '../engineCore';
import { memoryMarkStore, setSystemMuteLog, setSystemMuteStore, type MarkStore } from '../systemMute';

export const modelFromDeviceId = (id: number): DeviceModel =>
  id === 2 ? DeviceModel.QZ_GRAND : id === 0 || id === 1 ? DeviceModel.QZ_COMPACT : DeviceModel.Unknown;

export class SimQzController extends QzCommands implements QzEngineController {
  destroyed = false;

  constructor(
    readonly protocol: ProtocolService,
    nodeId?: number,
  ) {
    super(protocol, nodeId, { log: quietLog });
  }

  override withNodeId(nodeId: number): SimQzController {
    return new SimQzController(this.protocol, nodeId);
  }

  async handshake(): Promise<QzHandshakeResult> {
    const agg = await this.protocol.handshake(this.nodeId);
    const model = modelFromDeviceId(agg.keepAliveDeviceId);
    const sync = agg.eventSync;
    const activeSlot = sync.activeSlot;
    let groupConfig: number[];
    try {
      groupConfig = await this.getOutputSpeakerGroupConfig(activeSlot);
    } catch {
      groupConfig = new Array<number>(NUM_SPK_GROUPS).fill(0);
      groupConfig[10] = 3;
    }
    const faultMask = decodeAmpFaultByte(sync.ampFault, agg.firmwareVersion, model);
    return {
      firmwareVersion: agg.firmwareVersion,
      identity: agg.identity,
      bootId: agg.bootId,
      setupStatus: { ...agg.setupStatus, activeSlot },
      hostClients: agg.handshake.hostClients,
      firmwareFeatures: agg.handshake.firmwareFeatures ?? 0,
      initial: {
        masterVolumeStep: sync.volume,
        muted: sync.mute === 1,
        activeSlot,
        batteryRaw: sync.batteryVoltage,
        boardTempRaw: sync.boardTemp,
        speakerGroupLevel: sync.speakerGroupLevel,
        speakerGroupMute: sync.speakerGroupMute.map((b) => b === 1),
        speakerGroupConfig: groupConfig,
        ampFault: faultMask !== 0,
        ampFaultMask: faultMask,
        ampClip: sync.ampClip !== 0,
        clipping: sync.clipping !== 0,
        digitalInputActive: sync.digitalInput,
        srcActive: sync.srcActive.map((b) => b === 1),
        presetFlag: sync.presetFlag,
        a2bRole: agg.handshake.a2bRole,
        a2bActive: sync.a2bActive === 1,
        detectedModel: model,
        familyModelHint: agg.keepAliveDeviceId,
        detectedProtocolVersion: agg.handshake.protocolVersion ?? 1,
      },
    };
  }

  keepAlive(): Promise<KeepAliveRecord> {
    return this.protocol.keepAlive(this.nodeId);
  }

  async getActiveSlot(): Promise<number> {
    return (await this.protocol.getEventSync(this.nodeId)).activeSlot;
  }

  on<K extends NotificationKind>(kind: K, handler: (notification: NotificationOf<K>) => void): () => void {
    const unsubs = NOTIFICATION_CODES[kind].map((code) =>
      this.protocol.onNotification(code, (payload) => {
        const decoded = decodeNotification(code, payload);
        if (decoded && decoded.kind === kind) handler(decoded as NotificationOf<K>);
      }),
    );
    return () => unsubs.forEach((u) => u());
  }

  consumeLocalSetEcho(code: number, firstByte: number): boolean {
    return this.protocol.consumeLocalSetEcho(code, firstByte);
  }

  destroy(): void {
    this.destroyed = true;
  }
}

export interface EngineRig {
  link: DemoQZConnection;
  sim: QzSimDevice;
  proto: ProtocolService;
  controller: SimQzController;
  engine: DSP;
  trace: CommandLog;
  logs: Array<{ level: string; text: string }>;
  marks: MarkStore & { entries: Map<string, unknown> };
}

/** A recording logger: every line is kept as text for assertions. */
export function recordingLog(lines: Array<{ level: string; text: string }>): DspLogger {
  const put =
    (level: string) =>
    (...args: unknown[]): void => {
      lines.push({ level, text: args.map((a) => (a instanceof Error ? a.message : String(a))).join(' ') });
    };
  return { debug: put('debug'), info: put('info'), warn: put('warn'), error: put('error') };
}

/** A simulated amplifier on a serial-like link, a protocol client, a controller and a detached engine. */
export async function openEngineRig(options: { model?: QzSimModelName; nodeId?: number } = {}): Promise<EngineRig> {
  const link = createDemoQZConnection(options.model ?? 'qz_grand', [], { random: seededRandom(11) });
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  const trace = new CommandLog();
  const proto = new ProtocolService(link, { log: quietLog, commandLog: trace, now: () => Date.now() });
  proto.setConnectionType('serial');
  const controller = new SimQzController(proto);
  const logs: Array<{ level: string; text: string }> = [];
  const engine = new DSP(options.nodeId ?? 1, {}, { log: recordingLog(logs), commandLog: trace, now: () => Date.now() });
  engine.setConnectionType('serial');
  link.master.enableRequestLog();
  const marks = memoryMarkStore();
  setSystemMuteStore(marks);
  setSystemMuteLog(recordingLog(logs));
  return { link, sim: link.master, proto, controller, engine, trace, logs, marks };
}

export async function closeEngineRig(rig: EngineRig): Promise<void> {
  rig.engine.detachControllerSilent();
  rig.proto.destroy();
  await rig.link.disconnect();
  setSystemMuteStore(null);
  setSystemMuteLog(console);
}

/** Lets the link, the queue and the simulated amplifier run for a while of fake time. */
export const advance = (ms = 200): Promise<void> => vi.advanceTimersByTimeAsync(ms).then(() => undefined);

/** Attaches the rig's engine and waits until the preset load group has ended. */
export async function attachAndSettle(rig: EngineRig, clearRequestLog = false): Promise<void> {
  const done = rig.engine.attachController(rig.controller);
  await advance(50);
  await done;
  await advance(200);
  await rig.engine.store.loadPromise;
  if (clearRequestLog) rig.sim.clearRequestLog();
}
