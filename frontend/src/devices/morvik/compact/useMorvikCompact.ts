/** The Morvik engine of the current endpoint for the compact pages, re-rendering on its events. */
import { DeviceFamily } from '@/catalog';
import type { ChannelDescriptor, ChannelDirection } from '@/models';
import { useEngineEvents, useFamilyEngine, useModelChanges, useSemanticModel } from '@/sessions';
import type { MorvikController } from '../engine/controller';
import type { MorvikDSP } from '../engine/morvikDsp';
import { variantInfo, type VariantInfo } from '../engine/state';
import { morvikInputMix, type MorvikInputMixModel } from './inputMix';

export interface MorvikCompact {
  engine: MorvikDSP | null;
  controller: MorvikController | null;
  variant: VariantInfo;
  mix: MorvikInputMixModel | null;
}

export function useMorvikCompact(): MorvikCompact {
  const engine = useFamilyEngine(DeviceFamily.Morvik) as MorvikDSP | null;
  useEngineEvents(engine, ['connected', 'disconnected', 'stateLoaded']);
  const mix = engine ? morvikInputMix(engine) : null;
  useModelChanges(mix);
  const controller = engine?.getController() ?? null;
  return { engine, controller, variant: variantInfo(controller?.state.spdifVariant ?? -1), mix };
}

/** The channels of a direction from the family's channel model, kept current. */
export function useMorvikChannels(direction: ChannelDirection): ChannelDescriptor[] {
  const model = useSemanticModel('createChannelModel');
  useModelChanges(model);
  return model?.getChannels(direction) ?? [];
}
