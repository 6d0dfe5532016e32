/**
 * Device safeguards of the measurement suite, written against a small
 * port that the amplifier's engine implements: identity checks, strict
 * output-mute transactions with read-back and a fail-safe that mutes every
 * output, strict output-EQ read-back, owned measurement operations whose
 * cleanup runs on every exit, and the restore action of the measurement
 * view.
 */
import { internalError, makeError, type KeyedError } from '@/i18n/errors';
import { isFiniteNumber, isInteger } from './json';

// ------------------------------------------------------------------ port

export interface DeviceIdentity {
  connected: boolean;
  model: unknown;
  serial: string | null;
  generation: number | null;
  slot: number | null;
}

export interface EqBandReadback {
  freq: number;
  gain: number;
  q: number;
  mode?: string;
  type?: number;
  wireType?: number;
}

/** The reads and writes a strict transaction makes inside the engine's command runner. */
export interface MeasurementController {
  activePresetSlot?(): Promise<number>;
  /** Writes the mute flag for every output whose bit is set in the mask. */
  writeOutputMuteMask(mask: number, muted: boolean): Promise<void>;
  /** The mute flags of the preset slot, one per output (true = muted). */
  readOutputMutes(slot: number): Promise<boolean[]>;
  readOutputEqMasks?(): Promise<number[]>;
  readOutputEq?(channel: number): Promise<EqBandReadback[]>;
  readOutputEqBypass?(): Promise<boolean[]>;
  /** Writes one band of one output's EQ; `wireType` is the band's filter code as the device stores it. */
  writeOutputEqBand?(
    channel: number,
    slot: number,
    band: { freq: number; gain: number; q: number; wireType: number },
  ): Promise<void>;
  /** Writes every output's EQ bypass flag at once. */
  writeOutputEqBypass?(bypasses: readonly boolean[]): Promise<void>;
  /** The analyser routing of the amplifier's RTA. */
  readRtaRouting?(): Promise<RtaRouting>;
}

export interface RtaRouting {
  source: number;
  leftCh: number;
  rightCh: number;
}

/**
 * How the family stores EQ band types: the code a mode is written as (an
 * unknown mode as the family's parametric band) and the mode a stored code
 * stands for (an unknown code as parametric).
 */
export interface EqTypeCodes {
  codeOf(mode: string): number;
  modeOf(code: number): string;
}

/** What the measurement suite needs of the amplifier's engine. */
export interface MeasurementDevicePort {
  /** The live identity, or null when no device is attached. */
  identity(): DeviceIdentity | null;
  outputCount(): number | null;
  /** Runs `fn` exclusively in the engine's command runner; absent when the link cannot. */
  runCommand?<T>(label: string, fn: (controller: MeasurementController) => Promise<T>): Promise<T>;
  /** The family's EQ band type codes; the strict EQ reads and writes need them. */
  eqTypes?: EqTypeCodes;
  /** The engine's own output mute flags (emits "outputMute" per output). */
  setLocalOutputMutes(mutes: readonly boolean[]): void;
  localOutputMutes(): boolean[] | null;
  /** Writes one output's mute through the engine's normal write path (no read-back). */
  writeOutputMute(channel: number, muted: boolean): Promise<void>;
  flush(): Promise<void>;
  hardwareBarrier?(): Promise<void>;
  digitalInput?(): { force: number | null; priority: number | null };
  setDigitalInputForce?(force: number): Promise<void>;
  setDigitalInputPriority?(priority: number): Promise<void>;
  /** The RTA routing read outside the command runner. */
  rtaRouting?(): Promise<RtaRouting>;
  setRtaRouting?(routing: RtaRouting): Promise<void>;
  /** True while the engine loads a preset slot (its local state is then not the device's). */
  presetLoading?(): boolean;
  /** The DSP state an owned operation restores, and its restore. */
  snapshotState?(): Promise<unknown>;
  restoreState?(state: unknown): Promise<void>;
}

const err = (key: string, params?: Record<string, unknown>, extra?: Record<string, unknown>) =>
  makeError(key, params, extra);

// -------------------------------------------------------------- identity

const isRealSerial = (serial: unknown) =>
  typeof serial === 'string' && serial.trim() !== '' && !/^0+$/.test(serial.trim());

