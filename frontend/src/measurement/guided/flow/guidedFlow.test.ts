import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { makeError } from '@/i18n/errors';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import { saveMeasurementArchive } from '@/measurement/spine/archiveFile';
import { currentStageId } from '@/measurement/spine/pipeline';
import type { MeasurementRun, Obj, RequiredChannel } from '@/measurement/spine/runTypes';
import type { CaptureDsp } from '@/measurement/guided/capture/captureDsp';
import type { SweepResult } from '@/platform';
import { CaptureRunner } from '@/measurement/guided/capture/captureRunner';
import { fakeCaptureDsp, type FakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import { fakeCaptureServices, PC_AUDIO } from '@/measurement/guided/capture/testing/fakeCaptureServices';
import { type HeadUnitCar, withHeadUnit } from '@/measurement/guided/capture/testing/fakeHeadUnit';
import { eqSnapshot, eqSolution, receipt, timingSolution } from '@/measurement/spine/runFixtures';
import type { EqHardwareSnapshot } from '@/measurement/spine/safety';
import { GuidedFlowController, type GuidedFlowDeps, NEW_RUN_RESTORE_WAIT_MS } from './guidedFlow';

const impulse = (at: number) => Array.from({ length: 512 }, (_, i) => (i === at ? 1 : 0));
const SWEEP = {
  impulse_response: impulse(60),
  loopback_impulse: impulse(10),
  frequencies: [100, 1000, 10000],
  magnitude: [-6, 0, -3],
  phase: [0.1, 0.2, 0.3],
  sample_rate: 48000,
  bin_count: 3,
} as unknown as SweepResult;

const CHANNELS: RequiredChannel[] = [
  { id: 'out-1', label: 'Tweeter left', role: 'speaker', timingMethod: 'ir-arrival' },
  { id: 'out-2', label: 'Tweeter right', role: 'speaker', timingMethod: 'ir-arrival' },
];

function rig(
  options: {
    sweep?: () => Promise<SweepResult>;
    dsp?: FakeCaptureDsp;
    deps?: Partial<GuidedFlowDeps>;
    audio?: () => typeof PC_AUDIO | Record<string, unknown>;
  } = {},
) {
  const dsp = options.dsp ?? fakeCaptureDsp(2);
  dsp.outputs[0].outputLevel = -4;
  dsp.outputs[1].phase = 180;
  const original = JSON.stringify(dsp.outputs);
  const services = fakeCaptureServices(dsp, options.sweep ?? (async () => SWEEP));
  const workspace = createWorkspaceStore();
  const audio = (options.audio ?? (() => PC_AUDIO)) as () => typeof PC_AUDIO;
  const runner = new CaptureRunner({
    workspace,
    audioConfig: audio,
    speakers: () => CHANNELS.map((c, i) => ({ channelIndex: i, label: c.label, speakerType: 'TweeterFL' })),
    dspApi: () => dsp,
    services: services.s,
  });
  const flow = new GuidedFlowController({
    runner,
    dsp: () => dsp,
    audioConfig: audio,
    sleep: async () => undefined,
    workspace: () => workspace.getState().workspace as unknown as Obj,
    ...options.deps,
  });
  flow.createFreshRun(CHANNELS, { wedelnDurationS: 2 });
  return { dsp, flow, runner, workspace, services, original };
}

afterEach(() => vi.useRealTimers());

/** Takes the run through its survey and its EQ write, the write's operation named by `ids`. */
async function throughEqWrite(r: ReturnType<typeof rig>, ids: () => { operationId: string; attemptId: string }) {
  await r.flow.startMeasurement();
  expect(await r.flow.runStageSequence('preEq')).toBe(true);
  r.flow.send('crossover-plan-accepted', { transitionGuidance: { '0:1': { strategy: 'auto' } } });
  r.flow.send('eq-solution-previewed', {
    solution: { ...eqSolution(), protectionRevision: r.flow.run!.capability.protectionRevision },
  });
  const eq = ids();
  r.flow.send('eq-apply-started', { transactionId: 'tx-eq', beforeSnapshotId: 'before-eq' }, eq);
  r.flow.send('eq-apply-succeeded', receipt('tx-eq'), eq);
}

describe('the start check', () => {
  it('refuses muted selected outputs before any sound is played', async () => {
    const { dsp, flow, services } = rig();
    dsp.outputs[1].mute = true;
    await flow.startMeasurement();
    expect(flow.run!.phase).toBe('draft');
    expect(flow.run!.lastError).toMatchObject({ code: 'RTA_SELECTED_OUTPUT_MUTED' });
    expect(flow.getState().error).toBe('Selected outputs are muted: Output 2. Unmute them before measuring.');
    expect(services.during).toEqual([]);
    expect(dsp.log).not.toContain('flatten');
  });

  it.each([
    [
      'a rear subwoofer without rear speakers',
      ['WooferFL', 'WooferFR', 'SubFront', 'SubRear'],
      'invalid-speaker-topology',
    ],
    ['two front subwoofers', ['WooferFL', 'WooferRL', 'SubFront', 'SubFront'], 'ambiguous-multi-sub-routing'],
  ])('stops %s before any sound or write, with the reason', async (_, types, code) => {
    const channels: RequiredChannel[] = types.map((type, i) => ({
      id: `out-${i + 1}`,
      label: type,
      role: type.startsWith('Sub') ? 'subwoofer' : 'speaker',
      timingMethod: type.startsWith('Sub') ? 'phase-overlap' : 'ir-arrival',
    }));
    const { dsp, flow, services } = rig({
      dsp: fakeCaptureDsp(types.length),
      deps: { speakerType: (c) => types[c] ?? null },
    });
    flow.createFreshRun(channels, { wedelnDurationS: 2 });
    await flow.startMeasurement();
    expect(flow.run!.phase).toBe('draft');
    expect(flow.run!.lastError).toMatchObject({ code });
    expect(flow.getState().error).toBe(i18n.t(`rtaSuite.guided.preflight.${code}`));
    expect(services.during).toEqual([]);
    expect(dsp.log).not.toContain('flatten');
  });

  it('records the transitions of a speaker set that can be tuned', async () => {
    const types = ['WooferFL', 'TweeterFL', 'WooferFR', 'TweeterFR', 'SubFront'];
    const channels: RequiredChannel[] = types.map((type, i) => ({
      id: `out-${i + 1}`,
      label: type,
      role: type.startsWith('Sub') ? 'subwoofer' : 'speaker',
      timingMethod: type.startsWith('Sub') ? 'phase-overlap' : 'ir-arrival',
    }));
    const { flow } = rig({ dsp: fakeCaptureDsp(types.length), deps: { speakerType: (c) => types[c] ?? null } });
    flow.createFreshRun(channels, { wedelnDurationS: 2 });
    await flow.startMeasurement();
    expect(flow.run!.phase).toBe('pre-eq-spatial-capture');
    expect(flow.run!.capability.report!.topology).toEqual({ error: null, transitions: ['0:1', '2:3', '4:0', '4:2'] });
  });

  it('fails a silent loopback and puts the flattened outputs back', async () => {
    const { dsp, flow, original } = rig({ sweep: async () => ({ ...SWEEP, loopback_impulse: impulse(-1) }) });
    await flow.startMeasurement();
    expect(flow.run!.lastError).toMatchObject({ code: 'RTA_LOOPBACK_PREFLIGHT_FAILED' });
    expect(dsp.log).toContain('flatten');
    expect(JSON.stringify(dsp.outputs)).toBe(original);
  });

  it('flattens the outputs, proves the loopback and starts the pre-EQ captures', async () => {
    const { dsp, flow, workspace } = rig();
    await flow.startMeasurement();
    expect(flow.run!.phase).toBe('pre-eq-spatial-capture');
    expect(flow.run!.capability.report).toMatchObject({
      audio: { loopbackProbe: { verified: true, channelId: 'out-1' } },
      outputMutes: { verified: true },
    });
    // the preflight sweep is not kept, and it measured the flat outputs
    expect(workspace.getState().workspace.records).toEqual([]);
    expect(dsp.outputs[0].outputLevel).toBe(0);
  });
});

describe('the automatic progression', () => {
  const node = (id: string, stageId: string) => ({ id, stageId, x: 0, y: 0 });
  /** The survey, then a fork between two ways to the EQ. */
  const FORK = {
    recipeId: 'fork',
    label: 'fork',
    stages: ['spatial', 'eq', 'write-eq'],
    graph: {
      start: 'n1',
      nodes: [
        node('n1', 'spatial'),
        node('n2', 'eq'),
        node('n3', 'write-eq'),
        node('n4', 'eq'),
        node('n5', 'write-eq'),
      ],
      edges: [
        { id: 'e1', from: 'n1', to: 'n2', label: 'A' },
        { id: 'e2', from: 'n2', to: 'n3' },
        { id: 'e3', from: 'n1', to: 'n4', label: 'B' },
        { id: 'e4', from: 'n4', to: 'n5' },
      ],
    },
  };

  it.each([
    ['waits at a fork of the workflow for the choice', FORK, []],
    [
      'goes on where the workflow has no fork',
      { recipeId: 'line', label: 'line', stages: ['spatial', 'eq'], graph: null },
      ['pre-eq-spatial-ready'],
    ],
  ])('%s', async (_, pipeline, asked) => {
    const phases: string[] = [];
    const r = rig({ deps: { nextAction: (run) => (phases.push(run.phase), null) } });
    r.flow.createFreshRun(CHANNELS, { wedelnDurationS: 2, pipeline });
    await r.flow.startMeasurement();
    expect(await r.flow.runStageSequence('preEq')).toBe(true);
    expect(r.flow.run!.phase).toBe('pre-eq-spatial-ready');
    expect(!!r.flow.run!.pipeline!.pendingChoice).toBe(asked.length === 0);
    phases.length = 0;
    r.flow.setAutomatic(true);
    await r.flow.progress();
    expect([...new Set(phases)]).toEqual(asked);
    expect(r.flow.getState().automatic).toBe(asked.length > 0);
  });
});

describe('the spatial captures and their end', () => {
  it('captures every speaker, then a cancel restores the outputs exactly and unmuted as before', async () => {
    const { dsp, flow, services, original } = rig();
    await flow.startMeasurement();
    expect(await flow.runStageSequence('preEq')).toBe(true);
    expect(flow.run!.phase).toBe('pre-eq-spatial-ready');
    expect(Object.keys(flow.run!.captures.preEq)).toEqual(['out-1', 'out-2']);
    // each capture soloed its own output
    expect(services.wedeln.slice(-2)).toEqual([
      [false, true],
      [true, false],
    ]);
    await flow.cancelRun();
    expect(flow.run!.phase).toBe('cancelled');
    expect(JSON.stringify(dsp.outputs)).toBe(original);
    expect(dsp.mutes()).toEqual([false, false]);
  });

  it('retries an implausible capture and accepts the second attempt', async () => {
    const { flow, services } = rig();
    await flow.startMeasurement();
    let calls = 0;
    const fft = services.s.audio.onFft;
    // the first capture hears nothing (its revivals neither), the second one the speaker
    services.s.audio.onFft = (h) => fft((e) => (calls <= 1 ? undefined : h(e)));
    const start = services.s.signal.start;
    services.s.signal.start = async (...args) => {
      calls += 1;
      return start(...args);
    };
    const outcome = await flow.runSpatialCapture('out-1', 'pre-eq');
    expect(outcome.accepted).toBe(true);
    const rejected = flow.run!.history.filter((e) => e.type === 'spatial-capture-rejected');
    expect(rejected).toHaveLength(1);
    expect(rejected[0].payload).toMatchObject({ error: { code: 'RTA_CAPTURE_NO_SIGNAL', attempt: 1, maxAttempts: 3 } });
    expect(flow.getState().notice).toMatch(/^Capture not usable \(attempt 1 of 3\)/);
  });

  it('a device gone during the captures fails the run with its message and restores', async () => {
    const { dsp, flow } = rig();
    await flow.startMeasurement();
    dsp.live = { ...dsp.live!, serialNumber: '9999' };
    const outcome = await flow.runSpatialCapture('out-1', 'pre-eq');
    expect(outcome.accepted).toBe(false);
    expect(flow.run!.phase).toBe('failed');
    expect(flow.getState().error).toBe('The connected DSP or preset is not the one this measurement was planned for.');
  });

  it('a refused restore leaves the run failed until a retry succeeds', async () => {
    const { dsp, flow, original } = rig();
    await flow.startMeasurement();
    dsp.failRestore = new Error('write refused');
    await flow.cancelRun();
    expect(flow.run!.phase).toBe('failed');
    expect(flow.getState().error).toBe(
      'The outputs could not be put back as they were before the measurement: write refused',
    );
    dsp.failRestore = null;
    await flow.retryRestore();
    expect(flow.run!.restore).toMatchObject({ receipt: { restored: true } });
    expect(JSON.stringify(dsp.outputs)).toBe(original);
  });

  it('a new run waits at most 30 s for a hanging restore and is then refused', async () => {
    vi.useFakeTimers();
    const { dsp, flow } = rig();
    await flow.startMeasurement();
    let release: () => void = () => undefined;
    dsp.restoreOutputs = () => new Promise<void>((resolve) => (release = resolve));
    const cancel = flow.cancelRun();
    const old = flow.run!.runId;
    const fresh = flow.startNew(CHANNELS);
    const refused = expect(fresh).rejects.toMatchObject({ i18nKey: 'rtaSuite.guided.error.newRunRestorePending' });
    await vi.advanceTimersByTimeAsync(NEW_RUN_RESTORE_WAIT_MS);
    await refused;
    expect(flow.run!.runId).toBe(old);
    release();
    await cancel;
    expect(flow.run!.phase).toBe('cancelled');
  });
});

describe('faults during a run end in the stated restore', () => {
  type Rig = ReturnType<typeof rig>;
  const cases: {
    name: string;
    sweep?: () => Promise<SweepResult>;
    /** Reaches the stage the fault happens in and injects it; resolves when the run has ended. */
    act: (r: Rig) => Promise<void>;
    phase: string;
    message: string;
  }[] = [
    {
      name: 'the microphone unplugged during a spatial capture',
      act: async (r) => {
        await r.flow.startMeasurement();
        r.services.s.audio.onFft = () => undefined; // no spectrum arrives any more
        await r.flow.runStageSequence('preEq');
      },
      phase: 'failed',
      message: 'The Wedeln capture received no usable microphone signal.',
    },
    {
      name: 'the microphone unplugged during the loopback sweep',
      sweep: async () => Promise.reject('Audio capture stopped delivering data'),
      act: (r) => r.flow.startMeasurement(),
      phase: 'draft',
      message: 'Audio capture stopped delivering data',
    },
    {
      name: 'the amplifier disconnected between captures',
      act: async (r) => {
        await r.flow.startMeasurement();
        const live = r.dsp.live;
        r.dsp.live = null;
        await r.flow.runSpatialCapture('out-1', 'pre-eq');
        r.dsp.live = live;
      },
      phase: 'failed',
      message: 'The connected DSP or preset is not the one this measurement was planned for.',
    },
    {
      name: 'a cancel during the loopback sweep',
      sweep: () => new Promise<SweepResult>(() => undefined),
      act: async (r) => {
        const start = r.flow.startMeasurement();
        while (r.services.during.length === 0) await new Promise((res) => setTimeout(res, 1));
        const cancel = r.flow.cancelRun();
        r.services.probes.forEach((probe) => probe());
        await Promise.all([start, cancel]);
      },
      phase: 'cancelled',
      message: 'The sweep was cancelled.',
    },
    {
      name: 'a cancel during a spatial capture',
      act: async (r) => {
        await r.flow.startMeasurement();
        const spectrum = r.services.s.audio.onFft;
        r.services.s.audio.onFft = (h) => spectrum((e) => (h(e), void r.flow.cancelRun()));
        await r.flow.runStageSequence('preEq');
        while (r.flow.run!.phase === 'restoring') await new Promise((res) => setTimeout(res, 1));
      },
      phase: 'cancelled',
      message: '',
    },
  ];

  it.each(cases)('$name', async ({ sweep, act, phase, message }) => {
    const r = rig({ sweep });
    await act(r);
    expect(r.flow.run!.phase).toBe(phase);
    if (message) expect(r.flow.getState().error).toBe(message);
    // the outputs hold exactly what they held before the run, unmuted as before
    expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
    expect(r.dsp.mutes()).toEqual([false, false]);
    expect(r.runner.getState().busy).toBe(false);
  });

  it('says what happened in German for a German user', async () => {
    await i18n.changeLanguage('de');
    try {
      const r = rig();
      r.dsp.outputs[0].mute = true;
      await r.flow.startMeasurement();
      expect(r.flow.getState().error).toBe(
        'Ausgewählte Ausgänge sind stummgeschaltet: Ausgang 1. Vor dem Messen die Stummschaltung aufheben.',
      );
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('the re-measure after the EQ write', () => {
  let n = 0;
  const ids = () => ({ operationId: `eq-op-${++n}`, attemptId: `eq-att-${n}` });

  /** The run through its survey and EQ write to the post-EQ captures. */
  async function toPostEqCapture(r: ReturnType<typeof rig>) {
    await throughEqWrite(r, ids);
    expect(r.flow.run!.phase).toBe('post-eq-spatial-capture');
  }

  it('keeps each capture’s judgement against the survey record of its channel', async () => {
    const judged: [string, string, string][] = [];
    const r = rig({
      deps: {
        validatePostEq: (run, channel, record) => {
          const pre = (run.captures.preEq[channel.id] as Obj).measurementId as string;
          judged.push([channel.id, pre, String(record.id)]);
          return { passed: channel.id === 'out-1', withinTolerance: true, metrics: { improvementDb: 1.5 } };
        },
      },
    });
    await toPostEqCapture(r);
    expect(await r.flow.runStageSequence('postEq')).toBe(true);
    const run = r.flow.run!;
    expect(run.phase).toBe('post-eq-spatial-ready');
    expect(judged.map(([c, pre, post]) => [c, pre, post])).toEqual(
      ['out-1', 'out-2'].map((c) => [
        c,
        (run.captures.preEq[c] as Obj).measurementId,
        (run.captures.postEq[c] as Obj).measurementId,
      ]),
    );
    expect((run.captures.postEq['out-1'] as Obj).validation).toMatchObject({ passed: true });
    expect((run.captures.postEq['out-2'] as Obj).validation).toMatchObject({ passed: false, withinTolerance: true });
    // the survey's captures are not judged
    expect((run.captures.preEq['out-1'] as Obj).validation).toBeNull();
  });

  it('a survey record that is gone fails the run at once, without retries, and restores', async () => {
    const r = rig({
      deps: {
        validatePostEq: (_run, channel) => {
          throw makeError(
            'rtaSuite.guided.error.eqReferenceMissing',
            { label: channel.label },
            {
              code: 'RTA_EQ_REFERENCE_MISSING',
            },
          );
        },
      },
    });
    await toPostEqCapture(r);
    expect(await r.flow.runStageSequence('postEq')).toBe(false);
    expect(r.flow.run!.phase).toBe('failed');
    expect(
      r.flow.run!.history.filter((e) => e.type === 'spatial-capture-started' && (e.payload as Obj).stage === 'post-eq'),
    ).toHaveLength(1);
    expect(r.flow.getState().error).toContain(
      'Tweeter left: the EQ reference measurement is missing. Measure the survey again.',
    );
    expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
  });
});

describe('the timing captures and the final verification', () => {
  type Rig = ReturnType<typeof rig>;
  const snapshot = (i: number) => eqSnapshot(i) as unknown as EqHardwareSnapshot;
  let n = 0;
  const ids = () => ({ operationId: `op-${++n}`, attemptId: `att-${n}` });
  /** A rig whose audio source the test switches (from the PC at first), its EQ read back as `snapshot`. */
  const switchableRig = (deps: Partial<GuidedFlowDeps> = {}) => {
    const audio = { source: 'pc' };
    const r = rig({
      audio: () => ({ ...PC_AUDIO, sourceMode: audio.source }),
      deps: {
        readEq: async (i) => snapshot(i),
        speakerType: (c) => (c === 0 ? 'TweeterFL' : 'TweeterFR'),
        ...deps,
      },
    });
    return { audio, r };
  };

  /** The run through its EQ write and post-EQ captures to the timing captures, the EQ frozen as `snapshot`. */
  async function toTimingCapture(r: Rig) {
    await throughEqWrite(r, ids);
    expect(await r.flow.runStageSequence('postEq')).toBe(true);
    r.flow.send('eq-frozen', {
      snapshotId: 'frozen-1',
      hardwareSnapshots: { 'out-1': snapshot(0), 'out-2': snapshot(1) },
    });
    r.flow.send('timing-capture-started');
    expect(r.flow.run!.phase).toBe('timing-capture');
  }

  async function toVerifying(r: Rig, diagnostics: Record<string, unknown> = {}, eqBands?: Obj[][]) {
    await toTimingCapture(r);
    expect(await r.flow.runStageSequence('timing')).toBe(true);
    const solution = timingSolution(r.flow.run!, [0, 0]);
    if (eqBands) solution.channels = (solution.channels as Obj[]).map((c, i) => ({ ...c, eqBands: eqBands[i] }));
    r.flow.send('timing-solution-previewed', {
      solution: { ...solution, diagnostics: { ...(solution.diagnostics as object), ...diagnostics } },
    });
    // a recipe's timing solve and crossover stages are done once the solution is in
    for (const id of ['phase', 'write-crossover'])
      if (r.flow.run!.pipeline?.stages.some((st) => st.id === id)) r.flow.send('pipeline-stage-completed', { id });
    const t = ids();
    r.flow.send('timing-apply-started', { transactionId: 'tx-t', beforeSnapshotId: 'before-t' }, t);
    r.flow.send(
      'timing-apply-succeeded',
      receipt('tx-t', { eqHardwareTargets: { 'out-1': snapshot(0), 'out-2': snapshot(1) } }),
      t,
    );
    expect(r.flow.run!.phase).toBe('verifying');
  }

  it('reports the timing solve as the run stands: a fallback of this generation waits for approval, another is dropped', async () => {
    const r = rig({ deps: { readEq: async (i) => snapshot(i) } });
    await toTimingCapture(r);
    expect(await r.flow.runStageSequence('timing')).toBe(true);
    const run = r.flow.run!;
    const solve = {
      busy: false,
      progress: null,
      trace: [{ id: 'timing-trace-1', percent: 100, fraction: 1, stage: 'complete', label: 'x' }],
      error: null,
      estimate: null,
      remeasure: null,
      failedSolution: null,
    };
    const fallback = (generation: number) => ({
      runId: run.runId,
      generation,
      qualityGate: {},
      operatorConfirmationRequired: false,
      strictReason: null,
      group: null,
      solution: { solutionId: 'fallback-1' },
    });
    r.flow.setAutomatic(true);
    r.flow.reportTimingSolve({ ...solve, fallback: fallback(run.generation + 1) });
    expect(r.flow.getState().timingSolve).toMatchObject({ fallback: null, trace: solve.trace });
    expect(r.flow.getState().automatic).toBe(true);
    r.flow.reportTimingSolve({ ...solve, busy: true, progress: { percent: 40, label: 'y' }, fallback: null });
    expect(r.flow.getState().timingSolve).toMatchObject({ solving: true, progress: { percent: 40, label: 'y' } });
    r.flow.reportTimingSolve({ ...solve, fallback: fallback(run.generation) });
    expect(r.flow.getState().timingSolve.fallback).toMatchObject({ solution: { solutionId: 'fallback-1' } });
    expect(r.flow.getState().automatic).toBe(false);
    // a new run starts without the last one's report
    r.flow.createFreshRun(CHANNELS);
    expect(r.flow.getState().timingSolve).toMatchObject({ solving: false, trace: [], fallback: null });
  });

  it('sweeps every channel against the loopback with its frozen EQ read back', async () => {
    const read: number[] = [];
    const r = rig({ deps: { readEq: async (i) => (read.push(i), snapshot(i)) } });
    await toTimingCapture(r);
    expect(await r.flow.runStageSequence('timing')).toBe(true);
    expect(r.flow.run!.phase).toBe('timing-ready');
    expect(read).toEqual([0, 1]);
    const timing = r.flow.run!.captures.timing;
    expect(timing['out-1']).toMatchObject({ method: 'ir-arrival', eqHardwareSnapshot: snapshot(0) });
    const names = r.workspace.getState().workspace.records.map((x) => x.name);
    expect(names).toContain('Tweeter right timing, position 1');
  });

  it.each([
    ['the operator at both positions', [true, true, true, true], 'timing-ready'],
    ['the operator declining the second position', [true, false], 'timing-capture'],
  ])('one channel at a time: timing at two listening positions with %s', async (_name, answers, phase) => {
    const asked: string[] = [];
    const r = rig({
      deps: {
        readEq: async (i) => snapshot(i),
        confirm: async (text) => (asked.push(text), answers[asked.length - 1]),
        speakerType: (c) => (c === 0 ? 'WooferFL' : 'TweeterFR'),
      },
    });
    r.flow.createFreshRun(CHANNELS, {
      wedelnDurationS: 2,
      phaseListeningPositions: [{ label: 'driver' }, { id: 'position-1', label: 'passenger' }],
    });
    await toTimingCapture(r);
    // each channel is swept at every position before the next channel
    if ((await r.flow.runSweepCapture('out-1', 'timing')).accepted) await r.flow.runSweepCapture('out-2', 'timing');
    expect(r.flow.run!.phase).toBe(phase);
    expect(asked[0]).toBe(
      'Place the microphone at listening position driver, then measure the timing of Tweeter left.',
    );
    const records = r.workspace.getState().workspace.records.filter((x) => x.measurementStage === 'timing');
    if (phase === 'timing-capture') {
      expect(r.flow.getState().notice).toBe(
        'The timing measurement waits: the microphone was not placed at the next listening position.',
      );
      expect(r.flow.getState().error).toBeNull();
      return;
    }
    expect(records.map((x) => x.name)).toEqual([
      'Tweeter left timing, position driver',
      'Tweeter left timing, position passenger',
      'Tweeter right timing, position driver',
      'Tweeter right timing, position passenger',
    ]);
    // the second position's id is made unique
    expect(
      records.map(
        (x) => (x.capture as { measurementRun: { listeningPositionId: string } }).measurementRun.listeningPositionId,
      ),
    ).toEqual(['position-1', 'position-1-2', 'position-1', 'position-1-2']);
    // a woofer's timing sweep plays with its low-pass open
    expect(records.map((x) => (x.capture as { protectionMode: string }).protectionMode)).toEqual([
      'dsp-crossover-open-lpf',
      'dsp-crossover-open-lpf',
      'dsp-crossover',
      'dsp-crossover',
    ]);
    const timing = r.flow.run!.captures.timing['out-1'] as { measurementId: string; positionRecords: { id: string }[] };
    expect(timing.measurementId).toBe(records[0].id);
    expect(timing.positionRecords.map((p) => p.id)).toEqual([records[0].id, records[1].id]);
  });

  describe('through the head unit', () => {
    /** A run measured from the PC up to the timing, then with the head unit playing the program. */
    const headUnit = (car: Partial<HeadUnitCar> = {}, deps: Partial<GuidedFlowDeps> = {}) => {
      const { audio, r } = switchableRig(deps);
      const unit = withHeadUnit(r.services.s, r.dsp, { arrivals: { 0: 120, 1: 96 }, ...car });
      return { r, unit, useHeadUnit: () => (audio.source = 'headUnit') };
    };
    const events = (r: Rig, type: string) => r.flow.run!.history.filter((h) => h.type === type);

    it('the start check offers the head-unit sequence as the timing reference, without a loopback sweep', async () => {
      const { r, unit, useHeadUnit } = headUnit();
      useHeadUnit();
      await r.flow.startMeasurement();
      expect(r.flow.run!.capability.report).toMatchObject({
        timingSweepSupported: true,
        audio: {
          sourceMode: 'headUnit',
          oemSequence: { supported: true },
          timingReference: { kind: 'acoustic-sequence' },
        },
      });
      expect(r.flow.run!.capability.blockers).toEqual([]);
      expect(r.services.during).toEqual([]);
      expect(unit.calls).toEqual([]);
    });

    it('a host without the sequence is a stated blocker', async () => {
      const { r, useHeadUnit } = headUnit();
      delete r.services.s.signal.runOemSweepSequence;
      useHeadUnit();
      await r.flow.startMeasurement();
      expect(r.flow.run!.capability.blockers.map((b) => b.code)).toContain('capability.oem-sequence');
    });

    it('takes the timing of every channel in one sequence, the reference around each other speaker', async () => {
      const { r, unit, useHeadUnit } = headUnit();
      await toTimingCapture(r);
      const before = JSON.stringify(r.dsp.outputs);
      useHeadUnit();
      expect(await r.flow.runStageSequence('timing')).toBe(true);
      expect(r.flow.run!.phase).toBe('timing-ready');
      expect(unit.calls).toHaveLength(1);
      expect(unit.calls[0]).toMatchObject({ count: 3, referenceSegments: [true, false, true] });
      expect(unit.openDuring).toEqual([[0], [1], [0]]);
      expect(events(r, 'timing-channel-started')).toHaveLength(2);
      const timing = r.flow.run!.captures.timing as Record<string, { measurementId: string; record: { name: string } }>;
      expect([timing['out-1'].record.name, timing['out-2'].record.name]).toEqual([
        'Head unit timing Tweeter left (reference)',
        'Head unit timing Tweeter right',
      ]);
      const records = r.workspace.getState().workspace.records;
      const arrival = (id: string) =>
        (records.find((x) => x.id === id)!.timingReference as { relativeArrivalSamples: number })
          .relativeArrivalSamples;
      expect([arrival(timing['out-1'].measurementId), arrival(timing['out-2'].measurementId)]).toEqual([120, 96]);
      expect(JSON.stringify(r.dsp.outputs)).toBe(before);
      expect(r.dsp.mutes()).toEqual([false, false]);
    });

    it('the final check judges the whole sequence; a set out of tolerance is taken again', async () => {
      const verdicts = [false, true];
      const { r, unit, useHeadUnit } = headUnit(
        {},
        {
          evaluateVerification: (run) => {
            const passed = verdicts.shift() === true;
            return {
              ok: true,
              passed,
              solutionId: run.timing.solution!.solutionId,
              reason: passed ? null : 'verification-failed',
              transitions: [],
            };
          },
        },
      );
      await toVerifying(r);
      useHeadUnit();
      await r.flow.runStageSequence('verification');
      expect(unit.calls).toHaveLength(2);
      expect(r.flow.run!.phase).toBe('complete');
      const accepted = events(r, 'verification-channel-accepted').map(
        (h) => (h.payload as { result: { validation?: unknown } }).result,
      );
      expect(accepted.map((a) => a.validation !== undefined)).toEqual([false, true]);
      expect(r.flow.getState().notice).toBe('Final check outside tolerance (1 of 3). The whole set is measured again.');
    });

    it('a sequence that keeps failing ends the run in the user language with the outputs back', async () => {
      const { r, unit, useHeadUnit } = headUnit({ returned: (n) => n - 1 });
      await toTimingCapture(r);
      useHeadUnit();
      await i18n.changeLanguage('de');
      try {
        expect(await r.flow.runStageSequence('timing')).toBe(false);
        expect(r.flow.getState().error).toBe('Die Radio-Sequenz lieferte 2 Segmente statt 3.');
      } finally {
        await i18n.changeLanguage('en');
      }
      expect(unit.calls).toHaveLength(3);
      expect(r.flow.run!.phase).toBe('failed');
      expect(events(r, 'timing-channel-rejected')).toHaveLength(3);
      expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
      expect(r.dsp.mutes()).toEqual([false, false]);
    });
  });

  describe('a cancel at the later captures', () => {
    const stages: {
      name: string;
      source: 'pc' | 'headUnit';
      to: (r: Rig) => Promise<void>;
      bucket: 'timing' | 'verification';
    }[] = [
      { name: 'a PC timing sweep', source: 'pc', to: toTimingCapture, bucket: 'timing' },
      { name: 'a PC final-check sweep', source: 'pc', to: (r) => toVerifying(r), bucket: 'verification' },
      { name: 'the head-unit timing sequence', source: 'headUnit', to: toTimingCapture, bucket: 'timing' },
      { name: 'the head-unit final check', source: 'headUnit', to: (r) => toVerifying(r), bucket: 'verification' },
    ];
    it.each(stages)('during $name restores the outputs as before the run', async ({ source, to, bucket }) => {
      const audio = { source: 'pc' };
      const armed = { on: false };
      let current: Rig | null = null;
      const r = rig({
        audio: () => ({ ...PC_AUDIO, sourceMode: audio.source }),
        // the operator cancels while the sweep plays
        sweep: async () => {
          if (armed.on) void current!.flow.cancelRun();
          return SWEEP;
        },
        deps: { readEq: async (i) => snapshot(i), speakerType: (c) => (c === 0 ? 'TweeterFL' : 'TweeterFR') },
      });
      current = r;
      withHeadUnit(r.services.s, r.dsp, {
        arrivals: { 0: 120, 1: 96 },
        afterCycle: (k) => void (armed.on && k === 1 && r.flow.cancelRun()),
      });
      await to(r);
      audio.source = source;
      armed.on = true;
      await r.flow.runStageSequence(bucket);
      await vi.waitFor(() => expect(r.flow.run!.phase).toBe('cancelled'));
      expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
      expect(r.dsp.mutes()).toEqual([false, false]);
      await vi.waitFor(() => expect(r.runner.getState().busy).toBe(false));
      expect(r.flow.run!.restore?.receipt).toBeTruthy();
    });
  });

  describe('the final-check set', () => {
    const CUT = { freq: 100, gain: -3, q: 2, mode: 'Parametric' };
    const passing = (run: MeasurementRun) => ({
      ok: true,
      passed: true,
      solutionId: run.timing.solution!.solutionId,
      reason: null,
      transitions: [],
    });
    const cases: {
      name: string;
      source: 'pc' | 'headUnit';
      /** What the amplifier holds when the final check starts, and what the host measures. */
      before?: (r: Rig) => void;
      car?: Partial<HeadUnitCar>;
      phase: string;
      message?: string;
      sequences?: number;
    }[] = [
      { name: 'PC sweeps with the EQ of the timing solution are judged', source: 'pc', phase: 'complete' },
      {
        name: 'PC sweeps taken with another EQ on one channel fail the run at once',
        source: 'pc',
        before: (r) => (r.dsp.outputs[1].eqBands = [{ ...CUT, gain: -6 }]),
        phase: 'failed',
        message:
          'The final check was measured with another EQ than the timing solution holds (Tweeter right). Run the timing step again.',
      },
      {
        name: 'a selected output muted when the PC set is judged fails the run',
        source: 'pc',
        before: (r) => (r.dsp.outputs[1].mute = true),
        phase: 'failed',
        message: 'Selected outputs are muted: Output 2. Unmute them before the final check.',
      },
      {
        name: 'a head-unit sequence with the EQ of the timing solution is judged',
        source: 'headUnit',
        phase: 'complete',
        sequences: 1,
      },
      {
        name: 'a head-unit sequence taken with another EQ fails the run without measuring again',
        source: 'headUnit',
        before: (r) => (r.dsp.outputs[0].eqBands = []),
        phase: 'failed',
        message:
          'The final check was measured with another EQ than the timing solution holds (Tweeter left). Run the timing step again.',
        sequences: 1,
      },
      {
        name: 'a head-unit sequence without phase is measured again, then fails the run',
        source: 'headUnit',
        car: { phase: () => [] },
        phase: 'failed',
        message: 'The final check sweep brought no phase data.',
        sequences: 3,
      },
    ];

    it.each(cases)('$name', async ({ source, before, car, phase, message, sequences }) => {
      const { audio, r } = switchableRig({ evaluateVerification: passing });
      const unit = withHeadUnit(r.services.s, r.dsp, { arrivals: { 0: 120, 1: 96 }, ...car });
      // the timing solution states the whole EQ of each channel, which the amplifier holds
      await toVerifying(r, {}, [[CUT], [CUT]]);
      r.dsp.outputs.forEach((o) => (o.eqBands = [{ ...CUT }]));
      before?.(r);
      audio.source = source;
      await r.flow.runStageSequence('verification');
      expect(r.flow.run!.phase).toBe(phase);
      if (message) expect(r.flow.getState().error).toBe(message);
      if (sequences !== undefined) expect(unit.calls).toHaveLength(sequences);
      if (phase === 'failed') {
        // the amplifier is put back as it was before the run
        expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
        expect(r.dsp.mutes()).toEqual([false, false]);
      }
    });

    it.each([
      ['en', "The measurement is over. Turn the head unit's volume down — the muted outputs are opened again now."],
      [
        'de',
        'Die Messung ist beendet. Drehen Sie die Lautstärke des Radios herunter — die stummgeschalteten Ausgänge werden jetzt wieder geöffnet.',
      ],
    ])(
      '%s: a head-unit run that completes tells to turn the head unit down, then opens the held outputs',
      async (lang, text) => {
        const { audio, r } = switchableRig({ evaluateVerification: passing });
        withHeadUnit(r.services.s, r.dsp, { arrivals: { 0: 120, 1: 96 } });
        await toVerifying(r, {}, [[CUT], [CUT]]);
        r.dsp.outputs.forEach((o) => (o.eqBands = [{ ...CUT }]));
        audio.source = 'headUnit';
        await i18n.changeLanguage(lang);
        try {
          // the head unit's Wedeln captures before left every output held muted
          r.dsp.outputs.forEach((o) => (o.mute = true));
          await r.flow.runStageSequence('verification');
          expect(r.flow.run!.phase).toBe('complete');
          await vi.waitFor(() => expect(r.dsp.mutes()).toEqual([false, false]));
          expect(r.flow.getState().notice).toBe(text);
        } finally {
          await i18n.changeLanguage('en');
        }
      },
    );

    it('says in German that the set was measured with another EQ', async () => {
      const r = rig({ deps: { readEq: async (i) => snapshot(i), evaluateVerification: passing } });
      await toVerifying(r, {}, [[CUT], [CUT]]);
      await i18n.changeLanguage('de');
      try {
        await r.flow.runStageSequence('verification');
        expect(r.flow.getState().error).toBe(
          'Die Abschlussprüfung wurde mit einem anderen EQ gemessen, als die Laufzeitlösung enthält (Tweeter left, Tweeter right). Führen Sie den Laufzeitschritt erneut aus.',
        );
      } finally {
        await i18n.changeLanguage('en');
      }
    });
  });

  describe('the digital input of a head-unit run', () => {
    type Pin = Awaited<ReturnType<NonNullable<CaptureDsp['pinDigitalInput']>>>;
    /** A head-unit rig whose amplifier can hold its digital input; every pin and release is logged. */
    const pinRig = (
      pin: () => Promise<Pin> = async () => ({ pinned: true, input: 'USB', reason: 'only-source' }),
      release: () => Promise<boolean> = async () => true,
    ) => {
      const audio = { source: 'headUnit' };
      const r = rig({
        audio: () => ({ ...PC_AUDIO, sourceMode: audio.source }),
        deps: { readEq: async (i) => snapshot(i), speakerType: (c) => (c === 0 ? 'TweeterFL' : 'TweeterFR') },
      });
      withHeadUnit(r.services.s, r.dsp, { arrivals: { 0: 120, 1: 96 } });
      Object.assign(r.dsp, {
        pinDigitalInput: async () => {
          const p = await pin();
          r.dsp.log.push(`pin ${p.pinned ? p.input : 'none'}`);
          return p;
        },
        releaseDigitalInput: async () => {
          const done = await release();
          r.dsp.log.push('release');
          return done;
        },
      });
      return { r, audio };
    };
    const held = (r: Rig) => r.dsp.log.filter((l) => l.startsWith('pin') || l === 'release');
    let info: ReturnType<typeof vi.spyOn>;
    beforeEach(() => (info = vi.spyOn(console, 'info').mockImplementation(() => undefined)));
    afterEach(() => info.mockRestore());
    const logged = () =>
      info.mock.calls.map((c) => String(c[0])).filter((l) => l.startsWith('[OEMSeq] digital input for the run'));

    const endings: { name: string; end: (r: Rig, audio: { source: string }) => Promise<void>; phase: string }[] = [
      { name: 'a cancel', end: (r) => r.flow.cancelRun(), phase: 'cancelled' },
      {
        name: 'a failed capture',
        end: (r) => r.flow.failRun(Object.assign(new Error('no signal'), { code: 'RTA_CAPTURE_NO_SIGNAL' })),
        phase: 'failed',
      },
    ];

    it.each(endings)('holds the playing input for the run and lets it go after $name', async (c) => {
      const { r, audio } = pinRig();
      await r.flow.startMeasurement();
      expect(r.flow.run!.phase).toBe('pre-eq-spatial-capture');
      expect(held(r)).toEqual(['pin USB']);
      expect(logged()).toEqual(['[OEMSeq] digital input for the run: pinned to USB (only-source)']);
      await c.end(r, audio);
      expect(r.flow.run!.phase).toBe(c.phase);
      expect(held(r)).toEqual(['pin USB', 'release']);
      // the input is let go after the outputs are back
      expect(r.dsp.log.indexOf('release')).toBeGreaterThan(r.dsp.log.lastIndexOf('restoreOutputs'));
      expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
    });

    it('lets the input go when the run completes', async () => {
      const { r, audio } = pinRig();
      const start = r.flow.startMeasurement.bind(r.flow);
      // the check runs from the head unit, the rest of this run from the PC
      r.flow.startMeasurement = async () => {
        audio.source = 'headUnit';
        await start();
        audio.source = 'pc';
      };
      await toVerifying(r);
      expect(held(r)).toEqual(['pin USB']);
      r.flow.skipFinalVerification();
      expect(r.flow.run!.phase).toBe('complete');
      await vi.waitFor(() => expect(held(r)).toEqual(['pin USB', 'release']));
    });

    it('a run cancelled while the input is being held lets it go once the hold is in', async () => {
      let answer: ((p: Pin) => void) | null = null;
      const { r } = pinRig(() => new Promise<Pin>((resolve) => (answer = resolve)));
      const start = r.flow.startMeasurement();
      await vi.waitFor(() => expect(answer).not.toBeNull());
      await r.flow.cancelRun();
      expect(r.flow.run!.phase).toBe('cancelled');
      answer!({ pinned: true, input: 'USB', reason: 'only-source' });
      await start;
      expect(held(r)).toEqual(['pin USB', 'release']);
      expect(r.flow.run!.phase).toBe('cancelled');
    });

    it('a start check that fails after the pin lets the input go', async () => {
      const { r } = pinRig();
      r.dsp.prepareOutputsForMeasurement = async () => {
        throw new Error('flatten refused');
      };
      await r.flow.startMeasurement();
      expect(r.flow.run!.phase).toBe('draft');
      expect(r.flow.getState().error).toMatch(/^The outputs could not be prepared/);
      expect(held(r)).toEqual(['pin USB', 'release']);
    });

    it.each([
      ['an amplifier that cannot hold an input', null, 'not pinned (unsupported)'],
      [
        'an input the operator forced',
        { pinned: false, reason: 'operator-forced', input: 'SPDIF' } as Pin,
        'not pinned (operator-forced)',
      ],
      [
        'no digital source playing',
        { pinned: false, reason: 'no-digital-source' } as Pin,
        'not pinned (no-digital-source)',
      ],
    ])('with %s the run goes on and nothing is put back', async (_name, outcome, line) => {
      const { r } = pinRig(async () => outcome!);
      if (!outcome) delete r.dsp.pinDigitalInput;
      await r.flow.startMeasurement();
      expect(r.flow.run!.phase).toBe('pre-eq-spatial-capture');
      expect(logged()).toEqual([`[OEMSeq] digital input for the run: ${line}`]);
      await r.flow.cancelRun();
      expect(r.flow.run!.phase).toBe('cancelled');
      expect(held(r).filter((l) => l === 'release')).toEqual([]);
    });

    it.each([
      ['en', 'The amplifier could not be held on the digital input of the head unit: write refused'],
      ['de', 'Der Verstärker konnte nicht auf dem Digitaleingang des Radios gehalten werden: write refused'],
    ])('a refused pin stops the start check with the outputs back (%s)', async (language, message) => {
      const { r } = pinRig(async () => Promise.reject(new Error('write refused')));
      await i18n.changeLanguage(language);
      try {
        await r.flow.startMeasurement();
        expect(r.flow.getState().error).toBe(message);
      } finally {
        await i18n.changeLanguage('en');
      }
      expect(r.flow.run!.phase).toBe('draft');
      expect(held(r)).toEqual([]);
      expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
      expect(r.services.during).toEqual([]);
    });

    it('a refused release leaves the restore failed until a retry puts the input back', async () => {
      const answers = [false, true];
      const { r } = pinRig(undefined, async () => {
        if (!answers.shift()) throw new Error('no answer');
        return true;
      });
      await r.flow.startMeasurement();
      await r.flow.cancelRun();
      expect(r.flow.run!.phase).toBe('failed');
      expect(r.flow.getState().error).toBe(
        "The amplifier's digital input could not be set back as it was before the measurement: no answer",
      );
      // the outputs were put back all the same
      expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
      await r.flow.retryRestore();
      expect(held(r)).toEqual(['pin USB', 'release']);
      expect(r.flow.run!.restore?.receipt).toBeTruthy();
    });
  });

  describe('the timing sequence at several listening positions', () => {
    const twoPositions = (
      answers: boolean[],
      extra: Partial<GuidedFlowDeps> = {},
      sweep?: () => Promise<SweepResult>,
    ) => {
      const asked: string[] = [];
      const r = rig({
        sweep,
        deps: {
          readEq: async (i) => snapshot(i),
          confirm: async (text) => (asked.push(text), answers[asked.length - 1] ?? true),
          ...extra,
        },
      });
      r.flow.createFreshRun(CHANNELS, {
        wedelnDurationS: 2,
        phaseListeningPositions: [{ label: 'driver' }, { label: 'passenger' }],
      });
      return { r, asked };
    };
    const timingNames = (r: ReturnType<typeof rig>) =>
      r.workspace
        .getState()
        .workspace.records.filter((x) => x.measurementStage === 'timing')
        .map((x) => x.name);

    it('asks once per position and sweeps every channel there before the next position', async () => {
      const { r, asked } = twoPositions([true, true]);
      await toTimingCapture(r);
      expect(await r.flow.runStageSequence('timing')).toBe(true);
      expect(r.flow.run!.phase).toBe('timing-ready');
      expect(asked).toEqual([
        'Place the microphone at listening position driver, then measure the timing of Tweeter left, Tweeter right.',
        'Place the microphone at listening position passenger, then measure the timing of Tweeter left, Tweeter right.',
      ]);
      expect(timingNames(r)).toEqual([
        'Tweeter left timing, position driver',
        'Tweeter right timing, position driver',
        'Tweeter left timing, position passenger',
        'Tweeter right timing, position passenger',
      ]);
      const timing = r.flow.run!.captures.timing as Record<string, { positionRecords: { name: string }[] }>;
      expect(timing['out-2'].positionRecords.map((p) => p.name)).toEqual([
        'Tweeter right timing, position driver',
        'Tweeter right timing, position passenger',
      ]);
      expect(r.flow.run!.history.filter((h) => h.type === 'timing-channel-started')).toHaveLength(2);
    });

    it('declining the next position pauses; the sequence goes on there later without a new first position', async () => {
      const { r, asked } = twoPositions([true, false, true]);
      await toTimingCapture(r);
      expect(await r.flow.runStageSequence('timing')).toBe(false);
      expect(r.flow.run!.phase).toBe('timing-capture');
      expect(r.flow.getState().error).toBeNull();
      expect(r.flow.getState().notice).toBe(
        'The timing measurement waits: the microphone was not placed at the next listening position.',
      );
      expect(await r.flow.runStageSequence('timing')).toBe(true);
      expect(asked.map((a) => a.split(',')[0])).toEqual([
        'Place the microphone at listening position driver',
        'Place the microphone at listening position passenger',
        'Place the microphone at listening position passenger',
      ]);
      expect(timingNames(r)).toHaveLength(4);
      expect(r.dsp.mutes()).toEqual([false, false]);
    });

    it('a channel that fails three times at a position fails the run in the user language and restores', async () => {
      let calls = 0;
      // from the second channel on the sweeps come back without their loopback
      const { r } = twoPositions([], {}, async () => {
        calls += 1;
        return (calls >= 3 ? { ...SWEEP, loopback_impulse: impulse(-1) } : SWEEP) as SweepResult;
      });
      await toTimingCapture(r);
      await i18n.changeLanguage('de');
      try {
        expect(await r.flow.runStageSequence('timing')).toBe(false);
        expect(r.flow.run!.phase).toBe('failed');
        expect(r.flow.getState().error).toMatch(
          /^Die Laufzeit von Tweeter right konnte an Hörposition driver nicht gemessen werden: /,
        );
      } finally {
        await i18n.changeLanguage('en');
      }
      expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
      expect(r.dsp.mutes()).toEqual([false, false]);
    });

    it('with the head unit as source it refuses before any sound', async () => {
      let sourceMode = 'pc';
      const { r, asked } = twoPositions([], { audioConfig: () => ({ ...PC_AUDIO, sourceMode }) });
      await toTimingCapture(r);
      const during = r.services.during.length;
      sourceMode = 'headUnit';
      expect(await r.flow.runStageSequence('timing')).toBe(false);
      expect(r.flow.getState().error).toBe(
        'With the head unit as the source, the timing can be measured at one listening position only.',
      );
      expect(asked).toEqual([]);
      expect(r.services.during.length).toBe(during);
    });
  });

  it.each([
    [
      'an EQ changed on the amplifier during the timing',
      { readEq: async (i: number) => ({ ...snapshot(i), activeMask: i === 1 ? 0b111 : 0b101 }) },
      undefined,
      'The EQ of Tweeter right changed on the amplifier during the timing measurement.',
    ],
    [
      'a timing sweep without its loopback',
      { readEq: async (i: number) => snapshot(i) },
      true,
      'This timing capture has no usable timing reference. Check the loopback cable and channel.',
    ],
  ])('%s fails the run with its message and restores the outputs', async (_name, deps, silent, message) => {
    let quiet = false;
    const r = rig({
      deps,
      sweep: async () => ({ ...SWEEP, loopback_impulse: quiet ? impulse(-1) : impulse(10) }) as SweepResult,
    });
    await toTimingCapture(r);
    quiet = silent === true;
    expect(await r.flow.runStageSequence('timing')).toBe(false);
    expect(r.flow.run!.phase).toBe('failed');
    expect(r.flow.getState().error).toBe(message);
    expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
    expect(r.dsp.mutes()).toEqual([false, false]);
  });

  it('completes the run when the final set is judged within tolerance; a set out of tolerance is taken again whole', async () => {
    const verdicts = [false, true];
    const judged: number[] = [];
    const r = rig({
      deps: {
        readEq: async (i) => snapshot(i),
        evaluateVerification: (run, records) => {
          judged.push(records.length);
          const passed = verdicts.shift() === true;
          return {
            ok: true,
            passed,
            solutionId: run.timing.solution!.solutionId,
            reason: passed ? null : 'verification-failed',
            transitions: [],
          };
        },
      },
    });
    await toVerifying(r);
    expect(await r.flow.runStageSequence('verification')).toBe(true);
    expect(r.flow.run!.phase).toBe('complete');
    expect(judged).toEqual([2, 2]);
    const rejected = r.flow.run!.history.filter((e) => e.type === 'verification-channel-rejected');
    expect(rejected).toHaveLength(1);
    expect(r.flow.getState().notice).toBe('Final check outside tolerance (1 of 3). The whole set is measured again.');
    expect(r.flow.run!.captures.verification['out-2']).toMatchObject({ validation: { passed: true } });
  });

  const missing = (deps: Partial<GuidedFlowDeps> = {}) =>
    rig({
      deps: {
        readEq: async (i) => snapshot(i),
        evaluateVerification: (run) => ({
          ok: true,
          passed: false,
          solutionId: run.timing.solution!.solutionId,
          reason: 'verification-failed',
          transitions: [],
        }),
        ...deps,
      },
    });

  it('stops after three sets out of tolerance, still verifying, and offers the operator override', async () => {
    const r = missing();
    await toVerifying(r);
    expect(await r.flow.runStageSequence('verification')).toBe(false);
    expect(r.flow.run!.phase).toBe('verifying');
    expect(r.flow.run!.history.filter((e) => e.type === 'verification-channel-rejected')).toHaveLength(3);
    expect(r.flow.getState().error).toMatch(/Final check|final check/);
    expect(r.flow.getState().verificationOverride).toMatchObject({
      runId: r.flow.run!.runId,
      solutionId: r.flow.run!.timing.solution!.solutionId,
      restored: false,
    });
    expect(r.flow.getState().notice).toMatch(/^The final check missed the tolerance three times/);
  });

  it.each([
    ['a complete stereo check', { status: 'complete' }, 'complete', null],
    [
      'an incomplete stereo check',
      { status: 'incomplete' },
      'verifying',
      'The stereo system check is not complete; finish it before accepting.',
    ],
  ])('the operator override with %s', async (_name, stereo, phase, error) => {
    const r = missing({ stereoSystemCheck: async () => stereo });
    await toVerifying(r);
    await r.flow.runStageSequence('verification');
    await r.flow.acceptOperatorOverride();
    expect(r.flow.run!.phase).toBe(phase);
    if (error) expect(r.flow.getState().error).toBe(error);
    else expect(r.flow.run!.history.at(-1)).toMatchObject({ type: 'operator-result-accepted' });
  });

  const later = (solution: Obj) => ({
    ...solution,
    solutionId: undefined,
    channels: (solution.channels as Obj[]).map((c) => ({ ...c, delayMs: Number(c.delayMs) + 0.5 })),
  });

  it('a set out of tolerance is refined into a new timing preview before it is taken again', async () => {
    const r = missing({
      refinement: { analyse: () => null, solve: async (_set, o) => later(o.solution), combineWithFrozenEq: (s) => s },
    });
    await toVerifying(r);
    const before = r.flow.run!.timing.solution!.solutionId;
    expect(await r.flow.runStageSequence('verification')).toBe(false);
    expect(r.flow.run!.phase).toBe('timing-preview');
    const solution = r.flow.run!.timing.solution!;
    expect((solution.diagnostics as Obj).verificationRefinement).toMatchObject({ round: 1, sourceSolutionId: before });
    expect(r.flow.getState().notice).toBe('Timing refined from the final check (round 1 of 3).');
    expect(r.flow.getState().verificationOverride).toBeNull();
  });

  it('the manual correction refines from the newest set of the failed check and says when its write did not land', async () => {
    let solves = false;
    const applyTiming = vi.fn(async () => {});
    const solve = vi.fn(async (_set: readonly Obj[], o: { solution: Obj }) => (solves ? later(o.solution) : null));
    const r = missing({
      refinement: { analyse: () => null, solve, combineWithFrozenEq: (s) => s },
      applyTiming,
    });
    await toVerifying(r);
    await r.flow.runStageSequence('verification');
    expect(r.flow.getState().verificationOverride).not.toBeNull();
    expect(r.flow.manualCorrectionAvailable).toBe(true);
    solves = true;
    solve.mockClear();
    await r.flow.correctVerificationOverride();
    // the set comes from the workspace: the newest verification capture of each channel, in channel order
    const stored = r.workspace.getState().workspace.records.filter((x) => x.measurementStage === 'verification');
    const newest = CHANNELS.map((_, i) => stored.filter((x) => x.channelIndex === i).at(-1)!.id);
    expect(stored.length).toBe(3 * CHANNELS.length);
    expect(solve.mock.calls[0][0].map((x) => x.id)).toEqual(newest);
    expect(applyTiming).toHaveBeenCalledTimes(1);
    expect(r.flow.run!.phase).toBe('timing-preview');
    expect(r.flow.getState().error).toBe('The correction could not be written.');
  });

  it('the manual correction is not offered once the newest set is gone from the workspace', async () => {
    const applyTiming = vi.fn(async () => {});
    const r = missing({
      refinement: { analyse: () => null, solve: async () => null, combineWithFrozenEq: (s) => s },
      applyTiming,
    });
    await toVerifying(r);
    await r.flow.runStageSequence('verification');
    expect(r.flow.manualCorrectionAvailable).toBe(true);
    const verification = r.workspace.getState().workspace.records.filter((x) => x.measurementStage === 'verification');
    for (const record of verification) r.workspace.removeRecord(record.id);
    expect(r.flow.manualCorrectionAvailable).toBe(false);
    await r.flow.correctVerificationOverride();
    expect(applyTiming).not.toHaveBeenCalled();
    expect(r.flow.getState().error).toBe(i18n.t('rtaSuite.guided.verify.correctionRecordsMissing'));
  });

  it('the operator override is refused without a failed final check', async () => {
    const r = missing();
    await toVerifying(r);
    await r.flow.acceptOperatorOverride();
    expect(r.flow.run!.phase).toBe('verifying');
    expect(r.flow.getState().error).not.toBeNull();
  });

  it('skipping the final check completes the run; after a kept low-quality timing it is refused', async () => {
    const r = missing();
    await toVerifying(r);
    r.flow.skipFinalVerification();
    expect(r.flow.run!.phase).toBe('complete');
    expect(r.flow.run!.history.at(-1)).toMatchObject({
      type: 'operator-result-accepted',
      payload: { reason: 'operator-skip-verification' },
    });

    const kept = missing();
    await toVerifying(kept, { timingQualityOverride: { verificationRequired: true } });
    const before = kept.flow.run!.phase;
    kept.flow.skipFinalVerification();
    expect(kept.flow.run!.phase).toBe(before);
    expect(kept.flow.getState().error).toMatch(/final check/i);
  });

  it('a rerun of the timing from a finished run writes the previewed EQ again and goes back to the timing captures', async () => {
    const rewrites: string[] = [];
    const r = missing({ rewriteEq: async (run) => void rewrites.push(run.phase) });
    await toVerifying(r);
    r.flow.skipFinalVerification();
    const generation = r.flow.run!.generation;
    expect(await r.flow.rerunStep('timing')).toBe(true);
    expect(rewrites).toEqual(['complete']);
    expect(r.flow.run!.phase).toBe('timing-capture');
    expect(r.flow.run!.generation).toBe(generation + 1);
    expect(r.flow.run!.captures.timing).toEqual({});
    // a step that is not open now leaves the run where it is
    expect(await r.flow.rerunStep('crossover-plan')).toBe(false);
    expect(r.flow.run!.phase).toBe('timing-capture');
    expect(r.flow.getState().error).not.toBeNull();
  });

  it.each([
    ['save', true, null, 'The new tuning is saved in preset 3.'],
    ['restore', true, null, 'The preset as it was before the measurement is back on the amplifier.'],
    ['restore', false, 'Preset restore needs a saved snapshot', null],
    ['save', true, 'Preset save failed: the DSP is not connected', null],
  ] as const)(
    'the preset finish "%s" (stash %s) at the end of a complete run',
    async (action, stashed, error, notice) => {
      const calls: string[] = [];
      const dropped: string[] = [];
      const r = missing({
        presets: {
          stash: () => ({}),
          finish: async (_run, a) => {
            calls.push(a);
            if (error) throw new Error(error);
            return { slot: 2 };
          },
        },
        dropTrials: (run) => void dropped.push(run.runId),
      });
      await toVerifying(r);
      if (stashed) r.flow.send('preset-stash-captured', { stash: { channels: [{ channelIndex: 0 }] } });
      // nothing to finish before the run is complete
      await r.flow.applyPresetFinish(action);
      expect(calls).toEqual([]);
      r.flow.skipFinalVerification();
      await r.flow.applyPresetFinish(action);
      expect(calls).toEqual(stashed ? [action] : []);
      expect(r.flow.run!.phase).toBe('complete');
      if (error) {
        expect(r.flow.getState().error).toBe(error);
        expect(r.flow.run!.presetFinish).toBeNull();
        expect(dropped).toEqual([]);
      } else {
        expect(r.flow.run!.presetFinish).toMatchObject({ action, slot: 2 });
        expect(r.flow.getState().notice).toBe(notice);
        expect(dropped).toEqual([r.flow.run!.runId]);
      }
    },
  );

  /** A recipe through the timing write, then the closing stages given. */
  const recipeAfterTiming = (recipeId: string, ...closing: string[]) => ({
    recipeId,
    label: recipeId,
    stages: ['spatial', 'crossover-plan', 'eq', 'write-eq', 'eq-freeze', 'sweep', 'phase', 'write-timing', ...closing],
    graph: null,
  });
  const LR_RECIPE = recipeAfterTiming('lr', 'match-lr', 'write-eq', 'verify-sweep');

  it.each([
    [
      'a correction to review',
      { solution: { solutionId: 'lr-1', channels: { 'out-2': { channelIndex: 1, filters: [] } } } },
    ],
    ['nothing to correct', { error: { code: 'LR_MATCH_NO_BAND', message: 'no band' } }],
  ] as const)('the L/R match captures each side and both together, then solves: %s', async (_name, outcome) => {
    const solved: string[][] = [];
    const r = missing({
      speakerType: (c) => (c === 0 ? 'TweeterFL' : 'TweeterFR'),
      solveLrMatch: async (_run, records) => (solved.push(Object.keys(records).sort()), outcome),
    });
    r.flow.createFreshRun(CHANNELS, { wedelnDurationS: 2, pipeline: LR_RECIPE });
    await toVerifying(r);
    expect(currentStageId(r.flow.run!.pipeline)).toBe('match-lr');
    expect(await r.flow.runMatchLr()).toBe(true);
    expect(solved).toEqual([['all', 'left', 'right']]);
    const records = r.flow.run!.lrMatch.records as Record<string, { speakerType: string; name: string }>;
    expect([records.left, records.right, records.all].map((x) => x.speakerType)).toEqual([
      'SystemLeft',
      'SystemRight',
      'SystemAll',
    ]);
    expect([records.left, records.right, records.all].map((x) => x.name)).toEqual([
      'Left side L/R match',
      'Right side L/R match',
      'Both sides L/R match',
    ]);
    // each take played through its written processing, the whole-system take on both outputs
    const captured = r.workspace.getState().workspace.records.filter((x) => x.measurementStage === 'lr-match');
    expect(captured.map((x) => (x.capture as { protectionMode: string }).protectionMode)).toEqual(
      Array(3).fill('preserved-final-processing'),
    );
    expect(captured.map((x) => (x.capture as { channelIndexes: number[] }).channelIndexes)).toEqual([[0], [1], [0, 1]]);
    if ('solution' in outcome) {
      expect(r.flow.run!.lrMatch.preview).toMatchObject({ solutionId: 'lr-1' });
      expect(r.flow.getState()).toMatchObject({
        automatic: false,
        notice: 'Review the L/R match correction, then write it.',
      });
    } else {
      expect(r.flow.run!.lrMatch.preview).toBeNull();
      expect(r.flow.run!.pipeline!.history.find((h) => h.id === 'match-lr')).toMatchObject({
        summary: 'skipped: no correctable L/R band',
      });
      expect(r.flow.getState().notice).toBe('Left and right already match: there is no band to correct.');
    }
  });

  it.each([
    ['a new correction', { solution: { solutionId: 'lr-2', channels: { 'out-2': { channelIndex: 1 } } } }, null],
    ['nothing left to correct', { error: { code: 'LR_MATCH_NO_BAND', message: 'no band' } }, null],
    ['a solver failure', { error: { code: 'LR_X', message: 'boom' } }, 'The L/R match could not be solved: boom'],
  ] as const)('the L/R review solves again with the operator’s tolerance: %s', async (name, again, error) => {
    const options: unknown[] = [];
    const reviews: string[] = [];
    const outcomes: unknown[] = [
      { solution: { solutionId: 'lr-1', channels: { 'out-2': { channelIndex: 1, filters: [] } } } },
      again,
    ];
    const r = missing({
      speakerType: (c) => (c === 0 ? 'TweeterFL' : 'TweeterFR'),
      solveLrMatch: async (_run, _records, o) => (options.push(o), outcomes.shift() as never),
      beginLrMatchReview: () => void reviews.push('begin'),
      resetLrMatchReview: () => void reviews.push('reset'),
    });
    r.flow.createFreshRun(CHANNELS, { wedelnDurationS: 2, pipeline: LR_RECIPE });
    await toVerifying(r);
    // nothing to solve again before the takes are in
    await expect(r.flow.solveLrMatchAgain({ targetToleranceDb: 2 })).rejects.toThrow(
      'Left side: this take of the L/R match is missing. Capture it first.',
    );
    expect(await r.flow.runMatchLr()).toBe(true);
    expect(reviews).toEqual(['begin']);
    const solving = r.flow.solveLrMatchAgain({ targetToleranceDb: 2 });
    expect(r.flow.getState().busy).toBe(true);
    if (error) await expect(solving).rejects.toThrow(error);
    else await solving;
    expect(r.flow.getState().busy).toBe(false);
    expect(options).toEqual([{}, { targetToleranceDb: 2 }]);
    const stage = currentStageId(r.flow.run!.pipeline);
    if (name === 'a new correction') {
      expect(r.flow.run!.lrMatch.preview).toMatchObject({ solutionId: 'lr-2' });
      expect(reviews).toEqual(['begin', 'begin']);
      // the preview carried the run on to the write of the correction
      expect(stage).toBe('write-eq');
    } else if (name === 'nothing left to correct') {
      expect(reviews).toEqual(['begin', 'reset']);
      expect(r.flow.run!.pipeline!.history.map((h) => h.id)).toContain('match-lr');
      expect(stage).toBe('verify-sweep');
      expect(r.flow.getState().notice).toBe('Left and right already match: there is no band to correct.');
    } else {
      // the proposal under review stays
      expect(r.flow.run!.lrMatch.preview).toMatchObject({ solutionId: 'lr-1' });
      expect(reviews).toEqual(['begin']);
      expect(stage).toBe('write-eq');
    }
  });

  it('an L/R side without speakers is refused with its name, in German', async () => {
    await i18n.changeLanguage('de');
    try {
      const r = missing({
        speakerType: (c) => (c === 0 ? 'TweeterFL' : 'Tweeter'),
        solveLrMatch: async () => ({ error: {} }),
      });
      r.flow.createFreshRun(CHANNELS, { wedelnDurationS: 2, pipeline: LR_RECIPE });
      await toVerifying(r);
      expect(await r.flow.runMatchLr()).toBe(false);
      expect(r.flow.getState().error).toBe(
        'Rechte Seite: Nicht jeder Lautsprecher dieser Seite hat einen sicheren Messplan.',
      );
      expect(r.flow.run!.phase).toBe('verifying');
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('the polarity check captures each take with its flip, resolves it and hands the refined timing on', async () => {
    const takes = [
      {
        id: 't-normal',
        label: 'L → R',
        handoffId: '0:1',
        variant: 'normal',
        memberChannelIndexes: [0, 1],
        flipChannelIndex: null,
      },
      {
        id: 't-flip',
        label: 'L → R',
        handoffId: '0:1',
        variant: 'inverted',
        memberChannelIndexes: [0, 1],
        flipChannelIndex: 1,
      },
    ];
    const resolved: string[][] = [];
    const r = missing({
      polarityCheck: {
        plan: () => ({ handoffs: [{ handoffId: '0:1' }], takes }),
        resolve: async (run, records) => {
          resolved.push(Object.keys(records));
          return {
            result: { handoffs: [{ handoffId: '0:1', applied: true }], channels: [], changedChannelIndexes: [1] },
            solution: { ...run.timing.solution!, solutionId: 'refined-1' },
            refinement: { applied: true, reason: 'refined' },
            summary: { key: 'rtaSuite.guided.polarityCheck.summaryChanged', values: { count: 1 } },
          };
        },
      },
    });
    const recipe = recipeAfterTiming('pc', 'polarity-check', 'write-timing', 'verify-sweep');
    r.flow.createFreshRun(CHANNELS, { wedelnDurationS: 2, pipeline: recipe });
    await toVerifying(r);
    expect(currentStageId(r.flow.run!.pipeline)).toBe('polarity-check');
    const before = r.dsp.outputs[1].phase;
    const mark = r.dsp.log.length;
    expect(await r.flow.runPolarityCheck()).toBe(true);
    // only the flip take inverted output 2, and put it back afterwards
    expect(r.dsp.log.slice(mark).filter((l) => l.startsWith('phase 1'))).toEqual([
      `phase 1 ${before === 180 ? 0 : 180}`,
      `phase 1 ${before}`,
    ]);
    expect(r.dsp.outputs[1].phase).toBe(before);
    expect(resolved).toEqual([['t-normal', 't-flip']]);
    const records = r.flow.run!.polarityCheck.records as Record<string, { speakerType: string; name: string }>;
    expect(records['t-flip']).toMatchObject({ speakerType: 'PolarityCheck', name: 'L → R polarity take' });
    expect(r.flow.run!.polarityCheck.result).toMatchObject({ changedChannelIndexes: [1] });
    expect(r.flow.run!.timing.solution).toMatchObject({ solutionId: 'refined-1' });
    // the refined timing is what the check proposes to write; its filters are no new crossover write
    const proposed = r.flow.run!.writeIntents.filter((w) => w.solutionId === 'refined-1');
    expect(proposed.map((w) => [w.layer, w.sourceStage, w.status])).toEqual([['timing', 'polarity-check', 'proposed']]);
    expect(proposed[0].channels.map((c) => (c as { label: string }).label)).toEqual(['Tweeter left', 'Tweeter right']);
    expect(r.flow.run!.writeIntents.filter((w) => w.layer === 'timing').map((w) => w.status)).toEqual([
      'written',
      'proposed',
    ]);
    expect(r.flow.run!.pipeline!.history.find((h) => h.id === 'polarity-check')).toMatchObject({ ok: true });
    expect(r.flow.getState().notice).toBe('Polarity corrected on 1 channels');
  });

  it('says in German that a polarity take is no part of the check', async () => {
    const r = missing({
      polarityCheck: {
        plan: () => ({ handoffs: [], takes: [] }),
        resolve: async () => Promise.reject(new Error('not reached')),
      },
    });
    r.flow.createFreshRun(CHANNELS, {
      wedelnDurationS: 2,
      pipeline: recipeAfterTiming('pc', 'polarity-check', 'write-timing', 'verify-sweep'),
    });
    await toVerifying(r);
    await i18n.changeLanguage('de');
    try {
      expect(await r.flow.runPolarityCheckTake('t-gone')).toBe(false);
      expect(r.flow.getState().error).toBe(
        'Die Polaritätsaufnahme „t-gone“ gehört nicht zu dieser Polaritätsprüfung. Starten Sie die Polaritätsprüfung neu.',
      );
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('says in German that the final check failed for good', async () => {
    await i18n.changeLanguage('de');
    try {
      const r = missing();
      await toVerifying(r);
      await r.flow.runStageSequence('verification');
      expect(r.flow.getState().notice).toMatch(/^Die Abschlussprüfung hat die Toleranz dreimal verfehlt/);
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('the preset stash and finish', () => {
  const RECIPE = {
    recipeId: 'preset-test',
    label: 'Preset test',
    stages: ['preset-save', 'spatial'],
    graph: {
      start: 'nP',
      nodes: [
        { id: 'nP', stageId: 'preset-save', x: 0, y: 0, config: { presetResetLayers: ['eq', 'delay'] } },
        { id: 'n1', stageId: 'spatial', x: 100, y: 0 },
      ],
      edges: [{ id: 'e1', from: 'nP', to: 'n1' }],
    },
  };
  const port = (calls: string[], fail?: Error) => ({
    stash: (run: { runId: string }, states: readonly Record<string, unknown>[], config: Record<string, unknown>) => ({
      channels: states,
      resetLayers: config.presetResetLayers,
      snapshotId: `${run.runId}-preset-stash`,
    }),
    finish: async (_run: unknown, action: 'save' | 'restore') => {
      calls.push(action);
      if (fail) throw fail;
      return { slot: 2 };
    },
  });

  it('stashes the outputs as they were before the run, then starts the captures', async () => {
    const calls: string[] = [];
    const r = rig({ deps: { presets: port(calls) } });
    r.flow.createFreshRun(CHANNELS, { wedelnDurationS: 2, pipeline: RECIPE });
    await r.flow.startMeasurement();
    await vi.waitFor(() => expect(r.flow.run!.phase).toBe('pre-eq-spatial-capture'));
    const stash = r.flow.run!.presetStash as {
      channels: { channelIndex: number; outputLevel: number; phase: number }[];
    };
    // the outputs were flattened for the run; the stash holds the tuning they had before it
    expect(r.dsp.outputs[0].outputLevel).toBe(0);
    expect(stash.channels.map((c) => [c.channelIndex, c.outputLevel, c.phase])).toEqual([
      [0, -4, 0],
      [1, 0, 180],
    ]);
    expect(stash).toMatchObject({ resetLayers: ['eq', 'delay'], snapshotId: `${r.flow.run!.runId}-preset-stash` });
    expect(r.flow.run!.pipeline!.history.find((h) => h.id === 'preset-save')).toMatchObject({ ok: true });
  });

  it.each([
    ['en', 'This amplifier cannot keep or save a preset for the measurement.'],
    ['de', 'Dieser Verstärker kann für die Messung kein Preset sichern oder speichern.'],
  ])('without a preset port the stash is refused with its reason (%s)', async (language, message) => {
    await i18n.changeLanguage(language);
    try {
      const r = rig();
      r.flow.createFreshRun(CHANNELS, { wedelnDurationS: 2, pipeline: RECIPE });
      await r.flow.startMeasurement();
      await vi.waitFor(() => expect(r.flow.getState().error).toBe(message));
      expect(r.flow.run!.phase).toBe('capability-ready');
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('the run archive', () => {
  it('writes a cancelled run with its workspace and device, and opens it again read-only', async () => {
    let saved: Uint8Array | null = null;
    const texts: string[] = [];
    const r = rig({
      deps: {
        exportPreset: async (progress) => (progress(1), new TextEncoder().encode('preset-bytes')),
        saveArchive: (options) =>
          saveMeasurementArchive({
            ...options,
            bridge: null,
            saveBytes: async (bytes) => ((saved = bytes), true),
          }),
      },
    });
    r.flow.subscribe(() => {
      const text = r.flow.getState().archiveProgress?.text;
      if (text && texts.at(-1) !== text) texts.push(text);
    });
    await r.flow.startMeasurement();
    await r.flow.runStageSequence('preEq');
    const runId = r.flow.run!.runId;
    // a run still going cannot be replaced by an archive
    const early = await r.flow.exportArchive();
    expect(early).toBe(true);
    const file = { name: 'run.zip', arrayBuffer: async () => saved!.slice().buffer };
    expect(await r.flow.importRun(file)).toBe(false);
    expect(r.flow.getState().error).toBe('Only completed or safely ended measurements can be opened');
    await r.flow.cancelRun();
    expect(texts.slice(0, 2)).toEqual([
      'Preparing the measurement archive…',
      'Reading the active preset from the amplifier…',
    ]);
    const loaded: string[] = [];
    const viewer = rig({ deps: { loadWorkspace: (id) => void loaded.push(id) } });
    expect(await viewer.flow.importRun({ name: 'run.txt', arrayBuffer: file.arrayBuffer })).toBe(false);
    expect(viewer.flow.getState().error).toBe('Only ZIP archives from the export can be opened');
    // the viewer's own draft ends before an archive takes its place
    await viewer.flow.cancelRun();
    expect(await viewer.flow.importRun(file), String(viewer.flow.getState().error)).toBe(true);
    expect(viewer.flow.run!.runId).toBe(runId);
    expect(viewer.flow.getState().importedArchive?.files.get('device/preset.zuno1')).toEqual(
      new TextEncoder().encode('preset-bytes'),
    );
    expect(loaded).toEqual([expect.stringMatching(new RegExp(`^measurement-archive:${runId}:`))]);
    // an archive on screen starts nothing
    viewer.flow.setAutomatic(true);
    await viewer.flow.startMeasurement();
    expect(viewer.flow.getState().automatic).toBe(false);
    expect(viewer.services.during).toEqual([]);
  });
});

describe('a controller without a run', () => {
  it('refuses an event with the no-run text, in German too', async () => {
    const r = rig();
    const bare = new GuidedFlowController({
      runner: r.runner,
      dsp: () => r.dsp,
      audioConfig: () => PC_AUDIO,
      sleep: async () => undefined,
      workspace: () => ({}),
    });
    expect(() => bare.send('pre-eq-spatial-capture-started')).toThrow('There is no active measurement run');
    await i18n.changeLanguage('de');
    try {
      expect(() => bare.send('pre-eq-spatial-capture-started')).toThrow('Es gibt keinen aktiven Messdurchlauf');
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});
