/**
 * The wizard's step table, what it collects, which steps a configuration
 * skips, how NEXT, BACK and "skip stage" move, and the configuration read
 * back from the amplifier for EDIT mode.
 */
import { BridgeMode, InputSpeakerType, InputType, SpeakerType, getModelSpec, speakerCategory } from '@/catalog';
import type { QzDeviceState } from '@/devices/zuno/qz/dspEngine/state';
import { a2bModeOfRole, type A2bMode, type AnalogType, type RoutingMap, type SpeakerChannel } from './catalogues';

export type WizardStepId =
  | 'start'
  | 'inputType'
  | 'analogConfig'
  | 'layout'
  | 'speakers'
  | 'sensitivity'
  | 'linearization'
  | 'delay'
  | 'routing'
  | 'done';

export type InputMode = 'analog' | 'digital' | 'both';

/** The input-source choices with their title and description keys; an A2B slave's digital input is the bus. */
export function inputTypeChoices(slave: boolean): ReadonlyArray<readonly [InputMode, string, string]> {
  return slave
    ? [
        ['analog', 'app.wizard.inputType.analog', 'app.wizard.inputType.slaveAnalogDesc'],
        ['digital', 'app.wizard.inputType.a2b', 'app.wizard.inputType.a2bDesc'],
        ['both', 'app.wizard.inputType.analogA2b', 'app.wizard.inputType.analogA2bDesc'],
      ]
    : [
        ['analog', 'app.wizard.inputType.analog', 'app.wizard.inputType.analogDesc'],
        ['digital', 'app.wizard.inputType.digital', 'app.wizard.inputType.digitalDesc'],
        ['both', 'app.wizard.inputType.both', 'app.wizard.inputType.bothDesc'],
      ];
}

export interface WizardStep {
  id: WizardStepId;
  title: readonly [string, string];
  titleKeys: readonly [string, string];
  label: string;
  labelKey: string;
  progressId?: 'inputCalibration';
}

const CAL = 'inputCalibration' as const;

export const wizardSteps: readonly WizardStep[] = [
  {
    id: 'start',
    title: ['INPUT/OUTPUT', 'CONFIG'],
    titleKeys: ['wizard.title.io', 'wizard.title.config'],
    label: 'START',
    labelKey: 'mobile.wizard.step.start',
  },
  {
    id: 'inputType',
    title: ['INPUT', 'TYPE'],
    titleKeys: ['wizard.title.input', 'wizard.title.type'],
    label: 'INPUT',
    labelKey: 'mobile.wizard.step.input',
  },
  {
    id: 'analogConfig',
    title: ['ANALOG', 'CONFIG'],
    titleKeys: ['wizard.analog.title', 'wizard.title.config'],
    label: 'ANALOG',
    labelKey: 'mobile.wizard.step.analog',
  },
  {
    id: 'layout',
    title: ['SPEAKER', 'LAYOUT'],
    titleKeys: ['wizard.title.speaker', 'mobile.wizard.step.layout'],
    label: 'LAYOUT',
    labelKey: 'mobile.wizard.step.layout',
  },
  {
    id: 'speakers',
    title: ['OUTPUT SPEAKER', 'SELECTION'],
    titleKeys: ['wizard.title.outputSpeaker', 'wizard.title.selection'],
    label: 'SPEAKERS',
    labelKey: 'mobile.wizard.step.speakers',
  },
  {
    id: 'sensitivity',
    title: ['INPUT CALIBRATION', 'LEVEL'],
    titleKeys: ['wizard.sensitivity.titleFirst', 'wizard.sensitivity.titleLevel'],
    label: 'SENSITIVITY',
    labelKey: 'wizard.shell.calibration',
    progressId: CAL,
  },
  {
    id: 'linearization',
    title: ['INPUT CALIBRATION', 'EQ'],
    titleKeys: ['wizard.oemLinearization.titleFirst', 'wizard.oemLinearization.titleSecond'],
    label: 'INPUT EQ',
    labelKey: 'wizard.oemLinearization.stepLabel',
    progressId: CAL,
  },
  {
    id: 'delay',
    title: ['INPUT CALIBRATION', 'TIME'],
    titleKeys: ['wizard.inputDelay.titleFirst', 'wizard.inputDelay.titleSecond'],
    label: 'INPUT TIME',
    labelKey: 'wizard.inputDelay.stepLabel',
    progressId: CAL,
  },
  {
    id: 'routing',
    title: ['SIGNAL', 'ROUTING'],
    titleKeys: ['wizard.title.signal', 'mobile.wizard.step.routing'],
    label: 'ROUTING',
    labelKey: 'mobile.wizard.step.routing',
  },
  {
    id: 'done',
    title: ['INPUT/OUTPUT', 'CONFIG'],
    titleKeys: ['wizard.title.io', 'wizard.title.config'],
    label: 'DONE',
    labelKey: 'mobile.wizard.step.done',
  },
];