/** Whether the live identity still is the expected one ("restore" ignores the generation for a real serial). */
export function identityHolds(
  expected: DeviceIdentity,
  live: DeviceIdentity | null,
  mode: 'exact' | 'restore' = 'exact',
): boolean {
  if (!live || !live.connected) return false;
  if (expected.model != null && expected.model !== live.model) return false;
  if (expected.serial != null && expected.serial !== live.serial) return false;
  if (expected.slot != null && expected.slot !== live.slot) return false;
  if (
    expected.generation != null &&
    !(mode === 'restore' && isRealSerial(expected.serial)) &&
    expected.generation !== live.generation
  )
    return false;
  return true;
}

/** The live model, serial and slot, or a "device changed" error naming the field. */
export function assertMeasurementDevice(
  device: MeasurementDevicePort | null,
  expected: { model?: unknown; serial?: string | null; slot?: number | null },
  phase?: string,
) {
  const phaseText = phase ? ` ${phase}` : '';
  const changed = (field: string, exp: unknown, actual: unknown): never => {
    throw err(
      `rtaSuite.errors.flow.deviceChanged.${field}`,
      { phase: phaseText, expected: exp, actual },
      {
        code: 'RTA_MEASUREMENT_DEVICE_MISMATCH',
        field,
        expected: exp,
        actual,
      },
    );
  };
  const live = device?.identity() ?? null;
  if (!device || !live) return changed('device', 'connected QZ DSP', 'none');
  if (!live.connected) return changed('connection', 'connected', 'disconnected');
  if (expected.model != null && expected.model !== live.model) changed('model', expected.model, live.model);
  if (expected.serial != null && expected.serial !== live.serial) changed('serial', expected.serial, live.serial);
  if (expected.slot != null && expected.slot !== live.slot) changed('preset', expected.slot + 1, (live.slot ?? -1) + 1);
  return { model: live.model, serial: live.serial, slot: live.slot };
}

// ------------------------------------------------------------ write queue

const queues = new WeakMap<object, Promise<unknown>>();

/** Runs operations on one device strictly one after another; a failure does not stop the next. */
export function enqueueDeviceWrite<T>(device: object, operation: () => Promise<T>): Promise<T> {
  const previous = queues.get(device) ?? Promise.resolve();
  const result = previous.then(operation, operation);
  queues.set(
    device,
    result.catch(() => undefined),
  );
  return result;
}

const waitForHardware = (device: MeasurementDevicePort) =>
  device.hardwareBarrier ? device.hardwareBarrier() : device.flush();

// --------------------------------------------------------- strict muting

export interface MuteSnapshot {
  identity: DeviceIdentity;
  mutes: boolean[];
}

function outputCountOf(device: MeasurementDevicePort): number {
  const n = device.outputCount();
  if (!isInteger(n) || n < 1 || n > 30) throw err('rtaSuite.errors.mute.outputCountUnavailable');
  return n;
}

function runnerOf(device: MeasurementDevicePort) {
  if (!device.runCommand) throw err('rtaSuite.errors.mute.unsupported');
  return device.runCommand.bind(device);
}

async function checkSlot(controller: MeasurementController, slot: number | null) {
  if (controller.activePresetSlot && slot !== null) {
    const active = await controller.activePresetSlot();
    if (active !== slot) throw err('rtaSuite.errors.presetChanged', { slot: slot + 1 });
  }
}

const fullMask = (n: number) => 2 ** n - 1;
const maskOf = (flags: readonly boolean[]) => flags.reduce((mask, open, i) => (open ? mask + 2 ** i : mask), 0);

export type StrictMuteError = KeyedError & { failSafeConfirmed?: boolean };

/**
 * Sets every output to `vector` (true = muted): mute all, open the wanted
 * outputs, read back. A failure while the device is still the same one
 * mutes every output again and reports whether that was confirmed.
 */
