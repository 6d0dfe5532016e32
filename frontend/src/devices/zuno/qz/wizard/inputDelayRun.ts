/**
 * The wizard's input time measurement on the amplifier: routes the reference
 * and one other analog input at a time to the USB audio return, lets the host
 * capture the head unit's timing sweep, correlates the two impulse responses,
 * writes the resulting input delays, verifies them with a second capture and
 * always writes the amplifier's own delays, input EQ and routing back
 * afterwards. The inputs are measured through the wizard's input EQ draft, as
 * they will play once the wizard has written it. The speaker outputs are held
 * for the whole run.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { attenuationCode, settlingMs } from '@/devices/zuno/qz/inputTools/inputLevelCalibration';
import { checkSlot } from '@/devices/zuno/qz/inputTools/slotCheck';
import type { SignalService, SweepProgress } from '@/platform';
import {
  ANALYSIS_RATE,
  InputDelayError,
  MIN_PEAK,
  MIN_SNR_DB,
  VERIFY_TOLERANCE_SAMPLES,
  chooseReference,
  impulseSnr,
  inputDelaysFromArrivals,
} from './inputDelay';
import { correlateOffPage } from './inputCorrelationClient';
import { readEq, verifyEq, writeEq, type EqSnapshot } from './inputEqWrites';
import type { EqBandDraft } from './steps';

export const SETTLE_MS = 400;
export const ROUTING_FLUSH_MS = 15000;
export const HOLD_OWNER = 'wizard-input-delay';

export type DelayStage = 'preparing' | 'baseline' | 'applying' | 'verification' | 'restoring';

export interface DelayProgress {
  stage: DelayStage;
  channel: number | null;
  percent: number;
}

export interface ChannelDelayResult {
  channel: number;
  relativeArrivalSamples: number;
  delaySamples: number;
  verificationErrorSamples: number;
  verificationWithinTolerance: boolean;
  polarityInverted: boolean;
  snrDb: number;
}

export interface InputDelayResult {
  referenceChannel: number;
  delays: Record<number, number>;
  phases: Record<number, number>;
  channels: ChannelDelayResult[];
}

export type DelayEngine = Pick<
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

export type DelaySignal = Pick<
  SignalService,
  'runCaptureOnly' | 'cancelSweep' | 'onSweepProgress' | 'offSweepProgress'
>;

export interface MeasureOptions {
  engine: DelayEngine;
  signal: DelaySignal;
  channels: readonly number[];
  visibleAnalogInputs: number;
  labels: ReadonlyArray<string | null | undefined>;
  /** The wizard's input sensitivities (dB, by input); the measured inputs run at these. */
  sensitivities?: ReadonlyArray<number | null | undefined>;
  /** The analog input type to measure with (1 high-level, 0 RCA); written when it differs. */
  analogType?: number;
  /** The wizard's input EQ draft (input → bands); measured inputs with a draft run through it. */
  eqDraft?: Record<number, EqBandDraft[] | { bands: EqBandDraft[] }> | null;
  /** Stops the application's live analysis, which would hold the audio capture. */
  releaseLiveAnalysis?(): Promise<void>;
  abort?: AbortSignal;
  onProgress?(progress: DelayProgress): void;
  sleep?(ms: number): Promise<void>;
  operationId?(channel: number): string;
  /** Correlates two impulse responses; by default in the correlation worker. */
  correlate?: typeof correlateOffPage;
}

export class DelayCancelled extends Error {
  constructor() {
    super('input delay measurement cancelled');
    this.name = 'AbortError';
  }
}

