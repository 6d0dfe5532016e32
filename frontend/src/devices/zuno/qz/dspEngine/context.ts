/**
 * What the parts of one QZ engine share: the state, the current controller,
 * events with trace and dirty tracking, the command queue and microphone
 * lease of the node, the preset store, the EQ bypass marks and the loading
 * indicators. The facade creates one and hands it to the hydrator, monitor,
 * writer and pair linker; each uses only what it needs.
 */
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import { QzCommandQueue } from '@/devices/zuno/qz/engine/commandQueue';
import { MicrophoneLease } from '@/devices/zuno/qz/engine/microphoneLease';
import { EngineListeners } from '@/sessions';
import type { QzEngineController } from './controller';
import {
  DIRTY_EVENTS,
  SILENT_EVENTS,
  type QzEngineEventName,
  type QzEngineEvents,
  type QzEngineHandler,
} from './events';
import { QzPresetStore } from './presetStore';
import { applyDeviceSpec, cloneState, createInitialState, type QzDeviceState } from './state';

export interface DspLogger {
  debug(...args: unknown[]): void;
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface DspOptions {
  log?: DspLogger;
  commandLog?: CommandLog;
  /** Monotonic milliseconds. */
  now?: () => number;
}

export type QzConnectionKind = 'serial' | 'bluetooth' | null;

export interface BypassMark {
  queued: number;
  confirmed: number;
  confirmedValue?: boolean;
}

export class EngineContext {
  state: QzDeviceState;
  readonly queue: QzCommandQueue<QzEngineController>;
  readonly mic: MicrophoneLease<QzEngineController>;
  readonly store: QzPresetStore;
  controller: QzEngineController | null = null;
  hadController = false;
  readonly listeners: EngineListeners<QzEngineEvents>;
  readonly log: DspLogger;
  readonly trace: CommandLog;
  readonly now: () => number;
  dirtyTracking = false;
  dirtyRevision = 0;
  remoteDepth = 0;
  /** The boot id reported by the last handshake; 0 = unknown. */
  knownBootId = 0;
  connectionType: QzConnectionKind = null;
  /** EQ bypass marks per channel ("output:{ch}" / "input:{ch}"). */
  readonly bypassMarks = new Map<string, BypassMark>();
  private bypassClock = 0;

  constructor(nodeId = 1, initialState: Partial<QzDeviceState> = {}, options: DspOptions = {}) {
    this.log = options.log ?? console;
    this.trace = options.commandLog ?? sharedCommandLog;
    this.now = options.now ?? (() => performance.now());
    this.state = { ...createInitialState(nodeId), ...initialState };
    if (initialState.model !== undefined) applyDeviceSpec(this.state, initialState.model);
    this.listeners = new EngineListeners<QzEngineEvents>((event, error) =>
      this.log.error(`[DSP] listener for "${event}" threw (suppressed to protect the command queue):`, error),
    );
    this.store = new QzPresetStore(this.now);
    this.queue = new QzCommandQueue<QzEngineController>({
      controller: () => this.controller,
      setBusy: (busy, onlyIfChanged) => {
        if (onlyIfChanged && this.state.hwBusy === busy) return;
        this.state.hwBusy = busy;
        this.emit('hwBusy', { busy });
      },
      log: this.log,
      now: this.now,
    });
    this.mic = new MicrophoneLease<QzEngineController>({
      connected: () => this.state.connected && this.controller !== null,
      controller: () => this.controller,
      runCommandAsync: (label, fn, readonly) => this.queue.runCommandAsync(label, fn, readonly),
      enqueue: (label, execute, readonly, onDropped) => this.queue.enqueue(label, execute, readonly, onDropped),
      outputCount: () => this.state.outputChannels.length,
      log: this.log,
    });
  }

  // ── Events ────────────────────────────────────────────────────────────────

  on<K extends QzEngineEventName>(event: K, handler: QzEngineHandler<K>): () => void {
    return this.listeners.on(event, handler);
  }

  off<K extends QzEngineEventName>(event: K, handler: QzEngineHandler<K>): void {
    this.listeners.off(event, handler);
  }

  emit<K extends QzEngineEventName>(event: K, payload: QzEngineEvents[K]): void {
    if (!SILENT_EVENTS.has(event)) {
      let detail: string;
      try {
        detail = JSON.stringify(payload) ?? '';
      } catch {
        detail = String(payload);
      }
      this.trace.add({ type: 'event', label: event, detail, family: 'QZ' });
    }
    if (DIRTY_EVENTS.has(event)) this.noteEdit();
    this.listeners.dispatch(event, payload);
  }

  // ── State ─────────────────────────────────────────────────────────────────

  getState(): QzDeviceState {
    return this.state;
  }

  loadState(state: QzDeviceState): void {
    this.state = cloneState(state);
    this.emit('stateLoaded', this.state);
    this.emit('presetReplaced', { reason: 'state' });
  }

  getController(): QzEngineController | null {
    return this.controller;
  }

