/**
 * The front end's model of the one attached Dravo device: identity,
 * capabilities, active preset, channel names, read-in progress and events.
 */
import { Brand, DeviceFamily, DeviceModel } from '@/catalog';
import type { DravoController, DravoRuntimeFeatures } from '../controller/controller';
import { dravoBrand } from '../controller/registerMap';
import { systemClock, type DravoClock } from '../transport/clock';
import { dravoCapabilities, emptyCapabilities, type MutableCapabilities } from './capabilities';
import { EngineListeners, type FamilyEngineEvents } from '@/sessions';

export interface DravoEngineState {
  connected: boolean;
  family: DeviceFamily;
  brand: Brand;
  model: DeviceModel;
  firmware: string;
  hwBoard: string;
  capabilities: MutableCapabilities;
  runtimeFeatures: DravoRuntimeFeatures | null;
  activePreset: number;
  channelNames: string[];
  hydrating: boolean;
  hydrateProgress: number;
  hydrateLabel: string;
  hydrateLabelParams?: Record<string, unknown>;
}

/** The engine's events with their payloads. */
export interface DravoEngineEvents extends Pick<FamilyEngineEvents, 'presetReplaced'> {
  connected: { connected: boolean };
  stateLoaded: DravoEngineState;
  presetChanged: { slot: number };
  presetReplaced: { reason: string };
  hydrating: { loading: boolean; progress: number; label: string; labelParams?: Record<string, unknown> };
}
export type DravoEngineEvent = keyof DravoEngineEvents;
export type PresetLoadOutcome = 'loaded' | 'rebooted' | 'timeout';

export function initialDravoState(): DravoEngineState {
  return {
    connected: false,
    family: DeviceFamily.Dravo,
    brand: Brand.Unknown,
    model: DeviceModel.Unknown,
    firmware: '',
    hwBoard: '',
    capabilities: emptyCapabilities(),
    runtimeFeatures: null,
    activePreset: 0,
    channelNames: [],
    hydrating: false,
    hydrateProgress: 0,
    hydrateLabel: '',
  };
}

export type PreloadMode = 'full' | 'lazy';

/** Only the exact text "lazy" selects lazy loading; without storage the mode is full. */
export function readPreloadMode(
  storage: Pick<Storage, 'getItem'> | null = typeof localStorage === 'undefined' ? null : localStorage,
): PreloadMode {
  try {
    return storage?.getItem('zuno-dravo-preload') === 'lazy' ? 'lazy' : 'full';
  } catch {
    return 'full';
  }
}

export interface DravoEngineOptions {
  clock?: DravoClock;
  preloadMode?: () => PreloadMode;
}

export class DravoDSP {
  state: DravoEngineState = initialDravoState();
  readonly clock: DravoClock;
  readonly preloadMode: () => PreloadMode;
  private controller: DravoController | null = null;
  private readonly listeners = new EngineListeners<DravoEngineEvents>((event, error) =>
    console.error(`DravoDSP[${event}] handler threw:`, error),
  );
  private presetUnsubscribe: (() => void) | null = null;

  constructor(options: DravoEngineOptions = {}) {
    this.clock = options.clock ?? systemClock;
    this.preloadMode = options.preloadMode ?? (() => readPreloadMode());
  }

  getState(): DravoEngineState {
    return this.state;
  }

  on<K extends DravoEngineEvent>(event: K, handler: (payload: DravoEngineEvents[K]) => void): () => void {
    return this.listeners.on(event, handler);
  }

  emit<K extends DravoEngineEvent>(event: K, payload: DravoEngineEvents[K]): void {
    this.listeners.dispatch(event, payload);
  }

  getController(): DravoController | null {
    return this.controller;
  }

  setHydrating(loading: boolean, progress: number, labelKey = '', labelParams?: Record<string, unknown>): void {
    this.state = {
      ...this.state,
      hydrating: loading,
      hydrateProgress: progress,
      hydrateLabel: labelKey,
      hydrateLabelParams: labelParams,
    };
    this.emit('hydrating', { loading, progress, label: labelKey, labelParams });
  }

  notifyPresetReplaced(reason: 'recall' | 'import'): void {
    this.emit('presetReplaced', { reason });
  }

