/** Host services for capture tests: a sweep answered by `sweep`, watch ticks run by hand, every cancel logged. */
import { createMeasurementLease } from '@/measurement/spine/safety';
import type { MeasurementResourceLease } from '@/measurement/host/measurementResources';
import type { FftData, SweepOptions, SweepProgress, SweepResult } from '@/platform';
import type { CaptureServices } from '../captureRoutines';
import type { FakeCaptureDsp } from './fakeCaptureDsp';

/** A PC route with the microphone on input 0 and the loopback on input 1. */
export const PC_AUDIO = Object.freeze({
  sourceMode: 'pc',
  inputDevice: 'in',
  outputDevice: 'out',
  micChannel: 0,
  loopbackChannel: 1,
});

/** A steady band spectrum as the live analyser sends it. */
export const steadySpectrum = (): FftData => ({
  left: [-40, -30, -32, -31, -33, -29, -35, -38, -45],
  right: [-40, -30, -32, -31, -33, -29, -35, -38, -45],
  sample_rate: 48000,
  bin_count: 9,
  frequencies: [50, 100, 200, 400, 800, 1600, 3200, 6400, 12800],
  spectrum_domain: 'fractional-octave-band-level',
});

export function fakeCaptureServices(
  dsp: Pick<FakeCaptureDsp, 'mutes'>,
  sweep: (o: SweepOptions) => Promise<SweepResult>,
  spectrum: () => FftData | null = steadySpectrum,
) {
  const progress = new Set<(p: SweepProgress) => void>();
  let t = 0;
  let fftOn = false;
  let fft: ((e: FftData) => void) | null = null;
  const wedeln: boolean[][] = [];
  let vt = 0;
  let ack: { generation: string; channel: number } | null = null;

  const probes: (() => void)[] = [];
  const cancelled: string[] = [];
  const during: boolean[][] = [];
  const lease: MeasurementResourceLease = {
    id: 'r',
    ready: Promise.resolve(),
    track: (s) => s(),
    cleanup: async (a) => void (await a?.()),
    finish: async () => undefined,
    isCurrent: () => true,
  };
  const s: CaptureServices & {
    signal: CaptureServices['signal'] & {
      onSweepProgress(h: (p: SweepProgress) => void): void;
      offSweepProgress(h: (p: SweepProgress) => void): void;
    };
  } = {
    signal: {
      onSweepProgress: (h) => void progress.add(h),
      offSweepProgress: (h) => void progress.delete(h),
      runSweep: async (o) => {
        during.push(dsp.mutes());
        return sweep(o);
      },
      cancelSweep: async (id) => void cancelled.push(String(id)),
      start: async () => undefined,
      stop: async () => undefined,
    },
    audio: {
      start: async () => void wedeln.push(dsp.mutes()),
      stop: async () => undefined,
      getSampleRate: async () => 48000,
      onFft: (h) => {
        fft = h;
      },
      offFft: () => {
        fft = null;
      },
      setFftEnabled: async (on) => {
        fftOn = on;
      },
    },
    clock: {
      now: () => t,
      sleep: async (ms) => {
        t += ms;
        const e = fftOn ? spectrum() : null;
        if (e && fft) fft(e);
        await Promise.resolve();
      },
    },
    // the simulator: it confirms every processing generation it is sent
    virtual: {
      call: async (command, args) => {
        if (command === 'set_virtual_measurement_processing') {
          ack = {
            generation: String((args!.processing as { generation: string }).generation),
            channel: Number(args!.channelIndex),
          };
          return args!.channelIndex;
        }
        if (command === 'set_virtual_measurement_processing_group') {
          ack = { generation: String(args!.generation), channel: -1 };
          return null;
        }
        return ack ? `generation=${ack.generation}\nchannel=${ack.channel}\nprofile_loaded=1\n` : null;
      },
      now: () => vt,
      sleep: async (ms) => {
        vt += ms;
      },
    },
    timers: {
      setInterval: ((fn: () => void) => {
        probes.push(fn);
        return probes.length as unknown as ReturnType<typeof setInterval>;
      }) as unknown as typeof setInterval,
      clearInterval: (() => {
        probes.length = 0;
      }) as unknown as typeof clearInterval,
    },
    lease: createMeasurementLease(),
    acquireResources: () => lease,
  };
  return { s, probes, cancelled, during, progress, wedeln };
}
