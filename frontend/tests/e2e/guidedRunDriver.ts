/**
 * The driver of the guided-run end-to-end test, bundled into the test build
 * of the application only (never into the product): in a page of the real
 * window it opens a simulated QZ amplifier, takes its measurements through
 * the real host (generator, capture, sweep engine and the virtual
 * measurement simulator) and runs the guided flow over two speakers. It
 * hands the test a summary of what happened.
 */
import { DeviceFamily, DeviceModel, getModelSpec } from '@/catalog';
import { CommandLog } from '@/devices/commandLog';
import { createDemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzCaptureDsp } from '@/devices/zuno/qz/measurement/qzCaptureDsp';
import { i18n } from '@/i18n';
import { findIrPeak } from '@/measurement/analysis';
import { CaptureRunner } from '@/measurement/guided/capture/captureRunner';
import { normalizeSweepResult, relativeArrivalOf } from '@/measurement/guided/capture/sweepData';
import { assessSweepCapture, isRetryableCaptureError } from '@/measurement/guided/capture/assess';
import { runWorkspaceSweepCapture } from '@/measurement/guided/capture/captureRoutines';
import { GuidedFlowController } from '@/measurement/guided/flow/guidedFlow';
import { HostSignalService } from '@/measurement/host/hostSignalService';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import { HostAudioService } from '@/platform/audio';
import { installDesktopBridge } from '@/platform/host/desktopBridge';

const INPUT = 'Zuno Virtual Measurement Input';
const OUTPUT = 'Zuno Virtual Measurement Output';
const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

export interface DriverOptions {
  language?: 'en' | 'de';
  wedelnDurationS?: number;
  /** Ends the run with a cancel at this point instead of completing the captures. */
  cancelAt?: 'preEq' | null;
}

async function openAmplifier() {
  const link = createDemoQZConnection('qz_grand', []);
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  const controller = QZDSPController.forConnection(link, getModelSpec(DeviceModel.Unknown, DeviceFamily.QZ), {
    log: quiet,
    commandLog: new CommandLog(),
    now: () => Date.now(),
  });
  controller.protocol.setConnectionType('serial');
  const engine = new DSP(1, {}, { log: quiet, commandLog: new CommandLog(), now: () => Date.now() });
  engine.setConnectionType('serial');
  await engine.attachController(controller);
  await engine.store.loadPromise;
  return { link, controller, engine };
}

export async function runGuided(options: DriverOptions = {}) {
  const bridge = installDesktopBridge();
  if (!bridge) throw new Error('no host bridge in this page');
  await i18n.changeLanguage(options.language ?? 'en');
  const started = performance.now();
  const { link, controller, engine } = await openAmplifier();
  const dsp = qzCaptureDsp(engine);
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
  const flow = new GuidedFlowController({ runner, dsp: () => dsp, audioConfig: () => audioConfig });
  flow.createFreshRun(
    [
      { id: 'out-1', label: 'Tweeter left', role: 'speaker', timingMethod: 'ir-arrival' },
      { id: 'out-2', label: 'Tweeter right', role: 'speaker', timingMethod: 'ir-arrival' },
    ],
    { wedelnDurationS: options.wedelnDurationS ?? 3, levelDbfs: -12, sweepLengthSamples: 65536 },
  );
  const phases: string[] = [];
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
    const preEq = flow.run!.phase === 'pre-eq-spatial-ready';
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
