/**
 * The QZ family's editing models: one factory per concern over a QZ engine,
 * each model made once per engine.
 */
import { type TypedFamilySemantics, createChannelLinking } from '@/models';
import { createAnalogInputTypeModel, createChannelModel } from './channels';
import { perEngine, type QzEngine } from './common';
import { createDeviceBackup, createDeviceSettings } from './deviceSettings';
import { createEqChain } from './eqChain';
import { createChannelGainModel, createDelayModel, createMeterModel, createPhaseModel } from './levels';
import { createDirtyStateModel, createPresetStore } from './presets';
import { createRoutingModel, createRtaModel } from './routing';
import { createDeviceInfo, createGainModel, createHydrationStatus, createTelemetry } from './summary';
import { createEqBandExtension, createFirmwareFlashModel, createMeasurementTarget } from './surface';
import { createXoverModel } from './xover';

export const QZ_SEMANTICS_TABLE: Required<TypedFamilySemantics<QzEngine>> = {
  createAnalogInputTypeModel: perEngine(createAnalogInputTypeModel),
  createChannelGainModel: perEngine(createChannelGainModel),
  createChannelLinking: perEngine((engine) => createChannelLinking(engine)),
  createChannelModel: perEngine(createChannelModel),
  createDelayModel: perEngine(createDelayModel),
  createDeviceBackup: perEngine(createDeviceBackup),
  createDeviceInfo: perEngine(createDeviceInfo),
  createDeviceSettings,
  createDirtyStateModel: perEngine(createDirtyStateModel),
  createEqBandExtension: perEngine(createEqBandExtension),
  createEqChain: perEngine(createEqChain),
  createFirmwareFlashModel: perEngine(() => createFirmwareFlashModel()),
  createGainModel: perEngine(createGainModel),
  createHydrationStatus: perEngine(createHydrationStatus),
  createMeasurementTarget: perEngine(createMeasurementTarget),
  createMeterModel: perEngine(createMeterModel),
  createPhaseModel: perEngine(createPhaseModel),
  createPresetStore: perEngine(createPresetStore),
  createRoutingModel: perEngine(createRoutingModel),
  createRtaModel: perEngine(createRtaModel),
  createTelemetry: perEngine(createTelemetry),
  createXoverModel: perEngine(createXoverModel),
};

export { A2B_OUTPUT_DELAY_OFFSET, QZ_SAMPLE_RATE } from './levels';
export {
  applyEqProposalToFreeSlots,
  EqBandRefusedError,
  vrEqTargetBand,
  vrEqTargetView,
  type ProposalResult,
  type ProposedFilter,
} from './eqChain';
export { BLE_DEFAULT_PIN_KEY, defaultBlePin, FACTORY_BLE_PIN } from './blePinDefault';
export { registerQzBackupCodec, registerQzPresetCodec, type QzBackupCodec, type QzPresetCodec } from './codecs';
export { genericInputLabel } from './channels';
export { setQzBandExtensionFactory } from './surface';
export { GROUP_LABEL_KEYS, groupColorCss } from './summary';
export type { QzEngine } from './common';
