/**
 * The EQ chain of a Quella processor: output bands and the bands of the
 * input namespace shown, written field by field (only what changed), and
 * their response curve with the output's crossover.
 */
import { CrossoverType, EqMode } from '@/catalog';
import { chainCurveAt, type CrossoverFilter, type EqBand } from '@/dsp';
import type { EqChainBand, EqChainModel, EqCurve, EqFilterCategory, EqFilterType, EqScope } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { isoBandFrequencies, QUELLA_RANGES, type CrossoverLeg } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C, QuellaFilterType, type EqField, type EqPart } from '@/devices/quella/protocol/commands';
import type { QuellaEq } from '@/devices/quella/session/state';
import { clampTo, round1, writeAllLogged, writeLogged } from './common';
import { onAnyChange } from './channels';
import { currentNamespace } from './namespaces';

/** Filter type ids of the editors, by the device's band type. */
export const QUELLA_EQ_TYPE_IDS: Readonly<Record<QuellaFilterType, string>> = {
  [QuellaFilterType.Peq]: EqMode.Parametric,
  [QuellaFilterType.HighShelf]: EqMode.HighShelf,
  [QuellaFilterType.LowShelf]: EqMode.LowShelf,
  [QuellaFilterType.AllPass1]: 'Allpass1',
  [QuellaFilterType.AllPass2]: 'Allpass2',
};

const TYPES: readonly EqFilterType[] = [
  { id: EqMode.Parametric, label: 'Parametric', hasGain: true, hasQ: true, hasSlope: false },
  { id: EqMode.HighShelf, label: 'High Shelf', hasGain: true, hasQ: true, hasSlope: false },
  { id: EqMode.LowShelf, label: 'Low Shelf', hasGain: true, hasQ: true, hasSlope: false },
  { id: 'Allpass1', label: 'All-pass 1st', hasGain: false, hasQ: false, hasSlope: false },
  { id: 'Allpass2', label: 'All-pass 2nd', hasGain: false, hasQ: true, hasSlope: false },
];

export function quellaFilterTypeOf(id: string): QuellaFilterType {
  const entry = Object.entries(QUELLA_EQ_TYPE_IDS).find(([, v]) => v === id);
  return entry ? (Number(entry[0]) as QuellaFilterType) : QuellaFilterType.Peq;
}

const isShelf = (t: QuellaFilterType) => t === QuellaFilterType.HighShelf || t === QuellaFilterType.LowShelf;

/** Where a scope's bands live: part and channel on the wire, and the bands. */
interface Target {
  part: EqPart;
  channel: number;
  eq: QuellaEq;
  bands: number;
  staging: boolean;
}

