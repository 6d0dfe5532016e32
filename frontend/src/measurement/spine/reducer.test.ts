import { describe, expect, it } from 'vitest';
import { reduceMeasurementRun, MEASUREMENT_EVENT_TYPES } from './reducer';
import { createMeasurementRun, parseMeasurementRun, serializeMeasurementRun } from './run';
import {
  CHANNELS,
  coverage,
  driver,
  eqSnapshot,
  newRun,
  receipt,
  runToTimingReady,
  runToVerifying,
  timingSolution,
} from './runFixtures';
import { isEndPhase, MEASUREMENT_PHASES, type MeasurementRun } from './runTypes';

function codeOf(fn: () => unknown): string | null {
  try {
    fn();
    return null;
  } catch (error) {
    return (error as { code?: string }).code ?? 'NO_CODE';
  }
}

describe('measurement run reducer', () => {
  it('runs the main path from draft to complete', () => {
    const d = runToVerifying();
    expect(d.run.phase).toBe('verifying');
    expect(d.run.writeIntents.map((w) => `${w.id}:${w.status}`)).toEqual([
      'write-eq-1:written',
      'write-timing-1:written',
      'write-crossover-1:proposed',
    ]);
    CHANNELS.forEach((c, i) => {
      const ids = d.start('verification-channel-started', { channelId: c.id });
      const validation = i === 2 ? { ok: true, passed: true, solutionId: 'timing-1' } : {};
      d.send(
        'verification-channel-accepted',
        { result: { measurementId: `v-${c.id}`, eqHardwareSnapshot: eqSnapshot(i), validation } },
        ids,
      );
    });
    expect(d.run.phase).toBe('complete');
    expect(d.run.history.at(-1)!.sequence).toBe(d.run.sequence);
    expect(parseMeasurementRun(serializeMeasurementRun(d.run))).toEqual(d.run);
  });

  it.each([
    ['operator-override', 'operator-override', true],
    ['pipeline-skip-verification', 'unverified', false],
    ['operator-skip-verification', 'unverified', false],
  ])('a result kept by %s is complete but never recorded as a passed final check', (reason, mode, override) => {
    const d = runToVerifying({ pipeline: null });
    d.send('operator-result-accepted', { reason, message: 'kept' });
    expect(d.run.phase).toBe('complete');
    for (const c of CHANNELS) {
      expect(d.run.captures.verification[c.id]).toMatchObject({
        operatorOverride: override,
        validation: {
          ok: true,
          passed: false,
          acceptanceMode: mode,
          solutionId: 'timing-1',
          diagnostics: { operatorOverride: override, verificationSkipped: !override, reason },
        },
      });
    }
  });

  it('drops a late result of an older generation and refuses any other stale event', () => {
    const d = driver(newRun());
    const ids = d.start('capability-check-started');
    const before = d.run;
    d.send('cancel-requested', { restoreOperationId: 'r-op', restoreAttemptId: 'r-att' });
    expect(d.run.generation).toBe(before.generation + 1);
    const afterCancel = d.run;
    const late = reduceMeasurementRun(afterCancel, {
      type: 'capability-check-succeeded',
      runId: 'run-1',
      generation: 1,
      ...ids,
      payload: {},
    });
    expect(late).toBe(afterCancel);
    expect(
      codeOf(() =>
        reduceMeasurementRun(afterCancel, {
          type: 'capability-check-started',
          runId: 'run-1',
          generation: 1,
          operationId: 'x',
          attemptId: 'y',
        }),
      ),
    ).toBe('GENERATION_MISMATCH');
    expect(
      codeOf(() =>
        reduceMeasurementRun(afterCancel, {
          type: 'capability-check-succeeded',
          runId: 'run-1',
          generation: 9,
          ...ids,
        }),
      ),
    ).toBe('GENERATION_MISMATCH');
  });

  it('ignores a result whose attempt differs, leaves a restore alone on cancel, and keeps an ended run ended', () => {
    const d = driver(newRun());
    d.start('capability-check-started');
    const run = d.run;
    expect(
      reduceMeasurementRun(run, {
        type: 'capability-check-succeeded',
        runId: 'run-1',
        generation: 1,
        operationId: 'op-1',
        attemptId: 'other',
      }),
    ).toBe(run);
    d.send('cancel-requested', { restoreOperationId: 'r', restoreAttemptId: 'ra' });
    const restoring = d.run;
    expect(d.send('cancel-requested')).toBe(restoring);
    d.send('restore-succeeded', { ok: true }, { operationId: 'r', attemptId: 'ra' });
    expect(d.run.phase).toBe('cancelled');
    expect(codeOf(() => d.send('cancel-requested'))).toBe('RUN_TERMINAL');
    expect(codeOf(() => d.send('preset-stash-captured', { stash: { channels: [1] } }))).toBe('RUN_TERMINAL');
    expect(d.send('preset-finish-applied', { action: 'save', slot: 2 }).presetFinish).toMatchObject({
      action: 'save',
      slot: 2,
    });
  });

  it.each([
    [{ type: 'no-such-event' }, 'UNKNOWN_EVENT'],
    [{ type: 'draft-updated', runId: 'other' }, 'RUN_MISMATCH'],
    [{ type: 'draft-updated', generation: 0 }, 'INVALID_EVENT'],
    [{ type: '' }, 'INVALID_EVENT'],
    [{ type: 'eq-frozen' }, 'INVALID_PHASE'],
    [{ type: 'capability-check-started' }, 'INVALID_EVENT'],
  ])('refuses %j with %s and leaves the run alone', (event, code) => {
    const run = newRun();
    const frozen = JSON.stringify(run);
    expect(codeOf(() => reduceMeasurementRun(run, { runId: 'run-1', generation: 1, ...event }))).toBe(code);
    expect(JSON.stringify(run)).toBe(frozen);
  });

  it.each([
    [
      '29 slots',
      (s: Record<string, unknown>) => ({ ...s, slots: (s.slots as unknown[]).slice(0, 29) }),
      'payload.result.eqHardwareSnapshot.slots',
    ],
    [
      'bypassed',
      (s: Record<string, unknown>) => ({ ...s, eqsBypass: true }),
      'payload.result.eqHardwareSnapshot.eqsBypass',
    ],
    [
      'slot 3 active against the mask',
      (s: Record<string, unknown>) => ({
        ...s,
        slots: (s.slots as Record<string, unknown>[]).map((x, i) => (i === 3 ? { ...x, active: true } : x)),
      }),
      'payload.result.eqHardwareSnapshot.slots[3]',
    ],
  ])('refuses an EQ snapshot that is %s, naming the path', (_, mutate, path) => {
    const d = runToVerifying();
    const ids = d.start('verification-channel-started', { channelId: 'out-1' });
    try {
      d.send(
        'verification-channel-accepted',
        { result: { measurementId: 'v', eqHardwareSnapshot: mutate(eqSnapshot(0)) } },
        ids,
      );
      expect.unreachable();
    } catch (error) {
      expect(error).toMatchObject({ code: 'EQ_HARDWARE_SNAPSHOT_INVALID', i18nParams: { path } });
    }
  });

  it.each([
    [13.54, null],
    [0, null],
    [13.55, 'TIMING_DELAY_RANGE'],
    [14, 'TIMING_DELAY_RANGE'],
    [14.01, 'TIMING_DELAY_RANGE'],
    [-0.01, 'TIMING_DELAY_RANGE'],
  ])('a timing solution with a delay of %s ms gives %s (the device holds 1300 samples at 96 kHz)', (delay, code) => {
    const d = runToTimingReady();
    expect(d.run.phase).toBe('timing-ready');
    expect(codeOf(() => d.send('timing-solution-previewed', { solution: timingSolution(d.run, [delay, 0, 0]) }))).toBe(
      code,
    );
  });

  it('honours a model with a longer delay line', () => {
    const d = driver(newRun());
    const ids = d.start('capability-check-started');
    d.send(
      'capability-check-succeeded',
      { report: { deviceTiming: { sampleRate: 96000, maxDelaySamples: 1344 } } },
      ids,
    );
    expect(d.run.capability.report).toMatchObject({ deviceTiming: { maxDelaySamples: 1344 } });
  });

  it.each([
    [
      [
        { id: 'a', channelIndexes: [2] },
        { id: 'b', channelIndexes: [2] },
      ],
      'rtaSuite.errors.run.outputSharedByChannels',
      { output: 3 },
    ],
    [[{ id: 'out-1', role: 'subwoofer' }], 'rtaSuite.errors.run.subNeedsReference', undefined],
    [[], 'rtaSuite.errors.run.noChannels', undefined],
  ])('refuses the channel selection %j', (channels, key, params) => {
    try {
      createMeasurementRun('r', channels);
      expect.unreachable();
    } catch (error) {
      expect(error).toMatchObject({ code: 'INVALID_CHANNEL_SELECTION', i18nKey: key });
      if (params) expect((error as { i18nParams: unknown }).i18nParams).toMatchObject(params);
    }
  });

  it.each([
    ['RTA_VERIFICATION_CAPTURE_UNSTABLE', 0],
    ['SOMETHING_ELSE', 1],
  ])('a verification rejection with %s keeps %i captures', (code, kept) => {
    const d = runToVerifying();
    let ids = d.start('verification-channel-started', { channelId: 'out-1' });
    d.send(
      'verification-channel-accepted',
      { result: { measurementId: 'v1', eqHardwareSnapshot: eqSnapshot(0) } },
      ids,
    );
    ids = d.start('verification-channel-started', { channelId: 'out-2' });
    d.send('verification-channel-rejected', { error: { code } }, ids);
    expect(Object.keys(d.run.captures.verification)).toHaveLength(kept);
    expect(d.run.lastError).toEqual({ code });
  });

  it('refuses a second re-measure of the same channel in one timing pass', () => {
    const d = runToTimingReady();
    d.send('timing-channels-remeasure-requested', { channelIds: ['out-2'] });
    const ids = d.start('timing-channel-started', { channelId: 'out-2' });
    d.send(
      'timing-channel-accepted',
      {
        result: {
          measurementId: 't-again',
          method: 'ir-arrival',
          eqHardwareSnapshot: eqSnapshot(1),
          protectionRevision: 'prot-1',
        },
      },
      ids,
    );
    try {
      d.send('timing-channels-remeasure-requested', { channelIds: ['out-2', 'out-1'] });
      expect.unreachable();
    } catch (error) {
      expect(error).toMatchObject({ code: 'TIMING_REMEASURE_REPEATED', i18nParams: { channels: 'out-2' } });
    }
  });

  it('refuses IR arrival data in a subwoofer timing capture', () => {
    const d = runToTimingReady();
    d.send('step-rerun-requested', { step: 'timing' });
    expect(d.run.phase).toBe('timing-capture');
    const ids = d.start('timing-channel-started', { channelId: 'out-3' });
    const result = {
      measurementId: 's',
      method: 'phase-overlap',
      referenceChannelId: 'out-1',
      arrivalTimeMs: 3,
      eqHardwareSnapshot: eqSnapshot(2),
      protectionRevision: 'prot-1',
    };
    expect(codeOf(() => d.send('timing-channel-accepted', { result }, ids))).toBe('SUBWOOFER_IR_FORBIDDEN');
  });

  it('a failed EQ write restores and ends failed; a failed restore may be retried', () => {
    const d = driver(newRun());
    let ids = d.start('capability-check-started');
    d.send('capability-check-succeeded', { report: { nothing: true } }, ids);
    expect(d.run.capability.blockers.length).toBeGreaterThan(0);
    expect(codeOf(() => d.send('pre-eq-spatial-capture-started'))).toBe('UNSAFE_OR_UNSUPPORTED');
    d.send('capture-failure-requested', { restoreOperationId: 'r1', restoreAttemptId: 'ra1' });
    d.send('restore-failed', { error: { code: 'mute-failed' } }, { operationId: 'r1', attemptId: 'ra1' });
    expect(d.run).toMatchObject({
      phase: 'failed',
      lastError: { code: 'mute-failed' },
      restore: { cause: { code: 'capture-retries-exhausted' } },
    });
    ids = { operationId: 'r2', attemptId: 'ra2' };
    d.send('restore-retry-requested', { restoreOperationId: 'r2', restoreAttemptId: 'ra2' });
    expect(d.run.phase).toBe('restoring');
    d.send('restore-succeeded', {}, ids);
    expect(d.run.phase).toBe('failed');
    expect(codeOf(() => d.send('restore-retry-requested', { restoreOperationId: 'r3', restoreAttemptId: 'ra3' }))).toBe(
      'RESTORE_NOT_FAILED',
    );
  });

  it('parses older documents with defaults and refuses an ended run with an active operation', () => {
    const run = JSON.parse(serializeMeasurementRun(newRun()));
    delete run.writeIntents;
    delete run.lrMatch;
    delete run.presetStash;
    delete run.presetFinish;
    delete run.eq.appliedCount;
    const parsed = parseMeasurementRun(JSON.stringify(run));
    expect(parsed).toMatchObject({
      writeIntents: [],
      presetStash: null,
      presetFinish: null,
      lrMatch: { applied: false },
      eq: { appliedCount: 0 },
    });
    const ended = {
      ...run,
      phase: 'complete',
      activeOperation: { runId: 'run-1', generation: 1, attemptId: 'a', operationId: 'o', kind: 'restore' },
    };
    expect(() => parseMeasurementRun(JSON.stringify(ended))).toThrow(/terminal phase complete/);
    expect(() => parseMeasurementRun('{oops')).toThrow(/malformed/);
  });

  it('survives random event streams: never an invalid state, never a mutated input, an ended run stays ended', () => {
    let seed = 12345;
    const rand = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;
    const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)];
    // one payload carries every field a row reads, with random variation, so that many events pass
    const cover = coverage(newRun());
    const payload = (run: MeasurementRun): Record<string, unknown> => ({
      stage: pick(['pre-eq', 'post-eq']),
      channelId: pick(['out-1', 'out-2', 'out-3', 'out-1', 'nope']),
      result: {
        measurementId: 'm',
        protectionRevision: 'prot-1',
        method: pick(['ir-arrival', 'phase-overlap']),
        referenceChannelId: 'out-1',
        eqHardwareSnapshot: cover[pick(['out-1', 'out-2', 'out-3'])],
        validation: { ok: true, passed: true, solutionId: run.timing.solution?.solutionId ?? null },
      },
      transitionGuidance: { a: {} },
      solution: pick([
        timingSolution(run),
        {
          solutionId: 'e',
          scope: 'eq-only',
          protectionRevision: run.capability.protectionRevision,
          channels: { 0: {} },
        },
      ]),
      ...receipt(pick(['tx', 'other']), { eqHardwareTargets: cover }),
      beforeSnapshotId: 'b',
      restoreOperationId: `r${Math.floor(rand() * 1e9)}`,
      restoreAttemptId: `ra${Math.floor(rand() * 1e9)}`,
      step: pick(['pre-eq', 'post-eq', 'timing', 'verification', 'lr-match', 'crossover-plan', 'bogus']),
      report: capabilityReportFor(run),
      snapshotId: 's',
      hardwareSnapshots: cover,
      action: pick(['save', 'restore', 'bogus']),
      configurationId: 'c',
      channelIds: [pick(['out-1', 'out-2'])],
      stash: { channels: [{}] },
      side: pick(['left', 'right']),
      record: { magnitude: [1] },
      error: { code: pick(['RTA_VERIFICATION_OUT_OF_TOLERANCE', 'x']) },
    });
    const FORWARD = [
      'capability-check-started',
      'capability-check-succeeded',
      'pre-eq-spatial-capture-started',
      'spatial-capture-started',
      'spatial-capture-accepted',
      'crossover-plan-accepted',
      'eq-solution-previewed',
      'eq-apply-started',
      'eq-apply-succeeded',
      'eq-frozen',
      'timing-capture-started',
      'timing-channel-started',
      'timing-channel-accepted',
      'timing-solution-previewed',
      'timing-apply-started',
      'timing-apply-succeeded',
      'verification-channel-started',
      'verification-channel-accepted',
    ];
    const reached = new Set<string>();
    for (let trial = 0; trial < 16; trial += 1) {
      let run = newRun(trial % 2 ? { pipeline: { recipeId: 'production-workshop' } } : {});
      let ended: string | null = null;
      for (let step = 0; step < 80; step += 1) {
        const roll = rand();
        const type = roll < 0.03 ? 'made-up-kind' : roll < 0.6 ? pick(FORWARD) : pick(MEASUREMENT_EVENT_TYPES);
        const op = run.activeOperation;
        const useActive = op && rand() < 0.6;
        const event = {
          type,
          runId: 'run-1',
          generation: rand() < 0.1 ? Math.max(1, run.generation - 1) : run.generation,
          operationId: useActive ? op.operationId : `op-${trial}-${step}`,
          attemptId: useActive ? op.attemptId : `att-${trial}-${step}`,
          payload: payload(run),
        };
        const snapshot = JSON.stringify(run);
        let next = run;
        try {
          next = reduceMeasurementRun(run, event);
        } catch (error) {
          expect((error as Error).name).toBe('MeasurementTransitionError');
        }
        expect(JSON.stringify(run)).toBe(snapshot);
        expect(() => parseMeasurementRun(serializeMeasurementRun(next))).not.toThrow();
        expect(MEASUREMENT_PHASES).toContain(next.phase);
        if (next !== run) expect(next.sequence).toBe(run.sequence + 1);
        if (ended && isEndPhase(ended) && isEndPhase(run.phase) && next.phase !== run.phase) {
          // an end state is left only by a re-run, a configuration change or a restore retry
          expect([
            'step-rerun-requested',
            'eq-configuration-changed',
            'crossover-configuration-changed',
            'restore-retry-requested',
          ]).toContain(type);
        }
        if (isEndPhase(next.phase)) {
          ended = next.phase;
          expect(next.activeOperation).toBeNull();
        }
        reached.add(next.phase);
        run = next;
      }
    }
    // the streams get past the start and into the restore and end states
    expect([...reached]).toEqual(
      expect.arrayContaining(['capability-check', 'pre-eq-spatial-capture', 'restoring', 'cancelled', 'failed']),
    );
  });
});

function capabilityReportFor(run: MeasurementRun) {
  const channels: Record<string, unknown> = {};
  for (const c of run.requiredChannels)
    channels[c.id] = {
      spatialCaptureSupported: true,
      timingMethods: [c.timingMethod],
      protection: { safe: true, lowHz: 20, highHz: 200, maxStimulusDbfs: -6 },
    };
  return {
    spatialCaptureSupported: true,
    timingSweepSupported: true,
    transactionalApplySupported: true,
    readbackSupported: true,
    restoreSupported: true,
    deviceBinding: { model: 'm', serialNumber: 's', presetSlot: 0, connectionGeneration: 1 },
    protectionRevision: 'prot-1',
    audio: {
      sourceMode: 'pc',
      loopbackProbe: { verified: true },
      timingReference: { kind: 'electrical-loopback', signalVerified: true },
    },
    channels,
  };
}
