/**
 * The device end of the USB-HID carrier around a text answerer (normally a
 * QuellaSimulator): it takes frames as the host writes them, acknowledges
 * fragments, answers complete requests in frames and honours
 * acknowledgements and Stop frames. Faults can be injected to test the
 * host side's recovery. Reads never wait: with nothing queued they time out
 * at once.
 */
import { QuellaTimeoutError } from '@/devices/quella/errors';
import { makeError } from '@/i18n/errors';
import type { QuellaReportIo } from '@/devices/quella/hid/reportIo';
import {
  QUELLA_STOP_CS_FAIL,
  QuellaFrameFlag,
  QuellaReassembler,
  buildQuellaAck,
  buildQuellaStop,
  fragmentQuellaCommand,
  isQuellaAck,
  parseQuellaFrame,
} from '@/devices/quella/framing/hidFrame';

/** What the host says of a closed HID device (its words, for the log), shown as the device being gone. */
const closedError = () => makeError('app.quella.errors.deviceGone', {}, { message: 'hid have not opened' });

export type HidDeviceFault =
  /** The next frame sent to the host has a broken checksum. */
  | { kind: 'corrupt-out' }
  /** The next frame from the host is treated as damaged (answered with Stop "cs fail"). */
  | { kind: 'reject-in' }
  /** The device answers the next frame from the host with this Stop text. */
  | { kind: 'stop'; text: string }
  /** The next frame to the host is lost. */
  | { kind: 'drop-out' };

export class SimulatedQuellaHidDevice implements QuellaReportIo {
  /** Frames the host wrote, and frames the device queued, in order. */
  readonly fromHost: Uint8Array[] = [];
  readonly toHost: Uint8Array[] = [];
  private readonly queue: Uint8Array[] = [];
  private readonly faults: HidDeviceFault[] = [];
  private readonly rx = new QuellaReassembler();
  private reply: Uint8Array[] = [];
  private lastSent: Uint8Array | null = null;
  closed = false;

  constructor(private readonly answer: (text: string) => string) {}

  inject(...faults: HidDeviceFault[]): void {
    this.faults.push(...faults);
  }

  async write(frame: Uint8Array): Promise<void> {
    if (this.closed) throw closedError();
    this.fromHost.push(Uint8Array.from(frame));
    const fault = this.faults[0];
    if (fault?.kind === 'reject-in' || fault?.kind === 'stop') {
      this.faults.shift();
      this.send(buildQuellaStop(frame[2], fault.kind === 'stop' ? fault.text : QUELLA_STOP_CS_FAIL));
      return;
    }
    let parsed;
    try {
      parsed = parseQuellaFrame(frame);
    } catch {
      this.send(buildQuellaStop(frame[2] ?? 255, QUELLA_STOP_CS_FAIL));
      return;
    }
    if (parsed.flags === QuellaFrameFlag.Stop) {
      const text = new TextDecoder().decode(parsed.payload);
      if (text.startsWith(QUELLA_STOP_CS_FAIL) && this.lastSent) this.send(this.lastSent, true);
      else this.reply = [];
      return;
    }
    if (isQuellaAck(parsed) && !this.rx.open) {
      const next = this.reply.shift();
      if (next) this.send(next);
      return;
    }
    const message = this.rx.push(parsed);
    if (!message) {
      this.send(buildQuellaAck(parsed.seq));
      return;
    }
    const text = this.answer(new TextDecoder().decode(message));
    const frames = fragmentQuellaCommand(new TextEncoder().encode(text));
    this.send(frames[0]);
    this.reply = frames.slice(1);
  }

  async read(_timeoutMs: number): Promise<Uint8Array> {
    if (this.closed) throw closedError();
    const next = this.queue.shift();
    if (!next) throw new QuellaTimeoutError();
    return next;
  }

  async close(): Promise<void> {
    this.closed = true;
  }

  private send(frame: Uint8Array, resend = false): void {
    if (!resend) this.lastSent = frame;
    const fault = this.faults[0];
    if (fault?.kind === 'drop-out') {
      this.faults.shift();
      return;
    }
    let out = frame;
    if (fault?.kind === 'corrupt-out') {
      this.faults.shift();
      out = Uint8Array.from(frame);
      out[63] ^= 0xff;
    }
    this.toHost.push(out);
    this.queue.push(out);
  }
}
