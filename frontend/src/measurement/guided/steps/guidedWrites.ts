/**
 * Guided writes: every change the flow makes to the amplifier is announced
 * to the run, written as trials, read back and then confirmed, or failed and
 * the amplifier restored. One write at a time; a restore waits for the write
 * in progress and joins a restore already running.
 */
import { i18n, type Translator } from '@/i18n';
import { type KeyedError, makeError } from '@/i18n/errors';
import { formatFixed } from '@/ui';
import {
  type BandLike,
  isActiveBand,
  readbackMismatchText,
  snapshotBands,
  snapshotMatchesTarget,
} from '@/measurement/guided/rules/deviceMatch';
import { type StageFocusResult, planStageFocusWrite } from '@/measurement/guided/rules/stageFocus';
import { delayMsToSamples } from '@/measurement/spine/deviceTiming';
import { presetSlotOf } from '@/measurement/spine/runRows/common';
import { type DeviceBinding, bindingMismatch } from '@/measurement/spine/workspace';
import { verificationStagesRemaining } from '@/measurement/spine/pipeline';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { type EqHardwareSnapshot, eqSnapshotsMatch } from '@/measurement/spine/safety';
import { runTimingGrid } from './timingSolve';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export const GUIDED_WRITES = Object.freeze({
  readbackRetries: 2,
  readbackIntervalMs: 150,
  maxEqRefinementRounds: 3,
  levelTargetThresholdDb: 0.25,
});

/** Transaction ids of the controller's counter n. */
export const transactionIds = Object.freeze({
  eq: (runId: string, n: number) => `${runId}-eq-transaction-${n}`,
  timing: (runId: string, n: number) => `${runId}-timing-transaction-${n}`,
  restore: (runId: string, n: number) => `restore-${runId}-${n}`,
  fatalCapture: (runId: string, n: number) => `${runId}-fatal-capture-${n}`,
  eqFrozen: (runId: string, generation: number) => `${runId}-eq-frozen-${generation}`,
  lrMatch: (runId: string, n: number) => `${runId}-lr-match-${n}`,
});

export const snapshotIds = (transactionId: string) => ({
  before: `${transactionId}-before`,
  applied: `${transactionId}-applied`,
  confirmed: `${transactionId}-confirmed`,
});

export interface Envelope {
  operationId: string;
  attemptId: string;
}

/** One output's processing as read back from the preset slot. */
export interface ProcessingReadbackLike {
  channelIndex: number;
  delaySamples: number;
  polarityInverted: boolean;
  outputLevelDb: number;
  xoverBypassDirections?: { lpf: boolean; hpf: boolean };
  hpf?: { freq: number; slope: number; filterType?: string; bypass?: boolean } | null;
  lpf?: { freq: number; slope: number; filterType?: string; bypass?: boolean } | null;
}

/** One output the flow writes. */
export interface ChannelTarget extends Obj {
  channelIndex: number;
  label?: string;
  delayMs?: number | null;
  delaySamples?: number | null;
  inverted?: boolean | null;
  polarityInverted?: boolean | null;
  gainDb?: number | null;
  hpf?: ProcessingReadbackLike['hpf'];
  lpf?: ProcessingReadbackLike['lpf'];
  eqBands?: BandLike[];
}

/** The amplifier as the guided writes reach it: trial writes of the run, read-back and restore. */
export interface GuidedWritePort {
  /** Writes the channel targets as one trial of this run; resolves with the written and skipped channels. */
  writeTargets(label: string, targets: readonly ChannelTarget[]): Promise<{ written: number[]; skipped: number[] }>;
  /** Reads each output's processing from the bound preset slot. */
  readProcessing(channels: readonly number[]): Promise<Map<number, ProcessingReadbackLike>>;
  /** Reads each output's whole EQ from the bound preset slot. */
  readEq(channels: readonly number[]): Promise<Map<number, EqHardwareSnapshot>>;
  /** Takes what the outputs hold now (every EQ slot, level, delay, polarity, crossover) for an exact rollback. */
  captureRollback(channels: readonly number[]): Promise<unknown>;
  /** Writes a captured state back exactly. */
  applyRollback(label: string, captured: unknown): Promise<void>;
  /** Puts back everything this run's trials changed; the failures as texts. */
  restoreRunTrials(): Promise<string[]>;
  /** Restores the preset origin stashed when the preset was reset for this run. */
  restorePresetOrigin?(): Promise<void>;
  /** Whether an output is muted on the device. */
  isMuted?(channelIndex: number): boolean;
  /** The amplifier and preset slot bound now; null while none is. */
  binding?(): DeviceBinding | null;
}

