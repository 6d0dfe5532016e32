/**
 * An amplifier behind the tuning write port, for tests: it keeps its output
 * channels, applies confirmed write groups in order, and can refuse a write,
 * silently drop one, change preset or identity mid-way, or read back values
 * that deviate from what it holds.
 */
import type { CrossoverFilter, EqBand } from '@/dsp';
import type {
  ChannelSnapshot,
  DeviceState,
  ProcessingBypassParts,
  ProcessingController,
  RawCrossoverRecord,
  SlotFillResult,
  TuningWritePort,
} from '../writePort';

export interface FakeWrite {
  op: string;
  channel: number;
  value: unknown;
}

export interface ReadbackDeviation {
  delaySamples?: number;
  hpfFreqHz?: number;
  lpfFreqHz?: number;
  qSteps?: number;
  levelDb?: number;
  invertPhase?: boolean;
  flipDirections?: boolean;
}

export const STANDARD_BAND_FREQUENCIES = [
  20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150,
  4000, 5000, 6300, 8000, 10000, 12500, 16000,
];

const TYPE_CODES: Record<string, number> = {
  Butterworth: 3,
  Bessel: 4,
  Chebyshev: 5,
  LinkwitzRiley: 6,
  SelfDefined: 7,
  AllPass: 8,
};

