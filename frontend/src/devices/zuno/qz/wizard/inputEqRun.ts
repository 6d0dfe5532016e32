/**
 * The wizard's input EQ measurement on the amplifier: while the head unit
 * plays the OEM pink noise, each pair of connected analog inputs is captured
 * with its input EQ bypassed, up to seven passband-safe bands are fitted per
 * input (one solution for both sides when they match), applied, verified
 * with a second capture, and the amplifier's own EQ, sensitivities, analog
 * type and routing are always written back afterwards. The speaker outputs
 * are held for the whole run.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { attenuationCode, settlingMs } from '@/devices/zuno/qz/inputTools/inputLevelCalibration';
import {
  captureInputSpectrum,
  subscribeOemInputSpectrum,
  type CaptureAudio,
  type CaptureChannel,
  type ChannelSpectrum,
  type LiveInputSpectrum,
  pinkReferenceSlope,
} from '@/measurement';
import type { AutoLinPreview } from '@/devices/zuno/qz/inputTools/autoLinearize';
import { bandDb, analyzeOemInput, fitOemInputPeq, type OemAnalysis, type OemFit } from '@/tuning';
import type { KeyValueStorage } from '@/platform';
import { registerDeferredInputRestore } from '@/sessions';

import { SlotCheckError } from '@/devices/zuno/qz/inputTools/slotCheck';
import { InputDelayError, wizardErrorText } from './inputDelay';
import { snapshotInputs, writeAttenuations } from './inputDelayRun';
import { EQ_BANDS, readEq, verifyEq, writeEq, type EqSnapshot } from './inputEqWrites';
import type { EqBandDraft } from './steps';

export const HOLD_OWNER = 'oem-input-measurement';
export const SETTINGS_KEY = 'zuno-wizard-input-eq-measurement';
export const MAX_BANDS = EQ_BANDS;
export const MAX_BOOST_DB = 6;
export const MAX_CUT_DB = -9;
export const LINK_TOLERANCE_DB = 1.5;
export const WORSE_ALLOWANCE_DB = 0.5;
export const VERIFY_WAIT_MS = 2000;
export const SETTLE_MS = 400;
const FIRST_FRAME_MS = 3500;
const DEFAULT_FREQS = [31.5, 63, 125, 250, 500, 1000, 2000];

export type ChannelLink = 'auto' | 'linked' | 'separate';
export interface InputEqSettings {
  captureSeconds: 6 | 12 | 20;
  channelLink: ChannelLink;
}
export const DEFAULT_INPUT_EQ_SETTINGS: InputEqSettings = Object.freeze({ captureSeconds: 12, channelLink: 'auto' });

export function loadInputEqSettings(storage: KeyValueStorage | null): InputEqSettings {
  try {
    const raw = JSON.parse(storage?.getItem(SETTINGS_KEY) ?? 'null') as Partial<InputEqSettings> | null;
    return {
      captureSeconds: [6, 12, 20].includes(raw?.captureSeconds as number)
        ? (raw!.captureSeconds as InputEqSettings['captureSeconds'])
        : 12,
      channelLink: ['auto', 'linked', 'separate'].includes(raw?.channelLink as string)
        ? (raw!.channelLink as ChannelLink)
        : 'auto',
    };
  } catch {
    return { ...DEFAULT_INPUT_EQ_SETTINGS };
  }
}

export function saveInputEqSettings(storage: KeyValueStorage | null, settings: InputEqSettings): void {
  try {
    storage?.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // A full or unavailable storage only loses the preference.
  }
}

export const verificationMs = (captureSeconds: number) => Math.round((captureSeconds * 5) / 6) * 1000;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round1 = (v: number) => Math.round(v * 10) / 10;

/** Exactly `count` bands: missing ones flat at their default frequency, given ones rounded and clamped. */
export function normalizeBands(
  bands: ReadonlyArray<Partial<EqBandDraft> & { gainDb?: number }> | null | undefined,
  count = MAX_BANDS,
): EqBandDraft[] {
  return Array.from({ length: count }, (_, i) => {
    const b = bands?.[i];
    if (!b) return { freq: DEFAULT_FREQS[i] ?? 1000, gain: 0, q: 1, mode: 'Parametric' };
    const gain = typeof b.gain === 'number' ? b.gain : b.gainDb;
    return {
      freq: clamp(Math.round(Number.isFinite(b.freq) ? (b.freq as number) : 1000), 20, 20000),
      gain: typeof gain === 'number' && Number.isFinite(gain) ? clamp(round1(gain), -24, 12) : 0,
      q: typeof b.q === 'number' && Number.isFinite(b.q) ? clamp(round1(b.q), 0.1, 15) : 1,
      mode: b.mode ?? 'Parametric',
    };
  });
}

