/**
 * The compact UI: the touch shell for phones and tablets over the shared
 * device models. Its pages (compact/pages/<area>/) use the pieces below.
 */
export { observable, useObservable, type Observable } from './state/observable';
export {
  APP_PREFERENCES_KEY,
  INITIAL_COMPACT_UI,
  compactUiStore,
  createCompactUiStore,
  installCompactUiStore,
  useCompactUi,
  type CompactConnection,
  type CompactLink,
  type CompactUiState,
  type CompactUiStore,
  type ConnectionLoss,
  type LedColour,
  type LossReason,
} from './state/uiStore';
export {
  createCompactPreferences,
  pageStorage,
  WEB_PREFERENCES_PREFIX,
  type CompactPreferences,
} from './state/preferences';
export {
  createPageStateCache,
  endpointDeviceKey,
  hashPath,
  installPageStateCache,
  pageStateCache,
  usePageState,
  useScrollRestore,
  type PageStateCache,
  type PageStateScope,
} from './state/pageStateCache';
export { BREAKPOINTS, matchesBreakpoint, useBreakpoint, type BreakpointName } from './state/breakpoints';
export { RotaryDial, type RotaryDialProps } from './controls/RotaryDial';
export { snapValue, fractionOf } from './controls/dialMath';
export { CompactModal, PopupMenu, type CompactModalProps, type MenuItem } from './controls/Modal';
export {
  Button,
  KeyValueList,
  Panel,
  PillGroup,
  SaveButton,
  Section,
  StatusDot,
  type ButtonProps,
  type ButtonSize,
  type ButtonVariant,
  type KeyValueRow,
  type PillOption,
} from './controls/buttons';
export { PageFrame, FrameHeadContext, type FrameHeadParts, type PageFrameProps } from './frame/PageFrame';
export { NavBar, BackButton, HomeButton, Logo } from './frame/NavBar';
export {
  dispatchBack,
  registerBackHandler,
  useBackHandler,
  useModalOpen,
  type BackHandler,
} from './frame/backHandlers';
export { acquireFlashLock, flashLockCount, flashLockHeld, useFlashLock, useFlashLockHeld } from './frame/flashLock';
export { CompactRoutes, PAGE_ROUTES, REDIRECT_ROUTES } from './routes/CompactRoutes';
export type { CompactPageName, CompactPageSet } from './routes/pageSet';
export {
  NativePluginUnavailableError,
  installNativeRegistry,
  nativePlatform,
  nativeRegistry,
  pluginAvailability,
  requirePlugin,
  usbCapablePlatform,
  type Availability,
  type NativePluginName,
  type NativePluginSet,
  type NativePreferencesPlugin,
  type NativeRegistry,
} from './native/plugins';
export { UsbPermissionDeniedError } from './transport/errors';
export { createFakeNative, type FakeNative } from './native/fakeRegistry';
export { onLoopActivity } from './native/testSignalPlayer';
export {
  CHECKING as INPUT_MEASURE_CHECKING,
  UsbAudioError,
  UsbAudioStream,
  watchInputMeasurement,
  type InputMeasureAvailability,
  type InputMeasureReason,
  type PcmBlock,
  type UsbAudioErrorCode,
} from './native/usbAudio';
export { MobileApp } from './app/MobileApp';
export { compactTransport, installCompactTransport } from './transport/compactTransport';
export type { CompactConnectRequest } from './transport/transport';
export { Splash } from './start/SplashPage';
export { usePresetDirty } from './pages/shared/chainWide';
export { NumericEntry, type NumericEntryProps } from './pages/shared/NumericEntry';
export { PercentField } from './pages/routing/RoutingPage';
export { ConfirmDialog, TabBar, WriteFailure, Slider } from './pages/shared/controls';
export { SpeakerLayout } from './pages/output/SpeakerLayout';
export { OutputLevelTab, OutputDelayTab } from './pages/output/OutputPage';
export { XoverTab } from './pages/output/XoverTab';
export { EqEditor } from './pages/eq/EqEditor';
export { outputTag } from './pages/logic/channels';
export { LanguageButtons, ThemeTiles } from './start/settingsParts';
/** The analyser route of the compact EQ and RTA pages (a share per user; the last gives it back). */
export { holdRtaRoute } from './pages/rta/firmwareRtaTap';
export { NoisePlayBlock, useTestLoops, type LoopHandle, type LoopSignal } from './pages/input/NoisePlayBlock';
export { type DrainResult } from './pages/input/noiseDrain';
/** The backup part of the preferences page, for the families' tests on their own amplifiers. */
export { BackupSection } from './pages/preferences/BackupSection';
