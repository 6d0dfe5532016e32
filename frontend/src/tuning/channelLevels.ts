/**
 * Level matching of several channels from their measured sensitivities:
 * cut-only trims that bring every speaker to the quietest one, to the
 * quietest of its left/right group, or to the level a target curve asks for
 * at the speaker's own band.
 */
import { mirrorPosition, splitSpeakerType } from './crossoverPlanner';
import { interpolateTarget, targetCurveById } from './targetCurves';

export type LevelMode = 'quietest' | 'lr' | 'target';

export interface LevelChannel {
  channelIndex: number;
  label: string;
  speakerType: string;
  sensitivityDb: number;
  usableRange?: { lowHz: number; highHz: number } | null;
}

export interface ChannelLevel {
  channelIndex: number;
  label: string;
  speakerType: string;
  sensitivityDb: number;
  levelDb: number;
  auto: true;
}

export interface LevelOptions {
  mode?: LevelMode;
  rearFillDb?: number;
  targetCurveId?: string;
}

const SIDE_SUFFIX = /\s*(FL|FR|RL|RR|Front|Rear|Mono|Left|Right)$/i;

/** The speaker base a label names: the label without its trailing side or position word. */
export const speakerBase = (label: string): string => label.trim().replace(SIDE_SUFFIX, '').trim().toLowerCase();

const lower = (c: LevelChannel) => c.speakerType.toLowerCase();
const isSub = (c: LevelChannel) => lower(c).startsWith('sub');
const isWooferLike = (c: LevelChannel) => /^(woofer|midbass)/.test(lower(c));

/** The lowest level a channel may be given before its allowance. */
const floorOf = (c: LevelChannel) => (isSub(c) ? -6 : isWooferLike(c) ? -9 : -12);

function isRear(c: LevelChannel): boolean {
  const { position } = splitSpeakerType(c.speakerType);
  return position === 'RL' || position === 'RR' || /\b(RL|RR)$/i.test(c.label.trim());
}

const validRange = (r: LevelChannel['usableRange']): r is { lowHz: number; highHz: number } =>
  Boolean(r && Number.isFinite(r.lowHz) && Number.isFinite(r.highHz) && r.lowHz > 0 && r.highHz > r.lowHz);

function defaultCentre(c: LevelChannel): number {
  const t = lower(c);
  if (t.startsWith('tweeter')) return 8000;
  if (t.startsWith('midrange')) return 1200;
  if (t.startsWith('sub')) return 45;
  if (/^(woofer|midbass)/.test(t)) return 120;
  return 1000;
}

/** Geometric centre of the usable range, shared with the mirrored speaker as the intersection of both ranges. */
function centreOf(c: LevelChannel, all: readonly LevelChannel[]): number {
  if (!validRange(c.usableRange)) return defaultCentre(c);
  let { lowHz, highHz } = c.usableRange;
  const own = splitSpeakerType(c.speakerType);
  const mirrored = mirrorPosition(own.position);
  const partner = mirrored
    ? all.find((o) => {
        const s = splitSpeakerType(o.speakerType);
        return o !== c && s.base === own.base && s.position === mirrored && validRange(o.usableRange);
      })
    : undefined;
  if (partner && validRange(partner.usableRange)) {
    const lo = Math.max(lowHz, partner.usableRange.lowHz);
    const hi = Math.min(highHz, partner.usableRange.highHz);
    if (hi > lo) [lowHz, highHz] = [lo, hi];
  }
  return Math.sqrt(lowHz * highHz);
}

/**
 * Cut-only level trims (≤ 0 dB, 0.1 dB steps) for the channels with a finite
 * sensitivity. Each is held above its floor (−6 dB for subs, −9 dB for
 * woofers and midbasses, −12 dB otherwise) lowered by the extra level the
 * target curve gives the reference over this channel.
 */
export function matchChannelLevels(
  channels: readonly LevelChannel[],
  { mode = 'quietest', rearFillDb = 0, targetCurveId = 'zuno' }: LevelOptions = {},
): { perChannel: ChannelLevel[]; mode: LevelMode } {
  const usable = channels.filter((c) => Number.isFinite(c.sensitivityDb));
  const raw = new Map<LevelChannel, number>();
  const allowance = new Map<LevelChannel, number>();
  if (mode === 'lr') {
    const groups = new Map<string, LevelChannel[]>();
    for (const c of usable) groups.set(speakerBase(c.label), [...(groups.get(speakerBase(c.label)) ?? []), c]);
    for (const group of groups.values()) {
      const quietest = Math.min(...group.map((c) => c.sensitivityDb));
      for (const c of group) raw.set(c, quietest - c.sensitivityDb);
    }
  } else if (mode === 'target') {
    const curve = targetCurveById(targetCurveId) ?? targetCurveById('zuno');
    const curveLevel = new Map(
      usable.map((c) => [c, curve ? interpolateTarget(curve, [centreOf(c, usable)])[0] : 0] as const),
    );
    const p = new Map(usable.map((c) => [c, (curveLevel.get(c) as number) - c.sensitivityDb] as const));
    let ref: LevelChannel | null = null;
    for (const c of usable) if (ref === null || (p.get(c) as number) > (p.get(ref) as number)) ref = c;
    for (const c of usable) {
      raw.set(c, (p.get(c) as number) - (p.get(ref as LevelChannel) as number));
      // Room below the floor for a speaker the curve wants quieter than the reference; a speaker the
      // curve wants louder gets none (a negative allowance would lift the floor above 0 dB and leave
      // a far too loud channel uncut).
      const extra = (curveLevel.get(ref as LevelChannel) as number) - (curveLevel.get(c) as number);
      allowance.set(c, Math.max(0, extra));
    }
  } else {
    const quietest = Math.min(...usable.map((c) => c.sensitivityDb));
    for (const c of usable) raw.set(c, quietest - c.sensitivityDb);
  }
  const perChannel = usable
    .map((c) => {
      const level = (raw.get(c) as number) - (isRear(c) ? rearFillDb : 0);
      const low = floorOf(c) - (allowance.get(c) ?? 0);
      const clamped = Math.min(0, Math.max(low, Math.round(level * 10) / 10));
      return {
        channelIndex: c.channelIndex,
        label: c.label,
        speakerType: c.speakerType,
        sensitivityDb: c.sensitivityDb,
        levelDb: clamped === 0 ? 0 : clamped,
        auto: true as const,
      };
    })
    .sort((a, b) => a.channelIndex - b.channelIndex);
  return { perChannel, mode };
}
