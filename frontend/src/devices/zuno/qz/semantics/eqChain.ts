/**
 * The QZ EQ chain: bands of every input and output, their response curve with
 * the output's crossover, placing proposed filters into free output slots, and
 * the per-channel view the volume-reactive EQ editor uses.
 */
import { keyed, qzMessage } from '@/devices/zuno/qz/protocol/errors';
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { EqMode } from '@/catalog';
import { chainCurveAt, isBandActive, type EqBand, outputLabelFor } from '@/dsp';
import type { EqChainBand, EqChainModel, EqCurve, EqFilterCategory, EqFilterType, EqScope } from '@/models';
import { getQZPreloadMode } from '@/devices/zuno/qz/dspEngine/hydration';
import {
  DEFAULT_EQ_Q,
  INPUT_EQ_FREQS,
  OUTPUT_EQ_FREQS,
  type Band,
  type Filter,
} from '@/devices/zuno/qz/dspEngine/state';
import { i18n } from '@/i18n';
import { ANALOG_INPUT_COUNT, genericInputLabel } from './channels';
import { isDeviceRefusal } from '@/devices/zuno/qz/dspEngine/errors';
import { isOutput, onEvents, payloadChannel, RELOAD_EVENTS, type QzEngine } from './common';

export const EQ_GAIN_RANGE = { minDb: -24, maxDb: 12 } as const;

export const QZ_EQ_TYPES: readonly EqFilterType[] = Object.freeze([
  { id: EqMode.Parametric, label: 'Parametric', hasGain: true, hasQ: true, hasSlope: false },
  { id: EqMode.LowShelf, label: 'Low Shelf', hasGain: true, hasQ: true, hasSlope: false },
  { id: EqMode.HighShelf, label: 'High Shelf', hasGain: true, hasQ: true, hasSlope: false },
  { id: EqMode.Notch, label: 'Notch', hasGain: false, hasQ: true, hasSlope: false },
  { id: EqMode.Allpass, label: 'All Pass', hasGain: false, hasQ: false, hasSlope: false },
]);

const typeById = (id: string) => QZ_EQ_TYPES.find((t) => t.id === id)!;

export const QZ_EQ_CATEGORIES: readonly EqFilterCategory[] = Object.freeze([
  { id: 'parametric', label: 'Parametric', variants: [typeById(EqMode.Parametric)], group: 'parametric' },
  { id: 'lowshelf', label: 'Low Shelf', variants: [typeById(EqMode.LowShelf)], group: 'shelf' },
  { id: 'highshelf', label: 'High Shelf', variants: [typeById(EqMode.HighShelf)], group: 'shelf' },
  { id: 'notch', label: 'Notch', variants: [typeById(EqMode.Notch)], group: 'notch' },
  { id: 'allpass', label: 'All-pass', variants: [typeById(EqMode.Allpass)], group: 'special' },
]);

/** An EQ band write the amplifier refused; the engine reads the band back. */
export class EqBandRefusedError extends Error {
  override name = 'EqBandRefusedError';
  constructor(
    readonly channel: number,
    readonly band: number,
    detail: string,
  ) {
    super(`The amplifier refused EQ band ${band + 1} of channel ${channel + 1}: ${detail}`);
  }
}

const bandsOf = (engine: QzEngine, scope: EqScope): Band[] | null => {
  if (scope.kind === 'per-output') return engine.getOutputChannel(scope.channel)?.eqBands ?? null;
  if (scope.kind === 'per-input') return engine.getInputChannel(scope.channel)?.eqBands ?? null;
  return null;
};

export const toChainBand = (b: Band): EqChainBand => ({
  filterType: String(b.mode),
  freq: b.freq,
  gainDb: b.gain,
  q: b.q,
  slope: 0,
});
const toEngineBand = (b: EqChainBand): Partial<Band> => ({
  mode: b.filterType as EqMode,
  freq: b.freq,
  gain: b.gainDb,
  q: b.q,
});

/**
 * The chain's magnitude and phase at the requested frequencies: bands (none
 * while bypassed) and crossover legs.
 */
export function chainCurve(
  bands: readonly EqBand[],
  hpf: Filter | null,
  lpf: Filter | null,
  frequencies: readonly number[],
): EqCurve {
  return chainCurveAt(bands, hpf, lpf, frequencies);
}

/**
 * Waits for the outcome of the band's write and rejects when the amplifier
 * refused it. Other failures (offline editing, a lost link) are reported by
 * the connection, not by the band.
 */
