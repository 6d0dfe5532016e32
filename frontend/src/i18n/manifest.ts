/**
 * The UI text keys the front end uses, as key prefixes with the last
 * segments under each. Both text tables hold exactly these keys; a feature
 * that adds texts adds its keys here too.
 */
import { AI_TEXT_KEY_GROUPS } from './tables/ai';
import { BLOCK_HELP_TEXT_KEY_GROUPS } from './tables/blockHelp';
import { COMPACT_SHELL_TEXT_KEY_GROUPS } from './tables/compactShell';
import { COMPACT_PAGES_TEXT_KEY_GROUPS } from './tables/compactPages';
import { COMPACT_PAGES_TWO_TEXT_KEY_GROUPS } from './tables/compactPagesTwo';
import { COMPACT_EQ_TEXT_KEY_GROUPS } from './tables/compactEq';
import { COMPACT_WIZARD_TEXT_KEY_GROUPS } from './tables/compactWizard';
import { COMPACT_SERVICE_TEXT_KEY_GROUPS } from './tables/compactService';
import { COMPACT_MCU_TEXT_KEY_GROUPS } from './tables/compactMcu';
import { COMPACT_MORVIK_TEXT_KEY_GROUPS } from './tables/compactMorvik';
import { DRAVO_HIGHLIGHT_KEYS, DRAVO_TEXT_KEY_GROUPS } from './tables/dravo';
import { CROSSOVER_PLAN_TEXT_KEY_GROUPS } from './tables/crossoverPlan';
import { EDITOR_TEXT_KEY_GROUPS } from './tables/editors';
import { EQ_STAGE_TEXT_KEY_GROUPS } from './tables/eqStage';
import { DISPLAY_UPDATE_TEXT_KEY_GROUPS } from './tables/displayUpdate';
import { FIRMWARE_UPDATE_TEXT_KEY_GROUPS } from './tables/firmwareUpdate';
import { FAILURE_TEXT_KEY_GROUPS } from './tables/failures';
import { GUIDED_RULES_TEXT_KEY_GROUPS } from './tables/guidedRules';
import { GUIDED_CAPTURE_TEXT_KEY_GROUPS } from './tables/guidedCapture';
import { GUIDED_STAGES_TEXT_KEY_GROUPS } from './tables/guidedStages';
import { INPUT_TOOLS_TEXT_KEY_GROUPS } from './tables/inputTools';
import { MEASUREMENT_SPINE_TEXT_KEY_GROUPS } from './tables/measurementSpine';
import { MEASUREMENT_HUB_TEXT_KEY_GROUPS } from './tables/measurementHub';
import { HUB_STAGE_PANELS_TEXT_KEY_GROUPS } from './tables/hubStagePanels';
import { MEASUREMENT_SUITE_TEXT_KEY_GROUPS } from './tables/measurementSuite';
import { MORVIK_TEXT_KEY_GROUPS } from './tables/morvik';
import { PHASE_TOOLS_TEXT_KEY_GROUPS } from './tables/phaseTools';
import { QZ_APP_TEXT_KEY_GROUPS } from './tables/qzApp';
import { QZ_FILE_TEXT_KEY_GROUPS } from './tables/qzFiles';
import { QZ_MODEL_TEXT_KEY_GROUPS } from './tables/qzModels';
import { QZ_PAGES_TEXT_KEY_GROUPS } from './tables/qzPages';
import { QZ_CHAIN_RC_TEXT_KEY_GROUPS } from './tables/qzChainRc';
import { QZ_WIZARD_TEXT_KEY_GROUPS } from './tables/qzWizard';
import { QZ_SERVICE_TEXT_KEY_GROUPS } from './tables/qzService';
import { QUELLA_TEXT_KEY_GROUPS } from './tables/quella';
import { ROUTING_MATRIX_TEXT_KEY_GROUPS } from './tables/routingMatrix';
import { RTA_LIVE_TEXT_KEY_GROUPS } from './tables/rtaLive';
import { SERVICE_TOOLS_TEXT_KEY_GROUPS } from './tables/serviceTools';
import { QZ_LIVE_TEST_TEXT_KEY_GROUPS } from './tables/qzLiveTest';
import { FACTORY_TEST_TEXT_KEY_GROUPS } from './tables/factoryTest';
import { SHELL_TEXT_KEY_GROUPS } from './tables/shell';
import { SOLVER_PROGRESS_TEXT_KEY_GROUPS } from './tables/solverProgress';
import { TUNING_TEXT_KEY_GROUPS } from './tables/tuning';
import { TUNING_EQ_TEXT_KEY_GROUPS } from './tables/tuningEq';
import { PAGE_WORDS_TEXT_KEY_GROUPS } from './tables/pageWords';
import { APP_TEXT_KEY_GROUPS } from './tables/app';

