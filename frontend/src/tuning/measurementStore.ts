/**
 * The in-memory measurement library of a window: immutable measurements
 * with their trace colours, groups whose parent shows the power average of
 * its members, tags, queries and a JSON export.
 */
import {
  applyWeighting,
  interpolateLog,
  groupDelayMs,
  unwrapPhase,
  applyTimeGate,
  irToFrequencyResponse,
  mergeResponses,
  minimumPhase,
  type WindowType,
} from '@/measurement';

function phaseUnwrapDeg(phaseDeg: readonly number[]): number[] {
  return unwrapPhase(phaseDeg.map((p) => (p * Math.PI) / 180)).map((p) => (p * 180) / Math.PI);
}

export const MEASUREMENT_PALETTE = [
  '#ff8451',
  '#51b4ff',
  '#4caf50',
  '#ff5252',
  '#ab47bc',
  '#ffca28',
  '#26a69a',
  '#ec407a',
  '#7e57c2',
  '#66bb6a',
] as const;

export interface MeasurementData {
  frequencyResponse: { freq: number[]; magnitude: number[]; phase: number[] };
  impulseResponse?: number[];
  sampleRate?: number;
}

export interface MeasurementFields {
  id: number;
  name: string;
  type: string;
  timestamp: number;
  color: string;
  visible: boolean;
  data: MeasurementData;
  config: Record<string, unknown>;
  childIds: number[];
  parentId: number | null;
  includedInAvg: boolean;
  sourceName: string;
}

/** One measurement; every change returns a new one. */
export class Measurement implements Readonly<MeasurementFields> {
  readonly id!: number;
  readonly name!: string;
  readonly type!: string;
  readonly timestamp!: number;
  readonly color!: string;
  readonly visible!: boolean;
  readonly data!: MeasurementData;
  readonly config!: Record<string, unknown>;
  readonly childIds!: number[];
  readonly parentId!: number | null;
  readonly includedInAvg!: boolean;
  readonly sourceName!: string;

  constructor(fields: MeasurementFields) {
    Object.assign(this, fields);
    Object.freeze(this);
  }

  private with(patch: Partial<MeasurementFields>): Measurement {
    return new Measurement({ ...this.toJSON(), ...patch });
  }

  get hasPhase(): boolean {
    return this.data.frequencyResponse.phase.length > 0;
  }
  get isParent(): boolean {
    return this.childIds.length > 0;
  }

  withName(name: string): Measurement {
    return this.with({ name });
  }
  withColor(color: string): Measurement {
    return this.with({ color });
  }
  withVisibility(visible: boolean): Measurement {
    return this.with({ visible });
  }
  withConfig(config: Record<string, unknown>): Measurement {
    return this.with({ config: { ...this.config, ...config } });
  }
  withData(data: Partial<MeasurementData>): Measurement {
    return this.with({ data: { ...this.data, ...data } });
  }
  withIncludedInAvg(includedInAvg: boolean): Measurement {
    return this.with({ includedInAvg });
  }
  withChildIds(childIds: number[]): Measurement {
    return this.with({ childIds: [...childIds] });
  }
  private withResponse(fr: Partial<MeasurementData['frequencyResponse']>): Measurement {
    return this.withData({ frequencyResponse: { ...this.data.frequencyResponse, ...fr } });
  }

  weighted(name: string): Measurement {
    const { freq, magnitude } = this.data.frequencyResponse;
    return this.withResponse({ magnitude: applyWeighting(freq, magnitude, name) });
  }
  interpolateTo(frequencies: number[]): Measurement {
    const { freq, magnitude, phase } = this.data.frequencyResponse;
    return this.withResponse({
      freq: [...frequencies],
      magnitude: interpolateLog(freq, magnitude, frequencies),
      phase: phase.length ? interpolateLog(freq, phaseUnwrapDeg(phase), frequencies) : [],
    });
  }
  unwrapPhase(): number[] {
    return this.hasPhase ? phaseUnwrapDeg(this.data.frequencyResponse.phase) : [];
  }
  groupDelay(): { freq: number[]; delay: number[] } {
    const { freq } = this.data.frequencyResponse;
    if (!this.hasPhase || freq.length === 0) return { freq: [], delay: [] };
    const rad = this.unwrapPhase().map((p) => (p * Math.PI) / 180);
    const delay = groupDelayMs(rad, freq);
    return delay.length ? { freq: [...freq], delay } : { freq: [], delay: [] };
  }
  gated(windowMs: number, type: WindowType = 'tukey'): Measurement {
    const ir = this.data.impulseResponse;
    if (!ir || ir.length === 0) return this;
    const fs = this.data.sampleRate || 48000;
    return this.withResponse(irToFrequencyResponse(applyTimeGate(ir, fs, { windowMs, windowType: type }), fs));
  }
  toMinimumPhase(): Measurement {
    const { freq, magnitude } = this.data.frequencyResponse;
    return this.withResponse({ phase: minimumPhase(freq, magnitude, this.data.sampleRate || 48000) });
  }
  mergedPhase(crossoverHz: number, windowMs: number, type: WindowType = 'tukey'): Measurement {
    const g = this.gated(windowMs, type);
    if (g === this) return this;
    return this.withResponse(mergeResponses(this.data.frequencyResponse, g.data.frequencyResponse, crossoverHz));
  }

