/**
 * The display firmware client of the remote-control panel: update messages
 * addressed to the panel's bootloader, each wrapped in the amplifier's packet
 * forwarding and written raw, answers matched by sequence number. The image
 * goes in 40-byte chunks after a Begin that carries its length and CRC, and
 * is sealed with a Commit.
 */
import type { TextValues } from '@/i18n/errors';
import { causeText, keyed, qzError, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import { buildFrame, type Packet } from '@/devices/zuno/qz/protocol/frame';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import {
  OTA_APP_MAX_SIZE,
  OtaStatus,
  RC_OTA_CHUNK_SIZE,
  RC_OTA_MSG_CMDLO,
  RcOtaSubCmd,
  SYS_PACKET_FORWARD,
} from '@/devices/zuno/qz/protocol/constants';
import type { RcLink, RcTimers } from './rcClient';

export const RC_OTA_CMD_HI = 0x41;
const PANEL_NODE = 0xff;
export const DISPLAY_OTA_DISPOSED = 'DisplayOTAClient disposed';

/** The waits of the exchange; tests scale them. */
export interface DisplayOtaTiming {
  replyMs: number;
  beginMs: number;
  commitMs: number;
  enterBlPauseMs: number;
  dataAttempts: number;
}

export const DISPLAY_OTA_TIMING: DisplayOtaTiming = {
  replyMs: 2500,
  beginMs: 5000,
  commitMs: 5000,
  enterBlPauseMs: 400,
  dataAttempts: 3,
};

const realTimers: RcTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const hex2 = (v: number) => (v & 0xffff).toString(16).padStart(2, '0');

/** The name of a panel status byte. */
export const otaStatusName = (status: number): string => OtaStatus[status] ?? 'Unknown';

export class DisplayOTAError extends Error {
  override name = 'DisplayOTAError';
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
  }
}

/** A display update failure with the text key it is shown with; its message is the key's English text. */
const otaError = (key: string, values: TextValues = {}, status?: number): DisplayOTAError =>
  keyed(new DisplayOTAError(qzMessage(key, values), status), key, values);

const abortError = (): Error => {
  const e = qzError('app.qz.errors.ota.cancelled');
  e.name = 'AbortError';
  return e;
};

export interface PanelPing {
  fwVersion: string;
  state: number;
}

export interface DisplayFlashResult {
  success: true;
  bytesWritten: number;
  imageCrc: number;
}

export interface DisplayFlashOptions {
  /** Read between exchanges: a cancel stops the transfer before its next message. */
  signal?: AbortSignal;
}

interface Pending {
  resolve(payload: Uint8Array): void;
  reject(error: unknown): void;
}

/** Builds the forwarding frame that carries one update message to the panel. */
export function buildOtaMessage(seq: number, sub: RcOtaSubCmd, data: ArrayLike<number> = []): Uint8Array {
  const inner = buildFrame({
    cmdHi: RC_OTA_CMD_HI,
    cmdLo: RC_OTA_MSG_CMDLO,
    nodeId: PANEL_NODE,
    seqId: seq,
    payload: [sub, ...Array.from(data)],
  });
  return buildFrame({
    cmdHi: SYS_PACKET_FORWARD >> 8,
    cmdLo: SYS_PACKET_FORWARD & 0xff,
    nodeId: PANEL_NODE,
    seqId: 0,
    payload: inner,
  });
}

/** Fails a reply shorter than two bytes or whose status is not OK. */
function checkReply(reply: Uint8Array, label: string): void {
  if (reply.length < 2) throw otaError('app.qz.errors.ota.replyShort', { label, got: reply.length });
  const status = reply[1];
  if (status !== OtaStatus.OK) {
    throw otaError(
      'app.qz.errors.ota.failed',
      { label, status: otaStatusName(status), code: `0x${hex2(status)}` },
      status,
    );
  }
}

export class DisplayOtaClient {
  private seqCounter = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly waits = new Set<(error: unknown) => void>();
  private readonly unsubscribe: () => void;
  private disposed = false;

  constructor(
    private readonly link: RcLink,
    private readonly timers: RcTimers = realTimers,
    private readonly timing: DisplayOtaTiming = DISPLAY_OTA_TIMING,
  ) {
    this.unsubscribe = link.onRawFrameByCmdHi(RC_OTA_CMD_HI, (packet) => this.onFrame(packet));
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.unsubscribe();
    const error = new DisplayOTAError(DISPLAY_OTA_DISPOSED);
    for (const p of [...this.pending.values()]) p.reject(error);
    this.pending.clear();
    for (const w of [...this.waits]) w(error);
    this.waits.clear();
  }

  private onFrame(packet: Packet): void {
    if (packet.cmdLo !== RC_OTA_MSG_CMDLO) return;
    const p = this.pending.get(packet.seqId);
    if (!p) return;
    this.pending.delete(packet.seqId);
    p.resolve(packet.payload);
  }

  private nextSeq(): number {
    const seq = this.seqCounter;
    this.seqCounter = (this.seqCounter + 1) & 0xffff;
    if (this.seqCounter === 0) this.seqCounter = 1;
    return seq;
  }

