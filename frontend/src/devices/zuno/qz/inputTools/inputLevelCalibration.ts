/**
 * Input level calibration of a QZ amplifier: sets each connected analog
 * input's sensitivity so that the head unit's −12 dBFS pink noise peaks near
 * −3 dBFS at the DSP input. Two verified passes run while every speaker
 * output is held muted; every temporary device change (attenuations, EQ
 * bypass, analog input type) is snapshotted first and written back with
 * read-back afterwards. A restore that cannot land is handed to the
 * session's deferred input restore, which keeps the output hold.
 */
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import { InputType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { registerDeferredInputRestore } from '@/sessions';
import { checkSlot } from './slotCheck';

export type LevelVerdict = 'NO SIGNAL' | 'CLIP' | 'TOO HOT' | 'TOO LOW' | 'OK';
export type CalibrationPhase = 'PASS 1/2' | 'ADJUSTING' | 'PASS 2/2' | 'CORRECTING';
export type CalibrationErrorCode =
  'no-channels' | 'not-prepared' | 'prepare-failed' | 'verify-failed' | 'restore-failed';

export const SENSITIVITY_MIN = -12;
export const SENSITIVITY_MAX = 12;
/** The attenuation code of −12 dB, the sensitivity every measured input starts pass 1 with. */
export const PREPARE_CODE = 44;
export const PASS1_WINDOW_MS = 3000;
export const PASS2_WINDOW_MS = 2500;
export const HOLD_OWNER = 'input-calibration';
const PEAK_FLOOR = -60;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** The device's attenuation code of a sensitivity: round(32 − s). */
export const attenuationCode = (sensitivity: number) => Math.round(32 - sensitivity);
export const sensitivityOfCode = (code: number) => clamp(Math.round(32 - code), SENSITIVITY_MIN, SENSITIVITY_MAX);
export const clampPeak = (db: number) => (Number.isFinite(db) ? clamp(db, PEAK_FLOOR, 0) : PEAK_FLOOR);

/** The verdict of one peak (dBFS). */
export function classifyPeak(peak: number): LevelVerdict {
  if (!Number.isFinite(peak) || peak < -45) return 'NO SIGNAL';
  if (peak > -1.61) return 'CLIP';
  if (peak > -3) return 'TOO HOT';
  if (peak < -27) return 'TOO LOW';
  return 'OK';
}

/** The sensitivity that brings a peak measured at `sensitivity` to −3 dBFS; null without a signal. */
export function targetSensitivity(peak: number, sensitivity = SENSITIVITY_MIN): number | null {
  if (classifyPeak(peak) === 'NO SIGNAL') return null;
  return clamp(Math.round(sensitivity - 3 - peak), SENSITIVITY_MIN, SENSITIVITY_MAX);
}

/** The verdict after pass 2: peak p2 at the applied sensitivity, `next` the corrected value. */
export function finalVerdict(peak: number, applied: number, next: number): LevelVerdict {
  const base = classifyPeak(peak);
  if (base === 'NO SIGNAL' || base === 'CLIP') return base;
  const predicted = peak + next - applied;
  if (predicted > -2.5 && next === SENSITIVITY_MIN) return 'TOO HOT';
  if (predicted < -3.5 && next === SENSITIVITY_MAX) return 'TOO LOW';
  return 'OK';
}

/** The settling time after an attenuation change of `deltaDb` (the largest over the channels). */
export function settlingMs(deltaDb: number): number {
  const d = Math.abs(deltaDb);
  return d === 0 ? 1000 : Math.min(20000, 1000 + 1500 * d);
}

export interface ChannelLevel {
  peak: number;
  attenuation: number;
  status: LevelVerdict | null;
}

export interface CalibrationError {
  code: CalibrationErrorCode;
  detail: string | null;
  failure: unknown;
}

export interface CalibrationState {
  levels: ChannelLevel[];
  liveAttenuations: number[] | null;
  phase: CalibrationPhase | null;
  running: boolean;
  preparing: boolean;
  restoring: boolean;
  testDone: boolean;
  measurementActive: boolean;
  retryReady: boolean;
  inputStateRestored: boolean;
  error: CalibrationError | null;
}

interface Snapshot {
  slot: number;
  analogType: number;
  typeWritten: boolean;
  /** Raw attenuation codes and EQ bypass flags of every input, as read before the run (empty until read). */
  attenuations: number[];
  bypass: boolean[];
  channels: number[];
}

export interface StartOptions {
  connectedChannels: number[];
  /** Analog input type to measure with (1 high-level, 0 RCA); written when it differs. */
  analogType?: number;
}

type CalEngine = Pick<
  DSP,
  | 'getState'
  | 'on'
  | 'connected'
  | 'runCommandAsync'
  | 'holdOutputsForMeasurement'
  | 'releaseOutputsForMeasurement'
  | 'setGeneralMutingAsync'
  | 'setAnalogInputTypeAsync'
  | 'enableInputRMS'
  | 'disableInputRMS'
  | 'refreshInputSensitivities'
  | 'currentBootId'
>;

export interface CalibrationDeps {
  log?: Pick<Console, 'error' | 'warn'>;
  deferRestore?: typeof registerDeferredInputRestore;
}

class Cancelled extends Error {
  constructor() {
    super('input calibration cancelled');
    this.name = 'AbortError';
  }
}

/** The number of analog inputs the engine shows. */
export function visibleAnalogInputs(engine: Pick<DSP, 'getState'>): number {
  return engine.getState().inputChannels.filter((c, i) => i < 10 && c.inputType === InputType.Analog).length;
}

const sameList = <T>(a: readonly T[], b: readonly T[], at: readonly number[]) => at.every((i) => a[i] === b[i]);

export class InputLevelCalibration {
  private state: CalibrationState;
  private readonly listeners = new Set<() => void>();
  private readonly channelCount: number;
  private snapshot: Snapshot | null = null;
  private prepared = false;
  private token = 0;
  private abort: AbortController | null = null;
  private preparation: Promise<void> | null = null;
  private restoreRun: Promise<boolean> | null = null;
  private holding = false;
  private lastRestoreError: unknown = null;
  private readonly log: Pick<Console, 'error' | 'warn'>;

  constructor(
    private readonly engine: CalEngine,
    channelCount?: number,
    initial?: readonly number[],
    private readonly deps: CalibrationDeps = {},
  ) {
    this.channelCount = channelCount ?? visibleAnalogInputs(engine);
    this.log = deps.log ?? console;
    this.state = {
      levels: Array.from({ length: this.channelCount }, (_, i) => ({
        peak: PEAK_FLOOR,
        attenuation: initial?.[i] ?? 0,
        status: null,
      })),
      liveAttenuations: null,
      phase: null,
      running: false,
      preparing: false,
      restoring: false,
      testDone: false,
      measurementActive: false,
      retryReady: false,
      inputStateRestored: false,
      error: null,
    };
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = () => this.state;

  private set(patch: Partial<CalibrationState>) {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private setLevel(i: number, patch: Partial<ChannelLevel>) {
    const levels = this.state.levels.map((l, k) => (k === i ? { ...l, ...patch } : l));
    this.set({ levels });
  }

  attenuations(): number[] {
    return this.state.levels.map((l) => l.attenuation);
  }

  /** The slider: refused while a measurement runs. */
  setAttenuation(index: number, value: number): void {
    if (this.state.running || this.state.preparing || this.state.restoring) return;
    if (index < 0 || index >= this.channelCount || !Number.isFinite(value)) return;
    this.setLevel(index, { attenuation: clamp(Math.round(value), SENSITIVITY_MIN, SENSITIVITY_MAX) });
  }

  private fail(code: CalibrationErrorCode, failure: unknown = null) {
    const detail = failure instanceof Error ? failure.message : failure === null ? null : String(failure);
    this.set({ error: { code, detail, failure } });
  }

  private hold() {
    if (this.holding) return;
    this.engine.holdOutputsForMeasurement(HOLD_OWNER);
    this.holding = true;
  }

  private releaseHold() {
    if (!this.holding) return;
    this.holding = false;
    this.engine.releaseOutputsForMeasurement(HOLD_OWNER);
  }

  /** START (or RESTART): prepares once, then measures; with a held snapshot it measures again. */
  start(options: StartOptions): Promise<void> {
    if (this.state.running || this.state.preparing || this.state.restoring) return Promise.resolve();
    const channels = [...new Set(options.connectedChannels)]
      .filter((c) => Number.isInteger(c) && c >= 0 && c < this.channelCount)
      .sort((a, b) => a - b);
    const token = ++this.token;
    this.set({
      levels: this.state.levels.map((l) => ({ ...l, status: null })),
      phase: null,
      error: null,
      testDone: false,
      inputStateRestored: false,
      retryReady: false,
    });
    if (!channels.length) {
      this.fail('no-channels');
      return Promise.resolve();
    }
    if (this.snapshot) {
      if (!this.prepared) {
        this.fail('not-prepared');
        return Promise.resolve();
      }
      return this.measureAgain(token, channels);
    }
    const run = this.prepare(token, channels, options.analogType);
    this.preparation = run.finally(() => {
      this.preparation = null;
    });
    return this.preparation;
  }

  private async prepare(token: number, channels: number[], analogType: number | undefined): Promise<void> {
    const e = this.engine;
    const slot = e.getState().selectedPreset;
    this.set({ preparing: true });
    this.snapshot = {
      slot,
      analogType: e.getState().analogInputType,
      typeWritten: false,
      attenuations: [],
      bypass: [],
      channels,
    };
    const snap = this.snapshot;
    let from: number[];
    try {
      this.hold();
      this.set({ measurementActive: true });
      await e.setGeneralMutingAsync(true);
      this.stale(token);
      const read = await e.runCommandAsync(
        'wizardSensitivitySnapshotInputs',
        async (c) => {
          await checkSlot(e, c, slot, 'before input calibration snapshot');
          const attenuations = await c.getInputAttenuation(slot);
          const bypass = await c.getInputEQBypass(slot);
          const settings = await c.getInputSettings(slot);
          await checkSlot(e, c, slot, 'during input calibration snapshot');
          return { attenuations, bypass, analogType: settings.analogInputType };
        },
        true,
      );
      snap.attenuations = [...read.attenuations];
      snap.bypass = [...read.bypass];
      snap.analogType = read.analogType;
      this.stale(token);
      if (analogType !== undefined && analogType !== read.analogType) {
        snap.typeWritten = true;
        await e.setAnalogInputTypeAsync(analogType, slot);
      }
      this.stale(token);
      from = snap.attenuations.map(sensitivityOfCode);
      await e.runCommandAsync('wizardSensitivityPrepareInputs', async (c) => {
        const codes = [...snap.attenuations];
        const flags = [...snap.bypass];
        for (const ch of channels) {
          codes[ch] = PREPARE_CODE;
          flags[ch] = true;
        }
        await checkSlot(e, c, slot, 'before input calibration prepare');
        await c.setInputAttenuation(slot, codes);
        await checkSlot(e, c, slot, 'during input calibration prepare');
        await c.setInputEQBypass(slot, flags);
        await checkSlot(e, c, slot, 'during input calibration prepare');
        const backCodes = await c.getInputAttenuation(slot);
        if (!sameList(backCodes, codes, channels)) throw qzError('app.qz.errors.inputCal.prepareAttenuation');
        const backFlags = await c.getInputEQBypass(slot);
        if (!sameList(backFlags, flags, channels)) throw qzError('app.qz.errors.inputCal.prepareBypass');
      });
      this.stale(token);
    } catch (error) {
      if (token === this.token || !(error instanceof Cancelled)) {
        this.prepared = false;
        if (!(error instanceof Cancelled)) this.fail('prepare-failed', error);
      }
      this.set({ preparing: false });
      return;
    }
    this.prepared = true;
    this.set({
      preparing: false,
      liveAttenuations: Array.from({ length: this.channelCount }, () => SENSITIVITY_MIN),
      phase: 'PASS 1/2',
    });
    await this.measure(token, channels, from);
  }

  private async measureAgain(token: number, channels: number[]): Promise<void> {
    const e = this.engine;
    const snap = this.snapshot as Snapshot;
    const slot = snap.slot;
    snap.channels = [...new Set([...snap.channels, ...channels])].sort((a, b) => a - b);
    let from: number[];
    try {
      this.set({ preparing: true });
      from = await e.runCommandAsync('wizardSensitivityMeasureAgain', async (c) => {
        await checkSlot(e, c, slot, 'before input calibration restart');
        const codes = await c.getInputAttenuation(slot);
        const flags = await c.getInputEQBypass(slot);
        const values = codes.map(sensitivityOfCode);
        const fresh = channels.filter((ch) => codes[ch] !== PREPARE_CODE);
        const unbypassed = channels.filter((ch) => !flags[ch]);
        if (fresh.length) {
          const next = [...codes];
          for (const ch of fresh) next[ch] = PREPARE_CODE;
          await checkSlot(e, c, slot, 'during input calibration restart');
          await c.setInputAttenuation(slot, next);
          if (!sameList(await c.getInputAttenuation(slot), next, fresh))
            throw qzError('app.qz.errors.inputCal.restartAttenuation');
          for (const ch of fresh) values[ch] = SENSITIVITY_MIN;
        }
        if (unbypassed.length) {
          const next = [...flags];
          for (const ch of unbypassed) next[ch] = true;
          await checkSlot(e, c, slot, 'during input calibration restart');
          await c.setInputEQBypass(slot, next);
          if (!sameList(await c.getInputEQBypass(slot), next, unbypassed))
            throw qzError('app.qz.errors.inputCal.restartBypass');
        }
        return values;
      });
    } catch (error) {
      this.set({ preparing: false });
      if (token === this.token) this.fail('verify-failed', error);
      return;
    }
    this.set({
      preparing: false,
      phase: 'PASS 1/2',
      liveAttenuations: Array.from({ length: this.channelCount }, (_, i) => from[i] ?? SENSITIVITY_MIN),
    });
    await this.measure(token, channels, from);
  }

  private stale(token: number) {
    if (token !== this.token) throw new Cancelled();
  }

  /** Waits `ms`, or rejects as soon as the run is stopped. */
  private wait(ms: number, signal: AbortSignal): Promise<void> {
    return new Promise((resolve, reject) => {
      if (signal.aborted) return reject(new Cancelled());
      const timer = setTimeout(() => {
        signal.removeEventListener('abort', onAbort);
        resolve();
      }, ms);
      const onAbort = () => {
        clearTimeout(timer);
        reject(new Cancelled());
      };
      signal.addEventListener('abort', onAbort, { once: true });
    });
  }

  /** Writes sensitivities for `values` (channel → dB) into the snapshot list, with read-back. */
  private async writeSensitivities(group: string, values: Map<number, number>): Promise<void> {
    const e = this.engine;
    const snap = this.snapshot;
    if (!snap || !snap.attenuations.length) throw qzError('app.qz.errors.inputCal.noSnapshot');
    const slot = snap.slot;
    await e.runCommandAsync(group, async (c) => {
      // The snapshot list with the measured channels at their live values, then the new ones.
      const live = this.state.liveAttenuations ?? [];
      const codes = [...snap.attenuations];
      for (const ch of snap.channels) codes[ch] = attenuationCode(live[ch] ?? SENSITIVITY_MIN);
      for (const [ch, s] of values) codes[ch] = attenuationCode(s);
      await checkSlot(e, c, slot, 'before closed-loop input calibration write');
      await c.setInputAttenuation(slot, codes);
      const back = await c.getInputAttenuation(slot);
      await checkSlot(e, c, slot, 'during closed-loop input calibration readback');
      if (!sameList(back, codes, [...values.keys()])) throw qzError('app.qz.errors.inputCal.loopAttenuation');
    });
    const live = [...(this.state.liveAttenuations ?? this.attenuations())];
    for (const [ch, s] of values) live[ch] = s;
    this.set({ liveAttenuations: live });
  }

  private async measure(token: number, channels: number[], from: number[]): Promise<void> {
    const e = this.engine;
    const abort = new AbortController();
    this.abort = abort;
    const signal = abort.signal;
    let window: Map<number, number> | null = null;
    this.set({ running: true });
    e.enableInputRMS();
    const off = e.on('inputMeters', ({ values }) => {
      if (token !== this.token) return;
      const levels = this.state.levels.map((l, i) => ({
        ...l,
        peak: values[i] === undefined ? l.peak : clampPeak(values[i]),
      }));
      this.set({ levels });
      if (window)
        for (const ch of channels) {
          const v = values[ch];
          if (v !== undefined && Number.isFinite(v)) window.set(ch, Math.max(window.get(ch) ?? -Infinity, v));
        }
    });
    const peaksOver = async (ms: number) => {
      window = new Map();
      await this.wait(ms, signal);
      const got = window;
      window = null;
      return (ch: number) => clampPeak(got.get(ch) ?? -Infinity);
    };
    try {
      // Pass 1 at −12 dB on every measured channel.
      const d1 = Math.max(0, ...channels.map((ch) => Math.abs((from[ch] ?? 0) - SENSITIVITY_MIN)));
      await this.wait(settlingMs(d1), signal);
      const pass1 = await peaksOver(PASS1_WINDOW_MS);
      this.stale(token);
      const peak1 = new Map(channels.map((ch) => [ch, pass1(ch)]));
      const targets = new Map<number, number>();
      for (const ch of channels) {
        const p = peak1.get(ch) as number;
        this.setLevel(ch, { peak: p, status: classifyPeak(p) });
        targets.set(ch, targetSensitivity(p, SENSITIVITY_MIN) ?? SENSITIVITY_MIN);
      }
      this.set({ phase: 'ADJUSTING' });
      await this.writeSensitivities('wizardSensitivityApplyCandidate', targets);
      this.stale(token);

      // Pass 2 at the candidates.
      this.set({ phase: 'PASS 2/2' });
      const d2 = Math.max(0, ...channels.map((ch) => Math.abs((targets.get(ch) as number) - SENSITIVITY_MIN)));
      await this.wait(settlingMs(d2), signal);
      const pass2 = await peaksOver(PASS2_WINDOW_MS);
      this.stale(token);
      const results = new Map<number, { peak: number; value: number; status: LevelVerdict }>();
      const corrections = new Map<number, number>();
      for (const ch of channels) {
        const p1 = peak1.get(ch) as number;
        if (classifyPeak(p1) === 'NO SIGNAL') {
          results.set(ch, { peak: p1, value: this.state.levels[ch].attenuation, status: 'NO SIGNAL' });
          continue;
        }
        const applied = targets.get(ch) as number;
        const p2 = pass2(ch);
        const next = targetSensitivity(p2, applied);
        if (next === null) {
          results.set(ch, { peak: p2, value: applied, status: 'NO SIGNAL' });
          continue;
        }
        results.set(ch, { peak: p2, value: next, status: finalVerdict(p2, applied, next) });
        if (next !== applied) corrections.set(ch, next);
      }
      if (corrections.size) {
        this.set({ phase: 'CORRECTING' });
        await this.writeSensitivities('wizardSensitivityApplyCorrection', corrections);
        this.stale(token);
      }
      const levels = this.state.levels.map((l, i) => {
        const r = results.get(i);
        return r ? { peak: r.peak, attenuation: r.value, status: r.status } : l;
      });
      this.set({ levels, testDone: true, phase: null });
    } catch (error) {
      if (!(error instanceof Cancelled) && token === this.token) {
        this.fail('verify-failed', error);
        this.set({ phase: null, retryReady: true });
      }
    } finally {
      off();
      window = null;
      if (this.abort === abort) this.abort = null;
      e.disableInputRMS();
      if (token === this.token) this.set({ running: false });
    }
  }

  /** STOP: cancels the run; the measurement state stays until it is restored. */
  stop(): void {
    this.token++;
    if (this.state.preparing) this.prepared = false;
    this.abort?.abort();
    this.set({ testDone: false, running: false, preparing: false, phase: null });
  }

  /** Drops any pending result (a changed wizard configuration). */
  invalidate(): void {
    this.set({ testDone: false, levels: this.state.levels.map((l) => ({ ...l, status: null })) });
  }

  /** Puts the snapshot back on the device, with read-back; false when it did not land. */
  private restoreDevice(): Promise<boolean> {
    if (this.restoreRun) return this.restoreRun;
    this.restoreRun = this.restoreOnce().finally(() => {
      this.restoreRun = null;
    });
    return this.restoreRun;
  }

  private async restoreOnce(): Promise<boolean> {
    const snap = this.snapshot;
    const e = this.engine;
    if (!snap) {
      this.releaseHold();
      this.set({ measurementActive: false });
      return true;
    }
    try {
      let delta = 0;
      if (snap.attenuations.length) {
        const slot = snap.slot;
        delta = await e.runCommandAsync('wizardSensitivityRestoreInputs', async (c) => {
          await checkSlot(e, c, slot, 'before input calibration restore');
          const current = await c.getInputAttenuation(slot);
          await c.setInputAttenuation(slot, snap.attenuations);
          await checkSlot(e, c, slot, 'during input calibration restore');
          await c.setInputEQBypass(slot, snap.bypass);
          const codes = await c.getInputAttenuation(slot);
          const all = snap.attenuations.map((_, i) => i);
          if (!sameList(codes, snap.attenuations, all)) throw qzError('app.qz.errors.inputCal.restoreAttenuation');
          const flags = await c.getInputEQBypass(slot);
          if (
            !sameList(
              flags,
              snap.bypass,
              snap.bypass.map((_, i) => i),
            )
          )
            throw qzError('app.qz.errors.inputCal.restoreBypass');
          await checkSlot(e, c, slot, 'after input calibration restore');
          return Math.max(
            0,
            ...snap.channels.map((ch) =>
              Math.abs(sensitivityOfCode(current[ch] ?? 0) - sensitivityOfCode(snap.attenuations[ch] ?? 0)),
            ),
          );
        });
        await new Promise((resolve) => setTimeout(resolve, settlingMs(delta)));
      }
      if (snap.typeWritten || e.getState().analogInputType !== snap.analogType)
        await e.setAnalogInputTypeAsync(snap.analogType, snap.slot);
      this.snapshot = null;
      this.prepared = false;
      this.releaseHold();
      this.set({ measurementActive: false, liveAttenuations: null, phase: null });
      await e.refreshInputSensitivities().catch((error: unknown) => {
        this.log.warn('[InputSensitivity] could not read the input sensitivities back:', error);
      });
      return true;
    } catch (error) {
      this.lastRestoreError = error;
      this.log.error('[InputSensitivity] Could not restore temporary input state:', error);
      return false;
    }
  }

  /** The protected NEXT: restores the device; true only when that worked and every channel was OK. */
  async restoreBeforeNext(channels: readonly number[]): Promise<boolean> {
    if (this.state.restoring) return false;
    this.set({ restoring: true });
    try {
      if (this.preparation) await this.preparation.catch(() => undefined);
      const ok = await this.restoreDevice();
      if (ok) this.set({ inputStateRestored: true });
      else this.fail('restore-failed', this.lastRestoreError);
      return ok && allOk(this.state, channels);
    } finally {
      this.set({ restoring: false });
    }
  }

  /** Unmount: cancels, restores; a restore that fails leaves the hold with a deferred restore. */
  async dispose(): Promise<void> {
    this.stop();
    if (this.preparation) await this.preparation.catch(() => undefined);
    if (await this.restoreDevice()) return;
    this.holding = false;
    (this.deps.deferRestore ?? registerDeferredInputRestore)({
      engine: this.engine as never,
      hold: { release: () => this.engine.releaseOutputsForMeasurement(HOLD_OWNER) },
      slot: this.snapshot?.slot ?? this.engine.getState().selectedPreset,
      retry: async () => {
        this.holding = true;
        const ok = await this.restoreDevice();
        this.holding = false;
        if (!ok) {
          throw this.lastRestoreError instanceof Error
            ? this.lastRestoreError
            : qzError('app.qz.errors.inputCal.restoreMissed');
        }
      },
    });
  }
}

// ── Derived values ────────────────────────────────────────────────────────────

export function allOk(state: CalibrationState, channels: readonly number[]): boolean {
  return state.testDone && channels.length > 0 && channels.every((ch) => state.levels[ch]?.status === 'OK');
}

const busy = (s: CalibrationState) => s.running || s.preparing || s.restoring;

export const nextAllowed = (s: CalibrationState, channels: readonly number[]) =>
  (allOk(s, channels) || s.measurementActive) && !busy(s);
export const isLocked = (s: CalibrationState) => s.measurementActive || busy(s);
export const waitingForNext = (s: CalibrationState) => s.measurementActive && !busy(s);

export type CalibrationStatusName =
  | 'restoring'
  | 'preparing'
  | 'pass1'
  | 'adjusting'
  | 'pass2'
  | 'correcting'
  | 'measuring'
  | 'awaitingNext'
  | 'complete'
  | 'idle';

const PHASE_STATUS: Record<CalibrationPhase, CalibrationStatusName> = {
  'PASS 1/2': 'pass1',
  ADJUSTING: 'adjusting',
  'PASS 2/2': 'pass2',
  CORRECTING: 'correcting',
};

export function statusName(s: CalibrationState): CalibrationStatusName {
  if (s.restoring) return 'restoring';
  if (s.preparing) return 'preparing';
  if (s.running) return s.phase ? PHASE_STATUS[s.phase] : 'measuring';
  if (s.measurementActive) return 'awaitingNext';
  if (s.testDone && s.inputStateRestored) return 'complete';
  return 'idle';
}

/** The inputs the wizard measures: every input without labels, else those with a connected label. */
export function connectedChannels(count: number, labels?: readonly (string | null | undefined)[]): number[] {
  const all = Array.from({ length: count }, (_, i) => i);
  if (!labels || !labels.length) return all;
  return all.filter((i) => {
    const l = labels[i];
    return !!l && l !== 'NotConnected' && l !== '—';
  });
}
