/**
 * Reliable transfer over Bluetooth LE: an eligible request frame is cut into
 * numbered fragments that the amplifier acknowledges one by one, inside a
 * session bound to a random nonce. The caller gets the amplifier's normal
 * reply, or a `BleReliableError` that says plainly that the outcome is
 * unknown and the link must be reconnected. Amplifiers without the mode get
 * plain frames (`send` resolves with undefined).
 */
import {
  CMD_ACK_LO,
  CMD_BLE_RELIABLE,
  CMD_ERROR_LO,
  CMD_GET,
  CMD_SET,
  GetCmd,
  NodeID,
  ResponseStatus,
  SetCmd,
} from '@/devices/zuno/qz/protocol/constants';
import { BleReliableError, causeText, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import { buildFrame, parseFrame, type Packet } from '@/devices/zuno/qz/protocol/frame';
import { be32, pack7, readBe32, RELIABLE_STATUS, RELIABLE_VERSION } from '@/devices/zuno/qz/protocol/pack7';
import type { ReliableTransfer, ReliableTransferIo } from './protocolService';

export const RELIABLE_ATTEMPT_MS = 750;
export const RELIABLE_ATTEMPTS = 4;
const SYNC_SEQ = 0xaa55;
const MAX_TRANSFER_ID = 0xffffffff;
const WRITE_INCOMPLETE = 'app.qz.errors.ble.writeIncomplete';

export interface BleCapabilities {
  maxChunk: number;
  maxFrame: number;
  standalone: boolean;
  localNode: number;
  nonce: number;
}

export interface BleReliableOptions extends ReliableTransferIo {
  /** Source of the 32-bit session nonce; cryptographically random by default. */
  nonce?: () => number;
  /** Monotonic milliseconds; spacing between attempts is measured with it. */
  now?: () => number;
}

export interface BleReliableStats {
  transfers: number;
  fragments: number;
  wireAttempts: number;
  retries: number;
}

/** Requests that never go through the reliable mode: the capability query and commands that reset or re-role the unit. */
const NEVER_WRAPPED: ReadonlySet<number> = new Set([
  CMD_GET * 256 + GetCmd.BLETransport,
  CMD_SET * 256 + SetCmd.DSPReset,
  CMD_SET * 256 + SetCmd.A2BRole,
  CMD_SET * 256 + SetCmd.BTControl,
  CMD_SET * 256 + 255,
]);

export function isReliableEligible(cmdHi: number, cmdLo: number): boolean {
  const command = cmdHi * 256 + cmdLo;
  return command < 512 && !NEVER_WRAPPED.has(command);
}

/** A failure that another attempt may cure; it never leaves an exchange. */
class RetryableError extends Error {
  constructor(key: string) {
    super(qzMessage(key));
  }
}

type Matcher = (packet: Packet) => boolean;

interface Waiter {
  match: Matcher;
  resolve: (packet: Packet) => void;
  reject: (error: unknown) => void;
}

function randomNonce(): number {
  const buffer = new Uint32Array(1);
  globalThis.crypto.getRandomValues(buffer);
  return buffer[0];
}

export class BleReliableTransfer implements ReliableTransfer {
  /** undefined: not negotiated; null: the mode is unavailable. */
  private capabilities: BleCapabilities | null | undefined = undefined;
  private requestedNonce = 0;
  private transferId = 0;
  private failure: BleReliableError | null = null;
  private waiter: Waiter | null = null;
  private generation = 0;
  private sending = false;
  private lastWriteEnd = -Infinity;
  readonly stats: BleReliableStats = { transfers: 0, fragments: 0, wireAttempts: 0, retries: 0 };
  private readonly drawNonce: () => number;
  private readonly now: () => number;

  constructor(private readonly io: BleReliableOptions) {
    this.drawNonce = io.nonce ?? randomNonce;
    this.now = io.now ?? (() => performance.now());
  }

  get capability(): BleCapabilities | null {
    return this.capabilities ?? null;
  }

  async send(frame: Uint8Array, timeoutMs: number): Promise<Packet | undefined> {
    const parsed = parseFrame(frame);
    if (!parsed || parsed.bytesConsumed !== frame.length) throw new BleReliableError('app.qz.errors.ble.innerFrame');
    const inner = parsed.packet;
    if (!isReliableEligible(inner.cmdHi, inner.cmdLo)) return undefined;
    if (this.failure) throw this.failure;
    if (this.sending) throw new BleReliableError('app.qz.errors.ble.serialized');
    this.sending = true;
    const generation = this.generation;
    // A request refused before anything went on the air fails alone: the session stays usable.
    let unsent = false;
    try {
      const caps = await this.negotiate(generation);
      if (!caps) return undefined;
      if (inner.nodeId !== caps.localNode && !(inner.nodeId === NodeID.Broadcast && caps.standalone)) return undefined;
      if (frame.length > caps.maxFrame) {
        unsent = true;
        throw new BleReliableError('app.qz.errors.ble.frameTooLarge', { max: caps.maxFrame });
      }
      if (this.transferId >= MAX_TRANSFER_ID) throw new BleReliableError('app.qz.errors.ble.idsExhausted');
      this.transferId++;
      this.stats.transfers++;
      return await this.transfer(frame, inner, caps, this.transferId, timeoutMs, generation);
    } catch (error) {
      const failure =
        error instanceof BleReliableError
          ? error
          : new BleReliableError('app.qz.errors.ble.transferFailed', { message: causeText(error) });
      if (generation === this.generation && !unsent) this.failure = failure;
      throw failure;
    } finally {
      this.sending = false;
    }
  }

  handlePacket(packet: Packet): boolean {
    const waiter = this.waiter;
    if (!waiter) return false;
    try {
      if (!waiter.match(packet)) return false;
      waiter.resolve(packet);
    } catch (error) {
      waiter.reject(error);
    }
    return true;
  }

  reset(): void {
    this.generation++;
    const waiter = this.waiter;
    this.waiter = null;
    waiter?.reject(new BleReliableError('app.qz.errors.ble.disconnected'));
    this.capabilities = undefined;
    this.requestedNonce = 0;
    this.transferId = 0;
    this.failure = null;
  }

  // ── Internals ───────────────────────────────────────────────────────────

  private nextOuterSeq(innerSeq: number): number {
    for (let i = 0; i < 65536; i++) {
      const seq = this.io.nextSeqId();
      if (Number.isInteger(seq) && seq >= 1 && seq <= 65535 && seq !== SYNC_SEQ && seq !== innerSeq) return seq;
    }
    throw new BleReliableError('app.qz.errors.ble.noSequence');
  }

  private async negotiate(generation: number): Promise<BleCapabilities | null> {
    if (this.capabilities !== undefined) return this.capabilities;
    if (this.requestedNonce === 0) this.requestedNonce = this.drawNonce() >>> 0 || 1;
    const nonce = this.requestedNonce;
    const seqId = this.nextOuterSeq(-1);
    const query = buildFrame({
      cmdHi: CMD_GET,
      cmdLo: GetCmd.BLETransport,
      nodeId: NodeID.Broadcast,
      seqId,
      payload: be32(nonce),
    });
    const reply = await this.exchange(
      query,
      RELIABLE_ATTEMPT_MS,
      (p) =>
        p.cmdHi === CMD_GET &&
        p.seqId === seqId &&
        (p.cmdLo === GetCmd.BLETransport || p.cmdLo === CMD_ERROR_LO || p.cmdLo === CMD_ACK_LO),
      generation,
    );
    const p = reply.payload;
    if (reply.cmdLo === CMD_ERROR_LO || (reply.cmdLo === CMD_ACK_LO && p[0] === ResponseStatus.UnknownCommand)) {
      this.capabilities = null;
      return null;
    }
    if (reply.cmdLo !== GetCmd.BLETransport || p.length !== 9)
      throw new BleReliableError('app.qz.errors.ble.badCapabilities');
    if (p[0] !== RELIABLE_VERSION || (p[3] & 1) === 0) {
      this.capabilities = null;
      return null;
    }
    const echoed = readBe32(p, 5);
    if (echoed !== nonce) throw new BleReliableError('app.qz.errors.ble.nonce');
    const [, maxChunk, maxFrame, flags, localNode] = p;
    if (
      maxChunk < 1 ||
      maxChunk > 32 ||
      maxFrame < 10 ||
      localNode === NodeID.Broadcast ||
      localNode !== reply.nodeId
    ) {
      throw new BleReliableError('app.qz.errors.ble.badLimits');
    }
    this.capabilities = { maxChunk, maxFrame, standalone: (flags & 2) !== 0, localNode, nonce };
    return this.capabilities;
  }

  private async transfer(
    frame: Uint8Array,
    inner: Packet,
    caps: BleCapabilities,
    transferId: number,
    timeoutMs: number,
    generation: number,
  ): Promise<Packet> {
    const total = frame.length;
    for (let offset = 0; offset < total; offset += caps.maxChunk) {
      const chunk = frame.subarray(offset, Math.min(total, offset + caps.maxChunk));
      const last = offset + chunk.length >= total;
      const seqId = this.nextOuterSeq(inner.seqId);
      const payload = pack7([...be32(caps.nonce), RELIABLE_VERSION, ...be32(transferId), offset, total, ...chunk]);
      const fragment = buildFrame({
        cmdHi: CMD_BLE_RELIABLE.hi,
        cmdLo: CMD_BLE_RELIABLE.lo,
        nodeId: caps.localNode,
        seqId,
        payload,
      });
      this.stats.fragments++;
      const isProgress = (p: Packet) =>
        p.cmdHi === CMD_BLE_RELIABLE.hi &&
        p.cmdLo === CMD_BLE_RELIABLE.lo &&
        p.seqId === seqId &&
        p.nodeId === caps.localNode;
      if (!last) {
        const next = offset + chunk.length;
        await this.exchange(
          fragment,
          RELIABLE_ATTEMPT_MS,
          (p) => isProgress(p) && this.checkProgress(p, transferId, next),
          generation,
        );
        continue;
      }
      return this.exchange(
        fragment,
        timeoutMs,
        (p) => {
          if (isProgress(p)) throw new BleReliableError('app.qz.errors.ble.progressOffset');
          if (p.nodeId !== caps.localNode || p.seqId !== inner.seqId) return false;
          const sameCommand = p.cmdHi === inner.cmdHi && p.cmdLo === inner.cmdLo;
          return sameCommand || (p.cmdHi === CMD_GET && (p.cmdLo === CMD_ACK_LO || p.cmdLo === CMD_ERROR_LO));
        },
        generation,
      );
    }
    throw new BleReliableError('app.qz.errors.ble.innerFrame');
  }

  /** True when a progress reply accepts the fragment; throws for busy, rejection and protocol faults. */
  private checkProgress(p: Packet, transferId: number, next: number): boolean {
    const body = p.payload;
    if (body.length !== 7 || body[0] !== RELIABLE_VERSION) throw new BleReliableError('app.qz.errors.ble.badProgress');
    const id = readBe32(body, 2);
    if (id !== transferId) return false;
    const status = body[1];
    if (status === RELIABLE_STATUS.busy) throw new RetryableError('app.qz.errors.ble.receiverBusy');
    if (status !== RELIABLE_STATUS.ok) throw new BleReliableError('app.qz.errors.ble.rejected', { id, status });
    if (body[6] !== next) throw new BleReliableError('app.qz.errors.ble.progressOffset');
    return true;
  }

  /** One frame, up to four attempts; resolves with the packet the matcher took. */
  private async exchange(frame: Uint8Array, timeoutMs: number, match: Matcher, generation: number): Promise<Packet> {
    for (let attempt = 1; ; attempt++) {
      this.checkGeneration(generation);
      if (attempt > 1) {
        this.stats.retries++;
        const wait = this.lastWriteEnd + RELIABLE_ATTEMPT_MS - this.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        this.checkGeneration(generation);
      }
      try {
        const packet = await this.attempt(frame, timeoutMs, match);
        this.checkGeneration(generation);
        return packet;
      } catch (error) {
        if (!(error instanceof RetryableError)) throw error;
        this.checkGeneration(generation);
        if (attempt >= RELIABLE_ATTEMPTS) throw new BleReliableError('app.qz.errors.ble.retriesExhausted');
      }
    }
  }

  private attempt(frame: Uint8Array, timeoutMs: number, match: Matcher): Promise<Packet> {
    this.stats.wireAttempts++;
    return new Promise<Packet>((resolve, reject) => {
      let written = false;
      let reply: Packet | null = null;
      let settled = false;
      const finish = (error: unknown, packet?: Packet) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (this.waiter === waiter) this.waiter = null;
        if (packet) resolve(packet);
        else reject(error);
      };
      const timer = setTimeout(() => {
        if (!written) finish(new BleReliableError(WRITE_INCOMPLETE));
        else finish(new RetryableError('app.qz.errors.ble.responseTimeout'));
      }, timeoutMs);
      const waiter: Waiter = {
        match,
        resolve: (packet) => {
          reply = packet;
          if (written) finish(null, packet);
        },
        // A retryable answer counts once the write has ended, so that the next attempt is spaced from it.
        reject: (error) =>
          error instanceof RetryableError && !written ? void writing.then(() => finish(error)) : finish(error),
      };
      this.waiter = waiter;
      const writing = this.io.write(frame).then(
        () => {
          written = true;
          this.lastWriteEnd = this.now();
          if (reply) finish(null, reply);
        },
        (error: unknown) => finish(error instanceof BleReliableError ? error : new BleReliableError(WRITE_INCOMPLETE)),
      );
    });
  }

  private checkGeneration(generation: number): void {
    if (generation !== this.generation) throw new BleReliableError('app.qz.errors.ble.sessionChanged');
  }
}

/** The factory the protocol client takes. */
export const createBleReliableTransfer = (io: ReliableTransferIo): BleReliableTransfer => new BleReliableTransfer(io);
