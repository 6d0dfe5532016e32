/**
 * The driver of the guided-run end-to-end test, bundled into the test build
 * of the application only (never into the product): in a page of the real
 * window it opens a simulated QZ amplifier, takes its measurements through
 * the real host (generator, capture, sweep engine and the virtual
 * measurement simulator) and runs the guided flow over two speakers. It
 * hands the test a summary of what happened.
 */
import { i18n, loadAllTextAreas } from '@/i18n';
import { findIrPeak } from '@/measurement/analysis';
import { CaptureRunner } from '@/measurement/guided/capture/captureRunner';
import { normalizeSweepResult, relativeArrivalOf } from '@/measurement/guided/capture/sweepData';
import { assessSweepCapture, isRetryableCaptureError } from '@/measurement/guided/capture/assess';
import { runWorkspaceSweepCapture } from '@/measurement/guided/capture/captureRoutines';
import { GuidedFlowController } from '@/measurement/guided/flow/guidedFlow';
import { createGuidedStages } from '@/measurement/guided/flow/guidedStages';
import {
  combineWithFrozenEq,
  commitEqualizationEdits,
  createGuidedWrites,
  createReviewGate,
  createTimingSolve,
  frozenEqFromSnapshots,
} from '@/measurement/guided/steps';
import { currentStageId } from '@/measurement/spine/pipeline';
import { physicalOutputs } from '@/measurement/spine/run';
import type { EqHardwareSnapshot } from '@/measurement/spine/safety';
import { qzMeasurementPort } from '@/devices/zuno/qz/measurement/qzMeasurementPort';
import { QzTuningWritePort } from '@/devices/zuno/qz/tuning/qzWritePort';
import { createEqStageSolver, eqStageEditCheck } from '@/tuning/eqStageSolver';
import { guidedTimingSolvers, guidedWritePort } from '@/tuning/guidedPorts';
import { guidedPresetPort } from '@/tuning/guidedPresets';
import { evaluateGuidedVerification } from '@/tuning/guidedVerification';
import { createApplyRegistry } from '@/tuning/trials';
import { HostSignalService } from '@/measurement/host/hostSignalService';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import { HostAudioService } from '@/platform/audio';
import { installDesktopBridge } from '@/platform/host/desktopBridge';
import { openAmplifier, VIRTUAL_INPUT, VIRTUAL_OUTPUT } from './amplifier';

export { mountHub } from './hubProbe';
export { startHeadUnitSequence } from './headUnitProbe';

const INPUT = VIRTUAL_INPUT;
const OUTPUT = VIRTUAL_OUTPUT;

export interface DriverOptions {
  language?: 'en' | 'de';
  wedelnDurationS?: number;
  /** Ends the run with a cancel at this point instead of completing the captures. */
  cancelAt?: 'preEq' | 'timing' | null;
  /** How far the run goes: through the captures (then cancelled), or through EQ, timing and verification. */
  through?: 'captures' | 'verification';
  /** What a complete run does with its result: saves it to the active preset slot. */
  finish?: 'save' | null;
}