export async function strictMuteTransaction(
  device: MeasurementDevicePort,
  vector: readonly boolean[],
  identity: DeviceIdentity,
  label: string,
  mode: 'exact' | 'restore' = 'exact',
): Promise<boolean[]> {
  const run = runnerOf(device);
  const n = outputCountOf(device);
  if (vector.length !== n) throw err('rtaSuite.errors.mute.vectorLength', { count: n });
  if (!identityHolds(identity, device.identity(), mode)) throw err('rtaSuite.errors.mute.connectionChangedBefore');
  try {
    const result = await run(label, async (controller) => {
      await checkSlot(controller, identity.slot);
      if (!identityHolds(identity, device.identity(), mode)) throw err('rtaSuite.errors.mute.connectionChangedBefore');
      await controller.writeOutputMuteMask(fullMask(n), true);
      const open = vector.map((muted) => !muted);
      if (open.some(Boolean)) await controller.writeOutputMuteMask(maskOf(open), false);
      const read = await controller.readOutputMutes(identity.slot ?? 0);
      if (read.length < n || read.slice(0, n).some((m, i) => m !== vector[i]))
        throw err('rtaSuite.errors.mute.readbackMismatch');
      if (!identityHolds(identity, device.identity(), mode)) throw err('rtaSuite.errors.mute.connectionChangedAfter');
      return read.slice(0, n);
    });
    device.setLocalOutputMutes(result);
    return result;
  } catch (error) {
    if (!identityHolds(identity, device.identity(), mode)) throw error;
    let confirmed = false;
    try {
      confirmed = await run(`${label}.failSafe`, async (controller) => {
        await controller.writeOutputMuteMask(fullMask(n), true);
        const read = await controller.readOutputMutes(identity.slot ?? 0);
        return read.length >= n && read.slice(0, n).every(Boolean);
      });
    } catch {
      confirmed = false;
    }
    if (confirmed) device.setLocalOutputMutes(new Array<boolean>(n).fill(true));
    const detail = error instanceof Error ? error.message : String(error);
    throw err('rtaSuite.errors.mute.transactionFailed', { detail }, { failSafeConfirmed: confirmed, cause: error });
  }
}

export async function snapshotOutputMutes(device: MeasurementDevicePort): Promise<MuteSnapshot> {
  const run = runnerOf(device);
  const n = outputCountOf(device);
  const identity = device.identity();
  if (!identity?.connected) throw err('rtaSuite.errors.mute.connectionChangedBefore');
  const mutes = await run('measurement.outputMutes.snapshot', async (controller) => {
    await checkSlot(controller, identity.slot);
    return controller.readOutputMutes(identity.slot ?? 0);
  });
  if (mutes.length < n) throw err('rtaSuite.errors.mute.snapshotIncomplete');
  return { identity: { ...identity }, mutes: mutes.slice(0, n) };
}

export const muteAllOutputs = async (device: MeasurementDevicePort, identity: DeviceIdentity) =>
  strictMuteTransaction(
    device,
    new Array<boolean>(outputCountOf(device)).fill(true),
    identity,
    'measurement.outputMutes.muteAll',
    'restore',
  );

export const soloOutputs = async (
  device: MeasurementDevicePort,
  outputs: readonly number[],
  identity: DeviceIdentity,
) =>
  strictMuteTransaction(
    device,
    Array.from({ length: outputCountOf(device) }, (_, i) => !outputs.includes(i)),
    identity,
    'measurement.outputMutes.solo',
  );

export function restoreOutputMutes(device: MeasurementDevicePort, snapshot: MuteSnapshot | null | undefined) {
  if (!snapshot) return Promise.reject(err('rtaSuite.errors.mute.snapshotMissing'));
  return strictMuteTransaction(device, snapshot.mutes, snapshot.identity, 'measurement.outputMutes.restore', 'restore');
}

/** Mutes every output around `operation` and puts the mutes back afterwards, also when it fails. */
export async function withOutputsMuted<T>(device: MeasurementDevicePort, operation: () => Promise<T>): Promise<T> {
  const snapshot = await snapshotOutputMutes(device);
  await muteAllOutputs(device, snapshot.identity);
  let result: T;
  try {
    result = await operation();
  } catch (error) {
    try {
      await restoreOutputMutes(device, snapshot);
    } catch (restoreError) {
      const message = error instanceof Error ? error.message : String(error);
      const detail = restoreError instanceof Error ? restoreError.message : String(restoreError);
      const combined = err(
        'rtaSuite.errors.mute.restoreAlsoFailed',
        { message, detail },
        { cause: error, restoreError },
      );
      throw combined;
    }
    throw error;
  }
  await restoreOutputMutes(device, snapshot);
  return result;
}

// ------------------------------------------------------ local mute helpers

/** Mutes every open output (every output with `force`) and waits for the hardware. */
export async function silenceOutputs(device: MeasurementDevicePort, force = false): Promise<void> {
  const n = outputCountOf(device);
  const local = device.localOutputMutes() ?? new Array<boolean>(n).fill(false);
  await enqueueDeviceWrite(device, async () => {
    for (let i = 0; i < n; i += 1) if (force || !local[i]) await device.writeOutputMute(i, true);
  });
  await waitForHardware(device);
}