export interface GuidedWriteContext {
  run(): MeasurementRun;
  /** Sends a run event; returns the run after it. */
  send(type: string, payload: Obj, envelope?: Envelope): MeasurementRun;
  /** The controller's counter for transaction ids. */
  next(): number;
  port: GuidedWritePort;
  /** Cancels the capture runner and waits for it; throws its cleanup error. */
  cancelCapture?(): Promise<void>;
  sleep(ms: number): Promise<void>;
  now(): string;
  labelOf?(channelIndex: number): string;
  /** The StageFocus step that follows a confirmed timing write. */
  afterTimingWrite?(): Promise<void>;
  translator?: Translator;
}

// ── Pure helpers ──────────────────────────────────────────────────────────────

const activeFilter = (f: ProcessingReadbackLike['hpf'] | undefined): boolean =>
  !!f && f.bypass !== true && finite(f.slope) && f.slope > 0 && finite(f.freq) && f.freq > 0;

/**
 * The targets with the high-pass the amplifier holds kept wherever a target
 * would leave it open: a timing solution that plans no high-pass for an
 * output (a tweeter with no handoff in the run, a woofer's subsonic filter)
 * never takes one away.
 */
export function keepHeldHighPasses(
  targets: readonly ChannelTarget[],
  current: ReadonlyMap<number, ProcessingReadbackLike>,
): ChannelTarget[] {
  return targets.map((c) => {
    const now = current.get(c.channelIndex);
    const held = !!now && activeFilter(now.hpf) && now.xoverBypassDirections?.hpf !== true;
    return held && !activeFilter(c.hpf) ? { ...c, hpf: { ...now.hpf!, bypass: false } } : c;
  });
}

/** Re-reads up to `retries` times, `intervalMs` apart, while the check still fails; the last mismatch or null. */
export async function readbackWithRetries<T, M>(
  read: () => Promise<T>,
  mismatch: (read: T) => M | null,
  sleep: (ms: number) => Promise<void>,
  retries = GUIDED_WRITES.readbackRetries,
  intervalMs = GUIDED_WRITES.readbackIntervalMs,
): Promise<{ value: T; mismatch: M | null }> {
  let value = await read();
  let found = mismatch(value);
  for (let attempt = 0; found !== null && attempt < retries; attempt++) {
    await sleep(intervalMs);
    value = await read();
    found = mismatch(value);
  }
  return { value, mismatch: found };
}

const filterText = (f: ProcessingReadbackLike['hpf']) =>
  f ? `${f.bypass ? 'bypass' : `${Math.round(f.freq)}Hz/${f.slope}/${f.filterType ?? ''}`}` : 'none';

/**
 * Where a channel's read-back processing differs from what was written:
 * "delay", "phase", "gain", "hpf", "lpf", "dirs", each with read≠intended,
 * joined by " · "; empty when it holds.
 */
export function timingReadbackDetail(read: ProcessingReadbackLike, target: ChannelTarget, run: MeasurementRun): string {
  const parts: string[] = [];
  const grid = runTimingGrid(run);
  const samples = finite(target.delaySamples)
    ? target.delaySamples
    : finite(target.delayMs)
      ? delayMsToSamples(target.delayMs, grid)
      : undefined;
  if (samples !== undefined && read.delaySamples !== samples)
    parts.push(`delay ${read.delaySamples}≠${samples ?? 'out-of-range'}`);
  const inverted = typeof target.inverted === 'boolean' ? target.inverted : target.polarityInverted;
  if (typeof inverted === 'boolean' && read.polarityInverted !== inverted)
    parts.push(`phase ${read.polarityInverted ? 180 : 0}≠${inverted ? 180 : 0}`);
  if (finite(target.gainDb)) {
    const level = Math.min(12, Math.max(-60, Math.round(target.gainDb * 2) / 2));
    if (Math.abs(read.outputLevelDb - level) > 0.01) parts.push(`gain ${read.outputLevelDb}≠${level}`);
  }
  const same = (a: ProcessingReadbackLike['hpf'], b: ProcessingReadbackLike['hpf']) =>
    !!a &&
    !!b &&
    (a.bypass === true) === (b.bypass === true) &&
    (b.bypass === true ||
      (Math.abs(a.freq - b.freq) <= 1 &&
        a.slope === b.slope &&
        String(a.filterType ?? '').toLowerCase() === String(b.filterType ?? '').toLowerCase()));
  if (target.hpf && !same(read.hpf, target.hpf)) parts.push(`hpf ${filterText(read.hpf)}≠${filterText(target.hpf)}`);
  if (target.lpf && !same(read.lpf, target.lpf)) parts.push(`lpf ${filterText(read.lpf)}≠${filterText(target.lpf)}`);
  if (target.hpf || target.lpf) {
    const want = { hpf: target.hpf?.bypass === true, lpf: target.lpf?.bypass === true };
    const dirs = read.xoverBypassDirections;
    if (dirs && ((target.hpf && dirs.hpf !== want.hpf) || (target.lpf && dirs.lpf !== want.lpf)))
      parts.push(`dirs ${JSON.stringify(dirs)}≠${JSON.stringify(want)}`);
  }
  return parts.join(' · ');
}

