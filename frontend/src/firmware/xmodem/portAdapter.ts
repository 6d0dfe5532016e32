/**
 * Turns a link's `connection:data` events into a byte stream read one byte
 * at a time with a time-out. One adapter per transfer attempt.
 */
import { CONNECTION_EVENTS } from '@/platform';
import type { XmodemPort } from './sender';
import { realTimers, type TransferTimers } from './timers';
import { makeError } from '@/i18n/errors';

/** The part of a link the adapter uses. */
export interface XmodemLink {
  on(event: string, handler: (payload: unknown) => void): void;
  off(event: string, handler: (payload: unknown) => void): void;
  write(bytes: Uint8Array): Promise<void>;
}

interface Waiter {
  resolve(byte: number): void;
}

export class XmodemPortAdapter implements XmodemPort {
  private buffer: number[] = [];
  private head = 0;
  private waiter: Waiter | null = null;
  private readonly dataHandler = (payload: unknown): void => this.receive(payload);

  constructor(
    private readonly link: XmodemLink,
    private readonly timers: Pick<TransferTimers, 'setTimeout' | 'clearTimeout'> = realTimers,
  ) {
    link.on(CONNECTION_EVENTS.DATA, this.dataHandler);
  }

  private receive(payload: unknown): void {
    const data = (payload as { data?: ArrayLike<number> } | null)?.data;
    if (!data) return;
    for (let i = 0; i < data.length; i++) {
      const byte = data[i] & 0xff;
      const waiter = this.waiter;
      if (waiter) {
        this.waiter = null;
        waiter.resolve(byte);
      } else {
        this.buffer.push(byte);
      }
    }
  }

  write(bytes: Uint8Array): Promise<void> {
    return this.link.write(bytes);
  }

  readByte(timeoutMs: number): Promise<number> {
    if (this.head < this.buffer.length) {
      const byte = this.buffer[this.head++];
      if (this.head > 4096 && this.head * 2 > this.buffer.length) {
        this.buffer = this.buffer.slice(this.head);
        this.head = 0;
      }
      return Promise.resolve(byte);
    }
    return new Promise<number>((resolve, reject) => {
      const waiter: Waiter = {
        resolve: (byte) => {
          this.timers.clearTimeout(timer);
          resolve(byte);
        },
      };
      const timer = this.timers.setTimeout(() => {
        if (this.waiter === waiter) this.waiter = null;
        reject(makeError('app.firmware.errors.noAnswer', {}, { message: `readByte timeout after ${timeoutMs}ms` }));
      }, timeoutMs);
      this.waiter = waiter;
    });
  }

  /** Empties the buffer and drops the waiting reader (its read still fails at its time-out). */
  flush(): Promise<void> {
    this.buffer = [];
    this.head = 0;
    this.waiter = null;
    return Promise.resolve();
  }

  destroy(): void {
    this.link.off(CONNECTION_EVENTS.DATA, this.dataHandler);
    this.waiter = null;
    this.buffer = [];
    this.head = 0;
  }
}