  /** A controller is attached, or one was attached before. */
  isHardwareConnected(): boolean {
    return this.controller !== null || this.hadController;
  }

  setConnectionType(type: QzConnectionKind): void {
    this.connectionType = type;
  }

  get isBle(): boolean {
    return this.connectionType === 'bluetooth';
  }

  // ── EQ bypass marks ───────────────────────────────────────────────────────

  private bypassMark(key: string): BypassMark {
    let mark = this.bypassMarks.get(key);
    if (!mark) {
      mark = { queued: 0, confirmed: 0 };
      this.bypassMarks.set(key, mark);
    }
    return mark;
  }

  /** Stamps a newly queued bypass choice; returns its stamp. */
  stampBypassQueued(key: string): number {
    const stamp = ++this.bypassClock;
    this.bypassMark(key).queued = stamp;
    return stamp;
  }

  /** Records a value the amplifier confirmed; false (and nothing recorded) when a newer local choice exists. */
  confirmBypass(key: string, value: boolean, since = this.bypassClock): boolean {
    const mark = this.bypassMark(key);
    if (mark.queued > since) return false;
    mark.confirmed = ++this.bypassClock;
    mark.confirmedValue = value;
    return true;
  }

  bypassClockNow(): number {
    return this.bypassClock;
  }

  // ── Dirty tracking ────────────────────────────────────────────────────────

  private noteEdit(): void {
    if (!this.dirtyTracking || this.remoteDepth > 0) return;
    this.dirtyRevision++;
    if (!this.state.presetDirty) {
      this.state.presetDirty = true;
      this.emit('presetDirty', { dirty: true });
    }
  }

  /** Marks the preset edited (turning tracking on). */
  markPresetEdited(): void {
    this.dirtyTracking = true;
    this.dirtyRevision++;
    if (!this.state.presetDirty) {
      this.state.presetDirty = true;
      this.emit('presetDirty', { dirty: true });
    }
  }

  isPresetDirty(): boolean {
    return this.state.presetDirty;
  }

  get presetRevision(): number {
    return this.dirtyRevision;
  }

  /** Turns tracking on and clears the mark with an event. */
  clearDirty(): void {
    this.dirtyTracking = true;
    if (this.state.presetDirty) {
      this.state.presetDirty = false;
      this.emit('presetDirty', { dirty: false });
    }
  }

  /** Turns tracking off and clears the mark silently (a slot is being selected or recalled). */
  suspendDirtyTracking(): void {
    this.dirtyTracking = false;
    this.state.presetDirty = false;
  }

  /** Runs `fn` as the application of the amplifier's own values: its events mark nothing edited. */
  applyRemote<T>(fn: () => T): T {
    this.remoteDepth++;
    try {
      return fn();
    } finally {
      this.remoteDepth--;
    }
  }

  async applyRemoteAsync<T>(fn: () => Promise<T>): Promise<T> {
    this.remoteDepth++;
    try {
      return await fn();
    } finally {
      this.remoteDepth--;
    }
  }

  unsavedEvidence(): { serialNumber: number; bootId: number; slot: number } | null {
    if (!this.state.presetDirty || !this.knownBootId) return null;
    return { serialNumber: this.state.serialNumber, bootId: this.knownBootId, slot: this.state.selectedPreset };
  }

  currentBootId(): number {
    return this.knownBootId;
  }

  // ── Loading indicators ────────────────────────────────────────────────────

  emitProgress(percent: number, labelKey: string, params?: Record<string, unknown>): void {
    const s = this.state;
    s.slotLoading = true;
    s.slotLoadingProgress = Math.max(0, Math.min(100, Math.round(percent)));
    s.slotLoadingLabel = labelKey;
    s.slotLoadingLabelParams = params;
    this.emit('slotLoading', { loading: true, progress: s.slotLoadingProgress, label: labelKey, labelParams: params });
  }

  finishLoading(): void {
    const s = this.state;
    s.slotLoading = false;
    s.slotLoadingProgress = 100;
    s.slotLoadingLabel = '';
    s.slotLoadingLabelParams = undefined;
    this.emit('slotLoading', { loading: false, progress: 100, label: '' });
    this.emit('stateLoaded', this.state);
  }

  setHydrating(loading: boolean, progress: number, label: string, params?: Record<string, unknown>): void {
    const s = this.state;
    s.hydrating = loading;
    s.hydrateProgress = progress;
    s.hydrateLabel = label;
    s.hydrateLabelParams = params;
    this.emit('hydrating', { loading, progress, label, labelParams: params });
  }

  /** Clears both indicators (events only for those that were set). */
  clearLoadingIndicators(): void {
    const s = this.state;
    if (s.slotLoading) {
      s.slotLoading = false;
      s.slotLoadingProgress = 100;
      s.slotLoadingLabel = '';
      s.slotLoadingLabelParams = undefined;
      this.emit('slotLoading', { loading: false, progress: 100, label: '' });
    }
    if (s.hydrating) this.setHydrating(false, 100, '');
  }
}
