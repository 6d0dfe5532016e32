/**
 * Preset autosave: every 10 s, while on and connected, the active slot is
 * saved when it has unsaved changes, no other tuner is connected and no
 * measurement holds the outputs; a tick does nothing while a save runs.
 */

export const AUTOSAVE_KEY = 'zuno-autosave';
export const AUTOSAVE_INTERVAL_MS = 10000;

export interface AutosaveDeps {
  enabled(): boolean;
  connected(): boolean;
  activeSlot(): number | null;
  dirty(): boolean;
  peersConnected(): boolean;
  outputsHeld(): boolean;
  save(slot: number): Promise<void>;
  onError(error: unknown): void;
}

export interface IntervalTimers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const pageTimers: IntervalTimers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export class Autosave {
  private handle: unknown = null;
  private saving = false;

  constructor(
    private readonly deps: AutosaveDeps,
    private readonly timers: IntervalTimers = pageTimers,
  ) {}

  start(): void {
    if (this.handle !== null) return;
    this.handle = this.timers.setInterval(() => void this.tick(), AUTOSAVE_INTERVAL_MS);
  }

  stop(): void {
    if (this.handle === null) return;
    this.timers.clearInterval(this.handle);
    this.handle = null;
  }

  async tick(): Promise<void> {
    const d = this.deps;
    if (this.saving || !d.enabled() || !d.connected()) return;
    const slot = d.activeSlot();
    if (slot === null || !d.dirty() || d.peersConnected() || d.outputsHeld()) return;
    this.saving = true;
    try {
      await d.save(slot);
    } catch (error) {
      d.onError(error);
    } finally {
      this.saving = false;
    }
  }
}

/** Whether autosave is on ("1"; anything else is off). */
export function readAutosave(storage: Pick<Storage, 'getItem'> | null): boolean {
  try {
    return storage?.getItem(AUTOSAVE_KEY) === '1';
  } catch {
    return false;
  }
}

export function writeAutosave(storage: Pick<Storage, 'setItem'> | null, on: boolean): void {
  try {
    storage?.setItem(AUTOSAVE_KEY, on ? '1' : '0');
  } catch {
    // The switch still applies to this page.
  }
}
