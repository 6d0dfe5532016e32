/** Page rules of the Dravo shell that do not need a page: templates, cascades, distances, codes. */
import { makeError } from '@/i18n/errors';
import { DravoFilterType as T, type DravoFilterType } from '../controller/registerMap';
import type { EqBand } from '../adapters/eqChain';

// ── EQ templates ────────────────────────────────────────────────────────────

export interface TemplateSlot {
  slot: number;
  band: EqBand;
}

const band = (type: DravoFilterType, freq: number, gainDb = 0, q = 0.707, slope = 0): EqBand => ({
  filterType: String(type),
  freq,
  gainDb,
  q,
  slope,
});
const peaks = (freqs: number[]) => freqs.map((f) => band(T.Equalizer, f, 0, 3));
const passes = (type: DravoFilterType, freq: number, qs: number[]) => qs.map((q) => band(type, freq, 0, q));
const allPassTo49 = (from: number) =>
  Array.from({ length: Math.max(0, 50 - from) }, () => band(T.AllPass, 1000, 0, 0.707));

const F1 = [
  20, 25, 31, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150,
  4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000,
];
const F2 = [
  630, 710, 800, 900, 1000, 1120, 1250, 1400, 1600, 1800, 2000, 2240, 2500, 2800, 3150, 3550, 4000, 4500, 5000, 5600,
  6300, 7100, 8000, 9000, 10000, 11200, 12500, 14000, 16000, 18000, 20000,
];
const F3 = [
  315, 355, 400, 450, 500, 560, 630, 710, 800, 900, 1000, 1120, 1250, 1400, 1600, 1800, 2000, 2240, 2500, 2800, 3150,
  3550, 4000, 4500, 5000, 5600,
];
const F4 = [
  63, 71, 80, 90, 100, 112, 125, 140, 160, 180, 200, 224, 250, 280, 315, 355, 400, 450, 500, 560, 630, 710, 800, 900,
  1000, 1120,
];
const F5 = [
  20, 22, 25, 28, 31, 35, 40, 45, 50, 56, 63, 71, 80, 90, 100, 112, 125, 140, 160, 180, 200, 224, 250, 280, 315, 350,
];
const HP4 = [0.51, 0.6, 0.9, 2.56];
const PAIR = [0.54, 1.31];

function withAllPass(bands: EqBand[]): EqBand[] {
  return [...bands, ...allPassTo49(bands.length)];
}

export const EQ_TEMPLATES: ReadonlyArray<{ id: string; name: string; bands: EqBand[] }> = [
  { id: 'loudness', name: '+ Loudness', bands: [band(T.BassShelf, 60, 2, 0), band(T.TrebleShelf, 8000, 4, 0)] },
  { id: '1', name: '> 31*EQ', bands: withAllPass(peaks(F1)) },
  {
    id: '2',
    name: '> 31*EQ + 2*Filter (HT)',
    bands: withAllPass([...peaks(F2), ...passes(T.HighPassVariableQ, 4000, PAIR)]),
  },
  {
    id: '3',
    name: '> 26*EQ + 4*Filter (MT)',
    bands: withAllPass([
      ...peaks(F3),
      ...passes(T.HighPassVariableQ, 600, PAIR),
      ...passes(T.LowPassVariableQ, 4000, PAIR),
    ]),
  },
  {
    id: '4',
    name: '> 26*EQ + 6*Filter (TT)',
    bands: withAllPass([
      ...peaks(F4),
      ...passes(T.HighPassVariableQ, 80, HP4),
      ...passes(T.LowPassVariableQ, 600, PAIR),
    ]),
  },
  {
    id: '4b',
    name: '> 24*EQ + 6*Filter (TT)',
    bands: withAllPass([
      ...peaks(F4.slice(0, 24)),
      ...passes(T.HighPassVariableQ, 80, HP4),
      ...passes(T.LowPassVariableQ, 600, PAIR),
    ]),
  },
  {
    id: '5',
    name: '> 26*EQ + 8*Filter (TB)',
    bands: withAllPass([...peaks(F5), ...passes(T.HighPassVariableQ, 12, HP4), ...passes(T.LowPassVariableQ, 80, HP4)]),
  },
  {
    id: '5b',
    name: '> 22*EQ + 8*Filter (TB)',
    bands: withAllPass([
      ...peaks(F5.slice(0, 22)),
      ...passes(T.HighPassVariableQ, 12, HP4),
      ...passes(T.LowPassVariableQ, 80, HP4),
    ]),
  },
];

/** The slots of a template that lie inside a chain of `bandCount` slots. */
export function templateSlots(id: string, bandCount: number): TemplateSlot[] {
  const t = EQ_TEMPLATES.find((x) => x.id === id);
  if (!t) return [];
  // The loudness shelves take the chain's default Q (0 asks the chain for it).
  return t.bands.map((b, slot) => ({ slot, band: b })).filter((s) => s.slot < bandCount);
}