export function createQuellaEqChain(engine: QuellaDSP): EqChainModel {
  const stagingRead = new Set<number>();
  engine.on('disconnected', () => stagingRead.clear());

  const target = (scope: EqScope): Target | null => {
    const caps = engine.caps();
    const state = engine.deviceState();
    if (!caps || !state || !Number.isInteger(scope.channel) || scope.channel < 0) return null;
    if (scope.kind === 'per-output') {
      const o = state.outputs[scope.channel];
      return o
        ? {
            part: 'Output',
            channel: scope.channel,
            eq: o.eq,
            bands: o.eq.gainDb.length || caps.model.bands.output,
            staging: false,
          }
        : null;
    }
    if (scope.kind !== 'per-input') return null;
    const ns = currentNamespace(engine);
    const c = ns?.channels[scope.channel];
    if (!ns || !c) return null;
    const eq =
      ns.id === 'standard'
        ? c.kind === 'analog'
          ? state.analogInputs[c.source]?.eq
          : state.digitalInputs[c.source]?.eq
        : ns.id === 'expertS1'
          ? state.expertS1[c.index]?.eq
          : state.expertS2[c.index]?.eq;
    if (!eq) return null;
    return {
      part: ns.eqPart,
      channel: c.index,
      eq,
      bands: eq.gainDb.length || ns.bands,
      staging: ns.id === 'expertS2',
    };
  };

  const defaults = (count: number): readonly number[] => {
    try {
      return isoBandFrequencies(count);
    } catch {
      return isoBandFrequencies(31);
    }
  };

  const defaultBand = (scope: EqScope, index: number): EqChainBand => {
    const count = target(scope)?.bands ?? 31;
    return {
      filterType: EqMode.Parametric,
      freq: defaults(count)[index] ?? 1000,
      gainDb: 0,
      q: QUELLA_RANGES.q.default,
      slope: 0,
    };
  };

  const bandOf = (t: Target, index: number, scope: EqScope): EqChainBand => {
    const fallback = defaultBand(scope, index);
    const type = (t.eq.type[index] ?? QuellaFilterType.Peq) as QuellaFilterType;
    const width = isShelf(type) ? (t.eq.s[index] ?? QUELLA_RANGES.shelfS.default) : (t.eq.q[index] ?? fallback.q);
    return {
      filterType: QUELLA_EQ_TYPE_IDS[type] ?? EqMode.Parametric,
      freq: t.eq.freqHz[index] ?? fallback.freq,
      gainDb: t.eq.gainDb[index] ?? 0,
      q: width,
      slope: 0,
    };
  };

  /** The commands of a band change, in the device's order: type, frequency, Q or S, gain. */
  const bandCommands = (t: Target, index: number, current: EqChainBand, next: EqChainBand): string[] => {
    const out: string[] = [];
    const set = (field: EqField, value: number) => out.push(C.setEqBand(t.part, field, t.channel, index, value));
    const oldType = quellaFilterTypeOf(current.filterType);
    const type = quellaFilterTypeOf(next.filterType);
    if (type !== oldType) set('EqMode', type);
    const freq = Math.round(clampTo(next.freq, QUELLA_RANGES.freqHz.min, QUELLA_RANGES.freqHz.max));
    if (Number.isFinite(freq) && freq !== Math.round(current.freq)) set('Freq', freq);
    // An untouched width after a type change keeps the stored value of the new type.
    const widthTouched = !(type !== oldType && next.q === current.q);
    if (widthTouched && Number.isFinite(next.q) && type !== QuellaFilterType.AllPass1) {
      if (isShelf(type)) {
        const s = round1(clampTo(next.q, QUELLA_RANGES.shelfS.min, QUELLA_RANGES.shelfS.max));
        if (s !== (t.eq.s[index] ?? QUELLA_RANGES.shelfS.default)) set('S', s);
      } else {
        const q = round1(clampTo(next.q, QUELLA_RANGES.q.min, QUELLA_RANGES.q.max));
        if (q !== (t.eq.q[index] ?? QUELLA_RANGES.q.default)) set('Q', q);
      }
    }
    const gain = round1(clampTo(next.gainDb, QUELLA_RANGES.eqGainDb.min, QUELLA_RANGES.eqGainDb.max));
    if (Number.isFinite(gain) && gain !== current.gainDb) set('Eq', gain);
    return out;
  };

  return {
    availableScopes: ['per-input', 'per-output'],
    filterTypes: () => (engine.caps()?.flags.allpassExist ? [...TYPES] : TYPES.slice(0, 3)).map((t) => ({ ...t })),
    filterCategories(): EqFilterCategory[] {
      const cats: EqFilterCategory[] = [
        { id: 'parametric', label: 'Parametric', variants: [{ ...TYPES[0] }], group: 'parametric' },
        { id: 'shelf', label: 'Shelf', variants: [{ ...TYPES[1] }, { ...TYPES[2] }], group: 'shelf' },
      ];
      if (engine.caps()?.flags.allpassExist)
        cats.push({ id: 'allpass', label: 'All-pass', variants: [{ ...TYPES[3] }, { ...TYPES[4] }], group: 'special' });
      return cats;
    },
    getBandCount: (scope) => target(scope)?.bands ?? 0,
    getBand(scope, index) {
      const t = target(scope);
      return t && index >= 0 && index < t.bands ? bandOf(t, index, scope) : null;
    },
    defaultBand,
    defaultFrequencies: (scope) => defaults(target(scope)?.bands ?? 31),
    getBandGroup: () => null,
    async setBand(scope, index, band) {
      const t = target(scope);
      if (!t || index < 0 || index >= t.bands) return;
      await writeAllLogged(engine, 'eq', bandCommands(t, index, bandOf(t, index, scope), band));
    },
    getCurve(scope, frequencies): EqCurve {
      const t = target(scope);
      const state = engine.deviceState();
      const bands: EqBand[] =
        t && !t.eq.bypass ? Array.from({ length: t.bands }, (_, i) => toDspBand(bandOf(t, i, scope))) : [];
      const out = scope.kind === 'per-output' ? state?.outputs[scope.channel] : undefined;
      return curveOf(
        bands,
        out ? crossoverFilter(out.highpass) : null,
        out ? crossoverFilter(out.lowpass) : null,
        frequencies,
      );
    },
    gainRange: () => ({ minDb: QUELLA_RANGES.eqGainDb.min, maxDb: QUELLA_RANGES.eqGainDb.max }),
    qRange: () => ({ min: QUELLA_RANGES.q.min, max: QUELLA_RANGES.q.max }),
    async ensureLoaded(scope) {
      const t = target(scope);
      if (!t?.staging || stagingRead.has(t.channel)) return;
      stagingRead.add(t.channel);
      // Staging channels are shown with their band types and shelf slopes read once.
      for (const field of ['EqMode', 'S'] as const) {
        await engine.read(C.getEq('ExpertPart2', field, t.channel)).catch((error: unknown) => {
          stagingRead.delete(t.channel);
          console.warn(`[Quella eq] ${C.getEq('ExpertPart2', field, t.channel)} failed:`, error);
        });
      }
    },
    isEqsBypassed: (scope) => target(scope)?.eq.bypass ?? false,
    async setEqsBypassed(scope, bypassed) {
      const t = target(scope);
      if (!t) return;
      if (scope.kind === 'per-output') {
        await writeLogged(engine, 'linking', C.setBypass(t.channel, bypassed));
        return;
      }
      if (!engine.caps()?.flags.inputBypassExist) return;
      const ns = currentNamespace(engine);
      if (ns) await writeLogged(engine, 'linking', C.setInputBypass(ns.bypassPart, t.channel, bypassed));
    },
    macros: null,
    subscribe: (_scope, listener) => onAnyChange(engine, listener),
  };
}

