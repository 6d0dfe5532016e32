/**
 * The head-unit sweep sequence in a page of the real window: a simulated QZ
 * amplifier with two tweeters, the capture runner on the real host (its
 * sequence engine records the program the test plays into the virtual car)
 * and the virtual measurement simulator following the outputs the runner
 * opens for each cycle. The test reads the state from `headUnitProbe`.
 */
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { CaptureRunner } from '@/measurement/guided/capture/captureRunner';
import { HostSignalService } from '@/measurement/host/hostSignalService';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import { HostAudioService } from '@/platform/audio';
import { installDesktopBridge } from '@/platform/host/desktopBridge';
import { openAmplifier, VIRTUAL_INPUT, VIRTUAL_OUTPUT } from './amplifier';

type Obj = Record<string, unknown>;

export interface HeadUnitProbe {
  /** The sequence's outcome once it ended: its records or its failure. */
  outcome: Obj | null;
  /** Cycles the host has announced so far. */
  segments: number;
  cancel(): void;
  /** Mute and delay of both outputs, and whether they are as before the sequence. */
  outputs(): { mutes: boolean[]; unchanged: boolean };
}

declare global {
  interface Window {
    headUnitProbe?: HeadUnitProbe;
  }
}

/** Starts the sequence (the reference around the right tweeter); returns at once. */
export async function startHeadUnitSequence(options: { language?: 'en' | 'de' } = {}): Promise<boolean> {
  const bridge = installDesktopBridge();
  if (!bridge) throw new Error('no host bridge in this page');
  await i18n.changeLanguage(options.language ?? 'en');
  const { dsp } = await openAmplifier();
  const state = () => JSON.stringify([0, 1].map((c) => dsp.getOutputChannel(c)));
  const before = state();
  const signal = new HostSignalService(bridge);
  const runner = new CaptureRunner({
    workspace: createWorkspaceStore(),
    audioConfig: () => ({
      sourceMode: 'headUnit',
      inputDevice: VIRTUAL_INPUT,
      outputDevice: VIRTUAL_OUTPUT,
      micChannel: 0,
    }),
    speakers: () => [
      { channelIndex: 0, label: 'Tweeter left', speakerType: 'TweeterFL' },
      { channelIndex: 1, label: 'Tweeter right', speakerType: 'TweeterFR' },
    ],
    dspApi: () => dsp,
    services: { signal, audio: new HostAudioService(bridge) },
  });
  const probe: HeadUnitProbe = {
    outcome: null,
    segments: 0,
    cancel: () => runner.cancel(),
    outputs: () => ({ mutes: [0, 1].map((c) => dsp.getOutputChannel(c)!.mute), unchanged: state() === before }),
  };
  window.headUnitProbe = probe;
  signal.onSweepSegment(() => void (probe.segments += 1));
  runner
    .runOemSequence({
      segments: [
        { channelIndex: 0, reference: true, targetId: 'out-1' },
        { channelIndex: 1, targetId: 'out-2' },
        { channelIndex: 0, reference: true },
      ],
      expectedBinding: dsp.binding() as unknown as Obj,
      measurementRun: { runId: 'head-unit-e2e', eqGeneration: 1 },
    })
    .then(
      (r) =>
        (probe.outcome = {
          records: r.records.map((x) => ({
            name: x.name,
            channelIndex: x.channelIndex,
            timingReference: x.timingReference,
          })),
          driftPlan: r.driftPlan,
        }),
      (e: unknown) =>
        (probe.outcome = { failure: describeError(e), code: (e as { code?: unknown } | null)?.code ?? null }),
    );
  return true;
}
