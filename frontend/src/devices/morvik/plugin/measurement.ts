/**
 * The Morvik measurement target: the generic target over the family's
 * models, with speaker types from the amplifier's own assignment, and device
 * commands (active bank, output mutes) run one at a time.
 */
import { DeviceFamily } from '@/catalog';
import {
  buildMeasurementTarget,
  measurementModels,
  type MeasurementCapabilities,
  type MeasurementCommandDevice,
  type MeasurementTarget,
  serialCommandRunner,
} from '@/measurement';
import type { SemanticFactoryName } from '@/models';
import { modelFor } from '@/sessions';
import type { MorvikDSP } from '../engine/morvikDsp';
import { MorvikUserError } from '../errors';
import type { MorvikPresetStore } from './presetStore';
import { morvikSemantics } from './semantics';

export const MORVIK_MEASUREMENT_CAPABILITIES: MeasurementCapabilities = Object.freeze({
  level: 'workspace',
  providesSpeakerTypes: true,
  supportsPolarity: true,
  supportsOutputLevel: true,
  supportsMute: true,
  supportsProcessingBypass: false,
  supportsStrictMute: true,
  supportsBuiltInMic: false,
  supportsDigitalSourcePin: false,
  supportsBackup: false,
  outputLabelsAreCodes: false,
});

/** The family's model of an engine: the registry's shared one when the family is registered, else a new one. */
function familyModel(engine: MorvikDSP, name: SemanticFactoryName): unknown {
  return modelFor(DeviceFamily.Morvik, engine, name) ?? morvikSemantics[name]?.(engine) ?? null;
}

export function createMorvikMeasurementTarget(
  engine: MorvikDSP,
  modelOf: (name: SemanticFactoryName) => unknown = (name) => familyModel(engine, name),
): MeasurementTarget {
  const device: MeasurementCommandDevice = {
    getActiveSlot: () => engine.getController()?.state.activeSlot ?? 0,
    async setOutputMuting(mask, muted) {
      const c = engine.getController();
      if (!c) throw new MorvikUserError('app.morvik.notConnected', {}, 'Not connected.');
      await c.setOutputMuting(mask & 0xff, muted);
    },
    getOutputMuting: () => [...(engine.getController()?.state.mutes ?? new Array<boolean>(8).fill(false))],
  };
  return buildMeasurementTarget({
    models: measurementModels(modelOf),
    readState: () => ({
      connected: engine.state.connected,
      model: engine.state.model,
      serialNumber: null,
      selectedPreset: engine.getController()?.state.activeSlot ?? null,
    }),
    capabilities: MORVIK_MEASUREMENT_CAPABILITIES,
    runCommandAsync: serialCommandRunner(() => device),
    async exportPreset(onProgress) {
      const store = modelOf('createPresetStore') as MorvikPresetStore | null;
      const slot = store?.activeSlot();
      if (!store || slot === null || slot === undefined) return null;
      onProgress?.(0, 1);
      const file = await store.export(slot);
      onProgress?.(1, 1);
      return file.data;
    },
  });
}
