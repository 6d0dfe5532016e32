/**
 * The records of a guided run: the newest capture of the run, the source
 * record a recipe node measures a channel from, and whether captured records
 * were taken with a solution's EQ on the amplifier.
 */
import { sourceRecords } from '@/measurement/spine/blocks';
import { currentNodeId } from '@/measurement/spine/pipeline';
import type { MeasurementRun, RequiredChannel } from '@/measurement/spine/runTypes';
import { eqMatchesTarget, type BandLike } from './deviceMatch';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const objs = (v: unknown): Obj[] =>
  Array.isArray(v) ? v.filter(isObj) : isObj(v) ? Object.values(v).filter(isObj) : [];

const runIdOf = (record: Obj): unknown => {
  const capture = isObj(record.capture) ? record.capture : {};
  return isObj(capture.measurementRun) ? capture.measurementRun.runId : undefined;
};

const timeOf = (record: Obj): number => {
  const at = record.capturedAt;
  const ms = typeof at === 'number' ? at : typeof at === 'string' ? Date.parse(at) : Number.NaN;
  return Number.isFinite(ms) ? ms : Number.NEGATIVE_INFINITY;
};

/**
 * The newest of the records of this run (of all records when none is of
 * it): a record without a time loses to one with a time, and equal times go
 * to the later record.
 */
export function newestRecord<T extends Obj>(records: readonly T[], run: { runId: string } | null): T | null {
  const ofRun = run ? records.filter((r) => runIdOf(r) === run.runId) : [];
  let best: T | null = null;
  for (const r of ofRun.length ? ofRun : records) if (!best || timeOf(r) >= timeOf(best)) best = r;
  return best;
}

/** A required channel's primary output: the number of its id first, then its index, then its first output. */
export function primaryOutputOf(channel: { id?: string; channelIndex?: number; channelIndexes?: readonly number[] }) {
  const m = typeof channel.id === 'string' ? /^out-(\d+)$/.exec(channel.id) : null;
  if (m) return Number(m[1]) - 1;
  if (Number.isInteger(channel.channelIndex)) return channel.channelIndex as number;
  return channel.channelIndexes?.[0] ?? null;
}

/**
 * The record the current recipe node measures a required channel from: the
 * node's sources (replaced from `sourcesByNode` when it names the node), the
 * newest of those on the channel's id, else on its primary output.
 */
export function pipelineSourceRecord<T extends Obj>(
  workspace: { records: readonly T[] },
  run: MeasurementRun,
  channel: RequiredChannel,
  sourcesByNode: Readonly<Record<string, readonly string[]>> = {},
): T | null {
  const pipeline = run.pipeline;
  if (!pipeline?.graph) return null;
  const nodeId = currentNodeId(pipeline);
  const node = pipeline.graph.nodes.find((n) => n.id === nodeId);
  if (!node) return null;
  const sources = sourcesByNode[node.id] ?? (node.config as Obj | undefined)?.sources ?? [];
  const records = sourceRecords({ sources, records: [...workspace.records] }) as T[];
  const onId = records.filter(
    (r) =>
      r.id === channel.id || (Number.isInteger(r.channelIndex) && `out-${Number(r.channelIndex) + 1}` === channel.id),
  );
  if (onId.length) return newestRecord(onId, run);
  const primary = primaryOutputOf(channel);
  return newestRecord(
    records.filter((r) => r.channelIndex === primary),
    run,
  );
}

/**
 * Whether the records were captured with a solution's EQ on the amplifier:
 * one record per solution channel, the EQ active on both, and each record's
 * EQ holding the channel's bands.
 */
export function recordsMatchSolutionEq(records: readonly Obj[], solution: Obj | null | undefined): boolean {
  const channels = objs(solution?.channels);
  if (!channels.length) return false;
  return channels.every((channel) => {
    const mine = records.filter((r) => r.channelIndex === channel.channelIndex);
    if (mine.length !== 1 || channel.eqsBypass !== false) return false;
    const state = isObj(mine[0].channelState) ? mine[0].channelState : null;
    if (!state || state.eqsBypass !== false) return false;
    return eqMatchesTarget(
      state as { eqsBypass?: boolean; eqBands?: BandLike[] },
      objs(channel.eqBands) as unknown as BandLike[],
    );
  });
}

/**
 * The record of a run's capture: the workspace record with its measurement
 * id, else the capture's own record. The run keeps only a summary of a
 * capture's record (id, name, channel, quality); the data is the workspace's.
 */
export function captureRecord<T extends Obj>(
  run: MeasurementRun,
  bucket: keyof MeasurementRun['captures'],
  channelId: string,
  workspace: { records: readonly T[] },
): Obj | null {
  const capture = run.captures[bucket]?.[channelId];
  if (!isObj(capture)) return null;
  const own = isObj(capture.record) ? capture.record : null;
  const id = typeof capture.measurementId === 'string' ? capture.measurementId : own?.id;
  const stored = typeof id === 'string' ? workspace.records.find((r) => r.id === id) : undefined;
  return stored ?? own;
}