/** The channel name of a mismatch: "OUT n", or "<label> (OUT n)". */
export function channelText(channelIndex: number, label?: string | null): string {
  const out = `OUT ${channelIndex + 1}`;
  return label ? `${label} (${out})` : out;
}

/** A level change of 0.25 dB or more needs an absolute level target. */
export function needsLevelTarget(requestedLevelChangeDb: unknown, levelTargetDb: unknown): boolean {
  return (
    finite(requestedLevelChangeDb) &&
    Math.abs(requestedLevelChangeDb) >= GUIDED_WRITES.levelTargetThresholdDb &&
    !finite(levelTargetDb)
  );
}

/** The next EQ refinement round, or the refusal above three rounds. */
export function nextRefinementRound(current: unknown): number {
  const next = (finite(current) ? Math.max(0, Math.floor(current)) : 0) + 1;
  if (next > GUIDED_WRITES.maxEqRefinementRounds)
    throw makeError('rtaSuite.guided.error.maxEqRefine', { max: GUIDED_WRITES.maxEqRefinementRounds });
  return next;
}

// ── The writes ────────────────────────────────────────────────────────────────

interface Failure {
  eventType: string;
  envelope: Envelope | undefined;
  error: unknown;
}

export interface EqWriteTarget {
  channelIndex: number;
  label: string;
  bands: BandLike[];
  requestedLevelChangeDb?: number | null;
  levelTargetDb?: number | null;
}

/** An output's whole EQ replaced by the given bands, its EQ active, at the level target if one is set. */
const eqChannelTarget = (tg: EqWriteTarget, label: string): ChannelTarget => ({
  channelIndex: tg.channelIndex,
  label,
  replaceEq: true,
  eqsBypass: false,
  eqBands: tg.bands,
  gainDb: finite(tg.levelTargetDb) ? tg.levelTargetDb : null,
});

