/**
 * The Quella engine: one session at a time behind events that the plugin
 * and pages listen to. Writes resolve once the device confirmed them and the
 * value was read back; meter polls go through the background lane so that
 * they never hold up the user's writes.
 */
import { makeError } from '@/i18n/errors';
import { QUELLA_DEFAULT_NAME, type QuellaCapabilities, type QuellaModel } from '@/devices/quella/model/catalogue';
import {
  QuellaProtocol,
  type Lane,
  type QuellaExchange,
  type QuellaTextLink,
  type TrafficDirection,
} from '@/devices/quella/protocol/protocol';
import { QuellaSession, type HelloVerb, type QuellaIdentity } from '@/devices/quella/session/session';
import type { QuellaDeviceState } from '@/devices/quella/session/state';
import { EngineListeners, type FamilyEngineEvents } from '@/sessions';

export interface QuellaEngineState {
  connected: boolean;
  hydrated: boolean;
  hydrating: boolean;
  model: QuellaModel | null;
  name: string;
  firmware: string | null;
  serial: string | null;
  capabilities: QuellaCapabilities | null;
  hydration: { done: number; total: number };
}

export interface QuellaEngineEvents extends Pick<FamilyEngineEvents, 'presetReplaced'> {
  connected: QuellaIdentity;
  stateLoaded: QuellaDeviceState | null;
  disconnected: undefined;
  hydration: { done: number; total: number };
  presetReplaced: { reason: 'reset' | 'recall' };
}
export type QuellaEngineEvent = keyof QuellaEngineEvents;

export interface AttachOptions {
  onTraffic?: (direction: TrafficDirection, text: string) => void;
  silenceMeansUnknown?: boolean;
  password?: string;
  helloVerb?: HelloVerb;
  /** The kind of link (meter polling is slower over Bluetooth LE). */
  linkKind?: string;
}

const INITIAL: QuellaEngineState = Object.freeze({
  connected: false,
  hydrated: false,
  hydrating: false,
  model: null,
  name: QUELLA_DEFAULT_NAME,
  firmware: null,
  serial: null,
  capabilities: null,
  hydration: { done: 0, total: 0 },
});

export class QuellaDSP {
  private session: QuellaSession | null = null;
  private current: QuellaEngineState = INITIAL;
  private readonly listeners = new EngineListeners<QuellaEngineEvents>((event, error) =>
    console.error(`[QuellaDSP] ${event} listener threw:`, error),
  );
  private readonly unhandled: Array<{ key: string; data: string }> = [];
  private writesInFlight = 0;
  /** The kind of the attached link, or null. */
  linkKind: string | null = null;

  on<E extends QuellaEngineEvent>(event: E, handler: (payload: QuellaEngineEvents[E]) => void): () => void {
    return this.listeners.on(event, handler);
  }

  private emit<E extends QuellaEngineEvent>(event: E, payload: QuellaEngineEvents[E]): void {
    this.listeners.dispatch(event, payload);
  }

  private patch(change: Partial<QuellaEngineState>): void {
    this.current = { ...this.current, ...change };
  }

  get state(): QuellaEngineState {
    return this.current;
  }

