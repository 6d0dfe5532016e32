/**
 * The request queue of the Bluetooth LE carrier: one enveloped request at a
 * time with a gap of 150 ms between exchanges, per-command reply time-outs,
 * reassembly of notified packets and the separation of unprompted device
 * pushes from replies.
 */
import { QuellaBleFrameError, QuellaBleTransportError, QuellaCode } from '@/devices/quella/errors';
import { commandName, parseEnvelope } from '@/devices/quella/protocol/envelope';
import { QUELLA_BLE_MAX_TEXT, QuellaBleReassembler, fragmentQuellaBleText, parseQuellaBlePacket } from './bleFrame';
import type { FrameDirection } from './hidTransfer';

export const QUELLA_BLE_DEFAULT_TIMEOUT_MS = 1000;
export const QUELLA_BLE_MIN_GAP_MS = 150;
export const QUELLA_BLE_COMMAND_TIMEOUTS: Readonly<Record<string, number>> = Object.freeze({
  enableConfig: 6000,
  resetPartConfig: 7000,
  resetConfig: 5000,
  getAllConfig: 10000,
  setAllConfig: 30000,
});
/** Reply keys that the device also sends on its own. */
export const QUELLA_PUSHED_KEYS: readonly string[] = [
  'usbin',
  'changing_config',
  'bassvolume',
  'current_config',
  'mainvolume',
  'mainmute',
];

export interface QuellaBleIo {
  write(bytes: Uint8Array): Promise<void>;
  subscribe(listener: (bytes: Uint8Array) => void): () => void;
  close?(): Promise<void> | void;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface QuellaBleRequestQueueOptions {
  defaultTimeoutMs?: number;
  minRequestGapMs?: number;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  timers?: Timers;
  onFrame?: (direction: FrameDirection, bytes: Uint8Array) => void;
  onAsync?: (text: string) => void;
  onBinary?: (bytes: Uint8Array) => void;
}

const normalise = (s: string) => s.replace(/[^A-Za-z0-9]/g, '').toLowerCase();

/** Whether a reply is a push the device sent on its own rather than the answer to `pendingCommand`. */
export function isUnpromptedPush(replyPayload: string, pendingCommand: string): boolean {
  const key = commandName(replyPayload);
  if (!QUELLA_PUSHED_KEYS.includes(key)) return false;
  const pending = normalise(commandName(pendingCommand));
  return pending !== normalise(`get${key}`) && pending !== normalise(`set${key}`);
}

interface Pending {
  id: number;
  command: string;
  resolve: (text: string) => void;
  reject: (error: Error) => void;
}

export class QuellaBleRequestQueue {
  private chain: Promise<unknown> = Promise.resolve();
  private pending: Pending | null = null;
  private queued = 0;
  private closed = false;
  private lostError: QuellaBleTransportError | null = null;
  private lastEnd = -Infinity;
  private lastRxError: string | null = null;
  private readonly reassembler: QuellaBleReassembler;
  private readonly unsubscribe: () => void;
  private readonly now: () => number;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly timers: Timers;

  constructor(
    private readonly io: QuellaBleIo,
    private readonly options: QuellaBleRequestQueueOptions = {},
  ) {
    this.now = options.now ?? Date.now;
    this.timers = options.timers ?? realTimers;
    this.sleep = options.sleep ?? ((ms) => new Promise((r) => this.timers.setTimeout(r, ms)));
    this.reassembler = new QuellaBleReassembler(this.now);
    this.unsubscribe = io.subscribe((bytes) => this.received(bytes));
  }

  /** True while a request is in flight or waiting. */
  get busy(): boolean {
    return this.queued > 0;
  }

  request(text: string): Promise<string> {
    this.queued++;
    const run = this.chain.then(() => this.run(text)).finally(() => this.queued--);
    this.chain = run.catch(() => undefined);
    return run;
  }

  /** Fails the pending and every later request with "link lost". */
  fail(message: string): void {
    this.lostError = new QuellaBleTransportError(QuellaCode.linkLost, message);
    this.pending?.reject(this.lostError);
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    this.pending?.reject(new QuellaBleTransportError('closed', 'Quella BLE queue closed'));
    this.unsubscribe();
    await this.io.close?.();
  }

  private async run(text: string): Promise<string> {
    if (this.closed) throw new QuellaBleTransportError('closed', 'Quella BLE queue closed');
    if (this.lostError) throw this.lostError;
    const envelope = parseEnvelope(text);
    if (!envelope) {
      throw new QuellaBleTransportError('protocol', `Quella BLE request lacks the "id::" envelope: "${text}"`);
    }
    const wait = this.lastEnd + (this.options.minRequestGapMs ?? QUELLA_BLE_MIN_GAP_MS) - this.now();
    if (wait > 0) await this.sleep(wait);
    if (this.closed) throw new QuellaBleTransportError('closed', 'Quella BLE queue closed');
    if (this.lostError) throw this.lostError;
    const bytes = new TextEncoder().encode(text);
    if (bytes.length > QUELLA_BLE_MAX_TEXT) {
      throw new QuellaBleTransportError(
        QuellaCode.payloadTooLong,
        `${bytes.length} B exceeds the ${QUELLA_BLE_MAX_TEXT} B BLE ceiling`,
      );
    }
    const packets = fragmentQuellaBleText(bytes);
    const name = commandName(envelope.payload);
    const timeoutMs =
      QUELLA_BLE_COMMAND_TIMEOUTS[name] ?? this.options.defaultTimeoutMs ?? QUELLA_BLE_DEFAULT_TIMEOUT_MS;
    try {
      return await new Promise<string>((resolve, reject) => {
        const timer = this.timers.setTimeout(() => {
          this.reassembler.reset();
          const rx = this.lastRxError ? ` (last RX error: ${this.lastRxError})` : '';
          reject(
            new QuellaBleTransportError('timeout', `no reply to "${envelope.payload}" within ${timeoutMs} ms${rx}`),
          );
        }, timeoutMs);
        const settle =
          <T>(fn: (v: T) => void) =>
          (v: T) => {
            this.timers.clearTimeout(timer);
            this.pending = null;
            fn(v);
          };
        this.pending = { id: envelope.id, command: envelope.payload, resolve: settle(resolve), reject: settle(reject) };
        void (async () => {
          for (const packet of packets) {
            if (this.pending?.id !== envelope.id) return;
            this.options.onFrame?.('tx', packet);
            await this.io.write(packet);
          }
        })().catch((error: unknown) => this.pending?.reject(error instanceof Error ? error : new Error(String(error))));
      });
    } finally {
      this.pending = null;
      this.lastEnd = this.now();
    }
  }

  private received(bytes: Uint8Array): void {
    this.options.onFrame?.('rx', bytes);
    let message;
    try {
      message = this.reassembler.push(parseQuellaBlePacket(bytes));
    } catch (error) {
      const code = error instanceof QuellaBleFrameError ? error.code : 'protocol';
      this.lastRxError = code;
      console.warn('[Quella BLE] dropped frame:', error);
      return;
    }
    if (!message) return;
    if (message.binary) {
      if (this.options.onBinary) this.options.onBinary(message.payload);
      else console.warn(`[Quella BLE] ignoring an unexpected ${message.payload.length} B binary message`);
      return;
    }
    const text = new TextDecoder('utf-8', { fatal: false }).decode(message.payload);
    const envelope = parseEnvelope(text);
    const pending = this.pending;
    if (pending && envelope && envelope.id === pending.id && !isUnpromptedPush(envelope.payload, pending.command)) {
      this.lastRxError = null;
      pending.resolve(text);
      return;
    }
    this.options.onAsync?.(text);
  }
}