  async attachController(controller: DravoController): Promise<void> {
    if (controller.family !== DeviceFamily.Dravo) {
      // eslint-disable-next-line zuno/no-literal-text -- a wiring fault: the Dravo session only ever attaches its own controller
      throw new Error(`DravoDSP.attachController: expected Dravo controller, got family ${controller.family}.`);
    }
    try {
      await this.runAttach(controller);
    } catch (error) {
      // Nothing of a failed attach stays behind: no dead controller, no endless overlay.
      if (this.controller === controller) this.reset();
      throw error;
    }
  }

  private async runAttach(controller: DravoController): Promise<void> {
    this.setHydrating(true, 0, 'hydration.connecting');
    this.presetUnsubscribe?.();
    this.presetUnsubscribe = null;
    this.controller = controller;
    this.setHydrating(true, 2, 'hydration.handshake');
    const handshake = await controller.handshake();
    const model = handshake.identity.deviceId;
    this.setHydrating(true, 4, 'hydration.readingCapabilities');
    const features = controller.getRuntimeFeatures();
    const capabilities = dravoCapabilities(model, features);
    this.state = {
      ...this.state,
      connected: true,
      family: DeviceFamily.Dravo,
      brand: dravoBrand(model),
      model,
      firmware: handshake.firmwareVersion,
      hwBoard: '',
      capabilities,
      runtimeFeatures: features,
      activePreset: 0,
      channelNames: [],
    };
    this.setHydrating(true, 6, 'hydration.readingActivePreset');
    try {
      const slot = await controller.getActivePreset();
      this.state = { ...this.state, activePreset: slot };
    } catch {
      // slot 0 stays
    }
    if (this.controller !== controller) return;
    this.presetUnsubscribe = controller.onPresetChanged((slot) => {
      this.state = { ...this.state, activePreset: slot };
      this.emit('presetChanged', { slot });
      this.emit('stateLoaded', this.state);
      this.notifyPresetReplaced('recall');
    });
    this.setHydrating(true, 8, 'hydration.preparingChannels');
    this.emit('connected', { connected: true });
    this.emit('stateLoaded', this.state);
    controller
      .getChannelNames()
      .then((names) => {
        if (this.controller !== controller || !this.state.connected) return;
        this.state = { ...this.state, channelNames: names };
        this.emit('stateLoaded', this.state);
      })
      .catch(() => undefined);
    this.clock.setTimeout(() => {
      if (this.state.hydrating && this.state.hydrateLabel === 'hydration.preparingChannels')
        this.setHydrating(false, 100, '');
    }, 0);
  }

  private reset(): void {
    this.presetUnsubscribe?.();
    this.presetUnsubscribe = null;
    this.controller = null;
    const wasHydrating = this.state.hydrating;
    this.state = initialDravoState();
    if (wasHydrating) this.emit('hydrating', { loading: false, progress: 0, label: '', labelParams: undefined });
  }

  detachController(): void {
    this.reset();
    this.emit('connected', { connected: false });
  }

  disconnect(): void {
    this.controller?.destroy();
    this.detachController();
  }

  waitForPresetLoad(slot: number, timeoutMs: number): Promise<PresetLoadOutcome> {
    return new Promise((resolve) => {
      const stops: Array<() => void> = [];
      let done = false;
      const finish = (outcome: PresetLoadOutcome) => {
        if (done) return;
        done = true;
        stops.forEach((s) => s());
        this.clock.clearTimeout(timer);
        resolve(outcome);
      };
      stops.push(
        this.on('presetChanged', (p) => {
          if ((p as { slot: number }).slot === slot) finish('loaded');
        }),
      );
      const boot = this.controller?.onDeviceBoot(() => finish('rebooted'));
      if (boot) stops.push(boot);
      const timer = this.clock.setTimeout(() => finish('timeout'), timeoutMs);
    });
  }

  async applyChannelName(index: number, name: string): Promise<void> {
    const controller = this.controller;
    if (!controller) return;
    await controller.setChannelName(index + 1, name);
    const names = [...this.state.channelNames];
    names[index] = name;
    this.state = { ...this.state, channelNames: names };
    this.emit('stateLoaded', this.state);
  }

  async refreshChannelNames(): Promise<string[]> {
    let names: string[] = [];
    try {
      names = (await this.controller?.getChannelNames()) ?? [];
    } catch {
      names = [];
    }
    this.state = { ...this.state, channelNames: names };
    this.emit('stateLoaded', this.state);
    return names;
  }
}

/** The one Dravo engine of the window. */
export const dravoEngine = new DravoDSP();