  /** One message and the payload of its reply. */
  send(sub: RcOtaSubCmd, data: ArrayLike<number> = [], timeoutMs = this.timing.replyMs): Promise<Uint8Array> {
    if (this.disposed) return Promise.reject(new DisplayOTAError(DISPLAY_OTA_DISPOSED));
    const seq = this.nextSeq();
    return new Promise<Uint8Array>((resolve, reject) => {
      const timer = this.timers.setTimeout(() => {
        if (!this.pending.has(seq)) return;
        this.pending.delete(seq);
        reject(otaError('app.qz.errors.ota.timeout', { sub: `0x${hex2(sub)}`, seq: `0x${hex2(seq)}`, ms: timeoutMs }));
      }, timeoutMs);
      const settle = (fn: () => void) => {
        this.timers.clearTimeout(timer);
        fn();
      };
      this.pending.set(seq, {
        resolve: (payload) => settle(() => resolve(payload)),
        reject: (error) => settle(() => reject(error)),
      });
      this.link.sendRaw(buildOtaMessage(seq, sub, data)).catch((error: unknown) => {
        const p = this.pending.get(seq);
        if (!p) return;
        this.pending.delete(seq);
        p.reject(otaError('app.qz.errors.ota.sendFailed', { message: causeText(error) }));
      });
    });
  }

  async enterBootloader(): Promise<void> {
    const reply = await this.send(RcOtaSubCmd.EnterBl);
    const status = reply.length >= 2 ? reply[1] : OtaStatus.Busy;
    if (status !== OtaStatus.OK) throw otaError('app.qz.errors.ota.enterRefused', { status }, status);
  }

  async ping(): Promise<PanelPing> {
    const reply = await this.send(RcOtaSubCmd.Ping);
    if (reply.length < 5) {
      throw otaError('app.qz.errors.ota.notBootloader', { got: reply.length });
    }
    if (reply[1] !== OtaStatus.OK) throw otaError('app.qz.errors.ota.pingStatus', { status: reply[1] }, reply[1]);
    return { fwVersion: `${reply[2]}.${reply[3]}`, state: reply[4] };
  }

  async abort(): Promise<void> {
    await this.send(RcOtaSubCmd.Abort).catch(() => undefined);
  }

  /** Ping; when the application answers instead of the bootloader, EnterBl, a pause and a second ping. */
  async ensureBootloader(signal?: AbortSignal): Promise<PanelPing> {
    try {
      return await this.ping();
    } catch (error) {
      if (signal?.aborted) throw abortError();
      if ((error as Error)?.message === DISPLAY_OTA_DISPOSED) throw error;
      await this.enterBootloader();
      await this.pause(this.timing.enterBlPauseMs, signal);
      const second = await this.ping();
      if (signal?.aborted) throw abortError();
      return second;
    }
  }

  /** Writes an image into the panel's application slot. */
  async flash(
    image: Uint8Array,
    onProgress?: (fraction: number) => void,
    options: DisplayFlashOptions = {},
  ): Promise<DisplayFlashResult> {
    const { signal } = options;
    const length = image.length;
    if (length === 0) throw otaError('app.qz.errors.ota.empty');
    if (length > OTA_APP_MAX_SIZE)
      throw otaError('app.qz.errors.ota.tooLarge', { size: length, max: OTA_APP_MAX_SIZE });
    if (length % 2 !== 0) throw otaError('app.qz.errors.ota.odd', { size: length });
    const check = () => {
      if (signal?.aborted) throw abortError();
    };
    const imageCrc = crc16Xmodem(image);
    check();
    await this.ensureBootloader(signal);
    check();
    const begin = [(length >> 16) & 0xff, (length >> 8) & 0xff, length & 0xff, imageCrc >> 8, imageCrc & 0xff];
    checkReply(await this.send(RcOtaSubCmd.Begin, begin, this.timing.beginMs), 'BEGIN');
    try {
      const count = Math.ceil(length / RC_OTA_CHUNK_SIZE);
      for (let g = 0; g < count; g++) {
        check();
        await this.sendChunk(g, count, image.subarray(g * RC_OTA_CHUNK_SIZE, (g + 1) * RC_OTA_CHUNK_SIZE));
        onProgress?.((g + 1) / count);
      }
      check();
    } catch (error) {
      // A cancelled transfer leaves the panel's bootloader ready for the next Begin.
      if ((error as Error)?.name === 'AbortError') await this.abort();
      throw error;
    }
    checkReply(await this.send(RcOtaSubCmd.Commit, [], this.timing.commitMs), 'COMMIT');
    return { success: true, bytesWritten: length, imageCrc };
  }

  private async sendChunk(g: number, count: number, bytes: Uint8Array): Promise<void> {
    const label = `DATA chunk ${g}/${count}`;
    let last: unknown = null;
    for (let attempt = 1; attempt <= this.timing.dataAttempts; attempt++) {
      try {
        const reply = await this.send(RcOtaSubCmd.Data, [g >> 8, g & 0xff, ...bytes]);
        // OutOfOrder: the panel already holds this chunk from an attempt whose reply was lost.
        if (reply.length >= 2 && reply[1] === OtaStatus.OutOfOrder) return;
        checkReply(reply, label);
        return;
      } catch (error) {
        if ((error as Error)?.message === DISPLAY_OTA_DISPOSED) throw error;
        last = error;
      }
    }
    throw last ?? otaError('app.qz.errors.ota.unrecoverable', { label });
  }

  private pause(ms: number, signal?: AbortSignal): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      if (signal?.aborted) return reject(abortError());
      const finish = (error?: unknown) => {
        this.waits.delete(finish);
        this.timers.clearTimeout(timer);
        signal?.removeEventListener('abort', onAbort);
        if (error) reject(error);
        else resolve();
      };
      const onAbort = () => finish(abortError());
      const timer = this.timers.setTimeout(() => finish(), ms);
      this.waits.add(finish);
      signal?.addEventListener('abort', onAbort, { once: true });
    });
  }
}
