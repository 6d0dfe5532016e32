/**
 * XMODEM-1K sender: 1024-byte blocks with CRC-16, sent to a receiver that
 * already waits (a device bootloader). Knows nothing of devices or images.
 */
import { makeError, type KeyedError } from '@/i18n/errors';
import { crc16Xmodem } from '@/firmware/crc16';
import { realTimers, type TransferTimers } from './timers';

export const XMODEM = Object.freeze({
  SOH: 0x01,
  STX: 0x02,
  EOT: 0x04,
  ACK: 0x06,
  NAK: 0x15,
  CAN: 0x18,
  PAD: 0x1a,
  C: 0x43,
});

export const XMODEM_BLOCK_SIZE = 1024;
export const XMODEM_FRAME_SIZE = XMODEM_BLOCK_SIZE + 5;
export const XMODEM_RETRIES = 3;
export const BLOCK_RESPONSE_DEADLINE_MS = 10000;
/** Unrelated bytes skipped while waiting for one response. */
export const MAX_SKIPPED_BYTES = 4096;
const EOT_ATTEMPTS = 4;
/**
 * CAN bytes written to cancel: common receivers only give up on two in a
 * row, so a single one would leave the device waiting.
 */
const CANCEL_BYTES = 2;

/** What the sender needs of a serial port. */
export interface XmodemPort {
  write(bytes: Uint8Array): Promise<void>;
  /** One received byte, or a failure when none arrives within `timeoutMs`. */
  readByte(timeoutMs: number): Promise<number>;
  /** Drops whatever was received so far. */
  flush(): Promise<void>;
}

export class XmodemAbortedError extends Error {
  constructor() {
    super('Transfer cancelled by user');
    this.name = 'XmodemAbortedError';
  }
}

export type XmodemProgress = (fraction: number, block: number, blockCount: number) => void;

export interface XmodemSendOptions {
  timers?: Pick<TransferTimers, 'now'>;
  /** Time allowed for one response; the default is 10 s. */
  responseDeadlineMs?: number;
}

export function xmodemBlockCount(byteLength: number): number {
  return Math.ceil(Math.max(0, byteLength) / XMODEM_BLOCK_SIZE);
}

/** Builds the 1029-byte frame of block `k` (1-based) of `data`. */
export function buildXmodemFrame(data: Uint8Array, k: number): Uint8Array {
  const frame = new Uint8Array(XMODEM_FRAME_SIZE);
  const number = k & 0xff;
  frame[0] = XMODEM.STX;
  frame[1] = number;
  frame[2] = 255 - number;
  const start = (k - 1) * XMODEM_BLOCK_SIZE;
  const chunk = data.subarray(start, Math.min(start + XMODEM_BLOCK_SIZE, data.length));
  frame.fill(XMODEM.PAD, 3, 3 + XMODEM_BLOCK_SIZE);
  frame.set(chunk, 3);
  const crc = crc16Xmodem(frame, 3, 3 + XMODEM_BLOCK_SIZE);
  frame[1027] = (crc >> 8) & 0xff;
  frame[1028] = crc & 0xff;
  return frame;
}

async function writeCancel(port: XmodemPort): Promise<void> {
  await port.write(new Uint8Array(CANCEL_BYTES).fill(XMODEM.CAN));
}

/** Tells the receiver to give up. */
export function xmodemAbort(port: XmodemPort): Promise<void> {
  return writeCancel(port);
}

/** ACK, NAK or CAN, or null when none came before the deadline. */
async function awaitResponse(port: XmodemPort, now: () => number, deadlineMs: number): Promise<number | null> {
  const deadline = now() + deadlineMs;
  for (let read = 0; read <= MAX_SKIPPED_BYTES; read++) {
    const left = deadline - now();
    if (left <= 0) return null;
    let byte: number;
    try {
      byte = await port.readByte(left);
    } catch {
      return null;
    }
    if (byte === XMODEM.ACK || byte === XMODEM.NAK || byte === XMODEM.CAN) return byte;
  }
  return null;
}

