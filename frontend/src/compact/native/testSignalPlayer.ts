/**
 * The looping test-signal player of the compact UI: plays a segment (the
 * pink noise) until stopped, through the native plug-in inside the Android
 * shell or through web audio elsewhere. The state logic is kept apart from
 * the audio output: a backend starts and stops the loop and may report that
 * the platform stopped it.
 */
import { i18n } from '@/i18n';
import { nativeRegistry, type ZunoTestSignalPlugin } from './plugins';

export type PlayerStatus = 'idle' | 'starting' | 'playing' | 'refused' | 'unsupported' | 'error';
export type LoopRefusal = 'no-bluetooth' | 'not-bluetooth' | 'backgrounded' | 'not-muted';
export type LoopStopReason =
  'rerouted' | 'bluetooth-lost' | 'bluetooth-off' | 'becoming-noisy' | 'backgrounded' | 'write-error';

export interface PlayerSnapshot {
  status: PlayerStatus;
  error: string | null;
  refusal: LoopRefusal | null;
  stoppedBy: LoopStopReason | null;
}

const STOP_REASONS: readonly LoopStopReason[] = [
  'rerouted',
  'bluetooth-lost',
  'bluetooth-off',
  'becoming-noisy',
  'backgrounded',
  'write-error',
];

/** The platform's stop reason; any reason it does not name counts as a re-route. */
export function stopReasonOf(reason: string): LoopStopReason {
  return (STOP_REASONS as readonly string[]).includes(reason) ? (reason as LoopStopReason) : 'rerouted';
}

export class LoopRefusedError extends Error {
  readonly refusal: LoopRefusal;
  constructor(message: string, refusal: LoopRefusal) {
    super(message);
    this.name = 'LoopRefusedError';
    this.refusal = refusal;
  }
}

export class LoopUnsupportedError extends Error {
  constructor(message = i18n.t('app.testSignal.unsupported')) {
    super(message);
    this.name = 'LoopUnsupportedError';
  }
}

/** Where the loop went (native only; web audio does not say). */
export interface LoopRoute {
  routedType: string | null;
  routedDeviceName: string | null;
}

export interface LoopBackend {
  start(segment: Float32Array, sampleRate: number): Promise<LoopRoute | void>;
  stop(): Promise<void> | void;
  /** The platform stopped the loop by itself; returns the unsubscribe. */
  onStopped?(listener: (reason: string) => void): () => void;
}

export interface TestSignalPlayer {
  getSnapshot(): PlayerSnapshot;
  subscribe(listener: () => void): () => void;
  /** Starts the loop; `beforeSound` (the speaker mute) must succeed before any sound. */
  play(beforeSound?: () => Promise<void>): Promise<void>;
  stop(): Promise<void>;
  dispose(): Promise<void>;
  /** When the sound last stopped (the clock's time), or null when it never sounded. */
  stoppedAt(): number | null;
  /** When the sound last stopped and has not been drained since, or null. */
  pendingStop(): number | null;
  /** The stop has been drained (or another player's drain covers it). */
  clearPendingStop(): void;
}

/**
 * Whether any loop of this app is sounding now. The demo amplifier listens
 * here to carry the signal on its inputs as a head unit would.
 */
const activityListeners = new Set<(sounding: boolean) => void>();
const soundingPlayers = new Set<object>();

function setSounding(player: object, sounding: boolean): void {
  const before = soundingPlayers.size > 0;
  if (sounding) soundingPlayers.add(player);
  else soundingPlayers.delete(player);
  const after = soundingPlayers.size > 0;
  if (before !== after) activityListeners.forEach((l) => l(after));
}

/** Calls `listener` whenever the app starts or stops putting a loop out; returns the unsubscribe. */
export function onLoopActivity(listener: (sounding: boolean) => void): () => void {
  activityListeners.add(listener);
  return () => activityListeners.delete(listener);
}

