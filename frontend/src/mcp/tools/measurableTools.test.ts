/**
 * The measurement tools against fake audio and signal services that return
 * deterministic impulses, and the real measurement store and lease.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { dispatchMcpTool } from '@/mcp/dispatch';
import { mcpToolRegistry } from '@/mcp/registry';
import { noDeviceEnvironment } from './testEnvironment';
import type { AudioService, FftData, RmsData, SignalService, SweepResult } from '@/platform';
import {
  configureMeasurementServices,
  createAudioConfigStore,
  SHARED_AUDIO_MONITOR_OWNER,
  MeasurementStore,
  SweepRunner,
} from '@/tuning';
import { acquireMeasurementResources, currentMeasurementOwner, resetMeasurementResourcesForTests } from '@/measurement';
import { SIGNAL_OWNER, gatedResponse } from '.';

const env = noDeviceEnvironment;

const call = (name: string, args: Record<string, unknown> = {}, signal?: AbortSignal) =>
  dispatchMcpTool(mcpToolRegistry, name, args, env, false, { signal });

const RATE = 48000;

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- tool results are read as loose JSON
type Result = Record<string, any>;

/** An impulse with its peak at `at`, a decaying tail and a noise floor. */
function impulse(length: number, at: number, floor = 1e-4): number[] {
  return Array.from({ length }, (_, i) =>
    i === at
      ? 1
      : i > at
        ? 0.3 * Math.exp(-(i - at) / 40) * Math.cos(i) + floor * Math.sin(i * 7.1)
        : floor * Math.sin(i * 3.3),
  );
}

function sweepResult(options: Record<string, unknown>): SweepResult {
  const freq = Array.from({ length: 200 }, (_, i) => 10 * 2 ** (i / 20));
  const magnitude = freq.map((f) => -80 + 3 * Math.log2(f / 10));
  const phase = freq.map((f) => -0.001 * f);
  const mics = (options.micChannels as number[] | null) ?? [];
  const result: SweepResult = {
    impulse_response: impulse(4800, 480),
    frequencies: freq,
    magnitude,
    phase,
    sample_rate: RATE,
    bin_count: 200,
    channels: mics.map((m) => ({
      frequencies: freq,
      magnitude: magnitude.map((v) => v - m),
      phase,
      impulse_response: impulse(4800, 480 + m),
      thd: {
        frequencies: [50, 100, 1000, 1400, 5000],
        thd_percent: [30, 12, 4, 2, 1],
        h2_percent: [20, 8, 2, 1, 0.5],
        h3_percent: [10, 4, 2, 1, 0.5],
      },
    })),
    thd: { frequencies: [50, 100, 1000], thd_percent: [2, 1, 0.5], h2_percent: [1, 1, 0.2], h3_percent: [1, 0, 0.3] },
  };
  if (options.loopbackChannel !== null) result.loopback_impulse = impulse(600, 100);
  return result;
}

let signalLog: string[];
let fakeSignal: SignalService;
let fftHandlers: Set<(d: FftData) => void>;
let rmsHandlers: Set<(d: RmsData) => void>;
/** How long the fake stream takes to deliver its first block; null: it never does. */
let firstBlockAfterMs: number | null = 0;
let audioLog: string[];
let stopMonitor: ReturnType<typeof vi.fn>;
let store: MeasurementStore;
let restore: () => void;
let sweepGate: Promise<void> | null;