  toJSON(): MeasurementFields {
    return {
      id: this.id,
      name: this.name,
      type: this.type,
      timestamp: this.timestamp,
      color: this.color,
      visible: this.visible,
      data: this.data,
      config: this.config,
      childIds: this.childIds,
      parentId: this.parentId,
      includedInAvg: this.includedInAvg,
      sourceName: this.sourceName,
    };
  }
  static fromJSON(fields: MeasurementFields): Measurement {
    return new Measurement(fields);
  }
}

export interface MeasurementInput {
  name: string;
  type?: string;
  data: MeasurementData;
  config?: Record<string, unknown>;
  channel?: number;
  tags?: string[];
  positionLabel?: string;
  sourceName?: string;
}

export interface MeasurementQuery {
  topLevelOnly?: boolean;
  type?: string;
  channel?: number;
  tag?: string;
}

type StoreEvent = 'add' | 'remove' | 'change';
type Listener = (snapshot: readonly Measurement[]) => void;

/**
 * Power average of the counted children per bin. A bin is divided by the
 * number of children that have it, so a shorter child never pulls the bins
 * it lacks down.
 */
export function groupAverage(children: readonly Measurement[]): MeasurementData {
  const counted = children.filter((c) => c.includedInAvg);
  if (counted.length === 0) return { frequencyResponse: { freq: [], magnitude: [], phase: [] } };
  const first = counted[0];
  const freq = [...first.data.frequencyResponse.freq];
  const magnitude = freq.map((_, i) => {
    let power = 0;
    let n = 0;
    for (const c of counted) {
      const m = c.data.frequencyResponse.magnitude[i];
      if (m === undefined || !Number.isFinite(m)) continue;
      power += 10 ** (m / 10);
      n += 1;
    }
    return n > 0 && power > 0 ? 10 * Math.log10(power / n) : -100;
  });
  return { frequencyResponse: { freq, magnitude, phase: [] }, sampleRate: first.data.sampleRate };
}

export class MeasurementStore {
  private items = new Map<number, Measurement>();
  private nextId = 1;
  private snapshot: readonly Measurement[] = Object.freeze([]);
  private listeners = new Map<StoreEvent, Set<Listener>>();

  constructor(private readonly now: () => number = () => Date.now()) {}

  private emit(...events: StoreEvent[]): void {
    this.snapshot = Object.freeze([...this.items.values()]);
    for (const e of events) for (const l of [...(this.listeners.get(e) ?? [])]) l(this.snapshot);
  }

  private build(
    input: MeasurementInput,
    id: number,
    color: string,
    extra: Partial<MeasurementFields> = {},
  ): Measurement {
    const config: Record<string, unknown> = { ...(input.config ?? {}) };
    if (input.channel !== undefined) config.channel = input.channel;
    if (input.tags !== undefined) config.tags = [...input.tags];
    if (input.positionLabel !== undefined) config.positionLabel = input.positionLabel;
    return new Measurement({
      id,
      name: input.name,
      type: input.type ?? 'rta',
      timestamp: this.now(),
      color,
      visible: true,
      data: input.data,
      config,
      childIds: [],
      parentId: null,
      includedInAvg: true,
      sourceName: input.sourceName ?? '',
      ...extra,
    });
  }

  add(input: MeasurementInput): Measurement {
    const m = this.build(input, this.nextId++, MEASUREMENT_PALETTE[this.items.size % 10]);
    this.items.set(m.id, m);
    this.emit('add', 'change');
    return m;
  }

  addGroup(
    parent: MeasurementInput,
    children: readonly MeasurementInput[],
  ): { parent: Measurement; children: Measurement[] } {
    const size = this.items.size;
    const parentId = this.nextId++;
    const timestamp = this.now();
    const kids = children.map((c, k) =>
      this.build(c, this.nextId++, MEASUREMENT_PALETTE[(size + k + 1) % 10], { visible: false, parentId, timestamp }),
    );
    const p = this.build(parent, parentId, MEASUREMENT_PALETTE[size % 10], {
      childIds: kids.map((k) => k.id),
      timestamp,
    }).withConfig({ micMode: 'all' });
    const withAvg = p.withData(groupAverage(kids));
    this.items.set(parentId, withAvg);
    for (const k of kids) this.items.set(k.id, k);
    this.emit('add', 'change');
    return { parent: withAvg, children: kids };
  }

