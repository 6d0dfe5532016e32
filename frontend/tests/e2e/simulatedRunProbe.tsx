/**
 * The measurement hub on the demo QZ amplifier with the simulated car as
 * its capture source, in a page of the development server, for a walk in
 * Chromium through a whole guided run: every capture is answered by the
 * simulated car under the processing the amplifier holds at that moment,
 * so the run's gates, solves and writes work as on a real car. The page
 * address names the language (`?lang=de`). Never part of the product.
 */
import '@/styles/index.css';
import { createRoot } from 'react-dom/client';
import {
  createVehicleProfileStore,
  createWorkflowLibrary,
  createWorkspaceStore,
  newVehicleProfile,
} from '@/measurement';
import { measurementOutputs } from '@/measurement/guided/capture/assess';
import type { CaptureOutputState } from '@/measurement/guided/capture/captureDsp';
import { simulatedCaptureSource } from '@/measurement/workspace/simulatedCapture';
import { QzTuningWritePort } from '@/devices/zuno/qz/tuning/qzWritePort';
import { i18n, loadAllTextAreas } from '@/i18n';
import { createStandbySignalService } from '@/platform';
import { defaultAudioConfig } from '@/tuning';
import { MeasurementHub } from '@/pages/rta/hub/MeasurementHub';
import { openAmplifier } from './amplifier';

export interface SimulatedRunProbe {
  /** Level, polarity, delay (samples) and mute of every measured output. */
  outputs(): { output: number; level: number; phase: number; delay: number; mute: boolean; eqBands: number }[];
  /** The open outputs of each sweep and pink-noise capture so far. */
  captures(): { sweeps: number[][]; spatial: number[][] };
  /** Every measured output as the amplifier holds it. */
  states(): CaptureOutputState[];
}

declare global {
  interface Window {
    simulatedRun?: SimulatedRunProbe;
  }
}

const query = new URLSearchParams(location.search);
const language = query.get('lang') === 'de' ? 'de' : 'en';

async function mount() {
  localStorage.setItem('zuno-language', language);
  await i18n.changeLanguage(language);
  await loadAllTextAreas();
  document.documentElement.lang = language;
  const { engine, dsp } = await openAmplifier();
  const source = simulatedCaptureSource(() => dsp);
  // the front system: the amplifier's speakers but its subwoofers
  const measured = measurementOutputs(dsp).filter((m) => !/^sub/i.test(m.speakerType));
  const vehicles = createVehicleProfileStore(null);
  vehicles.saveVehicleProfile(newVehicleProfile('simulated-car', 'Passat B8'));
  window.simulatedRun = {
    outputs: () =>
      measured.map(({ channelIndex: c }) => {
        const o = dsp.getOutputChannel(c)!;
        return {
          output: c,
          level: o.outputLevel,
          phase: o.phase,
          delay: o.delay,
          mute: o.mute,
          eqBands: o.eqBands.filter((b) => b.gain !== 0).length,
        };
      }),
    captures: () => structuredClone(source.log),
    states: () => measured.map(({ channelIndex: c }) => dsp.getOutputChannel(c)!),
  };
  createRoot(document.getElementById('root')!).render(
    <MeasurementHub
      audioConfig={{
        ...defaultAudioConfig(),
        sourceMode: 'pc',
        inputDevice: 'Simulated car microphone',
        outputDevice: 'Simulated car',
        micChannel: 0,
        loopbackChannel: 1,
      }}
      store={createWorkspaceStore()}
      vehicles={vehicles}
      library={createWorkflowLibrary({ storage: null })}
      captureDevice={dsp}
      captureServices={source.services}
      signal={createStandbySignalService()}
      outputs={{
        speakers: measured.map((m) => ({ outputIndex: m.channelIndex, label: m.label, speakerType: m.speakerType })),
        outputCount: dsp.outputCount(),
      }}
      tuningPort={new QzTuningWritePort(engine)}
    />,
  );
}

void mount();