beforeEach(() => {
  resetMeasurementResourcesForTests();
  signalLog = [];
  audioLog = [];
  sweepGate = null;
  fftHandlers = new Set();
  rmsHandlers = new Set();
  firstBlockAfterMs = 0;
  fakeSignal = {
    listOutputDevices: async () => [{ name: 'Speakers' }],
    start: async (type, level, device) => {
      signalLog.push(`start ${JSON.stringify(type)} ${level} ${device}`);
      return 48000;
    },
    stop: async () => void signalLog.push('stop'),
    setLevel: async () => undefined,
    isActive: async () => false,
    runSweep: async (options) => {
      signalLog.push(`sweep ${JSON.stringify(options.micChannels)}`);
      if (sweepGate) await sweepGate;
      return sweepResult(options);
    },
    runCaptureOnly: async () => sweepResult({}),
    runSweepSequence: async () => [],
    runOemSweepSequence: async () => [],
    cancelSweep: async (id) => void signalLog.push(`cancel ${id}`),
    continueSweepSequence: async () => undefined,
    onSweepProgress: () => undefined,
    offSweepProgress: () => undefined,
    onSweepSegment: () => undefined,
    offSweepSegment: () => undefined,
  };
  let timer: ReturnType<typeof setInterval> | null = null;
  const audio: AudioService = {
    listDevices: async () => [
      { name: 'Array 8', channels: 8 },
      { name: 'USB Mic', channels: 1 },
    ],
    start: async (device) => {
      audioLog.push(`start ${device}`);
      const startedAt = Date.now();
      timer = setInterval(() => {
        if (firstBlockAfterMs === null || Date.now() - startedAt < firstBlockAfterMs) return;
        const bins = 9;
        const fft: FftData = {
          left: Array.from({ length: bins }, () => -40),
          right: Array.from({ length: bins }, () => -50),
          sample_rate: RATE,
          bin_count: bins,
        };
        for (const h of fftHandlers) h(fft);
        for (const h of rmsHandlers) h({ left: -20, right: -23 });
      }, 20);
    },
    stop: async () => {
      audioLog.push('stop');
      if (timer) clearInterval(timer);
      timer = null;
    },
    isActive: async () => timer !== null,
    setFftEnabled: async (on) => void audioLog.push(`fft ${on}`),
    getSampleRate: async () => RATE,
    onRms: (h) => void rmsHandlers.add(h),
    offRms: (h) => void rmsHandlers.delete(h),
    onFft: (h) => void fftHandlers.add(h),
    offFft: (h) => void fftHandlers.delete(h),
  };
  store = new MeasurementStore();
  const config = createAudioConfigStore(null);
  const runner = new SweepRunner(fakeSignal);
  stopMonitor = vi.fn(async () => {
    resetMeasurementResourcesForTests();
  });
  restore = configureMeasurementServices({
    audio: () => audio,
    signal: () => fakeSignal,
    config: () => config,
    store: () => store,
    runner: () => runner,
    stopSharedMonitor: stopMonitor,
  });
});

afterEach(async () => {
  await call('zuno_stop_signal').catch(() => undefined);
  restore();
  resetMeasurementResourcesForTests();
});

describe('configuration tools', () => {
  it('reads, changes and refuses an empty change of the audio configuration', async () => {
    await expect(call('zuno_get_audio_config')).resolves.toEqual({
      inputDevice: '(auto)',
      micChannel: -1,
      outputDevice: '(default)',
      loopbackChannel: -1,
      sourceMode: 'headUnit',
      useZunoMic: false,
      micCalibration: null,
      micCalibrations: {},
    });
    await expect(call('zuno_set_audio_config', { outputDevice: 'Speakers', micChannel: 2 })).resolves.toMatchObject({
      outputDevice: 'Speakers',
      micChannel: 2,
    });
    await expect(call('zuno_set_audio_config', { bogus: 1 })).rejects.toThrow('provide at least one field to set');
    await expect(call('zuno_set_audio_config', { sourceMode: 'car' })).rejects.toThrow(
      "'sourceMode' must be one of: headUnit, pc",
    );
  });

  it('stops the shared live monitor before a change, and refuses while a sweep holds the audio', async () => {
    acquireMeasurementResources(SHARED_AUDIO_MONITOR_OWNER);
    await expect(call('zuno_set_audio_config', { micChannel: 1 })).resolves.toMatchObject({ micChannel: 1 });
    expect(stopMonitor).toHaveBeenCalledTimes(1);
    acquireMeasurementResources('sweep-op-3');
    await expect(call('zuno_set_audio_config', { micChannel: 0 })).rejects.toThrow(
      'measurement resources are busy (sweep-op-3); stop the active RTA/sweep before changing audio config',
    );
  });

  it('loads and clears calibrations, globally and per microphone', async () => {
    await expect(
      call('zuno_set_mic_calibration', { micId: 3, calText: '* my mic\n20 1.5\n1000 0\n20000 -2\n' }),
    ).resolves.toMatchObject({ loaded: true, micId: 3, points: 3 });
    await expect(call('zuno_set_mic_calibration', { calText: '20 1\n1000 0', name: 'Global' })).resolves.toEqual({
      loaded: true,
      micId: null,
      name: 'Global',
      points: 2,
    });
    const config = (await call('zuno_get_audio_config')) as Record<string, unknown>;
    expect(config.micCalibration).toEqual({ name: 'Global', points: 2 });
    expect(config.micCalibrations).toEqual({ '3': expect.objectContaining({ points: 3 }) });
    await expect(call('zuno_set_mic_calibration', { micId: 3, clear: true })).resolves.toEqual({
      cleared: true,
      micId: 3,
    });
    await expect(call('zuno_set_mic_calibration', { calText: '  ' })).rejects.toThrow(
      'provide calText (the cal-file content), or set clear:true',
    );
    await expect(call('zuno_set_mic_calibration', { calText: 'hello world' })).rejects.toThrow(
      "no valid '<freq> <dB>' points parsed from calText",
    );
  });

  it('lists devices and counts microphones; the developer tool is refused', async () => {
    await expect(call('zuno_list_audio_devices')).resolves.toEqual({
      inputs: [
        { name: 'Array 8', channels: 8 },
        { name: 'USB Mic', channels: 1 },
      ],
      outputs: [{ name: 'Speakers' }],
    });
    await call('zuno_set_audio_config', { inputDevice: 'USB Mic' });
    await expect(call('zuno_get_mic_count')).resolves.toMatchObject({ inputDevice: 'USB Mic', micCount: 1 });
    await expect(call('zuno_dev_ui', { action: 'list' })).rejects.toThrow('zuno_dev_ui is only available in DEV');
  });
});