/** Puts back a mute vector: strictly when the link can, else by muting all and replaying. */
export async function replayMuteSnapshot(device: MeasurementDevicePort, snapshot: MuteSnapshot): Promise<void> {
  if (device.outputCount() !== snapshot.mutes.length) throw err('rtaSuite.errors.mute.layoutChanged');
  if (!identityHolds(snapshot.identity, device.identity(), 'restore')) throw err('rtaSuite.errors.mute.otherDevice');
  if (device.runCommand) {
    await restoreOutputMutes(device, snapshot);
  } else {
    await enqueueDeviceWrite(device, async () => {
      for (let i = 0; i < snapshot.mutes.length; i += 1) await device.writeOutputMute(i, true);
      await device.flush();
      if (!device.identity()?.connected) throw err('rtaSuite.errors.mute.disconnectedBeforeConfirm');
      for (let i = 0; i < snapshot.mutes.length; i += 1) if (!snapshot.mutes[i]) await device.writeOutputMute(i, false);
      await device.flush();
      if (!device.identity()?.connected) throw err('rtaSuite.errors.mute.disconnectedBeforeConfirm');
    });
  }
  if (!identityHolds(snapshot.identity, device.identity(), 'restore'))
    throw err('rtaSuite.errors.mute.changedDuringRestore');
}

// ------------------------------------------------------------ EQ read-back

export const EQ_SLOTS = 30;
export interface EqHardwareSnapshot {
  presetSlot: number;
  channelIndex: number;
  eqsBypass: boolean;
  activeMask: number;
  slots: {
    slotIndex: number;
    active: boolean;
    freq: number;
    gain: number;
    q: number;
    mode: string;
    wireType: number;
  }[];
}

/** Reads one output's whole EQ strictly: same preset before, during and after, all 30 bands. */
export async function readOutputEqSnapshot(
  device: MeasurementDevicePort,
  channel: number,
  expectedSlot: number,
): Promise<EqHardwareSnapshot> {
  const identity = device.identity();
  if (!identity?.connected) throw err('rtaSuite.errors.dspNotConnected');
  if (!device.runCommand) throw err('rtaSuite.errors.readback.eqConnectionUnsupported');
  const types = device.eqTypes;
  if (!types) throw err('rtaSuite.errors.readback.eqControllerUnsupported');
  if (!isInteger(identity.slot) || identity.slot !== expectedSlot)
    throw err('rtaSuite.errors.readback.eqPresetChangedBefore', { slot: expectedSlot + 1 });
  const snapshot = await device.runCommand(`measurement.outputEqSnapshot(${channel})`, async (c) => {
    if (!c.readOutputEqMasks || !c.readOutputEq || !c.readOutputEqBypass)
      throw err('rtaSuite.errors.readback.eqControllerUnsupported');
    if (!c.activePresetSlot) throw err('rtaSuite.errors.readback.activePresetUnsupported');
    if ((await c.activePresetSlot()) !== expectedSlot)
      throw err('rtaSuite.errors.presetChanged', { slot: expectedSlot + 1 });
    const masks = await c.readOutputEqMasks();
    const bands = await c.readOutputEq(channel);
    if (bands.length < EQ_SLOTS)
      throw err('rtaSuite.errors.readback.eqIncomplete', { received: bands.length, expected: EQ_SLOTS });
    const bypass = await c.readOutputEqBypass();
    if (masks.length <= channel || bypass.length <= channel)
      throw err('rtaSuite.errors.readback.channelUnavailable', { channel: channel + 1 });
    const mask = masks[channel] >>> 0;
    return {
      presetSlot: expectedSlot,
      channelIndex: channel,
      eqsBypass: bypass[channel] === true,
      activeMask: mask,
      slots: bands.slice(0, EQ_SLOTS).map((b, i) => {
        const given = isInteger(b.wireType) ? b.wireType : isInteger(b.type) ? b.type : undefined;
        const wireType = given !== undefined && given >= 0 && given <= 255 ? given : types.codeOf(b.mode ?? '');
        const mode = typeof b.mode === 'string' && b.mode.trim() ? b.mode : types.modeOf(wireType);
        return {
          slotIndex: i,
          active: Math.floor(mask / 2 ** i) % 2 === 1,
          freq: b.freq,
          gain: b.gain,
          q: b.q,
          mode,
          wireType,
        };
      }),
    };
  });
  if (device.identity()?.slot !== expectedSlot)
    throw err('rtaSuite.errors.readback.eqPresetChangedDuring', { slot: expectedSlot + 1 });
  return snapshot;
}

