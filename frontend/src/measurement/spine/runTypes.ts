/** The measurement-run document and its events. */
import type { PendingChoice, RecipeGraph } from './recipes';

export type Obj = Record<string, unknown>;

export const MEASUREMENT_PHASES = [
  'draft',
  'capability-check',
  'capability-ready',
  'pre-eq-spatial-capture',
  'pre-eq-spatial-ready',
  'crossover-plan-ready',
  'eq-preview',
  'eq-applying',
  'post-eq-spatial-capture',
  'post-eq-spatial-ready',
  'eq-frozen',
  'timing-capture',
  'timing-ready',
  'timing-preview',
  'timing-applying',
  'verifying',
  'restoring',
  'cancelled',
  'failed',
  'complete',
] as const;
export type MeasurementPhase = (typeof MEASUREMENT_PHASES)[number];
export const END_PHASES: readonly MeasurementPhase[] = ['cancelled', 'failed', 'complete'];
export const isEndPhase = (phase: string): boolean => (END_PHASES as readonly string[]).includes(phase);

export type TimingMethod = 'ir-arrival' | 'phase-overlap';

export interface RequiredChannel {
  id: string;
  label: string;
  role: 'speaker' | 'subwoofer';
  timingMethod: TimingMethod;
  channelIndexes?: number[];
}

export type CaptureBucket = 'preEq' | 'postEq' | 'timing' | 'verification';

export interface PipelineHistoryEntry {
  index: number;
  id: string;
  ok: boolean;
  at: string | null;
  summary: string | null;
}

export interface PipelineRecord {
  recipeId: string;
  label: string;
  stages: { id: string }[];
  cursor: number;
  history: PipelineHistoryEntry[];
  graph: RecipeGraph | null;
  choices: Record<string, string>;
  pendingChoice: PendingChoice | null;
}

export interface WriteIntentChannel extends Obj {
  channelIndex: number;
  label: string;
}

export interface WriteIntent {
  id: string;
  layer: 'crossover' | 'eq' | 'timing';
  pass: number;
  status: 'proposed' | 'written' | 'superseded';
  sourceStage: string;
  at: string | null;
  solutionId: string | null;
  summary: string;
  channels: WriteIntentChannel[];
  writtenAt?: string | null;
}

export interface ActiveOperation extends Obj {
  runId: string;
  generation: number;
  operationId: string;
  attemptId: string;
  kind: string;
}

export interface MeasurementRunEvent {
  eventId: string;
  sequence: number;
  type: string;
  runId: string;
  generation: number;
  at: string | null;
  attemptId: string | null;
  operationId: string | null;
  payload: Obj;
}

export interface MeasurementRun {
  kind: 'measurement-session';
  schemaVersion: 1;
  runId: string;
  generation: number;
  sequence: number;
  phase: MeasurementPhase;
  createdAt: string | null;
  updatedAt: string | null;
  requiredChannels: RequiredChannel[];
  draft: Obj;
  capability: {
    report: Obj | null;
    protectionRevision: string | null;
    blockers: { code: string; channelId: string | null }[];
  };
  captures: Record<CaptureBucket, Record<string, Obj>>;
  eq: {
    preview: Obj | null;
    transaction: Obj | null;
    appliedSnapshot: Obj | null;
    frozenSnapshot: Obj | null;
    appliedCount: number;
    invalidatedBy: string | null;
    postEqSkipped?: boolean;
    postEqSkippedAt?: string | null;
  };
  crossover: {
    candidate: Obj | null;
    plan: Obj | null;
    applied: { count: number; at: string | null; source: string } | null;
  };
  timing: {
    solution: Obj | null;
    transaction: Obj | null;
    invalidatedBy: string | null;
    appliedCount?: number;
    remeasuredChannelIds?: string[];
  };
  activeOperation: ActiveOperation | null;
  attempts: Obj[];
  restore: Obj | null;
  lastError: Obj | null;
  history: MeasurementRunEvent[];
  writeIntents: WriteIntent[];
  lrMatch: { preview: Obj | null; applied: boolean; records: Obj | null; analysis: Obj | null; appliedSnapshot?: Obj };
  polarityCheck: { plan: Obj | null; records: Obj | null; result: Obj | null };
  presetStash: Obj | null;
  presetFinish: { action: 'save' | 'restore'; at: string | null; slot: number | null } | null;
  pipeline?: PipelineRecord;
  stageFocus?: Obj | null;
}