export interface SpeakerConfig {
  channels: SpeakerChannel[];
  aliases: string[];
}

export interface EqBandDraft {
  freq: number;
  gain: number;
  q: number;
  mode?: string;
}

/** What the steps collect. */
export interface WizardConfig {
  a2bMode: A2bMode | null;
  inputMode: InputMode | null;
  analogType: AnalogType | null;
  inputLabels: Array<InputSpeakerType | string | null> | null;
  inputConfig: { attenuations: number[] } | null;
  speakerConfig: SpeakerConfig | null;
  routingMatrix: RoutingMap | null;
  inputLinearization: Record<number, EqBandDraft[] | { bands: EqBandDraft[]; delaySamples?: number }> | null;
  inputDelays: Record<number, number> | null;
  inputPhases: Record<number, number> | null;
  resetChannels: Set<number>;
  usedPreset: boolean;
  usedCableTree: boolean;
}

export const emptyWizardConfig = (): WizardConfig => ({
  a2bMode: null,
  inputMode: null,
  analogType: null,
  inputLabels: null,
  inputConfig: null,
  speakerConfig: null,
  routingMatrix: null,
  inputLinearization: null,
  inputDelays: null,
  inputPhases: null,
  resetChannels: new Set(),
  usedPreset: false,
  usedCableTree: false,
});

export interface SkipInput {
  inputMode: InputMode | null;
  editMode: boolean;
  usedPreset: boolean;
  usedCableTree: boolean;
  /** Steps that are not available in this build or on this amplifier. */
  unavailable?: ReadonlySet<WizardStepId>;
}

export function skippedWizardSteps(input: SkipInput): Set<WizardStepId> {
  const out = new Set<WizardStepId>(input.unavailable ?? []);
  if (input.inputMode === 'digital')
    for (const id of ['analogConfig', 'sensitivity', 'linearization', 'delay'] as const) out.add(id);
  if (input.editMode || input.usedCableTree) out.add('layout');
  if (input.usedPreset || input.usedCableTree) out.add('speakers');
  return out;
}

const indexOf = (id: WizardStepId): number => wizardSteps.findIndex((s) => s.id === id);

export function nextStep(current: WizardStepId, skipped: ReadonlySet<WizardStepId>): WizardStepId | null {
  for (let i = indexOf(current) + 1; i < wizardSteps.length; i++)
    if (!skipped.has(wizardSteps[i].id)) return wizardSteps[i].id;
  return null;
}

export function previousStep(current: WizardStepId, skipped: ReadonlySet<WizardStepId>): WizardStepId | null {
  for (let i = indexOf(current) - 1; i >= 0; i--) if (!skipped.has(wizardSteps[i].id)) return wizardSteps[i].id;
  return null;
}

const groupOf = (s: WizardStep): string => s.progressId ?? s.id;

