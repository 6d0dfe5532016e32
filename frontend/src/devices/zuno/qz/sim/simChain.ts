/**
 * A simulated A2B chain: the master on the link and up to four slaves that
 * it reaches by node id. Frames are routed by their node id; a standalone
 * amplifier is a chain without slaves.
 */
/* eslint-disable zuno/no-literal-text -- the simulator's set-up checks fail tests and demo set-ups, never a user's action */
import { NodeID, NtfCmd, ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import { inputTypeFromCode } from '@/devices/zuno/qz/protocol/codecs';
import { type Packet, parseFrame } from '@/devices/zuno/qz/protocol/frame';
import { concatFrames, type NotifySink, QzSimDevice, type SimulatedPanel } from './simDevice';
import type { Random } from './simMeters';
import { a2bSendOutputs, modelPreset, type QzSimModelName, slaveSerial } from './simModel';

export const MAX_SLAVES = 4;
const SLAVE_DESCRIPTOR = { vendor: 173, product: 40, version: 1, capability: 0 } as const;

export interface QzSimChainOptions {
  model?: QzSimModelName;
  slaves?: QzSimModelName[];
  random?: Random;
  panel?: SimulatedPanel | null;
  onReboot?: () => void;
}

export class QzSimChain {
  readonly master: QzSimDevice;
  readonly slaves: QzSimDevice[];
  private held = 0;

  constructor(options: QzSimChainOptions = {}) {
    const slaveModels = options.slaves ?? [];
    if (slaveModels.length > MAX_SLAVES) {
      throw new Error(`A2B chain of ${slaveModels.length} slaves — the firmware enumerates at most 4`);
    }
    const model = options.model ?? 'qz_grand';
    const chained = slaveModels.length > 0;
    this.master = new QzSimDevice({
      model,
      random: options.random,
      panel: options.panel,
      onReboot: options.onReboot,
      config: chained
        ? {
            a2bRole: 1,
            a2bNodeId: NodeID.Master,
            a2bNodeCount: slaveModels.length,
            a2bNodes: slaveModels.map(() => ({ ...SLAVE_DESCRIPTOR })),
          }
        : {},
    });
    this.slaves = slaveModels.map(
      (slaveModel, i) =>
        new QzSimDevice({
          model: slaveModel,
          random: options.random,
          config: {
            a2bRole: 2,
            a2bNodeId: NodeID.Slave + i,
            panel: false,
            serial: slaveSerial(modelPreset(slaveModel).serial, i),
          },
        }),
    );
  }

  /** Slaves answering on the bus (the node count may shrink at run time). */
  get presentSlaves(): QzSimDevice[] {
    return this.slaves.slice(0, this.master.config.a2bNodeCount);
  }

  attachSink(sink: NotifySink | null): void {
    this.master.attachSink(sink);
    for (const slave of this.slaves) slave.attachSink(sink);
  }

  dispose(): void {
    this.master.dispose();
    for (const slave of this.slaves) slave.dispose();
  }

  /** The next `n` frames for a slave (or broadcasts while slaves exist) get ACK Busy from the master. */
  holdForward(n: number): void {
    this.held = Math.max(0, n);
  }

  /** The chain shrinks (or grows back) to `n` slaves; the master announces its new A2B state. */
  setNodeCount(n: number): void {
    const count = Math.max(0, Math.min(n, this.slaves.length));
    this.master.config.a2bNodeCount = count;
    this.master.notify(NtfCmd.A2BState, this.master.a2bStatePayload());
  }

  processData(frame: Uint8Array): Uint8Array | null {
    const parsed = parseFrame(frame);
    return parsed ? concatFrames(this.handle(parsed.packet)) : null;
  }

  handle(req: Packet): Packet[] {
    const node = req.nodeId;
    const present = this.presentSlaves;
    const slaveIndex = node - NodeID.Slave;
    const forSlave = slaveIndex >= 0 && slaveIndex < MAX_SLAVES;
    if (this.held > 0 && (forSlave || (node === NodeID.Broadcast && present.length > 0))) {
      this.held--;
      return [this.master.ack(req, ResponseStatus.Busy)];
    }
    if (node === NodeID.Broadcast || node === NodeID.Master || node === NodeID.Standalone) {
      const answer = this.master.handle(req);
      if (node === NodeID.Broadcast) for (const slave of present) slave.handle(req);
      return answer;
    }
    if (forSlave && slaveIndex < present.length) return present[slaveIndex].handle(req);
    return [this.master.ack(req, ResponseStatus.Busy)];
  }

  /**
   * Prepares the master's A2B send pair in every slot: full-range front
   * left and right, not bridged, both crossover directions bypassed, and
   * routed from the inputs by their signal side.
   */
  prepareA2bSendOutputs(): void {
    const [left, right] = a2bSendOutputs(this.master.config.model);
    for (const slot of this.master.slots) {
      slot.outputConfig[left] = 60;
      slot.outputConfig[right] = 61;
      for (const o of [left, right]) {
        if (o < slot.outputBridged.length) slot.outputBridged[o] = 0;
        slot.xoverBypass[2 * o] = slot.xoverBypass[2 * o + 1] = 1;
        slot.xover[o][0][5] = slot.xover[o][1][5] = 1;
      }
      applyA2bBusRouting(slot.routing, slot.inputConfig, left, right);
    }
  }
}

/**
 * Fills the two bus rows: an input on the left (an L or RL type) feeds the
 * left row, one on the right the right row, a centre or mono type both.
 */
export function applyA2bBusRouting(
  routing: number[][],
  inputCodes: readonly number[],
  left: number,
  right: number,
): void {
  routing[left].fill(0);
  routing[right].fill(0);
  inputCodes.forEach((code, i) => {
    if (i >= routing[left].length) return;
    const type = inputTypeFromCode(code);
    if (type === 'NotConnected') return;
    const centre = type.endsWith('Rureri') || type.endsWith('Mono');
    if (centre || type.endsWith('L')) routing[left][i] = 100;
    if (centre || type.endsWith('R')) routing[right][i] = 100;
  });
}
