/**
 * A stand-in for the host's capture-only sweep on the simulated amplifier: it
 * builds each routed input's impulse from the amplifier's present RTA routing
 * and input delays and from where the head unit's signal arrives, so a
 * verification capture sees what the measurement wrote.
 */
import type { EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { HOST_COMMANDS } from '@/platform';
import type { SweepOptions, SweepProgress, SweepResult } from '@/platform';
import type { DelaySignal } from '../inputDelayRun';

const LENGTH = 4096;

/** The keys the host's capture-only command refuses to run without, from its command table. */
const REQUIRED = HOST_COMMANDS.run_capture_only_measurement.args
  .split(' ')
  .filter((arg) => !arg.endsWith('?'))
  .map((arg) => arg.split(':')[0]);
const BASE = 1000;

/** Arrival (48 kHz samples, later positive) and polarity of each input at the head unit. */
export interface Wiring {
  arrival: number[];
  inverted?: number[];
  peak?: number;
}

export function fakeCapture(rig: EngineRig, wiring: Wiring, hooks: { onCapture?: (id: string) => void } = {}) {
  const listeners = new Set<(p: SweepProgress) => void>();
  const seen: Array<{
    routing: number[];
    delays: number[];
    attenuations: number[];
    analogType: number;
    eq: string;
    eqBypass: number[];
  }> = [];
  const cancelled: string[] = [];
  const impulse = (input: number, delays: readonly number[]) => {
    const ir = Array.from({ length: LENGTH }, (_, i) => 1e-4 * Math.sin(i * 1.7));
    ir[BASE + wiring.arrival[input] + delays[input] / 2] =
      (wiring.inverted?.includes(input) ? -1 : 1) * (wiring.peak ?? 1);
    return ir;
  };
  const signal: DelaySignal = {
    onSweepProgress: (h) => void listeners.add(h),
    offSweepProgress: (h) => void listeners.delete(h),
    cancelSweep: async (id) => void cancelled.push(String(id)),
    runCaptureOnly: async (options: SweepOptions): Promise<SweepResult> => {
      const missing = REQUIRED.find((key) => options[key] === undefined || options[key] === null);
      if (missing) throw new Error(`command run_capture_only_measurement is missing the required key ${missing}`);
      const id = String(options.operationId);
      const [, left, right] = rig.sim.global.rtaRouting;
      const delays = [...rig.sim.activeSlot().inputDelay];
      seen.push({
        routing: [left, right],
        delays,
        attenuations: [...rig.sim.activeSlot().inputAttenuation],
        analogType: rig.sim.activeSlot().analogInputType,
        eq: JSON.stringify(rig.sim.activeSlot().inputEq.slice(0, 4)),
        eqBypass: rig.sim.activeSlot().inputEqBypass.slice(0, 4),
      });
      for (const l of listeners) l({ stage: 'capture', progress: 0.5, operation_id: id });
      hooks.onCapture?.(id);
      await new Promise((r) => setTimeout(r, 1000));
      if (cancelled.includes(id)) throw Object.assign(new Error('sweep cancelled'), { name: 'AbortError' });
      return {
        impulse_response: [],
        frequencies: [],
        magnitude: [],
        phase: [],
        sample_rate: 48000,
        bin_count: 0,
        channels: [{ impulse_response: impulse(left, delays) }, { impulse_response: impulse(right, delays) }],
      };
    },
  };
  return { signal, seen, cancelled };
}