const CORE_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = {
  'ui.scale': ['label', 'compact', 'cozy', 'comfortable'],
  button: ['save', 'discard', 'cancel', 'ok', 'connect', 'back', 'close'],
  loading: ['exporting', 'eqData', 'importing', 'device', 'generic'],
  common: ['loading'],
  hydration: [
    'loading',
    'loadingDeviceData',
    'loadingPreset',
    'savingPreset',
    'loadingPresetN',
    'savingPresetN',
    'loadingOutput',
    'loadingInput',
    'loadingOutputDelay',
    'loadingOutputGain',
    'loadingOutputPhase',
    'loadingInputDelay',
    'loadingInputGain',
    'connecting',
    'handshake',
    'readingCapabilities',
    'readingActivePreset',
    'preparingChannels',
    'clearingRouting',
    'clearingRoutingN',
    'readingEq',
    'resettingEqBands',
    'resettingEqBandN',
    'sortingEqBands',
    'sortingEqBandN',
    'applyingFilters',
    'applyingFilterN',
  ],
  'backup.step': [
    'loadingEq',
    'readingPreset',
    'muting',
    'restoringPreset',
    'clearingPreset',
    'loadingActivePreset',
    'restoringGlobals',
    'releasingMute',
    'rebooting',
    'restored',
  ],
  presetSave: ['failed'],
  'presetSave.reason': [
    'notConnected',
    'connectionLost',
    'device',
    'presetChanged',
    'slotChanged',
    'presetReloaded',
    'measurement',
  ],
  shutdown: ['title'],
  'shutdown.reason': ['remoteOff', 'user', 'fault', 'reboot', 'unknown'],
  outputLabel: ['tweeter', 'mid', 'woofer', 'coaxial', 'component', 'fullrange', 'subFront', 'subRear', 'subMono'],
  inputLabel: ['frontL', 'frontR', 'rearL', 'rearR', 'center', 'rureri'],
  'rtaSuite.errors': ['internal'],
  pairLink: ['failed'],
  'pairLink.reason': ['bridged', 'presetLoading', 'presetChanged', 'writeFailed'],
  eqBypass: ['partnerFailed', 'partnerFailedNotRestored'],
  presetAbort: ['wizard', 'import', 'write', 'load', 'edits', 'editsSwitched'],
  heldUnmute: ['notice', 'failed'],
  hostPeers: ['unknown', 'saveRefused'],
  parallelPairs: ['dropped', 'droppedEntry'],
  inputRestorePending: ['notice', 'failed'],
  'inputRestorePending.reason': ['readback', 'preset', 'link', 'device'],
  deviceWrite: ['refused', 'inputMuteUnsupported'],
  muteRestore: ['failed'],
  writeRefusal: ['device', 'notConnected', 'unsupported', 'failed', 'detail'],
};

type KeyGroups = Readonly<Record<string, readonly string[]>>;

