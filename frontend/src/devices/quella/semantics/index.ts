/** The Quella family's editing services, by factory name. */
import type { TypedFamilySemantics } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import {
  createQuellaChannelGainModel,
  createQuellaChannelModel,
  createQuellaDelayModel,
  createQuellaGainModel,
  createQuellaPhaseModel,
} from './channels';
import { createQuellaDeviceInfo, createQuellaDeviceSettings } from './device';
import { createQuellaMeasurementTarget } from './measurement';
import { createQuellaEqChain } from './eqChain';
import { createQuellaHydrationStatus } from './hydration';
import { createQuellaMeterModel } from './meters';
import { createQuellaPresetStore } from './presets';
import { createQuellaRoutingModel } from './routing';
import { createQuellaXoverModel } from './xover';

export const QUELLA_SEMANTICS: TypedFamilySemantics<QuellaDSP> = {
  createChannelModel: createQuellaChannelModel,
  createChannelGainModel: createQuellaChannelGainModel,
  createDelayModel: createQuellaDelayModel,
  createEqChain: createQuellaEqChain,
  createGainModel: createQuellaGainModel,
  createPhaseModel: createQuellaPhaseModel,
  createRoutingModel: createQuellaRoutingModel,
  createXoverModel: createQuellaXoverModel,
  createMeterModel: createQuellaMeterModel,
  createPresetStore: createQuellaPresetStore,
  createDeviceInfo: createQuellaDeviceInfo,
  createDeviceSettings: createQuellaDeviceSettings,
  createHydrationStatus: createQuellaHydrationStatus,
  createMeasurementTarget: createQuellaMeasurementTarget,
};
