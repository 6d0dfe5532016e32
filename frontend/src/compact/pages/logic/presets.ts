/** Preset manager and autosave rules. */
import type { DirtyStateModel, PresetSlot } from '@/models';

export const AUTOSAVE_INTERVAL_MS = 10000;
export const AUTOSAVE_STORAGE_KEY = 'zuno-mobile-autosave';
export const PRESET_NAME_MAX = 8;

/** A preset name as typed, cut to 8 characters. */
export const cutPresetName = (text: string): string => Array.from(text).slice(0, PRESET_NAME_MAX).join('');

/** A start or fixed volume raw value 0…120 in dB: (raw − 120) / 2. */
export const rawVolumeDb = (raw: number): number => (raw - 120) / 2;

export interface AutosaveState {
  /** The switch is on. */
  enabled: boolean;
  /** The firmware reports other tuners (host-client reporting). */
  firmwareReportsPeers: boolean;
  saving: boolean;
  activeSlot: number | null;
  /** Another tuner is attached to this amplifier (or, chain-wide, to any of them). */
  peerAttached: boolean;
  /** The outputs are held by a measurement. */
  outputsHeld: boolean;
  /** The preset differs from the stored one (known only where the model has dirty checks). */
  dirty: boolean;
}

export type AutosaveVerdict =
  'save' | 'busy' | 'off' | 'no-firmware' | 'no-slot' | 'peer-attached' | 'outputs-held' | 'clean';

/** What one autosave tick does: save the active slot, or why not. */
export function autosaveVerdict(s: AutosaveState): AutosaveVerdict {
  if (s.saving) return 'busy';
  if (!s.enabled) return 'off';
  if (!s.firmwareReportsPeers) return 'no-firmware';
  if (s.activeSlot === null) return 'no-slot';
  if (s.peerAttached) return 'peer-attached';
  if (s.outputsHeld) return 'outputs-held';
  if (!s.dirty) return 'clean';
  return 'save';
}

/** The stored autosave switch: "1" on, anything else off. */
export function readAutosave(storage: Pick<Storage, 'getItem'> | null): boolean {
  try {
    return storage?.getItem(AUTOSAVE_STORAGE_KEY) === '1';
  } catch {
    return false;
  }
}

/** Display name of a slot: the device's slot name, else for the active slot the active preset's name. */
export function slotName(
  slot: PresetSlot,
  slotNames: ReadonlyArray<string | null>,
  activeName: { slot: number; name: string } | null,
): string | null {
  const fromList = slotNames[slot.index];
  if (slotNames.length > 0) return fromList ? fromList : null;
  if (slot.active && activeName && activeName.slot === slot.index && activeName.name) return activeName.name;
  return null;
}

/** The text after a save: "now active" when another slot was active before. */
export const saveDoneKey = (previousActive: number | null, slot: number): string =>
  previousActive !== null && previousActive !== slot ? 'mobile.manager.savedNowActive' : 'mobile.prefs.saved';

/** Whether saving into `slot` asks to overwrite first: another, filled slot. */
export const asksOverwrite = (slot: PresetSlot, active: number | null): boolean => slot.index !== active && slot.filled;

/** The digital-input priority shown: NONE (0) while FORCE is not AUTO, else the stored priority. */
export const shownPriority = (force: number, priority: number): number => (force === 0 ? priority : 0);

/**
 * Whether autosave may take the preset as changed: only a model with dirty
 * checks that reports unsaved edits. Without a dirty check nobody can tell,
 * and autosave never writes a preset the user did not change.
 */
export const changedForAutosave = (model: Pick<DirtyStateModel, 'supportsDirtyCheck' | 'isDirty'> | null): boolean =>
  !!model && model.supportsDirtyCheck() && model.isDirty();
