/** What the volume-EQ band editor shows and starts from, without a page. */
import { VrSource, VrTarget } from '@/devices/zuno/qz/protocol/constants';
import { formatDb, formatHz } from '@/ui';
import type { VrEntry } from '@/devices/zuno/qz/protocol/volEq';
import { ATTACK_DEFAULT_STEP, RELEASE_DEFAULT_STEP } from '../curves';
import { CHANNEL_FULL, TABLE_FULL, type BandInfo } from '../volEqModel';

/** The entry the editor works on: the band's own, else a new one for this band. */
export function workingEntry(
  info: BandInfo,
  target: VrTarget,
  channel: number,
  band: number,
  firstUnusedCurve: number,
): VrEntry {
  if (info.entry) return { ...info.entry };
  return {
    target,
    channel,
    band,
    source: target === VrTarget.Output ? VrSource.OutputSum : VrSource.InputSum,
    sourceChannel: 0,
    curveId: firstUnusedCurve >= 0 ? firstUnusedCurve : 0,
    attack: ATTACK_DEFAULT_STEP,
    release: RELEASE_DEFAULT_STEP,
  };
}

/** A band frequency for the chip in `language`: from 10 kHz "x.x kHz", from 1 kHz "x.xx kHz" (no trailing zeros), else "<n> Hz". */
export function chipFrequency(hz: number, language: string): string {
  return formatHz(hz, language, { hzDecimals: 0, khzDecimals: hz >= 10000 ? 1 : 2 });
}

/** A band gain for the chip in `language`: one decimal, "+" before a positive value or zero. */
export const signedGain = (db: number, language: string): string => formatDb(db, language, { signed: true });

export type BandStatus = 'off' | 'on' | 'active';

export function bandStatus(info: BandInfo): BandStatus {
  if (!info.entry) return 'off';
  return info.deltaStep !== null && Math.abs(info.deltaStep) >= 1 ? 'active' : 'on';
}

/** The source choices: the two sums, and the entry's own single channel when it follows one. */
export function sourceChoices(entry: VrEntry): VrSource[] {
  const list = [VrSource.InputSum, VrSource.OutputSum];
  if (entry.source === VrSource.InputChannel || entry.source === VrSource.OutputChannel) list.push(entry.source);
  return list;
}

/** Whether switching the band on is refused before anything is written, and why (the model's texts). */
export function switchOnRefusal(bound: boolean, channelBindings: number, freeSlots: number): string | null {
  if (bound) return null;
  if (channelBindings >= 5) return CHANNEL_FULL;
  if (freeSlots <= 0) return TABLE_FULL;
  return null;
}

/** The other bound bands that use a curve (for "Also used by …"). */
export function curveUsers(entries: readonly VrEntry[], curveId: number, self: number): VrEntry[] {
  return entries.filter((e, i) => i !== self && e.target !== VrTarget.Free && e.curveId === curveId);
}

export function curveUseCount(entries: readonly VrEntry[], curveId: number): number {
  return entries.filter((e) => e.target !== VrTarget.Free && e.curveId === curveId).length;
}
