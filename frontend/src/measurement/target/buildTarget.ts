/**
 * The device-neutral measurement target: what the measurement flow and the
 * assistant tools read and write on a device's outputs, built from a
 * family's editing models. Writes are tracked so that a flush waits for
 * them and reports the first failure; a binding guards the device identity
 * across an operation.
 */
import { EqMode } from '@/catalog';
import type {
  ChannelGainModel,
  ChannelModel,
  DelayModel,
  EqChainBand,
  EqChainModel,
  MeasurementSurface,
  PhaseModel,
  XoverFilter,
  XoverModel,
  WriteOutcome,
} from '@/models';
import { makeError } from '@/i18n/errors';

/** The adapters a target is built from. */
export interface MeasurementModels {
  createEqChain: EqChainModel;
  createXoverModel: XoverModel;
  createDelayModel: DelayModel;
  createPhaseModel: PhaseModel;
  createChannelGainModel: ChannelGainModel;
  createChannelModel: ChannelModel;
}

export const MEASUREMENT_MODEL_NAMES = [
  'createEqChain',
  'createXoverModel',
  'createDelayModel',
  'createPhaseModel',
  'createChannelGainModel',
  'createChannelModel',
] as const;

export type MeasurementModelName = (typeof MEASUREMENT_MODEL_NAMES)[number];

/** The adapter set of an engine; a missing adapter is an error that names it. */
export function measurementModels(modelOf: (name: MeasurementModelName) => unknown): MeasurementModels {
  const out: Record<string, unknown> = {};
  for (const name of MEASUREMENT_MODEL_NAMES) {
    const model = modelOf(name);
    // eslint-disable-next-line zuno/no-literal-text -- a build fault: every measurable family registers these models
    if (!model) throw new Error(`measurement target: family has no "${name}" adapter`);
    out[name] = model;
  }
  return out as unknown as MeasurementModels;
}

export interface TargetState {
  connected: boolean;
  model: number | string | null;
  serialNumber: string | number | null;
  selectedPreset: number | null;
  [key: string]: unknown;
}

export interface TargetBinding {
  model: number | string | null;
  serial: string | number | null;
  slot: number | null;
}

export interface MeasurementEqBand {
  gain: number;
  freq: number;
  q: number;
  mode: EqMode;
}

export interface MeasurementOutputChannel {
  eqBands: MeasurementEqBand[];
  delay: number;
  delayBypass: false;
  phase: 0 | 180;
  outputLevel: number;
  mute: boolean;
  label: string;
  speakerType: string | undefined;
  bridged: boolean;
  hpf: XoverFilter | null;
  lpf: XoverFilter | null;
  xoverBypass: false;
  eqsBypass: false;
}

export type MeasurementCapabilities = Omit<
  MeasurementSurface,
  'sampleRate' | 'outputEqSlots' | 'eqGainRange' | 'maxDelaySamples'
> & { sampleRate?: number };

/** Progress of a preset export: bytes (or steps) done of the total. */
export type ExportProgress = (loaded: number, total: number) => void;

export interface BuildTargetInput {
  models: MeasurementModels;
  readState(): TargetState;
  capabilities: MeasurementCapabilities;
  mapSpeakerType?(type: string | undefined, channel: number): string | undefined;
  runCommandAsync?<T>(name: string, fn: (device: unknown) => Promise<T>): Promise<T>;
  exportPreset?(onProgress?: ExportProgress): Promise<Uint8Array | null>;
}

export interface MeasurementTarget {
  readonly measurement: MeasurementSurface;
  readonly connected: boolean;
  readonly model: TargetState['model'];
  readonly serialNumber: TargetState['serialNumber'];
  getState(): TargetState & {
    outputChannels: Array<{ mute: boolean; label: string; speakerType: string | undefined; bridged: boolean }>;
  };
  getOutputChannel(index: number): MeasurementOutputChannel;
  setOutputEQBand(
    index: number,
    band: number,
    values: Partial<{ mode: string; freq: number; gain: number; q: number }>,
  ): Promise<void>;
  setOutputHPF(index: number, filter: Partial<XoverFilter>): Promise<void>;
  setOutputLPF(index: number, filter: Partial<XoverFilter>): Promise<void>;
  setOutputDelay(index: number, samples: number): Promise<void>;
  setOutputDelayBypass(): Promise<void>;
  setOutputPhase(index: number, degrees: number): Promise<void>;
  setOutputLevel(index: number, db: number): Promise<void>;
  setOutputMute(index: number, muted: boolean): Promise<void>;
  runCommandAsync?: BuildTargetInput['runCommandAsync'];
  exportPreset?: BuildTargetInput['exportPreset'];
  runHardwareWriteGroup<T>(name: string, fn: () => Promise<T> | T): Promise<T>;
  enqueueTargetBindingGuard(binding: TargetBinding): void;
  hwBarrier(): Promise<void>;
  hwFlush(): Promise<void>;
}

