/**
 * The engine's copies of the four preset slots, the lazy-EQ bookkeeping of
 * the running slot and the tracker that recognises the echo of the engine's
 * own slot loads.
 */
import { MAX_PRESETS } from '@/devices/zuno/qz/protocol/constants';
import {
  cloneInput,
  cloneOutput,
  cloneRouting,
  type InputChannel,
  type OutputChannel,
  type QzDeviceState,
} from './state';

export interface PresetData {
  outputChannels: OutputChannel[];
  inputChannels: InputChannel[];
  routingMatrix: number[][];
  analogInputType: number;
  digitalForce: number;
  digitalPriority: number;
}

export interface SlotCopy {
  data: PresetData;
  /**
   * The slot is used on the amplifier but its values were never read: the
   * data are only a stand-in and must not be shown as the slot's contents.
   */
  placeholder: boolean;
}

export function presetDataOf(state: Pick<QzDeviceState, keyof PresetData>): PresetData {
  return {
    outputChannels: state.outputChannels.map(cloneOutput),
    inputChannels: state.inputChannels.map(cloneInput),
    routingMatrix: cloneRouting(state.routingMatrix),
    analogInputType: state.analogInputType,
    digitalForce: state.digitalForce,
    digitalPriority: state.digitalPriority,
  };
}

export const clonePresetData = (data: PresetData): PresetData => presetDataOf(data);

/** Milliseconds an own load stays recognisable after its command settled. */
export const LATE_MS = 5000;

interface OwnLoad {
  slot: number;
  /** Null until the command settled. */
  until: number | null;
}

export class OwnLoadTracker {
  private records: OwnLoad[] = [];

  constructor(private readonly now: () => number) {}

  /** Records a slot load or reset the engine is about to send; the returned function marks it settled. */
  record(slot: number): () => void {
    const entry: OwnLoad = { slot, until: null };
    this.records.push(entry);
    return () => {
      if (entry.until === null) entry.until = this.now() + LATE_MS;
    };
  }

  /** Sends a slot load or reset as an own one: its echo from the amplifier is not taken for a foreign load. */
  async around<T>(slot: number, send: () => Promise<T>): Promise<T> {
    const settled = this.record(slot);
    try {
      return await send();
    } finally {
      settled();
    }
  }

  /** Consumes the oldest live record of the slot; true when the notification is the echo of an own load. */
  consume(slot: number): boolean {
    const now = this.now();
    this.records = this.records.filter((r) => r.until === null || r.until >= now);
    const index = this.records.findIndex((r) => r.slot === slot);
    if (index < 0) return false;
    this.records.splice(index, 1);
    return true;
  }

  clear(): void {
    this.records = [];
  }

  get size(): number {
    return this.records.length;
  }
}

export class QzPresetStore {
  private readonly copies = new Map<number, SlotCopy>();
  slotOccupancyUnknown = false;
  /** "out-{ch}-{slot}" / "in-{ch}-{slot}" of the channels whose EQ was read for the running slot load. */
  readonly loadedEq = new Set<string>();
  outputEqMasks: number[] | null = null;
  inputEqMasks: number[] | null = null;
  /** Settles when the running preset load ends. */
  loadPromise: Promise<void> | null = null;
  slotEpoch = 0;
  loadsInFlight = 0;
  savesInFlight = 0;
  wizardWritesInFlight = 0;
  /** Foreign preset changes seen while a save ran. */
  foreignDuringSave: Array<{ slot: number; kind: 'reloaded' | 'switched' }> = [];
  liveSlot = 0;
  readonly ownLoads: OwnLoadTracker;

  constructor(now: () => number) {
    this.ownLoads = new OwnLoadTracker(now);
  }

  has(slot: number): boolean {
    return this.copies.has(slot);
  }

  get(slot: number): SlotCopy | undefined {
    return this.copies.get(slot);
  }

  isPlaceholder(slot: number): boolean {
    return this.copies.get(slot)?.placeholder ?? false;
  }

  set(slot: number, data: PresetData, placeholder = false): void {
    if (!Number.isInteger(slot) || slot < 0 || slot >= MAX_PRESETS) return;
    this.copies.set(slot, { data: clonePresetData(data), placeholder });
  }

  delete(slot: number): void {
    this.copies.delete(slot);
  }

  clear(): void {
    this.copies.clear();
  }

  usedSlots(): number[] {
    return [...this.copies.keys()].sort((a, b) => a - b);
  }

  clearEqCache(): void {
    this.loadedEq.clear();
    this.outputEqMasks = null;
    this.inputEqMasks = null;
  }

  get busy(): boolean {
    return this.loadsInFlight > 0 || this.savesInFlight > 0 || this.wizardWritesInFlight > 0;
  }
}

export const outEqKey = (ch: number, slot: number): string => `out-${ch}-${slot}`;
export const inEqKey = (ch: number, slot: number): string => `in-${ch}-${slot}`;