/** The first later step outside the current step's progress group. */
export function nextStage(current: WizardStepId, skipped: ReadonlySet<WizardStepId>): WizardStepId | null {
  const here = wizardSteps[indexOf(current)];
  for (let i = indexOf(current) + 1; i < wizardSteps.length; i++) {
    const s = wizardSteps[i];
    if (!skipped.has(s.id) && groupOf(s) !== groupOf(here)) return s.id;
  }
  return null;
}

export interface IndicatorEntry {
  group: string;
  label: string;
  labelKey: string;
  /** Position of the group's first shown member. */
  position: number;
  state: 'done' | 'active' | 'pending';
}

/** One indicator entry per progress group of the shown steps. */
export function progressIndicator(current: WizardStepId, skipped: ReadonlySet<WizardStepId>): IndicatorEntry[] {
  const shown = wizardSteps.filter((s) => !skipped.has(s.id));
  const at = shown.findIndex((s) => s.id === current);
  const activeGroup = at >= 0 ? groupOf(shown[at]) : null;
  const out: IndicatorEntry[] = [];
  shown.forEach((s, position) => {
    const group = groupOf(s);
    if (out.some((e) => e.group === group)) return;
    const grouped = s.progressId === CAL;
    out.push({
      group,
      label: grouped ? 'CALIBRATION' : s.label,
      labelKey: grouped ? 'wizard.shell.calibration' : s.labelKey,
      position,
      state: group === activeGroup ? 'active' : position < at ? 'done' : 'pending',
    });
  });
  return out;
}

// ── EDIT mode: the configuration as the amplifier holds it ─────────────────

export interface DeviceWizardConfig {
  a2bMode: A2bMode;
  inputMode: InputMode;
  analogType: AnalogType;
  inputLabels: string[];
  attenuations: number[];
  speakerChannels: SpeakerChannel[];
  routingMatrix: RoutingMap;
  initialSpeakerTypes: SpeakerType[];
  initialBaseTypes: string[];
}

const NC = SpeakerType.NotConnected;

export function readWizardConfig(
  state: Pick<
    QzDeviceState,
    'role' | 'model' | 'inputChannels' | 'outputChannels' | 'routingMatrix' | 'analogInputType'
  >,
  visibleAnalogInputs: number,
): DeviceWizardConfig {
  const a2bMode = a2bModeOfRole(state.role);
  const counts = (kind: InputType) =>
    state.inputChannels.some(
      (c) => c.inputType === kind && !c.notConnected && c.signalType !== InputSpeakerType.NotConnected,
    );
  const analog = counts(InputType.Analog);
  const digital = counts(InputType.Digital);
  const inputMode: InputMode = analog && digital ? 'both' : digital ? 'digital' : 'analog';
  const analogType: AnalogType = state.analogInputType === 1 ? 'highlevel' : 'rca';
  const analogInputs = state.inputChannels
    .filter((c) => c.inputType === InputType.Analog)
    .slice(0, visibleAnalogInputs);
  const inputLabels = analogInputs.map((c) =>
    c.notConnected || c.signalType === InputSpeakerType.NotConnected ? '—' : String(c.signalType),
  );
  const attenuations = state.inputChannels.map((c) => c.sensitivity ?? 0);
  const bus = new Set(a2bMode === 'master' ? (getModelSpec(state.model).a2b?.outputIndices ?? []) : []);
  const speakerChannels = state.outputChannels.map((o, i) =>
    bus.has(i) ? { speakerType: NC, bridged: BridgeMode.None } : { speakerType: o.speakerType, bridged: o.bridged },
  );
  const routingMatrix: RoutingMap = {};
  state.routingMatrix.forEach((row, o) => {
    const cells: Record<number, number> = {};
    row.forEach((w, i) => {
      if (w > 0) cells[i] = w;
    });
    routingMatrix[o] = cells;
  });
  return {
    a2bMode,
    inputMode,
    analogType,
    inputLabels,
    attenuations,
    speakerChannels,
    routingMatrix,
    initialSpeakerTypes: speakerChannels.map((c) => c.speakerType),
    initialBaseTypes: speakerChannels.map((c) => speakerCategory(c.speakerType)),
  };
}
