/** Running average of spectrum frames: the mean in power and the per-bin spread of the dB values. */
export const AVERAGER_FLOOR_DB = -120;

export class SpectrumAverager {
  numBins = 0;
  count = 0;
  sumPow: Float64Array | null = null;
  sumDb: Float64Array | null = null;
  sumSqDb: Float64Array | null = null;

  reset(bins: number = this.numBins): void {
    this.numBins = bins;
    this.count = 0;
    this.sumPow = new Float64Array(bins);
    this.sumDb = new Float64Array(bins);
    this.sumSqDb = new Float64Array(bins);
  }

  push(levels: ArrayLike<number>): void {
    if (levels.length !== this.numBins || !this.sumPow) this.reset(levels.length);
    this.count += 1;
    const [pow, db, sq] = [this.sumPow!, this.sumDb!, this.sumSqDb!];
    for (let i = 0; i < levels.length; i++) {
      const v = levels[i];
      pow[i] += Math.pow(10, v / 10);
      db[i] += v;
      sq[i] += v * v;
    }
  }

  meanDb(): Float64Array {
    const out = new Float64Array(this.numBins).fill(AVERAGER_FLOOR_DB);
    if (this.count === 0 || !this.sumPow) return out;
    for (let i = 0; i < this.numBins; i++) {
      const mean = this.sumPow[i] / this.count;
      out[i] = mean > 0 ? 10 * Math.log10(mean) : AVERAGER_FLOOR_DB;
    }
    return out;
  }

  stddevDb(): Float64Array {
    const out = new Float64Array(this.numBins);
    if (this.count < 2 || !this.sumDb || !this.sumSqDb) return out;
    for (let i = 0; i < this.numBins; i++) {
      const mean = this.sumDb[i] / this.count;
      const variance = this.sumSqDb[i] / this.count - mean * mean;
      out[i] = variance > 0 ? Math.sqrt(variance) : 0;
    }
    return out;
  }
}