async function settleBandWrite(written: Promise<void>, channel: number, band: number): Promise<void> {
  try {
    await written;
  } catch (error) {
    if (isDeviceRefusal(error)) throw new EqBandRefusedError(channel, band, error.message);
  }
}

const OUTPUT_EVENTS: readonly QzEngineEventName[] = [
  'outputEQBand',
  'outputEqsBypass',
  'outputHPF',
  'outputLPF',
  'outputXoverBypass',
];
const INPUT_EVENTS: readonly QzEngineEventName[] = ['inputEQBand', 'inputEqsBypass'];

export function createEqChain(engine: QzEngine): EqChainModel {
  const defaultFreqs = (scope: EqScope) => (isOutput(scope) ? OUTPUT_EQ_FREQS : INPUT_EQ_FREQS);
  const defaultBand = (scope: EqScope, index: number): EqChainBand => ({
    filterType: EqMode.Parametric,
    freq: defaultFreqs(scope)[index] ?? 1000,
    gainDb: 0,
    q: DEFAULT_EQ_Q,
    slope: 0,
  });
  const bypassed = (scope: EqScope): boolean =>
    (isOutput(scope)
      ? engine.getOutputChannel(scope.channel)?.eqsBypass
      : engine.getInputChannel(scope.channel)?.eqsBypass) ?? false;

  engine.on('stateLoaded', () => {
    if (getQZPreloadMode() === 'full') void engine.eagerPreloadAllChannels().catch(() => undefined);
  });

  return {
    availableScopes: ['per-input', 'per-output'],
    filterTypes: () => [...QZ_EQ_TYPES],
    filterCategories: () => QZ_EQ_CATEGORIES.map((c) => ({ ...c, variants: [...c.variants] })),
    getBandCount: (scope) => bandsOf(engine, scope)?.length ?? 0,
    getBand(scope, index) {
      const b = bandsOf(engine, scope)?.[index];
      return b ? toChainBand(b) : null;
    },
    defaultBand,
    defaultFrequencies: (scope) => defaultFreqs(scope),
    getBandGroup: () => null,
    async setBand(scope, index, band) {
      const bands = bandsOf(engine, scope);
      if (!bands || !bands[index])
        throw keyed(
          new RangeError(
            qzMessage('app.qz.errors.eq.noBand', { band: index + 1, kind: scope.kind, channel: scope.channel + 1 }),
          ),
          'app.qz.errors.eq.noBand',
          { band: index + 1, kind: scope.kind, channel: scope.channel + 1 },
        );
      if (isOutput(scope)) {
        await settleBandWrite(engine.setOutputEQBand(scope.channel, index, toEngineBand(band)), scope.channel, index);
      } else {
        await settleBandWrite(engine.setInputEQBand(scope.channel, index, toEngineBand(band)), scope.channel, index);
      }
    },
    getCurve(scope, frequencies) {
      const bands = bypassed(scope) ? [] : (bandsOf(engine, scope) ?? []);
      const out = isOutput(scope) ? engine.getOutputChannel(scope.channel) : undefined;
      return chainCurve(bands, out?.hpf ?? null, out?.lpf ?? null, frequencies);
    },
    gainRange: () => ({ ...EQ_GAIN_RANGE }),
    qRange: () => ({ min: 0.1, max: 15 }),
    ensureLoaded(scope) {
      if (scope.kind === 'per-output') return engine.loadOutputEQ(scope.channel);
      if (scope.kind === 'per-input') return engine.loadInputEQ(scope.channel);
      return Promise.resolve();
    },
    isEqsBypassed: bypassed,
    async setEqsBypassed(scope, value) {
      if (isOutput(scope)) await engine.setOutputEqsBypassAsync(scope.channel, value);
      else await engine.setInputEqsBypassAsync(scope.channel, value);
    },
    macros: null,
    subscribe(scope, listener) {
      const own = onEvents(engine, isOutput(scope) ? OUTPUT_EVENTS : INPUT_EVENTS, (payload) => {
        const ch = payloadChannel(payload);
        if (ch === null || ch === -1 || ch === scope.channel) listener();
      });
      const all = onEvents(engine, RELOAD_EVENTS, () => listener());
      return () => {
        own();
        all();
      };
    },
  };
}

// ── Proposed filters into free slots ────────────────────────────────────────

export interface ProposedFilter {
  freq: number;
  gain: number;
  q: number;
  mode?: string;
}

export interface ProposalResult {
  written: number;
  skipped: number;
  details: string[];
}

const PROPOSAL_FREQ = { min: 10, max: 20000 };
const LOG_SCALE = { min: 25, max: 20000 };

