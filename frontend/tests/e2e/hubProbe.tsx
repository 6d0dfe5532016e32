/**
 * The measurement hub in a page of the real window, for the end-to-end run
 * of the hub itself: the hub page's component on a simulated QZ amplifier,
 * with the host's generator, capture and sweep engine on the virtual
 * measurement devices. The test clicks through the hub as an installer
 * would; `hubProbe` tells it what the amplifier holds.
 */
import { createRoot } from 'react-dom/client';
import {
  createVehicleProfileStore,
  createWorkflowLibrary,
  createWorkspaceStore,
  newVehicleProfile,
} from '@/measurement';
import { HostSignalService } from '@/measurement/host/hostSignalService';
import { QzTuningWritePort } from '@/devices/zuno/qz/tuning/qzWritePort';
import { i18n } from '@/i18n';
import { defaultAudioConfig } from '@/tuning';
import { MeasurementHub } from '@/pages/rta/hub/MeasurementHub';
import { HostAudioService } from '@/platform/audio';
import { installDesktopBridge } from '@/platform/host/desktopBridge';
import { openAmplifier, VIRTUAL_INPUT, VIRTUAL_OUTPUT } from './amplifier';

export interface HubProbeOptions {
  language?: 'en' | 'de';
  /** The Wedeln duration the car has learned (seconds). */
  wedelnDurationS?: number;
}

export interface HubProbe {
  /** Level, polarity, delay and mute of both outputs. */
  outputs(): { level: number; phase: number; delay: number; mute: boolean }[];
  /** Whether the amplifier saved a preset since the hub opened. */
  presetSaved(): boolean;
  /** The outputs as they were before the run. */
  before: string;
  unmount(): Promise<void>;
}

declare global {
  interface Window {
    hubProbe?: HubProbe;
  }
}

/** Opens the hub for a car with two tweeters on a fresh simulated amplifier. */
export async function mountHub(options: HubProbeOptions = {}): Promise<{ before: string }> {
  await window.hubProbe?.unmount();
  const bridge = installDesktopBridge();
  if (!bridge) throw new Error('no host bridge in this page');
  localStorage.setItem('zuno-language', options.language ?? 'en');
  await i18n.changeLanguage(options.language ?? 'en');
  const { link, controller, engine, dsp } = await openAmplifier();
  // the old tuning the run puts back on a cancel: a level and a polarity the flat measurement does not have
  await engine.setOutputLevel(0, -4, false);
  await engine.setOutputPhase(1, 180);
  await engine.hwBarrier();
  const outputs = () =>
    [0, 1].map((c) => {
      const o = dsp.getOutputChannel(c)!;
      return { level: o.outputLevel, phase: o.phase, delay: o.delay, mute: o.mute };
    });
  const before = JSON.stringify(outputs());
  let saved = false;
  const stopSaved = engine.on('presetSaved', () => void (saved = true));
  const vehicles = createVehicleProfileStore(null);
  const car = newVehicleProfile('probe-car', 'Golf 8');
  vehicles.saveVehicleProfile({ ...car, learnedChoices: { wedelnDurationS: options.wedelnDurationS ?? 10 } });
  const host = document.createElement('div');
  host.id = 'hub-probe';
  document.body.append(host);
  const root = createRoot(host);
  root.render(
    <MeasurementHub
      audioConfig={{
        ...defaultAudioConfig(),
        sourceMode: 'pc',
        inputDevice: VIRTUAL_INPUT,
        outputDevice: VIRTUAL_OUTPUT,
        micChannel: 0,
        loopbackChannel: 1,
      }}
      store={createWorkspaceStore()}
      vehicles={vehicles}
      library={createWorkflowLibrary({ storage: null })}
      captureDevice={dsp}
      captureServices={{ audio: new HostAudioService(bridge), signal: new HostSignalService(bridge) }}
      signal={new HostSignalService(bridge)}
      outputs={{
        speakers: [
          { outputIndex: 0, label: 'Tweeter left', speakerType: 'TweeterFL' },
          { outputIndex: 1, label: 'Tweeter right', speakerType: 'TweeterFR' },
        ],
        outputCount: 2,
      }}
      tuningPort={new QzTuningWritePort(engine)}
    />,
  );
  window.hubProbe = {
    outputs,
    presetSaved: () => saved,
    before,
    unmount: async () => {
      root.unmount();
      host.remove();
      stopSaved();
      // leaving the hub cancels a run that still goes; give its restore a moment
      await new Promise((r) => setTimeout(r, 500));
      engine.detachControllerSilent();
      controller.destroy();
      await link.disconnect();
      window.hubProbe = undefined;
    },
  };
  return { before };
}
