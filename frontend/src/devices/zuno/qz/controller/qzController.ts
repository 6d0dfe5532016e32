/**
 * `QZDSPController`: the device controller a QZ engine talks to. One
 * physical controller per link owns the protocol client; each A2B node is
 * reached through a light view of it that addresses that node and hears
 * only that node's notifications.
 */
import { DeviceFamily, DeviceModel, getModelSpec, type ModelSpec } from '@/catalog';
import { decodeAmpFaultByte } from '@/devices/zuno/qz/protocol/faults';
import type { LinkConnection } from '@/devices/connection';
import type { NotificationOf, QzEngineController, QzHandshakeResult } from '@/devices/zuno/qz/dspEngine/controller';
import { QzCommands, type QzCommandsOptions } from '@/devices/zuno/qz/protocol/commands';
import { NodeID, NUM_SPK_GROUPS } from '@/devices/zuno/qz/protocol/constants';
import {
  decodeNotification,
  NOTIFICATION_CODES,
  type NotificationKind,
} from '@/devices/zuno/qz/protocol/notifications';
import type { KeepAliveRecord } from '@/devices/zuno/qz/protocol/sessionRecords';
import { ProtocolService, type ProtocolServiceOptions } from '@/devices/zuno/qz/transport/protocolService';
import { RcPanelClient } from '@/devices/zuno/qz/remote/rcClient';
import { DisplayOtaClient } from '@/devices/zuno/qz/remote/displayOta';
import { modelFromDeviceId } from './deviceIds';

export { modelFromDeviceId };

const SUB_GROUP = 10;
const isSlaveNode = (node: number): boolean => node >= NodeID.Slave && node <= NodeID.Slave + 3;

/** The remote-panel and panel-firmware clients shared by every view of a link. */
export interface QzPanelClients {
  rc: unknown;
  displayOta: unknown;
}

export class QZDSPController extends QzCommands implements QzEngineController {
  readonly family = DeviceFamily.QZ;
  readonly protocolVersion = 1;
  ampFaultContext: { firmwareVersion: string; model: DeviceModel } | null = null;
  private readonly physical: boolean;

  private constructor(
    readonly protocol: ProtocolService,
    readonly spec: ModelSpec,
    nodeId: number | undefined,
    readonly panels: QzPanelClients,
    physical: boolean,
    private readonly options: QzCommandsOptions = {},
  ) {
    super(protocol, nodeId, options);
    this.physical = physical;
  }

  /** The physical controller of a link: creates the protocol client. */
  static forConnection(
    connection: LinkConnection,
    spec: ModelSpec = getModelSpec(DeviceModel.Unknown, DeviceFamily.QZ),
    options: ProtocolServiceOptions = {},
    commands: QzCommandsOptions = {},
  ): QZDSPController {
    const protocol = new ProtocolService(connection, options);
    return new QZDSPController(
      protocol,
      spec,
      undefined,
      { rc: new RcPanelClient(protocol), displayOta: new DisplayOtaClient(protocol) },
      true,
      commands,
    );
  }

  /** A view sharing the client and panel clients, addressing `nodeId`. */
  static createView(
    proto: ProtocolService,
    nodeId: number,
    spec: ModelSpec,
    panels: QzPanelClients,
    options: QzCommandsOptions = {},
  ): QZDSPController {
    return new QZDSPController(proto, spec, nodeId, panels, false, options);
  }

  get rc(): unknown {
    return this.panels.rc;
  }

  get displayOta(): unknown {
    return this.panels.displayOta;
  }

  override withNodeId(nodeId: number): QZDSPController {
    return QZDSPController.createView(this.protocol, nodeId, this.spec, this.panels, this.options);
  }

  async handshake(): Promise<QzHandshakeResult> {
    const agg = await this.protocol.handshake(this.nodeId);
    const model = modelFromDeviceId(agg.keepAliveDeviceId);
    this.ampFaultContext = { firmwareVersion: agg.firmwareVersion, model };
    const sync = agg.eventSync;
    const activeSlot = sync.activeSlot;
    let groupConfig: number[];
    try {
      groupConfig = await this.getOutputSpeakerGroupConfig(activeSlot);
    } catch {
      groupConfig = new Array<number>(sync.speakerGroupLevel.length || NUM_SPK_GROUPS).fill(0);
      groupConfig[SUB_GROUP] = 3;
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
        detectedProtocolVersion: agg.handshake.protocolVersion ?? getModelSpec(model, DeviceFamily.QZ).protocol.version,
      },
    };
  }

  keepAlive(): Promise<KeepAliveRecord> {
    return this.protocol.keepAlive(this.nodeId);
  }

  async getActiveSlot(): Promise<number> {
    return (await this.protocol.getEventSync(this.nodeId)).activeSlot;
  }

  sendRaw(bytes: ArrayLike<number>): Promise<void> {
    return this.protocol.sendRaw(bytes);
  }

  consumeLocalSetEcho(code: number, firstByte: number): boolean {
    return this.protocol.consumeLocalSetEcho(code, firstByte);
  }

  /** Whether a notification from `node` belongs to this controller. */
  acceptsNode(node: number): boolean {
    if (!this.physical) return node === this.nodeId;
    const own = this.protocol.getNodeId();
    if (own === NodeID.Broadcast) return !isSlaveNode(node);
    return node === own;
  }

  on<K extends NotificationKind>(kind: K, handler: (notification: NotificationOf<K>) => void): () => void {
    const codes = NOTIFICATION_CODES[kind];
    // eslint-disable-next-line zuno/no-literal-text -- an invariant of the typed notification table, never shown
    if (!codes) throw new Error(`QZDSPController: unhandled NotificationKind "${String(kind)}"`);
    const context = {
      decodeAmpFault: (raw: number) =>
        this.ampFaultContext
          ? decodeAmpFaultByte(raw, this.ampFaultContext.firmwareVersion, this.ampFaultContext.model)
          : raw,
    };
    const unsubs = codes.map((code) =>
      this.protocol.onNotification(code, (payload, node) => {
        if (!this.acceptsNode(node)) return;
        const decoded = decodeNotification(code, payload, context);
        if (decoded && decoded.kind === kind) handler(decoded as NotificationOf<K>);
      }),
    );
    return () => unsubs.forEach((u) => u());
  }

  /** Only the physical controller ends the link's client; a view has nothing of its own. */
  destroy(): void {
    if (!this.physical) return;
    (this.panels.rc as RcPanelClient | null)?.dispose();
    (this.panels.displayOta as DisplayOtaClient | null)?.dispose();
    this.protocol.destroy();
  }
}