const IDLE: PlayerSnapshot = Object.freeze({ status: 'idle', error: null, refusal: null, stoppedBy: null });

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createTestSignalPlayer(options: {
  backend: LoopBackend;
  /** The segment, built once when first played. */
  segment(): Float32Array;
  sampleRate: number;
  now?: () => number;
}): TestSignalPlayer {
  const { backend, sampleRate } = options;
  const now = options.now ?? Date.now;
  const listeners = new Set<() => void>();
  let snapshot: PlayerSnapshot = IDLE;
  let segment: Float32Array | null = null;
  let disposed = false;
  let attempt = 0;
  let lastStop: number | null = null;
  let pending: number | null = null;
  const token = {};
  const stopped = () => {
    lastStop = pending = now();
  };
  const set = (next: Partial<PlayerSnapshot>) => {
    snapshot = { ...IDLE, ...next };
    setSounding(token, snapshot.status === 'playing');
    listeners.forEach((l) => l());
  };
  const sounding = () => snapshot.status === 'starting' || snapshot.status === 'playing';
  const unsubscribePlatform = backend.onStopped?.((reason) => {
    if (snapshot.status !== 'playing') return;
    stopped();
    attempt++;
    set({ status: 'idle', stoppedBy: stopReasonOf(reason) });
  });

  const fail = (error: unknown) => {
    if (error instanceof LoopRefusedError) set({ status: 'refused', refusal: error.refusal, error: error.message });
    else if (error instanceof LoopUnsupportedError) set({ status: 'unsupported', error: error.message });
    else set({ status: 'error', error: message(error) });
  };

  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async play(beforeSound) {
      if (disposed || sounding()) return;
      const mine = ++attempt;
      set({ status: 'starting' });
      try {
        segment ??= options.segment();
        await (beforeSound ?? (() => Promise.resolve()))().catch((error: unknown) => {
          throw new LoopRefusedError(message(error), 'not-muted');
        });
        if (mine !== attempt) return;
        const route = await backend.start(segment, sampleRate);
        if (mine !== attempt) {
          // Stopped while the backend was starting: the loop must not keep sounding.
          await backend.stop();
          return;
        }
        if (route && route.routedType !== 'a2dp') {
          await backend.stop();
          stopped();
          throw new LoopRefusedError(
            route.routedType
              ? i18n.t('app.testSignal.routed', { output: route.routedType })
              : i18n.t('app.testSignal.routedUnknown'),
            'not-bluetooth',
          );
        }
        set({ status: 'playing' });
      } catch (error) {
        if (mine === attempt) fail(error);
      }
    },
    async stop() {
      attempt++;
      if (sounding()) stopped();
      set({ status: 'idle' });
      await backend.stop();
    },
    async dispose() {
      if (disposed) return;
      await this.stop();
      disposed = true;
      unsubscribePlatform?.();
      listeners.clear();
    },
    stoppedAt: () => lastStop,
    pendingStop: () => pending,
    clearPendingStop() {
      pending = null;
    },
  };
}

/** The parts of an audio context the web backend uses. */
export interface AudioContextLike {
  readonly destination: unknown;
  createBuffer(channels: number, length: number, sampleRate: number): { getChannelData(channel: number): Float32Array };
  createBufferSource(): {
    buffer: unknown;
    loop: boolean;
    connect(destination: unknown): unknown;
    start(): void;
    stop(): void;
  };
  resume?(): Promise<void>;
  close(): Promise<void>;
}

function browserAudioContext(): AudioContextLike | null {
  const Ctor = (globalThis as { AudioContext?: new () => AudioContextLike }).AudioContext;
  return Ctor ? new Ctor() : null;
}

/** Web audio: a looping two-channel buffer of the segment; without an audio context the player is unsupported. */
export function createWebAudioBackend(createContext: () => AudioContextLike | null = browserAudioContext): LoopBackend {
  let playing: { context: AudioContextLike; source: ReturnType<AudioContextLike['createBufferSource']> } | null = null;
  const stop = async () => {
    const current = playing;
    playing = null;
    if (!current) return;
    try {
      current.source.stop();
    } finally {
      await current.context.close();
    }
  };
  return {
    async start(segment, sampleRate) {
      await stop();
      let context: AudioContextLike | null;
      try {
        context = createContext();
      } catch (error) {
        throw new LoopUnsupportedError(message(error));
      }
      if (!context) throw new LoopUnsupportedError();
      const buffer = context.createBuffer(2, segment.length, sampleRate);
      buffer.getChannelData(0).set(segment);
      buffer.getChannelData(1).set(segment);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.loop = true;
      source.connect(context.destination);
      playing = { context, source };
      try {
        await context.resume?.();
        source.start();
      } catch (error) {
        await stop();
        throw error;
      }
    },
    stop,
  };
}

/** 16-bit little-endian mono samples (clamped to ±1, scaled by 32767, rounded) as Base64. */
export function pcmBase64(samples: Float32Array): string {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  samples.forEach((s, i) => view.setInt16(i * 2, Math.round(Math.max(-1, Math.min(1, s)) * 32767), true));
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, Math.min(bytes.length, i + 0x8000)));
  return btoa(text);
}

const REFUSAL_CODES = ['no-bluetooth', 'not-bluetooth', 'backgrounded'];

/** The Android shell's native player; its refusal codes become refusals. */
export function createNativeLoopBackend(plugin: ZunoTestSignalPlugin): LoopBackend {
  return {
    async start(segment, sampleRate) {
      try {
        const route = await plugin.playLoop({ pcm: pcmBase64(segment), sampleRate, channels: 1 });
        return { routedType: route.routedType ?? null, routedDeviceName: route.routedDeviceName ?? null };
      } catch (error) {
        const code = (error as { code?: string }).code;
        if (code && REFUSAL_CODES.includes(code)) throw new LoopRefusedError(message(error), code as LoopRefusal);
        throw error;
      }
    },
    stop: () => plugin.stopLoop(),
    onStopped(listener) {
      const handle = plugin.addListener('loopStopped', (event) => listener(event.reason));
      return () => void handle.then((h) => h.remove());
    },
  };
}

/** The backend of this run: the native plug-in on Android (unsupported without it), web audio elsewhere. */
export function defaultLoopBackend(): LoopBackend {
  const { platform, plugins } = nativeRegistry();
  if (platform === 'android') {
    if (plugins.ZunoTestSignal) return createNativeLoopBackend(plugins.ZunoTestSignal);
    return {
      start: () => Promise.reject(new LoopUnsupportedError(i18n.t('app.testSignal.noNativePlayer'))),
      stop: () => undefined,
    };
  }
  return createWebAudioBackend();
}
