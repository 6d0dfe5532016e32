/**
 * The text areas: which table's texts load with which part of the page. The
 * build makes one chunk per area and language; a window loads the `shell`
 * area before its first render and each other area together with the page
 * chunks that show its texts (`withTexts` in '@/i18n'):
 * - `shell`: the launcher, the shell's frame, notices and failures of every window;
 * - `compact`: the compact layout's own frame (with the compact shell);
 * - `device`: a device's pages, tools and engines (with the device families' whole plugins);
 * - `rta`: the RTA page with its measurement suite and assistants (with the RTA page).
 *
 * A table is placed by its file name (without `.ts`); a table listed in no
 * area falls into `shell`, which every window loads, so a new table shows
 * its texts everywhere until it is placed. A key under one of the prefixes of
 * `KEY_AREAS` goes to that area, whatever its table (texts a table's area
 * would load too late, e.g. the RTA page's frame entries the shell shows).
 */
export const TEXT_AREAS = ['shell', 'compact', 'device', 'rta'] as const;
export type TextArea = (typeof TEXT_AREAS)[number];

/** Where a table listed in no area goes: the area every window loads. */
export const DEFAULT_TEXT_AREA: TextArea = 'shell';

export const TABLE_AREAS: Readonly<Record<string, TextArea>> = {
  compactShell: 'compact',

  blockHelp: 'device',
  compactEq: 'device',
  compactKeys: 'device',
  compactMcu: 'device',
  compactMorvik: 'device',
  compactPages: 'device',
  compactPagesTwo: 'device',
  compactService: 'device',
  compactWizard: 'device',
  crossoverPlan: 'device',
  displayUpdate: 'device',
  dravo: 'device',
  editors: 'device',
  eqStage: 'device',
  guidedFlowErrors: 'device',
  guidedKeys: 'device',
  guidedRules: 'device',
  hubStagePanels: 'device',
  inputTools: 'device',
  measurementHub: 'device',
  measurementSpine: 'device',
  morvik: 'device',
  phaseTools: 'device',
  quella: 'device',
  qzApp: 'device',
  qzChainRc: 'device',
  qzFiles: 'device',
  qzLiveTest: 'device',
  qzModels: 'device',
  qzPages: 'device',
  qzService: 'device',
  qzServiceTexts: 'device',
  qzWizard: 'device',
  routingMatrix: 'device',
  rtaLive: 'device',
  serviceConsoleTexts: 'device',
  serviceTools: 'device',
  solverProgress: 'device',
  suiteKeys: 'device',
  tuning: 'device',
  tuningEq: 'device',
  workspaceToolsKeys: 'device',

  ai: 'rta',
  guidedCapture: 'rta',
  guidedStages: 'rta',
  measurementSuite: 'rta',
  workspaceChannel: 'rta',
};

/** Keys by prefix that load with another area than their table's. */
export const KEY_AREAS: readonly (readonly [prefix: string, area: TextArea])[] = [
  // Every window's frame: the RTA entry of the side bar, the notice of what measuring left changed.
  ['app.rtaLive.page.', 'shell'],
  ['app.rtaFocus.', 'shell'],
  ['rtaFocus.', 'shell'],
  ['app.rtaWorkspace.trial.outputsMuted', 'shell'],
  // The firmware gates the launcher's probe reports.
  ['app.qzService.feature.', 'shell'],
  // A refused measurement lease and its owner, which the assistants' tools meet in any window.
  ['app.rtaSuite.errors.resources.', 'shell'],
  ['rtaSuite.focus.owner.', 'shell'],
  // What the device window's measurement engines and workspace views say without the RTA page.
  ['rtaSuite.errors.flow.', 'device'],
  ['rtaSuite.errors.capture.', 'device'],
  ['rtaSuite.guided.rerunPreparing', 'device'],
  ['rtaSuite.guided.archive', 'device'],
  ['rtaWorkspace.capture.', 'device'],
  ['rtaWorkspace.graph.', 'device'],
  ['rtaWorkspace.distortion.', 'device'],
  ['app.rtaWorkspace.view.', 'device'],
  // The analyser the QZ input and output pages show.
  ['app.rtaLive.analyzer.', 'device'],
];