const signed = (gain: number) => `${gain > 0 ? '+' : ''}${gain}`;

/** The slot a filter prefers: the nearest default frequency on a log scale (30 bands), else its place on a 25 Hz … 20 kHz log scale. */
export function preferredSlot(freq: number, slotCount: number, defaults: readonly number[] = OUTPUT_EQ_FREQS): number {
  if (slotCount <= 0) return 0;
  if (slotCount === defaults.length) {
    let best = 0;
    for (let i = 1; i < defaults.length; i++) {
      if (Math.abs(Math.log(freq / defaults[i])) < Math.abs(Math.log(freq / defaults[best]))) best = i;
    }
    return best;
  }
  const f = Math.min(LOG_SCALE.max, Math.max(LOG_SCALE.min, freq));
  const position = Math.log(f / LOG_SCALE.min) / Math.log(LOG_SCALE.max / LOG_SCALE.min);
  return Math.min(slotCount - 1, Math.max(0, Math.round(position * (slotCount - 1))));
}

/** Places active proposed filters into output slots whose band is not active, nearest to where each belongs. */
export function applyEqProposalToFreeSlots(
  channel: number,
  filters: readonly ProposedFilter[],
  engine: Pick<QzEngine, 'getOutputChannel' | 'setOutputEQBand'>,
): ProposalResult {
  const bands = engine.getOutputChannel(channel)?.eqBands ?? [];
  const taken = new Set<number>();
  const result: ProposalResult = { written: 0, skipped: 0, details: [] };
  const free = (i: number) => i >= 0 && i < bands.length && !taken.has(i) && !isBandActive(bands[i]);
  for (const filter of filters) {
    const band: EqBand = { freq: filter.freq, gain: filter.gain, q: filter.q, mode: filter.mode ?? EqMode.Parametric };
    if (!isBandActive(band)) continue;
    const preferred = preferredSlot(filter.freq, bands.length);
    let slot = -1;
    for (let d = 0; d < bands.length && slot < 0; d++) {
      if (free(preferred - d)) slot = preferred - d;
      else if (free(preferred + d)) slot = preferred + d;
    }
    const freq = Math.round(Math.min(PROPOSAL_FREQ.max, Math.max(PROPOSAL_FREQ.min, filter.freq)));
    if (slot < 0) {
      result.skipped++;
      result.details.push(`${freq} Hz (${signed(filter.gain)} dB): no empty slot available`);
      continue;
    }
    taken.add(slot);
    engine.setOutputEQBand(channel, slot, { freq, gain: filter.gain, q: filter.q, mode: band.mode as EqMode }, false);
    result.written++;
    result.details.push(`${freq} Hz → slot ${slot + 1} (${signed(filter.gain)} dB)`);
  }
  return result;
}

// ── Volume-reactive EQ target view ──────────────────────────────────────────

export interface VrEqTarget {
  /** "output", or an input target: "input" (analog) or "digital". */
  target: string;
  channel: number;
}

export interface VrEqTargetView {
  label: string;
  bands: Band[];
  hpf: Filter | null;
  lpf: Filter | null;
  eqsBypass: boolean;
}

const inputIndexOf = (t: VrEqTarget) => (t.target === 'digital' ? t.channel + ANALOG_INPUT_COUNT : t.channel);

/** The channel an entry target addresses: an output with its filters, or an input (digital targets after the analog inputs). */
export function vrEqTargetView(engine: QzEngine, t: VrEqTarget): VrEqTargetView | null {
  if (t.target === 'output') {
    const ch = engine.getOutputChannel(t.channel);
    if (!ch) return null;
    const speaker = outputLabelFor(ch.speakerType, (key) => i18n.t(key));
    return {
      label: speaker || `OUT ${t.channel + 1}`,
      bands: ch.eqBands,
      hpf: ch.hpf,
      lpf: ch.lpf,
      eqsBypass: ch.eqsBypass,
    };
  }
  const index = inputIndexOf(t);
  const ch = engine.getInputChannel(index);
  if (!ch) return null;
  return {
    label: genericInputLabel(engine.getState(), index),
    bands: ch.eqBands,
    hpf: null,
    lpf: null,
    eqsBypass: ch.eqsBypass,
  };
}

/** One band of the target: its gain (0 when unknown) and frequency (none when unknown). */
export function vrEqTargetBand(engine: QzEngine, t: VrEqTarget, band: number): { gain: number; freq: number | null } {
  const b = vrEqTargetView(engine, t)?.bands[band];
  return { gain: b?.gain ?? 0, freq: b?.freq ?? null };
}