  remove(id: number): void {
    const m = this.items.get(id);
    if (!m) return;
    if (m.isParent) for (const c of m.childIds) this.items.delete(c);
    this.items.delete(id);
    if (m.parentId !== null) {
      const parent = this.items.get(m.parentId);
      if (parent) {
        const rest = parent.childIds.filter((c) => c !== id);
        if (rest.length === 0) this.items.delete(parent.id);
        else
          this.items.set(
            parent.id,
            parent.withChildIds(rest).withData(groupAverage(rest.map((c) => this.items.get(c) as Measurement))),
          );
      }
    }
    this.emit('remove', 'change');
  }

  get(id: number): Measurement | undefined {
    return this.items.get(id);
  }
  getAll(): Measurement[] {
    return [...this.items.values()];
  }
  getTopLevel(): Measurement[] {
    return this.getAll().filter((m) => m.parentId === null);
  }
  getVisible(): Measurement[] {
    return this.getAll().filter((m) => m.visible);
  }
  getWithPhase(): Measurement[] {
    return this.getAll().filter((m) => m.hasPhase);
  }
  getChildren(id: number): Measurement[] {
    return (this.items.get(id)?.childIds ?? [])
      .map((c) => this.items.get(c))
      .filter((m): m is Measurement => Boolean(m));
  }
  findByChannel(channel: number): Measurement[] {
    return this.query({ channel });
  }
  findByTag(tag: string): Measurement[] {
    return this.query({ tag });
  }
  query(q: MeasurementQuery): Measurement[] {
    return this.getAll()
      .filter(
        (m) =>
          (!q.topLevelOnly || m.parentId === null) &&
          (q.type === undefined || m.type === q.type) &&
          (q.channel === undefined || m.config.channel === q.channel) &&
          (q.tag === undefined || (Array.isArray(m.config.tags) && (m.config.tags as unknown[]).includes(q.tag))),
      )
      .sort((a, b) => b.timestamp - a.timestamp);
  }
  latestFor(q: MeasurementQuery): Measurement | undefined {
    return this.query(q)[0];
  }

  private replace(id: number, f: (m: Measurement) => Measurement): void {
    const m = this.items.get(id);
    if (!m) return;
    this.items.set(id, f(m));
    this.emit('change');
  }
  setMeta(id: number, meta: { channel?: number; tags?: string[]; positionLabel?: string }): void {
    const patch: Record<string, unknown> = {};
    if (meta.channel !== undefined) patch.channel = meta.channel;
    if (meta.tags !== undefined) patch.tags = [...meta.tags];
    if (meta.positionLabel !== undefined) patch.positionLabel = meta.positionLabel;
    this.replace(id, (m) => m.withConfig(patch));
  }
  addTag(id: number, tag: string): void {
    this.replace(id, (m) => {
      const tags = Array.isArray(m.config.tags) ? (m.config.tags as string[]) : [];
      return tags.includes(tag) ? m : m.withConfig({ tags: [...tags, tag] });
    });
  }
  toggleChildInclusion(id: number): void {
    const child = this.items.get(id);
    if (!child || child.parentId === null) return;
    this.items.set(id, child.withIncludedInAvg(!child.includedInAvg));
    const parent = this.items.get(child.parentId);
    if (parent) this.items.set(parent.id, parent.withData(groupAverage(this.getChildren(parent.id))));
    this.emit('change');
  }
  rename(id: number, name: string): void {
    this.replace(id, (m) => m.withName(name));
  }
  toggleVisibility(id: number): void {
    this.replace(id, (m) => m.withVisibility(!m.visible));
  }
  update(id: number, patch: { data?: Partial<MeasurementData>; config?: Record<string, unknown> }): void {
    this.replace(id, (m) => {
      let next = m;
      if (patch.data) next = next.withData(patch.data);
      if (patch.config) next = next.withConfig(patch.config);
      return next;
    });
  }
  clear(): void {
    this.items.clear();
    this.emit('remove', 'change');
  }

  exportJSON(): string {
    return JSON.stringify(
      {
        version: 1,
        exportedAt: new Date(this.now()).toISOString(),
        measurements: this.getAll().map((m) => m.toJSON()),
      },
      null,
      2,
    );
  }
  importJSON(text: string): Measurement[] {
    const parsed = JSON.parse(text) as unknown;
    const list = Array.isArray(parsed) ? parsed : (parsed as { measurements?: unknown })?.measurements;
    if (!Array.isArray(list)) return [];
    return list
      .filter(
        (e): e is MeasurementFields =>
          typeof e === 'object' && e !== null && typeof (e as MeasurementFields).data === 'object',
      )
      .map((e) =>
        this.add({ name: String(e.name ?? ''), type: e.type ?? 'rta', data: e.data, config: e.config ?? {} }),
      );
  }

  on(event: StoreEvent, listener: Listener): void {
    const set = this.listeners.get(event) ?? new Set<Listener>();
    set.add(listener);
    this.listeners.set(event, set);
  }
  off(event: StoreEvent, listener: Listener): void {
    this.listeners.get(event)?.delete(listener);
  }
  subscribe(listener: Listener): () => void {
    this.on('change', listener);
    return () => this.off('change', listener);
  }
  getSnapshot(): readonly Measurement[] {
    return this.snapshot;
  }
}
