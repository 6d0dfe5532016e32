/**
 * A device-neutral target for the measurement flow, built from a family's
 * adapters: per-output EQ, delay, phase, level and mute with tracked writes,
 * flushes and a binding that fails when the device changes mid-operation.
 */
import { EqMode } from '@/catalog';

interface Scope {
  kind: string;
  channel: number;
}

interface EqBandLike {
  filterType: string;
  freq: number;
  gainDb: number;
  q: number;
  slope: number;
}

export interface MeasurementModels {
  eqChain: {
    getBandCount(scope: Scope): number;
    getBand(scope: Scope, index: number): EqBandLike | null;
    defaultBand(scope: Scope, index: number): EqBandLike;
    setBand(scope: Scope, index: number, band: EqBandLike): Promise<unknown>;
    gainRange(scope: Scope): { minDb: number; maxDb: number };
    filterTypes?(scope: Scope): Array<{ id: string; label: string }>;
  };
  xover: { supports(scope: Scope): boolean; getHpf(scope: Scope): unknown; getLpf(scope: Scope): unknown; setHpf(scope: Scope, f: unknown): unknown; setLpf(scope: Scope, f: unknown): unknown };
  delay: { sampleRate: number; getSamples(scope: Scope): number; setSamples(scope: Scope, samples: number): unknown; getMaxSamples(scope: Scope): number };
  phase: { supports(scope: Scope): boolean; isInverted(scope: Scope): boolean; setInverted(scope: Scope, inverted: boolean): unknown };
  channelGain: { supports(scope: Scope): boolean; getDb(scope: Scope): number; setDb(scope: Scope, db: number): unknown; getMute(scope: Scope): boolean; setMute(scope: Scope, muted: boolean): unknown };
  channels: { getChannels(direction: 'out'): Array<{ index: number; label: string; speakerType?: string; bridged?: boolean }> };
}

export interface TargetState {
  connected: boolean;
  model: unknown;
  serialNumber: unknown;
  selectedPreset: number | null | undefined;
  [key: string]: unknown;
}

export interface TargetBinding {
  model: unknown;
  serial: unknown;
  slot: number | null | undefined;
}

export interface BuildTargetInput {
  models: MeasurementModels;
  readState(): TargetState;
  capabilities: Record<string, unknown> & { sampleRate?: number };
  mapSpeakerType?(type: string | undefined, channel: number): string | undefined;
  runCommandAsync?<T>(name: string, fn: (ctx: never) => Promise<T>): Promise<T>;
  exportPreset?(onProgress?: (loaded: number, total: number) => void): Promise<Uint8Array | null>;
}

const out = (channel: number): Scope => ({ kind: 'per-output', channel });

/** A write's outcome: adapters resolve with {ok:false,error} or reject. */
async function settle(result: unknown): Promise<void> {
  const value = await result;
  if (value && typeof value === 'object' && 'ok' in value && (value as { ok: unknown }).ok === false) throw (value as unknown as { error: unknown }).error;
}

const present = (v: unknown) => v !== undefined && v !== null && v !== '';

