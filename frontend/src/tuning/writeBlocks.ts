/**
 * What the write steps of a guided run need besides the trial layer: the
 * absolute output level an EQ proposal writes, the rollback set that undoes
 * an EQ write, and saving the active preset.
 */
import type { EqBand } from '@/dsp';
import { makeError } from '@/i18n/errors';
import { outputLevelDb, type TuningWritePort } from './writePort';

export interface EqTarget {
  channelIndex: number;
  label?: string;
  levelAdjustmentDb?: number;
  levelCompensationDeltaDb?: number;
  levelCompensationDb?: number;
  outputLevelTargetDb?: number | null;
}

/** The requested level change of a proposal channel. */
export function requestedLevelChange(t: EqTarget): number {
  for (const v of [t.levelAdjustmentDb, t.levelCompensationDeltaDb, t.levelCompensationDb])
    if (typeof v === 'number' && Number.isFinite(v)) return v;
  return 0;
}

/**
 * The output level to write: the absolute target on the 0.5 dB grid; none for
 * changes under 0.25 dB; an error for a larger change without a target.
 */
export function eqOutputLevel(t: EqTarget): number | null {
  if (typeof t.outputLevelTargetDb === 'number' && Number.isFinite(t.outputLevelTargetDb))
    return outputLevelDb(t.outputLevelTargetDb);
  const change = requestedLevelChange(t);
  if (Math.abs(change) >= 0.25) {
    const label = t.label || `OUT ${t.channelIndex + 1}`;
    throw makeError(
      'rtaSuite.errors.eq.levelTargetMissing',
      { label, change },
      { code: 'RTA_EQ_LEVEL_TARGET_MISSING' },
    );
  }
  return null;
}

export interface RollbackFilterSet {
  channelIndex: number;
  origin: 'eq-apply-rollback';
  label: string;
  bands: EqBand[];
  outputLevelTargetDb: number;
}

/**
 * What each target channel holds now, as a filter set that undoes an EQ
 * write: every active band, cuts as well as boosts, and the current level.
 */
export function eqRollbackSet(port: TuningWritePort, targets: readonly EqTarget[]): RollbackFilterSet[] {
  return targets.map((t) => {
    const out = port.getOutputChannel(t.channelIndex);
    const level = out?.outputLevel;
    if (!out || !Array.isArray(out.eqBands) || typeof level !== 'number' || !Number.isFinite(level)) {
      throw makeError(
        'rtaSuite.errors.eq.rollbackUnavailable',
        { output: t.channelIndex + 1 },
        { code: 'RTA_EQ_ROLLBACK_UNAVAILABLE' },
      );
    }
    const label = t.label || `OUT ${t.channelIndex + 1}`;
    return {
      channelIndex: t.channelIndex,
      origin: 'eq-apply-rollback',
      label: `${label} rollback`,
      bands: out.eqBands.filter((b) => Math.abs(b.gain) > 1e-6 || b.mode !== 'Parametric').map((b) => ({ ...b })),
      outputLevelTargetDb: level,
    };
  });
}

export type PresetSaveReason = 'no-active-slot' | 'disconnected' | 'no-save';

export interface PresetSaver {
  /**
   * Saves the active preset slot on the device; settles when the device
   * confirmed it. Where the device can, its speakers are muted around the
   * store by a mute outside the preset (so the stored preset never holds
   * it), unmuted after a failure too, and a save whose unmute failed is a
   * failed save. The engine's copy of the slot, its unsaved-changes mark and
   * its "presetSaved" event follow a confirmed save.
   */
  savePresetSlot?(slot: number): Promise<void>;
}

const REASON_KEYS: Record<PresetSaveReason, string> = {
  'no-active-slot': 'rtaSuite.errors.preset.saveReason.no-active-slot',
  disconnected: 'rtaSuite.errors.preset.saveReason.disconnected',
  'no-save': 'rtaSuite.errors.preset.saveReason.no-save',
};

function saveFailed(reason: PresetSaveReason): Error {
  const reasonText = makeError(REASON_KEYS[reason]).message;
  return makeError(
    'rtaSuite.errors.preset.saveFailed',
    { reason: reasonText },
    { code: 'RTA_PRESET_SAVE_FAILED', reason },
  );
}

/**
 * Saves the active preset through the device's own save. The outputs' mute
 * flags are left alone: they are part of the preset, and muting them around
 * the store would store them muted.
 */
export async function saveActivePreset(port: TuningWritePort & PresetSaver): Promise<{ slot: number }> {
  const state = port.deviceState();
  if (!state || !Number.isInteger(state.selectedPreset) || (state.selectedPreset as number) < 0)
    throw saveFailed('no-active-slot');
  if (!state.connected) throw saveFailed('disconnected');
  if (typeof port.savePresetSlot !== 'function') throw saveFailed('no-save');
  const slot = state.selectedPreset as number;
  await port.savePresetSlot(slot);
  return { slot };
}
