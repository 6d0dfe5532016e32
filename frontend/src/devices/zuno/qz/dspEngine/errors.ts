/** Errors of the QZ engine; callers classify them by class. */
import type { TextValues } from '@/i18n/errors';
import { DeviceStatusError, keyed, UnknownCommandError } from '@/devices/zuno/qz/protocol/errors';

/** Another device loaded a preset while the engine's preset work was queued or running. */
export class ForeignPresetLoadError extends Error {
  override name = 'ForeignPresetLoadError';
  constructor(readonly slot: number) {
    super(
      `Preset ${slot + 1} was loaded on the amplifier by another device (e.g. the RC panel) — the remaining values were not written`,
    );
    keyed(this, 'app.qz.errors.engine.foreignLoad', { slot: slot + 1 });
  }
}

export { PairLinkError, type PairLinkReason } from '@/sessions';

/** A device value that did not read back as written during a measurement or calibration step. */
export class InputDeviceError extends Error {
  override name = 'InputDeviceError';
  constructor(
    message: string,
    readonly reason: string,
    /** Values of the reason's text, such as the 1-based `channel` or the mute `state` read back. */
    readonly params: Readonly<Record<string, unknown>> = {},
  ) {
    super(message);
  }
}

/** A write whose read-back or slot check failed; shown with its key, logged with the English text. */
export class EngineCheckError extends Error {
  override name = 'EngineCheckError';
  constructor(key: string, message: string, values: TextValues = {}) {
    super(message);
    keyed(this, key, values);
  }
}

/** The firmware has no per-input mute: the mute was not applied. */
export class InputMuteUnsupportedError extends Error {
  override name = 'InputMuteUnsupportedError';
  constructor(readonly channel: number) {
    super(`Input ${channel + 1} was not muted: this amplifier's firmware has no per-input mute`);
    keyed(this, 'app.qz.errors.engine.noInputMute', { input: channel + 1 });
  }
}

export { pairLinkFailureText, pairLinkReasonKey } from '@/sessions';

export const inputCrossoverRefusal = (kind: 'HPF' | 'LPF', ch: number): string =>
  `Input ${kind} on input ${ch + 1} refused: QZ has no input crossover (the firmware keeps crossovers for outputs only). Nothing was written.`;

/** QZ inputs have no crossover: nothing was written. */
export class InputCrossoverError extends Error {
  override name = 'InputCrossoverError';
  constructor(kind: 'HPF' | 'LPF', channel: number) {
    super(inputCrossoverRefusal(kind, channel));
    keyed(this, 'app.qz.errors.engine.noInputCrossover', { kind, input: channel + 1 });
  }
}

/** An error that stands for a cancellation rather than a failure. */
export function isCancellation(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  return error.name === 'AbortError' || /cancel/i.test(error.message);
}

/** True when the amplifier itself refused a command (as opposed to a lost link, a time-out or a write never sent). */
export const isDeviceRefusal = (error: unknown): error is DeviceStatusError | UnknownCommandError =>
  error instanceof DeviceStatusError || error instanceof UnknownCommandError;
