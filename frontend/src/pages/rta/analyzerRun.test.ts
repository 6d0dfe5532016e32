import { afterEach, describe, expect, it } from 'vitest';
import { describeError } from '@/i18n/errors';
import {
  createStandbyAudioService,
  type AudioService,
  createStandbySignalService,
  type SignalService,
} from '@/platform';
import { acquireMeasurementResources, currentMeasurementOwner, resetMeasurementResourcesForTests } from '@/measurement';
import { AnalyzerRun, startFailure, type RunSettings } from './analyzerRun';
import { BUILT_IN_MIC, COMPUTER_INPUT, type RtaDevicePort } from './devicePort';
import { parseMicCalibrationFile } from '@/tuning';
import { readCalibrationFile } from './RtaAudioConfigPanel';

afterEach(() => resetMeasurementResourcesForTests());

function fakes(options: { inputs?: number; startError?: unknown } = {}) {
  const log: string[] = [];
  const audio: AudioService = {
    ...createStandbyAudioService(),
    listDevices: async () => Array.from({ length: options.inputs ?? 1 }, (_, i) => ({ name: `In ${i}` })),
    setFftEnabled: async (on) => void log.push(`fft ${on}`),
    start: async (d) => {
      log.push(`capture ${d}`);
      if (options.startError) throw options.startError;
    },
    stop: async () => void log.push('capture off'),
    onFft: () => void log.push('subscribe'),
    offFft: () => void log.push('unsubscribe'),
  };
  const signal: SignalService = {
    ...createStandbySignalService(),
    start: async (type, level, device) => void log.push(`noise ${type.type} ${level} ${device}`),
    stop: async () => void log.push('noise off'),
  };
  const device: RtaDevicePort = {
    connected: () => true,
    generation: () => 1,
    subscribe: () => () => undefined,
    channels: () => [{ label: 'ZUNO MIC', value: BUILT_IN_MIC }],
    routingSource: (mode) => (mode === 'output' ? 1 : 0),
    acquireMic: () => {
      log.push('mic');
      return { ready: Promise.resolve(), release: () => void log.push('mic off') };
    },
    setRtaRouting: async (s, l, r) => void log.push(`routing ${s} ${l} ${r}`),
    snapshotOutputMutes: async () => {
      log.push('snapshot');
      return [true, false];
    },
    silenceAllOutputs: async () => void log.push('silence'),
    restoreOutputMutes: async (s) => void log.push(`restore ${JSON.stringify(s)}`),
  };
  return { log, audio, signal, device };
}

const settings = (patch: Partial<RunSettings> = {}): RunSettings => ({
  mode: 'output',
  channel: 3,
  source: 'usb_pink',
  levelDbfs: -12,
  outputDevice: 'Out',
  inputDevice: 'In 0',
  ...patch,
});

