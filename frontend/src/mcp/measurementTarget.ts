/**
 * What measurement code and the assistant tools may do with the thing being
 * measured: a device that offers a measurement surface, the analyzer
 * workspace, or nothing at all. Device families build their targets through
 * their `createMeasurementTarget` factory; the two built-in targets and the
 * analyzer-workspace switch live here.
 */

/** The measurement capabilities of a target. */
export interface MeasurementSurface {
  /** "none", "workspace" or a device level. */
  readonly level: string;
  readonly outputEqSlots: number;
  readonly eqGainRange: { readonly minDb: number; readonly maxDb: number };
  readonly maxDelaySamples: number;
  readonly sampleRate: number;
  readonly providesSpeakerTypes: boolean;
  readonly supportsPolarity: boolean;
  readonly supportsOutputLevel: boolean;
  readonly supportsMute: boolean;
  readonly supportsProcessingBypass: boolean;
  readonly supportsStrictMute: boolean;
  readonly supportsBuiltInMic: boolean;
  readonly supportsDigitalSourcePin: boolean;
  readonly supportsBackup: boolean;
}

export interface MeasurementFilter {
  freq: number;
  slope: number;
  filterType: string;
  q: number;
  bypass: boolean;
}

export interface MeasurementEqBand {
  freq: number;
  gain: number;
  q: number;
  mode: string;
}

/** One output as a target reports it; devices fill in what they have. */
export interface MeasurementOutputChannel {
  eqBands: MeasurementEqBand[];
  label?: string;
  speakerType?: string;
  mute?: boolean;
  hpf?: MeasurementFilter | null;
  lpf?: MeasurementFilter | null;
  xoverBypass?: boolean;
  eqsBypass?: boolean;
  delay?: number;
  delayBypass?: boolean;
  phase?: number;
  outputLevel?: number;
  bridged?: string | null;
}

export interface MeasurementTargetState {
  connected: boolean;
  model?: string | number | null;
  serialNumber?: string | null;
  selectedPreset?: number | null;
  connectionGeneration?: number;
  outputChannels?: MeasurementOutputChannel[];
  [key: string]: unknown;
}

/** A hold on the built-in microphone. */
export interface MicLease {
  readonly ready: Promise<unknown>;
  release(): void;
}

export type MaybePromise<T> = T | Promise<T>;

export interface MeasurementTarget {
  readonly measurement: MeasurementSurface;
  getState(): MeasurementTargetState;
  getOutputChannel(index: number): MeasurementOutputChannel;
  setOutputEQBand(index: number, band: number, fields: Partial<MeasurementEqBand>): MaybePromise<unknown>;
  setOutputHPF(index: number, filter: Partial<MeasurementFilter>): MaybePromise<unknown>;
  setOutputLPF(index: number, filter: Partial<MeasurementFilter>): MaybePromise<unknown>;
  setOutputDelay(index: number, samples: number): MaybePromise<unknown>;
  setOutputDelayBypass(index: number, bypass: boolean): MaybePromise<unknown>;
  setOutputLevel(index: number, db: number): MaybePromise<unknown>;
  setOutputPhase(index: number, degrees: number): MaybePromise<unknown>;
  setOutputMute(index: number, muted: boolean): MaybePromise<unknown>;
  /** Absent on targets that have no hardware behind them. */
  hwBarrier?(): Promise<void>;
  hwFlush?(): Promise<void>;
  readonly connected: boolean;
  readonly model: string | number | null;
  readonly serialNumber: string | null;
  /** Present where the surface supports the built-in microphone. */
  acquireMic?(micIndex: number): MicLease;
}

const noWrite = (): void => undefined;

/** The eight output writers of a target that has nothing to write to. */
const ignoredWrites = Object.freeze({
  setOutputEQBand: noWrite,
  setOutputHPF: noWrite,
  setOutputLPF: noWrite,
  setOutputDelay: noWrite,
  setOutputDelayBypass: noWrite,
  setOutputLevel: noWrite,
  setOutputPhase: noWrite,
  setOutputMute: noWrite,
});

function surface(level: string, overrides: Partial<MeasurementSurface> = {}): MeasurementSurface {
  return Object.freeze({
    level,
    outputEqSlots: 0,
    eqGainRange: Object.freeze({ minDb: 0, maxDb: 0 }),
    maxDelaySamples: 0,
    sampleRate: 96000,
    providesSpeakerTypes: false,
    supportsPolarity: false,
    supportsOutputLevel: false,
    supportsMute: false,
    supportsProcessingBypass: false,
    supportsStrictMute: false,
    supportsBuiltInMic: false,
    supportsDigitalSourcePin: false,
    supportsBackup: false,
    ...overrides,
  });
}

/** The target when the focused family offers none: nothing to measure, every write ignored. */
export const noDeviceMeasurementTarget: MeasurementTarget = Object.freeze({
  measurement: surface('none'),
  getState: () => ({ connected: false }),
  getOutputChannel: () => ({ eqBands: [] }),
  ...ignoredWrites,
  connected: false,
  model: null,
  serialNumber: null,
});

const ANALYZER_OUTPUTS: ReadonlyArray<{ label: string; speakerType: string }> = [
  { label: 'ANALYZER L', speakerType: 'FullRangeFL' },
  { label: 'ANALYZER R', speakerType: 'FullRangeFR' },
];

function analyzerChannel(index: number): MeasurementOutputChannel {
  const named = ANALYZER_OUTPUTS[index];
  return {
    label: named ? named.label : `ANALYZER ${index + 1}`,
    speakerType: named ? named.speakerType : 'NotConnected',
    eqBands: [],
    mute: false,
    hpf: null,
    lpf: null,
    xoverBypass: true,
    eqsBypass: true,
  };
}

/** The target while the analyzer workspace is open: two virtual outputs and no hardware. */
export const analyzerMeasurementTarget: MeasurementTarget = Object.freeze({
  measurement: surface('workspace', { providesSpeakerTypes: true }),
  getState: () => ({
    connected: true,
    model: 'ANALYZER',
    serialNumber: null,
    selectedPreset: 0,
    connectionGeneration: 0,
    outputChannels: ANALYZER_OUTPUTS.map((_, i) => analyzerChannel(i)),
  }),
  getOutputChannel: analyzerChannel,
  ...ignoredWrites,
  hwBarrier: () => Promise.resolve(),
  hwFlush: () => Promise.resolve(),
  connected: true,
  model: 'ANALYZER',
  serialNumber: null,
});

export type AnalyzerWorkspaceListener = (active: boolean) => void;

/** A window-wide on/off flag whose subscribers hear only real changes. */
export interface Switch {
  get(): boolean;
  set(value: boolean): void;
  /** Returns the function that ends the subscription. */
  subscribe(listener: AnalyzerWorkspaceListener): () => void;
}

export function createSwitch(initial = false): Switch {
  let value = initial;
  const listeners = new Set<AnalyzerWorkspaceListener>();
  return {
    get: () => value,
    set(next: boolean) {
      if (next === value) return;
      value = next;
      for (const listener of [...listeners]) listener(value);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** On while the analyzer workspace page is shown; off at load. */
export const analyzerWorkspaceSwitch: Switch = createSwitch(false);
