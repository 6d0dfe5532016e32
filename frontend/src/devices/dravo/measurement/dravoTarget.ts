/** The measurement target of the Dravo family. */
import { makeError } from '@/i18n/errors';
import {
  dravoChannelGain,
  dravoChannels,
  dravoDelay,
  dravoEqChain,
  dravoPhase,
  DRAVO_STATIC_ADAPTERS,
} from '../adapters';
import type { DravoDSP } from '../engine/engine';
import type { DravoPresetStore } from '../presets/presetStore';
import {
  buildMeasurementTarget,
  deviceKey,
  manualSpeakerTypes,
  type ExportProgress,
  type ManualSpeakerTypes,
  type MeasurementCapabilities,
  type MeasurementModels,
  type MeasurementTarget,
  serialCommandRunner,
} from '@/measurement';

export const DRAVO_MEASUREMENT_CAPABILITIES: MeasurementCapabilities = Object.freeze({
  level: 'workspace',
  providesSpeakerTypes: false,
  supportsPolarity: true,
  supportsOutputLevel: true,
  supportsMute: true,
  supportsProcessingBypass: false,
  supportsStrictMute: true,
  supportsBuiltInMic: false,
  supportsDigitalSourcePin: false,
  supportsBackup: true,
  outputLabelsAreCodes: false,
});

export function createDravoMeasurementTarget(
  engine: DravoDSP,
  options: { presetStore?: () => DravoPresetStore | null; speakerTypes?: ManualSpeakerTypes } = {},
): MeasurementTarget {
  const speakerTypes = options.speakerTypes ?? manualSpeakerTypes;
  const models: MeasurementModels = {
    // The Dravo chain also has a master scope; the target only uses per-output scopes.
    createEqChain: dravoEqChain(engine) as unknown as MeasurementModels['createEqChain'],
    createXoverModel: DRAVO_STATIC_ADAPTERS.createXoverModel(),
    createDelayModel: dravoDelay(engine),
    createPhaseModel: dravoPhase(engine),
    createChannelGainModel: dravoChannelGain(engine),
    createChannelModel: dravoChannels(engine),
  };
  return buildMeasurementTarget({
    models,
    readState: () => ({
      connected: engine.state.connected,
      model: engine.state.model,
      serialNumber: '',
      selectedPreset: engine.state.activePreset,
    }),
    capabilities: DRAVO_MEASUREMENT_CAPABILITIES,
    mapSpeakerType: (_type, channel) => speakerTypes.get(deviceKey(engine.state.model, ''), channel) ?? undefined,
    runCommandAsync: serialCommandRunner(() => {
      const controller = engine.getController();
      if (!controller)
        throw makeError('app.dravo.errors.noDevice', {}, { message: 'Dravo measurement: no controller attached' });
      return {
        getActiveSlot: () => engine.state.activePreset,
        async setOutputMuting(mask, muted) {
          for (let k = 0; k < 8; k++) if (mask & (1 << k)) await controller.setOutputMute(k + 1, muted);
        },
        getOutputMuting: () => controller.getAllOutputMutes(),
      };
    }),
    async exportPreset(onProgress?: ExportProgress): Promise<Uint8Array | null> {
      const store = options.presetStore?.();
      if (!store || !store.capabilities.export) return null;
      const slot = store.activeSlot();
      if (slot === null) return null;
      return (await store.export(slot, (p) => onProgress?.(p.loaded, p.total))).data;
    },
  });
}