describe('analyzer run', () => {
  it('tells the user when the outputs it muted cannot be unmuted, and still gives the rest back', async () => {
    const f = fakes();
    f.device.restoreOutputMutes = async () => {
      throw new Error('write refused by the device');
    };
    const told: Error[] = [];
    const run = new AnalyzerRun(settings(), {
      ...f,
      acquire: acquireMeasurementResources,
      onFrame: () => undefined,
      onReleaseError: (e) => void told.push(e),
    });
    await run.start();
    await run.stop();
    await run.stop();
    expect(told).toHaveLength(1);
    expect(describeError(told[0])).toBe(
      'The outputs muted for the analyser could not be unmuted: write refused by the device. Check the mutes on the device.',
    );
    expect(f.log).toEqual(expect.arrayContaining(['noise off', 'fft false', 'capture off']));
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('takes everything in order and gives it back in reverse inside the lease, restoring the outputs once', async () => {
    const f = fakes();
    const run = new AnalyzerRun(settings(), { ...f, acquire: acquireMeasurementResources, onFrame: () => undefined });
    await run.start();
    expect(currentMeasurementOwner()).toBe('analyzer');
    expect(f.log).toEqual([
      'routing 1 3 3',
      'snapshot',
      'silence',
      'fft true',
      'subscribe',
      'capture null',
      'noise pink_noise -12 Out',
    ]);
    f.log.length = 0;
    await Promise.all([run.stop(), run.stop()]);
    await run.stop();
    expect(f.log.slice(0, 1)).toEqual(['unsubscribe']);
    expect(f.log.slice(1, 4).sort()).toEqual(['capture off', 'fft false', 'noise off']);
    expect(f.log.slice(4)).toEqual(['restore [true,false]']);
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('a stop while the start is under way ends it and gives back what it took late', async () => {
    const f = fakes();
    const run = new AnalyzerRun(settings({ mode: 'input', channel: BUILT_IN_MIC, source: 'external' }), {
      ...f,
      acquire: acquireMeasurementResources,
      onFrame: () => undefined,
    });
    const started = run.start();
    await run.stop();
    await started;
    await run.stop();
    expect(f.log.filter((l) => l === 'mic').length).toBe(f.log.filter((l) => l === 'mic off').length);
    expect(f.log).not.toContain('capture null');
    expect(currentMeasurementOwner()).toBeNull();
  });

  it('bad input: each case is a clear message, nothing stays on and the lease is free', async () => {
    const cases: [string, ReturnType<typeof fakes>, Partial<RunSettings>, RtaDevicePort | null, string][] = [
      ['no input device', fakes({ inputs: 0 }), { channel: COMPUTER_INPUT }, null, 'No audio input device found'],
      ['no amplifier', fakes(), { channel: 2 }, null, 'No device connected — please connect first.'],
      ['no channel', fakes(), { channel: null }, null, 'No measurable channel is available.'],
      [
        'busy microphone',
        fakes({ startError: 'Failed to open input stream: Device or resource busy' }),
        { channel: COMPUTER_INPUT },
        null,
        'The audio input is busy: Failed to open input stream: Device or resource busy',
      ],
    ];
    for (const [name, f, patch, device, message] of cases) {
      const run = new AnalyzerRun(settings(patch), {
        ...f,
        device: device === null && patch.channel !== COMPUTER_INPUT ? null : f.device,
        acquire: acquireMeasurementResources,
        onFrame: () => undefined,
      });
      const failure = await run.start().then(
        () => null,
        (e) => describeError(startFailure(e)),
      );
      await run.stop();
      expect(failure, name).toContain(message);
      expect(currentMeasurementOwner(), name).toBeNull();
      const left = f.log.filter((l) => l === 'fft true' || /^(capture|noise) (?!off)/.test(l));
      const undone = f.log.filter((l) => ['fft false', 'capture off', 'noise off'].includes(l));
      expect(undone.length, name).toBe(left.length);
    }
  });

  it('refuses to start while another measurement owns the resources', async () => {
    acquireMeasurementResources('sweep-1');
    const f = fakes();
    const run = new AnalyzerRun(settings(), { ...f, acquire: acquireMeasurementResources, onFrame: () => undefined });
    await expect(run.start()).rejects.toThrow('Measurement resources are already owned by sweep-1');
    await run.stop();
    expect(f.log).toEqual([]);
  });

  it('a calibration file that does not parse, is too large or holds too many points gives its reason', async () => {
    const read = (text: string, name = 'mic.txt') => readCalibrationFile(new Blob([text]), name);
    for (const [text, name] of [
      ['\u0000\u0001binary', 'mic.cal'],
      ['just some words\nno numbers here', 'mic.txt'],
    ]) {
      await expect(read(text, name)).rejects.toMatchObject({
        i18nKey: 'app.rtaConfig.micCalibrationNoPoints',
        message: 'the file holds no frequency/correction pairs',
      });
    }
    // Files that parse but cannot be a microphone's curve are refused with the reason.
    for (const [text, key, message] of [
      [
        '1 2 3 4 5',
        'app.rtaConfig.micCalibrationTooFew',
        'the file holds only 1 frequency/correction pair(s); a calibration needs at least 3',
      ],
      [
        '20 1\n1000 0\n1000 2\n20000 -1',
        'app.rtaConfig.micCalibrationOrder',
        'the frequencies are not in rising order (1,000 Hz follows 1,000 Hz)',
      ],
      [
        '20 1\n1000 0\n200000 -1',
        'app.rtaConfig.micCalibrationOutsideBand',
        'the frequency 200,000 Hz lies outside 1 Hz … 100 kHz',
      ],
      [
        '20 1\n1000 60\n20000 -1',
        'app.rtaConfig.micCalibrationTooLarge',
        'the correction of 60 dB at 1,000 Hz is beyond ±40 dB',
      ],
    ]) {
      await expect(read(text)).rejects.toMatchObject({ i18nKey: key, message });
    }
    expect(await read('"Sens Factor =-1.5dB, SERNO: 123"\n20 1.0\n1000 0\n20000 -2')).toMatchObject({
      frequencies: [20, 1000, 20000],
      corrections: [1, 0, -2],
    });
    const points = Array.from({ length: 5000 }, (_, i) => `${20 + i} 0.5`).join('\n');
    await expect(read(points)).rejects.toThrow('the file holds 5,000 points, at most 4,096 are supported');
    await expect(read('20 1\n'.repeat(300000))).rejects.toThrow('the file is larger than 1,024 KB');
  });

  it('reads lines with long digit runs', async () => {
    // A 32,000-digit line once took seconds in number patterns that backtrack (a speed figure, not asserted here).
    const file = `Sens Factor =${'9'.repeat(32000)}x\n${'1'.repeat(32000)}x 2\n20 1\n`;
    expect(parseMicCalibrationFile(file, 'mic.txt').frequencies).toContain(20);
  });
});
