/**
 * The active-slot check of the input measurements: before, between and
 * after their device writes, both the engine and the amplifier itself must
 * still run the slot the measurement started on.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { keyed } from '@/devices/zuno/qz/protocol/errors';

export type SlotCheckReason = 'preset-changed' | 'preset-check-unavailable';

export class SlotCheckError extends Error {
  constructor(
    readonly reason: SlotCheckReason,
    message: string,
    /** The slot the measurement runs on, 1-based. */
    readonly expectedSlot: number,
  ) {
    super(message);
    this.name = 'SlotCheckError';
    if (reason === 'preset-changed') keyed(this, 'app.wizard.inputDelay.error.preset', { slot: expectedSlot });
    else keyed(this, 'app.wizard.inputDelay.error.presetCheck');
  }
}

/** Fails with "Device preset changed <phase> (expected n)" or "Active preset verification is unavailable". */
export async function checkSlot(
  engine: Pick<DSP, 'getState'>,
  c: Pick<QzEngineController, 'getActiveSlot'>,
  slot: number,
  phase: string,
): Promise<void> {
  const changed = () =>
    new SlotCheckError('preset-changed', `Device preset changed ${phase} (expected ${slot + 1})`, slot + 1);
  if (engine.getState().selectedPreset !== slot) throw changed();
  if (typeof c.getActiveSlot !== 'function')
    throw new SlotCheckError('preset-check-unavailable', 'Active preset verification is unavailable', slot + 1);
  if ((await c.getActiveSlot()) !== slot) throw changed();
}
