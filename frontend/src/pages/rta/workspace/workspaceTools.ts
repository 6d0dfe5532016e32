/**
 * The workspace's tools as a pipeline stage opens them: which tool a stage
 * opens, and what it hands the tool — the records to plot and focus, the
 * capture settings of a measuring stage, the alignment or phase members,
 * the crossover search's families and slopes, and the EQ target. Pure: the
 * page applies the plan to its workspace store.
 */
import type { MeasurementRecord, RtaWorkspace } from '@/measurement';
import { lookupStage } from '@/measurement/spine/catalogue';

/** The tools of the workspace page, by id. */
export const WORKSPACE_TOOLS = [
  'spatial',
  'sweep',
  'eq',
  'crossover-plan',
  'impulse',
  'phase',
  'find-crossover',
  'manual-phase',
  'listen',
  'use-measurement',
  'average-measurement',
  'filters',
  'channel',
  'inspect',
] as const;
export type WorkspaceToolId = (typeof WORKSPACE_TOOLS)[number];

const STAGE_TOOL: Readonly<Record<string, WorkspaceToolId>> = Object.freeze({
  align: 'impulse',
  'manual-delay': 'impulse',
  'sub-phase': 'phase',
  'write-timing': 'phase',
  capture: 'spatial',
  'verify-spatial': 'spatial',
  'verify-sweep': 'sweep',
  'manual-eq': 'filters',
});

const isTool = (id: string): id is WorkspaceToolId => (WORKSPACE_TOOLS as readonly string[]).includes(id);

/**
 * The tool a stage opens, or null when the workspace has none for it.
 * `available` names the tools this page can show (a tool that is not there does not open).
 */
export function toolForStage(stageId: string, available: readonly string[] = WORKSPACE_TOOLS): WorkspaceToolId | null {
  const tool = STAGE_TOOL[stageId] ?? (isTool(stageId) ? stageId : null);
  return tool && available.includes(tool) ? tool : null;
}

/** A pipeline stage asking for its workspace tool. */
export interface StageToolOpen {
  stageId: string;
  config?: Record<string, unknown> | null;
  recordIds?: readonly string[] | null;
  speakerFilter?: unknown;
  nodeId?: string | null;
  phaseMode?: 'manual' | 'crossover' | 'calc' | null;
}

export interface StageToolPlan {
  tool: WorkspaceToolId;
  /** Records to plot and the one to focus (given records only). */
  plotted: string[] | null;
  focusId: string | null;
  capture: Record<string, unknown> | null;
  alignment: { memberIds: string[]; referenceId: string | null } | null;
  phaseAlign: Record<string, unknown> | null;
  crossoverSearch: Record<string, unknown> | null;
  eq: { targetCurveId?: string; eqStrategy?: string } | null;
  speakerFilter: unknown;
  nodeId: string | null;
}

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const numbers = (v: unknown): number[] => (Array.isArray(v) ? v.filter(num) : []);

/** The capture settings of a measuring stage, in the workspace's names. */
function captureOf(stageId: string, c: Record<string, unknown>, tool: WorkspaceToolId): Record<string, unknown> {
  const kind = lookupStage(stageId)?.workspace.captureKind ?? (tool === 'spatial' ? 'wedeln' : 'sweep');
  const out: Record<string, unknown> = { kind };
  if (num(c.durationS)) out.wedelnDurationS = c.durationS;
  if (num(c.sweepLengthSamples)) out.lengthSamples = c.sweepLengthSamples;
  if (num(c.levelDbfs)) out.levelDbfs = c.levelDbfs;
  if (num(c.repeats)) out.averages = c.repeats;
  return out;
}

const PHASE_TOOLS: ReadonlySet<WorkspaceToolId> = new Set(['phase', 'find-crossover', 'manual-phase']);