/** The guided writes of one flow. */
export function createGuidedWrites(ctx: GuidedWriteContext) {
  const t = ctx.translator ?? i18n;
  let running: Promise<unknown> | null = null;
  let restoring: Promise<void> | null = null;

  const snap = () => {
    const r = ctx.run();
    return { runId: r.runId, generation: r.generation, phase: r.phase };
  };
  const same = (s: ReturnType<typeof snap>, phase?: string) => {
    const r = ctx.run();
    return r.runId === s.runId && r.generation === s.generation && r.phase === (phase ?? s.phase);
  };
  const envelopeOf = (run: MeasurementRun): Envelope | undefined =>
    run.activeOperation
      ? { operationId: run.activeOperation.operationId, attemptId: run.activeOperation.attemptId }
      : undefined;

  /**
   * Reads the outputs' EQ from the run's preset slot. The run must be bound
   * to a fixed slot, and the amplifier must still be the run's before and
   * after the read, or the read counts for nothing.
   */
  async function readRunEqHardware(channels: readonly number[]): Promise<Map<number, EqHardwareSnapshot>> {
    const run = ctx.run();
    const slot = presetSlotOf(run);
    if (typeof slot !== 'number' || !Number.isInteger(slot)) throw makeError('rtaSuite.guided.error.noFixedTarget');
    const expected = run.capability.report?.deviceBinding as DeviceBinding | undefined;
    const changed = (key: string) => {
      if (!ctx.port.binding) return;
      const field = bindingMismatch(expected ?? null, ctx.port.binding());
      if (field) throw makeError(key, { field }, { code: 'RTA_CAPTURE_DEVICE_MISMATCH' });
    };
    changed('rtaSuite.guided.error.bindingChanged');
    const read = await ctx.port.readEq(channels);
    changed('rtaSuite.guided.error.bindingChangedReadback');
    return read;
  }

  /** Reads the outputs' EQ, re-reading twice while one does not hold its bands; the first that does not, described. */
  const readEqUntilHeld = (targets: readonly EqWriteTarget[]) =>
    readbackWithRetries(
      () => readRunEqHardware(targets.map((tg) => tg.channelIndex)),
      (read) => {
        const bad = targets.find((tg) => !snapshotMatchesTarget(read.get(tg.channelIndex), tg.bands));
        return bad
          ? {
              label: bad.label,
              channel: channelText(bad.channelIndex),
              description: readbackMismatchText(read.get(bad.channelIndex), bad.bands, t),
            }
          : null;
      },
      ctx.sleep,
    );

  /** Announces a write transaction to the run: its ids, the operation's envelope and the run it belongs to. */
  const startTransaction = (eventType: string, transactionId: string) => {
    const ids = snapshotIds(transactionId);
    const started = ctx.send(
      eventType,
      { transactionId, beforeSnapshotId: ids.before },
      { operationId: `${transactionId}-op`, attemptId: `${transactionId}-attempt` },
    );
    return { transactionId, ids, envelope: envelopeOf(started), s: snap() };
  };

  /** Runs one write at a time and remembers it for the restore. */
  const exclusive = <T>(work: () => Promise<T>): Promise<T> => {
    if (running) throw makeError('rtaSuite.errors.run.operationActive');
    const p = work().finally(() => {
      if (running === p) running = null;
    });
    running = p;
    return p;
  };

  /** Cancels the capture, waits for the running write and restores every trial of the run (single flight). */
  function restoreTrials(): Promise<void> {
    if (restoring) return restoring;
    const work = (async () => {
      let cleanup: string | null = null;
      try {
        await ctx.cancelCapture?.();
      } catch (e) {
        cleanup = messageOf(e);
      }
      if (running) await running.catch(() => undefined);
      const failures = await ctx.port.restoreRunTrials();
      if (failures.length) throw new Error([cleanup, ...failures].filter(Boolean).join(' · '));
      await ctx.port.restorePresetOrigin?.();
      if (cleanup) throw new Error(cleanup);
    })();
    restoring = work.finally(() => {
      restoring = null;
    });
    return restoring;
  }

  /** A failed write: the failure event, the restore, and its outcome while the restore is still current. */
  async function restoreFailedTransaction(eventType: string, envelope: Envelope | undefined, failure: unknown) {
    // what the amplifier itself answered is told in the user's language, with its own words as the detail
    const error =
      typeof (failure as KeyedError | null)?.i18nKey === 'string'
        ? failure
        : makeError('app.guided.error.writeRefused', { detail: messageOf(failure) }, undefined, t);
    const run = ctx.run();
    const n = ctx.next();
    const id = transactionIds.restore(run.runId, n);
    const after = ctx.send(
      eventType,
      {
        error: { code: (error as { code?: unknown })?.code ?? 'apply-failed', message: messageOf(error) },
        restoreOperationId: id,
        restoreAttemptId: `${id}-attempt`,
      },
      envelope,
    );
    if (after.phase !== 'restoring' || after.activeOperation?.operationId !== id) return;
    const restoreEnvelope = { operationId: id, attemptId: `${id}-attempt` };
    try {
      await restoreTrials();
      if (ctx.run().activeOperation?.operationId === id)
        ctx.send(
          'restore-succeeded',
          { restored: true, failure: { code: 'apply-failed', message: messageOf(error) } },
          restoreEnvelope,
        );
    } catch (restoreError) {
      if (ctx.run().activeOperation?.operationId === id)
        ctx.send(
          'restore-failed',
          { error: { code: 'restore-failed', message: messageOf(restoreError) } },
          restoreEnvelope,
        );
    }
  }

  /** The restore of a failed write, once the write itself has ended (the restore waits for running writes). */
  async function restoreAfter(failure: Failure | null): Promise<void> {
    if (failure) await restoreFailedTransaction(failure.eventType, failure.envelope, failure.error);
  }

  /** A capture that cannot go on: the run restores the amplifier and fails. */
  async function failRunAfterFatalCapture(error: unknown) {
    const run = ctx.run();
    if (['cancelled', 'complete', 'failed', 'restoring'].includes(run.phase)) return;
    const id = transactionIds.fatalCapture(run.runId, ctx.next());
    const code = (error as { code?: unknown })?.code;
    ctx.send(
      'capture-failure-requested',
      {
        error: { code: typeof code === 'string' ? code : 'capture-retries-exhausted', message: messageOf(error) },
        restoreOperationId: id,
        restoreAttemptId: `${id}-attempt`,
      },
      envelopeOf(run),
    );
    const envelope = { operationId: id, attemptId: `${id}-attempt` };
    try {
      await restoreTrials();
      ctx.send(
        'restore-succeeded',
        { restored: true, failure: { code: code ?? null, message: messageOf(error) } },
        envelope,
      );
    } catch (restoreError) {
      ctx.send(
        'restore-failed',
        {
          error: {
            code: 'restore-failed',
            message: [messageOf(error), `Restore: ${messageOf(restoreError)}`].join(' · '),
          },
        },
        envelope,
      );
    }
  }

  /** The cancel of a run: the run restores, the amplifier gets back what it held. */
  async function cancelAndRestore() {
    const run = ctx.run();
    if (['cancelled', 'complete', 'failed', 'restoring'].includes(run.phase)) return;
    const id = transactionIds.restore(run.runId, ctx.next());
    ctx.send('cancel-requested', { restoreOperationId: id, restoreAttemptId: `${id}-attempt` }, envelopeOf(run));
    const envelope = { operationId: id, attemptId: `${id}-attempt` };
    try {
      await restoreTrials();
      ctx.send('restore-succeeded', { restored: true }, envelope);
    } catch (restoreError) {
      ctx.send('restore-failed', { error: { code: 'restore-failed', message: messageOf(restoreError) } }, envelope);
    }
  }

  /** The timing write: delays, polarity, levels, crossovers and complete EQ, read back, then confirmed. */
  function applyTiming(): Promise<void> {
    const run = ctx.run();
    const solution = run.timing.solution;
    if (run.phase !== 'timing-preview' || !solution || run.activeOperation)
      return Promise.reject(makeError('rtaSuite.errors.run.operationActive'));
    return exclusive(async (): Promise<Failure | null> => {
      const { transactionId, ids, envelope, s } = startTransaction(
        'timing-apply-started',
        transactionIds.timing(run.runId, ctx.next()),
      );
      const solved = objs(solution.channels).map(
        (c) => ({ ...c, label: ctx.labelOf?.(Number(c.channelIndex)) ?? '' }) as ChannelTarget,
      );
      let targets = solved;
      try {
        // a delay the amplifier cannot hold is refused before anything is written, never clamped
        const grid = runTimingGrid(run);
        const beyond = targets.filter((c) => finite(c.delayMs) && delayMsToSamples(c.delayMs, grid) === null);
        if (beyond.length)
          throw makeError('app.rtaSuite.guided.error.timingDelayBeyondDevice', {
            channels: beyond
              .map((c) =>
                t.t('app.rtaSuite.guided.error.delayChannel', {
                  channel: channelText(c.channelIndex, c.label),
                  delay: formatFixed(c.delayMs as number, 2, t.language),
                }),
              )
              .join(', '),
            max: formatFixed((grid.maxDelaySamples * 1000) / grid.sampleRate, 2, t.language),
          });
        // no output loses the high-pass it holds to a timing write
        const current = await ctx.port.readProcessing(solved.map((c) => c.channelIndex));
        if (!same(s)) return null;
        targets = keepHeldHighPasses(solved, current);
        const written = await ctx.port.writeTargets('Write timing solution', targets);
        if (!same(s)) return null;
        if (written.skipped.length) throw makeError('rtaSuite.guided.error.mirrorMismatchAfterWrite');
        const channels = targets.map((c) => c.channelIndex);
        const { value, mismatch } = await readbackWithRetries(
          () => ctx.port.readProcessing(channels),
          (read) => {
            for (const c of targets) {
              const r = read.get(c.channelIndex);
              const detail = r ? timingReadbackDetail(r, c, run) : 'no readback';
              if (detail) return { channel: channelText(c.channelIndex, c.label), detail };
            }
            return null;
          },
          ctx.sleep,
        );
        void value;
        if (!same(s)) return null;
        if (mismatch) throw makeError('rtaSuite.guided.error.timingHardwareReadbackDetail', mismatch);
        const eq = await ctx.port.readEq(channels);
        if (!same(s)) return null;
        const eqHardwareTargets: Obj = {};
        for (const rc of run.requiredChannels) {
          const ch = channelIndexOfId(rc.id, rc.channelIndexes);
          const snapshot = eq.get(ch);
          if (snapshot) eqHardwareTargets[rc.id] = snapshot;
        }
        ctx.send(
          'timing-apply-succeeded',
          {
            transactionId,
            appliedSnapshotId: ids.applied,
            readbackSnapshotId: ids.confirmed,
            readbackMatches: true,
            eqHardwareTargets,
            processingHardwareTargets: Object.fromEntries([...value.entries()].map(([k, v]) => [String(k), v])),
            keptHighPasses: targets
              .filter((c, i) => c.hpf !== solved[i].hpf)
              .map((c) => ({ channelIndex: c.channelIndex, hpf: c.hpf })),
          },
          envelope,
        );
        await ctx.afterTimingWrite?.();
        const after = ctx.run();
        if (
          after.phase === 'verifying' &&
          after.pipeline?.stages.length &&
          !verificationStagesRemaining(after.pipeline)
        )
          ctx.send('operator-result-accepted', {
            reason: 'pipeline-skip-verification',
            message: 'rtaSuite.guided.skipVerification',
          });
      } catch (error) {
        return same(s) ? { eventType: 'timing-apply-failed', envelope, error } : null;
      }
      return null;
    }).then(restoreAfter);
  }

  /** The EQ write: the previewed bands per output, switched active, read back with retries. */
  function applyEqualization(targets: readonly EqWriteTarget[]): Promise<void> {
    const run = ctx.run();
    for (const target of targets) {
      if (needsLevelTarget(target.requestedLevelChangeDb, target.levelTargetDb))
        return Promise.reject(makeError('rtaSuite.guided.error.eqLevelTargetMissing', { label: target.label }));
    }
    if (run.phase !== 'eq-preview' || run.activeOperation)
      return Promise.reject(makeError('rtaSuite.errors.run.operationActive'));
    return exclusive(async (): Promise<Failure | null> => {
      const { transactionId, ids, envelope, s } = startTransaction(
        'eq-apply-started',
        transactionIds.eq(run.runId, ctx.next()),
      );
      try {
        const written = await ctx.port.writeTargets(
          'Write EQ',
          targets.map((tg) => eqChannelTarget(tg, `${tg.label} EQ`)),
        );
        if (!same(s)) return null;
        if (written.skipped.length) throw makeError('rtaSuite.guided.error.peqRerunNotConfirmed');
        const channels = targets.map((tg) => tg.channelIndex);
        const { value, mismatch } = await readEqUntilHeld(targets);
        if (!same(s)) return null;
        if (mismatch) throw makeError('rtaSuite.guided.error.eqReadbackAfterApply', mismatch);
        ctx.send(
          'eq-apply-succeeded',
          {
            transactionId,
            appliedSnapshotId: ids.applied,
            readbackSnapshotId: ids.confirmed,
            readbackMatches: true,
            written: channels.length,
            hardwareSnapshots: Object.fromEntries([...value.entries()].map(([k, v]) => [String(k), v])),
          },
          envelope,
        );
      } catch (error) {
        return same(s) ? { eventType: 'eq-apply-failed', envelope, error } : null;
      }
      return null;
    }).then(restoreAfter);
  }

  /**
   * The StageFocus decision and write: the recommended all-pass on the front
   * outputs of one side, counted as applied only when nothing was skipped and
   * every output reads it back.
   */
  async function applyStageFocusIfNeeded(
    result: StageFocusResult | null,
    speakers: readonly Obj[],
    stateOf: (channelIndex: number) => Obj | null,
  ): Promise<void> {
    const run = ctx.run();
    if (run.phase !== 'verifying' || !result) return;
    const plan = planStageFocusWrite(result, speakers, stateOf);
    const s = snap();
    let applied = false;
    let reason: string | null = plan.reason;
    if (plan.ok) {
      try {
        const written = await exclusive(() =>
          ctx.port.writeTargets(
            'Apply StageFocus allpass',
            plan.targets.map((tg) => ({ ...tg, eqBands: tg.eqBands })),
          ),
        );
        if (!same(s)) return;
        const read = await ctx.port.readEq(plan.targets.map((tg) => tg.channelIndex));
        if (!same(s)) return;
        applied =
          !written.skipped.length &&
          plan.targets.every((tg) => snapshotMatchesTarget(read.get(tg.channelIndex), tg.eqBands.filter(isActiveBand)));
        reason = applied ? null : 'readback-mismatch';
      } catch (error) {
        if (!same(s)) return;
        reason = messageOf(error);
      }
    }
    ctx.send('stage-focus-recorded', {
      result,
      applied,
      skipped: !plan.ok,
      reason,
      bands: plan.ok ? plan.bands : null,
    });
  }

  /**
   * Freezes the EQ before the timing captures: the post-EQ acceptance must
   * allow it, and every output must read back the previewed bands (two
   * re-reads, 150 ms apart) before the frozen hardware state is recorded.
   */
  async function freezeAndStartTiming(
    targets: readonly EqWriteTarget[],
    acceptance: { allowed: boolean; channels?: string[]; record?: Obj },
  ): Promise<void> {
    const run = ctx.run();
    if (run.phase !== 'post-eq-spatial-ready' || run.activeOperation)
      throw makeError('rtaSuite.errors.run.operationActive');
    if (!acceptance.allowed)
      throw makeError('rtaSuite.guided.error.eqOutOfTolerance', { channels: (acceptance.channels ?? []).join(', ') });
    const s = snap();
    const { value, mismatch } = await readEqUntilHeld(targets);
    if (!same(s)) return;
    if (mismatch) throw makeError('rtaSuite.guided.error.eqHardwareMismatchBeforeTiming', mismatch);
    const hardwareSnapshots: Obj = {};
    for (const rc of run.requiredChannels) {
      const snapshot = value.get(channelIndexOfId(rc.id, rc.channelIndexes));
      if (snapshot) hardwareSnapshots[rc.id] = snapshot;
    }
    ctx.send('eq-frozen', {
      snapshotId: transactionIds.eqFrozen(run.runId, run.generation),
      hardwareSnapshots,
      acousticAcceptance: acceptance.record ?? { allowed: true },
    });
    ctx.send('timing-capture-started', {});
  }

  /**
   * The PEQ-only rerun: every required output's previewed bands written again
   * as its whole EQ, confirmed only when nothing was skipped and every output
   * reads its bands back; the write leaves each output's EQ active.
   */
  function applyPreviewEqHardware(targets: readonly EqWriteTarget[]): Promise<void> {
    const run = ctx.run();
    const missing = run.requiredChannels.find(
      (rc) => !targets.some((tg) => tg.channelIndex === channelIndexOfId(rc.id, rc.channelIndexes)),
    );
    if (missing || !run.eq.preview)
      return Promise.reject(
        makeError('rtaSuite.guided.error.eqPreviewIncomplete', { label: missing?.label ?? missing?.id ?? '' }),
      );
    if (run.activeOperation) return Promise.reject(makeError('rtaSuite.errors.run.operationActive'));
    return exclusive(async () => {
      const s = snap();
      const written = await ctx.port.writeTargets(
        'EQ rerun',
        targets.map((tg) => eqChannelTarget(tg, `${tg.label} EQ-Rerun`)),
      );
      if (!same(s)) return;
      if (written.skipped.length) throw makeError('rtaSuite.guided.error.peqRerunNotConfirmed');
      const read = await readRunEqHardware(targets.map((tg) => tg.channelIndex));
      if (!same(s)) return;
      if (targets.some((tg) => !snapshotMatchesTarget(read.get(tg.channelIndex), tg.bands)))
        throw makeError('rtaSuite.guided.error.peqRerunNotConfirmed');
    });
  }

  /** The automatic skip of the post-EQ captures, when the recipe has none. */
  function skipPostEqSpatial(): void {
    const run = ctx.run();
    if (run.phase !== 'post-eq-spatial-capture' || run.activeOperation || running)
      throw makeError('rtaSuite.errors.run.operationActive');
    ctx.send('post-eq-skipped', { reason: 'pipeline-skip-post-eq' });
  }

  /** The operator skips the post-EQ validation: the pre-EQ captures stand in, and the EQ is frozen at once. */
  async function skipPostEqAndStartTiming(
    targets: readonly EqWriteTarget[],
    acceptance: { allowed: boolean; channels?: string[]; record?: Obj },
  ): Promise<void> {
    const run = ctx.run();
    if (run.phase !== 'post-eq-spatial-capture' || run.activeOperation || running)
      throw makeError('rtaSuite.errors.run.operationActive');
    ctx.send('post-eq-skipped', { reason: 'operator-skip-post-eq-validation' });
    await freezeAndStartTiming(targets, acceptance);
  }

  /**
   * The crossover write: the planned filters per output, read back from the
   * preset slot (frequency, slope, type, bypass directions) and recorded.
   */
  function applyCrossover(
    targets: readonly ChannelTarget[],
    source: 'timing-solution' | 'crossover-plan',
  ): Promise<void> {
    const run = ctx.run();
    if (
      !['crossover-plan-ready', 'eq-preview', 'timing-ready', 'timing-preview'].includes(run.phase) ||
      run.activeOperation
    )
      return Promise.reject(makeError('rtaSuite.errors.run.operationActive'));
    return exclusive(async () => {
      const s = snap();
      if (!targets.length)
        throw makeError('rtaSuite.guided.error.crossoverReadbackFailed', {
          message: t.t('rtaSuite.guided.error.noChannelsReported'),
        });
      const filters = targets.map((tg) => ({
        channelIndex: tg.channelIndex,
        label: tg.label,
        hpf: tg.hpf,
        lpf: tg.lpf,
      }));
      await ctx.port.writeTargets('Write crossover', filters);
      if (!same(s)) return;
      let read: Map<number, ProcessingReadbackLike>;
      try {
        read = await ctx.port.readProcessing(filters.map((f) => f.channelIndex));
      } catch (error) {
        throw makeError('rtaSuite.guided.error.crossoverReadbackFailed', { message: messageOf(error) });
      }
      if (!same(s)) return;
      for (const f of filters) {
        const r = read.get(f.channelIndex);
        const detail = r ? timingReadbackDetail(r, f, run) : t.t('rtaSuite.guided.error.noReadback');
        if (detail)
          throw makeError('rtaSuite.guided.error.crossoverHardwareReadback', {
            channel: channelText(f.channelIndex, f.label),
            detail,
          });
      }
      ctx.send('crossover-applied', { source });
    });
  }

  /**
   * The L/R match write: a rollback set from the hardware first, then the
   * write, read back with two re-reads; a mismatch writes the rollback set
   * back, and a rollback that cannot be confirmed fails the run.
   */
  function applyLrMatch(targets: readonly EqWriteTarget[]): Promise<void> {
    const run = ctx.run();
    for (const target of targets) {
      if (needsLevelTarget(target.requestedLevelChangeDb, target.levelTargetDb))
        return Promise.reject(makeError('rtaSuite.guided.error.eqLevelTargetMissing', { label: target.label }));
    }
    if (run.phase !== 'verifying' || !run.lrMatch.preview || run.activeOperation)
      return Promise.reject(makeError('rtaSuite.errors.run.operationActive'));
    const channels = targets.map((tg) => tg.channelIndex);
    let fatal: unknown = null;
    return exclusive(async () => {
      const before = await ctx.port.readEq(channels);
      const missing = targets.find((tg) => !before.get(tg.channelIndex));
      if (missing)
        throw makeError('rtaSuite.guided.error.lrMatchRollbackUnavailable', {
          channel: channelText(missing.channelIndex, missing.label),
        });
      let captured: unknown;
      try {
        captured = await ctx.port.captureRollback(channels);
      } catch {
        throw makeError('rtaSuite.guided.error.lrMatchRollbackUnavailable', {
          channel: targets.map((tg) => channelText(tg.channelIndex, tg.label)).join(', '),
        });
      }
      const transactionId = transactionIds.lrMatch(run.runId, ctx.next());
      const started = ctx.send(
        'lr-match-apply-started',
        { transactionId },
        {
          operationId: `${transactionId}-op`,
          attemptId: `${transactionId}-attempt`,
        },
      );
      const envelope = envelopeOf(started);
      const s = snap();
      const rollBack = async (): Promise<string | null> => {
        try {
          await ctx.port.applyRollback('Roll back L/R match EQ', captured);
          const read = await ctx.port.readEq(channels);
          const bad = targets.find((tg) => {
            const got = read.get(tg.channelIndex);
            return !got || !eqSnapshotsMatch(got, before.get(tg.channelIndex)!);
          });
          return bad
            ? readbackMismatchText(read.get(bad.channelIndex), snapshotBands(before.get(bad.channelIndex)!), t)
            : null;
        } catch (e) {
          return messageOf(e);
        }
      };
      const failRolledBack = async (reason: string) => {
        const rollbackError = await rollBack();
        if (!same(s)) return;
        if (rollbackError) {
          const joined = [reason, rollbackError].join(' · ');
          ctx.send('lr-match-apply-failed', { error: { code: 'lr-match-rollback-failed', message: joined } }, envelope);
          fatal = makeError(
            'rtaSuite.guided.error.lrMatchRollbackFailed',
            { reason: joined },
            { code: 'RTA_LR_MATCH_ROLLBACK_FAILED' },
          );
          return;
        }
        const text = t.t('rtaSuite.guided.error.lrMatchRolledBack', { reason });
        ctx.send('lr-match-apply-failed', { error: { code: 'lr-match-apply-failed', message: text } }, envelope);
      };
      let written: { written: number[]; skipped: number[] };
      try {
        written = await ctx.port.writeTargets(
          'Write L/R match EQ',
          targets.map((tg) => eqChannelTarget(tg, tg.label)),
        );
      } catch (error) {
        if (same(s)) await failRolledBack(messageOf(error));
        return;
      }
      if (!same(s)) return;
      try {
        const { value, mismatch } = await readbackWithRetries(
          () => ctx.port.readEq(channels),
          (read) => {
            const bad = targets.find((tg) => !snapshotMatchesTarget(read.get(tg.channelIndex), tg.bands));
            return bad
              ? t.t('rtaSuite.guided.error.lrMatchReadbackMismatch', {
                  channel: channelText(bad.channelIndex, bad.label),
                  description: readbackMismatchText(read.get(bad.channelIndex), bad.bands, t),
                })
              : null;
          },
          ctx.sleep,
        );
        if (!same(s)) return;
        if (mismatch) {
          await failRolledBack(mismatch);
          return;
        }
        ctx.send(
          'lr-match-apply-succeeded',
          {
            transactionId,
            written: written.written.length,
            channels: targets.map((tg) => ({
              channelIndex: tg.channelIndex,
              eqBands: tg.bands,
              ...(finite(tg.levelTargetDb) ? { gainDb: tg.levelTargetDb } : {}),
            })),
            eqHardwareTargets: Object.fromEntries([...value.entries()].map(([k, v]) => [String(k), v])),
          },
          envelope,
        );
      } catch (error) {
        if (same(s)) await failRolledBack(messageOf(error));
      }
    }).then(async () => {
      if (fatal) await failRunAfterFatalCapture(fatal);
    });
  }

  return {
    restoreTrials,
    restoreFailedTransaction,
    failRunAfterFatalCapture,
    cancelAndRestore,
    applyTiming,
    applyEqualization,
    applyStageFocusIfNeeded,
    applyLrMatch,
    applyCrossover,
    freezeAndStartTiming,
    readRunEqHardware,
    applyPreviewEqHardware,
    skipPostEqSpatial,
    skipPostEqAndStartTiming,
    /** The write in progress, if any. */
    runningWrite: () => running,
  };
}

export type GuidedWrites = ReturnType<typeof createGuidedWrites>;

function channelIndexOfId(id: string, indexes?: readonly number[]): number {
  const m = /^out-(\d+)$/.exec(id);
  return m ? Number(m[1]) - 1 : (indexes?.[0] ?? -1);
}
