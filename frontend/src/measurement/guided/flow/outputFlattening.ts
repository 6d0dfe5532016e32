/**
 * The outputs of a guided run start flat: every output at 0 dB, no delay,
 * no polarity inversion, flat EQ and only protective crossovers, so the
 * captures measure the speakers and not the old tuning. What the outputs
 * held before is kept, and restoring puts it back exactly (checked by
 * read-back) when the run is cancelled or fails before it wrote its own
 * settings.
 */
import { makeError } from '@/i18n/errors';
import type { DeviceBinding } from '@/measurement/spine/workspace';
import type { CaptureDsp, CaptureOutputState } from '@/measurement/guided/capture/captureDsp';

export interface FlattenedOutputs {
  binding: DeviceBinding;
  /** Every output as it was before the flattening. */
  states: readonly CaptureOutputState[];
  /** Puts every output back as it was; idempotent while it succeeds. */
  restore(): Promise<void>;
}

const failure = (key: string, error: unknown, code: string) =>
  makeError(key, { detail: error instanceof Error ? error.message : String(error) }, { code, cause: error });

/**
 * Flattens every output of `dsp`. When the flattening itself fails part
 * way, what was written is put back before the error is raised.
 */
export async function flattenOutputsForRun(
  dsp: CaptureDsp,
  driverSizes: Readonly<Record<number, string | null | undefined>> = {},
): Promise<FlattenedOutputs> {
  const binding = dsp.binding();
  if (!binding)
    throw makeError('rtaSuite.errors.capture.bindingChanged', undefined, { code: 'RTA_CAPTURE_DEVICE_MISMATCH' });
  if (!dsp.prepareOutputsForMeasurement || !dsp.restoreOutputs)
    throw makeError('app.rtaSuite.guided.error.flattenUnsupported', undefined, { code: 'RTA_FLATTEN_UNSUPPORTED' });
  const states: CaptureOutputState[] = [];
  for (let c = 0; c < dsp.outputCount(); c++) {
    const s = dsp.getOutputChannel(c);
    if (s) states.push(structuredClone(s));
  }
  let restored: Promise<void> | null = null;
  const restore = () => {
    restored ??= dsp.restoreOutputs!(states, binding).catch((error) => {
      restored = null;
      throw failure('app.rtaSuite.guided.error.flattenRestoreFailed', error, 'RTA_FLATTEN_RESTORE_FAILED');
    });
    return restored;
  };
  try {
    await dsp.prepareOutputsForMeasurement(driverSizes, binding);
  } catch (error) {
    try {
      await restore();
    } catch (restoreError) {
      throw Object.assign(failure('app.rtaSuite.guided.error.flattenFailed', error, 'RTA_FLATTEN_FAILED'), {
        restoreError,
        restoreFailed: true,
      });
    }
    throw failure('app.rtaSuite.guided.error.flattenFailed', error, 'RTA_FLATTEN_FAILED');
  }
  return { binding, states, restore };
}
