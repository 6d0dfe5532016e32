/**
 * What the live analyser of the QZ parameter pages needs beyond the
 * amplifier's own band analyser: the computer's capture of the USB audio
 * return (the shared host monitor with spectra on) and the built-in
 * microphone with its corrections.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { HostFftPort, MicLeasePort } from '@/measurement/inputTools/ParameterRtaToolbar';
import { acquireHostAudioMonitor, measurementServices, zunoMicK2 } from '@/tuning';

/** The built-in microphone's corrections, as the live overlay adds them. */
export const ZUNO_MIC_CORRECTION = (() => {
  const k2 = zunoMicK2();
  return { frequencies: k2.frequencies, db: k2.corrections };
})();

/** The shared host capture with spectra on, for the live curves from the USB audio return. */
export function qzHostFftPort(): HostFftPort {
  const audio = () => measurementServices().audio();
  return {
    acquire: () => acquireHostAudioMonitor({ fft: true }),
    onFft: (handler) => audio().onFft(handler),
    offFft: (handler) => audio().offFft(handler),
  };
}

/** The amplifier's built-in microphone, taken for one output. */
export const qzMicPort = (engine: DSP): MicLeasePort => ({ acquireMic: (output) => engine.acquireMic(output) });