function wellFormed(s: EqHardwareSnapshot): boolean {
  return (
    Array.isArray(s.slots) &&
    s.slots.length === EQ_SLOTS &&
    s.slots.every((slot, i) => slot.slotIndex === i && slot.active === (Math.floor(s.activeMask / 2 ** i) % 2 === 1))
  );
}

/** Two read-backs are the same EQ within 1 Hz, 0.11 dB and Q 0.11. */
export function eqSnapshotsMatch(a: EqHardwareSnapshot, b: EqHardwareSnapshot): boolean {
  if (
    a.presetSlot !== b.presetSlot ||
    a.channelIndex !== b.channelIndex ||
    a.eqsBypass !== b.eqsBypass ||
    a.activeMask !== b.activeMask
  )
    return false;
  if (!wellFormed(a) || !wellFormed(b)) return false;
  return a.slots.every((x, i) => {
    const y = b.slots[i];
    return (
      x.slotIndex === y.slotIndex &&
      x.active === y.active &&
      x.wireType === y.wireType &&
      x.mode === y.mode &&
      isFiniteNumber(x.freq) &&
      isFiniteNumber(y.freq) &&
      Math.abs(x.freq - y.freq) <= 1 &&
      Math.abs(x.gain - y.gain) <= 0.11 &&
      Math.abs(x.q - y.q) <= 0.11
    );
  });
}

// ------------------------------------------------------- owned operations

/** One owner of the measurement resources at a time; the host revokes a lease when its window closes. */
export interface MeasurementLeasePort {
  acquire(ownerId: string, cleanup: () => Promise<void>): { release(): Promise<void> };
}

export interface MicrophoneLease {
  release(): Promise<void>;
}

export interface OwnedOperationOptions {
  operationId: string;
  target: MeasurementDevicePort;
  lease: MeasurementLeasePort;
  acquireMicrophone?: (output: number) => Promise<MicrophoneLease>;
  microphoneOutput?: number | null;
  activate?: () => Promise<void>;
  /** Stops a running measurement signal (the RTA emergency stop). */
  emergencyStop?: () => Promise<void>;
  cancelSweep?: (operationId: string) => Promise<void>;
}

const owners = new Map<string, MeasurementDevicePort>();
const ownerListeners = new Set<(ids: readonly string[]) => void>();
const notifyOwners = () => {
  const ids = Object.freeze([...owners.keys()]);
  for (const listener of [...ownerListeners]) listener(ids);
};

export const measurementOwners = (): readonly string[] => Object.freeze([...owners.keys()]);
export function subscribeMeasurementOwners(listener: (ids: readonly string[]) => void): () => void {
  ownerListeners.add(listener);
  return () => ownerListeners.delete(listener);
}

export interface OwnedOperation {
  readonly operationId: string;
  /** Settles when the start sequence (snapshot, silence, microphone, activate) is done. */
  readonly ready: Promise<void>;
  switchStep(action: () => Promise<void>, microphoneOutput?: number | null): Promise<void>;
  finish(): Promise<void>;
  cancel(): Promise<void>;
}

/**
 * Starts an owned measurement operation. Whatever way it ends (finished,
 * failed, cancelled, the device gone or the window closed and the lease
 * revoked), its cleanup silences the outputs, stops the signal, restores
 * the DSP state it found and releases the microphones.
 */
