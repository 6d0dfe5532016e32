/**
 * What the engine needs of the device controller of its node: the typed
 * commands under their own names, the session handshake, the keep-alive,
 * decoded notifications and the echo bookkeeping of the protocol client.
 */
import type { DeviceModel } from '@/catalog';
import type { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import type { DecodedNotification, NotificationKind } from '@/devices/zuno/qz/protocol/notifications';
import type { HandshakeAggregate, KeepAliveRecord, SetupStatusRecord } from '@/devices/zuno/qz/protocol/sessionRecords';

/** The handshake state the engine applies at every attach. */
export interface QzHandshakeInitial {
  masterVolumeStep: number;
  muted: boolean;
  activeSlot: number;
  batteryRaw: number;
  boardTempRaw: number;
  speakerGroupLevel: number[];
  speakerGroupMute: boolean[];
  speakerGroupConfig: number[];
  ampFault: boolean;
  ampFaultMask: number;
  ampClip: boolean;
  clipping: boolean;
  digitalInputActive: number;
  srcActive: boolean[];
  presetFlag: number;
  a2bRole: 'standalone' | 'master' | 'slave';
  a2bActive: boolean;
  detectedModel: DeviceModel;
  familyModelHint: number;
  detectedProtocolVersion: number;
}

export interface QzHandshakeResult {
  firmwareVersion: string;
  identity: HandshakeAggregate['identity'];
  bootId: number;
  initial: QzHandshakeInitial;
  setupStatus: SetupStatusRecord;
  hostClients?: number;
  firmwareFeatures?: number;
}

/** The decoded notification of one kind (a member may cover several kinds). */
export type NotificationOf<K extends NotificationKind> = DecodedNotification extends infer D
  ? D extends { kind: infer Q }
    ? K extends Q
      ? D
      : never
    : never
  : never;

/** Every typed command of the node, plus the session operations of the controller. */
export type QzTypedCommands = Omit<QzCommands, 'proto' | 'nodeId' | 'withNodeId'>;

export interface QzEngineController extends QzTypedCommands {
  readonly nodeId?: number;
  handshake(): Promise<QzHandshakeResult>;
  keepAlive(): Promise<KeepAliveRecord>;
  /** The amplifier's active slot (from the event sync). */
  getActiveSlot(): Promise<number>;
  on<K extends NotificationKind>(kind: K, handler: (notification: NotificationOf<K>) => void): () => void;
  /** True (and consumed) when a ParamChanged is the echo of this client's own SET. */
  consumeLocalSetEcho(code: number, firstByte: number): boolean;
  destroy(): void;
  /** The view of this controller for another node (multi-node controllers only). */
  withNodeId?(nodeId: number): QzEngineController;
}
