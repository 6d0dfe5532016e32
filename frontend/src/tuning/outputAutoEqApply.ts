/**
 * Loading and applying an output Auto EQ on the amplifier: the stored moving
 * measurement is checked against the output as it stands, the output's EQ
 * is read strictly, the plan is made, and the bands go into free slots in
 * one exclusive command with every output muted, every slot and the bypass
 * read back, and an exact rollback when anything deviates.
 */
import { EqMode } from '@/catalog';
import { makeError, type KeyedError } from '@/i18n/errors';
import {
  assertMeasurementDevice,
  identityHolds,
  muteAllOutputs,
  restoreOutputMutes,
  snapshotOutputMutes,
  type DeviceIdentity,
  type EqTypeCodes,
  type MeasurementController,
  type MeasurementDevicePort,
  acquireMeasurementResources,
} from '@/measurement';
import {
  OUTPUT_EQ_SLOTS,
  OutputAutoEqPlanError,
  checkAutoEqMeasurement,
  isNeutralSlot,
  outputChannelSignature,
  planOutputAutoEq,
  type AutoEqBand,
  type OutputAutoEqPlan,
  type SignatureChannel,
  wireTypeOf,
} from './outputAutoEq';

/** One output's EQ as the hardware holds it: 30 bands, the active mask and every output's bypass flag. */
export interface OutputEqStrictSnapshot {
  slot: number;
  channel: number;
  mask: number;
  bands: Array<{ freq: number; gain: number; q: number; mode: string; wireType: number }>;
  bypass: boolean;
  bypasses: boolean[];
}

export const OUTPUT_AUTO_EQ_APPLY_OWNER = 'parameter-output-auto-eq-apply';

const text = (key: string, values?: Record<string, unknown>, extra?: Record<string, unknown>) =>
  makeError(key, values, extra);

type Phase = 'beforeReading' | 'beforeApplying' | 'whileApplying' | 'afterApplying';

async function checkPreset(c: MeasurementController, slot: number, phase: Phase) {
  if (!c.activePresetSlot || (await c.activePresetSlot()) !== slot)
    throw text(`app.parameterRta.outputAutoEq.presetChanged.${phase}`, { slot: slot + 1 });
}

/** Reads the output's EQ inside a running exclusive command. */
async function readInside(
  c: MeasurementController,
  types: EqTypeCodes,
  channel: number,
  slot: number,
  phase: Phase,
): Promise<OutputEqStrictSnapshot> {
  if (!c.readOutputEqMasks || !c.readOutputEq || !c.readOutputEqBypass)
    throw text('app.parameterRta.outputAutoEq.noStrict');
  await checkPreset(c, slot, phase);
  const masks = await c.readOutputEqMasks();
  const bands = await c.readOutputEq(channel);
  const bypasses = await c.readOutputEqBypass();
  if (bands.length < OUTPUT_EQ_SLOTS)
    throw makeError('rtaSuite.errors.readback.eqIncomplete', { received: bands.length, expected: OUTPUT_EQ_SLOTS });
  if (masks.length <= channel || bypasses.length <= channel)
    throw makeError('rtaSuite.errors.readback.channelUnavailable', { channel: channel + 1 });
  return {
    slot,
    channel,
    mask: masks[channel] >>> 0,
    bands: bands.slice(0, OUTPUT_EQ_SLOTS).map((b) => {
      const wireType = wireTypeOf({ ...b, wireType: b.wireType ?? b.type }, types);
      return { freq: b.freq, gain: b.gain, q: b.q, mode: b.mode ?? types.modeOf(wireType), wireType };
    }),
    bypass: bypasses[channel] === true,
    bypasses: bypasses.slice(),
  };
}

/** Equal in the device's own resolution: whole hertz, tenths of a decibel and of Q, the same wire type. */
export function bandsEqual(a: OutputEqStrictSnapshot['bands'][number], b: OutputEqStrictSnapshot['bands'][number]) {
  return (
    Math.abs(a.freq - b.freq) < 0.5 &&
    Math.abs(a.gain - b.gain) < 0.05 &&
    Math.abs(a.q - b.q) < 0.05 &&
    a.wireType === b.wireType
  );
}

export function strictSnapshotsEqual(a: OutputEqStrictSnapshot, b: OutputEqStrictSnapshot): boolean {
  return (
    a.mask === b.mask &&
    a.bypass === b.bypass &&
    a.bypasses.length === b.bypasses.length &&
    a.bypasses.every((v, i) => v === b.bypasses[i]) &&
    a.bands.length === OUTPUT_EQ_SLOTS &&
    b.bands.length === OUTPUT_EQ_SLOTS &&
    a.bands.every((band, i) => bandsEqual(band, b.bands[i]))
  );
}

