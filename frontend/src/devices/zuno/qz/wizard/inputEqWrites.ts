/**
 * Input EQ reads and writes of the wizard's measurements: a strict snapshot of
 * the bands and bypass flags of some inputs, a write of one input's bands, and
 * a read-back that compares at the amplifier's resolution.
 */
import { EqMode } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { SlotCheckError, checkSlot } from '@/devices/zuno/qz/inputTools/slotCheck';
import { InputDelayError } from './inputDelay';
import type { EqBandDraft } from './steps';

export const EQ_BANDS = 7;

export type EqWriteEngine = Pick<DSP, 'getState' | 'runCommandAsync' | 'setInputEQBand' | 'setInputEqsBypassAsync'>;

export interface EqSnapshot {
  bands: Map<number, EqBandDraft[]>;
  bypass: boolean[];
}

const bandsMatch = (a: EqBandDraft, b: EqBandDraft) =>
  (Math.abs(a.gain) <= 0.05 && Math.abs(b.gain) <= 0.05) ||
  (Math.abs(a.freq - b.freq) <= 1 && Math.abs(a.gain - b.gain) <= 0.11 && Math.abs(a.q - b.q) <= 0.11);

export function readEq(
  engine: EqWriteEngine,
  slot: number,
  channels: readonly number[],
  group: string,
): Promise<EqSnapshot> {
  return engine.runCommandAsync(
    group,
    async (c) => {
      await checkSlot(engine, c, slot, `before ${group}`);
      const bands = new Map<number, EqBandDraft[]>();
      for (const ch of channels) {
        const read = await c.getInputEQ(slot, ch);
        if (read.length < EQ_BANDS)
          throw new InputDelayError(
            'app.wizard.oemLinearization.error.snapshot',
            'Strict input EQ snapshot is unavailable',
          );
        bands.set(
          ch,
          read.map((b) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: String(b.mode) })),
        );
      }
      const bypass = [...(await c.getInputEQBypass(slot))];
      await checkSlot(engine, c, slot, `after ${group}`);
      return { bands, bypass };
    },
    true,
  );
}

export async function writeEq(
  engine: EqWriteEngine,
  slot: number,
  ch: number,
  bands: readonly EqBandDraft[],
  bypass: boolean,
) {
  if (engine.getState().selectedPreset !== slot)
    throw new SlotCheckError(
      'preset-changed',
      `Device preset changed before input EQ write (expected ${slot + 1})`,
      slot + 1,
    );
  for (let i = 0; i < bands.length; i++) {
    const b = bands[i];
    const mode = b.mode === undefined || b.mode === 'Parametric' ? EqMode.Parametric : (b.mode as unknown as EqMode);
    await engine.setInputEQBand(ch, i, { mode, freq: b.freq, gain: b.gain, q: b.q }, false);
  }
  await engine.setInputEqsBypassAsync(ch, bypass, slot);
}

export async function verifyEq(
  engine: EqWriteEngine,
  slot: number,
  expected: ReadonlyMap<number, { bands: readonly EqBandDraft[]; bypass: boolean }>,
  group: string,
  key: string,
) {
  const back = await readEq(engine, slot, [...expected.keys()], group);
  for (const [ch, want] of expected) {
    const got = back.bands.get(ch) ?? [];
    const ok = want.bands.every((b, i) => got[i] && bandsMatch(b, got[i])) && back.bypass[ch] === want.bypass;
    if (!ok) throw new InputDelayError(key, `${group} failed for channel ${ch + 1}`, { channel: ch + 1 });
  }
}
