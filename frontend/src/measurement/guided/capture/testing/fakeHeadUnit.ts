/**
 * A head unit playing the sweep program into a car, for capture tests: the
 * host's sequence records one cycle per segment, hears the speaker whose
 * output is open at that moment (its arrival plus the clock drift grown
 * since the first cycle), announces each recorded cycle and waits for the
 * front end to switch the outputs and confirm before the next.
 */
import type { CaptureServices } from '../captureRoutines';
import type { FakeCaptureDsp } from './fakeCaptureDsp';

type Obj = Record<string, unknown>;

/** Window of each segment's impulse and emit reference, samples. */
export const HEAD_UNIT_WINDOW = 32768;
/** Where the program's emit reference sits in each window (0.1 s at 48 kHz). */
export const EMIT_AT = 4800;
const CYCLE = 1_104_000;

export interface HeadUnitCar {
  /** Arrival of each output's speaker after the emit reference, samples. */
  arrivals: Record<number, number>;
  /** Clock drift added per cycle, samples. */
  driftPerCycle?: number;
  /** The host fails the sequence with this message. */
  failure?: string;
  /** Segments the host returns (default: as many as asked). */
  returned?: (count: number) => number;
  /** The phase the host computes for a cycle (default: a usable one). */
  phase?: (index: number) => number[];
  /** Called after a cycle was recorded (before the switch), e.g. to cancel. */
  afterCycle?: (index: number) => void;
}

const spike = (at: number, sign = 1) => {
  const list = new Array<number>(HEAD_UNIT_WINDOW).fill(0);
  if (at >= 0 && at < HEAD_UNIT_WINDOW) list[at] = sign;
  return list;
};

export function withHeadUnit(s: CaptureServices, dsp: Pick<FakeCaptureDsp, 'mutes'>, car: HeadUnitCar) {
  const calls: Obj[] = [];
  const openDuring: number[][] = [];
  const continued: string[] = [];
  const handlers = new Set<(e: { index: number; total: number }) => void>();
  let release: (() => void) | null = null;
  s.signal.onSweepSegment = (h) => void handlers.add(h);
  s.signal.offSweepSegment = (h) => void handlers.delete(h);
  s.signal.continueSweepSequence = async (id) => {
    continued.push(String(id));
    release?.();
  };
  s.signal.runOemSweepSequence = async (options) => {
    calls.push(options);
    if (car.failure) throw new Error(car.failure);
    const count = Number(options.count);
    const segments: Obj[] = [];
    for (let k = 0; k < count; k++) {
      const open = dsp.mutes().flatMap((muted, i) => (muted ? [] : [i]));
      openDuring.push(open);
      const heard = open.find((c) => car.arrivals[c] !== undefined);
      const arrival = heard === undefined ? null : car.arrivals[heard] + (car.driftPerCycle ?? 0) * k;
      segments.push({
        impulse_response: arrival === null ? spike(-1) : spike(EMIT_AT + Math.round(arrival)),
        loopback_impulse: spike(EMIT_AT),
        frequencies: [10, 100, 1000, 10000, 30000],
        magnitude: [-20, -3, 0, -2, -40],
        phase: car.phase ? car.phase(k) : [0, 0.5, 1, 1.5, 2],
        sample_rate: 48000,
        bin_count: 5,
        timing_emit_sample: k * CYCLE,
      });
      car.afterCycle?.(k);
      const next = new Promise<void>((resolve) => (release = resolve));
      for (const h of [...handlers]) h({ index: k, total: count });
      await next;
    }
    return segments.slice(0, car.returned ? car.returned(count) : count);
  };
  return { calls, openDuring, continued };
}