const hardwareOf = (s: OutputEqStrictSnapshot, types: EqTypeCodes) => ({
  mask: s.mask,
  bands: s.bands,
  bypass: s.bypass,
  types,
});

/** The family's band type codes; without them no strict EQ read or write is made. */
function typesOf(device: MeasurementDevicePort): EqTypeCodes {
  if (!device.eqTypes) throw text('app.parameterRta.outputAutoEq.noStrict');
  return device.eqTypes;
}

/** The output's EQ read strictly in `presetSlot`, inside the exclusive snapshot command. */
export async function readOutputAutoEqSnapshot(
  device: MeasurementDevicePort,
  channel: number,
  presetSlot: number,
): Promise<OutputEqStrictSnapshot> {
  const identity = device.identity();
  if (!identity?.connected) throw makeError('rtaSuite.errors.dspNotConnected');
  if (!device.runCommand) throw text('app.parameterRta.outputAutoEq.noStrict');
  const types = typesOf(device);
  if (identity.slot !== presetSlot)
    throw text('app.parameterRta.outputAutoEq.presetChanged.beforeReading', { slot: presetSlot + 1 });
  return device.runCommand(`parameterAutoEq.snapshot(${channel})`, (c) =>
    readInside(c, types, channel, presetSlot, 'beforeReading'),
  );
}

/** A stored moving measurement as the dialog receives it. */
export interface AutoEqMeasurement {
  id: number | string;
  name: string;
  data: { frequencyResponse: { freq: number[]; magnitude: number[] } };
  config: Record<string, unknown>;
}

/** The output as it stands now. */
export interface AutoEqOutput extends SignatureChannel {
  crossover: { hpf: Record<string, unknown> | null; lpf: Record<string, unknown> | null };
}

export interface LoadedOutputAutoEq {
  measurement: AutoEqMeasurement;
  channel: number;
  contextKey: string;
  presetSlot: number;
  signature: string;
  snapshot: OutputEqStrictSnapshot;
  plan: OutputAutoEqPlan;
}

const recordedCrossover = (output: AutoEqOutput) => {
  const bypassed = output.xoverBypass === true;
  const one = (f: Record<string, unknown> | null) =>
    f ? { ...f, bypass: bypassed ? true : (f.bypass ?? false) } : null;
  return { hpf: one(output.crossover.hpf), lpf: one(output.crossover.lpf) };
};

/** Everything the dialog needs before it shows a preview; a failure blocks the dialog with its text. */
export async function loadOutputAutoEq(args: {
  device: MeasurementDevicePort;
  measurement: AutoEqMeasurement | null;
  channel: number;
  contextKey: string;
  output: AutoEqOutput | null;
}): Promise<LoadedOutputAutoEq> {
  const { device, measurement, channel, contextKey, output } = args;
  const issue = checkAutoEqMeasurement(measurement, channel, contextKey);
  if (issue) throw text(`app.parameterRta.outputAutoEq.check.${issue}`);
  const config = measurement!.config;
  const recordedDevice = (config.measurementDevice ?? {}) as { model?: unknown; serial?: string | null };
  assertMeasurementDevice(
    device,
    { model: recordedDevice.model, serial: recordedDevice.serial ?? null },
    'before loading Output Auto EQ',
  );
  if (!output) throw makeError('parameterRta.outputAutoEqChannelUnavailable');
  const signature = outputChannelSignature(output);
  if (typeof config.outputChannelSignature !== 'string' || !config.outputChannelSignature)
    throw text('app.parameterRta.outputAutoEq.noSignature');
  if (config.outputChannelSignature !== signature) throw text('app.parameterRta.outputAutoEq.signatureChanged');
  const recorded = (config.measurementTransfer as { crossover: unknown }).crossover;
  if (JSON.stringify(recorded) !== JSON.stringify(recordedCrossover(output)))
    throw makeError('parameterRta.outputAutoEqCrossoverChanged');
  const presetSlot = config.presetSlot;
  if (typeof presetSlot !== 'number' || presetSlot !== device.identity()?.slot)
    throw makeError('parameterRta.outputAutoEqDifferentPreset');
  const snapshot = await readOutputAutoEqSnapshot(device, channel, presetSlot);
  let plan: OutputAutoEqPlan;
  try {
    plan = planOutputAutoEq({
      frequencies: measurement!.data.frequencyResponse.freq,
      magnitude: measurement!.data.frequencyResponse.magnitude,
      speakerType: output.speakerType ?? null,
      crossover: recorded as never,
      hardware: hardwareOf(snapshot, typesOf(device)),
    });
  } catch (error) {
    if (error instanceof OutputAutoEqPlanError)
      throw text(`app.parameterRta.outputAutoEq.plan.${error.code}`, undefined, { cause: error });
    throw error;
  }
  return { measurement: measurement!, channel, contextKey, presetSlot, signature, snapshot, plan };
}

