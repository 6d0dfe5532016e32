/** Host services for capture tests: a sweep answered by `sweep`, watch ticks run by hand, every cancel logged. */
import { createMeasurementLease } from '@/measurement/spine/safety';
import type { MeasurementResourceLease } from '@/measurement/host/measurementResources';
import type { SweepOptions, SweepProgress, SweepResult } from '@/platform/signal';
import type { CaptureServices } from '../captureRoutines';
import type { FakeCaptureDsp } from './fakeCaptureDsp';

export function fakeCaptureServices(dsp: FakeCaptureDsp, sweep: (o: SweepOptions) => Promise<SweepResult>) {
  const progress = new Set<(p: SweepProgress) => void>();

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
      start: async () => undefined,
      stop: async () => undefined,
      getSampleRate: async () => 48000,
      onFft: () => undefined,
      offFft: () => undefined,
      setFftEnabled: async () => undefined,
    },
    virtual: { call: async () => 0, now: () => 0, sleep: async () => undefined },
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
  return { s, probes, cancelled, during, progress };
}