export function buildMeasurementTarget(input: BuildTargetInput) {
  const { models } = input;
  const pending = new Set<Promise<void>>();
  let failure: unknown = null;
  let binding: TargetBinding | null = null;

  const track = (result: unknown): Promise<void> => {
    const p = settle(result).catch((error) => {
      failure ??= error ?? new Error('write failed');
    });
    pending.add(p);
    void p.finally(() => pending.delete(p));
    return p;
  };

  function checkBinding(): void {
    if (!binding) return;
    const s = input.readState();
    const same = (a: unknown, b: unknown) => !present(a) || !present(b) || a === b;
    const slotKnown = typeof binding.slot === 'number' && typeof s.selectedPreset === 'number';
    if (same(binding.model, s.model) && same(binding.serial, s.serialNumber) && (!slotKnown || binding.slot === s.selectedPreset)) return;
    const b = binding;
    binding = null;
    throw new Error(
      `measurement target changed mid-operation: expected ${String(b.model)}/${String(b.serial)}/slot ${String(b.slot)}, found ${String(s.model)}/${String(s.serialNumber)}/slot ${String(s.selectedPreset)}`,
    );
  }

  async function flush(): Promise<void> {
    while (pending.size) await Promise.all([...pending]);
    if (failure !== null) {
      const error = failure;
      failure = null;
      throw error instanceof Error ? error : new Error(String(error));
    }
    checkBinding();
  }

  const modeOf = (filterType: string): string => {
    const name = Object.values(EqMode).find((m) => m.toLowerCase() === filterType.toLowerCase());
    return name ?? EqMode.Parametric;
  };

  const typeFor = (mode: string | undefined): string => {
    const types = models.eqChain.filterTypes?.(out(0)) ?? [];
    const wanted = (mode ?? EqMode.Parametric).toLowerCase();
    if (!types.length) return mode ?? EqMode.Parametric;
    return (
      types.find((t) => t.id.toLowerCase() === wanted)?.id ??
      types.find((t) => t.label.replace(/[\s-]/g, '').toLowerCase() === wanted)?.id ??
      types[0].id
    );
  };

  const surface = Object.freeze({
    ...input.capabilities,
    sampleRate: input.capabilities.sampleRate ?? models.delay.sampleRate,
    outputEqSlots: models.eqChain.getBandCount(out(0)),
    eqGainRange: models.eqChain.gainRange(out(0)),
    maxDelaySamples: models.delay.getMaxSamples(out(0)),
  });

  const target = {
    measurement: surface,
    get connected() {
      return input.readState().connected;
    },
    get model() {
      return input.readState().model;
    },
    get serialNumber() {
      return input.readState().serialNumber;
    },
    getState() {
      return {
        ...input.readState(),
        outputChannels: models.channels.getChannels('out').map((c) => ({
          mute: models.channelGain.supports(out(c.index)) ? models.channelGain.getMute(out(c.index)) : false,
          label: c.label,
          speakerType: input.mapSpeakerType ? input.mapSpeakerType(c.speakerType, c.index) : c.speakerType,
          bridged: c.bridged ?? false,
        })),
      };
    },
    getOutputChannel(index: number) {
      const s = out(index);
      const count = models.eqChain.getBandCount(s);
      const channel = models.channels.getChannels('out').find((c) => c.index === index);
      return {
        eqBands: Array.from({ length: count }, (_, k) => {
          const b = models.eqChain.getBand(s, k);
          return b ? { gain: b.gainDb, freq: b.freq, q: b.q, mode: modeOf(b.filterType) } : { gain: 0, freq: 0, q: 0, mode: EqMode.Parametric };
        }),
        delay: models.delay.getSamples(s),
        delayBypass: false,
        phase: models.phase.supports(s) && models.phase.isInverted(s) ? 180 : 0,
        outputLevel: models.channelGain.supports(s) ? models.channelGain.getDb(s) : 0,
        mute: models.channelGain.supports(s) ? models.channelGain.getMute(s) : false,
        label: channel?.label ?? '',
        speakerType: input.mapSpeakerType ? input.mapSpeakerType(channel?.speakerType, index) : channel?.speakerType,
        bridged: channel?.bridged ?? false,
        hpf: models.xover.supports(s) ? models.xover.getHpf(s) : null,
        lpf: models.xover.supports(s) ? models.xover.getLpf(s) : null,
        xoverBypass: false,
        eqsBypass: false,
      };
    },
    setOutputEQBand(index: number, band: number, change: { mode?: string; freq?: number; gain?: number; q?: number }) {
      const s = out(index);
      const current = models.eqChain.getBand(s, band) ?? models.eqChain.defaultBand(s, band);
      const next = {
        ...current,
        ...(change.mode !== undefined ? { filterType: typeFor(change.mode) } : {}),
        ...(change.freq !== undefined ? { freq: change.freq } : {}),
        ...(change.gain !== undefined ? { gainDb: change.gain } : {}),
        ...(change.q !== undefined ? { q: change.q } : {}),
      };
      return track(models.eqChain.setBand(s, band, next));
    },
    setOutputHPF: (index: number, filter: unknown) => track(models.xover.setHpf(out(index), filter)),
    setOutputLPF: (index: number, filter: unknown) => track(models.xover.setLpf(out(index), filter)),
    setOutputDelay: (index: number, samples: number) => track(models.delay.setSamples(out(index), samples)),
    setOutputDelayBypass: () => Promise.resolve(),
    setOutputPhase: (index: number, degrees: number) =>
      models.phase.supports(out(index)) ? track(models.phase.setInverted(out(index), degrees === 180)) : Promise.resolve(),
    setOutputLevel: (index: number, db: number) => (models.channelGain.supports(out(index)) ? track(models.channelGain.setDb(out(index), db)) : Promise.resolve()),
    setOutputMute: (index: number, muted: boolean) =>
      models.channelGain.supports(out(index)) ? track(models.channelGain.setMute(out(index), muted)) : Promise.resolve(),
    async runHardwareWriteGroup<T>(_name: string, fn: () => Promise<T>): Promise<T> {
      checkBinding();
      const result = await fn();
      await flush();
      return result;
    },
    enqueueTargetBindingGuard(b: TargetBinding) {
      binding = { ...b };
    },
    hwBarrier: flush,
    hwFlush: flush,
    ...(input.runCommandAsync ? { runCommandAsync: input.runCommandAsync } : {}),
    ...(input.exportPreset ? { exportPreset: input.exportPreset } : {}),
  };
  return target;
}

export type MeasurementTarget = ReturnType<typeof buildMeasurementTarget>;
