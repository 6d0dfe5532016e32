/**
 * Preset slots of a Dravo device: listing, switching and saving with the
 * device's confirmation, export and import of the running settings as a
 * preset file, and the slot backup built on them.
 */
import { makeError } from '@/i18n/errors';
import { DeviceFamily, getModelSpec } from '@/catalog';
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import type { DravoController } from '../controller/controller';
import type { DravoBiquad } from '../controller/registerMap';
import type { DravoDSP } from '../engine/engine';
import { DravoCancelledError } from '../protocol/errors';
import { Listeners, type Listener, type Unsubscribe } from '../adapters/shared';
import { serializePresetFile, validatePresetFile, type DravoPresetFile, PRESET_FILE_EXTENSION } from './presetFile';
import { ProgressTracker, type LongProgressCallback } from './progress';

export const SELECT_TIMEOUT_MS = 20000;
export const SAVE_CONFIRM_TIMEOUT_MS = 12000;

/** The import's steps (named in the log) and their text keys. */
const STEP_KEYS: Readonly<Record<string, string>> = {
  EQ: 'eq',
  'Input gain': 'inputGain',
  'Output gain': 'outputGain',
  'S/PDIF gain': 'spdifGain',
  Mute: 'mute',
  Phase: 'phase',
  Delay: 'delay',
  'Input delay': 'inputDelay',
  Mixer: 'mixer',
  Names: 'names',
};

export class DravoSaveError extends Error {
  readonly i18nKey: string;
  readonly i18nParams: Record<string, unknown>;
  constructor(key: string, values: Record<string, unknown>, message: string) {
    super(message);
    this.i18nKey = key;
    this.i18nParams = values;
    this.name = 'DravoSaveError';
  }
}

export interface PresetSlotEntry {
  index: number;
  filled: boolean;
  active: boolean;
}

export interface ExportedPreset {
  data: Uint8Array;
  suggestedName: string;
  mimeType: string;
  extension: string;
}

export interface ValidatedDravoPreset {
  codec: 'dravo-preset';
  parsed: DravoPresetFile;
}

export interface ImportOptions {
  signal?: AbortSignal;
}

const noDevice = () => makeError('app.dravo.errors.noDevice', {}, { message: 'Dravo: no device connected' });

