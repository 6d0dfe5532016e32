import { describe, expect, it } from 'vitest';
import {
  createAudioConfigStore,
  type KeyValueStorage,
  micCalibrationForChannel,
  RTA_AUDIO_CONFIG_KEY,
} from './audioConfig';
import {
  calibrationFingerprint,
  fnv1a32,
  interpolateCalibration,
  type MicCalibration,
  parseMicCalibrationFile,
  ZUNO_MIC_K2_NAME,
  zunoMicK2,
  zunoMicK2Text,
} from './micCalibration';

// A calibration file as measurement-microphone makers ship them.
const MAKER_CAL = [
  '"Sens Factor =-1.378dB, AGain =18dB, SERNO: 7012345"',
  '10.054\t-4.5678',
  '20.000\t-1.2000',
  '1000.000\t0.0000',
  '20000.0\t2.5000',
  '',
].join('\n');

describe('calibration files', () => {
  it('reads points, sensitivity and serial', () => {
    const c = parseMicCalibrationFile(MAKER_CAL, 'C:\\cal\\7012345.txt');
    expect(c).toMatchObject({
      name: 'Sens Factor =-1.378dB, AGain =18dB, SERNO: 7012345',
      sensitivityDb: -1.378,
      serial: '7012345',
      angleDeg: null,
      fileName: '7012345.txt',
      skippedLines: 0,
    });
    expect(c.frequencies).toEqual([10.054, 20, 1000, 20000]);
    expect(c.corrections).toEqual([-4.5678, -1.2, 0, 2.5]);
  });

  it.each([
    ['7012345_90deg.txt', '', 90],
    ['mic.txt', '* measured at 0 deg\n', 0],
    ['mic.txt', '* 0° und 90°\n', 90],
    ['mic.txt', '* 190deg\n', null],
    ['mic.txt', '', null],
  ])('angle of %s with %j', (file, head, angle) => {
    expect(parseMicCalibrationFile(`${head}20 1\n`, file).angleDeg).toBe(angle);
  });

  it('names a calibration by its file when no comment names it, else "Calibration"', () => {
    expect(parseMicCalibrationFile('20 1\n', '/x/umik 90deg.cal').name).toBe('umik 90deg');
    expect(parseMicCalibrationFile('20 1\n').name).toBe('Calibration');
  });
});

describe('fingerprints', () => {
  it('FNV-1a matches the published vectors', () => {
    expect(fnv1a32('')).toBe('811c9dc5');
    expect(fnv1a32('a')).toBe('e40c292c');
    expect(fnv1a32('foobar')).toBe('bf9cf968');
  });

  it('is null without usable points and changes with the name', () => {
    expect(calibrationFingerprint([])).toBeNull();
    expect(calibrationFingerprint({ name: 'x', frequencies: [0, NaN], corrections: [1, 1] })).toBeNull();
    const a: MicCalibration = { name: 'A', frequencies: [20, 1000], corrections: [0.5, 0] };
    const fa = calibrationFingerprint(a);
    const fb = calibrationFingerprint({ ...a, name: 'B' });
    expect(fa).toEqual({ name: 'A', pointCount: 2, fingerprint: `fnv1a-${fnv1a32('A\u000020:0.5;1000:0')}` });
    expect(fb?.fingerprint).not.toBe(fa?.fingerprint);
  });
});

describe('interpolateCalibration', () => {
  const points = [
    { f: 100, db: 0 },
    { f: 20, db: 2 },
    { f: 1000, db: -2 },
  ];
  it('holds the ends and interpolates in log frequency', () => {
    const out = interpolateCalibration(points, [10, 20, Math.sqrt(100 * 1000), 1000, 5000]);
    expect(out[0]).toBe(2);
    expect(out[1]).toBe(2);
    expect(out[2]).toBeCloseTo(-1, 12);
    expect(out[3]).toBe(-2);
    expect(out[4]).toBe(-2);
  });
  it('gives zeros without points and the single value with one', () => {
    expect(interpolateCalibration([], [1, 2])).toEqual([0, 0]);
    expect(interpolateCalibration([{ f: 50, db: 1.5 }], [1, 2])).toEqual([1.5, 1.5]);
  });
});

