/**
 * The request/reply channel of the text protocol: numbers every request,
 * checks the envelope of its reply, classifies the payload and turns the
 * device's refusals into typed errors. Requests run one at a time; those of
 * the background lane (meter polls) go out only when no foreground request
 * (a user's write or read) is waiting.
 */
import { QuellaProtocolError, errorCode } from '@/devices/quella/errors';
import { QuellaRequestIds, buildEnvelope, parseEnvelope } from './envelope';
import { maskQuellaSecrets } from './commands';
import { CMD_NOT_FOUND, classifyReply, type QuellaReply } from './replies';

export interface QuellaTextLink {
  request(text: string): Promise<string>;
  close?(): Promise<void> | void;
}

export type TrafficDirection = 'tx' | 'rx';
export type Lane = 'foreground' | 'background';

export interface QuellaProtocolOptions {
  /** Every request and reply text, with password digests masked. */
  onTraffic?: (direction: TrafficDirection, text: string) => void;
  guardBeforeIdentify?: boolean;
  silenceMeansUnknown?: boolean;
  maxConsecutiveSilence?: number;
  idStart?: number;
}

export interface QuellaExchange {
  id: number;
  command: string;
  payload: string;
  classified: QuellaReply;
}

export interface SendOptions {
  lane?: Lane;
}

export interface QueryOptions extends SendOptions {
  tolerateNotFound?: boolean;
}

const ALLOWED_BEFORE_IDENTIFY = ['devInfo?', 'devType?', 'checkPassword?', 'resetConfig?'];

export class QuellaProtocol {
  private readonly ids: QuellaRequestIds;
  private identified = false;
  private closed = false;
  private silence = 0;
  private running = false;
  private readonly waiting: Record<Lane, Array<() => void>> = { foreground: [], background: [] };

  constructor(
    private readonly link: QuellaTextLink,
    private readonly options: QuellaProtocolOptions = {},
  ) {
    this.ids = new QuellaRequestIds(options.idStart ?? 0);
  }

  markIdentified(): void {
    this.identified = true;
  }

  isIdentified(): boolean {
    return this.identified;
  }

  /** Foreground requests waiting or running (a background poll should step aside). */
  get foregroundPending(): number {
    return this.waiting.foreground.length;
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await this.link.close?.();
  }

  private acquire(lane: Lane): Promise<void> {
    if (!this.running) {
      this.running = true;
      return Promise.resolve();
    }
    return new Promise((resolve) => this.waiting[lane].push(resolve));
  }

  private release(): void {
    const next = this.waiting.foreground.shift() ?? this.waiting.background.shift();
    if (next) next();
    else this.running = false;
  }

  async send(command: string, options: SendOptions = {}): Promise<QuellaExchange> {
    if (this.closed) throw new QuellaProtocolError('closed', 'Quella protocol closed');
    if (
      (this.options.guardBeforeIdentify ?? true) &&
      !this.identified &&
      !ALLOWED_BEFORE_IDENTIFY.some((p) => command.startsWith(p))
    ) {
      throw new QuellaProtocolError('not-identified', `"${command}" is not allowed before devInfo succeeded`);
    }
    await this.acquire(options.lane ?? 'foreground');
    try {
      if (this.closed) throw new QuellaProtocolError('closed', 'Quella protocol closed');
      const id = this.ids.take();
      const text = buildEnvelope(id, command);
      this.options.onTraffic?.('tx', maskQuellaSecrets(text));
      const reply = await this.link.request(text);
      this.options.onTraffic?.('rx', maskQuellaSecrets(reply));
      const envelope = parseEnvelope(reply);
      if (!envelope)
        throw new QuellaProtocolError(
          'malformed-reply',
          `reply lacks the "id::" envelope: "${maskQuellaSecrets(reply)}"`,
        );
      if (envelope.id !== id) throw new QuellaProtocolError('id-mismatch', `sent ${id}, reply carries ${envelope.id}`);
      return { id, command, payload: envelope.payload, classified: classifyReply(envelope.payload) };
    } finally {
      this.release();
    }
  }

  async query(command: string, options: QueryOptions = {}): Promise<QuellaExchange> {
    let exchange: QuellaExchange;
    try {
      exchange = await this.send(command, options);
    } catch (error) {
      if (errorCode(error) === 'timeout' && this.options.silenceMeansUnknown && options.tolerateNotFound) {
        this.silence++;
        const max = this.options.maxConsecutiveSilence ?? 8;
        if (this.silence > max) {
          throw new QuellaProtocolError(
            'link-silent',
            `${this.silence} commands in a row went unanswered, ending at "${command}" — the link is gone, not the feature`,
          );
        }
        console.warn(
          `[Quella] no reply to "${maskQuellaSecrets(command)}" — treating it as unimplemented on this firmware`,
        );
        return { id: -1, command, payload: CMD_NOT_FOUND, classified: { kind: 'cmdNotFound' } };
      }
      throw error;
    }
    this.silence = 0;
    if (exchange.classified.kind === 'pwdCheckFail') {
      throw new QuellaProtocolError('pwd-check-fail', `session locked while sending "${maskQuellaSecrets(command)}"`);
    }
    if (exchange.classified.kind === 'cmdNotFound' && !options.tolerateNotFound) {
      throw new QuellaProtocolError('cmd-not-found', `"${maskQuellaSecrets(command)}" unknown on this firmware`);
    }
    return exchange;
  }
}
