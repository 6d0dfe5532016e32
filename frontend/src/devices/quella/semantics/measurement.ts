/**
 * The Quella measurement target: the generic target over the family's
 * models, with speaker types from the output aliases and strict mute of a
 * mask in one multi-channel command, read back afterwards.
 */
import { makeError } from '@/i18n/errors';
import { DeviceFamily } from '@/catalog';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';
import {
  buildMeasurementTarget,
  measurementModels,
  type MeasurementCapabilities,
  type MeasurementCommandDevice,
  type MeasurementModelName,
  type MeasurementTarget,
  serialCommandRunner,
} from '@/measurement';
import { modelFor } from '@/sessions';
import {
  createQuellaChannelGainModel,
  createQuellaChannelModel,
  createQuellaDelayModel,
  createQuellaPhaseModel,
} from './channels';
import { createQuellaEqChain } from './eqChain';
import { createQuellaXoverModel } from './xover';

export const QUELLA_MEASUREMENT_CAPABILITIES: MeasurementCapabilities = Object.freeze({
  level: 'guided',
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

const OWN_MODELS: Record<MeasurementModelName, (engine: QuellaDSP) => unknown> = {
  createEqChain: createQuellaEqChain,
  createXoverModel: createQuellaXoverModel,
  createDelayModel: createQuellaDelayModel,
  createPhaseModel: createQuellaPhaseModel,
  createChannelGainModel: createQuellaChannelGainModel,
  createChannelModel: createQuellaChannelModel,
};

export type QuellaMeasurementTarget = MeasurementTarget & {
  /** Mutes (or unmutes) every output whose bit is set in the mask, in one command, and reads the mutes back. */
  strictMute(mask: number, muted: boolean): Promise<void>;
};

export function createQuellaMeasurementTarget(engine: QuellaDSP): QuellaMeasurementTarget {
  async function strictMute(mask: number, muted: boolean): Promise<void> {
    const caps = engine.caps();
    if (!caps)
      throw makeError(
        'app.quella.errors.noProcessor',
        {},
        { message: 'Quella strict mute: device capabilities not loaded' },
      );
    const outputs = Array.from({ length: caps.outputs }, (_, i) => i).filter((i) => (mask >>> i) & 1);
    if (outputs.length === 0)
      // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the measurement mutes outputs of this processor only
      throw new Error(`Quella strict mute: mask 0x${mask.toString(16)} names no output of ${caps.outputs}`);
    await engine.write(C.setMute(outputs.map((i) => [i, muted] as const)));
    await engine.read(C.get('getMute'));
  }
  const device: MeasurementCommandDevice = {
    getActiveSlot: () => engine.deviceState()?.currentPreset ?? 0,
    setOutputMuting: strictMute,
    getOutputMuting: () => (engine.deviceState()?.outputs ?? []).map((o) => o.mute),
  };
  const target = buildMeasurementTarget({
    models: measurementModels((name) => modelFor(DeviceFamily.Quella, engine, name) ?? OWN_MODELS[name](engine)),
    readState: () => ({
      connected: engine.state.connected,
      model: engine.state.model?.id ?? null,
      serialNumber: engine.state.serial,
      selectedPreset: engine.deviceState()?.currentPreset ?? null,
    }),
    capabilities: QUELLA_MEASUREMENT_CAPABILITIES,
    runCommandAsync: serialCommandRunner(() => device),
  });
  return Object.assign(target, { strictMute });
}
