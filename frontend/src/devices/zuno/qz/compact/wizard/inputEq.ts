/**
 * The wizard's input EQ measurement on the phone: asks for the audio
 * recording permission, then runs the shared input EQ measurement with the
 * amplifier's USB audio return as its capture. The run's outcome waits for
 * NEXT (or a new run, or SKIP) before its bands become the wizard's draft;
 * a restore of the amplifier that could not be confirmed keeps the step
 * locked until the engine's deferred restore has landed. Bands can be edited
 * by hand per input. One controller per wizard page.
 */
import type { UsbAudioStream } from '@/compact';
import type { KeyValueStorage } from '@/platform';
import { deferredRestoreView, subscribeDeferredRestores } from '@/sessions';
import {
  channelsFromDraft,
  errorText,
  loadInputEqSettings,
  measureInputEq,
  normalizeBands,
  pendingChannel,
  saveInputEqSettings,
  type ChannelEqState,
  type EqEngine,
  type EqText,
  type InputEqSettings,
  type LiveEqCurve,
} from '@/devices/zuno/qz/wizard/inputEqRun';
import type { EqBandDraft } from '@/devices/zuno/qz/wizard/steps';
import { PERMISSION_DENIED_KEY } from './inputTiming';
import { usbCaptureAudio } from './usbSpectrum';

export type InputEqStatus =
  | 'idle'
  | 'preparing'
  | 'running'
  | 'stopping'
  | 'restoring'
  | 'restoringInputState'
  | 'awaitingNext'
  | 'complete'
  | 'cancelled'
  | 'error';

export type InputEqStage =
  'preparing' | 'running' | 'restoring' | 'awaitingNext' | 'aborted' | 'failed' | 'complete' | 'manual';

export interface InputEqProgress {
  percent: number;
  stage: InputEqStage;
  /** 1-based pair being measured, when one is. */
  pair: number | null;
  pairs: number;
}

export interface InputEqState {
  status: InputEqStatus;
  progress: InputEqProgress | null;
  results: ChannelEqState[];
  live: LiveEqCurve | null;
  selectedChannel: number | null;
  runError: EqText | null;
  restoreUnconfirmed: boolean;
  /** Why the amplifier's state could not be restored; shown instead of the run error while unconfirmed. */
  restoreError: EqText | null;
  settings: InputEqSettings;
}

export interface InputEqRun {
  engine: EqEngine;
  channels: readonly number[];
  /** The wizard's input sensitivities (dB by input). */
  sensitivities?: ReadonlyArray<number | null | undefined>;
  analogType: 'highlevel' | 'rca';
}

export type InputEqDraft = Record<number, EqBandDraft[]> | null;

type EqStream = Pick<
  UsbAudioStream,
  'acquire' | 'release' | 'addSink' | 'removeSink' | 'sampleRate' | 'onStopped' | 'requestPermission'
>;

interface Outcome {
  kind: 'complete' | 'cancelled' | 'error';
  draft: Record<number, EqBandDraft[]>;
  error: EqText | null;
}

const IDLE: Omit<InputEqState, 'settings'> = Object.freeze({
  status: 'idle',
  progress: null,
  results: [],
  live: null,
  selectedChannel: null,
  runError: null,
  restoreUnconfirmed: false,
  restoreError: null,
});

export const BUSY: ReadonlySet<InputEqStatus> = new Set(['preparing', 'running', 'stopping', 'restoring']);
export const INCOMPLETE_KEY = 'app.mobile.wizard.inputEq.incomplete';

export interface InputEqDeps {
  storage?: KeyValueStorage | null;
  measure?: typeof measureInputEq;
  log?: Pick<Console, 'info' | 'error'>;
}

export class WizardInputEqMeasurement {
  private state: InputEqState;
  private readonly listeners = new Set<() => void>();
  private abort: AbortController | null = null;
  private runId = 0;
  private run: Promise<void> | null = null;
  private pending: Outcome | null = null;
  private draft: Record<number, EqBandDraft[]> | null = null;
  private engine: EqEngine | null = null;
  private unwatch: (() => void) | null = null;
  private readonly measure: typeof measureInputEq;
  private readonly log: Pick<Console, 'info' | 'error'>;

  constructor(
    private readonly stream: EqStream,
    private readonly onDraft: (draft: InputEqDraft) => void,
    private readonly deps: InputEqDeps = {},
  ) {
    this.measure = deps.measure ?? measureInputEq;
    this.log = deps.log ?? console;
    this.state = { ...IDLE, settings: loadInputEqSettings(deps.storage ?? null) };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): InputEqState => this.state;