async function sendBlock(port: XmodemPort, frame: Uint8Array, now: () => number, deadlineMs: number): Promise<void> {
  const number = frame[1];
  for (let attempt = 1; attempt <= XMODEM_RETRIES + 1; attempt++) {
    await port.write(frame);
    const response = await awaitResponse(port, now, deadlineMs);
    if (response === XMODEM.ACK) return;
    if (response === XMODEM.CAN)
      throw makeError('app.firmware.errors.deviceCancelled', {}, { message: 'Transfer cancelled by device' });
    if (attempt <= XMODEM_RETRIES) continue;
    if (response === XMODEM.NAK) {
      throw makeError(
        'app.firmware.errors.blockRefused',
        { block: number },
        {
          message: `Block ${number}: failed after ${XMODEM_RETRIES} retries (last response: 0x${response.toString(16)})`,
        },
      );
    }
    throw makeError(
      'app.firmware.errors.blockUnanswered',
      { block: number },
      { message: `Block ${number}: no response after ${XMODEM_RETRIES + 1} attempts` },
    );
  }
}

async function endTransmission(port: XmodemPort, now: () => number, deadlineMs: number): Promise<void> {
  try {
    for (let i = 0; i < EOT_ATTEMPTS; i++) {
      await port.write(Uint8Array.of(XMODEM.EOT));
      if ((await awaitResponse(port, now, deadlineMs)) === XMODEM.ACK) return;
    }
  } catch {
    // Every block was acknowledged; the checks after the transfer decide.
  }
}

/** Sends the whole image; fails with a message or with `XmodemAbortedError`. */
export async function xmodemSend(
  port: XmodemPort,
  data: Uint8Array,
  onProgress?: XmodemProgress,
  isAborted?: () => boolean,
  options: XmodemSendOptions = {},
): Promise<void> {
  if (data.length === 0) throw makeError('app.firmware.errors.emptyImage', {}, { message: 'Firmware binary is empty' });
  const now = options.timers?.now ?? realTimers.now;
  const deadlineMs = options.responseDeadlineMs ?? BLOCK_RESPONSE_DEADLINE_MS;
  const blockCount = xmodemBlockCount(data.length);
  await port.flush();
  for (let k = 1; k <= blockCount; k++) {
    if (isAborted?.()) {
      try {
        await writeCancel(port);
      } catch {
        // The cancel is best effort; the caller learns of the abort either way.
      }
      throw new XmodemAbortedError();
    }
    await sendBlock(port, buildXmodemFrame(data, k), now, deadlineMs);
    onProgress?.(k / blockCount, k, blockCount);
  }
  await endTransmission(port, now, deadlineMs);
}

/** True when every block was acknowledged, so only the end of transmission went wrong. */
export function isBenignXmodemFailure(ackedBlocks: number, blockCount: number): boolean {
  return blockCount > 0 && ackedBlocks >= blockCount;
}

/** Raises a transfer failure unless every block was acknowledged; a cancellation is always raised. */
export function assertXmodemTransferComplete(error: unknown, ackedBlocks: number, blockCount: number): void {
  if (error === undefined || error === null) return;
  if (error instanceof XmodemAbortedError) throw error;
  if (isBenignXmodemFailure(ackedBlocks, blockCount)) return;
  const message = error instanceof Error ? error.message : String(error);
  const keyed = error as KeyedError;
  throw makeError(
    'app.firmware.errors.transferStopped',
    {
      done: ackedBlocks,
      total: blockCount,
      reason: typeof keyed.i18nKey === 'string' ? { key: keyed.i18nKey, values: keyed.i18nParams ?? {} } : message,
    },
    { message: `XMODEM transfer stopped after ${ackedBlocks} of ${blockCount} blocks were acknowledged: ${message}` },
  );
}
