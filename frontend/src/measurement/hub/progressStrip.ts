/**
 * The progress strip of a guided run: which step has the focus, the window
 * of at most three steps around it with the overflow lists before and after,
 * the position text and the fill of the bar.
 */
import type { ProgressEntry } from '@/measurement/spine/pipeline';

export const STRIP_WINDOW = 3;

/** The run's own phases and their progress text keys. */
const FLOW_PHASE_IDS = [
  'setup',
  'pre-eq-spatial',
  'crossover-plan',
  'eq-apply',
  'post-eq-validation',
  'eq-freeze',
  'timing-capture',
  'timing-apply',
  'verification',
];

export interface StripStep {
  index: number;
  entry: ProgressEntry;
  /** The UI text key of its label, or null when the label is shown as it stands. */
  labelKey: string | null;
  label: string;
  /** "<accepted>/<required>" when more than one unit is required. */
  units: string | null;
}

export interface ProgressStrip {
  focus: number;
  shown: StripStep[];
  earlier: StripStep[];
  later: StripStep[];
  position: string;
  fill: number;
}

function stepOf(entry: ProgressEntry, index: number): StripStep {
  const phase = FLOW_PHASE_IDS.includes(entry.id) ? entry.id : entry.stageId === 'setup' ? 'setup' : null;
  const labelKey = phase
    ? `rtaSuite.guided.progress.${phase}`
    : entry.stageId
      ? `rtaSuite.pipeline.stage.${entry.stageId}`
      : null;
  return {
    index,
    entry,
    labelKey,
    label: entry.label ?? entry.stageId ?? entry.id,
    units: entry.required > 1 ? `${Math.min(entry.accepted, entry.required)}/${entry.required}` : null,
  };
}

/** The focus: the active step, else the last complete one, else the first. */
export function stripFocus(entries: readonly ProgressEntry[]): number {
  const active = entries.findIndex((e) => e.status === 'active');
  if (active >= 0) return active;
  let last = -1;
  entries.forEach((e, i) => {
    if (e.status === 'complete') last = i;
  });
  return Math.max(0, last);
}

export function progressStrip(entries: readonly ProgressEntry[], size = STRIP_WINDOW): ProgressStrip {
  const steps = entries.map(stepOf);
  const count = steps.length;
  const focus = count ? stripFocus(entries) : 0;
  let from = focus;
  let to = focus; // inclusive
  let after = true;
  while (to - from + 1 < Math.min(size, count)) {
    if (after ? to + 1 < count : from - 1 < 0) to += 1;
    else from -= 1;
    after = !after;
  }
  const complete = entries.filter((e) => e.status === 'complete').length;
  const activeBonus = entries[focus]?.status === 'active' ? 0.35 : 0;
  return {
    focus,
    shown: count ? steps.slice(from, to + 1) : [],
    earlier: steps.slice(0, count ? from : 0),
    later: count ? steps.slice(to + 1) : [],
    position: count ? `${focus + 1} / ${count}` : '0 / 0',
    fill: count ? Math.min(1, (complete + activeBonus) / count) : 0,
  };
}
