/**
 * One request/reply exchange over the HID carrier: fragments out with an
 * acknowledgement after each but the last, the reply in with an
 * acknowledgement after each frame that does not complete it, and the
 * checksum/Stop recovery with a budget of three incidents per exchange.
 */
import { QuellaFrameError, QuellaTimeoutError, QuellaTransportError, QuellaCode } from '@/devices/quella/errors';
import type { QuellaReportIo } from '@/devices/quella/hid/reportIo';
import {
  QUELLA_FRAGMENT_TIMEOUT_MS,
  QUELLA_RESPONSE_TIMEOUT_MS,
  QUELLA_RETRIES,
  QUELLA_RX_CAPACITY,
  QUELLA_SINGLE_SEQ,
  QUELLA_STOP_CS_FAIL,
  QUELLA_STOP_ERROR,
  QuellaFrameFlag,
  QuellaReassembler,
  buildQuellaAck,
  buildQuellaStop,
  fragmentQuellaCommand,
  isQuellaAck,
  parseQuellaFrame,
  type QuellaFrame,
} from './hidFrame';

export type FrameDirection = 'tx' | 'rx';

export interface QuellaHidTransferOptions {
  rxCapacity?: number;
  fragmentTimeoutMs?: number;
  responseTimeoutMs?: number;
  onFrame?: (direction: FrameDirection, bytes: Uint8Array) => void;
}

type Read = { kind: 'frame'; frame: QuellaFrame } | { kind: 'cs fail'; bytes: Uint8Array };

const hex = (n: number) => n.toString(16).padStart(2, '0');

export class QuellaHidTransfer {
  private chain: Promise<unknown> = Promise.resolve();
  private readonly rxCapacity: number;
  private readonly fragmentTimeoutMs: number;
  private readonly responseTimeoutMs: number;

  constructor(
    private readonly io: QuellaReportIo,
    private readonly options: QuellaHidTransferOptions = {},
  ) {
    this.rxCapacity = options.rxCapacity ?? QUELLA_RX_CAPACITY;
    this.fragmentTimeoutMs = options.fragmentTimeoutMs ?? QUELLA_FRAGMENT_TIMEOUT_MS;
    this.responseTimeoutMs = options.responseTimeoutMs ?? QUELLA_RESPONSE_TIMEOUT_MS;
  }

  /** Sends a command and resolves with the reply's bytes; exchanges run one at a time in call order. */
  exchange(command: Uint8Array, rxCapacity = this.rxCapacity): Promise<Uint8Array> {
    const run = this.chain.then(() => this.run(command, rxCapacity));
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async write(bytes: Uint8Array): Promise<void> {
    this.options.onFrame?.('tx', bytes);
    await this.io.write(bytes);
  }

  private async read(timeoutMs: number): Promise<Read> {
    let bytes: Uint8Array;
    try {
      bytes = await this.io.read(timeoutMs);
    } catch (error) {
      if (error instanceof QuellaTimeoutError) throw error;
      throw new QuellaTransportError(QuellaCode.hidReadFail, error instanceof Error ? error.message : String(error));
    }
    this.options.onFrame?.('rx', bytes);
    try {
      return { kind: 'frame', frame: parseQuellaFrame(bytes) };
    } catch (error) {
      if (error instanceof QuellaFrameError && error.code === 'cs fail') return { kind: 'cs fail', bytes };
      throw new QuellaTransportError('protocol', (error as Error).message);
    }
  }

  private async run(command: Uint8Array, rxCapacity: number): Promise<Uint8Array> {
    const fragments = fragmentQuellaCommand(command);
    let retries = QUELLA_RETRIES;

    const localChecksumFailure = async (bytes: Uint8Array) => {
      const seq = bytes.length >= 3 ? bytes[2] : QUELLA_SINGLE_SEQ;
      if (retries <= 0) {
        await this.write(buildQuellaStop(seq, QUELLA_STOP_ERROR));
        throw new QuellaTransportError(QuellaCode.transmissionInterrupted, 'cs fail (retries exhausted)');
      }
      await this.write(buildQuellaStop(seq, QUELLA_STOP_CS_FAIL));
      retries--;
    };

    /** Handles a Stop from the device; resends `pending` when it reports a checksum failure. */
    const stop = async (frame: QuellaFrame, pending: Uint8Array | null) => {
      retries--;
      const text = new TextDecoder().decode(frame.payload);
      if (text.startsWith(QUELLA_STOP_ERROR) || retries < 0) {
        throw new QuellaTransportError(QuellaCode.transmissionInterrupted, `device stopped the transfer: ${text}`);
      }
      if (text.startsWith(QUELLA_STOP_CS_FAIL) && pending) {
        await this.write(pending);
        return;
      }
      throw new QuellaTransportError('protocol', `unexpected control frame: ${text}`);
    };

    for (let i = 0; i < fragments.length; i++) {
      await this.write(fragments[i]);
      if (i === fragments.length - 1) break;
      for (;;) {
        const got = await this.read(this.fragmentTimeoutMs);
        if (got.kind === 'cs fail') {
          await localChecksumFailure(got.bytes);
          continue;
        }
        if (isQuellaAck(got.frame)) break;
        if (got.frame.flags === QuellaFrameFlag.Stop) {
          await stop(got.frame, fragments[i]);
          continue;
        }
        throw new QuellaTransportError(
          'protocol',
          `unexpected frame while awaiting fragment ACK (flags 0x${hex(got.frame.flags)})`,
        );
      }
    }

    // The device may report that the last frame it got from us (the final
    // fragment, later an acknowledgement) arrived damaged; it is sent again.
    let resend: Uint8Array = fragments[fragments.length - 1];
    let replyStarted = false;
    const reassembler = new QuellaReassembler(rxCapacity);
    for (;;) {
      const got = await this.read(replyStarted ? this.fragmentTimeoutMs : this.responseTimeoutMs);
      if (got.kind === 'cs fail') {
        await localChecksumFailure(got.bytes);
        continue;
      }
      const frame = got.frame;
      if (frame.flags === QuellaFrameFlag.Stop) {
        await stop(frame, resend);
        continue;
      }
      if (isQuellaAck(frame) && !reassembler.open) continue;
      replyStarted = true;
      const message = reassembler.push(frame);
      if (message) return message;
      resend = buildQuellaAck(frame.seq);
      await this.write(resend);
    }
  }
}

/** The text link over a HID transfer: UTF-8 out, UTF-8 in (bad sequences replaced, never failing). */
export class QuellaHidTextLink {
  private readonly encoder = new TextEncoder();
  private readonly decoder = new TextDecoder('utf-8', { fatal: false });

  constructor(readonly transfer: QuellaHidTransfer) {}

  async request(text: string): Promise<string> {
    const reply = await this.transfer.exchange(this.encoder.encode(text));
    return this.decoder.decode(reply);
  }
}