  private set(next: Partial<InputEqState>): void {
    this.state = { ...this.state, ...next };
    for (const l of this.listeners) l();
  }

  get busy(): boolean {
    return BUSY.has(this.state.status);
  }

  /** Busy, settling the amplifier, or waiting for a restore that could not be confirmed. */
  get locked(): boolean {
    const s = this.state;
    return this.busy || s.status === 'restoringInputState' || (s.status === 'awaitingNext' && s.restoreUnconfirmed);
  }

  /** Takes the wizard's stored bands (when the step is entered with a draft and nothing was measured yet). */
  adoptDraft(draft: InputEqDraft): void {
    if (this.state.status !== 'idle' || !draft || Object.keys(draft).length === 0) return;
    this.draft = draft;
    this.set({ results: channelsFromDraft(draft) ?? [] });
  }

  setOptions(patch: Partial<InputEqSettings>): void {
    if (this.busy) return;
    const settings = { ...this.state.settings, ...patch };
    saveInputEqSettings(this.deps.storage ?? null, settings);
    this.set({ settings });
  }

  selectChannel(channel: number): void {
    this.set({ selectedChannel: channel });
  }

  async start(params: InputEqRun): Promise<void> {
    const channels = [...new Set(params.channels)].sort((a, b) => a - b);
    if (this.locked || channels.length === 0) return;
    if (!params.engine.connected) {
      this.set({ runError: { key: 'wizard.oemLinearization.connectError' } });
      return;
    }
    let granted: boolean;
    try {
      granted = await this.stream.requestPermission();
    } catch (error) {
      this.set({ runError: { key: 'app.wizard.oemLinearization.error.other', values: { error: messageOf(error) } } });
      return;
    }
    if (!granted) {
      this.set({ runError: { key: PERMISSION_DENIED_KEY } });
      return;
    }
    const id = ++this.runId;
    if (this.state.status === 'awaitingNext' && !(await this.settle())) return;
    if (id !== this.runId || this.locked) return;

    this.engine = params.engine;
    const abort = new AbortController();
    this.abort = abort;
    let finish!: () => void;
    this.run = new Promise<void>((r) => (finish = r));
    const pairs = new Set(channels.map((c) => c & ~1)).size;
    this.draft = null;
    this.pending = null;
    this.onDraft(null);
    this.set({
      status: 'preparing',
      progress: { percent: 0, stage: 'preparing', pair: null, pairs },
      results: channels.map(pendingChannel),
      live: null,
      selectedChannel: channels[0],
      runError: null,
      restoreUnconfirmed: false,
      restoreError: null,
    });
    const mine = () => this.runId === id;
    try {
      const result = await this.measure({
        engine: params.engine,
        audio: usbCaptureAudio(this.stream),
        channels,
        settings: this.state.settings,
        sensitivities: params.sensitivities,
        analogType: params.analogType === 'rca' ? 0 : 1,
        abort: abort.signal,
        log: this.log,
        onProgress: (p) => {
          if (!mine()) return;
          const stopping = this.state.status === 'stopping';
          this.set({
            status: stopping && p.stage !== 'restoring' ? 'stopping' : p.stage,
            progress: { percent: p.percent, stage: p.stage, pair: p.pair === null ? null : p.pair + 1, pairs },
            ...(p.stage === 'restoring' ? { live: null } : {}),
          });
        },
        onChannel: (c) => {
          if (mine()) this.set({ results: this.state.results.map((r) => (r.channel === c.channel ? c : r)) });
        },
        onLive: (live) => {
          if (mine()) this.set({ live });
        },
      });
      if (!mine()) return;
      const kind = result.outcome;
      this.pending = {
        kind,
        draft: result.draft,
        error: kind === 'error' ? incompleteOr(result.error) : null,
      };
      this.set({
        status: 'awaitingNext',
        live: null,
        results: result.channels,
        runError: this.pending.error,
        progress: {
          percent: kind === 'complete' ? 100 : (this.state.progress?.percent ?? 0),
          stage: kind === 'complete' ? 'awaitingNext' : kind === 'cancelled' ? 'aborted' : 'failed',
          pair: null,
          pairs,
        },
      });
      if (result.restoreDeferred) this.holdForRestore(result.restoreError);
    } catch (error) {
      if (!mine()) return;
      // The shared run restores the amplifier itself; whatever escapes it is the run's error.
      this.pending = { kind: 'error', draft: {}, error: errorText(error) };
      this.set({ status: 'awaitingNext', live: null, runError: this.pending.error });
    } finally {
      if (this.abort === abort) this.abort = null;
      finish();
    }
  }

