/** The QZ engine: one `DSP` per amplifier node, its state, events, writes and live monitoring. */
export { DSP, type FirmwareGate, type UnsavedEvidence } from './dsp';
export type {
  NotificationOf,
  QzEngineController,
  QzHandshakeInitial,
  QzHandshakeResult,
  QzTypedCommands,
} from './controller';
export type { DspLogger, DspOptions, QzConnectionKind } from './context';
export { DIRTY_EVENTS, SILENT_EVENTS } from './events';
export {
  ForeignPresetLoadError,
  InputDeviceError,
  InputMuteUnsupportedError,
  inputCrossoverRefusal,
  isCancellation,
  isDeviceRefusal,
  PairLinkError,
  pairLinkFailureText,
  pairLinkReasonKey,
  type PairLinkReason,
} from './errors';
export { getQZPreloadMode, QZ_PRELOAD_KEY } from './hydration';
export { decodeMeters, GROUP_LEVEL_WRITE_KEY, KEEP_ALIVE_MS, MASTER_VOLUME_WRITE_KEY, meterDb } from './monitoring';
export {
  clearDroppedBridgePairs,
  droppedBridgePairNotices,
  subscribeDroppedBridgePairs,
  type DroppedPairNotice,
} from './pairs';
export { LATE_MS, type PresetData, QzPresetStore } from './presetStore';
export {
  createInitialState,
  DEFAULT_EQ_Q,
  INPUT_EQ_FREQS,
  OUTPUT_EQ_FREQS,
  type InputChannel,
  type OutputChannel,
  type QzDeviceState,
} from './state';
export {
  clearOpenSystemMute,
  clearWizardMute,
  isWizardMuteOpen,
  liftLeftoverSystemMute,
  markOpenSystemMute,
  markWizardMute,
  onSystemMuteLifted,
} from './systemMute';
export { busyProgress, subscribeBusyProgress, withBusyProgress } from './busyProgress';
export type { ProcessingBypassParts } from './writes';