describe('test signals and the measurement lease', () => {
  it('play and stop take the lease only for the change; the live analyser keeps running', async () => {
    await expect(call('zuno_play_signal', { type: 'sine', freq: 440, levelDbfs: -20 })).resolves.toEqual({
      playing: true,
      type: 'sine',
      levelDbfs: -20,
      sampleRate: 48000,
      outputDevice: '(default)',
    });
    expect(signalLog).toEqual(['start {"type":"sine","frequency":440} -20 null']);
    await vi.waitFor(() => expect(currentMeasurementOwner()).toBeNull());
    const monitor = acquireMeasurementResources(SHARED_AUDIO_MONITOR_OWNER);
    await expect(call('zuno_play_signal', { type: 'pink_noise' })).resolves.toMatchObject({ type: 'pink_noise' });
    await expect(call('zuno_stop_signal')).resolves.toEqual({ playing: false });
    expect(stopMonitor).not.toHaveBeenCalled();
    expect(currentMeasurementOwner()).toBe(SHARED_AUDIO_MONITOR_OWNER);
    await monitor.finish();
    expect(SIGNAL_OWNER).toBe('mcp-signal');
  });

  it('play and stop are refused while a measurement holds the resources, and the measurement keeps playing', async () => {
    const lease = acquireMeasurementResources('sweep-op-7');
    await expect(call('zuno_play_signal', { type: 'pink_noise' })).rejects.toThrow('sweep-op-7');
    await expect(call('zuno_stop_signal')).rejects.toThrow('sweep-op-7');
    expect(signalLog).toEqual([]);
    expect(currentMeasurementOwner()).toBe('sweep-op-7');
    await lease.finish();
    await expect(call('zuno_play_signal', { type: 'white_noise', levelDbfs: -61 })).rejects.toThrow(
      "'levelDbfs' must be >= -60",
    );
  });
});