// ── crossover cascade builder ───────────────────────────────────────────────

export type Alignment = 'butterworth' | 'linkwitzRiley' | 'bessel' | 'chebychev';

interface Step {
  type: DravoFilterType;
  q: number | null;
  order: 1 | 2;
}

const B6: Step = { type: T.LowPassButterworth6, q: null, order: 1 };
const vq = (...qs: number[]): Step[] => qs.map((q) => ({ type: T.LowPassVariableQ, q, order: 2 }));

export const ALIGNMENTS: Readonly<Record<Alignment, { label: string; slopes: Record<number, Step[]> }>> = {
  butterworth: {
    label: 'Butterworth',
    slopes: {
      6: [B6],
      12: vq(0.707),
      18: [B6, ...vq(1.0)],
      24: vq(0.54, 1.31),
      30: [B6, ...vq(0.62, 1.62)],
      36: vq(0.52, 0.71, 1.93),
      42: [B6, ...vq(0.55, 0.8, 2.25)],
      48: vq(0.51, 0.6, 0.9, 2.56),
      60: vq(0.51, 0.56, 0.71, 1.1, 3.2),
      72: vq(0.5, 0.54, 0.63, 0.82, 1.31, 3.83),
      84: vq(0.5, 0.53, 0.59, 0.71, 0.94, 1.51, 4.47),
      96: vq(0.5, 0.52, 0.57, 0.65, 0.79, 1.06, 1.72, 5.1),
    },
  },
  linkwitzRiley: {
    label: 'Linkwitz-Riley',
    slopes: {
      12: [{ type: T.LowPassLinkwitzRiley, q: 0.5, order: 2 }],
      24: vq(0.707, 0.707),
      36: vq(0.5, 1.0, 1.0),
      48: vq(0.54, 1.34, 0.54, 1.34),
    },
  },
  bessel: { label: 'Bessel', slopes: { 12: [{ type: T.LowPassBessel, q: null, order: 2 }] } },
  chebychev: { label: 'Chebychev', slopes: { 12: [{ type: T.LowPassChebychev, q: null, order: 2 }] } },
};

export const slopesOf = (alignment: Alignment): number[] => Object.keys(ALIGNMENTS[alignment].slopes).map(Number);

/** The slope kept when switching alignment: the same when offered, else the first. */
export function slopeAfterSwitch(alignment: Alignment, slope: number): number {
  const slopes = slopesOf(alignment);
  return slopes.includes(slope) ? slope : slopes[0];
}

export function buildCrossoverCascade(alignment: string, slope: number, freq: number, highPass: boolean): EqBand[] {
  const entry = ALIGNMENTS[alignment as Alignment];
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the crossover editor offers the listed alignments only
  if (!entry) throw new Error(`buildCrossoverCascade: unknown alignment "${alignment}"`);
  const steps = entry.slopes[slope];
  if (!steps)
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the editor offers each alignment's own slopes only
    throw new Error(
      `buildCrossoverCascade: ${alignment} has no ${slope} dB/oct entry (available: ${slopesOf(alignment as Alignment).join(', ')})`,
    );
  if (!(freq > 0))
    throw makeError(
      'app.dravo.errors.crossoverFrequency',
      {},
      { message: `buildCrossoverCascade: invalid freq ${freq}` },
    );
  return steps.map((s) => band((highPass ? s.type + 6 : s.type) as DravoFilterType, freq, 0, s.q ?? 0.707, s.order));
}

// ── delays and distances ────────────────────────────────────────────────────

export const SAMPLE_RATE = 96000;
export const samplesToMs = (samples: number) => (samples / SAMPLE_RATE) * 1000;
export const samplesToCm = (samples: number) => (samples / SAMPLE_RATE) * 34300;
export const msToSamples = (ms: number) => Math.round((ms * SAMPLE_RATE) / 1000);
export const cmToSamples = (cm: number) => Math.round((cm / 34300) * SAMPLE_RATE);

/** Distances that reproduce the current delays: the most delayed output is the nearest. */
export function distancesFromDelays(delaysSamples: readonly number[]): number[] {
  const cm = delaysSamples.map(samplesToCm);
  const max = Math.max(0, ...cm);
  return cm.map((d) => Math.round(max - d));
}

/** Delays that align every output to the farthest one. */
export function delaysFromDistances(distancesCm: readonly number[], maxSamples: number): number[] {
  const far = Math.max(0, ...distancesCm);
  return distancesCm.map((d) => Math.max(0, Math.min(maxSamples, cmToSamples(far - Math.max(0, d)))));
}

/**
 * A delay row's value after an arrow key: the distance moves by 1 cm (10 with
 * Shift), the delay by 0.01 ms (0.5 ms with Shift, in samples), within 0 and
 * the maximum; null for any other key.
 */