describe('built-in ZUNO Mic K2', () => {
  const k2 = zunoMicK2();
  it('has 958 points on a 1/96-octave grid and the anchor rows', () => {
    expect(k2.name).toBe(ZUNO_MIC_K2_NAME);
    expect(k2.frequencies).toHaveLength(958);
    for (let k = 1; k < 958; k++) expect(k2.frequencies[k] / k2.frequencies[k - 1]).toBeCloseTo(2 ** (1 / 96), 6);
    const row = (f: number): number => k2.corrections[k2.frequencies.indexOf(f)];
    expect([row(19.995176), row(100.044411), row(1001.129876), row(10018.16111), row(20036.322221)]).toEqual([
      0.375, -0.21, 0.021, -2.16, -6.483,
    ]);
    expect(Math.min(...k2.corrections)).toBe(-6.696);
    expect(Math.max(...k2.corrections)).toBe(1.364);
  });
  it('is flat within ±0.4 dB from 20 Hz to 2 kHz and is kept unchanged', () => {
    k2.frequencies.forEach((f, i) => {
      if (f <= 2000) expect(Math.abs(k2.corrections[i])).toBeLessThanOrEqual(0.4);
    });
    expect(zunoMicK2()).toBe(k2);
    expect(Object.isFrozen(k2)).toBe(true);
    expect(zunoMicK2Text().split('\n')[0]).toMatch(/^\* /);
  });
});

function memoryStorage(initial?: string): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(RTA_AUDIO_CONFIG_KEY, initial);
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

describe('audio configuration store', () => {
  it.each([
    ['missing', undefined],
    ['unreadable', '{not json'],
    ['an array', '[1]'],
  ])('gives the defaults for %s storage', (_, text) => {
    expect(createAudioConfigStore(memoryStorage(text)).read()).toMatchObject({
      micChannel: -1,
      sourceMode: 'headUnit',
      micCalibrations: {},
    });
  });

  it('merges stored fields, repairs the calibration map and drops obsolete keys', () => {
    const storage = memoryStorage(
      JSON.stringify({ micChannel: 2, micCalibrations: 5, micAngleDeg: 90, micFrontDiameterMm: 12 }),
    );
    const store = createAudioConfigStore(storage);
    const c = store.read() as unknown as Record<string, unknown>;
    expect(c.micChannel).toBe(2);
    expect(c.micCalibrations).toEqual({});
    expect('micAngleDeg' in c || 'micFrontDiameterMm' in c).toBe(false);
  });

  it('turning on the built-in mic fixes the capture path whatever is stored, and selects its calibration', () => {
    const storage = memoryStorage();
    const store = createAudioConfigStore(storage);
    const seen: number[] = [];
    const off = store.subscribe((c) => seen.push(c.micChannel));
    const effective = store.update({ inputDevice: 'USB', micChannel: 3, loopbackChannel: 4, useZunoMic: true });
    expect(effective).toMatchObject({ inputDevice: '', micChannel: 0, loopbackChannel: 1 });
    expect(JSON.parse(storage.data.get(RTA_AUDIO_CONFIG_KEY) as string)).toMatchObject({
      micChannel: 3,
      useZunoMic: true,
    });
    expect(micCalibrationForChannel(effective, 0)?.name).toBe(ZUNO_MIC_K2_NAME);
    off();
    store.update({ useZunoMic: false });
    expect(seen).toEqual([0]);
  });

  it('per-channel calibrations win over the global one and can be cleared', () => {
    const store = createAudioConfigStore(null);
    const global: MicCalibration = { name: 'G', frequencies: [20], corrections: [0] };
    const ch2: MicCalibration = { name: 'C2', frequencies: [20], corrections: [1] };
    store.update({ micCalibration: global });
    let c = store.setChannelCalibration(2, ch2);
    expect(micCalibrationForChannel(c, 2)?.name).toBe('C2');
    expect(micCalibrationForChannel(c, 1)?.name).toBe('G');
    expect(micCalibrationForChannel(c, 1.5)?.name).toBe('G');
    c = store.setChannelCalibration(2, null);
    expect(micCalibrationForChannel(c, 2)?.name).toBe('G');
    expect(micCalibrationForChannel(null, 2)).toBeNull();
  });

  it('keeps working when storage writes fail', () => {
    const storage: KeyValueStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect(createAudioConfigStore(storage).update({ micChannel: 1 }).micChannel).toBe(1);
  });
});
