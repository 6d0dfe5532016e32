/**
 * The link bridge between windows: the window that holds a link of a family
 * that lends its links (the plugin's `lending`) lends it to other windows of
 * the application. The owner relays bytes between its link and its clients;
 * a client behaves towards its engine like any link.
 *
 * Everything travels as window-addressed events. The host stamps the label
 * of the window that really sent each event as `sender`; both sides trust
 * only that label, so no page can write to a device by naming another
 * window, nor close or feed a client by naming its owner.
 */
import { CONNECTION_EVENTS, ConnectionListeners, ConnectionType, type ConnectionEventHandler } from '@/platform';
import { makeError } from '@/i18n/errors';

export const LINK_BRIDGE_EVENTS = Object.freeze({
  hello: 'link-bridge:hello',
  welcome: 'link-bridge:welcome',
  refused: 'link-bridge:refused',
  write: 'link-bridge:write',
  data: 'link-bridge:data',
  bye: 'link-bridge:bye',
  closed: 'link-bridge:closed',
});

export const HELLO_TIMEOUT_MS = 5000;
const TAG = '[LinkBridge]';

type Unlisten = () => void;

/** Window events: the own label, sending to one window, listening in this one. */
export interface WindowEvents {
  self(): string;
  emitTo(label: string, event: string, payload: Record<string, unknown>): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> | Unlisten;
}

/** The link object an owner lends. */
export interface BridgedLink {
  on(event: string, handler: ConnectionEventHandler): void;
  off(event: string, handler: ConnectionEventHandler): void;
  write(bytes: Uint8Array): Promise<void>;
}

export interface LentLink {
  conn: BridgedLink;
  family: number;
  kind: string;
  handle: string;
}

interface Logger {
  warn(...args: unknown[]): void;
}

const asRecord = (payload: unknown): Record<string, unknown> | null =>
  payload && typeof payload === 'object' && !Array.isArray(payload) ? (payload as Record<string, unknown>) : null;

/** The window that really sent an event, as the host stamped it. */
export function senderOf(payload: unknown): string | null {
  const sender = asRecord(payload)?.sender;
  return typeof sender === 'string' && sender !== '' ? sender : null;
}

const isByteList = (value: unknown): value is number[] =>
  Array.isArray(value) && value.every((b) => Number.isInteger(b) && b >= 0 && b <= 255);

export function connectionTypeOfKind(kind: string): ConnectionType {
  if (kind === 'serial') return ConnectionType.SERIAL;
  if (kind === 'bluetooth') return ConnectionType.BLUETOOTH;
  if (kind === 'wifi') return ConnectionType.WIFI;
  return ConnectionType.UNKNOWN;
}

/** Subscribes to several window events; resolves once all listen. */
async function listenAll(
  events: WindowEvents,
  handlers: Record<string, (payload: unknown) => void>,
): Promise<Unlisten> {
  const stops = await Promise.all(Object.entries(handlers).map(([event, handler]) => events.listen(event, handler)));
  return () => stops.forEach((stop) => stop());
}

// ── Owner ────────────────────────────────────────────────────────────────────

export class LinkBridgeOwner {
  private readonly clients = new Set<string>();
  private started = false;
  private closed = false;
  private stopListening: Unlisten | null = null;
  private readonly onData: ConnectionEventHandler = (payload) => {
    const data = (asRecord(payload)?.data ?? null) as ArrayLike<number> | null;
    if (!data) return;
    const type = (asRecord(payload)?.type as string | undefined) ?? connectionTypeOfKind(this.link.kind);
    const message = { owner: this.events.self(), bytes: Array.from(data), type };
    for (const client of this.clients)
      void this.events.emitTo(client, LINK_BRIDGE_EVENTS.data, message).catch(() => undefined);
  };
  private readonly onDisconnected: ConnectionEventHandler = () => this.close("the owner's link went down");

  constructor(
    private readonly events: WindowEvents,
    readonly link: LentLink,
    private readonly log: Logger = console,
  ) {}

  get clientCount(): number {
    return this.clients.size;
  }

