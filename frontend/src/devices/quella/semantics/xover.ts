/** High- and low-pass of the Quella outputs: Butterworth and Bessel 6…48 dB/octave, Linkwitz-Riley 12, 24, 36. */
import { CrossoverType } from '@/catalog';
import type { ChannelScope, XoverFilter, XoverFilterTypeInfo, XoverModel } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QUELLA_RANGES, type CrossoverLeg } from '@/devices/quella/model/catalogue';
import {
  CROSSOVER_SLOPES_DB,
  LINKWITZ_RILEY_SLOPES,
  QuellaCommands as C,
  QuellaCrossoverType,
} from '@/devices/quella/protocol/commands';
import { clampTo, notOnThisChannel, onEngineChange, quellaWrite } from './common';

const TYPE_OF: Record<string, QuellaCrossoverType> = {
  [CrossoverType.LinkwitzRiley]: QuellaCrossoverType.LinkwitzRiley,
  [CrossoverType.Bessel]: QuellaCrossoverType.Bessel,
  [CrossoverType.Butterworth]: QuellaCrossoverType.Butterworth,
};
const ID_OF: Record<number, CrossoverType> = {
  [QuellaCrossoverType.LinkwitzRiley]: CrossoverType.LinkwitzRiley,
  [QuellaCrossoverType.Bessel]: CrossoverType.Bessel,
  [QuellaCrossoverType.Butterworth]: CrossoverType.Butterworth,
};

/** Slope indexes (0 = 6 dB/octave … 7 = 48) a crossover type allows. */
export function allowedSlopeIndexes(type: QuellaCrossoverType): readonly number[] {
  return type === QuellaCrossoverType.LinkwitzRiley ? LINKWITZ_RILEY_SLOPES : CROSSOVER_SLOPES_DB.map((_, i) => i);
}

/** The allowed slope index nearest to a slope in dB/octave; the first (the gentler) on a tie. */
export function nearestSlopeIndex(type: QuellaCrossoverType, slopeDb: number): number {
  let best = allowedSlopeIndexes(type)[0];
  for (const index of allowedSlopeIndexes(type)) {
    if (Math.abs(CROSSOVER_SLOPES_DB[index] - slopeDb) < Math.abs(CROSSOVER_SLOPES_DB[best] - slopeDb)) best = index;
  }
  return best;
}

export const QUELLA_XOVER_TYPES: readonly XoverFilterTypeInfo[] = Object.freeze([
  { id: CrossoverType.Butterworth, label: 'Butterworth', slopes: [...CROSSOVER_SLOPES_DB], hasQ: false },
  { id: CrossoverType.Bessel, label: 'Bessel', slopes: [...CROSSOVER_SLOPES_DB], hasQ: false },
  {
    id: CrossoverType.LinkwitzRiley,
    label: 'Linkwitz-Riley',
    slopes: LINKWITZ_RILEY_SLOPES.map((i) => CROSSOVER_SLOPES_DB[i]),
    hasQ: false,
  },
]);

export const toXoverFilter = (leg: CrossoverLeg): XoverFilter => ({
  freq: leg.freqHz,
  slope: CROSSOVER_SLOPES_DB[leg.slope] ?? 12,
  filterType: ID_OF[leg.type] ?? CrossoverType.Butterworth,
  q: 0.707,
  bypass: !leg.enabled,
});

/** The leg after an editor's change: frequency clamped, slope on an allowed step of the type. */
export function applyXoverChange(leg: CrossoverLeg, partial: Partial<XoverFilter>): CrossoverLeg {
  const type = partial.filterType !== undefined ? (TYPE_OF[partial.filterType] ?? leg.type) : leg.type;
  const requestedDb =
    partial.slope !== undefined && partial.slope > 0 ? partial.slope : (CROSSOVER_SLOPES_DB[leg.slope] ?? 12);
  let enabled = leg.enabled;
  if (partial.bypass !== undefined) enabled = !partial.bypass;
  if (partial.slope === 0) enabled = false;
  const freq = partial.freq !== undefined && Number.isFinite(partial.freq) ? partial.freq : leg.freqHz;
  return {
    enabled,
    type,
    slope: nearestSlopeIndex(type, requestedDb),
    freqHz: Math.round(clampTo(freq, QUELLA_RANGES.freqHz.min, QUELLA_RANGES.freqHz.max)),
  };
}

export function createQuellaXoverModel(engine: QuellaDSP): XoverModel {
  const supports = (scope: ChannelScope) =>
    scope.kind === 'per-output' && scope.channel >= 0 && scope.channel < (engine.caps()?.outputs ?? 0);
  const output = (scope: ChannelScope) =>
    supports(scope) ? (engine.deviceState()?.outputs[scope.channel] ?? null) : null;
  const write = (scope: ChannelScope, which: 'highpass' | 'lowpass', partial: Partial<XoverFilter>) => {
    const o = output(scope);
    if (!o) return notOnThisChannel('a crossover');
    const leg = applyXoverChange(o[which], partial);
    return quellaWrite(engine, `${which}:${scope.channel}`, 'crossover', [
      which === 'highpass' ? C.setHighpass(scope.channel, leg) : C.setLowpass(scope.channel, leg),
    ]);
  };
  return {
    supports,
    getHpf: (scope) => {
      const o = output(scope);
      return o ? toXoverFilter(o.highpass) : null;
    },
    getLpf: (scope) => {
      const o = output(scope);
      return o ? toXoverFilter(o.lowpass) : null;
    },
    setHpf: (scope, partial) => write(scope, 'highpass', partial),
    setLpf: (scope, partial) => write(scope, 'lowpass', partial),
    availableFilterTypes: (scope) =>
      supports(scope) ? QUELLA_XOVER_TYPES.map((t) => ({ ...t, slopes: [...t.slopes] })) : [],
    subscribe: (_scope, listener) => onEngineChange(engine, listener),
  };
}
