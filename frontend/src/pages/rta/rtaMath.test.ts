import { describe, expect, it } from 'vitest';
import {
  SpectrumAverager,
  fftFrequencyAxis,
  parseOctaveFraction,
  rtaBandsFromSpectrum,
  meanLevelInBand,
} from '@/measurement';
import {
  micChannelMode,
  resolveAudioRouting,
  selectMicLevelDb,
  selectMicSpectrum,
  timingRoutingReadiness,
} from '@/tuning';
import { analyzeFrame, correctChannel, micLevelHint } from './analyzerFrame';
import { detectCalibratorTone, makeSplCalibration, splCalibrationAgeDays, toneBandLevelDb } from './calibrator';
import {
  channelLabelOrDefault,
  digitalSourceKey,
  faderScaleMarks,
  pairRows,
  parseTypedLevel,
  stepLevel,
} from './levelScale';

describe('audio routing', () => {
  it('micChannelMode', () => {
    const cases: [number, number, number, string][] = [
      [-1, 0, 2, 'right'],
      [-1, 1, 2, 'left'],
      [-1, -1, 2, 'avg'],
      [0, 1, 2, 'left'],
      [1, 0, 2, 'right'],
      [3, 0, 2, 'unsupported'],
      [3, 0, 4, 'channel'],
    ];
    expect(cases.map(([m, l, n]) => micChannelMode(m, l, n))).toEqual(cases.map((c) => c[3]));
  });

  it('timing readiness blockers', () => {
    const cases: [object, string[]][] = [
      [{ useZunoMic: true, micChannel: 5, loopbackChannel: -1, sourceMode: 'pc' }, []],
      [{ sourceMode: 'pc', micChannel: 0, loopbackChannel: -1 }, ['timing-loopback-required']],
      [{ sourceMode: 'pc', micChannel: 1, loopbackChannel: 1 }, ['timing-loopback-must-differ-from-mic']],
      [{ sourceMode: 'headUnit', micChannel: -1, loopbackChannel: -1 }, ['wedeln-mic-channel-unsupported']],
    ];
    for (const [config, blockers] of cases) expect(timingRoutingReadiness({ config }).blockers).toEqual(blockers);
  });

  it('resolves the output marker, absent channels and the fallback input', () => {
    const r = resolveAudioRouting({ micChannel: -1, loopbackChannel: -1, outputDevice: '' });
    expect(r.outputDevice).toBe('__zuno__');
    expect('micChannels' in r || 'loopbackChannel' in r).toBe(false);
    expect(resolveAudioRouting(null, 'Mic').inputDevice).toBe('Mic');
    expect(resolveAudioRouting({ inputDevice: 'A', micChannel: 2 }).micChannels).toEqual([2]);
  });

  it('picks the microphone level and spectrum', () => {
    expect(selectMicLevelDb({ left: -10, right: -20 }, -1, -1)).toBeCloseTo(-12.596, 3);
    expect(selectMicLevelDb({ left: -10, right: -20, channels: [-10, -20, -30] }, 2, -1)).toBe(-30);
    expect(selectMicLevelDb({ left: -10, right: -20 }, 3, -1)).toBe(-Infinity);
    expect(selectMicLevelDb(null)).toBe(-Infinity);
    expect(Array.from(selectMicSpectrum([-10, -10], [-20, -20, -20], -1, -1)!)).toHaveLength(2);
    expect(selectMicSpectrum([-10], [-20], 2, -1, [[1], [2], []])).toBeNull();
  });
});