/** RMS deviation of the compensated response from its median inside the passband; infinite below 3 points. */
export function flatnessDb(
  analysis: Pick<OemAnalysis, 'frequencies' | 'compensatedMagnitudeDb'>,
  lowHz: number,
  highHz: number,
): number {
  const values = analysis.frequencies
    .map((f, i) => (f >= lowHz && f <= highHz ? analysis.compensatedMagnitudeDb[i] : NaN))
    .filter(Number.isFinite);
  if (values.length < 3) return Infinity;
  const median = medianOf(values);
  return Math.sqrt(values.reduce((s, v) => s + (v - median) ** 2, 0) / values.length);
}

function medianOf(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Per bin 10·log10 of the mean power of both sides; one side alone where the other is not finite. */
export function powerAverage(left: ChannelSpectrum, right: ChannelSpectrum): ChannelSpectrum {
  return {
    ...left,
    magnitudeDb: left.magnitudeDb.map((l, i) => {
      const r = right.magnitudeDb[i];
      if (!Number.isFinite(r)) return l;
      if (!Number.isFinite(l)) return r;
      return 10 * Math.log10((10 ** (l / 10) + 10 ** (r / 10)) / 2);
    }),
    frameCount: Math.min(left.frameCount, right.frameCount),
    stabilityDb: Math.max(left.stabilityDb, right.stabilityDb),
    maxRmsDb: Math.max(left.maxRmsDb, right.maxRmsDb),
    clipped: left.clipped || right.clipped,
  };
}

export type LinkReason =
  'forced' | 'withinTolerance' | 'exceedsTolerance' | 'unknownDifference' | 'separate' | 'linkedSolveFailed';

export function linkDecision(mode: ChannelLink, differenceDb: number): { linked: boolean; reason: LinkReason } {
  if (mode === 'linked') return { linked: true, reason: 'forced' };
  if (mode === 'separate') return { linked: false, reason: 'separate' };
  if (!Number.isFinite(differenceDb)) return { linked: false, reason: 'unknownDifference' };
  return differenceDb <= LINK_TOLERANCE_DB
    ? { linked: true, reason: 'withinTolerance' }
    : { linked: false, reason: 'exceedsTolerance' };
}

/** The largest level difference of both sides' compensated responses inside both passbands. */
export function sideDifferenceDb(left: OemAnalysis, right: OemAnalysis): number {
  if (!left.passband || !right.passband) return NaN;
  const lo = Math.max(left.passband.lowHz, right.passband.lowHz);
  const hi = Math.min(left.passband.highHz, right.passband.highHz);
  let max = NaN;
  left.frequencies.forEach((f, i) => {
    const d = Math.abs(left.compensatedMagnitudeDb[i] - right.compensatedMagnitudeDb[i]);
    if (f >= lo && f <= hi && Number.isFinite(d)) max = Number.isFinite(max) ? Math.max(max, d) : d;
  });
  return max;
}

function fitOptions(spectrum: ChannelSpectrum, passband?: { lowHz: number; highHz: number }) {
  const flat = spectrum.referenceKind === 'flat';
  return {
    maxBands: MAX_BANDS,
    maxBoost: MAX_BOOST_DB,
    maxCut: MAX_CUT_DB,
    tolerance: 1,
    quality: { minFrames: flat ? 3 : 8 },
    ...(passband ? { freqStart: passband.lowHz, freqEnd: passband.highHz } : {}),
    ...(flat
      ? { referenceKind: 'flat' as const }
      : { referenceKind: 'custom' as const, referenceDbByFrequency: (f: number) => pinkReferenceSlope(f) ?? 0 }),
  };
}

const validFit = (fit: OemFit | null): fit is OemFit =>
  !!fit &&
  Number.isFinite(fit.targetLevel) &&
  fit.passband.lowHz > 0 &&
  fit.passband.lowHz < fit.passband.highHz &&
  fit.bands.length <= MAX_BANDS &&
  fit.bands.every((b) => Number.isFinite(b.freq) && Number.isFinite(b.gain) && Number.isFinite(b.q));

/** A verification counts as better unless the flatness got worse by more than the allowance. */
export const verificationAccepted = (beforeDb: number, afterDb: number) => afterDb <= beforeDb + WORSE_ALLOWANCE_DB;

export type ChannelStatus = 'pending' | 'baseline' | 'applying' | 'verified' | 'bestEffort' | 'manual' | 'error';

/** A text of the step: key of the text table and its values. */
export interface EqText {
  key: string;
  values?: Record<string, string | number>;
}

export interface ChannelEqState {
  channel: number;
  status: ChannelStatus;
  bands: EqBandDraft[];
  autoBands: EqBandDraft[];
  passband: { lowHz: number; highHz: number } | null;
  beforeDb: number | null;
  afterDb: number | null;
  warning: EqText | null;
  error: EqText | null;
  comparison: string | null;
  linked: boolean;
  linkReason: LinkReason | null;
  linkDifferenceDb: number | null;
  restoredDraft: boolean;
  /** The measured response with the correction's expected result, for the chart. */
  preview: AutoLinPreview | null;
  /** The response measured with the bands applied. */
  verification: { frequencies: number[]; levels: number[] } | null;
}

export const pendingChannel = (channel: number): ChannelEqState => ({
  channel,
  status: 'pending',
  bands: [],
  autoBands: [],
  passband: null,
  beforeDb: null,
  afterDb: null,
  warning: null,
  error: null,
  comparison: null,
  linked: false,
  linkReason: null,
  linkDifferenceDb: null,
  restoredDraft: false,
  preview: null,
  verification: null,
});

export type EqStage = 'preparing' | 'running' | 'restoring';

export interface EqProgress {
  stage: EqStage;
  percent: number;
  pair: number | null;
}

export interface EqRunResult {
  outcome: 'complete' | 'cancelled' | 'error';
  draft: Record<number, EqBandDraft[]>;
  channels: ChannelEqState[];
  error: EqText | null;
  restoreError: EqText | null;
  /** The restore failed and waits, with the outputs held, for the amplifier's next connection. */
  restoreDeferred: boolean;
}

export type EqEngine = Pick<
  DSP,
  | 'getState'
  | 'connected'
  | 'runCommandAsync'
  | 'setRTARoutingAsync'
  | 'holdOutputsForMeasurement'
  | 'releaseOutputsForMeasurement'
  | 'setAnalogInputTypeAsync'
  | 'setInputEQBand'
  | 'setInputEqsBypassAsync'
>;

export interface EqRunOptions {
  engine: EqEngine;
  audio: CaptureAudio;
  channels: readonly number[];
  settings?: InputEqSettings;
  /** The wizard's input sensitivities (dB, by input); −12 dB where missing. */
  sensitivities?: ReadonlyArray<number | null | undefined>;
  /** 1 high-level, 0 RCA; written when it differs. */
  analogType?: number;
  releaseLiveAnalysis?(): Promise<void>;
  abort?: AbortSignal;
  onProgress?(progress: EqProgress): void;
  onChannel?(state: ChannelEqState): void;
  sleep?(ms: number): Promise<void>;
  capture?: typeof captureInputSpectrum;
  log?: Pick<Console, 'error'>;
  /** The running mean of the pair being captured, for the live curve. */
  onLive?(live: LiveEqCurve): void;
  deferRestore?: typeof registerDeferredInputRestore;
}

export interface LiveEqCurve {
  /** The pair's left input. */
  base: number;
  phase: 'baseline' | 'verification';
  spectrum: LiveInputSpectrum;
}

class Cancelled extends Error {
  constructor() {
    super('input EQ measurement cancelled');
    this.name = 'AbortError';
  }
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function errorText(e: unknown): EqText {
  const known = wizardErrorText(e);
  if (known) return { key: known.key, values: known.params };
  return {
    key: 'app.wizard.oemLinearization.error.other',
    values: { error: e instanceof Error ? e.message : String(e) },
  };
}

/** Runs the measurement over every pair of the given inputs; every exit writes the amplifier's state back. */
export async function measureInputEq(o: EqRunOptions): Promise<EqRunResult> {
  const { engine, abort } = o;
  const sleep = o.sleep ?? defaultSleep;
  const settings = o.settings ?? DEFAULT_INPUT_EQ_SETTINGS;
  const capture = o.capture ?? captureInputSpectrum;
  const log = o.log ?? console;
  const channels = [...new Set(o.channels)].filter((c) => Number.isInteger(c) && c >= 0).sort((a, b) => a - b);
  const states = new Map(channels.map((ch) => [ch, pendingChannel(ch)]));
  const set = (ch: number, patch: Partial<ChannelEqState>) => {
    const next = { ...states.get(ch)!, ...patch };
    states.set(ch, next);
    o.onChannel?.(next);
  };
  for (const ch of channels) o.onChannel?.(states.get(ch)!);
  const bases = [...new Set(channels.map((c) => c & ~1))];
  const guard = () => {
    if (abort?.aborted) throw new Cancelled();
  };
  const report = (stage: EqStage, pair: number | null, verifying = false, captured = 0) =>
    o.onProgress?.({
      stage,
      pair,
      percent: Math.round((((pair ?? 0) * 2 + (verifying ? 1 : 0) + captured) / Math.max(1, bases.length * 2)) * 100),
    });

  report('preparing', null);
  const slot = engine.getState().selectedPreset;
  engine.holdOutputsForMeasurement(HOLD_OWNER);
  let routing: { source: number; leftCh: number; rightCh: number } | null = null;
  let inputs: { attenuations: number[]; analogType: number } | null = null;
  let eq: EqSnapshot | null = null;
  let typeWritten = false;
  let attenuationsWritten = false;
  const bypassed = new Set<number>();
  const touched = new Set<number>();
  let failure: unknown = null;
  try {
    if (!engine.connected)
      throw new InputDelayError(
        'wizard.oemLinearization.connectError',
        'Connect the DO-RIR before starting input linearization.',
      );
    guard();
    await o.releaseLiveAnalysis?.();
    routing = await engine.runCommandAsync('snapshotOemInputRouting', (c) => c.getRTARouting(), true);
    inputs = await snapshotInputs(engine, slot, 'snapshotOemInputMeasurement');
    eq = await readEq(engine, slot, channels, 'snapshotOemInputEq');
    guard();
    if (o.analogType !== undefined && o.analogType !== inputs.analogType) {
      typeWritten = true;
      await engine.setAnalogInputTypeAsync(o.analogType, slot);
    }
    const codes = [...inputs.attenuations];
    for (const ch of channels) {
      const s = o.sensitivities?.[ch];
      codes[ch] = attenuationCode(typeof s === 'number' && Number.isFinite(s) ? s : -12);
    }
    const change = Math.max(0, ...codes.map((c, i) => Math.abs(c - inputs!.attenuations[i])));
    if (change > 0) {
      attenuationsWritten = true;
      await writeAttenuations(engine, slot, 'prepareOemInputAttenuations', codes);
    }
    for (const ch of channels) {
      bypassed.add(ch);
      await engine.setInputEqsBypassAsync(ch, true, slot);
    }
    if (change > 0) await sleep(settlingMs(change));
    guard();

    for (let p = 0; p < bases.length; p++) {
      const base = bases[p];
      const sides = ([base, base + 1] as const).filter((c) => states.has(c));
      const sideOf = (ch: number): CaptureChannel => (ch === base ? 'left' : 'right');
      const run = async (ms: number, verifying: boolean) => {
        await engine.setRTARoutingAsync(0, base, base + 1);
        await sleep(SETTLE_MS);
        guard();
        const live = o.onLive;
        const off = live
          ? subscribeOemInputSpectrum(o.audio, (spectrum) =>
              live({ base, phase: verifying ? 'verification' : 'baseline', spectrum }),
            )
          : null;
        try {
          return await capture(sides.map(sideOf), {
            audio: o.audio,
            durationMs: ms,
            timeoutMs: SETTLE_MS + ms + FIRST_FRAME_MS,
            minFrames: 8,
            signal: abort,
            onProgress: (f) => report('running', p, verifying, f),
          });
        } finally {
          off?.();
        }
      };
      report('running', p);
      for (const ch of sides) set(ch, { status: 'baseline' });
      let baseline: Awaited<ReturnType<typeof captureInputSpectrum>>;
      try {
        baseline = await run(settings.captureSeconds * 1000, false);
        guard();
      } catch (e) {
        if (abort?.aborted) throw new Cancelled();
        if (e instanceof SlotCheckError) throw e;
        for (const ch of sides) set(ch, { status: 'error', error: errorText(e) });
        continue;
      }
      const spectra = new Map(sides.map((ch) => [ch, baseline[sideOf(ch)]]));
      const fits = new Map<number, OemFit | null>();
      const analyses = new Map<number, OemAnalysis>();
      for (const ch of sides) {
        const s = spectra.get(ch);
        if (s) analyses.set(ch, analyzeOemInput(s, fitOptions(s)));
      }
      let link = { linked: false, reason: 'separate' as LinkReason };
      let difference: number | null = null;
      if (sides.length === 2 && analyses.size === 2) {
        difference = sideDifferenceDb(analyses.get(base)!, analyses.get(base + 1)!);
        link = linkDecision(settings.channelLink, difference);
        if (link.linked) {
          const avg = powerAverage(spectra.get(base)!, spectra.get(base + 1)!);
          const joint = fitOemInputPeq(avg, fitOptions(avg));
          if (validFit(joint)) for (const ch of sides) fits.set(ch, joint);
          else link = { linked: false, reason: 'linkedSolveFailed' };
        }
      }
      const apply = new Map<number, { bands: EqBandDraft[]; bypass: boolean }>();
      for (const ch of sides) {
        const s = spectra.get(ch);
        if (!fits.has(ch) && s) fits.set(ch, fitOemInputPeq(s, fitOptions(s)));
        const fit = fits.get(ch) ?? null;
        const common = {
          linked: link.linked,
          linkReason: sides.length === 2 ? link.reason : 'separate',
          linkDifferenceDb: difference !== null && Number.isFinite(difference) ? difference : null,
        } as const;
        if (!s || !validFit(fit)) {
          const issues = analyses
            .get(ch)
            ?.issues.map((i) => i.message)
            .join(' ');
          set(ch, {
            ...common,
            status: 'error',
            error: issues
              ? { key: 'app.wizard.oemLinearization.issues', values: { issues } }
              : { key: 'wizard.oemLinearization.solveError' },
          });
          continue;
        }
        const before = flatnessDb(
          analyzeOemInput(s, fitOptions(s, fit.passband)),
          fit.passband.lowHz,
          fit.passband.highHz,
        );
        if (!Number.isFinite(before)) {
          set(ch, { ...common, status: 'error', error: { key: 'wizard.oemLinearization.nonFiniteError' } });
          continue;
        }
        const bands = normalizeBands(fit.bands);
        const passband = { lowHz: Math.round(fit.passband.lowHz), highHz: Math.round(fit.passband.highHz) };
        const a = fit.analysis;
        const preview: AutoLinPreview = {
          frequencies: a.frequencies,
          measured: a.compensatedMagnitudeDb,
          corrected: a.frequencies.map(
            (f, i) =>
              a.compensatedMagnitudeDb[i] +
              fit.bands.reduce((sum, b) => sum + bandDb({ f0: b.freq, gainDb: b.gain, Q: b.q }, f), 0),
          ),
          target: fit.targetLevel,
          bands: fit.bands.map((b) => ({ freq: b.freq, gain: b.gain, q: b.q })),
          passband,
        };
        set(ch, { ...common, status: 'applying', bands, autoBands: bands, passband, beforeDb: before, preview });
        touched.add(ch);
        await writeEq(engine, slot, ch, bands, false);
        apply.set(ch, { bands, bypass: false });
      }
      if (apply.size === 0) continue;
      await verifyEq(engine, slot, apply, 'verifyOemInputEq', 'app.wizard.oemLinearization.error.applyVerify');
      await sleep(VERIFY_WAIT_MS);
      guard();
      let verification: Awaited<ReturnType<typeof captureInputSpectrum>>;
      try {
        verification = await run(verificationMs(settings.captureSeconds), true);
        guard();
      } catch (e) {
        if (abort?.aborted) throw new Cancelled();
        if (e instanceof SlotCheckError) throw e;
        for (const ch of apply.keys()) set(ch, { status: 'bestEffort', warning: errorText(e) });
        continue;
      }
      for (const ch of apply.keys()) {
        const st = states.get(ch)!;
        const v = verification[sideOf(ch)];
        const pb = st.passband!;
        const analysis = v ? analyzeOemInput(v, fitOptions(v, pb)) : null;
        const after = analysis ? flatnessDb(analysis, pb.lowHz, pb.highHz) : Infinity;
        const base0 = spectra.get(ch)!;
        const fmt = (label: string, s: ChannelSpectrum | undefined, a: OemAnalysis | null) => {
          const inside = a
            ? a.compensatedMagnitudeDb.filter((_, i) => a.frequencies[i] >= pb.lowHz && a.frequencies[i] <= pb.highHz)
            : [];
          const median = inside.length ? medianOf(inside.filter(Number.isFinite)) : NaN;
          // eslint-disable-next-line no-restricted-syntax -- diagnostic comparison line for the service log
          return `${label}: ${s?.referenceKind ?? '—'} ${s?.frameCount ?? 0}f ${Number.isFinite(median) ? median.toFixed(1) : '—'}`;
        };
        const comparison = [
          fmt('base', base0, analyzeOemInput(base0, fitOptions(base0, pb))),
          fmt('verify', v, analysis),
        ].join(' | ');
        const better = !!analysis?.ok && verificationAccepted(st.beforeDb ?? 0, after);
        const advisory = analysis?.issues.filter((i) => i.severity !== 'blocking').map((i) => i.message) ?? [];
        set(ch, {
          afterDb: Number.isFinite(after) ? after : null,
          verification: analysis
            ? { frequencies: analysis.frequencies, levels: analysis.compensatedMagnitudeDb }
            : null,
          comparison,
          status: better && advisory.length === 0 ? 'verified' : 'bestEffort',
          warning: better
            ? advisory.length
              ? { key: 'app.wizard.oemLinearization.issues', values: { issues: advisory.join(' ') } }
              : null
            : {
                key: 'wizard.oemLinearization.verificationWorse',
                values: {
                  before: st.beforeDb ?? 0,
                  after,
                },
              },
        });
      }
    }
  } catch (e) {
    failure = e;
  }
  // Whatever happened: the amplifier's own EQ, sensitivities, analog type and routing come back.
  const restoreDevice = async (): Promise<unknown> => {
    let restoreError: unknown = null;
    const attempt = async (work: () => Promise<unknown>) => {
      try {
        await work();
      } catch (e) {
        restoreError ??= e;
      }
    };
    if (eq) {
      const snap = eq;
      for (const ch of bypassed)
        await attempt(() =>
          writeEq(engine, slot, ch, touched.has(ch) ? snap.bands.get(ch)! : [], snap.bypass[ch] ?? false),
        );
      if (inputs && attenuationsWritten) {
        const list = inputs.attenuations;
        await attempt(() => writeAttenuations(engine, slot, 'restoreOemInputAttenuations', list));
      }
      if (inputs && typeWritten) {
        const type = inputs.analogType;
        await attempt(() => engine.setAnalogInputTypeAsync(type, slot));
      }
      if (bypassed.size > 0 && restoreError === null)
        await attempt(() =>
          verifyEq(
            engine,
            slot,
            new Map(
              [...bypassed].map((ch) => [
                ch,
                { bands: touched.has(ch) ? snap.bands.get(ch)! : [], bypass: snap.bypass[ch] ?? false },
              ]),
            ),
            'restoreOemInputEq',
            'app.wizard.oemLinearization.error.restoreVerify',
          ),
        );
    }
    if (routing) {
      const r = routing;
      await attempt(() => engine.setRTARoutingAsync(r.source, r.leftCh, r.rightCh));
    }
    return restoreError;
  };
  report('restoring', null);
  const restoreError = await restoreDevice();
  const restoreDeferred = restoreError !== null;
  if (!restoreDeferred) engine.releaseOutputsForMeasurement(HOLD_OWNER);
  else {
    log.error('[OEM input linearization] restore after the run failed:', restoreError);
    // The outputs stay held until the restore lands on the next connection of this amplifier.
    (o.deferRestore ?? registerDeferredInputRestore)({
      engine: engine as never,
      hold: { release: () => engine.releaseOutputsForMeasurement(HOLD_OWNER) },
      slot,
      retry: async () => {
        const again = await restoreDevice();
        if (again !== null) {
          log.error('[OEM input measurement] The deferred input restore failed again:', again);
          throw again;
        }
      },
    });
  }

  const list = channels.map((ch) => states.get(ch)!);
  const draft: Record<number, EqBandDraft[]> = {};
  for (const s of list) if (s.bands.length) draft[s.channel] = s.bands;
  const cancelled = failure instanceof Cancelled || (failure !== null && abort?.aborted === true);
  const complete = failure === null && list.every((s) => s.status !== 'error' && s.bands.length > 0);
  return {
    outcome: cancelled ? 'cancelled' : complete ? 'complete' : 'error',
    draft,
    channels: list,
    error:
      cancelled || complete
        ? null
        : failure !== null
          ? errorText(failure)
          : { key: 'wizard.oemLinearization.incompleteError' },
    restoreError: restoreError === null ? null : errorText(restoreError),
    restoreDeferred,
  };
}

/** The stored draft rebuilt as verified inputs. */
export function channelsFromDraft(
  draft: Record<number, EqBandDraft[] | { bands: EqBandDraft[] }> | null,
): ChannelEqState[] | null {
  if (!draft) return null;
  const entries = Object.entries(draft).map(([k, v]) => [Number(k), Array.isArray(v) ? v : v.bands] as const);
  if (entries.length === 0) return null;
  return entries
    .sort((a, b) => a[0] - b[0])
    .map(([ch, bands]) => ({
      ...pendingChannel(ch),
      status: 'verified' as const,
      bands: normalizeBands(bands),
      autoBands: normalizeBands(bands),
      restoredDraft: true,
    }));
}