let counter = 0;
function defaultOperationId(channel: number): string {
  const random =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : `${Date.now().toString(36)}${(++counter).toString(36)}`;
  return `wizard-input-delay-${channel + 1}:${random}`;
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Writes the slot's whole input-delay list inside one command group, checked and read back. */
export function writeInputDelays(engine: DelayEngine, slot: number, group: string, delays: readonly number[]) {
  return engine.runCommandAsync(group, async (c) => {
    await checkSlot(engine, c, slot, `before ${group}`);
    await c.setInputDelay(slot, delays);
    await checkSlot(engine, c, slot, `during ${group}`);
    const back = await c.getInputDelay(slot);
    await checkSlot(engine, c, slot, `after ${group}`);
    if (back.length < delays.length || delays.some((d, i) => back[i] !== d))
      throw new InputDelayError(
        'app.wizard.inputDelay.error.readback',
        `${group} readback did not match the requested input delays.`,
      );
  });
}

export function writeAttenuations(
  engine: Pick<DSP, 'getState' | 'runCommandAsync'>,
  slot: number,
  group: string,
  codes: readonly number[],
) {
  return engine.runCommandAsync(group, async (c) => {
    await checkSlot(engine, c, slot, `before ${group}`);
    await c.setInputAttenuation(slot, codes);
    await checkSlot(engine, c, slot, `during ${group}`);
    const back = await c.getInputAttenuation(slot);
    if (codes.some((code, i) => back[i] !== code))
      throw new InputDelayError(
        'app.wizard.inputDelay.error.readback',
        `${group} readback did not match the requested input sensitivities.`,
      );
  });
}

/** The slot's input sensitivities and analog input type, read between two checks of the active slot. */
export function snapshotInputs(
  engine: Pick<DSP, 'getState' | 'runCommandAsync'>,
  slot: number,
  group: string,
): Promise<{ attenuations: number[]; analogType: number }> {
  return engine.runCommandAsync(
    group,
    async (c) => {
      await checkSlot(engine, c, slot, `before ${group}`);
      const attenuations = await c.getInputAttenuation(slot);
      const settings = await c.getInputSettings(slot);
      await checkSlot(engine, c, slot, `during ${group}`);
      return { attenuations: [...attenuations], analogType: settings.analogInputType };
    },
    true,
  );
}

/** Runs the whole measurement; every exit writes the amplifier's delays and routing back. */
export async function measureInputDelays(options: MeasureOptions): Promise<InputDelayResult> {
  const { engine, signal, abort } = options;
  const sleep = options.sleep ?? defaultSleep;
  const correlate = options.correlate ?? correlateOffPage;
  const channels = [...new Set(options.channels)]
    .filter((c) => Number.isInteger(c) && c >= 0 && c < options.visibleAnalogInputs)
    .sort((a, b) => a - b);
  if (channels.length < 2)
    throw new InputDelayError(
      'wizard.inputDelay.needTwoInputs',
      'At least two connected analog inputs are required for delay calibration.',
    );
  if (!engine.connected)
    throw new InputDelayError(
      'app.wizard.inputDelay.error.notConnected',
      'Connect the DO-RIR before measuring input delay.',
    );
  const reference = chooseReference(channels, options.labels);
  const others = channels.filter((c) => c !== reference);
  const total = 2 * others.length;
  let completed = 0;
  const report = (stage: DelayStage, channel: number | null, fraction = 0) =>
    options.onProgress?.({
      stage,
      channel,
      percent: Math.round(((completed + Math.max(0, Math.min(1, fraction))) / total) * 100),
    });
  const guard = () => {
    if (abort?.aborted) throw new DelayCancelled();
  };

  report('preparing', null);
  const slot = engine.getState().selectedPreset;
  engine.holdOutputsForMeasurement(HOLD_OWNER);
  let routing: { source: number; leftCh: number; rightCh: number } | null = null;
  let snapshot: number[] | null = null;
  let inputs: { attenuations: number[]; analogType: number } | null = null;
  let typeWritten = false;
  let attenuationsWritten = false;
  const draft = new Map<number, EqBandDraft[]>();
  for (const ch of channels) {
    const entry = options.eqDraft?.[ch];
    const bands = Array.isArray(entry) ? entry : entry?.bands;
    if (bands?.length) draft.set(ch, bands);
  }
  let eq: EqSnapshot | null = null;
  const eqWritten = new Set<number>();
  let failure: unknown = null;
  let result: InputDelayResult | null = null;
  try {
    guard();
    await options.releaseLiveAnalysis?.();
    routing = await engine.runCommandAsync('wizardInputDelayRouting', (c) => c.getRTARouting(), true);
    snapshot = await engine.runCommandAsync(
      'wizardInputDelaySnapshot',
      async (c) => {
        await checkSlot(engine, c, slot, 'before input-delay snapshot');
        const delays = await c.getInputDelay(slot);
        await checkSlot(engine, c, slot, 'during input-delay snapshot');
        return delays;
      },
      true,
    );
    inputs = await snapshotInputs(engine, slot, 'wizardInputDelayInputs');
    guard();
    if (options.analogType !== undefined && options.analogType !== inputs.analogType) {
      typeWritten = true;
      await engine.setAnalogInputTypeAsync(options.analogType, slot);
    }
    const codes = [...inputs.attenuations];
    for (const ch of channels) {
      const s = options.sensitivities?.[ch];
      if (typeof s === 'number' && Number.isFinite(s)) codes[ch] = attenuationCode(s);
    }
    const change = Math.max(0, ...codes.map((c, i) => Math.abs(c - inputs!.attenuations[i])));
    if (change > 0) {
      attenuationsWritten = true;
      await writeAttenuations(engine, slot, 'wizardInputDelayAttenuations', codes);
      await sleep(settlingMs(change));
      guard();
    }
    const baseline = snapshot.map((d, i) => (channels.includes(i) ? 0 : d));
    await writeInputDelays(engine, slot, 'wizardInputDelayBaseline', baseline);
    guard();
    if (draft.size > 0) {
      eq = await readEq(engine, slot, [...draft.keys()], 'wizardInputDelayEqSnapshot');
      for (const [ch, bands] of draft) {
        eqWritten.add(ch);
        await writeEq(engine, slot, ch, bands, false);
      }
      await verifyEq(
        engine,
        slot,
        new Map([...draft].map(([ch, bands]) => [ch, { bands, bypass: false }])),
        'wizardInputDelayEqApply',
        'app.wizard.oemLinearization.error.applyVerify',
      );
      guard();
    }

    const capture = async (channel: number, stage: DelayStage) => {
      report(stage, channel);
      await withTimeout(engine.setRTARoutingAsync(0, reference, channel), ROUTING_FLUSH_MS);
      await sleep(SETTLE_MS);
      guard();
      const id = (options.operationId ?? defaultOperationId)(channel);
      const onProgress = (p: SweepProgress) => {
        if (p.operation_id === undefined || p.operation_id === id) report(stage, channel, p.progress);
      };
      const onAbort = () => void signal.cancelSweep(id).catch(() => undefined);
      signal.onSweepProgress(onProgress);
      abort?.addEventListener('abort', onAbort);
      try {
        const sweep = await signal.runCaptureOnly({
          operationId: id,
          startFreq: 20,
          endFreq: 20000,
          sweepLengthSamples: 12 * ANALYSIS_RATE,
          sweepSampleRate: ANALYSIS_RATE,
          captureSeconds: 18,
          micChannels: [0, 1],
        });
        guard();
        const routed = Array.isArray(sweep.channels) ? (sweep.channels as Array<{ impulse_response?: number[] }>) : [];
        if (routed.length < 2)
          throw new InputDelayError(
            'app.wizard.inputDelay.error.channels',
            'ZUNO USB Audio did not return both routed input channels.',
          );
        const a = routed[0].impulse_response ?? [];
        const b = routed[1].impulse_response ?? [];
        if (a.length === 0 || b.length === 0)
          throw new InputDelayError(
            'app.wizard.inputDelay.error.noResponses',
            'The OEM sweep did not produce two usable impulse responses.',
          );
        const sa = impulseSnr(a);
        const sb = impulseSnr(b);
        const snrDb = Math.min(sa.snrDb, sb.snrDb);
        if (sa.peak < MIN_PEAK || sb.peak < MIN_PEAK || !(snrDb >= MIN_SNR_DB))
          throw new InputDelayError(
            'app.wizard.inputDelay.error.weak',
            // eslint-disable-next-line no-restricted-syntax -- developer message; the table writes the shown text
            `The routed input sweep is too weak or noisy for timing (${snrDb.toFixed(1)} dB SNR).`,
            { snr: snrDb },
          );
        const rate = sweep.sample_rate;
        const corr = await correlate(a, b, rate);
        guard();
        completed++;
        return { arrival: (corr.samples * ANALYSIS_RATE) / rate, inverted: corr.polarity < 0, snrDb };
      } finally {
        signal.offSweepProgress(onProgress);
        abort?.removeEventListener('abort', onAbort);
      }
    };

    const measured = new Map<number, { arrival: number; inverted: boolean; snrDb: number }>();
    for (const ch of others) measured.set(ch, await capture(ch, 'baseline'));
    const arrivals = new Map<number, number>([[reference, 0]]);
    for (const [ch, m] of measured) arrivals.set(ch, m.arrival);
    const delays = inputDelaysFromArrivals(arrivals);

    report('applying', null);
    await writeInputDelays(
      engine,
      slot,
      'wizardInputDelayApply',
      baseline.map((d, i) => delays.get(i) ?? d),
    );
    await sleep(SETTLE_MS);
    guard();

    const errors = new Map<number, number>();
    for (const ch of others) errors.set(ch, Math.round(Math.abs((await capture(ch, 'verification')).arrival) * 2));

    const phases: Record<number, number> = {};
    const delayRecord: Record<number, number> = {};
    const rows: ChannelDelayResult[] = channels.map((ch) => {
      const m = measured.get(ch);
      const err = errors.get(ch) ?? 0;
      phases[ch] = m?.inverted ? 180 : 0;
      delayRecord[ch] = delays.get(ch) ?? 0;
      return {
        channel: ch,
        relativeArrivalSamples: (m?.arrival ?? 0) * 2,
        delaySamples: delays.get(ch) ?? 0,
        verificationErrorSamples: err,
        verificationWithinTolerance: err <= VERIFY_TOLERANCE_SAMPLES,
        polarityInverted: m?.inverted ?? false,
        snrDb: m?.snrDb ?? Infinity,
      };
    });
    result = { referenceChannel: reference, delays: delayRecord, phases, channels: rows };
  } catch (e) {
    failure = e;
  } finally {
    report('restoring', null);
    let restoreError: unknown = null;
    try {
      if (snapshot) await writeInputDelays(engine, slot, 'wizardInputDelayRestore', snapshot);
    } catch (e) {
      restoreError = e;
    }
    if (eq && eqWritten.size > 0) {
      const snap = eq;
      try {
        for (const ch of eqWritten) await writeEq(engine, slot, ch, snap.bands.get(ch)!, snap.bypass[ch] ?? false);
        await verifyEq(
          engine,
          slot,
          new Map([...eqWritten].map((ch) => [ch, { bands: snap.bands.get(ch)!, bypass: snap.bypass[ch] ?? false }])),
          'wizardInputDelayEqRestore',
          'app.wizard.oemLinearization.error.restoreVerify',
        );
      } catch (e) {
        restoreError ??= e;
      }
    }
    try {
      if (inputs && attenuationsWritten)
        await writeAttenuations(engine, slot, 'wizardInputDelayAttenuationRestore', inputs.attenuations);
    } catch (e) {
      restoreError ??= e;
    }
    try {
      if (inputs && typeWritten) await engine.setAnalogInputTypeAsync(inputs.analogType, slot);
    } catch (e) {
      restoreError ??= e;
    }
    try {
      if (routing) await engine.setRTARoutingAsync(routing.source, routing.leftCh, routing.rightCh);
    } catch (e) {
      restoreError ??= e;
    }
    engine.releaseOutputsForMeasurement(HOLD_OWNER);
    if (failure === null && restoreError !== null) failure = restoreError;
  }
  if (failure !== null) throw failure;
  return result as InputDelayResult;
}

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () =>
        reject(
          new InputDelayError(
            'app.wizard.inputDelay.error.routing',
            `The input routing was not confirmed within ${ms / 1000} s.`,
          ),
        ),
      ms,
    );
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

/** A stored result rebuilt from the wizard's saved values: every input verified, the first one the reference. */
export function resultFromStored(
  delays: Record<number, number> | null,
  phases: Record<number, number> | null,
): InputDelayResult | null {
  if (!delays) return null;
  const chans = Object.keys(delays)
    .map(Number)
    .sort((a, b) => a - b);
  if (chans.length === 0) return null;
  return {
    referenceChannel: chans[0],
    delays: { ...delays },
    phases: { ...(phases ?? {}) },
    channels: chans.map((ch) => ({
      channel: ch,
      relativeArrivalSamples: 0,
      delaySamples: delays[ch],
      verificationErrorSamples: 0,
      verificationWithinTolerance: true,
      polarityInverted: (phases?.[ch] ?? 0) === 180,
      snrDb: Infinity,
    })),
  };
}
