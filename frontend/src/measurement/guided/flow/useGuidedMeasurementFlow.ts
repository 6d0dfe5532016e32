/**
 * The guided measurement run as a React hook: the capture runner and the
 * flow controller of one component, their state read with
 * useSyncExternalStore, the automatic progression restarted when the run
 * changes, and any capture cancelled (and a held digital input let go)
 * when the component goes away.
 */
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { WorkspaceStore } from '@/measurement/spine/workspace';
import { readOutputEqSnapshot } from '@/measurement/spine/safety';
import { makeError } from '@/i18n/errors';
import type { CaptureDsp } from '@/measurement/guided/capture/captureDsp';
import type { CaptureServices } from '@/measurement/guided/capture/captureRoutines';
import type { RunnerAudioConfig, RunnerSpeaker } from '@/measurement/guided/capture/captureRunner';
import { useCaptureRunner, type CaptureRunnerView } from '@/measurement/guided/capture/useCaptureRunner';
import { GuidedFlowController, type GuidedFlowDeps, type GuidedFlowState } from './guidedFlow';

export interface GuidedMeasurementFlowOptions {
  audioConfig: RunnerAudioConfig;
  workspace: WorkspaceStore;
  dsp: () => CaptureDsp | null;
  speakers: () => readonly RunnerSpeaker[];
  services?: CaptureServices;
  /** What the later stages of the run contribute (writes, solves, verification). */
  stages?: Pick<
    GuidedFlowDeps,
    | 'spatialPlan'
    | 'restoreTrials'
    | 'nextAction'
    | 'driverSizes'
    | 'readEq'
    | 'evaluateVerification'
    | 'validatePostEq'
    | 'refinement'
    | 'applyTiming'
    | 'rewriteTiming'
    | 'rewriteEq'
    | 'stereoSystemCheck'
    | 'presets'
    | 'dropTrials'
    | 'confirm'
    | 'solveLrMatch'
    | 'beginLrMatchReview'
    | 'resetLrMatchReview'
    | 'loadWorkspace'
    | 'exportPreset'
    | 'polarityCheck'
  >;
}

export interface GuidedMeasurementFlowView extends GuidedFlowState {
  controller: GuidedFlowController;
  capture: CaptureRunnerView;
  startMeasurement: GuidedFlowController['startMeasurement'];
  runStageSequence: GuidedFlowController['runStageSequence'];
  requestStageSequencePause: GuidedFlowController['requestStageSequencePause'];
  cancelRun: GuidedFlowController['cancelRun'];
  retryRestore: GuidedFlowController['retryRestore'];
  startNew: GuidedFlowController['startNew'];
  createFreshRun: GuidedFlowController['createFreshRun'];
  rerunStep: GuidedFlowController['rerunStep'];
  acceptOperatorOverride: GuidedFlowController['acceptOperatorOverride'];
  correctVerificationOverride: GuidedFlowController['correctVerificationOverride'];
  skipFinalVerification: GuidedFlowController['skipFinalVerification'];
  applyPresetFinish: GuidedFlowController['applyPresetFinish'];
  runMatchLr: GuidedFlowController['runMatchLr'];
  runMatchLrCapture: GuidedFlowController['runMatchLrCapture'];
  solveLrMatchAgain: GuidedFlowController['solveLrMatchAgain'];
  exportArchive: GuidedFlowController['exportArchive'];
  runPolarityCheck: GuidedFlowController['runPolarityCheck'];
  runPolarityCheckTake: GuidedFlowController['runPolarityCheckTake'];
  importRun: GuidedFlowController['importRun'];
  currentPhase: string | null;
  measurementTaskBusy: boolean;
}