function flatChannel(channelIndex: number, bands: number): ChannelSnapshot {
  return {
    channelIndex,
    eqBands: Array.from({ length: bands }, (_, i) => ({
      freq: STANDARD_BAND_FREQUENCIES[i] ?? 1000,
      gain: 0,
      q: 1,
      mode: 'Parametric',
    })),
    delay: 0,
    delayBypass: false,
    phase: 0,
    outputLevel: 0,
    hpf: { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
    lpf: { freq: 20000, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
    eqsBypass: false,
    xoverBypass: false,
    xoverBypassDirections: { lpf: true, hpf: true },
    muted: false,
  };
}

function clone<T>(v: T): T {
  return JSON.parse(JSON.stringify(v)) as T;
}

export class FakeWritePort implements TuningWritePort {
  channels: ChannelSnapshot[];
  state: DeviceState = {
    connected: true,
    model: 7,
    deviceId: 3,
    nodeId: 0,
    serialNumber: 'QZ-0001',
    selectedPreset: 0,
    connectionGeneration: 1,
  };
  /** Every write the device applied, in order. */
  readonly applied: FakeWrite[] = [];
  /** Labels of the groups sent. */
  readonly groups: string[] = [];
  /** Refuses the write for which this returns true (the group stops there). */
  refuse: ((write: FakeWrite, index: number) => boolean) | null = null;
  /** Confirms but does not apply the write for which this returns true. */
  drop: ((write: FakeWrite) => boolean) | null = null;
  /** Per channel, what read-back reports differently from what the device holds. */
  deviations = new Map<number, ReadbackDeviation>();
  /** Called before each read of the exclusive runner (may change the device). */
  beforeRead: ((what: string) => void) | null = null;
  reads = 0;

  private pending: FakeWrite[] | null = null;
  private writeCount = 0;

  constructor(outputs = 8, bands = 10) {
    this.channels = Array.from({ length: outputs }, (_, i) => flatChannel(i, bands));
  }

  deviceState(): DeviceState | null {
    return { ...this.state };
  }
  getOutputChannel(channel: number): ChannelSnapshot | null {
    const c = this.channels[channel];
    return c ? clone(c) : null;
  }
  outputCount(): number {
    return this.channels.length;
  }

  private queue(op: string, channel: number, value: unknown): void {
    const w = { op, channel, value: clone(value) };
    if (this.pending) this.pending.push(w);
    else this.send([w]);
  }

  private send(writes: FakeWrite[]): void {
    for (const w of writes) {
      const index = this.writeCount++;
      if (this.refuse?.(w, index)) throw new Error(`DSP write failed: ${w.op} on OUT ${w.channel + 1} refused`);
      if (this.drop?.(w)) continue;
      this.apply(w);
      this.applied.push(w);
    }
  }

  private apply(w: FakeWrite): void {
    const c = this.channels[w.channel];
    if (!c) throw new Error(`no output ${w.channel}`);
    const v = w.value as never;
    switch (w.op) {
      case 'eq': {
        const { slot, band } = w.value as { slot: number; band: EqBand };
        c.eqBands[slot] = band;
        break;
      }
      case 'hpf':
        c.hpf = v;
        break;
      case 'lpf':
        c.lpf = v;
        break;
      case 'delay':
        c.delay = v;
        break;
      case 'delayBypass':
        c.delayBypass = v;
        break;
      case 'phase':
        c.phase = v;
        break;
      case 'level':
        c.outputLevel = v;
        break;
      case 'mute':
        c.muted = v;
        break;
      case 'bypass': {
        const { parts, slot } = w.value as { parts: ProcessingBypassParts; slot: number | null };
        if (slot !== null && slot !== this.state.selectedPreset) throw new Error('bypass write for another preset');
        c.eqsBypass = parts.eqsBypass;
        c.xoverBypass = parts.xoverBypass;
        c.xoverBypassDirections = { ...parts.xoverBypassDirections };
        break;
      }
      default:
        throw new Error(`unknown write ${w.op}`);
    }
  }

  setOutputEQBand(channel: number, slot: number, band: EqBand): void {
    this.queue('eq', channel, { slot, band });
  }
  setOutputHPF(channel: number, filter: CrossoverFilter): void {
    this.queue('hpf', channel, filter);
  }
  setOutputLPF(channel: number, filter: CrossoverFilter): void {
    this.queue('lpf', channel, filter);
  }
  setOutputDelay(channel: number, samples: number): void {
    this.queue('delay', channel, samples);
  }
  setOutputDelayBypass(channel: number, bypass: boolean): void {
    this.queue('delayBypass', channel, bypass);
  }
  setOutputPhase(channel: number, phase: 0 | 180): void {
    this.queue('phase', channel, phase);
  }
  setOutputLevel(channel: number, db: number): void {
    this.queue('level', channel, db);
  }
  setOutputMute(channel: number, muted: boolean): void {
    this.queue('mute', channel, muted);
  }
  setOutputProcessingBypassesPreservingMask(
    channel: number,
    parts: ProcessingBypassParts,
    expectedSlot: number | null,
  ): void {
    this.queue('bypass', channel, { parts, slot: expectedSlot });
  }

  /** Free slots are flat parametric bands; each band goes to the free slot nearest its frequency. */
  fillEqBands(channel: number, bands: readonly EqBand[]): SlotFillResult {
    const c = this.channels[channel];
    const planned = c.eqBands.map((b) => ({ ...b }));
    const free = new Set(
      planned.map((b, i) => (b.gain === 0 && b.mode === 'Parametric' ? i : -1)).filter((i) => i >= 0),
    );
    let written = 0;
    const details: string[] = [];
    for (const band of bands) {
      const freq = Math.min(20000, Math.max(10, Math.round(band.freq)));
      let best = -1;
      for (const i of free) {
        if (best < 0 || Math.abs(Math.log(planned[i].freq / freq)) < Math.abs(Math.log(planned[best].freq / freq)))
          best = i;
      }
      if (best < 0) {
        details.push(`${freq} Hz: no free EQ slot`);
        continue;
      }
      free.delete(best);
      const b = { freq, gain: band.gain, q: band.q, mode: band.mode };
      planned[best] = b;
      this.setOutputEQBand(channel, best, b);
      written += 1;
    }
    return { written, skipped: bands.length - written, details };
  }

  eqSlotDefaultFrequency(slot: number): number | undefined {
    return STANDARD_BAND_FREQUENCIES[slot];
  }

  runWriteGroup<T>(label: string, build: () => T): Promise<T> {
    if (this.pending)
      return Promise.reject(new Error(`Cannot start ${label}: another hardware write group is being built`));
    const collected: FakeWrite[] = [];
    this.pending = collected;
    let result: T;
    try {
      result = build();
    } catch (error) {
      return Promise.reject(error);
    } finally {
      this.pending = null;
    }
    this.groups.push(label);
    return Promise.resolve().then(() => {
      this.send(collected);
      return result;
    });
  }

  guards: Array<{ model: number | null; serialNumber: string | null; presetSlot: number | null }> = [];
  enqueueTargetBindingGuard(guard: {
    model: number | null;
    serialNumber: string | null;
    presetSlot: number | null;
  }): void {
    this.guards.push(guard);
  }

  runExclusive<T>(_label: string, fn: (controller: ProcessingController) => Promise<T>): Promise<T> {
    const read = <V>(what: string, value: () => V): Promise<V> => {
      this.reads += 1;
      this.beforeRead?.(what);
      return Promise.resolve(value());
    };
    const dev = (ch: number): ReadbackDeviation => this.deviations.get(ch) ?? {};
    const record = (f: CrossoverFilter | null, dFreq = 0, dQ = 0): RawCrossoverRecord => {
      const freq = Math.round((f?.freq ?? 0) + dFreq);
      return {
        freqLo: freq & 0xff,
        freqHi: freq >> 8,
        slope: f?.slope ?? 0,
        type: TYPE_CODES[f?.filterType ?? 'Butterworth'] ?? 3,
        qStep: Math.round((f?.q ?? 0.707) * 10) + dQ,
        bypass: f?.bypass ?? true,
      };
    };
    const controller: ProcessingController = {
      readActiveSlot: () => read('slot', () => this.state.selectedPreset ?? -1),
      readOutputDelays: () =>
        read('delays', () => this.channels.map((c) => c.delay + (dev(c.channelIndex).delaySamples ?? 0))),
      readOutputPhases: () =>
        read('phases', () =>
          this.channels.map((c) => ((c.phase === 180) !== Boolean(dev(c.channelIndex).invertPhase) ? 1 : 0)),
        ),
      readOutputAttenuations: () =>
        read('attenuations', () =>
          this.channels.map((c) => 120 + 2 * (c.outputLevel + (dev(c.channelIndex).levelDb ?? 0))),
        ),
      readCrossoverBypassDirections: () =>
        read('directions', () =>
          this.channels.map((c) => {
            const d = c.xoverBypass ? { lpf: true, hpf: true } : { ...c.xoverBypassDirections };
            return dev(c.channelIndex).flipDirections ? { lpf: !d.lpf, hpf: !d.hpf } : d;
          }),
        ),
      readCrossovers: () =>
        read('crossovers', () =>
          this.channels.map((c) => {
            const d = dev(c.channelIndex);
            return [record(c.lpf, d.lpfFreqHz, d.qSteps), record(c.hpf, d.hpfFreqHz, d.qSteps)];
          }),
        ),
    };
    return fn(controller);
  }
}

/** The fake amplifier's EQ slots as a strict read-back reports them, `skew` dB off on the active ones. */
export const fakeEqReader =
  (port: FakeWritePort, skew = 0) =>
  async (ch: number) => ({
    presetSlot: 0,
    channelIndex: ch,
    eqsBypass: port.channels[ch].eqsBypass,
    activeMask: 0,
    slots: port.channels[ch].eqBands.map((b, i) => ({
      slotIndex: i,
      active: b.gain !== 0,
      freq: b.freq,
      gain: b.gain + (b.gain !== 0 ? skew : 0),
      q: b.q,
      mode: String(b.mode),
      wireType: 0,
    })),
  });