  get isClosed(): boolean {
    return this.closed;
  }

  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    const stop = await listenAll(this.events, {
      [LINK_BRIDGE_EVENTS.hello]: (payload) => this.hello(payload),
      [LINK_BRIDGE_EVENTS.write]: (payload) => this.write(payload),
      [LINK_BRIDGE_EVENTS.bye]: (payload) => {
        const client = this.verifiedClient(payload);
        if (client) this.clients.delete(client);
      },
    });
    if (this.closed) {
      stop();
      return;
    }
    this.stopListening = stop;
    this.link.conn.on(CONNECTION_EVENTS.DATA, this.onData);
    this.link.conn.on(CONNECTION_EVENTS.DISCONNECTED, this.onDisconnected);
  }

  /** The client a message comes from: the host-stamped sender, which must match any `client` it names. */
  private verifiedClient(payload: unknown): string | null {
    const sender = senderOf(payload);
    const named = asRecord(payload)?.client;
    if (!sender || (named !== undefined && named !== sender) || sender === this.events.self()) return null;
    return sender;
  }

  private hello(payload: unknown): void {
    if (this.closed) return;
    const client = this.verifiedClient(payload);
    if (!client) return;
    this.clients.add(client);
    const { family, kind, handle } = this.link;
    const welcome = { owner: this.events.self(), family, kind, handle, type: connectionTypeOfKind(kind) };
    this.events
      .emitTo(client, LINK_BRIDGE_EVENTS.welcome, welcome)
      .catch((error: unknown) => this.log.warn(`${TAG} welcome to ${client} failed:`, error));
  }

  private write(payload: unknown): void {
    if (this.closed) return;
    const client = this.verifiedClient(payload);
    const bytes = asRecord(payload)?.bytes;
    if (!client || !this.clients.has(client) || !isByteList(bytes)) return;
    this.link.conn
      .write(Uint8Array.from(bytes))
      .catch((error: unknown) => this.log.warn(`${TAG} write for ${client} failed:`, error));
  }

  close(reason: string): void {
    if (this.closed) return;
    this.closed = true;
    const message = { owner: this.events.self(), reason };
    for (const client of this.clients)
      void this.events.emitTo(client, LINK_BRIDGE_EVENTS.closed, message).catch(() => undefined);
    this.clients.clear();
    this.link.conn.off(CONNECTION_EVENTS.DATA, this.onData);
    this.link.conn.off(CONNECTION_EVENTS.DISCONNECTED, this.onDisconnected);
    this.stopListening?.();
    this.stopListening = null;
  }
}

// ── Client ───────────────────────────────────────────────────────────────────

export interface BridgeInfo {
  family: number;
  kind: string;
  handle: string | null;
}

const NOT_OPEN = 'bridge to the owner window is not open';
const OWN_LINK_ONLY = 'a linked window speaks through its owner\u2019s link';

export class LinkBridgeClient {
  private info: BridgeInfo | null = null;
  private type: ConnectionType = ConnectionType.UNKNOWN;
  private stopListening: Unlisten | null = null;
  private readonly listeners = new ConnectionListeners((event) => `[LinkBridge ${event}] listener threw:`);
  private waiting: { resolve: (info: BridgeInfo) => void; reject: (error: Error) => void } | null = null;

  constructor(
    private readonly events: WindowEvents,
    readonly owner: string,
    private readonly helloTimeoutMs = HELLO_TIMEOUT_MS,
    private readonly log: Logger = console,
  ) {}

  /** Events count only when the owner window itself sent them. */
  private fromOwner(payload: unknown): Record<string, unknown> | null {
    const record = asRecord(payload);
    return record && record.owner === this.owner && senderOf(payload) === this.owner ? record : null;
  }