  /** The restore could not be confirmed: the step stays locked until the engine's deferred restore settles. */
  private holdForRestore(restoreError: EqText | null): void {
    const engine = this.engine;
    this.set({ restoreUnconfirmed: true, restoreError: restoreError ?? { key: INCOMPLETE_KEY } });
    this.unwatch?.();
    const check = () => {
      if (!engine || deferredRestoreView(engine as never)) return;
      this.unwatch?.();
      this.unwatch = null;
      this.log.info('[Wizard input EQ] the deferred input restore settled; the step is unlocked');
      this.set({ restoreUnconfirmed: false, restoreError: null });
    };
    this.unwatch = subscribeDeferredRestores(check);
    check();
  }

  /** Settles a run awaiting NEXT: its bands become the draft when it completed. */
  private async settle(): Promise<boolean> {
    if (this.state.status !== 'awaitingNext') return this.hasDraft();
    if (this.state.restoreUnconfirmed) return false;
    const outcome = this.pending;
    this.pending = null;
    if (!outcome) return false;
    if (outcome.kind === 'complete') {
      this.draft = outcome.draft;
      this.onDraft(outcome.draft);
      this.set({ status: 'complete', progress: { ...this.progressOr(), percent: 100, stage: 'complete' } });
      return true;
    }
    if (outcome.kind === 'cancelled') this.set({ status: 'cancelled' });
    else this.set({ status: 'error', runError: outcome.error ?? { key: INCOMPLETE_KEY } });
    return false;
  }

  private progressOr(): InputEqProgress {
    return this.state.progress ?? { percent: 0, stage: 'complete', pair: null, pairs: 0 };
  }

  private hasDraft(): boolean {
    return !!this.draft && Object.keys(this.draft).length > 0;
  }

  /** Before NEXT on the step: true when the wizard may go on. */
  async restoreBeforeNext(): Promise<boolean> {
    if (this.busy || this.state.status === 'restoringInputState') return false;
    return this.settle();
  }

  bandsFor(channel: number): EqBandDraft[] {
    const row = this.state.results.find((r) => r.channel === channel);
    if (row?.bands.length) return row.bands;
    return this.draft?.[channel] ?? normalizeBands([]);
  }

  /** A hand edit of one input; every other connected input keeps its bands. */
  editBands(channel: number, bands: readonly EqBandDraft[], connected: readonly number[]): boolean {
    if (this.busy || this.state.status === 'restoringInputState') return false;
    const normal = normalizeBands(bands);
    const known = new Map(this.state.results.map((r) => [r.channel, r]));
    const results = [...new Set([...connected, channel])]
      .sort((a, b) => a - b)
      .map((ch) => {
        const row = known.get(ch) ?? { ...pendingChannel(ch), bands: this.draft?.[ch] ?? [] };
        return ch === channel ? { ...row, status: 'manual' as const, bands: normal, error: null, warning: null } : row;
      });
    const all = Object.fromEntries(
      results.map((r) => [r.channel, r.bands.length ? normalizeBands(r.bands) : normalizeBands([])]),
    );
    if (this.state.status === 'awaitingNext') {
      if (this.pending?.kind === 'complete') this.pending = { ...this.pending, draft: all };
      this.set({ results });
      return true;
    }
    this.draft = all;
    this.onDraft(all);
    this.set({
      results,
      status: 'complete',
      runError: null,
      progress: { percent: 100, stage: 'manual', pair: null, pairs: this.state.progress?.pairs ?? 0 },
    });
    return true;
  }

  stop(): void {
    if (!this.busy) return;
    this.set({ status: 'stopping' });
    this.abort?.abort();
  }

  reset(): boolean {
    if (this.locked) return false;
    this.unwatch?.();
    this.unwatch = null;
    this.pending = null;
    this.draft = null;
    this.set(IDLE);
    return true;
  }

  skip(): boolean {
    if (this.locked) return false;
    if (!this.reset()) return false;
    this.onDraft(null);
    return true;
  }

  /** Leaving the page: the run is stopped (the shared run restores the amplifier) and awaited. */
  async dispose(): Promise<boolean> {
    this.runId++;
    this.abort?.abort();
    await this.run?.catch(() => undefined);
    this.unwatch?.();
    this.unwatch = null;
    return !this.state.restoreUnconfirmed;
  }
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

const incompleteOr = (error: EqText | null): EqText =>
  !error || error.key === 'wizard.oemLinearization.incompleteError' ? { key: INCOMPLETE_KEY } : error;