export function useGuidedMeasurementFlow(options: GuidedMeasurementFlowOptions): GuidedMeasurementFlowView {
  const latest = useRef(options);
  latest.current = options;
  const capture = useCaptureRunner({
    workspace: options.workspace,
    audioConfig: () => latest.current.audioConfig,
    speakers: () => latest.current.speakers(),
    dspApi: () => latest.current.dsp(),
    services: options.services,
  });
  const ref = useRef<GuidedFlowController | null>(null);
  ref.current ??= new GuidedFlowController({
    runner: capture.runner,
    dsp: () => latest.current.dsp(),
    audioConfig: () => latest.current.audioConfig,
    spatialPlan: (run, channel) => latest.current.stages?.spatialPlan?.(run, channel) ?? null,
    restoreTrials: async (run) => latest.current.stages?.restoreTrials?.(run),
    nextAction: (run) => latest.current.stages?.nextAction?.(run) ?? null,
    driverSizes: () => latest.current.stages?.driverSizes?.() ?? {},
    readEq: (channelIndex, slot) => {
      const read = latest.current.stages?.readEq;
      const dsp = latest.current.dsp();
      if (read) return read(channelIndex, slot);
      if (!dsp)
        return Promise.reject(
          makeError('rtaSuite.errors.capture.bindingChanged', undefined, { code: 'RTA_CAPTURE_DEVICE_MISMATCH' }),
        );
      return readOutputEqSnapshot(dsp.device, channelIndex, slot);
    },
    evaluateVerification: (run, records) => latest.current.stages?.evaluateVerification?.(run, records) ?? {},
    refinement: {
      analyse: (set, solution, o) => latest.current.stages?.refinement?.analyse(set, solution, o) ?? null,
      solve: async (set, o) => (await latest.current.stages?.refinement?.solve(set, o)) ?? null,
      directCorrection: (analysis, solution) =>
        latest.current.stages?.refinement?.directCorrection?.(analysis, solution) ?? null,
      combineWithFrozenEq: (solution) => latest.current.stages?.refinement?.combineWithFrozenEq(solution) ?? solution,
    },
    applyTiming: async () => {
      const apply = latest.current.stages?.applyTiming;
      if (!apply) throw makeError('rtaSuite.guided.verify.correctionUnavailable');
      await apply();
    },
    rewriteTiming: (label) => latest.current.stages?.rewriteTiming?.(label) ?? Promise.resolve(false),
    rewriteEq: async (run) => latest.current.stages?.rewriteEq?.(run),
    stereoSystemCheck: async (run) => (await latest.current.stages?.stereoSystemCheck?.(run)) ?? null,
    presets: {
      stash: (run, states, config) => {
        const port = latest.current.stages?.presets;
        if (!port) throw makeError('app.rtaSuite.guided.error.presetUnsupported');
        return port.stash(run, states, config);
      },
      finish: (run, action, stash) => {
        const port = latest.current.stages?.presets;
        if (!port) return Promise.reject(makeError('app.rtaSuite.guided.error.presetUnsupported'));
        return port.finish(run, action, stash);
      },
    },
    dropTrials: (run) => latest.current.stages?.dropTrials?.(run),
    speakerType: (channelIndex) =>
      latest.current.speakers().find((s) => s.channelIndex === channelIndex)?.speakerType ?? null,
    confirm: (message) => latest.current.stages?.confirm?.(message) ?? Promise.resolve(true),
    workspace: () => latest.current.workspace.getState().workspace as unknown as Record<string, unknown>,
    loadWorkspace: (id, workspace) => latest.current.stages?.loadWorkspace?.(id, workspace),
    exportPreset: async (progress) => (await latest.current.stages?.exportPreset?.(progress)) ?? null,
    polarityCheck: {
      plan: (run) => {
        const check = latest.current.stages?.polarityCheck;
        if (!check) throw makeError('app.rtaSuite.guided.error.polarityCheckUnsupported');
        return check.plan(run);
      },
      resolve: (run, records) => {
        const check = latest.current.stages?.polarityCheck;
        if (!check) return Promise.reject(makeError('app.rtaSuite.guided.error.polarityCheckUnsupported'));
        return check.resolve(run, records);
      },
    },
    solveLrMatch: (run, records, options) => {
      const solve = latest.current.stages?.solveLrMatch;
      if (!solve) return Promise.reject(makeError('app.rtaSuite.guided.error.lrMatchUnsupported'));
      return solve(run, records, options);
    },
    beginLrMatchReview: () => latest.current.stages?.beginLrMatchReview?.(),
    resetLrMatchReview: () => latest.current.stages?.resetLrMatchReview?.(),
  });
  const controller = ref.current;
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  useEffect(() => {
    void controller.progress();
  }, [controller, state.run, capture.busy]);
  // a held digital input does not outlive the page
  useEffect(() => () => void controller.dispose(), [controller]);
  return {
    ...state,
    controller,
    capture,
    startMeasurement: () => controller.startMeasurement(),
    runStageSequence: (bucket) => controller.runStageSequence(bucket),
    requestStageSequencePause: () => controller.requestStageSequencePause(),
    cancelRun: () => controller.cancelRun(),
    retryRestore: () => controller.retryRestore(),
    startNew: (channels, draft) => controller.startNew(channels, draft),
    createFreshRun: (channels, draft) => controller.createFreshRun(channels, draft),
    rerunStep: (step) => controller.rerunStep(step),
    acceptOperatorOverride: () => controller.acceptOperatorOverride(),
    correctVerificationOverride: () => controller.correctVerificationOverride(),
    skipFinalVerification: () => controller.skipFinalVerification(),
    applyPresetFinish: (action) => controller.applyPresetFinish(action),
    runMatchLr: () => controller.runMatchLr(),
    runMatchLrCapture: (side, options) => controller.runMatchLrCapture(side, options),
    solveLrMatchAgain: (options) => controller.solveLrMatchAgain(options),
    exportArchive: () => controller.exportArchive(),
    runPolarityCheck: () => controller.runPolarityCheck(),
    runPolarityCheckTake: (takeId, options) => controller.runPolarityCheckTake(takeId, options),
    importRun: (file) => controller.importRun(file),
    currentPhase: state.run?.phase ?? null,
    measurementTaskBusy: state.busy || capture.busy,
  };
}
