/**
 * The captured output channel as the solvers receive it, and the checks that
 * keep degenerate input (no impulse, silence, NaN) from reaching a setting.
 */
import type { CrossoverFilter } from '@/dsp';
import type { Crossover, PeqBandLike } from './transitionAlignment';

export interface SolverMeasurement {
  channelIndex: number;
  speakerType?: string;
  speakerLabel?: string;
  result?: {
    impulse_response?: number[];
    sample_rate?: number;
    loopback_impulse?: number[] | null;
    timing_reference?: { relativeArrivalSamples?: number } | null;
  };
  measurementTransfer?: { crossover?: Crossover | null } | null;
  measurementCrossover?: Crossover | null;
  preExistingDelaySamples?: number;
  altResults?: Array<{ position?: string; impulse_response?: number[]; loopback_impulse?: number[] | null }>;
}

export interface CrossoverTransition {
  lowChannel: number;
  highChannel: number;
  fc: number;
  groupId?: string;
  [key: string]: unknown;
}

export type ImpulseProblem = 'missing' | 'non-finite' | 'silent';

/** Why an impulse cannot be used (null when it can): absent, with NaN or infinite samples, or silent. */
export function impulseProblem(ir: ArrayLike<number> | null | undefined): ImpulseProblem | null {
  if (!ir || ir.length < 2) return 'missing';
  let peak = 0;
  for (let i = 0; i < ir.length; i++) {
    const v = ir[i];
    if (typeof v !== 'number' || !Number.isFinite(v)) return 'non-finite';
    peak = Math.max(peak, Math.abs(v));
  }
  return peak > 1e-9 ? null : 'silent';
}

export const impulseOf = (m: SolverMeasurement | undefined): number[] | null =>
  Array.isArray(m?.result?.impulse_response) ? m.result.impulse_response : null;

export const sampleRateOf = (m: SolverMeasurement | undefined): number | null => {
  const r = m?.result?.sample_rate;
  return typeof r === 'number' && Number.isFinite(r) && r > 0 ? r : null;
};

export const loopbackOf = (m: SolverMeasurement | undefined): number[] | null =>
  Array.isArray(m?.result?.loopback_impulse) ? m.result.loopback_impulse : null;

/** The crossover that was active while the channel was measured. */
export const measuredCrossoverOf = (m: SolverMeasurement | undefined): Crossover | null =>
  m?.measurementTransfer?.crossover ?? m?.measurementCrossover ?? null;

export const measurementLabel = (m: SolverMeasurement | undefined): string => m?.speakerType ?? m?.speakerLabel ?? '';

/** A channel's planned EQ as peaking bands. */
export function eqBandsOf(results: unknown, channel: number): PeqBandLike[] {
  const r = (results as Record<string, { filters?: PeqBandLike[] }> | null | undefined)?.[channel];
  return Array.isArray(r?.filters)
    ? r.filters.filter((b) => Number.isFinite(b?.f0) && Number.isFinite(b?.gainDb) && Number.isFinite(b?.Q))
    : [];
}

/** A filter with its low- or high-pass replaced, keeping the other leg of the measured crossover. */
export function withLeg(measured: Crossover | null, leg: 'hpf' | 'lpf', filter: CrossoverFilter): Crossover {
  return { hpf: measured?.hpf ?? null, lpf: measured?.lpf ?? null, [leg]: filter };
}
