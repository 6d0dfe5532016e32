/**
 * The head-unit sequence of a guided run: which speaker anchors the timing
 * and the order of the program's cycles. The reference plays first and
 * again after every other speaker, so the clock drift between head unit
 * and capture is known on both sides of each measured cycle.
 */
import { makeError } from '@/i18n/errors';
import { physicalOutputs } from '@/measurement/spine/run';
import type { RequiredChannel } from '@/measurement/spine/runTypes';
import type { OemSequenceSegment } from '@/measurement/guided/capture/captureRunner';

const POSITIONS = ['FL', 'FR', 'Rureri', 'RL', 'RR'];

/** Rank of a speaker type as a timing reference: full-range, coaxial or component first, then midrange, woofer, others. */
function typeRank(type: string): number {
  const t = type.toLowerCase();
  if (/^(fullrange|full-range|coax|component)/.test(t)) return 0;
  if (t.startsWith('mid')) return 1;
  if (t.startsWith('woofer')) return 2;
  return 3;
}

function positionRank(type: string): number {
  const at = POSITIONS.findIndex((p) => type.endsWith(p));
  return at < 0 ? POSITIONS.length : at;
}

export interface OemPlanInput {
  channels: readonly RequiredChannel[];
  /** The speaker type on an output. */
  speakerType(output: number): string;
  driverSizes?: Readonly<Record<number, string | null | undefined>>;
}

/** The reference speaker: the first non-subwoofer channel by type, then position, then output. */
export function oemReferenceChannel(input: OemPlanInput): RequiredChannel {
  const candidates = input.channels.filter((c) => c.role !== 'subwoofer' && physicalOutputs(c).length > 0);
  if (!candidates.length) throw makeError('rtaSuite.guided.error.oemNoNonSubwoofer');
  const key = (c: RequiredChannel) => {
    const output = physicalOutputs(c)[0];
    const type = input.speakerType(output) ?? '';
    return [typeRank(type), positionRank(type), output];
  };
  return [...candidates].sort((a, b) => {
    const ka = key(a);
    const kb = key(b);
    return ka[0] - kb[0] || ka[1] - kb[1] || ka[2] - kb[2];
  })[0];
}

/**
 * The segments of the sequence: the reference with its own target, then
 * every other speaker and after them every subwoofer, each followed by the
 * reference again (without a target).
 */
export function planOemSegments(input: OemPlanInput): OemSequenceSegment[] {
  const reference = oemReferenceChannel(input);
  const segmentOf = (c: RequiredChannel, target: boolean, asReference: boolean): OemSequenceSegment => {
    const outputs = physicalOutputs(c);
    return {
      channelIndex: outputs[0],
      channelIndexes: outputs,
      driverSizeId: input.driverSizes?.[outputs[0]] ?? null,
      reference: asReference,
      role: c.role === 'subwoofer' ? 'subwoofer' : null,
      targetId: target ? c.id : null,
    };
  };
  const others = input.channels.filter((c) => c !== reference && c.role !== 'subwoofer');
  const subs = input.channels.filter((c) => c.role === 'subwoofer');
  const segments = [segmentOf(reference, true, true)];
  for (const c of [...others, ...subs]) {
    if (!physicalOutputs(c).length) continue;
    segments.push(segmentOf(c, true, false), segmentOf(reference, false, true));
  }
  const ids = new Set(input.channels.map((c) => c.id));
  if (!segments.some((s) => s.targetId && ids.has(s.targetId))) throw makeError('rtaSuite.guided.error.oemNoTarget');
  return segments;
}
