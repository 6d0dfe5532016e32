/**
 * An XMODEM-1K receiver for tests and simulators: takes the bytes a sender
 * writes, answers ACK/NAK/CAN, keeps the received image, and fails at chosen
 * points.
 */
import { crc16Xmodem } from '@/firmware/crc16';
import { XMODEM, XMODEM_BLOCK_SIZE, XMODEM_FRAME_SIZE } from '@/firmware/xmodem/sender';

export interface XmodemReceiverFaults {
  /** NAK block n (1-based counter) this many times before taking it. */
  nakBlock?: { block: number; times: number };
  /** Never answer block n. */
  silentOnBlock?: number;
  /** Answer CAN instead of ACK to block n. */
  cancelOnBlock?: number;
  /** Send this many 'C' bytes before the answer to block 1. */
  floodBeforeFirstAck?: number;
  /** Never acknowledge EOT. */
  neverAckEot?: boolean;
}

export type ReceiverEvent = 'complete' | 'cancelled';

export class XmodemReceiver {
  private pending: number[] = [];
  private expected = 1;
  private naks = 0;
  private chunks: Uint8Array[] = [];
  readonly received: Uint8Array[] = [];
  cancelsSeen = 0;
  eotCount = 0;
  done = false;

  constructor(
    private readonly answer: (bytes: number[]) => void,
    public faults: XmodemReceiverFaults = {},
    private readonly onEvent: (event: ReceiverEvent) => void = () => undefined,
  ) {}

  /** The image bytes received so far (filler included). */
  image(): Uint8Array {
    const out = new Uint8Array(this.chunks.length * XMODEM_BLOCK_SIZE);
    this.chunks.forEach((chunk, i) => out.set(chunk, i * XMODEM_BLOCK_SIZE));
    return out;
  }

  /** Blocks taken so far. */
  get blocks(): number {
    return this.chunks.length;
  }

  feed(bytes: ArrayLike<number>): void {
    for (let i = 0; i < bytes.length; i++) this.pending.push(bytes[i] & 0xff);
    this.process();
  }

  private process(): void {
    while (this.pending.length > 0) {
      const first = this.pending[0];
      if (first === XMODEM.STX) {
        if (this.pending.length < XMODEM_FRAME_SIZE) return;
        const frame = this.pending.splice(0, XMODEM_FRAME_SIZE);
        this.takeFrame(frame);
        continue;
      }
      this.pending.shift();
      if (first === XMODEM.EOT) {
        this.eotCount++;
        if (this.faults.neverAckEot) continue;
        this.done = true;
        this.answer([XMODEM.ACK]);
        this.onEvent('complete');
      } else if (first === XMODEM.CAN) {
        this.cancelsSeen++;
        if (this.cancelsSeen >= 2) this.onEvent('cancelled');
      }
    }
  }

  private takeFrame(frame: number[]): void {
    const number = frame[1];
    const data = Uint8Array.from(frame.slice(3, 3 + XMODEM_BLOCK_SIZE));
    const crc = (frame[1027] << 8) | frame[1028];
    if (number !== 255 - frame[2] || crc !== crc16Xmodem(data)) {
      this.answer([XMODEM.NAK]);
      return;
    }
    // Block 1 well after the start is a new transfer (the sender gave up and began again).
    if (number === 1 && this.expected > 2) {
      this.chunks = [];
      this.expected = 1;
      this.naks = 0;
      this.done = false;
    }
    const k = this.expected;
    if (number === ((k - 1) & 0xff) && k > 1) {
      this.answer([XMODEM.ACK]);
      return;
    }
    if (number !== (k & 0xff)) {
      this.answer([XMODEM.NAK]);
      return;
    }
    if (this.faults.silentOnBlock === k) return;
    if (this.faults.cancelOnBlock === k) {
      this.answer([XMODEM.CAN, XMODEM.CAN]);
      this.onEvent('cancelled');
      return;
    }
    const nak = this.faults.nakBlock;
    if (nak && nak.block === k && this.naks < nak.times) {
      this.naks++;
      this.answer([XMODEM.NAK]);
      return;
    }
    this.chunks.push(data);
    this.received.push(data);
    this.expected++;
    const flood = k === 1 ? (this.faults.floodBeforeFirstAck ?? 0) : 0;
    this.answer([...new Array<number>(flood).fill(XMODEM.C), XMODEM.ACK]);
  }
}

/** A link whose far end is a receiver; answers arrive on a later microtask. */
export class ReceiverLink {
  private readonly handlers = new Set<(payload: unknown) => void>();
  readonly writes: Uint8Array[] = [];
  readonly receiver: XmodemReceiver;

  constructor(faults: XmodemReceiverFaults = {}) {
    this.receiver = new XmodemReceiver((bytes) => {
      queueMicrotask(() => this.emit(bytes));
    }, faults);
  }

  emit(bytes: ArrayLike<number>): void {
    const payload = { data: Uint8Array.from(bytes as ArrayLike<number>) };
    for (const handler of [...this.handlers]) handler(payload);
  }

  on(_event: string, handler: (payload: unknown) => void): void {
    this.handlers.add(handler);
  }

  off(_event: string, handler: (payload: unknown) => void): void {
    this.handlers.delete(handler);
  }

  write(bytes: Uint8Array): Promise<void> {
    this.writes.push(bytes.slice());
    this.receiver.feed(bytes);
    return Promise.resolve();
  }
}
