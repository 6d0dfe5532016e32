/** The loudness table's values and the commands its edits send. */
import { QUELLA_RANGES, isoBandFrequencies, volumeDbToStep, volumeStepToDb } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C, QuellaFilterType } from '@/devices/quella/protocol/commands';
import type { QuellaLoudness } from '@/devices/quella/session/state';
import { EqMode } from '@/catalog';
import type { EqBand } from '@/dsp';
import { shelfSToQ } from '@/devices/quella/semantics/eqChain';

export const LOUDNESS_LEVELS = 12;
export const LOUDNESS_TYPES = [QuellaFilterType.Peq, QuellaFilterType.HighShelf, QuellaFilterType.LowShelf] as const;
export const LOUDNESS_TYPE_LABEL: Record<number, string> = { 0: 'PE', 1: 'HS', 2: 'LS' };

/** The row label of level k: 60, 55 … 10, and 0 for the last. */
export const levelLabel = (k: number) => (k === LOUDNESS_LEVELS - 1 ? 0 : 60 - 5 * k);

/** The level that follows the main volume. */
export function levelForVolume(volumeDb: number | null): { level: number; step: number } {
  const step = volumeDb === null ? 60 : Math.min(60, Math.max(0, volumeDbToStep(volumeDb)));
  const level = step > 9 ? 12 - Math.floor(step / 5) : 11;
  return { level: Math.min(11, Math.max(0, level)), step };
}

export const stepToDb = volumeStepToDb;

/** The band values as the table shows them (defaults where the device sent none). */
export interface LoudnessBand {
  type: number;
  freq: number;
  q: number;
  s: number;
  on: boolean;
}

const DEFAULT_FREQS = isoBandFrequencies(5);

export function loudnessColumns(l: QuellaLoudness): number {
  return Math.max(l.bandEnable.length, l.freqHz.length, l.type.length, 5);
}

export function loudnessBands(l: QuellaLoudness): LoudnessBand[] {
  return Array.from({ length: loudnessColumns(l) }, (_, i) => ({
    type: l.type[i] ?? QuellaFilterType.Peq,
    freq: l.freqHz[i] ?? DEFAULT_FREQS[i] ?? 1000,
    q: l.q[i] ?? QUELLA_RANGES.q.default,
    s: l.s[i] ?? QUELLA_RANGES.shelfS.default,
    on: l.bandEnable[i] ?? false,
  }));
}

export const isShelfType = (t: number) => t === QuellaFilterType.HighShelf || t === QuellaFilterType.LowShelf;

/** A typed number inside its range with the given decimals, or null when it is not one. */
export function checkedValue(text: string, min: number, max: number, decimals: number): number | null {
  const v = Number(text.replace(',', '.').trim());
  if (text.trim() === '' || !Number.isFinite(v) || v < min || v > max) return null;
  const f = 10 ** decimals;
  return Math.round(v * f) / f;
}

type Field = 'type' | 'freq' | 'width' | 'on';

/** The commands of one cell edit (vectors of the whole channel). */
export function loudnessEditCommands(
  expert: boolean,
  ch: number,
  bands: readonly LoudnessBand[],
  index: number,
  field: Field,
  value: number,
): string[] {
  const next = bands.map((b) => ({ ...b }));
  const b = next[index];
  switch (field) {
    case 'type':
      b.type = value;
      return [
        C.setLoudnessVector(
          expert,
          'BandMode',
          ch,
          next.map((x) => x.type),
        ),
        isShelfType(value)
          ? C.setLoudnessVector(
              expert,
              'BandS',
              ch,
              next.map((x) => x.s),
            )
          : C.setLoudnessVector(
              expert,
              'BandQ',
              ch,
              next.map((x) => x.q),
            ),
      ];
    case 'freq':
      b.freq = value;
      return [
        C.setLoudnessVector(
          expert,
          'BandFreq',
          ch,
          next.map((x) => x.freq),
        ),
      ];
    case 'width':
      if (isShelfType(b.type)) {
        b.s = value;
        return [
          C.setLoudnessVector(
            expert,
            'BandS',
            ch,
            next.map((x) => x.s),
          ),
        ];
      }
      b.q = value;
      return [
        C.setLoudnessVector(
          expert,
          'BandQ',
          ch,
          next.map((x) => x.q),
        ),
      ];
    case 'on':
      b.on = value === 1;
      return [
        C.setLoudnessVector(
          expert,
          'BandEnable',
          ch,
          next.map((x) => (x.on ? 1 : 0)),
        ),
      ];
  }
}

/** The commands of a reset: defaults for every band and zero gains on all twelve levels. */
export function loudnessResetCommands(expert: boolean, ch: number, columns: number): string[] {
  const n = Array.from({ length: columns }, (_, i) => i);
  return [
    C.setLoudnessVector(
      expert,
      'BandMode',
      ch,
      n.map(() => QuellaFilterType.Peq),
    ),
    C.setLoudnessVector(
      expert,
      'BandFreq',
      ch,
      n.map((i) => DEFAULT_FREQS[i] ?? 1000),
    ),
    C.setLoudnessVector(
      expert,
      'BandQ',
      ch,
      n.map(() => QUELLA_RANGES.q.default),
    ),
    C.setLoudnessVector(
      expert,
      'BandS',
      ch,
      n.map(() => QUELLA_RANGES.shelfS.default),
    ),
    C.setLoudnessVector(
      expert,
      'BandEnable',
      ch,
      n.map(() => 0),
    ),
    ...Array.from({ length: LOUDNESS_LEVELS }, (_, level) =>
      C.setLoudnessStepGain(
        expert,
        ch,
        level,
        n.map(() => 0),
      ),
    ),
  ];
}

/** The bands of a level as the shared response maths takes them (only bands that are on). */
export function loudnessDspBands(l: QuellaLoudness, level: number): EqBand[] {
  const gains = l.gain[level] ?? [];
  return loudnessBands(l).flatMap((b, i) => {
    if (!b.on) return [];
    const gain = gains[i] ?? 0;
    if (b.type === QuellaFilterType.HighShelf)
      return [{ mode: EqMode.HighShelf, freq: b.freq, gain, q: shelfSToQ(b.s, gain) }];
    if (b.type === QuellaFilterType.LowShelf)
      return [{ mode: EqMode.LowShelf, freq: b.freq, gain, q: shelfSToQ(b.s, gain) }];
    return [{ mode: EqMode.Parametric, freq: b.freq, gain, q: b.q }];
  });
}