describe('calibrator', () => {
  const spectrum = (peakHz: number, prominence: number, bins = 12) => {
    const f = Array.from({ length: bins }, (_, i) => 200 + i * 100);
    f[5] = peakHz;
    f.sort((a, b) => a - b);
    const levels = f.map((x) => (x === peakHz ? -60 + prominence : -60));
    return { f, levels };
  };
  it('detects the tone by frequency and prominence', () => {
    const cases: [number, number, number, string][] = [
      [1059, 30, 12, 'ok'],
      [1061, 30, 12, 'off-frequency'],
      [1000, 20, 12, 'ok'],
      [1000, 19.9, 12, 'not-prominent'],
      [1000, 30, 7, 'no-spectrum'],
    ];
    for (const [hz, prom, bins, reason] of cases) {
      const { f, levels } = spectrum(hz, prom, bins);
      expect(detectCalibratorTone(f, levels).reason, `${hz} ${prom} ${bins}`).toBe(reason);
    }
  });
  it('stores the offset, refuses the noise floor and ages', () => {
    expect(makeSplCalibration({ toneRmsDbfs: -30.5, calibratorSplDb: 94, now: 5 })?.offsetDb).toBe(124.5);
    expect(makeSplCalibration({ toneRmsDbfs: -80, calibratorSplDb: 94 })).not.toBeNull();
    expect(makeSplCalibration({ toneRmsDbfs: -80.1, calibratorSplDb: 94 })).toBeNull();
    expect(makeSplCalibration({ toneRmsDbfs: NaN, calibratorSplDb: 94 })).toBeNull();
    expect(splCalibrationAgeDays({ calibratedAt: 0 })).toBeNull();
    expect(splCalibrationAgeDays({ calibratedAt: 1000 }, 1000 + 2 * 86_400_000)).toBe(2);
  });
  it('reads the tone band, not the whole spectrum', () => {
    // 1 kHz at −20 dBFS spread over two bands, plus 200 bands of room noise at −50 dB each
    const levels = Array.from({ length: 200 }, () => -50);
    levels[100] = 10 * Math.log10(0.7 * 0.01);
    levels[101] = 10 * Math.log10(0.3 * 0.01);
    const tone = toneBandLevelDb(levels, 100);
    const full = 10 * Math.log10(levels.reduce((s, v) => s + 10 ** (v / 10), 0));
    expect(tone).toBeCloseTo(10 * Math.log10(0.01 + 1e-5), 6);
    expect(full - tone).toBeGreaterThan(0.07);
  });
});

describe('band helpers and averager', () => {
  it('axis, fraction and band mean', () => {
    expect(fftFrequencyAxis({ left: [0, 0, 0, 0, 0], sample_rate: 48000 })).toEqual([0, 6000, 12000, 18000, 24000]);
    expect(['1/6', '1/0', '1/x', '3'].map((s) => parseOctaveFraction(s))).toEqual([6, 24, 24, 24]);
    expect(meanLevelInBand([0, -10, -20, -30, -40], 48000, 5, 6000, 12000)).toBe(-15);
    expect(meanLevelInBand([], 48000, 5, 0, 1)).toBeNaN();
  });
  it('banded input keeps its bands inside the window', () => {
    const r = rtaBandsFromSpectrum({
      frequencies: [25, 31.5, 40],
      magnitudeDb: [1, 2, 3],
      measurementWindowHz: { minHz: 30, maxHz: 20000 },
    });
    expect(r.frequencies).toEqual([31.5, 40]);
    expect(() =>
      rtaBandsFromSpectrum({
        frequencies: [25, 31.5, 40],
        magnitudeDb: [1, 2, 3],
        measurementWindowHz: { minHz: 35, maxHz: 20000 },
      }),
    ).toThrow('RTA measurement window contains no complete fractional-octave band');
  });
  it('1/24-octave host bands summed into 1/6 octave keep the total power', () => {
    const f = Array.from({ length: 48 }, (_, i) => 1000 * 2 ** ((i - 12) / 24));
    const r = rtaBandsFromSpectrum({
      frequencies: f,
      magnitudeDb: f.map(() => -40),
      bandsPerOctave: 6,
      sampleRate: 48000,
    });
    expect(r.magnitude.every((v) => Math.abs(v - (-40 + 10 * Math.log10(4))) < 1e-9)).toBe(true);
    expect(r.frequencies).toContain(1000);
  });
  it('averages in power with a dB spread', () => {
    const a = new SpectrumAverager();
    expect(Array.from(a.meanDb())).toEqual([]);
    a.push([-10]);
    a.push([-20]);
    expect(a.meanDb()[0]).toBeCloseTo(-12.596, 3);
    expect(a.stddevDb()[0]).toBeCloseTo(5, 9);
    a.push([-10, -10]);
    expect(a.count).toBe(1);
  });
});