export function createPresetStore(engine: DravoDSP, options: { log?: CommandLog } = {}) {
  const log = options.log ?? sharedCommandLog;
  const listeners = new Listeners();
  const emptySlots = new Set<number>();
  let cache: PresetSlotEntry[] | null = null;
  const invalidate = () => {
    cache = null;
    listeners.notify();
  };
  for (const event of ['presetChanged', 'connected', 'stateLoaded'] as const) engine.on(event, invalidate);

  const caps = () => engine.state.capabilities;
  const layout = () => engine.state.runtimeFeatures?.biquadLayout ?? [];
  const semantic = (label: string, detail = '') => log.add({ type: 'semantic', label, detail, family: 'dravo' });

  async function select(slot: number): Promise<void> {
    const controller = engine.getController();
    if (!controller || slot === engine.state.activePreset) return;
    semantic(`SelectPreset slot=${slot}`);
    engine.setHydrating(true, 5, 'hydration.loadingPresetN', { n: slot + 1 });
    try {
      const wait = engine.waitForPresetLoad(slot, SELECT_TIMEOUT_MS);
      await controller.setActivePreset(slot);
      const outcome = await wait;
      if (outcome !== 'loaded') {
        if (outcome === 'rebooted') {
          console.warn(`[Dravo preset] slot ${slot} is empty — device rebooted instead of loading`);
          emptySlots.add(slot);
        } else {
          console.warn(
            `[Dravo preset] slot ${slot} did not report loaded within ${SELECT_TIMEOUT_MS} ms — re-reading the active slot`,
          );
        }
        try {
          engine.state = { ...engine.state, activePreset: await controller.getActivePreset() };
        } catch {
          // the state keeps what it had
        }
        invalidate();
      }
    } finally {
      engine.setHydrating(false, 100, '');
    }
  }

  /** Copies the running settings into the slot; fails unless the device confirms the copy. */
  async function save(slot: number): Promise<void> {
    const controller = engine.getController();
    if (!controller) throw noDevice();
    semantic(`SavePreset slot=${slot}`, 'preset.copy=slot');
    engine.setHydrating(true, 5, 'hydration.savingPresetN', { n: slot + 1 });
    try {
      const confirmed = new Promise<boolean>((resolve) => {
        const stop = controller.onPresetCopied((copied) => {
          if (copied !== slot) return;
          stop();
          engine.clock.clearTimeout(timer);
          resolve(true);
        });
        const timer = engine.clock.setTimeout(() => {
          stop();
          resolve(false);
        }, SAVE_CONFIRM_TIMEOUT_MS);
      });
      await controller.copyPresetTo(slot);
      if (!(await confirmed)) {
        console.warn(`[Dravo preset] slot ${slot} did not confirm the copy within ${SAVE_CONFIRM_TIMEOUT_MS} ms`);
        throw new DravoSaveError(
          'app.dravo.errors.saveUnconfirmed',
          { preset: slot + 1 },
          `Dravo: preset ${slot + 1} did not confirm the copy within ${SAVE_CONFIRM_TIMEOUT_MS / 1000} s; the preset may not be saved.`,
        );
      }
      emptySlots.delete(slot);
      invalidate();
    } finally {
      engine.setHydrating(false, 100, '');
    }
  }

  async function erase(slot: number): Promise<void> {
    const controller = engine.getController();
    if (!controller) throw noDevice();
    semantic(`ErasePreset slot=${slot}`);
    await controller.erasePreset(slot);
    invalidate();
  }

  function exportSteps(): number {
    const c = caps();
    const channels = layout().filter((n) => n > 0).length;
    return channels + c.outputChannels + (c.hasPerInputDelay ? c.analogInputs : 0) + 11;
  }

  async function exportPreset(
    slot: number,
    onProgress?: (p: { loaded: number; total: number }) => void,
  ): Promise<ExportedPreset> {
    const controller = engine.getController();
    if (!controller) throw noDevice();
    const c = caps();
    const total = exportSteps();
    let loaded = 0;
    const tick = () => onProgress?.({ loaded: ++loaded, total });
    const read = async <T>(fn: () => Promise<T>, fallback: T): Promise<T> => {
      try {
        return await fn();
      } catch {
        return fallback;
      } finally {
        tick();
      }
    };
    const skip = <T>(value: T) => {
      tick();
      return value;
    };
    const biquads: DravoPresetFile['biquads'] = [];
    const l = layout();
    for (let i = 0; i < l.length; i++) {
      if (!(l[i] > 0)) continue;
      biquads.push({
        channel: i + 1,
        bands: await read(() => controller.getAllBiquads(i + 1, l[i]), [] as DravoBiquad[]),
      });
    }
    const gains = {
      in: await read(() => controller.getAllGains('in'), [] as number[]),
      out: await read(() => controller.getAllGains('out'), [] as number[]),
      spdif: c.hasSPDIF ? await read(() => controller.getAllGains('spdif'), [] as number[]) : skip([] as number[]),
    };
    const mutes = await read(() => controller.getAllOutputMutes(), [] as boolean[]);
    const phases = c.hasPhaseOut
      ? await read(() => controller.getAllOutputPhases(), [] as boolean[])
      : skip([] as boolean[]);
    const outDelays: number[] = [];
    for (let n = 1; n <= c.outputChannels; n++)
      outDelays.push(await read(() => controller.getOutputDelaySamples(n), 0));
    const inDelays: number[] = [];
    if (c.hasPerInputDelay)
      for (let n = 1; n <= c.analogInputs; n++) inDelays.push(await read(() => controller.getInputDelaySamples(n), 0));
    const mixer: number[][] = [];
    for (let s = 1; s <= 4; s++)
      mixer.push(await read(() => controller.getMixerPositionSnapshot(s), new Array<number>(100).fill(0)));
    const mixerPosition = await read(() => controller.getMixerPosition(), 1);
    const names = await read(() => controller.getChannelNames(c.outputChannels || 16), [] as string[]);
    const preset: DravoPresetFile = {
      format: 'dravo-preset',
      version: 1,
      model: engine.state.model,
      firmware: engine.state.firmware,
      biquads,
      gains,
      mutes,
      phases,
      delays: { out: outDelays, in: inDelays },
      mixer,
      mixerPosition,
      names,
    };
    return {
      data: serializePresetFile(preset),
      suggestedName: `dravo-preset-${slot + 1}.${PRESET_FILE_EXTENSION}`,
      mimeType: 'application/json',
      extension: PRESET_FILE_EXTENSION,
    };
  }

  async function validate(data: Uint8Array | string): Promise<ValidatedDravoPreset> {
    return { codec: 'dravo-preset', parsed: validatePresetFile(data) };
  }

  /** Refuses a preset that holds more than the attached device has, before anything is written. */
  function checkFits(preset: DravoPresetFile): void {
    const c = caps();
    const l = layout();
    const fail = (what: string) => {
      throw makeError(
        'app.dravo.presetFile.doesNotFit',
        { what },
        { message: `Dravo preset: does not fit this device (${what})` },
      );
    };
    for (const entry of preset.biquads) {
      const count =
        l.length > 0 ? (l[entry.channel - 1] ?? 0) : entry.channel <= c.outputChannels ? c.biquadsPerOutput : 0;
      if (entry.bands.length > count) fail(`biquad channel ${entry.channel} has ${count} bands`);
    }
    const longer = (items: unknown[] | undefined, max: number, what: string) => {
      if (items && items.length > max) fail(`${what}: ${max}`);
    };
    longer(preset.gains?.in, c.analogInputs, 'analog inputs');
    longer(preset.gains?.out, c.outputChannels, 'outputs');
    longer(preset.gains?.spdif, c.digitalInputs, 'digital inputs');
    longer(preset.mutes, c.outputChannels, 'outputs');
    longer(preset.phases, c.hasPhaseOut ? c.outputChannels : 0, 'phase outputs');
    longer(preset.delays?.out, c.outputChannels, 'outputs');
    longer(preset.delays?.in, c.hasPerInputDelay ? c.analogInputs : 0, 'delayed inputs');
    longer(preset.names, c.outputChannels || 16, 'channel names');
  }

  function importTotal(p: DravoPresetFile): number {
    const n = (a?: unknown[]) => a?.length ?? 0;
    return (
      p.biquads.reduce((sum, e) => sum + e.bands.length, 0) +
      n(p.gains?.in) +
      n(p.gains?.out) +
      n(p.gains?.spdif) +
      n(p.mutes) +
      n(p.phases) +
      n(p.delays?.out) +
      n(p.delays?.in) +
      (p.mixer ?? []).reduce((sum, s) => sum + s.length, 0) +
      n(p.names)
    );
  }

  async function importPreset(
    handle: ValidatedDravoPreset | DravoPresetFile,
    onProgress?: LongProgressCallback,
    opts: ImportOptions = {},
  ): Promise<void> {
    const controller = engine.getController();
    if (!controller) throw noDevice();
    // Checked again here: a handle may come from anywhere, and nothing may reach the device unchecked.
    const preset = validatePresetFile('parsed' in handle ? handle.parsed : handle);
    checkFits(preset);
    const tracker = new ProgressTracker(importTotal(preset), engine.clock, onProgress, opts.signal);
    const cancelled = () =>
      new DravoCancelledError(
        'app.dravo.cancel.import',
        { done: tracker.current, total: tracker.total },
        `Import cancelled after ${tracker.current} of ${tracker.total} writes; the running settings now mix the imported and the earlier values. Save nothing and load a preset to return to a stored state.`,
      );
    await controller.openEdit();
    engine.notifyPresetReplaced('import');
    try {
      await writeAll(controller, preset, tracker, cancelled);
    } finally {
      engine.notifyPresetReplaced('import');
      await controller
        .closeEdit()
        .catch((error) => console.warn('[Dravo preset] closing the edit session failed:', error));
      invalidate();
      await engine.refreshChannelNames().catch(() => undefined);
    }
  }

  async function writeAll(
    controller: DravoController,
    p: DravoPresetFile,
    tracker: ProgressTracker,
    cancelled: () => DravoCancelledError,
  ): Promise<void> {
    const step = async (name: string, write: () => Promise<void>) => {
      tracker.before(name, cancelled, [{ key: `app.dravo.step.${STEP_KEYS[name] ?? 'write'}` }]);
      await write();
      tracker.done();
    };
    for (const entry of p.biquads) {
      for (let k = 0; k < entry.bands.length; k++)
        await step('EQ', () => controller.setBiquadCalc(entry.channel, k + 1, entry.bands[k]));
    }
    const gains: Array<[string, 'in' | 'out' | 'spdif', number[] | undefined]> = [
      ['Input gain', 'in', p.gains?.in],
      ['Output gain', 'out', p.gains?.out],
      ['S/PDIF gain', 'spdif', p.gains?.spdif],
    ];
    for (const [name, group, values] of gains)
      for (let i = 0; i < (values?.length ?? 0); i++)
        await step(name, () => controller.setChannelGain(group, i + 1, values![i]));
    for (let i = 0; i < (p.mutes?.length ?? 0); i++)
      await step('Mute', () => controller.setOutputMute(i + 1, p.mutes![i]));
    for (let i = 0; i < (p.phases?.length ?? 0); i++)
      await step('Phase', () => controller.setOutputPhaseInverted(i + 1, p.phases![i]));
    for (let i = 0; i < (p.delays?.out?.length ?? 0); i++)
      await step('Delay', () => controller.setOutputDelaySamples(i + 1, p.delays!.out![i]));
    for (let i = 0; i < (p.delays?.in?.length ?? 0); i++)
      await step('Input delay', () => controller.setInputDelaySamples(i + 1, p.delays!.in![i]));
    for (let s = 0; s < (p.mixer?.length ?? 0); s++) {
      for (let k = 0; k < p.mixer![s].length; k++)
        await step('Mixer', () => controller.setMixerCell(s + 1, Math.floor(k / 10) + 1, (k % 10) + 1, p.mixer![s][k]));
    }
    if (typeof p.mixerPosition === 'number') await controller.setMixerPosition(p.mixerPosition).catch(() => undefined);
    for (let i = 0; i < (p.names?.length ?? 0); i++) {
      await step('Names', () => controller.setChannelName(i + 1, p.names![i]).catch(() => undefined));
    }
  }

  return {
    capabilities: { erase: true, export: true, import: true, emptySlots: true },
    list(): PresetSlotEntry[] {
      if (!cache) {
        const count =
          caps().presetCount || getModelSpec(engine.state.model, DeviceFamily.Dravo).capabilities.presetCount;
        cache = Array.from({ length: count }, (_, index) => ({
          index,
          filled: !emptySlots.has(index),
          active: index === engine.state.activePreset,
        }));
      }
      return cache;
    },
    activeSlot: (): number | null => (typeof engine.state.activePreset === 'number' ? engine.state.activePreset : null),
    saveBlockedReason: (): string | null => null,
    select,
    save,
    erase,
    export: exportPreset,
    exportSteps,
    validate,
    import: importPreset,
    subscribe: (l: Listener): Unsubscribe => listeners.add(l),
  };
}

export type DravoPresetStore = ReturnType<typeof createPresetStore>;

const stores = new WeakMap<DravoDSP, DravoPresetStore>();

/** The one preset store of an engine (made on first use), shared by the plugin's adapters and the pages. */
export function dravoPresetStore(engine: DravoDSP): DravoPresetStore {
  let store = stores.get(engine);
  if (!store) {
    store = createPresetStore(engine);
    stores.set(engine, store);
  }
  return store;
}
