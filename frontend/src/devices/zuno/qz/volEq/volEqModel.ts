/**
 * The volume-reactive EQ of one node: the binding table (120 entries, at
 * most 5 per channel), the 16 curves of a preset slot and the live offsets
 * of the shown channel, polled while it has bindings.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  ResponseStatus,
  VR_MAX_CURVES,
  VR_MAX_ENTRIES,
  VR_MAX_PER_CHANNEL,
  VrTarget,
} from '@/devices/zuno/qz/protocol/constants';
import { DeviceStatusError, UnknownCommandError } from '@/devices/zuno/qz/protocol/errors';
import { newVrEntry, type VrCurve, type VrEntry } from '@/devices/zuno/qz/protocol/volEq';
import { cloneCurve, curveValue } from './curves';
import { realTimers, type Timers } from './writeQueue';

export const POLL_MS = 400;
export const TABLE_FULL = 'The binding table is full (120 bands across all channels).';
export const CHANNEL_FULL = `This channel already uses all ${VR_MAX_PER_CHANNEL} volume-reactive bands.`;
export const bandTaken = (band: number) => `Band ${band + 1} on this channel is already volume-reactive.`;

export interface VrScope {
  target: VrTarget;
  channel: number;
}

export interface BandInfo {
  entryIndex: number;
  entry: VrEntry | null;
  deltaStep: number | null;
  levelDb: number | null;
}

/** What the model needs of the engine. */
export type VolEqRunner = Pick<DSP, 'runCommandAsync'>;

const isUnknownCommand = (error: unknown) =>
  error instanceof UnknownCommandError ||
  (error instanceof DeviceStatusError && error.status === ResponseStatus.UnknownCommand);

