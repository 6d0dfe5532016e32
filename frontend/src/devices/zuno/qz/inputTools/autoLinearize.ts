/**
 * AUTO-LINEARIZE INPUT for one analog input of a QZ amplifier: while the
 * head unit loops pink noise, the speakers are muted, the input's EQ is
 * bypassed, its spectrum is captured through the USB audio return, up to
 * seven passband-safe correction bands are fitted and, once confirmed,
 * written and enabled. Every device step is guarded against a changed
 * connection, device or preset; the speaker mute is lifted only after the
 * user confirms that playback stopped.
 */
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import { EqMode, InputType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { captureInputSpectrum, type CaptureAudio, type ChannelSpectrum, pinkReferenceSlope } from '@/measurement';
import type { AnalysisIssue } from '@/measurement';
import { analyzeOemInput, fitOemInputPeq, type OemFit, bandDb } from '@/tuning';

export type AutoLinState =
  | 'idle'
  | 'preparing'
  | 'capturing'
  | 'computing'
  | 'preview'
  | 'confirm-clear'
  | 'applying'
  | 'done'
  | 'confirm-stop'
  | 'restoring'
  | 'closed';

export interface AutoLinSettings {
  bands: 3 | 5 | 7;
  seconds: 3 | 5 | 8 | 12;
  maxBoostDb: number;
  maxCutDb: number;
  lowHz: number;
  highHz: number;
}

export const DEFAULT_AUTO_LIN_SETTINGS: AutoLinSettings = Object.freeze({
  bands: 7,
  seconds: 5,
  maxBoostDb: 6,
  maxCutDb: -9,
  lowHz: 30,
  highHz: 16000,
});

/** The text key of each guarded step of a run, as a failure names it ("before …", "after …"). */
export const AUTO_LIN_STEP_KEYS = {
  start: 'autoLinearize.step.startAutoEq',
  reuseSnapshot: 'autoLinearize.step.reuseSnapshot',
  safetyMute: 'autoLinearize.step.applySafetyMute',
  prepareSnapshot: 'autoLinearize.step.prepareSnapshot',
  routingSnapshot: 'autoLinearize.step.rtaRoutingSnapshot',
  confirmMute: 'autoLinearize.step.confirmSafetyMute',
  bypassEq: 'autoLinearize.step.bypassInputEq',
  routeCapture: 'autoLinearize.step.routeCapture',
  releaseMonitor: 'autoLinearize.step.releaseMonitor',
  startCapture: 'autoLinearize.step.startCapture',
  completeCapture: 'autoLinearize.step.completeCapture',
  publishPreview: 'autoLinearize.step.publishPreview',
  apply: 'autoLinearize.step.applyAutoEq',
  writeBands: 'autoLinearize.step.writeBands',
  enableCorrection: 'autoLinearize.step.enableCorrection',
  restoreState: 'autoLinearize.step.restoreState',
  restoreBands: 'autoLinearize.step.restoreBands',
  restoreBypass: 'autoLinearize.step.restoreBypass',
  restoreRouting: 'autoLinearize.step.restoreRouting',
  restoreMute: 'autoLinearize.step.restoreMute',
} as const;

export type AutoLinStep = keyof typeof AUTO_LIN_STEP_KEYS;

/** A text of the dialog: key of the text table, values, and the guarded step it names. */
export interface AutoLinText {
  key: string;
  values?: Record<string, string | number>;
  /** "before" or "after" one of the guarded steps. */
  phase?: { when: 'before' | 'after'; step: AutoLinStep };
  /** A capture failure, shown in the words of the input measurements. */
  cause?: unknown;
  /** Issues of the input analysis that allowed no fit. */
  issues?: AnalysisIssue[];
}

export interface AutoLinBand {
  freq: number;
  gain: number;
  q: number;
}

export interface AutoLinPreview {
  frequencies: number[];
  measured: number[];
  corrected: number[];
  target: number;
  bands: AutoLinBand[];
  passband: { lowHz: number; highHz: number };
}

export interface AutoLinView {
  state: AutoLinState;
  message: AutoLinText | null;
  error: AutoLinText | null;
  progress: number;
  preview: AutoLinPreview | null;
  /** Active bands of the stored EQ (for the clear confirmation). */
  activeBands: number;
  applied: boolean;
}

interface Identity {
  serialNumber: string;
  deviceId: number | null;
  hwRevision: number | null;
  nodeId: number;
  model: number | string;
  generation: number;
}

interface Snapshot {
  bands: { mode: number | string; freq: number; gain: number; q: number }[];
  bypass: boolean;
  muted: boolean;
  routing: { source: number; leftCh: number; rightCh: number } | null;
  slot: number;
  preliminary: boolean;
}

class GuardError extends Error {
  constructor(readonly text: AutoLinText) {
    super(text.key);
  }
}

class Cancelled extends Error {}

export interface AutoLinDeps {
  engine: DSP;
  channel: number;
  audio: CaptureAudio;
  /** Releases the shared passive audio monitor. */
  releaseMonitor?: () => Promise<void>;
  capture?: typeof captureInputSpectrum;
  log?: Pick<Console, 'error' | 'warn'>;
}

/** An EQ band counts as active when it is a notch, band-pass or all-pass, or has more than 0.05 dB of gain. */
export function isActiveBand(band: { mode: number | string; gain: number }): boolean {
  const mode = String(band.mode);
  if (mode === String(EqMode.Notch) || mode === String(EqMode.Allpass) || /band.?pass/i.test(mode)) return true;
  return Math.abs(band.gain) > 0.05;
}

function identityOf(engine: DSP): Identity {
  const s = engine.getState();
  return {
    serialNumber: String(s.serialNumber ?? '').trim(),
    deviceId: s.deviceId,
    hwRevision: s.hwRevision,
    nodeId: s.nodeId,
    model: s.model,
    generation: s.connectionGeneration,
  };
}

function validIdentity(id: Identity): boolean {
  return (
    id.serialNumber !== '' &&
    id.serialNumber !== '0' &&
    id.deviceId !== null &&
    id.hwRevision !== null &&
    id.nodeId !== null &&
    id.model !== null &&
    Number.isInteger(id.generation) &&
    id.generation >= 0
  );
}

const sameIdentity = (a: Identity, b: Identity) =>
  a.serialNumber === b.serialNumber &&
  a.deviceId === b.deviceId &&
  a.hwRevision === b.hwRevision &&
  a.nodeId === b.nodeId &&
  a.model === b.model &&
  a.generation === b.generation;

export class InputAutoLinearize {
  private view: AutoLinView = {
    state: 'idle',
    message: null,
    error: null,
    progress: 0,
    preview: null,
    activeBands: 0,
    applied: false,
  };
  private readonly listeners = new Set<() => void>();
  private readonly identity: Identity;
  private readonly slot: number;
  private snapshot: Snapshot | null = null;
  private run: { abort: AbortController; done: Promise<void> } | null = null;
  private stopRequested = false;
  private fit: OemFit | null = null;
  private readonly engine: DSP;
  private readonly channel: number;
  private readonly log: Pick<Console, 'error' | 'warn'>;

  constructor(private readonly deps: AutoLinDeps) {
    this.engine = deps.engine;
    this.channel = deps.channel;
    this.identity = identityOf(deps.engine);
    this.slot = deps.engine.getState().selectedPreset;
    this.log = deps.log ?? console;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = () => this.view;

  private set(patch: Partial<AutoLinView>) {
    this.view = { ...this.view, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private isAnalog(): boolean {
    const input = this.engine.getInputChannel(this.channel);
    return !!input && input.inputType === InputType.Analog;
  }

  /** Checks connection, identity and (while measuring) the preset; throws the matching text. */
  private guard(when: 'before' | 'after', step: AutoLinStep, measuring = true): void {
    const phase = { when, step };
    if (!this.engine.connected) throw new GuardError({ key: 'autoLinearize.error.disconnected', phase });
    const now = identityOf(this.engine);
    if (!validIdentity(this.identity) || !validIdentity(now))
      throw new GuardError({ key: 'autoLinearize.error.identityUnavailable', phase });
    if (!sameIdentity(this.identity, now))
      throw new GuardError({ key: 'autoLinearize.error.connectionChanged', phase });
    if (measuring && this.engine.getState().selectedPreset !== this.slot)
      throw new GuardError({
        key: 'autoLinearize.error.presetChanged',
        values: { slot: this.slot + 1 },
      });
  }

  private async step<T>(id: AutoLinStep, work: () => Promise<T>, measuring = true): Promise<T> {
    this.guard('before', id, measuring);
    const result = await work();
    this.guard('after', id, measuring);
    return result;
  }

  private checkAbort(signal: AbortSignal) {
    if (signal.aborted) throw new Cancelled();
  }

  /** Reads the input's EQ and bypass from the amplifier, all bands or an error. */
  private async readHardware(): Promise<{ bands: Snapshot['bands']; bypass: boolean }> {
    const total = this.engine.getInputChannel(this.channel)?.eqBands.length ?? 0;
    return this.engine.runCommandAsync(
      'autoLinearize.snapshot',
      async (c) => {
        const bands = await c.getInputEQ(this.slot, this.channel);
        if (bands.length < total)
          throw new GuardError({ key: 'autoLinearize.error.snapshotShort', values: { read: bands.length, total } });
        const bypass = (await c.getInputEQBypass(this.slot))[this.channel] ?? false;
        return {
          bands: bands.slice(0, total).map((b) => ({ mode: b.mode, freq: b.freq, gain: b.gain, q: b.q })),
          bypass,
        };
      },
      true,
    );
  }

  /** START or RE-RUN. */
  start(settings: AutoLinSettings = DEFAULT_AUTO_LIN_SETTINGS): Promise<void> {
    if (this.run || !['idle', 'preview', 'done'].includes(this.view.state)) return Promise.resolve();
    if (!this.isAnalog()) {
      this.set({ error: { key: 'autoLinearize.error.analogOnly' } });
      return Promise.resolve();
    }
    const abort = new AbortController();
    this.stopRequested = false;
    const done = this.measure(settings, abort.signal).finally(() => {
      if (this.run?.abort === abort) this.run = null;
    });
    this.run = { abort, done };
    return done;
  }

  private async measure(settings: AutoLinSettings, signal: AbortSignal): Promise<void> {
    const e = this.engine;
    const ch = this.channel;
    this.set({ state: 'preparing', message: { key: 'autoLinearize.status.preparing' }, error: null, progress: 0 });
    try {
      this.guard('before', 'start');
      if (!this.snapshot) {
        this.snapshot = {
          bands: [],
          bypass: e.getInputChannel(ch)?.eqsBypass ?? false,
          muted: e.getState().generalMuting,
          routing: null,
          slot: this.slot,
          preliminary: true,
        };
        await this.step('safetyMute', () => e.setGeneralMutingAsync(true));
        this.checkAbort(signal);
        const hw = await this.step('prepareSnapshot', () => this.readHardware());
        const routing = await this.step('routingSnapshot', () =>
          e.runCommandAsync('autoLinearize.getRTARouting', (c) => c.getRTARouting(), true),
        );
        this.snapshot = { ...this.snapshot, bands: hw.bands, bypass: hw.bypass, routing, preliminary: false };
      } else {
        this.guard('before', 'reuseSnapshot');
      }
      this.set({ activeBands: this.snapshot.bands.filter(isActiveBand).length });
      this.checkAbort(signal);
      await this.step('confirmMute', async () => {
        if (!e.getState().generalMuting) await e.setGeneralMutingAsync(true);
      });
      await this.step('bypassEq', () => e.setInputEqsBypassAsync(ch, true, this.slot));
      const left = ch & ~1;
      await this.step('routeCapture', () => e.setRTARoutingAsync(0, left, left + 1));
      await this.step('releaseMonitor', () => this.deps.releaseMonitor?.() ?? Promise.resolve());
      this.checkAbort(signal);

      this.set({
        state: 'capturing',
        message: { key: 'autoLinearize.status.capturing', values: { seconds: settings.seconds } },
      });
      const side = ch % 2 === 1 ? 'right' : 'left';
      this.guard('before', 'startCapture');
      const captured = await (this.deps.capture ?? captureInputSpectrum)(side, {
        audio: this.deps.audio,
        durationMs: settings.seconds * 1000,
        timeoutMs: settings.seconds * 1000 + 8000,
        minFrames: 8,
        signal,
        onProgress: (p) => this.set({ progress: p }),
        checkClipping: async () => {
          if (e.getInputChannel(ch)?.clipping) return true;
          const r = await e.runCommandAsync('autoLinearize.getClipping', (c) => c.getClipping(), true);
          return r.analog !== 0;
        },
      });
      this.guard('after', 'completeCapture');
      const spectrum = captured[side] as ChannelSpectrum;

      this.set({ state: 'computing', message: { key: 'autoLinearize.status.computing' } });
      const flat = spectrum.referenceKind === 'flat';
      const fitOptions = {
        freqStart: settings.lowHz,
        freqEnd: settings.highHz,
        maxBands: settings.bands,
        maxBoost: settings.maxBoostDb,
        maxCut: settings.maxCutDb,
        tolerance: 1,
        quality: { minFrames: flat ? 3 : 8 },
        ...(flat
          ? { referenceKind: 'flat' }
          : { referenceKind: 'custom', referenceDbByFrequency: (f: number) => pinkReferenceSlope(f) ?? 0 }),
      };
      const fit = fitOemInputPeq(spectrum, fitOptions);
      if (!fit) {
        const issues: AnalysisIssue[] = analyzeOemInput(spectrum, fitOptions).issues.map((i) => ({
          code: i.code,
          severity: i.severity,
          message: i.message,
          measured: (i.params?.measuredDb as number | null | undefined) ?? null,
          limit: i.params?.limitDb as number | undefined,
          frames: (i.params?.frameCount as number | null | undefined) ?? null,
        }));
        throw new GuardError(
          issues.length ? { key: 'app.inputTools.autoLin.issues', issues } : { key: 'autoLinearize.error.invalid' },
        );
      }
      this.guard('before', 'publishPreview');
      this.fit = fit;
      const a = fit.analysis;
      const corrected = a.frequencies.map(
        (f, i) =>
          a.compensatedMagnitudeDb[i] +
          fit.bands.reduce((s, b) => s + bandDb({ f0: b.freq, gainDb: b.gain, Q: b.q }, f), 0),
      );
      const passband = { lowHz: Math.round(fit.passband.lowHz), highHz: Math.round(fit.passband.highHz) };
      this.set({
        state: 'preview',
        progress: 1,
        preview: {
          frequencies: a.frequencies,
          measured: a.compensatedMagnitudeDb,
          corrected,
          target: fit.targetLevel,
          bands: fit.bands.map((b) => ({ freq: b.freq, gain: b.gain, q: b.q })),
          passband,
        },
        message: fit.bands.length
          ? {
              key: 'autoLinearize.status.found',
              values: { count: fit.bands.length, low: passband.lowHz, high: passband.highHz },
            }
          : { key: 'autoLinearize.status.alreadyFlat', values: { low: passband.lowHz, high: passband.highHz } },
      });
    } catch (error) {
      await this.afterFailure(error, signal);
    }
  }

  private async afterFailure(error: unknown, signal: AbortSignal) {
    const cancelled = error instanceof Cancelled || signal.aborted;
    if (this.snapshot && !this.snapshot.preliminary) {
      try {
        await this.restoreEq();
      } catch (restoreError) {
        this.log.error('[AutoLinearize] rollback failed:', restoreError);
      }
    }
    let text: AutoLinText | null = null;
    if (!cancelled) {
      this.log.error('[AutoLinearize] measurement failed:', error);
      text = error instanceof GuardError ? error.text : { key: 'app.inputTools.autoLin.measureFailed', cause: error };
    }
    const mustConfirm = this.stopRequested || !!this.snapshot?.preliminary;
    this.set({
      state: mustConfirm && this.snapshot ? 'confirm-stop' : 'idle',
      message: mustConfirm && this.snapshot ? { key: 'autoLinearize.status.stopPlayback' } : null,
      error: text,
      progress: 0,
    });
  }

  private async restoreEq() {
    const s = this.snapshot;
    if (!s || s.preliminary) return;
    const e = this.engine;
    // Another preset is playing: the snapshot belongs to the dialog's preset and is not written
    // into this one (the user returns to that preset or closes safely).
    if (e.getState().selectedPreset !== s.slot) return;
    await this.step(
      'restoreBands',
      async () => {
        for (let i = 0; i < s.bands.length; i++) {
          const b = s.bands[i];
          await e.setInputEQBand(
            this.channel,
            i,
            { mode: b.mode as EqMode, freq: b.freq, gain: b.gain, q: b.q },
            false,
          );
        }
      },
      false,
    );
    await this.step('restoreBypass', () => e.setInputEqsBypassAsync(this.channel, s.bypass), false);
  }

  /** STOP while preparing, capturing or computing. */
  stop(): void {
    if (!this.run || !['preparing', 'capturing', 'computing'].includes(this.view.state)) return;
    this.stopRequested = true;
    this.set({ message: { key: 'autoLinearize.status.stopping' } });
    this.run.abort.abort();
  }

  /** APPLY; with active stored bands the first call asks for the clear confirmation. */
  async apply(confirmed = false): Promise<void> {
    const fit = this.fit;
    if (!fit || !['preview', 'confirm-clear'].includes(this.view.state)) return;
    if (!fit.bands.length && this.view.activeBands === 0) return;
    if (this.view.activeBands > 0 && !confirmed) {
      this.set({ state: 'confirm-clear' });
      return;
    }
    this.set({ state: 'applying', error: null });
    const e = this.engine;
    const ch = this.channel;
    const total = e.getInputChannel(ch)?.eqBands.length ?? 0;
    try {
      await this.step('apply', async () => undefined);
      await this.step('writeBands', async () => {
        for (let i = 0; i < total; i++) {
          const b = fit.bands[i];
          const band = b
            ? { mode: EqMode.Parametric, freq: b.freq, gain: b.gain, q: b.q }
            : { mode: EqMode.Parametric, freq: 1000, gain: 0, q: 1 };
          await e.setInputEQBand(ch, i, band, false);
        }
      });
      // Read back from the amplifier itself.
      const hw = await this.readHardware();
      fit.bands.forEach((b, i) => {
        const r = hw.bands[i];
        if (!r || Math.abs(r.freq - b.freq) > Math.max(1, b.freq * 0.01) || Math.abs(r.gain - b.gain) > 0.06)
          throw qzError('app.qz.errors.inputEq.bandReadback', { band: i + 1 });
      });
      await this.step('enableCorrection', () => e.setInputEqsBypassAsync(ch, false, this.slot));
      const label = e.getInputChannel(ch)?.label ?? `CH ${ch + 1}`;
      this.set({
        state: 'done',
        applied: true,
        message: fit.bands.length
          ? { key: 'autoLinearize.status.applied', values: { count: fit.bands.length, channel: label } }
          : { key: 'autoLinearize.status.cleared', values: { channel: label } },
      });
    } catch (error) {
      this.log.error('[AutoLinearize] write failed:', error);
      try {
        await this.restoreEq();
      } catch (rollbackError) {
        this.log.error('[AutoLinearize] rollback failed:', rollbackError);
      }
      this.set({
        state: 'preview',
        error:
          error instanceof GuardError
            ? error.text
            : {
                key: 'autoLinearize.error.writeFailed',
                values: { error: error instanceof Error ? error.message : String(error) },
              },
      });
    }
  }

  cancelClear(): void {
    if (this.view.state === 'confirm-clear') this.set({ state: 'preview' });
  }

  /** Whether the amplifier is in the tool's temporary state (muted, routed, EQ bypassed) until a restore. */
  get holdsTemporaryState(): boolean {
    return this.snapshot !== null;
  }

  /** CANCEL, CLOSE, ×, Escape: closes at once without a snapshot, else asks to stop the file first. */
  requestClose(): 'closed' | 'confirm-stop' | 'refused' {
    if (['applying', 'restoring'].includes(this.view.state)) return 'refused';
    if (!this.snapshot) {
      this.run?.abort.abort();
      this.set({ state: 'closed' });
      return 'closed';
    }
    if (this.run) {
      this.stopRequested = true;
      this.set({ message: { key: 'autoLinearize.status.stoppingMuted' } });
      this.run.abort.abort();
    }
    this.set({ state: 'confirm-stop', message: { key: 'autoLinearize.status.stopPlayback' } });
    return 'confirm-stop';
  }

  /** FILE STOPPED — RESTORE & CLOSE: routing, mute and (unless applied) EQ back as they were. */
  async restoreAndClose(): Promise<boolean> {
    if (this.run) await this.run.done.catch(() => undefined);
    const s = this.snapshot;
    if (!s) {
      this.set({ state: 'closed' });
      return true;
    }
    this.set({ state: 'restoring', error: null });
    const e = this.engine;
    try {
      this.guard('before', 'restoreState', false);
      if (!this.view.applied) await this.restoreEq();
      if (s.routing) {
        const r = s.routing;
        await this.step('restoreRouting', () => e.setRTARoutingAsync(r.source, r.leftCh, r.rightCh), false);
      }
      await this.step('restoreMute', () => e.setGeneralMutingAsync(s.muted), false);
      this.snapshot = null;
      this.set({ state: 'closed' });
      return true;
    } catch (error) {
      this.log.error('[AutoLinearize] safe close failed:', error);
      const detail =
        error instanceof GuardError ? error.text.key : error instanceof Error ? error.message : String(error);
      this.set({
        state: 'confirm-stop',
        error:
          error instanceof GuardError
            ? error.text
            : { key: 'autoLinearize.error.restoreFailed', values: { error: detail } },
      });
      return false;
    }
  }

  /** Unmounting: aborts a run and, once it settled, restores EQ and routing; the mute stays. */
  async dispose(): Promise<void> {
    this.run?.abort.abort();
    if (this.run) await this.run.done.catch(() => undefined);
    const s = this.snapshot;
    if (!s || s.preliminary) return;
    try {
      if (!this.view.applied) await this.restoreEq();
      if (s.routing) await this.engine.setRTARoutingAsync(s.routing.source, s.routing.leftCh, s.routing.rightCh);
    } catch (error) {
      this.log.error('[AutoLinearize] unmount restore failed:', error);
    }
  }
}
