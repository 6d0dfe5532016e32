/** Band-limited impulses of drivers with known arrivals, heard through known filters at 96 kHz. */
import { filterSignal } from '@/dsp';

/** A driver heard at `arrival` samples (fractional: windowed sinc) through its crossover. */
export function driverImpulse(arrival: number, sections: Parameters<typeof filterSignal>[0], sign = 1, n = 8192) {
  const x = new Array<number>(n).fill(0);
  for (let i = Math.max(0, Math.floor(arrival) - 48); i <= Math.min(n - 1, Math.floor(arrival) + 48); i++) {
    const t = i - arrival;
    const sinc = t === 0 ? 1 : Math.sin(Math.PI * t) / (Math.PI * t);
    x[i] = sign * sinc * (0.5 + 0.5 * Math.cos((Math.PI * t) / 49));
  }
  return filterSignal(sections, x);
}