export class VolEqModel {
  unsupported = false;
  error: string | null = null;
  entries: VrEntry[] = [];
  curves: VrCurve[] = [];
  private live = new Map<number, { deltaStep: number; levelDb: number }>();
  private loadedSlot: number | null = null;
  private loading: { slot: number; promise: Promise<void> } | null = null;
  private scope: VrScope | null = null;
  private pollHandle: unknown = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly runner: VolEqRunner,
    private readonly timers: Timers = realTimers,
  ) {}

  get loaded(): boolean {
    return this.loadedSlot !== null;
  }

  get slot(): number {
    return this.loadedSlot ?? 0;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const l of [...this.listeners]) l();
  }

  load(slot: number, force = false): Promise<void> {
    if (this.unsupported) return Promise.resolve();
    if (this.loading && this.loading.slot === slot) return this.loading.promise;
    if (!force && this.loadedSlot === slot) return Promise.resolve();
    const promise = (async () => {
      try {
        const [entries, curves] = await Promise.all([
          this.runner.runCommandAsync('getVolEqEntries', (c) => c.getVolEqEntries(slot), true),
          this.runner.runCommandAsync('getVolEqCurves', (c) => c.getVolEqCurves(slot), true),
        ]);
        this.entries = entries.slice(0, VR_MAX_ENTRIES);
        while (this.entries.length < VR_MAX_ENTRIES) this.entries.push(newVrEntry());
        this.curves = curves.slice(0, VR_MAX_CURVES);
        while (this.curves.length < VR_MAX_CURVES) this.curves.push({ mode: 0, points: [] });
        this.live.clear();
        this.loadedSlot = slot;
        this.error = null;
      } catch (error) {
        if (isUnknownCommand(error)) this.unsupported = true;
        this.error = error instanceof Error ? error.message : String(error);
        this.stopPolling();
      } finally {
        this.loading = null;
        this.notify();
        this.evaluatePolling();
      }
    })();
    this.loading = { slot, promise };
    return promise;
  }

  setScope(scope: VrScope | null): void {
    this.scope = scope;
    this.evaluatePolling();
  }

  getBandInfo(target: VrTarget, channel: number, band: number): BandInfo {
    const entryIndex = this.entries.findIndex((e) => e.target === target && e.channel === channel && e.band === band);
    if (entryIndex < 0) return { entryIndex: -1, entry: null, deltaStep: null, levelDb: null };
    const live = this.live.get(entryIndex);
    return {
      entryIndex,
      entry: this.entries[entryIndex],
      deltaStep: live?.deltaStep ?? null,
      levelDb: live?.levelDb ?? null,
    };
  }

  channelBindingCount(target: VrTarget, channel: number): number {
    return this.entries.filter((e) => e.target === target && e.channel === channel).length;
  }

  freeSlots(): number {
    return this.entries.filter((e) => e.target === VrTarget.Free).length;
  }

  firstUnusedCurve(): number {
    return this.curves.findIndex((c) => c.points.length === 0);
  }

  previewDelta(curveId: number, level: number): number {
    const curve = this.curves[curveId];
    return curve ? curveValue(curve, level) : 0;
  }

  /** Binds a band; returns the refusal text, or null when written. */
  async bindBand(entry: VrEntry): Promise<string | null> {
    let index = this.entries.findIndex(
      (e) => e.target === entry.target && e.channel === entry.channel && e.band === entry.band,
    );
    if (index < 0) index = this.entries.findIndex((e) => e.target === VrTarget.Free);
    if (index < 0 || index >= VR_MAX_ENTRIES) return TABLE_FULL;
    let others = 0;
    for (let i = 0; i < this.entries.length; i++) {
      const e = this.entries[i];
      if (i === index || e.target !== entry.target || e.channel !== entry.channel) continue;
      if (e.band === entry.band) return bandTaken(entry.band);
      others++;
    }
    if (others >= VR_MAX_PER_CHANNEL) return CHANNEL_FULL;
    const slot = this.slot;
    await this.runner.runCommandAsync('setVolEqEntry', (c) => c.setVolEqEntry(slot, index, entry));
    this.entries = this.entries.map((e, i) => (i === index ? { ...entry } : e));
    this.live.delete(index);
    this.notify();
    this.evaluatePolling();
    return null;
  }

  async unbindBand(target: VrTarget, channel: number, band: number): Promise<void> {
    const index = this.entries.findIndex((e) => e.target === target && e.channel === channel && e.band === band);
    if (index < 0) return;
    const slot = this.slot;
    const free = newVrEntry();
    await this.runner.runCommandAsync('setVolEqEntry', (c) => c.setVolEqEntry(slot, index, free));
    this.entries = this.entries.map((e, i) => (i === index ? free : e));
    this.live.delete(index);
    this.notify();
    this.evaluatePolling();
  }

  async saveCurve(curveId: number, curve: VrCurve): Promise<void> {
    const slot = this.slot;
    await this.runner.runCommandAsync('setVolEqCurve', (c) => c.setVolEqCurve(slot, curveId, curve));
    this.curves = this.curves.map((c, i) => (i === curveId ? cloneCurve(curve) : c));
    this.live.clear();
    this.notify();
  }

  dispose(): void {
    this.stopPolling();
    this.listeners.clear();
  }

  private evaluatePolling(): void {
    const scope = this.scope;
    const wanted =
      !this.unsupported &&
      this.error === null &&
      scope !== null &&
      this.channelBindingCount(scope.target, scope.channel) > 0;
    if (!wanted) this.stopPolling();
    else if (this.pollHandle === null) this.schedulePoll();
  }

  private schedulePoll(): void {
    this.pollHandle = this.timers.setTimeout(() => void this.poll(), POLL_MS);
  }

  private async poll(): Promise<void> {
    const slot = this.slot;
    try {
      const triples = await this.runner.runCommandAsync('getVolEqState', (c) => c.getVolEqState(slot), true);
      for (const t of triples) this.live.set(t.index, { deltaStep: t.deltaStep, levelDb: t.levelDb });
      this.notify();
    } catch {
      // A missed reading is followed by the next one.
    }
    if (this.pollHandle === null) return;
    this.pollHandle = null;
    this.evaluatePolling();
  }

  private stopPolling(): void {
    if (this.pollHandle !== null) this.timers.clearTimeout(this.pollHandle);
    this.pollHandle = null;
  }
}
