/** Reference-counted polling of a device's input and output level meters. */

export interface MeterController {
  getInputRMS(): Promise<Uint8Array | number[]>;
  getOutputRMS(): Promise<Uint8Array | number[]>;
}

export interface MeterPollerDeps {
  intervalMs(): number;
  getController(): MeterController | null | undefined;
  onInputRms(bytes: Uint8Array | number[]): void;
  onOutputRms(bytes: Uint8Array | number[]): void;
}

type Side = 'input' | 'output';

interface SideState {
  count: number;
  timer: ReturnType<typeof setInterval> | null;
  /** The poll in flight, if any. */
  running: object | null;
  generation: number;
}

export class MeterPoller {
  private readonly sides: Record<Side, SideState> = {
    input: { count: 0, timer: null, running: null, generation: 0 },
    output: { count: 0, timer: null, running: null, generation: 0 },
  };

  constructor(private readonly deps: MeterPollerDeps) {}

  enableInput(): void {
    this.enable('input');
  }

  disableInput(): void {
    this.disable('input');
  }

  enableOutput(): void {
    this.enable('output');
  }

  disableOutput(): void {
    this.disable('output');
  }

  /** Stops both sides and forgets every count and running poll. */
  reset(): void {
    for (const side of ['input', 'output'] as const) {
      const state = this.sides[side];
      this.stop(state);
      state.count = 0;
      state.running = null;
    }
  }

  private enable(side: Side): void {
    const state = this.sides[side];
    state.count += 1;
    if (state.count !== 1) return;
    state.timer = setInterval(() => void this.poll(side), this.deps.intervalMs());
    void this.poll(side);
  }

  private disable(side: Side): void {
    const state = this.sides[side];
    if (state.count === 0) return;
    state.count -= 1;
    if (state.count === 0) this.stop(state);
  }

  private stop(state: SideState): void {
    if (state.timer !== null) clearInterval(state.timer);
    state.timer = null;
    state.generation += 1;
  }

  private async poll(side: Side): Promise<void> {
    const state = this.sides[side];
    if (state.running) return;
    const controller = this.deps.getController();
    if (!controller) return;
    const generation = state.generation;
    const token = {};
    state.running = token;
    try {
      const bytes = side === 'input' ? await controller.getInputRMS() : await controller.getOutputRMS();
      if (state.generation !== generation) return;
      if (side === 'input') this.deps.onInputRms(bytes);
      else this.deps.onOutputRms(bytes);
    } catch {
      // A missed meter reading is replaced by the next poll.
    } finally {
      if (state.running === token) state.running = null;
    }
  }
}
