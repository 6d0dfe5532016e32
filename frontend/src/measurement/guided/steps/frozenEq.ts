/**
 * A timing solution combined with the frozen EQ: every channel carries the
 * frozen bands followed by the timing solution's own phase-EQ bands, so the
 * timing write states the complete EQ the output must hold.
 */
import type { EqHardwareSnapshot } from '@/measurement/spine/safety';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);

export interface EqBandTarget {
  freq: number;
  gain: number;
  q: number;
  mode: string;
}

export interface FrozenEqTarget {
  channelId?: string;
  stableId?: string;
  channelIndex?: number;
  channelIndexes?: readonly number[];
  bands: readonly EqBandTarget[];
}

export interface FrozenEq {
  eqId: string;
  targets: readonly FrozenEqTarget[];
}

/** The frozen EQ of a run as read from the hardware: the active slots of each output, keyed by its channel id. */
export function frozenEqFromSnapshots(eqId: string, snapshots: Record<string, EqHardwareSnapshot>): FrozenEq {
  return {
    eqId,
    targets: Object.entries(snapshots).map(([channelId, s]) => ({
      channelId,
      channelIndex: s.channelIndex,
      bands: s.slots.filter((slot) => slot.active).map((b) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: b.mode })),
    })),
  };
}

const sameBand = (a: Obj, b: EqBandTarget) =>
  Number(a.freq) === b.freq &&
  Number(a.gain) === b.gain &&
  Number(a.q) === b.q &&
  String(a.mode ?? 'Parametric').toLowerCase() === b.mode.toLowerCase();

function targetFor(frozen: FrozenEq, channel: Obj): FrozenEqTarget | undefined {
  const index = channel.channelIndex;
  const members = Array.isArray(channel.channelIndexes) ? (channel.channelIndexes as number[]) : [];
  return (
    frozen.targets.find((t) => channel.channelId !== undefined && t.channelId === channel.channelId) ??
    frozen.targets.find((t) => channel.stableId !== undefined && t.stableId === channel.stableId) ??
    frozen.targets.find((t) => t.channelId === `out-${Number(index) + 1}` || t.channelIndex === index) ??
    frozen.targets.find(
      (t) => t.channelIndexes?.includes(index as number) || members.includes(t.channelIndex as number),
    )
  );
}

export class FrozenEqMissingError extends Error {
  constructor(readonly channelId: string) {
    super(`Frozen EQ target is missing for ${channelId}`);
  }
}

/**
 * The timing solution with the frozen EQ: frozen bands first, then the
 * solution's own bands (not repeated when it already starts with them),
 * crossover and EQ bypass off. A channel without a frozen target is refused
 * unless it is muted on the device.
 */
export function combineWithFrozenEq(
  solution: Obj,
  frozen: FrozenEq,
  isMuted: (channelIndex: number) => boolean = () => false,
): Obj {
  const channels = objs(solution.channels).map((c) => {
    const target = targetFor(frozen, c);
    const own = objs(c.eqBands);
    if (!target) {
      if (isMuted(c.channelIndex as number)) return { ...c, xoverBypass: false, eqsBypass: false };
      throw new FrozenEqMissingError(String(c.channelId ?? `out-${Number(c.channelIndex) + 1}`));
    }
    const frozenBands = target.bands.map((b) => ({ ...b }));
    const leads = frozenBands.length > 0 && frozenBands.every((b, i) => own[i] && sameBand(own[i], b));
    return {
      ...c,
      eqBands: leads ? own : [...frozenBands, ...own],
      xoverBypass: false,
      eqsBypass: false,
    };
  });
  return {
    ...solution,
    channels,
    solutionId: `${String(solution.solutionId)}:eq:${frozen.eqId}`,
    eqBandSemantics: 'complete-explicit-hardware-target',
  };
}