export function beginOwnedOperation(options: OwnedOperationOptions): OwnedOperation {
  const { operationId, target } = options;
  if (owners.has(operationId)) throw internalError(`Measurement DSP owner ${operationId} is already registered`);
  owners.set(operationId, target);
  notifyOwners();
  const micLeases: MicrophoneLease[] = [];
  let captured = false;
  let restoreState: unknown = undefined;
  let cleaned: Promise<void> | null = null;
  let started: Promise<void> = Promise.resolve();

  const cleanup = (): Promise<void> =>
    (cleaned ??= (async () => {
      await started.catch(() => undefined);
      let failure: unknown = null;
      try {
        if (captured) {
          let silenceError: unknown = null;
          let stopError: unknown = null;
          try {
            await silenceOutputs(target, true);
          } catch (error) {
            if (!(error as StrictMuteError).failSafeConfirmed) silenceError = error;
          }
          try {
            await options.emergencyStop?.();
          } catch (error) {
            stopError = error;
          }
          if (silenceError && stopError) {
            failure = err('rtaSuite.errors.flow.ownedCleanupUnconfirmed', {
              silence: (silenceError as Error).message,
              stop: (stopError as Error).message,
            });
          } else if (target.restoreState) {
            try {
              await target.restoreState(restoreState);
            } catch (error) {
              try {
                await silenceOutputs(target, true);
                await target.restoreState(restoreState);
              } catch (second) {
                failure = second ?? error;
              }
            }
          }
        }
        try {
          await waitForHardware(target);
        } catch (error) {
          failure ??= error;
        }
      } finally {
        let releaseError: unknown = null;
        for (const mic of micLeases.splice(0).reverse()) {
          try {
            await mic.release();
          } catch (error) {
            releaseError ??= error;
          }
        }
        failure ??= releaseError;
        owners.delete(operationId);
        notifyOwners();
      }
      if (failure) throw failure;
    })());

  const lease = options.lease.acquire(operationId, cleanup);

  const acquireMic = async (output: number | null | undefined) => {
    if (output === null || output === undefined) return;
    if (!options.acquireMicrophone) throw internalError('Measurement DSP target has no microphone route');
    const previous = micLeases.slice();
    micLeases.push(await options.acquireMicrophone(output));
    for (const old of previous) {
      await old.release();
      micLeases.splice(micLeases.indexOf(old), 1);
    }
  };

  started = (async () => {
    restoreState = target.snapshotState ? await target.snapshotState() : undefined;
    captured = true;
    await silenceOutputs(target, true);
    await acquireMic(options.microphoneOutput);
    await options.activate?.();
    await waitForHardware(target);
  })();

  const end = async () => {
    try {
      await cleanup();
    } finally {
      await lease.release();
    }
  };

  return {
    operationId,
    ready: started,
    async switchStep(action, microphoneOutput) {
      if (!owners.has(operationId) || cleaned) throw internalError('Measurement DSP owner is missing');
      await started;
      await silenceOutputs(target, true);
      if (microphoneOutput !== undefined) await acquireMic(microphoneOutput);
      await action();
      await waitForHardware(target);
    },
    finish: end,
    async cancel() {
      try {
        await options.cancelSweep?.(operationId);
      } finally {
        await end();
      }
    },
  };
}

/** A single-owner lease kept in memory; `revoke` is what closing the owning window does. */
export function createMeasurementLease(): MeasurementLeasePort & { owner(): string | null; revoke(): Promise<void> } {
  let current: { ownerId: string; cleanup: () => Promise<void> } | null = null;
  return {
    acquire(ownerId, cleanup) {
      if (current && current.ownerId !== ownerId)
        throw internalError(`Measurement resources are owned by ${current.ownerId}`);
      const entry = { ownerId, cleanup };
      current = entry;
      return {
        release: async () => {
          if (current === entry) current = null;
        },
      };
    },
    owner: () => current?.ownerId ?? null,
    async revoke() {
      const entry = current;
      current = null;
      await entry?.cleanup();
    },
  };
}

// ------------------------------------------------- measurement-view restore

export interface MeasurementStateServices {
  stopSignalGenerator(): Promise<void>;
  stopAudioCapture(): Promise<void>;
}

/**
 * Entering the measurement view remembers the output mutes and the digital
 * input; the returned action puts them back when the view is left. Every
 * step runs even when an earlier one failed; failures are thrown together.
 */
export async function enterMeasurementState(
  device: MeasurementDevicePort,
  services: MeasurementStateServices,
): Promise<() => Promise<void>> {
  let mutes: MuteSnapshot | null = null;
  try {
    mutes = await snapshotOutputMutes(device);
  } catch {
    mutes = null;
  }
  const digital = device.digitalInput?.() ?? null;
  return async () => {
    const failures: { resource: string; error: unknown }[] = [];
    const step = async (resource: string, fn: () => Promise<void>) => {
      try {
        await fn();
      } catch (error) {
        failures.push({ resource, error });
      }
    };
    await step('signalGenerator', () => services.stopSignalGenerator());
    await step('audioCapture', () => services.stopAudioCapture());
    await step('digitalInputForce', async () => {
      const now = device.digitalInput?.() ?? null;
      if (digital && digital.force !== null && now && now.force !== digital.force && device.setDigitalInputForce) {
        await device.setDigitalInputForce(digital.force);
        await device.flush();
      }
    });
    if (mutes) await step('outputMutes', () => replayMuteSnapshot(device, mutes!));
    if (failures.length) {
      const text = failures
        .map(
          (f) =>
            `${makeError(`rtaSuite.errors.focus.${f.resource}`).message}: ${f.error instanceof Error ? f.error.message : String(f.error)}`,
        )
        .join('; ');
      throw Object.assign(new Error(text), { failures });
    }
  };
}