  async attach(link: QuellaTextLink, options: AttachOptions = {}): Promise<QuellaIdentity> {
    const existing = this.session?.who();
    if (this.session && existing) return existing;
    this.patch({ hydrating: true, hydration: { done: 0, total: 0 } });
    this.emit('hydration', { done: 0, total: 0 });
    const protocol = new QuellaProtocol(link, {
      onTraffic: options.onTraffic,
      silenceMeansUnknown: options.silenceMeansUnknown,
    });
    const session = new QuellaSession(protocol, {
      password: options.password,
      helloVerb: options.helloVerb,
      allowWrites: true,
      onProgress: (done, total) => {
        this.patch({ hydration: { done, total } });
        this.emit('hydration', { done, total });
      },
      onUnhandled: (key, data) => {
        this.unhandled.push({ key, data });
        if (this.unhandled.length > 200) this.unhandled.shift();
      },
    });
    this.session = session;
    this.linkKind = options.linkKind ?? null;
    let identity: QuellaIdentity;
    try {
      identity = await session.connect();
    } catch (error) {
      if (this.session === session) this.session = null;
      this.patch({ hydrating: false, hydration: { done: 0, total: 0 } });
      this.emit('hydration', { done: 0, total: 0 });
      await protocol.close().catch(() => undefined);
      throw error;
    }
    this.patch({
      connected: true,
      hydrated: true,
      hydrating: false,
      model: identity.model,
      name: identity.model.label,
      firmware: `${identity.info.fwVersion} (${identity.info.fwBuild})`,
      serial: identity.info.serial,
      capabilities: identity.caps,
    });
    this.emit('connected', identity);
    this.emit('stateLoaded', session.state);
    return identity;
  }

  detach(): void {
    const session = this.session;
    this.session = null;
    if (session) void session.close().catch((error: unknown) => console.warn('[QuellaDSP] close failed:', error));
    this.current = INITIAL;
    this.writesInFlight = 0;
    this.linkKind = null;
    this.emit('disconnected', undefined);
  }

  markLost(): void {
    if (this.session) this.detach();
  }

  who(): QuellaIdentity | null {
    return this.session?.who() ?? null;
  }

  caps(): QuellaCapabilities | null {
    return this.session?.who()?.caps ?? null;
  }

  deviceState(): QuellaDeviceState | null {
    return this.session?.state ?? null;
  }

  getSession(): QuellaSession | null {
    return this.session;
  }

  getController(): QuellaDSP | null {
    return this.session ? this : null;
  }

  unhandledReplies(): ReadonlyArray<{ key: string; data: string }> {
    return this.unhandled;
  }

  /** Writes waiting for their confirmation. */
  get pendingWrites(): number {
    return this.writesInFlight;
  }

  async write(command: string): Promise<QuellaExchange> {
    const session = this.session;
    if (!session)
      throw makeError('app.quella.errors.noProcessor', {}, { message: '[QuellaDSP] write without a session' });
    this.writesInFlight++;
    try {
      return await session.set(command);
    } finally {
      this.writesInFlight = Math.max(0, this.writesInFlight - 1);
      if (this.session === session) this.emit('stateLoaded', session.state);
    }
  }

  async read(command: string, options: { lane?: Lane } = {}): Promise<QuellaExchange> {
    const session = this.session;
    if (!session)
      throw makeError('app.quella.errors.noProcessor', {}, { message: '[QuellaDSP] read without a session' });
    try {
      return await session.get(command, options);
    } finally {
      if (this.session === session) this.emit('stateLoaded', session.state);
    }
  }

  async refresh(): Promise<void> {
    const session = this.session;
    if (!session)
      throw makeError('app.quella.errors.noProcessor', {}, { message: '[QuellaDSP] refresh without a session' });
    await this.rehydrate(session, 'reset', () => session.refresh());
  }

  async recallPreset(slot: number): Promise<void> {
    const session = this.session;
    if (!session)
      throw makeError('app.quella.errors.noProcessor', {}, { message: '[QuellaDSP] recall without a session' });
    await this.rehydrate(session, 'recall', () => session.recallPreset(slot));
  }

  presetReplaced(reason: 'reset' | 'recall'): void {
    this.emit('presetReplaced', { reason });
  }

  private async rehydrate(
    session: QuellaSession,
    reason: 'reset' | 'recall',
    run: () => Promise<unknown>,
  ): Promise<void> {
    this.emit('presetReplaced', { reason });
    this.patch({ hydrating: true });
    try {
      await run();
    } finally {
      if (this.session === session) {
        this.patch({ hydrating: false, hydrated: true });
        this.emit('stateLoaded', session.state);
      }
    }
  }
}

/** The engine shared by the Quella pages of a window. */
export const quellaEngine = new QuellaDSP();
