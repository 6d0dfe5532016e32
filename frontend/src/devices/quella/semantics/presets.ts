/** The eight preset memories of a Quella processor: recall, save, erase; no files. */
import { makeError } from '@/i18n/errors';
import type { PresetSlot, PresetStoreModel } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QUELLA_PRESET_SLOTS } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';
import { onEngineChange } from './common';

const unsupported = (operation: string) =>
  Promise.reject(
    makeError(
      'app.quella.errors.presetUnsupported',
      {},
      { message: `Preset operation not supported on this device: ${operation}` },
    ),
  );

export function createQuellaPresetStore(engine: QuellaDSP): PresetStoreModel {
  const filled = () => new Map((engine.deviceState()?.presets ?? []).map((p) => [p.index, p.name]));
  const run = async (what: string, work: () => Promise<unknown>) => {
    try {
      await work();
    } catch (error) {
      console.warn(`[Quella presets] ${what} failed:`, error);
      throw error;
    }
  };
  return {
    capabilities: { erase: true, export: false, import: false, emptySlots: true },
    list(): PresetSlot[] {
      if (!engine.deviceState()) return [];
      const names = filled();
      const active = engine.deviceState()?.currentPreset ?? null;
      return Array.from({ length: QUELLA_PRESET_SLOTS }, (_, index) => ({
        index,
        filled: names.has(index),
        active: index === active,
        label: names.get(index) || undefined,
      }));
    },
    activeSlot: () => engine.deviceState()?.currentPreset ?? null,
    async select(slot) {
      if (!filled().has(slot)) return;
      await run(`recall ${slot}`, () => engine.recallPreset(slot));
    },
    async save(slot) {
      const name = filled().get(slot) || `P${slot + 1}`;
      await run(`save ${slot}`, async () => {
        await engine.write(C.saveConfig(slot, name));
        await engine.read(C.getCurrentConfig());
      });
    },
    saveBlockedReason: () => null,
    async erase(slot) {
      await run(`erase ${slot}`, () => engine.write(C.deleteConfig(slot)));
    },
    export: () => unsupported('export'),
    validate: () => unsupported('validate'),
    import: () => unsupported('import'),
    subscribe: (listener) => onEngineChange(engine, listener),
  };
}