  async attach(): Promise<BridgeInfo> {
    if (this.info) return this.info;
    this.stopListening?.();
    this.stopListening = await listenAll(this.events, {
      [LINK_BRIDGE_EVENTS.welcome]: (payload) => {
        const p = this.fromOwner(payload);
        if (!p || !this.waiting) return;
        this.type = (p.type as ConnectionType) ?? ConnectionType.UNKNOWN;
        const info: BridgeInfo = {
          family: Number(p.family),
          kind: String(p.kind ?? ''),
          handle: typeof p.handle === 'string' ? p.handle : null,
        };
        this.info = info;
        const waiting = this.waiting;
        this.waiting = null;
        waiting.resolve(info);
        this.emit(CONNECTION_EVENTS.CONNECTED, { type: this.type });
      },
      [LINK_BRIDGE_EVENTS.refused]: (payload) => {
        const p = this.fromOwner(payload);
        if (!p || !this.waiting) return;
        const waiting = this.waiting;
        this.waiting = null;
        const reason = typeof p.reason === 'string' && p.reason ? p.reason : 'the owner refused the link';
        waiting.reject(makeError('app.linkBridge.errors.refused', {}, { message: reason }));
      },
      [LINK_BRIDGE_EVENTS.data]: (payload) => {
        const p = this.fromOwner(payload);
        if (!p || !this.info || !isByteList(p.bytes)) return;
        this.emit(CONNECTION_EVENTS.DATA, { data: Uint8Array.from(p.bytes), type: p.type ?? this.type });
      },
      [LINK_BRIDGE_EVENTS.closed]: (payload) => {
        const p = this.fromOwner(payload);
        if (!p) return;
        const reason = typeof p.reason === 'string' ? p.reason : '';
        const wasAttached = this.info !== null;
        this.detach();
        this.log.warn(`${TAG} link to ${this.owner} is gone: ${reason}`);
        this.waiting?.reject(
          makeError('app.linkBridge.errors.closed', {}, { message: reason || `window ${this.owner} closed the link` }),
        );
        this.waiting = null;
        if (wasAttached) this.emit(CONNECTION_EVENTS.DISCONNECTED, { reason });
      },
    });
    return new Promise<BridgeInfo>((resolve, reject) => {
      const timer = setTimeout(() => {
        if (!this.waiting) return;
        this.waiting = null;
        this.detach();
        reject(
          makeError(
            'app.linkBridge.errors.noAnswer',
            {},
            { message: `window ${this.owner} did not answer \u2014 is it still connected?` },
          ),
        );
      }, this.helloTimeoutMs);
      this.waiting = {
        resolve: (info) => {
          clearTimeout(timer);
          resolve(info);
        },
        reject: (error) => {
          clearTimeout(timer);
          this.detach();
          reject(error);
        },
      };
      this.events
        .emitTo(this.owner, LINK_BRIDGE_EVENTS.hello, { client: this.events.self() })
        .catch((error: unknown) => {
          this.waiting?.reject(error instanceof Error ? error : new Error(String(error)));
          this.waiting = null;
        });
    });
  }

  private detach(): void {
    this.info = null;
    this.type = ConnectionType.UNKNOWN;
    this.stopListening?.();
    this.stopListening = null;
  }

  // ── The link-object contract ─────────────────────────────────────────────

  async connectSerial(): Promise<void> {
    await this.attach();
  }

  async connectBle(): Promise<void> {
    throw new Error(OWN_LINK_ONLY);
  }

  async connectWifi(): Promise<void> {
    throw new Error(OWN_LINK_ONLY);
  }

  async listDevices(): Promise<never[]> {
    return [];
  }

  async write(bytes: Uint8Array | readonly number[]): Promise<void> {
    if (!this.info) throw new Error(NOT_OPEN);
    await this.events.emitTo(this.owner, LINK_BRIDGE_EVENTS.write, {
      client: this.events.self(),
      bytes: Array.from(bytes),
    });
  }

  async disconnect(): Promise<void> {
    if (this.info) {
      this.info = null;
      await this.events
        .emitTo(this.owner, LINK_BRIDGE_EVENTS.bye, { client: this.events.self() })
        .catch(() => undefined);
    }
    this.detach();
  }

  async isConnected(): Promise<boolean> {
    return this.info !== null;
  }

  async getConnectionType(): Promise<ConnectionType> {
    return this.info ? this.type : ConnectionType.UNKNOWN;
  }

  on(event: string, handler: ConnectionEventHandler): void {
    this.listeners.on(event, handler);
  }

  off(event: string, handler: ConnectionEventHandler): void {
    this.listeners.off(event, handler);
  }

  removeAllListeners(): void {
    this.listeners.clear();
  }

  private emit(event: string, payload: unknown): void {
    this.listeners.emit(event, payload);
  }
}