/** The phase tool's mode a stage asks for, or null to keep the current one. */
function phaseModeOf(stageId: string, phaseMode: StageToolOpen['phaseMode']): 'manual' | 'crossover' | 'calc' | null {
  if (stageId === 'manual-phase' || phaseMode === 'manual') return 'manual';
  if (stageId === 'find-crossover' || phaseMode === 'crossover') return 'crossover';
  if (stageId === 'phase' || phaseMode === 'calc') return 'calc';
  return null;
}

/**
 * What opening a stage's tool does, or null when the workspace has no tool
 * for the stage. `eqTargetConfig` is the config of the recipe's eq-target node.
 */
export function stageToolPlan(
  open: StageToolOpen,
  options: { available?: readonly string[]; eqTargetConfig?: Record<string, unknown> | null; phaseMode?: unknown } = {},
): StageToolPlan | null {
  const tool = toolForStage(open.stageId, options.available);
  if (!tool) return null;
  const c = open.config ?? {};
  const ids = [...new Set(open.recordIds ?? [])];
  const plan: StageToolPlan = {
    tool,
    plotted: ids.length ? ids : null,
    focusId: ids[0] ?? null,
    capture: null,
    alignment: null,
    phaseAlign: null,
    crossoverSearch: null,
    eq: null,
    speakerFilter: open.speakerFilter ?? c.speakerFilter ?? null,
    nodeId: open.nodeId ?? null,
  };
  if (tool === 'spatial' || tool === 'sweep') plan.capture = captureOf(open.stageId, c, tool);
  if (tool === 'impulse' && ids.length) plan.alignment = { memberIds: ids, referenceId: ids[0] };
  if (PHASE_TOOLS.has(tool)) {
    const mode = phaseModeOf(open.stageId, open.phaseMode);
    const shown = mode ?? options.phaseMode;
    const patch: Record<string, unknown> = mode ? { mode } : {};
    if (ids.length) {
      const members = ids.slice(0, shown === 'manual' ? 2 : 4);
      patch.memberIds = members;
      patch.referenceId = members[0];
    }
    plan.phaseAlign = Object.keys(patch).length ? patch : null;
    if (tool === 'find-crossover' || mode === 'crossover') {
      const search: Record<string, unknown> = {};
      if (Array.isArray(c.filterTypes) && c.filterTypes.length) search.types = [...c.filterTypes];
      const slopes = [...new Set([...numbers(c.lpSlopes), ...numbers(c.hpSlopes)])].sort((a, b) => a - b);
      if (slopes.length) search.slopes = slopes;
      if (typeof c.includePhaseEq === 'boolean') search.includePhaseEq = c.includePhaseEq;
      plan.crossoverSearch = Object.keys(search).length ? search : null;
    }
  }
  if (tool === 'eq') {
    const merged = { ...(options.eqTargetConfig ?? {}), ...c };
    const eq: { targetCurveId?: string; eqStrategy?: string } = {};
    if (typeof merged.targetCurveId === 'string' && merged.targetCurveId) eq.targetCurveId = merged.targetCurveId;
    if (typeof merged.eqStrategy === 'string' && merged.eqStrategy) eq.eqStrategy = merged.eqStrategy;
    plan.eq = eq;
  }
  return plan;
}

/** Every record with more than one impulse sample: the impulse tool's members when it has none. */
export function autoImpulseMembers(records: readonly MeasurementRecord[]): string[] {
  return records.filter((r) => Array.isArray(r.impulse) && r.impulse.length > 1).map((r) => r.id);
}

/** The alignment patch opening the impulse tool needs: members when there are none, else nothing. */
export function impulseOpenPatch(ws: Pick<RtaWorkspace, 'records' | 'alignment'>): Record<string, unknown> | null {
  const members = Array.isArray(ws.alignment.memberIds) ? ws.alignment.memberIds : [];
  if (members.length) return null;
  const auto = autoImpulseMembers(ws.records);
  return auto.length ? { memberIds: auto, referenceId: auto[0] } : null;
}