/** Joins key groups; two features may add names under the same prefix. */
function mergeKeyGroups(records: readonly KeyGroups[]): KeyGroups {
  const merged: Record<string, string[]> = {};
  for (const record of records) {
    for (const [prefix, names] of Object.entries(record)) (merged[prefix] ??= []).push(...names);
  }
  return Object.freeze(merged);
}

export const UI_TEXT_KEY_GROUPS: KeyGroups = mergeKeyGroups([
  CORE_TEXT_KEY_GROUPS,
  EDITOR_TEXT_KEY_GROUPS,
  FAILURE_TEXT_KEY_GROUPS,
  QZ_MODEL_TEXT_KEY_GROUPS,
  QZ_APP_TEXT_KEY_GROUPS,
  QZ_FILE_TEXT_KEY_GROUPS,
  QZ_PAGES_TEXT_KEY_GROUPS,
  ROUTING_MATRIX_TEXT_KEY_GROUPS,
  QZ_CHAIN_RC_TEXT_KEY_GROUPS,
  QZ_WIZARD_TEXT_KEY_GROUPS,
  QZ_SERVICE_TEXT_KEY_GROUPS,
  SHELL_TEXT_KEY_GROUPS,
  TUNING_TEXT_KEY_GROUPS,
  TUNING_EQ_TEXT_KEY_GROUPS,
  PAGE_WORDS_TEXT_KEY_GROUPS,
  APP_TEXT_KEY_GROUPS,
  EQ_STAGE_TEXT_KEY_GROUPS,
  CROSSOVER_PLAN_TEXT_KEY_GROUPS,
  MEASUREMENT_SPINE_TEXT_KEY_GROUPS,
  GUIDED_RULES_TEXT_KEY_GROUPS,
  GUIDED_CAPTURE_TEXT_KEY_GROUPS,
  GUIDED_STAGES_TEXT_KEY_GROUPS,
  MEASUREMENT_SUITE_TEXT_KEY_GROUPS,
  MEASUREMENT_HUB_TEXT_KEY_GROUPS,
  HUB_STAGE_PANELS_TEXT_KEY_GROUPS,
  QUELLA_TEXT_KEY_GROUPS,
  MORVIK_TEXT_KEY_GROUPS,
  DRAVO_TEXT_KEY_GROUPS,
  FIRMWARE_UPDATE_TEXT_KEY_GROUPS,
  DISPLAY_UPDATE_TEXT_KEY_GROUPS,
  RTA_LIVE_TEXT_KEY_GROUPS,
  AI_TEXT_KEY_GROUPS,
  INPUT_TOOLS_TEXT_KEY_GROUPS,
  SOLVER_PROGRESS_TEXT_KEY_GROUPS,
  PHASE_TOOLS_TEXT_KEY_GROUPS,
  SERVICE_TOOLS_TEXT_KEY_GROUPS,
  QZ_LIVE_TEST_TEXT_KEY_GROUPS,
  FACTORY_TEST_TEXT_KEY_GROUPS,
  BLOCK_HELP_TEXT_KEY_GROUPS,
  COMPACT_SHELL_TEXT_KEY_GROUPS,
  COMPACT_PAGES_TEXT_KEY_GROUPS,
  COMPACT_PAGES_TWO_TEXT_KEY_GROUPS,
  COMPACT_EQ_TEXT_KEY_GROUPS,
  COMPACT_WIZARD_TEXT_KEY_GROUPS,
  COMPACT_SERVICE_TEXT_KEY_GROUPS,
  COMPACT_MCU_TEXT_KEY_GROUPS,
  COMPACT_MORVIK_TEXT_KEY_GROUPS,
  { 'deviceInfo.highlight': DRAVO_HIGHLIGHT_KEYS },
]);

/** Every key of the manifest. */
export const UI_TEXT_KEYS: readonly string[] = Object.freeze(
  Object.entries(UI_TEXT_KEY_GROUPS).flatMap(([prefix, names]) => names.map((name) => `${prefix}.${name}`)),
);
