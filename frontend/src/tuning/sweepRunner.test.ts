import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createStandbyAudioService,
  type AudioService,
  createStandbySignalService,
  type SignalService,
  type SweepProgress,
  type SweepResult,
} from '@/platform';
import { createHostAudioMonitor } from './audioMonitor';
import { acquireMeasurementResources, currentMeasurementOwner, resetMeasurementResourcesForTests } from '@/measurement';
import { makeOperationId, SweepRunner } from './sweepRunner';

afterEach(() => resetMeasurementResourcesForTests());

describe('operation ids', () => {
  it('uses a UUID when there is one, else time and a call counter in base 36', () => {
    expect(makeOperationId('runner', () => 'u-1')).toBe('runner:u-1');
    expect(makeOperationId('  ', () => 'u-2')).toBe('sweep:u-2');
    const a = makeOperationId('x', null, () => 36 ** 3);
    const b = makeOperationId('x', null, () => 36 ** 3);
    const [, t, n] = a.split(':');
    expect(t).toBe('1000');
    expect(parseInt(b.split(':')[2], 36)).toBe(parseInt(n, 36) + 1);
    expect(makeOperationId()).toMatch(/^sweep:[0-9a-f-]{36}$/);
  });
});

function fakeSignal(result: Partial<SweepResult> | Error): SignalService & {
  calls: Record<string, unknown>[];
  progress: Set<(p: SweepProgress) => void>;
  release: () => void;
} {
  const progress = new Set<(p: SweepProgress) => void>();
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  const calls: Record<string, unknown>[] = [];
  return {
    ...createStandbySignalService(),
    calls,
    progress,
    release,
    runSweep: async (options) => {
      calls.push(options);
      for (const p of progress) p({ stage: 'playing', progress: 0.5 });
      await gate;
      if (result instanceof Error) throw result;
      return {
        impulse_response: [1],
        frequencies: [],
        magnitude: [],
        phase: [],
        sample_rate: 48000,
        bin_count: 0,
        ...result,
      };
    },
    cancelSweep: vi.fn(async () => undefined),
    onSweepProgress: (h) => void progress.add(h),
    offSweepProgress: (h) => void progress.delete(h),
  };
}

describe('sweep runner', () => {
  it('normalises to the maximum from 40 Hz on, forwards progress and refuses a second run', async () => {
    // 8 bins over 48 kHz: the bin of 40 Hz rounds to 0, so the search starts at bin 1; bin 0 is louder and ignored.
    const signal = fakeSignal({
      frequencies: [0, 10, 20, 30],
      magnitude: [20, -3, 6, 1],
      bin_count: 8,
      sample_rate: 48000,
    });
    const runner = new SweepRunner(signal);
    const seen: SweepProgress[] = [];
    runner.onProgress((p) => seen.push(p));
    const first = runner.runSweep({ operationId: 'op-1', inputDevice: 'Mic' });
    await expect(runner.runSweep()).rejects.toThrow('A sweep is already running');
    await runner.cancel();
    expect(signal.cancelSweep).toHaveBeenCalledWith('op-1');
    signal.release();
    const run = await first;
    expect(run.data.peakLevelDb).toBe(6);
    expect(run.data.frequencyResponse.magnitude).toEqual([14, -9, 0, -5]);
    expect(seen).toEqual([{ stage: 'playing', progress: 0.5 }]);
    expect(signal.calls[0]).toMatchObject({
      operationId: 'op-1',
      startFreq: 20,
      endFreq: 20000,
      lengthSamples: 524288,
      levelDbfs: -12,
      averages: 1,
      inputDevice: 'Mic',
    });
    expect(signal.progress.size).toBe(0);
    expect(runner.running).toBe(false);
  });

  it('rethrows the host error and is free for the next run', async () => {
    const signal = fakeSignal(new Error('Capture device lost'));
    signal.release();
    const runner = new SweepRunner(signal);
    await expect(runner.runSweep()).rejects.toThrow('Capture device lost');
    expect(String(signal.calls[0].operationId)).toMatch(/^runner:/);
    await expect(runner.runSweep()).rejects.toThrow('Capture device lost');
  });
});

function recordingAudio(): AudioService & { log: string[] } {
  const log: string[] = [];
  return {
    ...createStandbyAudioService(),
    log,
    start: async (d) => void log.push(`start ${d}`),
    stop: async () => void log.push('stop'),
    setFftEnabled: async (on) => {
      log.push(`fft ${on}`);
      if (!on) throw new Error('already off'); // errors of the clean-up are ignored
    },
  };
}

describe('shared host audio monitor', () => {
  it('shares one capture; the spectrum follows the owners that want it; the last release stops', async () => {
    const audio = recordingAudio();
    const acquire = createHostAudioMonitor({ audio, acquire: acquireMeasurementResources });
    const withFft = acquire({ inputDevice: 'Mic', fft: true });
    const plain = acquire({ inputDevice: 'Other' });
    await withFft.ready;
    await plain.ready;
    expect(currentMeasurementOwner()).toBe('shared-audio-monitor');
    expect(await plain.track(async () => 7)).toBe(7);
    withFft.release();
    withFft.release();
    await expect(withFft.track(async () => 1)).rejects.toThrow('Host audio monitor owner was released');
    await Promise.resolve();
    plain.release();
    await vi.waitFor(() => expect(currentMeasurementOwner()).toBeNull());
    expect(audio.log).toEqual(['start Mic', 'fft true', 'fft false', 'fft false', 'stop']);
  });

  it('rejects ready and track when the resources belong to someone else', async () => {
    acquireMeasurementResources('run-7');
    const audio = recordingAudio();
    const lease = createHostAudioMonitor({ audio, acquire: acquireMeasurementResources })({ fft: true });
    await expect(lease.ready).rejects.toThrow('Measurement resources are already owned by run-7');
    await expect(lease.track(async () => 1)).rejects.toThrow('already owned by run-7');
    lease.release();
    expect(audio.log).toEqual([]);
  });
});
