/**
 * The amplifier's side of the reliable Bluetooth transfer: answers the
 * capability query, unpacks and reassembles fragments, acknowledges each
 * one with a progress reply and answers the reassembled request itself.
 * Tests can make it busy, drop fragments or replies, or echo a wrong nonce.
 */
import { CMD_BLE_RELIABLE, CMD_GET, GetCmd, NodeID } from '@/devices/zuno/qz/protocol/constants';
import { parseFrame, type Packet } from '@/devices/zuno/qz/protocol/frame';
import {
  be32,
  FRAGMENT_HEADER_BYTES,
  readBe32,
  RELIABLE_STATUS,
  RELIABLE_VERSION,
  unpack7,
} from '@/devices/zuno/qz/protocol/pack7';

export interface SimReliableOptions {
  /** False: the firmware does not offer the mode (the chain answers the query as unknown). */
  supported?: boolean;
  maxChunk?: number;
  maxFrame?: number;
}

/** Status of a progress reply for a fragment that belongs to no open session. */
const STATUS_REJECTED = 2;

interface Reassembly {
  transferId: number;
  total: number;
  bytes: number[];
  answers: Packet[] | null;
}

export class SimReliablePeer {
  readonly options: Required<SimReliableOptions>;
  private nonce: number | null = null;
  private current: Reassembly | null = null;
  private busy = 0;
  private dropFragments = 0;
  private dropReplies = 0;
  private nonceOffset = 0;
  /** Fragments that reached the amplifier, for tests. */
  readonly fragmentLog: { transferId: number; offset: number; total: number; length: number }[] = [];
  /** Inner requests answered through the reliable path. */
  readonly innerLog: Packet[] = [];

  constructor(
    /** Node id of the amplifier on the link. */
    private readonly localNode: () => number,
    private readonly standalone: () => boolean,
    /** Hands a reassembled request to the amplifier. */
    private readonly handleInner: (packet: Packet) => Packet[],
    options: SimReliableOptions = {},
  ) {
    this.options = {
      supported: options.supported ?? true,
      maxChunk: options.maxChunk ?? 16,
      maxFrame: options.maxFrame ?? 255,
    };
  }

  /** The next `n` fragments are answered "receiver busy" (not stored). */
  injectBusy(n: number): void {
    this.busy = Math.max(0, n);
  }

  /** The next `n` fragments are lost on the way to the amplifier. */
  dropNextFragments(n: number): void {
    this.dropFragments = Math.max(0, n);
  }

  /** The next `n` answers to fragments are lost on the way back. */
  dropNextReplies(n: number): void {
    this.dropReplies = Math.max(0, n);
  }

  /** Capability replies echo the nonce plus `offset` (0: the right nonce). */
  corruptNonceEcho(offset: number): void {
    this.nonceOffset = offset >>> 0;
  }

  /** The answers to a request this peer handles, or null for requests that go to the amplifier as they are. */
  handle(req: Packet): Packet[] | null {
    if (!this.options.supported) return null;
    if (req.cmdHi === CMD_GET && req.cmdLo === GetCmd.BLETransport) return [this.capabilityReply(req)];
    if (req.cmdHi === CMD_BLE_RELIABLE.hi && req.cmdLo === CMD_BLE_RELIABLE.lo) return this.fragment(req);
    return null;
  }

  /** The link dropped: the session ends. */
  reset(): void {
    this.nonce = null;
    this.current = null;
  }

  private capabilityReply(req: Packet): Packet {
    const p = req.payload;
    this.nonce = p.length >= 4 ? readBe32(p, 0) : 0;
    this.current = null;
    const flags = 1 | (this.standalone() ? 2 : 0);
    const echo = (this.nonce + this.nonceOffset) >>> 0;
    const node = this.localNode();
    const payload = [RELIABLE_VERSION, this.options.maxChunk, this.options.maxFrame, flags, node, ...be32(echo)];
    return { cmdHi: req.cmdHi, cmdLo: req.cmdLo, nodeId: node, seqId: req.seqId, payload: Uint8Array.from(payload) };
  }

  private progress(req: Packet, status: number, transferId: number, next: number): Packet {
    const payload = [RELIABLE_VERSION, status, ...be32(transferId), next & 0xff];
    return {
      cmdHi: req.cmdHi,
      cmdLo: req.cmdLo,
      nodeId: this.localNode(),
      seqId: req.seqId,
      payload: Uint8Array.from(payload),
    };
  }

  private fragment(req: Packet): Packet[] {
    if (this.dropFragments > 0) {
      this.dropFragments--;
      return [];
    }
    const answers = this.fragmentAnswers(req);
    if (this.dropReplies > 0 && answers.length > 0) {
      this.dropReplies--;
      return [];
    }
    return answers;
  }

  private fragmentAnswers(req: Packet): Packet[] {
    const body = unpack7(req.payload);
    if (!body || body.length < FRAGMENT_HEADER_BYTES) return [this.progress(req, STATUS_REJECTED, 0, 0)];
    const nonce = readBe32(body, 0);
    const version = body[4];
    const transferId = readBe32(body, 5);
    const offset = body[9];
    const total = body[10];
    const bytes = Array.from(body.subarray(FRAGMENT_HEADER_BYTES));
    if (
      this.nonce === null ||
      nonce !== this.nonce ||
      version !== RELIABLE_VERSION ||
      total > this.options.maxFrame ||
      bytes.length > this.options.maxChunk
    ) {
      return [this.progress(req, STATUS_REJECTED, transferId, 0)];
    }
    if (this.busy > 0) {
      this.busy--;
      return [this.progress(req, RELIABLE_STATUS.busy, transferId, offset)];
    }
    this.fragmentLog.push({ transferId, offset, total, length: bytes.length });
    let r = this.current;
    if (!r || r.transferId !== transferId) {
      if (offset !== 0) return [this.progress(req, STATUS_REJECTED, transferId, 0)];
      r = this.current = { transferId, total, bytes: [], answers: null };
    }
    const end = offset + bytes.length;
    if (offset < r.bytes.length) {
      // A resend after a lost reply: acknowledge again, or repeat the final answer.
      if (end >= r.total && r.answers) return r.answers;
      return [this.progress(req, RELIABLE_STATUS.ok, transferId, end)];
    }
    if (offset !== r.bytes.length || total !== r.total || end > total)
      return [this.progress(req, STATUS_REJECTED, transferId, r.bytes.length)];
    r.bytes.push(...bytes);
    if (end < total) return [this.progress(req, RELIABLE_STATUS.ok, transferId, end)];
    const parsed = parseFrame(Uint8Array.from(r.bytes));
    if (!parsed || parsed.bytesConsumed !== total) return [this.progress(req, STATUS_REJECTED, transferId, end)];
    const inner = parsed.packet;
    this.innerLog.push(inner);
    // The amplifier answers from its own node, whatever node the request named.
    const node = this.localNode();
    r.answers = this.handleInner(inner).map((answer) => ({ ...answer, nodeId: node }));
    return r.answers;
  }
}

/** The node id an amplifier reports for the reliable session: its A2B node, or standalone. */
export const reliableLocalNode = (a2bNodeId: number | undefined): number => a2bNodeId ?? NodeID.Standalone;