describe('live reads', () => {
  it('reads the level and the spectrum for the given time, then gives the audio back', async () => {
    const spl = (await call('zuno_read_spl', { seconds: 0.2 })) as Record<string, number>;
    expect(spl).toMatchObject({ source: 'soundcard-rms', leftDb: -20, rightDb: -23 });
    expect(spl.frames).toBeGreaterThan(3);
    const spectrum = (await call('zuno_read_spectrum', { seconds: 0.3, captureChannel: 'right' })) as Record<
      string,
      unknown
    >;
    expect(spectrum).toMatchObject({ source: 'soundcard-spectrum', captureChannel: 'right', sampleRate: RATE });
    expect((spectrum.magnitudeDb as number[]).every((v) => v === -50)).toBe(true);
    expect((spectrum.freq as number[])[0]).toBe(20);
    expect(audioLog).toEqual(['start null', 'stop', 'start null', 'fft true', 'fft false', 'stop']);
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('reads band levels at the frequencies the host gives with them', async () => {
    const band = (d: FftData) => ({
      ...d,
      frequencies: [20, 40, 80, 160, 320, 640, 1280, 2560, 5120],
      left: [-40, -40, -40, -40, -40, -40, -40, -40, -40],
    });
    const subscribe = fftHandlers.add.bind(fftHandlers);
    fftHandlers.add = (h) => subscribe((d: FftData) => h(band(d)));
    const r = (await call('zuno_read_spectrum', { seconds: 0.3, pointsPerOctave: 3 })) as Result;
    expect(r.freq[0]).toBe(20);
    expect(r.magnitudeDb[0]).toBe(-40);
    // Nine bands of -40 dB: their powers add up.
    expect(r.broadbandDb).toBeCloseTo(-40 + 10 * Math.log10(9), 1);
  });

  it('a stream slower to start than the read still gives its time of values; a silent one is refused', async () => {
    firstBlockAfterMs = 600;
    const late = (await call('zuno_read_spl', { seconds: 0.2 })) as Record<string, number>;
    expect(late).toMatchObject({ source: 'soundcard-rms', leftDb: -20, rightDb: -23 });
    expect(late.frames).toBeGreaterThan(3);
    firstBlockAfterMs = null;
    await expect(call('zuno_read_spl', { seconds: 0.2 })).rejects.toThrow('no level data — is the mic device active?');
    expect(audioLog.filter((entry) => entry === 'stop')).toHaveLength(2);
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('a cancelled read ends at once and still gives the audio back', async () => {
    const controller = new AbortController();
    const pending = call('zuno_read_spl', { seconds: 10 }, controller.signal);
    setTimeout(() => controller.abort(), 50);
    const started = Date.now();
    await expect(pending).rejects.toThrow('tool call cancelled');
    // Well before the 10 s the read asked for, with room for a loaded machine.
    expect(Date.now() - started).toBeLessThan(8000);
    await vi.waitFor(() => expect(currentMeasurementOwner()).toBeNull());
    await vi.waitFor(() => expect(audioLog).toContain('stop'));
  });
});

describe('sweeps', () => {
  it('measures the mono mix without a microphone, stores the measurement and reports timing and quality', async () => {
    const r = (await call('zuno_run_sweep', { channel: 2, tags: 'woofer, pos1,', pointsPerOctave: 3 })) as Result;
    expect(r).toMatchObject({
      source: 'sweep',
      micId: null,
      channel: 2,
      tags: ['woofer', 'pos1'],
      micCalApplied: false,
    });
    expect(r.freq[0]).toBe(20);
    expect(Math.max(...r.magnitudeDb)).toBeLessThanOrEqual(0);
    expect(r.timing).toEqual({
      arrivalMs: 10,
      distanceCm: 343,
      impulsePeakSample: 480,
      note: 'arrival is relative to capture start; set a loopback channel for absolute delay',
    });
    expect(r.quality.verdict).toBe('good');
    const stored = store.get(r.measurementId)!;
    expect(stored.config).toMatchObject({ channel: 2, tags: ['woofer', 'pos1'], smoothing: 'none' });
    expect(stored.type).toBe('sweep');
    expect(stored.name).toMatch(/^MCP Sweep \d/);
  });

  it('with a loopback reports the relative timing, missing the keys beyond the impulse end', async () => {
    await call('zuno_set_audio_config', { loopbackChannel: 1 });
    const r = (await call('zuno_run_sweep', { micId: 0 })) as Result;
    expect(r.micId).toBe(0);
    expect(r.timing).toMatchObject({
      loopbackPeakSample: 100,
      relativeToLoopbackSamples: 380,
      relativeToLoopbackMs: 7.917,
      note: 'relativeToLoopback* is the mic-vs-loopback lag (time-of-flight + converter offsets)',
    });
    expect(Object.keys(r.timing.micIrDbRelLoopbackPeak)).toEqual(['+0', '+24', '+48', '+96', '+144', '+192']);
  });

  it('a cancelled sweep is cancelled on the host and ends at once', async () => {
    sweepGate = new Promise(() => undefined);
    const controller = new AbortController();
    const pending = call('zuno_run_sweep', {}, controller.signal);
    await vi.waitFor(() => expect(signalLog.some((l) => l.startsWith('sweep'))).toBe(true));
    controller.abort();
    await expect(pending).rejects.toThrow('tool call cancelled');
    await vi.waitFor(() =>
      expect(signalLog.some((l) => l.startsWith('cancel runner:') || l.startsWith('cancel mcp-sweep:'))).toBe(true),
    );
  });

  it('distortion: the recommended high-pass and the band means; none above the threshold gives null', async () => {
    const low = (await call('zuno_measure_distortion', { micId: 0, thresholdPct: 10 })) as Result;
    expect(low.summary).toEqual({
      maxThdPercent: 30,
      maxThdHz: 50,
      recommendedHpfHz: 1000,
      bandThdPercent: { bass: 21, mid: 3, treble: 1 },
    });
    expect(store.get(low.measurementId)!.config.thd).toBeDefined();
    const clean = (await call('zuno_measure_distortion', { thresholdPct: 5 })) as Result;
    expect(clean.summary.recommendedHpfHz).toBeNull();
  });

  it('multi-microphone sweep stores a parent average and one child per microphone', async () => {
    const r = (await call('zuno_run_sweep_multi', {
      micIds: '0, 2,x',
      channel: 4,
      positionLabels: 'driver',
    })) as Result;
    expect(r).toMatchObject({ source: 'multi-sweep', channel: 4, micCount: 2, micCalApplied: 0 });
    expect(r.mics.map((m: { positionLabel: string }) => m.positionLabel)).toEqual(['driver', 'mic2']);
    const parent = store.get(r.averageMeasurementId)!;
    expect(parent.childIds).toHaveLength(2);
    expect(parent.config.tags).toEqual(['avg']);
    expect(store.get(r.mics[1].measurementId)!.config.tags).toEqual(['mic-2']);
    await expect(call('zuno_run_sweep_multi', { micIds: 'a,b' })).rejects.toThrow("provide micIds, e.g. '0,1,2,3,4,5'");
  });
});

describe('stored measurements', () => {
  async function sweep(args: Record<string, unknown> = {}) {
    return ((await call('zuno_run_sweep', args)) as { measurementId: number }).measurementId;
  }

  it('reads raw bins, a grid and the impulse window', async () => {
    const id = await sweep();
    const raw = (await call('zuno_get_measurement', { id, fields: 'magnitude,impulse,groupdelay' })) as Result;
    expect(raw.native).toBe(true);
    expect(raw.freq).toHaveLength(200);
    expect(raw.impulse).toMatchObject({ peakSample: 480, from: 224, sampleRate: RATE });
    expect(raw.impulse.samples).toHaveLength(512);
    expect(raw.phaseDeg).toBeUndefined();
    const grid = (await call('zuno_get_measurement', { id, pointsPerOctave: 3 })) as Result;
    expect(grid.native).toBe(false);
    expect(grid.freq[0]).toBe(20);
    await expect(call('zuno_get_measurement', { id: 999 })).rejects.toThrow('no measurement with id 999');
  });

  it('gated response: 1 ms gate starts the grid at 1000 Hz; selection by channel and tag', async () => {
    await sweep({ channel: 1, tags: 'near' });
    const g = (await call('zuno_get_gated_response', { channel: 1, tag: 'near', gateMs: 1 })) as Result;
    expect(g.lowFreqValidHz).toBe(1000);
    expect(g.freq[0]).toBe(1000);
    expect(Math.max(...g.magnitudeDb)).toBe(0);
    await expect(call('zuno_get_gated_response', { channel: 1, tag: 'far' })).rejects.toThrow(
      "no measurement for channel 1 tag 'far' — run zuno_run_sweep first",
    );
    await expect(call('zuno_get_gated_response', {})).rejects.toThrow(
      'provide measurementId, or channel (+ optional tag)',
    );
  });

  it('the gated sum of a unit impulse is flat', () => {
    const ir = new Array(2000).fill(0);
    ir[500] = 1;
    const { magnitudeDb } = gatedResponse(ir, RATE, 5, [100, 1000, 10000]);
    for (const v of magnitudeDb) expect(v).toBeCloseTo(0, 6);
  });

  it('averages measurements, also one with itself; fewer than two is refused', async () => {
    const a = await sweep();
    await expect(call('zuno_average_measurements', { ids: String(a) })).rejects.toThrow(
      'provide at least 2 measurement ids to average',
    );
    const r = (await call('zuno_average_measurements', { ids: `${a},${a}`, channel: 3 })) as Result;
    expect(r).toMatchObject({ averaged: 2, channel: 3, tags: ['avg'] });
    const avg = store.get(r.measurementId)!;
    expect(avg.name).toBe(`Avg of 2 (#${a},${a})`);
    avg.data.frequencyResponse.magnitude.forEach((v, i) =>
      expect(v).toBeCloseTo(store.get(a)!.data.frequencyResponse.magnitude[i], 9),
    );
  });
});

describe('the on-device analyser', () => {
  it('needs a connected QZ amplifier', async () => {
    await expect(call('zuno_rta_read')).rejects.toThrow('no device connected');
    expect(DeviceFamily.QZ).toBeDefined();
  });
});
