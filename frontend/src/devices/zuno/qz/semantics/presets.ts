/** The QZ preset slots with their file export and import, and the unsaved-edit state. */
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import {
  FileCheckError,
  type DirtyStateModel,
  type PresetSlot,
  type PresetStoreModel,
  type ValidatedPreset,
} from '@/models';
import { qzPresetCodecs, type QzPresetCodec } from './codecs';
import { onEvents, type QzEngine } from './common';
import { QZ_SLOT_COUNT } from './deviceSettings';

const PRESET_EVENTS: readonly QzEngineEventName[] = [
  'selectedPreset',
  'presetSaved',
  'connected',
  'stateLoaded',
  'needsSetup',
  'measurementHold',
];

const validated = new WeakSet<object>();

export function createPresetStore(engine: QzEngine): PresetStoreModel {
  return {
    capabilities: { erase: true, export: true, import: true, emptySlots: true },
    list(): PresetSlot[] {
      const selected = engine.selectedPreset;
      return Array.from({ length: QZ_SLOT_COUNT }, (_, index) => ({
        index,
        filled: engine.hasPreset(index),
        active: index === selected,
      }));
    },
    activeSlot: () => engine.selectedPreset,
    async select(slot) {
      if (slot === engine.selectedPreset) return;
      if (engine.hasPreset(slot)) await engine.recallPreset(slot);
      else engine.selectPreset(slot);
    },
    save: (slot) => engine.savePreset(slot),
    saveBlockedReason: () => (engine.outputsHeldForMeasurement ? 'measurement' : null),
    erase: (slot) => engine.deletePreset(slot),
    async export(slot, onProgress) {
      const codec = qzPresetCodecs()[0];
      // eslint-disable-next-line zuno/no-literal-text -- an invariant of the family registration
      if (!codec) throw new Error('QZ DSP has no preset codec registered');
      return codec.exportSlot(engine, slot, onProgress);
    },
    async validate(input) {
      const codec = qzPresetCodecs().find((c) => c.handles(input));
      // A refusal the page words in the user's language ("not a preset file"), not a failure with an English detail.
      if (!codec) throw new FileCheckError('notPreset', 'Unknown preset format');
      const handle: ValidatedPreset = { codec, parsed: await codec.parse(input, engine) };
      validated.add(handle);
      return handle;
    },
    async import(handle, onProgress) {
      // eslint-disable-next-line zuno/no-literal-text -- a programming error of the caller
      if (!handle || !validated.has(handle)) throw new Error('Invalid preset handle — call validate() first');
      await (handle.codec as QzPresetCodec).importInto(engine, handle.parsed, onProgress);
    },
    subscribe: (listener) => onEvents(engine, PRESET_EVENTS, () => listener()),
  };
}

export function createDirtyStateModel(engine: QzEngine): DirtyStateModel {
  return {
    supportsDirtyCheck: () => true,
    supportsAutosave: () => true,
    isDirty: () => engine.getState().presetDirty,
    subscribe: (listener) => onEvents(engine, ['presetDirty', 'stateLoaded', 'connected'], () => listener()),
  };
}