type Obj = Record<string, unknown>;
const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export async function runGuided(options: DriverOptions = {}) {
  const bridge = installDesktopBridge();
  if (!bridge) throw new Error('no host bridge in this page');
  // The run's notices may come from any part of the page: every text area first.
  await i18n.changeLanguage(options.language ?? 'en');
  await loadAllTextAreas();
  const started = performance.now();
  const { link, controller, engine, dsp } = await openAmplifier();
  // the old tuning the run must put back: a level and a polarity that the flat measurement does not have
  await engine.setOutputLevel(0, -4, false);
  await engine.setOutputPhase(1, 180);
  await engine.hwBarrier();
  const before = JSON.stringify([0, 1].map((c) => dsp.getOutputChannel(c)));
  const audio = new HostAudioService(bridge);
  const signal = new HostSignalService(bridge);
  const services = { audio, signal };
  const audioConfig = { sourceMode: 'pc', inputDevice: INPUT, outputDevice: OUTPUT, micChannel: 0, loopbackChannel: 1 };
  const workspace = createWorkspaceStore();
  const speakers = [
    { channelIndex: 0, label: 'Tweeter left', speakerType: 'TweeterFL' },
    { channelIndex: 1, label: 'Tweeter right', speakerType: 'TweeterFR' },
  ];
  const runner = new CaptureRunner({
    workspace,
    audioConfig: () => audioConfig,
    speakers: () => speakers,
    dspApi: () => dsp,
    services,
  });
  // The later stages: EQ and timing solves, writes with read-back over the amplifier's trial layer.
  let stages: ReturnType<typeof createGuidedStages> | null = null;
  let lastJudgement: Obj | null = null;
  let writes: ReturnType<typeof createGuidedWrites> | null = null;
  const records = () => workspace.getState().workspace.records as unknown as Obj[];
  const tuning = new QzTuningWritePort(engine);
  const registry = createApplyRegistry();
  const flow: GuidedFlowController = new GuidedFlowController({
    runner,
    dsp: () => dsp,
    audioConfig: () => audioConfig,
    restoreTrials: () => writes?.restoreTrials() ?? Promise.resolve(),
    presets: guidedPresetPort({
      port: tuning,
      registry,
      speakers: () => speakers,
      expectedBinding: () => flow.run?.capability.report?.deviceBinding ?? null,
    }),
    dropTrials: (run) => registry.dropOwnerTrials(run.runId),
    speakerType: (c) => speakers.find((s) => s.channelIndex === c)?.speakerType ?? null,
    // the later stages only for a run that goes on through verification
    nextAction: (run) => (options.through === 'verification' ? (stages?.nextAction(run) ?? null) : null),
    evaluateVerification: (run, set) => {
      lastJudgement = evaluateGuidedVerification(
        run,
        set.map((r) => records().find((x) => x.id === r.id) ?? r),
        speakers,
      );
      return lastJudgement;
    },
  });
  const reviews = createReviewGate({
    isAutomatic: () => flow.getState().automatic,
    setAutomatic: (on) => flow.setAutomatic(on),
  });
  let tx = 0;
  writes = createGuidedWrites({
    run: () => flow.run!,
    send: (type, payload, envelope) => flow.send(type, payload, envelope),
    next: () => ++tx,
    port: guidedWritePort({
      tuning,
      device: qzMeasurementPort(engine),
      registry,
      ownerId: () => flow.run!.runId,
    }),
    cancelCapture: async () => void (await runner.cancelAndWait()),
    sleep: wait,
    now: () => new Date().toISOString(),
    labelOf: (i) => speakers[i]?.label ?? '',
  });
  const timing = createTimingSolve({
    run: () => flow.run!,
    stage: () => currentStageId(flow.run!.pipeline),
    send: (type, payload) => void flow.send(type, payload),
    timingRecord: (channel) => {
      const id = (flow.run!.captures.timing[channel.id] as Obj | undefined)?.measurementId;
      return records().find((r) => r.id === id) ?? null;
    },
    speakers: () => speakers.map((s) => ({ ...s })),
    transitions: () => [],
    guidance: () => ({}),
    availablePhaseEqSlots: () => ({ 0: 20, 1: 20 }),
    combineWithFrozenEq: (solution) => {
      const frozen = flow.run!.eq.frozenSnapshot!;
      return combineWithFrozenEq(
        solution,
        frozenEqFromSnapshots(
          String(frozen.snapshotId),
          frozen.hardwareSnapshots as Record<string, EqHardwareSnapshot>,
        ),
      );
    },
    remeasuredChannelIds: () => flow.run!.timing.remeasuredChannelIds ?? [],
    solvers: guidedTimingSolvers(),
    now: () => Date.now(),
  });
  stages = createGuidedStages({
    flow,
    writes,
    timing,
    reviews,
    solveEq: createEqStageSolver({
      speakers: () => speakers,
      settings: () => flow.run!.draft,
      protection: (c, size) => dsp.measurementProtection?.(c, size) ?? null,
    }),
    workspace: () => ({ records: records() }),
    currentLevelDb: (c) => dsp.getOutputChannel(physicalOutputs(c)[0])?.outputLevel ?? null,
    speakers: () => speakers,
  });
  flow.createFreshRun(
    [
      { id: 'out-1', label: 'Tweeter left', role: 'speaker', timingMethod: 'ir-arrival' },
      { id: 'out-2', label: 'Tweeter right', role: 'speaker', timingMethod: 'ir-arrival' },
    ],
    { wedelnDurationS: options.wedelnDurationS ?? 3, levelDbfs: -12, sweepLengthSamples: 65536 },
  );
  const phases: string[] = [];
  /**
   * The rest of the run: the EQ solve stops for its review, which the driver
   * closes unchanged as an installer would; the flow then writes the EQ,
   * captures after EQ, freezes it, takes the timing sweeps, solves and writes
   * the timing and verifies, all by itself. With `cancelAt` "timing" the run
   * is cancelled during the timing captures.
   */
  async function finishRun() {
    const until = async (done: () => boolean, seconds: number) => {
      for (let i = 0; i < seconds * 20 && !done(); i++) await wait(50);
    };
    await until(() => flow.run!.phase === 'eq-preview' || !!flow.getState().error, 30);
    const eqPreview = flow.run!.eq.preview;
    if (flow.run!.phase === 'eq-preview' && reviews.isOpen('eq'))
      commitEqualizationEdits(
        {
          run: () => flow.run!,
          send: (type, payload) => flow.send(type, payload),
          nowMs: () => Date.now(),
          checkEdit: eqStageEditCheck,
          labelOf: (id) => flow.run!.requiredChannels.find((c) => c.id === id)?.label ?? id,
          reviews,
        },
        { draftsByChannelId: {} },
      );
    if (options.cancelAt === 'timing') {
      await until(() => flow.run!.phase === 'timing-capture' && runner.getState().busy, 120);
      await wait(300);
      await flow.cancelRun();
    } else {
      const end = ['complete', 'failed', 'cancelled'];
      await until(() => end.includes(flow.run!.phase) || (!!flow.getState().error && !flow.getState().busy), 150);
    }
    const stoppedAt = flow.run!.phase;
    let saved: { slot: number | null; presetSaved: boolean } | null = null;
    if (stoppedAt === 'complete' && options.finish === 'save') {
      let presetSaved = false;
      const stop = engine.on('presetSaved', () => void (presetSaved = true));
      await flow.applyPresetFinish('save');
      stop();
      saved = { slot: flow.run!.presetFinish?.slot ?? null, presetSaved };
    }
    const run = flow.run!;
    // A run that stopped short is cancelled so that the amplifier is put back for the next one.
    if (!['complete', 'failed', 'cancelled'].includes(run.phase)) await flow.cancelRun();
    const verification = Object.values(run.captures.verification) as Obj[];
    const validation = (verification.find((v) => v.validation)?.validation ?? null) as Obj | null;
    const solution = run.timing.solution;
    const outputs = [0, 1].map((c) => dsp.getOutputChannel(c)!);
    return {
      phases,
      finalPhase: stoppedAt,
      error: flow.getState().error,
      runnerError: runner.getState().error,
      preEq: true,
      eqChannels: eqPreview ? Object.keys(eqPreview.channels as Obj) : [],
      eqBands: eqPreview
        ? Object.values(eqPreview.channels as Record<string, Obj>).map(
            (p) => ((p.filterSet as Obj | undefined)?.filters as unknown[] | undefined)?.length ?? 0,
          )
        : [],
      eqTargetAnchor: eqPreview ? ((eqPreview.diagnostics as Obj).targetAnchor as Obj) : null,
      timingDelays: solution
        ? (solution.channels as Obj[]).map((c) => ({
            channelIndex: c.channelIndex,
            delayMs: c.delayMs,
            inverted: c.polarityInverted === true,
          }))
        : [],
      validation: validation
        ? { ok: validation.ok, passed: validation.passed, reason: validation.reason ?? null }
        : null,
      lastJudgement: lastJudgement
        ? {
            ok: lastJudgement.ok,
            passed: lastJudgement.passed,
            reason: lastJudgement.reason ?? null,
            field: lastJudgement.field ?? null,
            channelIndex: lastJudgement.channelIndex ?? null,
          }
        : null,
      written: outputs.map((o) => ({ delay: o.delay, phase: o.phase, level: o.outputLevel, mute: o.mute })),
      saved,
      notice: flow.getState().notice,
      restored: JSON.stringify([0, 1].map((c) => dsp.getOutputChannel(c))) === before,
      mutes: outputs.map((o) => o.mute),
      records: records().map((r) => ({ name: r.name, kind: r.kind })),
      seconds: (performance.now() - started) / 1000,
    };
  }
  flow.subscribe(() => {
    const phase = flow.run?.phase;
    if (phase && phases[phases.length - 1] !== phase) phases.push(phase);
  });
  try {
    await flow.startMeasurement();
    // On the virtual route the flow goes on by itself: the pre-EQ captures start at once.
    const settled = () => flow.run!.phase !== 'pre-eq-spatial-capture' && !flow.getState().busy;
    if (options.cancelAt === 'preEq') {
      while (!runner.getState().busy) await new Promise((r) => setTimeout(r, 20));
      await new Promise((r) => setTimeout(r, 500));
      await flow.cancelRun();
    }
    for (let i = 0; i < 2400 && !settled(); i++) await new Promise((r) => setTimeout(r, 50));
    const preEq = flow.run!.phase !== 'pre-eq-spatial-capture' && !!flow.run!.captures.preEq['out-2'];
    if (options.through === 'verification') return await finishRun();
    // a sweep of every speaker on the flat outputs: its arrival against the loopback
    const arrivals: (number | null)[] = [];
    const peaks: (number | null)[] = [];
    const snrs: (number | null)[] = [];
    const rejected: { channel: number; attempt: number; error: string }[] = [];
    if (flow.run!.phase === 'pre-eq-spatial-ready') {
      for (const c of [0, 1]) {
        // the car takes a moment to settle after the noise of the spatial captures
        await new Promise((r) => setTimeout(r, 1000));
        // as a guided timing capture does: a sweep that fails the quality gate is taken again (3 attempts)
        for (let attempt = 1; attempt <= 3; attempt++) {
          const result = await runWorkspaceSweepCapture({
            channelIndex: c,
            params: {
              startFreq: 20,
              endFreq: 20000,
              lengthSamples: 65536,
              levelDbfs: -12,
              averages: 1,
              inputDevice: INPUT,
              outputDevice: OUTPUT,
              micChannels: [0],
              loopbackChannel: 1,
            },
            dspApi: dsp,
            expectedBinding: dsp.binding(),
            virtualMeasurementStrict: true,
            services,
          });
          const loopback = (result?.loopback_impulse ?? null) as number[] | null;
          const data = result
            ? normalizeSweepResult(result as never, { range: [20, 20000], loopbackChannel: 1 })
            : null;
          let snr: number | null = null;
          try {
            snr = data ? (assessSweepCapture(data).snrDb ?? null) : null;
          } catch (error) {
            rejected.push({ channel: c, attempt, error: String((error as Error).message) });
            if (isRetryableCaptureError(error) && attempt < 3) continue;
          }
          snrs.push(snr);
          arrivals.push(result ? relativeArrivalOf(result as never, Number(result.sample_rate) || 48000) : null);
          peaks.push(
            result && loopback ? findIrPeak(result.impulse_response).peakIdx - findIrPeak(loopback).peakIdx : null,
          );
          break;
        }
      }
      await flow.cancelRun();
    }
    const records = workspace.getState().workspace.records.map((r) => ({
      name: r.name,
      kind: r.kind,
      bins: Array.isArray(r.magnitude) ? r.magnitude.length : 0,
      blockCount: r.blockCount,
    }));
    return {
      phases,
      finalPhase: flow.run!.phase,
      error: flow.getState().error,
      runnerError: runner.getState().error,
      preEq,
      records,
      arrivals,
      peaks,
      snrs,
      rejected,
      preflight: flow.run!.capability.report ? (flow.run!.capability.report.audio as Record<string, unknown>) : null,
      restored: JSON.stringify([0, 1].map((c) => dsp.getOutputChannel(c))) === before,
      mutes: [0, 1].map((c) => dsp.getOutputChannel(c)!.mute),
      seconds: (performance.now() - started) / 1000,
    };
  } finally {
    engine.detachControllerSilent();
    controller.destroy();
    await link.disconnect();
  }
}
