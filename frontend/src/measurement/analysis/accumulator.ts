import { dbToPow, POWER_FLOOR_DB, powToDb } from './db';

/**
 * Running power average of dB spectra with a per-bin spread in dB. A frame of
 * another length restarts the average at that length.
 */
export class SpectrumAccumulator {
  private sumPow = new Float64Array(0);
  private sumDb = new Float64Array(0);
  private sumSqDb = new Float64Array(0);
  private frames = 0;

  get count(): number {
    return this.frames;
  }

  get bins(): number {
    return this.sumPow.length;
  }

  reset(bins = this.sumPow.length): void {
    this.sumPow = new Float64Array(bins);
    this.sumDb = new Float64Array(bins);
    this.sumSqDb = new Float64Array(bins);
    this.frames = 0;
  }

  push(levelsDb: ArrayLike<number>): void {
    if (levelsDb.length !== this.sumPow.length) this.reset(levelsDb.length);
    for (let i = 0; i < levelsDb.length; i++) {
      const v = levelsDb[i];
      this.sumPow[i] += dbToPow(v);
      this.sumDb[i] += v;
      this.sumSqDb[i] += v * v;
    }
    this.frames++;
  }

  /** Power mean per bin in dB (−120 where not positive; all −120 before the first frame). */
  meanDb(): number[] {
    const out = new Array<number>(this.sumPow.length).fill(POWER_FLOOR_DB);
    if (this.frames === 0) return out;
    for (let i = 0; i < out.length; i++) out[i] = powToDb(this.sumPow[i] / this.frames);
    return out;
  }

  /** Population standard deviation of the dB values per bin (0 with fewer than 2 frames). */
  stddevDb(): number[] {
    const out = new Array<number>(this.sumPow.length).fill(0);
    if (this.frames < 2) return out;
    for (let i = 0; i < out.length; i++) {
      const mean = this.sumDb[i] / this.frames;
      const variance = this.sumSqDb[i] / this.frames - mean * mean;
      out[i] = variance > 0 ? Math.sqrt(variance) : 0;
    }
    return out;
  }
}

export interface AccumulatedSpectra {
  meanDb: number[];
  stddevDb: number[];
  count: number;
}

export function accumulateSpectra(framesDb: ArrayLike<ArrayLike<number>>): AccumulatedSpectra {
  const acc = new SpectrumAccumulator();
  for (let i = 0; i < framesDb.length; i++) acc.push(framesDb[i]);
  return { meanDb: acc.meanDb(), stddevDb: acc.stddevDb(), count: acc.count };
}