/** What a device command of the measurement flow may do on the device. */
export interface MeasurementCommandDevice {
  getActiveSlot(): number;
  /** Mutes (or unmutes) each output k whose bit k of the mask is set. */
  setOutputMuting(mask: number, muted: boolean): Promise<void>;
  getOutputMuting(): boolean[] | Promise<boolean[]>;
}

/**
 * A command runner that runs its commands one after another; a failed
 * command fails only its own call. `device` is asked for at the start of
 * each command, so it may throw while the device is not attached.
 */
export function serialCommandRunner(
  device: () => MeasurementCommandDevice,
): <T>(name: string, fn: (device: unknown) => Promise<T>) => Promise<T> {
  let chain: Promise<unknown> = Promise.resolve();
  return <T>(_name: string, fn: (device: unknown) => Promise<T>): Promise<T> => {
    const run = chain.then(() => fn(device()));
    chain = run.catch(() => undefined);
    return run;
  };
}

const out = (channel: number) => ({ kind: 'per-output' as const, channel });
const lower = (s: string): string => s.toLowerCase();

/** The EqMode whose name equals the filter type ignoring case, else Parametric. */
export function eqModeOf(filterType: string): EqMode {
  return (
    ((Object.values(EqMode) as string[]).find((m) => lower(m) === lower(filterType)) as EqMode | undefined) ??
    EqMode.Parametric
  );
}

/** The family's filter type id for a mode: by id, else by label without blanks and hyphens, else the first type. */
export function filterTypeOfMode(chain: EqChainModel, channel: number, mode: string | undefined): string {
  const types = chain.filterTypes?.(out(channel)) ?? [];
  const wanted = mode ?? EqMode.Parametric;
  if (types.length === 0) return wanted;
  const byId = types.find((t) => lower(t.id) === lower(wanted));
  if (byId) return byId.id;
  const byLabel = types.find((t) => lower(t.label.replace(/[\s-]/g, '')) === lower(wanted));
  return (byLabel ?? types[0]).id;
}

/** A value the device has not told (no serial number on some families) matches anything. */
const missing = (v: unknown): boolean => v === null || v === undefined || v === '';
const same = (a: unknown, b: unknown): boolean => missing(a) || missing(b) || a === b;

/** A write that failed without saying why. */
const writeFailed = () =>
  makeError('app.measurement.errors.writeFailed', {}, { message: 'measurement target: a write failed' });

/** A write's outcome: the EQ chain rejects, the other models settle with a `WriteOutcome`. */
async function settle(result: unknown): Promise<void> {
  const value = (await result) as Partial<WriteOutcome> | undefined;
  if (value && typeof value === 'object' && value.status === 'refused') {
    throw value.error ?? writeFailed();
  }
}

