/**
 * Demo input meters for the input LEVEL page without hardware: every 80 ms
 * each meter may pick a new target, moves toward it with a little noise, and
 * the values are published as the engine's input meters. A connection stops
 * the demo and publishes silence.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';

export const DEMO_METER_INTERVAL_MS = 80;
export const SILENT_METERS_DB = -100;

export interface DemoMeter {
  value: number;
  target: number;
}

/** One step of one meter: a new target with probability 0.1, 15 % toward it, ±1 dB noise, within −60..0. */
export function demoMeterStep(meter: DemoMeter, random: () => number): DemoMeter {
  const target = random() < 0.1 ? -45 + random() * 35 : meter.target;
  const moved = meter.value + (target - meter.value) * 0.15 + (random() * 2 - 1);
  return { value: Math.min(0, Math.max(-60, moved)), target };
}

/** Runs the demo on the engine's input meters while it is not connected; returns the stop. */
export function startDemoInputMeters(
  engine: Pick<DSP, 'connected' | 'on' | 'getState' | 'storeInputMeters'>,
  random: () => number = Math.random,
): () => void {
  const count = engine.getState().inputMeters.length;
  let meters: DemoMeter[] = Array.from({ length: count }, () => ({ value: -60, target: -30 }));
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer) clearInterval(timer);
    timer = null;
  };
  const start = () => {
    if (timer || engine.connected) return;
    timer = setInterval(() => {
      meters = meters.map((m) => demoMeterStep(m, random));
      engine.storeInputMeters(meters.map((m) => m.value));
    }, DEMO_METER_INTERVAL_MS);
  };
  const off = engine.on('connected', ({ connected }) => {
    if (!connected) return start();
    if (!timer) return;
    stop();
    engine.storeInputMeters(new Array<number>(count).fill(SILENT_METERS_DB));
  });
  start();
  return () => {
    off();
    stop();
  };
}