export function delayRowStep(
  mode: 'delay' | 'distance',
  value: number,
  key: string,
  shift: boolean,
  max: number,
): number | null {
  const sign = key === 'ArrowRight' ? 1 : key === 'ArrowLeft' ? -1 : 0;
  if (sign === 0) return null;
  if (mode === 'distance') return Math.max(0, Math.min(max, Math.round(value) + sign * (shift ? 10 : 1)));
  const ms = samplesToMs(value) + sign * (shift ? 0.5 : 0.01);
  return Math.max(0, Math.min(max, msToSamples(Math.round(ms * 100) / 100)));
}

/** The next enabled output after `current` in the direction, cyclically; `current` when none is enabled. */
export function nextEnabledOutput(
  outputs: ReadonlyArray<{ index: number; enabled: boolean }>,
  current: number,
  step: 1 | -1,
): number {
  const enabled = outputs.filter((o) => o.enabled).map((o) => o.index);
  if (enabled.length === 0) return current;
  const at = enabled.indexOf(current);
  if (at < 0)
    return step > 0
      ? (enabled.find((i) => i > current) ?? enabled[0])
      : ([...enabled].reverse().find((i) => i < current) ?? enabled[enabled.length - 1]);
  return enabled[(at + step + enabled.length) % enabled.length];
}

/**
 * Whether an arrow key belongs to the focused element rather than to the
 * channel strip: text fields, sliders, and focusable panels (the level and
 * delay panel, the crossover panel, any bordered panel with a tab stop).
 */
export function arrowKeyStaysWithFocus(target: EventTarget | null): boolean {
  const el = target as Element | null;
  if (!el || typeof el.closest !== 'function') return false;
  return el.closest('input, select, textarea, [contenteditable], [role="slider"], [tabindex]') !== null;
}

// ── tools ───────────────────────────────────────────────────────────────────

export const LINK_ECHO_TEXT = 'ZUNO-DRAVO-LINK-ECHO-0123456789!';
export const IR_SLOTS = 18;
export const IR_EMPTY_WORD = 65535;

export function isEmptyIrCode(code: readonly number[] | null | undefined): boolean {
  return !code || code.length === 0 || code.every((w) => w === 0 || w === IR_EMPTY_WORD);
}

export function formatIrCode(code: readonly number[] | null | undefined): string {
  if (isEmptyIrCode(code)) return '—';
  return code!
    .slice(0, 3)
    .map((w) => `0x${(w & 0xffff).toString(16).toUpperCase().padStart(4, '0')}`)
    .join(' ');
}

export function presenceRows(p: {
  comExpected: number;
  comFound: number;
  dspExpected: number;
  dspFound: number;
  otherExpected: number;
  otherFound: number;
}) {
  const row = (key: 'comms' | 'dsp' | 'other', expected: number, found: number) => ({
    key,
    text: `0x${expected.toString(16).toUpperCase()} / 0x${found.toString(16).toUpperCase()}`,
    ok: (expected & ~found) === 0,
  });
  return [
    row('comms', p.comExpected, p.comFound),
    row('dsp', p.dspExpected, p.dspFound),
    row('other', p.otherExpected, p.otherFound),
  ];
}

/** The input selector's sources: three analogue input pairs (numbered) and the digital input (named as printed). */
export const MUX_SOURCES: readonly { id: number; pair?: number; label?: string }[] = [
  { id: 1, pair: 1 },
  { id: 2, pair: 2 },
  { id: 3, pair: 3 },
  { id: 4, label: 'S/PDIF' },
];

/** The copy target offered first: slot 2 when slot 1 is active, else slot 1 (0-based). */
export const defaultCopyTarget = (active: number) => (active === 0 ? 1 : 0);

/** 512 logarithmically spaced frequencies from 10 Hz to 24 kHz. */
export function graphFrequencies(points = 512, from = 10, to = 24000): number[] {
  const a = Math.log10(from);
  const b = Math.log10(to);
  return Array.from({ length: points }, (_, i) => 10 ** (a + ((b - a) * i) / (points - 1)));
}

/** Text pasted from the measurement tool's EQ export that the REW import can read. */
export function looksLikeRewExport(text: string): boolean {
  return /(?:zuno_qz_)?(?:output|input)_eq_\d+/i.test(text) || /^.*\t(PK|HS_Q|LS_Q)\t/m.test(text);
}

export type InputTab = 'parameter' | 'level' | 'delay';

/** The input tabs a device has: the editors need an enabled input, the delay an enabled analog one with a delay. */
export function inputTabs(
  inputs: ReadonlyArray<{ enabled: boolean; subtype?: string }>,
  perInputDelay: boolean,
): InputTab[] {
  const tabs: InputTab[] = [];
  if (inputs.some((i) => i.enabled)) tabs.push('parameter', 'level');
  if (perInputDelay && inputs.some((i) => i.enabled && i.subtype === 'analog')) tabs.push('delay');
  return tabs;
}