export function buildMeasurementTarget(input: BuildTargetInput): MeasurementTarget {
  const { models, readState, capabilities } = input;
  const chain = models.createEqChain;
  const gain = models.createChannelGainModel;
  const phase = models.createPhaseModel;
  const delay = models.createDelayModel;
  const xover = models.createXoverModel;
  const pending = new Set<Promise<void>>();
  let failure: unknown = null;
  let binding: TargetBinding | null = null;

  const track = (result: unknown): Promise<void> => {
    const promise = settle(result).catch((error: unknown) => {
      failure ??= error ?? writeFailed();
    });
    pending.add(promise);
    void promise.finally(() => pending.delete(promise));
    return promise;
  };

  const checkBinding = (): void => {
    if (!binding) return;
    const s = readState();
    if (same(binding.model, s.model) && same(binding.serial, s.serialNumber) && same(binding.slot, s.selectedPreset))
      return;
    const expected = binding;
    binding = null;
    throw makeError(
      'app.measurement.errors.targetChanged',
      {},
      {
        message: `measurement target changed mid-operation: expected ${String(expected.model)}/${String(expected.serial)}/slot ${String(expected.slot)}, found ${String(s.model)}/${String(s.serialNumber)}/slot ${String(s.selectedPreset)}`,
      },
    );
  };

  const flush = async (): Promise<void> => {
    while (pending.size > 0) await Promise.all([...pending]);
    if (failure !== null) {
      const error = failure;
      failure = null;
      throw error instanceof Error ? error : new Error(String(error));
    }
    checkBinding();
  };

  const speakerType = (type: string | undefined, channel: number): string | undefined =>
    input.mapSpeakerType ? input.mapSpeakerType(type, channel) : type;

  // The derived fields follow the adapters (a target may be made before the
  // device is known); the surface stays one frozen object while they hold.
  let surface: MeasurementSurface | null = null;
  const measurement = (): MeasurementSurface => {
    const sampleRate = capabilities.sampleRate ?? delay.sampleRate;
    const outputEqSlots = chain.getBandCount(out(0));
    const eqGainRange = chain.gainRange(out(0));
    const maxDelaySamples = delay.getMaxSamples(out(0));
    if (
      !surface ||
      surface.sampleRate !== sampleRate ||
      surface.outputEqSlots !== outputEqSlots ||
      surface.maxDelaySamples !== maxDelaySamples ||
      surface.eqGainRange.minDb !== eqGainRange.minDb ||
      surface.eqGainRange.maxDb !== eqGainRange.maxDb
    ) {
      surface = Object.freeze({
        ...capabilities,
        sampleRate,
        outputEqSlots,
        eqGainRange: Object.freeze({ ...eqGainRange }),
        maxDelaySamples,
      });
    }
    return surface;
  };

  const skipped = (): Promise<void> => Promise.resolve();

  const target: MeasurementTarget = {
    get measurement() {
      return measurement();
    },
    get connected() {
      return readState().connected;
    },
    get model() {
      return readState().model;
    },
    get serialNumber() {
      return readState().serialNumber;
    },
    getState() {
      const outputChannels = models.createChannelModel.getChannels('out').map((c) => ({
        mute: gain.supports(out(c.index)) ? gain.getMute(out(c.index)) : false,
        label: c.label,
        speakerType: speakerType(c.speakerType, c.index),
        bridged: !!c.bridged,
      }));
      return { ...readState(), outputChannels };
    },
    getOutputChannel(index) {
      const scope = out(index);
      const descriptor = models.createChannelModel.getChannels('out').find((c) => c.index === index);
      const eqBands = Array.from({ length: chain.getBandCount(scope) }, (_, b): MeasurementEqBand => {
        const band = chain.getBand(scope, b);
        return band
          ? { gain: band.gainDb, freq: band.freq, q: band.q, mode: eqModeOf(band.filterType) }
          : { gain: 0, freq: 0, q: 0, mode: EqMode.Parametric };
      });
      const crossover = xover.supports(scope);
      return {
        eqBands,
        delay: delay.getSamples(scope),
        delayBypass: false,
        phase: phase.supports(scope) && phase.isInverted(scope) ? 180 : 0,
        outputLevel: gain.supports(scope) ? gain.getDb(scope) : 0,
        mute: gain.supports(scope) ? gain.getMute(scope) : false,
        label: descriptor?.label ?? `OUT ${index + 1}`,
        speakerType: speakerType(descriptor?.speakerType, index),
        bridged: !!descriptor?.bridged,
        hpf: crossover ? xover.getHpf(scope) : null,
        lpf: crossover ? xover.getLpf(scope) : null,
        xoverBypass: false,
        eqsBypass: false,
      };
    },
    setOutputEQBand(index, band, values) {
      const scope = out(index);
      const current: EqChainBand = chain.getBand(scope, band) ?? chain.defaultBand(scope, band);
      const next: EqChainBand = {
        ...current,
        ...(values.mode !== undefined ? { filterType: filterTypeOfMode(chain, index, values.mode) } : {}),
        ...(values.freq !== undefined ? { freq: values.freq } : {}),
        ...(values.gain !== undefined ? { gainDb: values.gain } : {}),
        ...(values.q !== undefined ? { q: values.q } : {}),
      };
      return track(chain.setBand(scope, band, next));
    },
    setOutputHPF: (index, filter) => track(xover.setHpf(out(index), filter)),
    setOutputLPF: (index, filter) => track(xover.setLpf(out(index), filter)),
    setOutputDelay: (index, samples) => track(delay.setSamples(out(index), samples)),
    setOutputDelayBypass: skipped,
    setOutputPhase: (index, degrees) =>
      phase.supports(out(index)) ? track(phase.setInverted(out(index), degrees === 180)) : skipped(),
    setOutputLevel: (index, db) => (gain.supports(out(index)) ? track(gain.setDb(out(index), db)) : skipped()),
    setOutputMute: (index, muted) => (gain.supports(out(index)) ? track(gain.setMute(out(index), muted)) : skipped()),
    async runHardwareWriteGroup(_name, fn) {
      checkBinding();
      const result = await fn();
      await flush();
      return result;
    },
    enqueueTargetBindingGuard(next) {
      binding = { ...next };
    },
    hwBarrier: flush,
    hwFlush: flush,
  };
  if (input.runCommandAsync) target.runCommandAsync = input.runCommandAsync;
  if (input.exportPreset) target.exportPreset = input.exportPreset;
  return target;
}
