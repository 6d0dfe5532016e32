/**
 * The Morvik engine object the session registry and the pages hold: it
 * attaches a controller to a connection, runs the handshake, keeps the
 * engine state (model, firmware, capabilities) and forwards the controller's
 * changes as "stateLoaded" at most every 40 ms.
 */
import { Brand, DeviceFamily, DeviceModel, getModelSpec, type ModelSpec } from '@/catalog';
import { CONNECTION_EVENTS, type LinkConnection } from '@/devices/connection';
import { StorageService } from '@/platform';
import { realClock, type MorvikClock, type TimerHandle } from '../timing';
import { MorvikController, type BridgeMemory, type DspEvent } from './controller';
import { EngineListeners, type FamilyEngineEvents } from '@/sessions';

/** The engine's events with their payloads. */
export interface MorvikEngineEvents extends Pick<FamilyEngineEvents, 'presetReplaced'> {
  connected: undefined;
  stateLoaded: undefined;
  disconnected: undefined;
  presetReplaced: { reason: string };
}
export type MorvikEngineEvent = keyof MorvikEngineEvents;

export interface MorvikEngineState {
  connected: boolean;
  family: DeviceFamily;
  brand: Brand;
  model: DeviceModel;
  firmware: string;
  capabilities: ModelSpec | null;
}

const STATE_THROTTLE_MS = 40;

const initialState = (): MorvikEngineState => ({
  connected: false,
  family: DeviceFamily.Morvik,
  brand: Brand.ZUNO,
  model: DeviceModel.Unknown,
  firmware: '',
  capabilities: null,
});

function defaultMemory(): BridgeMemory | null {
  try {
    const storage = new StorageService();
    return { get: (key) => storage.get(key), set: (key, value) => storage.set(key, value) };
  } catch {
    return null;
  }
}

export interface MorvikDspOptions {
  clock?: MorvikClock;
  /** Makes the controller (tests pass one with fake time and quiet logs). */
  createController?: (connection: LinkConnection, ssid: string | null) => MorvikController;
}

export class MorvikDSP {
  state: MorvikEngineState = initialState();
  /** Set while the application hands the live link to the firmware update flow. */
  linkHandover = false;
  private controller: MorvikController | null = null;
  private connection: LinkConnection | null = null;
  private readonly listeners = new EngineListeners<MorvikEngineEvents>((event, error) =>
    console.error(`MorvikDSP[${event}] handler threw:`, error),
  );
  private controllerOffs: Array<() => void> = [];
  private throttle: TimerHandle | null = null;
  private lastSlot: number | null = null;
  private readonly clock: MorvikClock;
  private readonly onDisconnected = (): void => {
    if (!this.linkHandover) this.detach();
  };

  constructor(private readonly options: MorvikDspOptions = {}) {
    this.clock = options.clock ?? realClock;
  }

  on<K extends MorvikEngineEvent>(event: K, handler: (payload: MorvikEngineEvents[K]) => void): () => void {
    return this.listeners.on(event, handler);
  }

  private emit<K extends MorvikEngineEvent>(event: K, payload: MorvikEngineEvents[K]): void {
    this.listeners.dispatch(event, payload);
  }

  getController(): MorvikController | null {
    return this.controller;
  }

  async attachController(connection: LinkConnection, ssid: string | null = null): Promise<MorvikController> {
    if (this.controller) return this.controller;
    const controller = this.options.createController
      ? this.options.createController(connection, ssid)
      : new MorvikController(connection, { ssid, clock: this.clock, memory: defaultMemory() });
    this.controller = controller;
    this.watchTransport(connection);
    let handshake;
    try {
      handshake = await controller.handshake();
    } catch (error) {
      console.error('[MorvikDSP] handshake failed:', error);
      this.detach();
      throw error;
    }
    const model =
      handshake.initialState.detectedModel === DeviceModel.Unknown
        ? DeviceModel.Morvik_S2
        : handshake.initialState.detectedModel;
    this.state = {
      connected: true,
      family: DeviceFamily.Morvik,
      brand: Brand.ZUNO,
      model,
      firmware: handshake.firmware,
      capabilities: getModelSpec(model),
    };
    this.emit('connected', undefined);
    this.emit('stateLoaded', undefined);
    const events: DspEvent[] = ['ParamChanged', 'VolumeChanged', 'MutedChanged', 'InputSourceChanged', 'PresetChanged'];
    this.controllerOffs = events.map((event) =>
      controller.on(event, (payload) => {
        if (event === 'PresetChanged') {
          const slot = (payload as { slot: number }).slot;
          if (this.lastSlot !== null && slot !== this.lastSlot) this.emit('presetReplaced', { reason: 'external' });
          this.lastSlot = slot;
        }
        this.scheduleUpdate();
      }),
    );
    return controller;
  }

  private scheduleUpdate(): void {
    if (this.throttle) return;
    this.throttle = this.clock.setTimeout(() => {
      this.throttle = null;
      const controller = this.controller;
      if (!controller) return;
      const model = controller.state.spdifVariant === 1 ? DeviceModel.Zuno_Kavi_90_3 : this.state.model;
      const mcu = controller.state.mcuVersion;
      this.state = {
        ...this.state,
        model,
        capabilities: getModelSpec(model),
        firmware: mcu !== null ? `MCU ${mcu}` : this.state.firmware,
      };
      this.emit('stateLoaded', undefined);
    }, STATE_THROTTLE_MS);
  }

  watchTransport(connection: LinkConnection): void {
    this.unwatchTransport();
    this.connection = connection;
    connection.on(CONNECTION_EVENTS.DISCONNECTED, this.onDisconnected);
  }

  unwatchTransport(): void {
    this.connection?.off(CONNECTION_EVENTS.DISCONNECTED, this.onDisconnected);
    this.connection = null;
  }

  notifyPresetReplaced(reason: string): void {
    this.emit('presetReplaced', { reason });
  }

  detach(): void {
    this.unwatchTransport();
    this.clock.clearTimeout(this.throttle);
    this.throttle = null;
    for (const off of this.controllerOffs) off();
    this.controllerOffs = [];
    const controller = this.controller;
    this.controller = null;
    this.lastSlot = null;
    if (controller) {
      try {
        controller.destroy();
      } catch (error) {
        console.error('[MorvikDSP] destroy threw:', error);
      }
    }
    const wasConnected = this.state.connected;
    this.state = initialState();
    if (controller || wasConnected) this.emit('disconnected', undefined);
  }
}

/** The one Morvik engine of a window. */
export const morvikEngine = new MorvikDSP();