export interface OutputAutoEqResult {
  channel: number;
  slot: number;
  bands: AutoEqBand[];
  hardwareSlots: number[];
}

export type OutputParameterAutoEqApplyError = KeyedError & {
  rollbackFailed?: boolean;
  applied?: boolean;
  result?: OutputAutoEqResult;
  hardwareSnapshot?: OutputEqStrictSnapshot | null;
  cause?: unknown;
};

const applyError = (
  key: string,
  values: Record<string, unknown>,
  fields: Omit<OutputParameterAutoEqApplyError, keyof Error>,
): OutputParameterAutoEqApplyError => {
  const error = text(key, values, fields) as OutputParameterAutoEqApplyError;
  error.name = 'OutputParameterAutoEqApplyError';
  return error;
};

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export interface ApplyOutputAutoEqOptions {
  device: MeasurementDevicePort;
  loaded: LoadedOutputAutoEq;
  /** The output's signature now; a change since loading refuses the write. */
  currentSignature: string | null;
  /** Stops the live monitors that hold the measurement resources. */
  releasePassiveMonitors?(): Promise<void>;
  /** Takes a read-back into the engine's model of the output. */
  mirror?(snapshot: OutputEqStrictSnapshot): void;
}

/**
 * Writes the planned bands. Resolves with the result; throws an
 * `OutputParameterAutoEqApplyError` whose fields say whether the amplifier
 * was rolled back, holds the new bands, or is in an unknown state.
 */