describe('analyzer frame', () => {
  const frame = (left: number[], right: number[]) => ({
    left,
    right,
    sample_rate: 48000,
    bin_count: left.length,
    frequencies: left.map((_, i) => 1000 * 2 ** ((i - 4) / 24)),
    spectrum_domain: 'fractional-octave-band-level',
  });
  it('combines sides for a device channel and averages in power', () => {
    const f = frame(Array(8).fill(-10), Array(8).fill(-20));
    const device = analyzeFrame(f, null, { combineSides: true, averaging: 1, resolution: '1/24' });
    expect(device.record!.left[0]).toBeCloseTo(-12.596, 3);
    const mic = analyzeFrame(f, null, { combineSides: false, averaging: 1, resolution: '1/24' });
    expect(mic.record!.left[0]).toBeCloseTo(-10, 9);
    const next = analyzeFrame(frame(Array(8).fill(-20), Array(8).fill(-20)), mic.average, {
      combineSides: false,
      averaging: 0.2,
      resolution: '1/24',
    });
    expect(next.record!.left[0]).toBeCloseTo(10 * Math.log10(0.2 * 0.01 + 0.8 * 0.1), 9);
    expect(
      analyzeFrame({ ...f, sample_rate: 0 }, null, { combineSides: false, averaging: 1, resolution: '1/24' }).record,
    ).toBeNull();
  });
  it('falls back to a measurable channel and hints at the mic level', () => {
    const list = [{ value: -1 }, { value: 2 }, { value: 3 }];
    expect([
      correctChannel(list, 3),
      correctChannel(list, 7),
      correctChannel([{ value: -1 }], 5),
      correctChannel([], 1),
    ]).toEqual([3, 2, -1, null]);
    // −100 dB exactly is the host's digital silence: no data, like −117 dB; a quiet signal nearby needs the plug hint.
    expect([-117, -100, -100.2, -99.8, -80, null].map(micLevelHint)).toEqual([
      'noData',
      'noData',
      'noMicSignal',
      'noMicSignal',
      null,
      null,
    ]);
  });
});

describe('level scale', () => {
  it('fader scale marks', () => {
    expect(faderScaleMarks(-60, 12).map((m) => m.label)).toEqual([
      '+12 dB',
      '0 dB',
      '-12 dB',
      '-24 dB',
      '-36 dB',
      '-48 dB',
      '-60 dB',
    ]);
    expect(faderScaleMarks(-40, 0).map((m) => m.value)).toEqual([0, -6, -12, -18, -24, -30, -36, -40]);
    expect(faderScaleMarks(-50, 12).map((m) => m.value)).toEqual([12, 0, -12, -24, -36, -50]);
    expect(faderScaleMarks(0, 0)).toEqual([]);
  });
  it('steps, typed values and names', () => {
    expect(stepLevel(11, 1, true, { minDb: -60, maxDb: 12, stepDb: 0.5 })).toBe(12);
    expect(['abc', '100', '-3,5', ''].map((s) => parseTypedLevel(s, -60, 12))).toEqual([null, 12, -3.5, null]);
    expect(digitalSourceKey(10)).toEqual({ key: 'app.rtaLive.levels.digital.unknown', params: { hex: '0a' } });
    expect(channelLabelOrDefault(['A'], 3)).toBe('CH 4');
  });
  it('pairs rows: odd disabled shows A only, bridged never links', () => {
    const rows = pairRows(
      [
        { index: 0, label: 'L', enabled: true, bridged: true },
        { index: 1, label: 'R', enabled: true },
        { index: 2, label: 'C', enabled: true },
        { index: 3, label: 'S', enabled: false },
        { index: 4, label: 'X', enabled: false },
      ],
      'hardware',
      true,
    );
    expect(rows.map((r) => [r.idxA, r.disabledB, r.showLink])).toEqual([
      [0, false, false],
      [2, true, false],
    ]);
  });
});
