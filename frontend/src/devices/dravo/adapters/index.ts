/** The Dravo adapter table: each model is made once per engine and shared. */
import type { DravoDSP } from '../engine/engine';
import { createChannelGainModel } from './channelGain';
import {
  createAnalogInputTypeModel,
  createChannelModel,
  createDeviceInfo,
  createDeviceSettings,
  createDirtyStateModel,
  createEqBandExtension,
  createFirmwareFlashModel,
  createHydrationStatus,
  createMeterModel,
  createRtaModel,
  createXoverModel,
} from './channels';
import { createDelayModel, createPhaseModel } from './delayPhase';
import { createEqChain } from './eqChain';
import { createGainModel } from './masterGain';
import { createRoutingModel, createTelemetry } from './routing';

const cache = new WeakMap<DravoDSP, Map<string, unknown>>();

function once<T>(engine: DravoDSP, name: string, make: () => T): T {
  let perEngine = cache.get(engine);
  if (!perEngine) {
    perEngine = new Map();
    cache.set(engine, perEngine);
  }
  if (!perEngine.has(name)) perEngine.set(name, make());
  return perEngine.get(name) as T;
}

export const dravoChannelGain = (e: DravoDSP) => once(e, 'channelGain', () => createChannelGainModel(e));
export const dravoDelay = (e: DravoDSP) => once(e, 'delay', () => createDelayModel(e));
export const dravoPhase = (e: DravoDSP) => once(e, 'phase', () => createPhaseModel(e));
export const dravoChannels = (e: DravoDSP) => once(e, 'channels', () => createChannelModel(e));
export const dravoGain = (e: DravoDSP) => once(e, 'gain', () => createGainModel(e));
export const dravoRouting = (e: DravoDSP) => once(e, 'routing', () => createRoutingModel(e));
export const dravoTelemetry = (e: DravoDSP) => once(e, 'telemetry', () => createTelemetry(e));
export const dravoDeviceInfo = (e: DravoDSP) => once(e, 'deviceInfo', () => createDeviceInfo(e));
export const dravoHydration = (e: DravoDSP) => once(e, 'hydration', () => createHydrationStatus(e));
export const dravoEqChain = (e: DravoDSP) =>
  once(e, 'eqChain', () =>
    createEqChain(e, {
      deps: {
        loadOutputDelay: (i) => dravoDelay(e).load({ kind: 'per-output', channel: i }),
        loadOutputGain: (i) => dravoChannelGain(e).load({ kind: 'per-output', channel: i }),
        loadOutputPhase: (i) => dravoPhase(e).load({ kind: 'per-output', channel: i }),
        loadInputDelay: (i) => dravoDelay(e).load({ kind: 'per-input', channel: i }),
        loadInputGain: (i) => dravoChannelGain(e).load({ kind: 'per-input', channel: i }),
      },
    }),
  );

/**
 * Factories of the models Dravo devices have no use for; shared instances are not needed.
 * Channels are never linked: there is no linking model, which the shared editors read as none.
 */
export const DRAVO_STATIC_ADAPTERS = {
  createAnalogInputTypeModel,
  createDeviceSettings,
  createDirtyStateModel,
  createEqBandExtension,
  createFirmwareFlashModel,
  createMeterModel,
  createRtaModel,
  createXoverModel,
};
