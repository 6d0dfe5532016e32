/**
 * The Source Detect parameters of the selected preset slot: read from the
 * amplifier, edited locally, written per source. The React hook and both
 * editors (user dialog, service rows) share this store.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { onEvents } from '@/devices/zuno/qz/semantics/common';
import {
  DEFAULT_WORDS,
  SOURCE_COUNT,
  decodeSourceDetect,
  defaultSourceDetectValues,
  encodeSourceDetect,
  isUnsupportedError,
  sameValues,
  type SourceDetectValues,
} from './codec';
import type { SourceDetectConfig } from '@/devices/zuno/qz/protocol/commands';

export const UNSUPPORTED_TEXT = 'Firmware predates Source Detect (need ≥ 26.04.60)';

export interface SourceDetectSnapshot {
  values: SourceDetectValues[];
  baseline: SourceDetectValues[];
  dirty: boolean[];
  loading: boolean;
  applying: boolean[];
  error: string | null;
  unsupported: boolean;
}

const four = <T>(make: () => T): T[] => Array.from({ length: SOURCE_COUNT }, make);
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class SourceDetectStore {
  private values = four(defaultSourceDetectValues);
  private baseline = four(defaultSourceDetectValues);
  private applying = four(() => false);
  private loading = false;
  private error: string | null = null;
  private unsupported = false;
  private readRun = 0;
  private snapshotCache: SourceDetectSnapshot | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly stop: () => void;

  constructor(
    private readonly engine: DSP | null,
    private readonly skipRead = false,
  ) {
    this.stop =
      engine && !skipRead
        ? onEvents(engine, ['connected', 'selectedPreset'], () => void this.refresh())
        : () => undefined;
  }

  get active(): boolean {
    return this.engine !== null && !this.skipRead && this.engine.getController() !== null;
  }

  snapshot(): SourceDetectSnapshot {
    if (!this.snapshotCache) {
      this.snapshotCache = {
        values: [...this.values],
        baseline: [...this.baseline],
        dirty: this.values.map((v, i) => !sameValues(v, this.baseline[i])),
        loading: this.loading,
        applying: [...this.applying],
        error: this.error,
        unsupported: this.unsupported,
      };
    }
    return this.snapshotCache;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  dispose(): void {
    this.stop();
    this.listeners.clear();
  }

  private changed(): void {
    this.snapshotCache = null;
    for (const l of [...this.listeners]) l();
  }

  async refresh(): Promise<void> {
    if (!this.active || !this.engine) return;
    const run = ++this.readRun;
    const slot = this.engine.selectedPreset >= 0 ? this.engine.selectedPreset : 0;
    this.loading = true;
    this.changed();
    try {
      const configs = await this.engine.runCommandAsync('getSourceDetect', (c) => c.getSourceDetect(slot), true);
      if (run !== this.readRun) return;
      const decoded = configs.slice(0, SOURCE_COUNT).map(decodeSourceDetect);
      while (decoded.length < SOURCE_COUNT) decoded.push(defaultSourceDetectValues());
      this.values = decoded;
      this.baseline = [...decoded];
      this.unsupported = false;
      this.error = null;
    } catch (e) {
      if (run !== this.readRun) return;
      const text = messageOf(e);
      if (isUnsupportedError(text)) {
        this.unsupported = true;
        this.error = UNSUPPORTED_TEXT;
      } else this.error = text;
    } finally {
      if (run === this.readRun) {
        this.loading = false;
        this.changed();
      }
    }
  }

  edit(source: number, partial: Partial<SourceDetectValues>): void {
    if (!this.values[source]) return;
    this.values = this.values.map((v, i) => (i === source ? { ...v, ...partial } : v));
    this.error = null;
    this.changed();
  }

  revert(source: number): void {
    if (!this.values[source]) return;
    this.values = this.values.map((v, i) => (i === source ? this.baseline[i] : v));
    this.changed();
  }

  apply(source: number): Promise<void> {
    return this.write(source, encodeSourceDetect(this.values[source]));
  }

  resetToDefault(source: number): Promise<void> {
    return this.write(source, {
      threshold: [...DEFAULT_WORDS.threshold],
      hold: [...DEFAULT_WORDS.hold],
      decay: [...DEFAULT_WORDS.decay],
    });
  }

  private async write(source: number, words: SourceDetectConfig): Promise<void> {
    if (!this.engine || !this.values[source] || this.applying[source]) return;
    this.applying = this.applying.map((a, i) => (i === source ? true : a));
    this.changed();
    try {
      await this.engine.runCommandAsync(`setSourceDetect(${source})`, (c) => c.setSourceDetect(source, words));
      const written = decodeSourceDetect(words);
      this.values = this.values.map((v, i) => (i === source ? written : v));
      this.baseline = this.baseline.map((v, i) => (i === source ? written : v));
    } catch (e) {
      this.error = messageOf(e);
    } finally {
      this.applying = this.applying.map((a, i) => (i === source ? false : a));
      this.changed();
    }
  }
}