/** A shelf's slope S as the Q of the same shelf (the cookbook relation at the band's gain). */
export function shelfSToQ(s: number, gainDb: number): number {
  const a = 10 ** (gainDb / 40);
  const inner = (a + 1 / a) * (1 / s - 1) + 2;
  return inner > 0 ? 1 / Math.sqrt(inner) : 0.707;
}

export function toDspBand(band: EqChainBand): EqBand {
  const type = quellaFilterTypeOf(band.filterType);
  switch (type) {
    case QuellaFilterType.HighShelf:
    case QuellaFilterType.LowShelf:
      return {
        mode: type === QuellaFilterType.HighShelf ? EqMode.HighShelf : EqMode.LowShelf,
        freq: band.freq,
        gain: band.gainDb,
        q: shelfSToQ(band.q, band.gainDb),
      };
    case QuellaFilterType.AllPass1:
    case QuellaFilterType.AllPass2:
      // An all-pass changes the phase only; the magnitude plot stays flat.
      return { mode: EqMode.Parametric, freq: band.freq, gain: 0, q: 1 };
    default:
      return { mode: EqMode.Parametric, freq: band.freq, gain: band.gainDb, q: band.q };
  }
}

const XOVER_TYPE: Record<number, CrossoverType> = {
  0: CrossoverType.LinkwitzRiley,
  1: CrossoverType.Bessel,
  2: CrossoverType.Butterworth,
};

/** A crossover leg as the shared response maths takes it. */
export function crossoverFilter(leg: CrossoverLeg): CrossoverFilter {
  return {
    freq: leg.freqHz,
    slope: (leg.slope + 1) * 6,
    filterType: XOVER_TYPE[leg.type] ?? CrossoverType.Butterworth,
    q: 0.707,
    bypass: !leg.enabled,
  };
}

export function curveOf(
  bands: readonly EqBand[],
  hpf: CrossoverFilter | null,
  lpf: CrossoverFilter | null,
  frequencies: readonly number[],
): EqCurve {
  return chainCurveAt(bands, hpf, lpf, frequencies);
}