export async function applyOutputAutoEq(options: ApplyOutputAutoEqOptions): Promise<OutputAutoEqResult> {
  const { device, loaded } = options;
  const { channel, presetSlot, plan } = loaded;
  const recordedDevice = (loaded.measurement.config.measurementDevice ?? {}) as { model?: unknown; serial?: string };
  assertMeasurementDevice(
    device,
    { model: recordedDevice.model, serial: recordedDevice.serial ?? null },
    'before applying Output Auto EQ',
  );
  if (options.currentSignature !== loaded.signature) throw text('app.parameterRta.outputAutoEq.crossoverChangedOpen');
  if (plan.assignments.length === 0) throw text('app.parameterRta.outputAutoEq.noBands');
  const run = device.runCommand?.bind(device);
  if (!run) throw text('app.parameterRta.outputAutoEq.noStrict');
  const types = typesOf(device);
  const parametric = types.codeOf(EqMode.Parametric);
  const live = device.identity();
  if (!live || live.slot !== presetSlot)
    throw text('app.parameterRta.outputAutoEq.presetChanged.beforeApplying', { slot: presetSlot + 1 });
  const identity: DeviceIdentity = { ...live };
  const held = (phase: Phase) => {
    if (!identityHolds(identity, device.identity())) throw text(`app.parameterRta.outputAutoEq.deviceChanged.${phase}`);
  };

  await options.releasePassiveMonitors?.();
  const lease = acquireMeasurementResources(OUTPUT_AUTO_EQ_APPLY_OWNER);
  try {
    await lease.ready;
    const mutes = await snapshotOutputMutes(device);
    await muteAllOutputs(device, mutes.identity);
    let result: OutputAutoEqResult | null = null;
    let after: OutputEqStrictSnapshot | null = null;
    let failure: unknown = null;
    try {
      after = await run(`parameterAutoEq.apply(${channel})`, (c) => writeInside(c));
      result = {
        channel,
        slot: presetSlot,
        bands: plan.assignments.map((a) => a.band),
        hardwareSlots: plan.assignments.map((a) => a.slot),
      };
      held('afterApplying');
      if (device.identity()?.slot !== presetSlot)
        throw text('app.parameterRta.outputAutoEq.presetChanged.afterApplying', { slot: presetSlot + 1 });
      options.mirror?.(after);
    } catch (error) {
      failure = error;
      const snapshot = (error as OutputParameterAutoEqApplyError).hardwareSnapshot;
      if (snapshot && identityHolds(identity, device.identity())) options.mirror?.(snapshot);
    }
    try {
      await restoreOutputMutes(device, mutes);
    } catch (restoreError) {
      if (failure) throw failure;
      throw applyError(
        'app.parameterRta.outputAutoEq.muteUnconfirmed',
        { message: messageOf(restoreError) },
        { applied: true, result: result ?? undefined, cause: restoreError },
      );
    }
    if (failure) throw failure;
    return result!;
  } finally {
    await lease.finish();
  }

  async function writeInside(c: MeasurementController): Promise<OutputEqStrictSnapshot> {
    if (!c.writeOutputEqBand || !c.writeOutputEqBypass) throw text('app.parameterRta.outputAutoEq.noStrict');
    const before = await readInside(c, types, channel, presetSlot, 'whileApplying');
    if (!strictSnapshotsEqual(before, loaded.snapshot)) throw text('app.parameterRta.outputAutoEq.snapshotChanged');
    for (const { slot } of plan.assignments)
      if (!isNeutralSlot(hardwareOf(before, types), slot))
        throw text('app.parameterRta.outputAutoEq.slotNotNeutral', { slot: slot + 1 });
    let written = false;
    try {
      for (const { slot, band } of plan.assignments) {
        held('whileApplying');
        await checkPreset(c, presetSlot, 'whileApplying');
        written = true;
        await c.writeOutputEqBand(channel, slot, { freq: band.freq, gain: band.gain, q: band.q, wireType: parametric });
      }
      if (before.bypass) {
        held('whileApplying');
        await checkPreset(c, presetSlot, 'whileApplying');
        written = true;
        await c.writeOutputEqBypass(before.bypasses.map((b, i) => (i === channel ? false : b)));
      }
      const after = await readInside(c, types, channel, presetSlot, 'whileApplying');
      verify(before, after);
      return after;
    } catch (error) {
      if (!written) throw error;
      let restored: OutputEqStrictSnapshot | null = null;
      try {
        for (const { slot } of plan.assignments) {
          const old = before.bands[slot];
          await c.writeOutputEqBand(channel, slot, {
            freq: old.freq,
            gain: old.gain,
            q: old.q,
            wireType: old.wireType,
          });
        }
        await c.writeOutputEqBypass(before.bypasses);
        restored = await readInside(c, types, channel, presetSlot, 'whileApplying');
        if (!strictSnapshotsEqual(restored, before)) throw text('app.parameterRta.outputAutoEq.rollbackMismatch');
      } catch (rollbackError) {
        let hardwareSnapshot: OutputEqStrictSnapshot | null = restored;
        if (!hardwareSnapshot)
          hardwareSnapshot = await readInside(c, types, channel, presetSlot, 'whileApplying').catch(() => null);
        throw applyError(
          'app.parameterRta.outputAutoEq.rollbackFailed',
          { message: messageOf(rollbackError) },
          { rollbackFailed: true, hardwareSnapshot, cause: error },
        );
      }
      throw applyError(
        'app.parameterRta.outputAutoEq.rolledBack',
        { message: messageOf(error) },
        { rollbackFailed: false, cause: error },
      );
    }
  }

  function verify(before: OutputEqStrictSnapshot, after: OutputEqStrictSnapshot) {
    if (after.bypass) throw text('app.parameterRta.outputAutoEq.readback.bypassStayed', { channel: channel + 1 });
    if (
      after.bypasses.length !== before.bypasses.length ||
      after.bypasses.some((b, i) => i !== channel && b !== before.bypasses[i])
    )
      throw text('app.parameterRta.outputAutoEq.readback.otherBypass');
    const assigned = new Map(plan.assignments.map((a) => [a.slot, a.band]));
    for (let slot = 0; slot < OUTPUT_EQ_SLOTS; slot++) {
      const active = (after.mask >>> slot) & 1;
      const band = assigned.get(slot);
      if (band) {
        const wanted = { freq: band.freq, gain: band.gain, q: band.q, mode: band.mode, wireType: parametric };
        if (!active || !bandsEqual(after.bands[slot], wanted))
          throw text('app.parameterRta.outputAutoEq.readback.slotFailed', { channel: channel + 1, slot: slot + 1 });
      } else if (active !== ((before.mask >>> slot) & 1) || !bandsEqual(after.bands[slot], before.bands[slot])) {
        throw text('app.parameterRta.outputAutoEq.readback.otherSlot', { slot: slot + 1 });
      }
    }
  }
}

/**
 * The engine's view of the output after a read-back: active slots as read,
 * the others neutral at their current frequency (or the slot centre), gain
 * 0, their current Q (or 1), Parametric.
 */
export function mirroredBands(
  snapshot: OutputEqStrictSnapshot,
  current: ReadonlyArray<{ freq?: number; q?: number } | undefined>,
  centres: readonly number[],
): Array<{ freq: number; gain: number; q: number; mode: EqMode }> {
  return snapshot.bands.map((band, slot) => {
    if ((snapshot.mask >>> slot) & 1)
      return { freq: band.freq, gain: band.gain, q: band.q, mode: (band.mode as EqMode) ?? EqMode.Parametric };
    const now = current[slot];
    return {
      freq: now?.freq && now.freq > 0 ? now.freq : centres[slot],
      gain: 0,
      q: now?.q && now.q > 0 ? now.q : 1,
      mode: EqMode.Parametric,
    };
  });
}
