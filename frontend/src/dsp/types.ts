import type { CrossoverType, EqMode } from '@/catalog';

/** One EQ band as the editors and engines hold it. */
export interface EqBand {
  /** Hz */
  freq: number;
  /** dB */
  gain: number;
  q: number;
  mode: EqMode | string;
}

/** One crossover filter (a high-pass or a low-pass leg). */
export interface CrossoverFilter {
  /** Hz */
  freq: number;
  /** dB per octave; 0 means no filter. */
  slope: number;
  filterType: CrossoverType | string;
  q: number;
  bypass: boolean;
}
