import { describe, expect, it } from 'vitest';
import {
  FrameAverager,
  PARAMETER_RTA_SETTINGS_KEY,
  createBandSampleRing,
  firmwareFrameLevels,
  loadParameterRtaSettings,
  parameterRta,
  processSpectrum,
  rtaSourcePreference,
  sanitizeParameterRtaSettings,
  type LiveCurve,
} from './parameterRtaModel';
import {
  cmToSamples,
  delayDistanceCm,
  delayFromDistanceCm,
  displayGrid,
  frequencyTickLabel,
  linScaleX,
  msToSamples,
  samplesToMs,
} from './tuningDisplay';
import type { SpatialMeasurementRecord } from './outputSpatialCapture';

const memory = (entries: Record<string, string>) => ({
  getItem: (k: string) => entries[k] ?? null,
  setItem: (k: string, v: string) => void (entries[k] = v),
});

describe('parameter RTA settings', () => {
  it.each([
    ['out', { averagingFrames: 12 }, { averagingFrames: 8 }],
    ['in', { source: 'mic' }, { source: 'channel' }],
    ['out', { source: 'mic' }, { source: 'mic' }],
    [
      'out',
      { smoothing: '1/12', offsetDb: 30, captureSeconds: 45 },
      { smoothing: '1/3', offsetDb: 0, captureSeconds: 30 },
    ],
    [
      'in',
      { smoothing: '1/6', offsetDb: -24, captureSeconds: 60 },
      { smoothing: '1/6', offsetDb: -24, captureSeconds: 60 },
    ],
  ] as const)('%s %j reads back as %j', (direction, stored, expected) => {
    const storage = memory({ [PARAMETER_RTA_SETTINGS_KEY]: JSON.stringify({ [direction]: stored }) });
    expect(loadParameterRtaSettings(direction, storage)).toMatchObject(expected);
  });

  it('falls back to the defaults for unreadable storage, and "auto" is the serial source', () => {
    expect(sanitizeParameterRtaSettings('out', null).averagingFrames).toBe(8);
    expect(loadParameterRtaSettings('out', memory({ [PARAMETER_RTA_SETTINGS_KEY]: '{' })).smoothing).toBe('1/3');
    expect(rtaSourcePreference(memory({}))).toEqual({ stored: 'auto', effective: 'serial' });
    expect(rtaSourcePreference(memory({ 'revedi.rtaSource': 'usb' })).effective).toBe('usb');
  });
});

describe('live processing', () => {
  const grid = [100, 1000];
  it('squelches a spectrum below -80 dB and levels the rest to mean 0 plus the offset', () => {
    expect(processSpectrum([100, 1000], [-90, -81], { grid })).toBeNull();
    const curve = processSpectrum([100, 1000], [-40, -20], { grid, smoothing: 'none', offsetDb: 3 })!;
    expect(curve.map((v) => Math.round(v * 100) / 100)).toEqual([-7, 13]);
    const corrected = processSpectrum([100, 1000], [-40, -40], {
      grid,
      smoothing: 'none',
      correction: { frequencies: [1000], db: [2] },
    })!;
    expect(corrected).toEqual([0, 0]);
  });

  it('shifts a firmware frame to mean 0 only when its maximum reaches -80 dB', () => {
    expect(firmwareFrameLevels([-127, -90])).toEqual([-127, -90]);
    expect(firmwareFrameLevels([-80, -60])).toEqual([-10, 10]);
  });

  it('averages the last frames in power and rejects bad counts', () => {
    const avg = new FrameAverager(2);
    avg.push([0]);
    expect(avg.push([-Infinity])[0]).toBeCloseTo(10 * Math.log10(0.5), 6);
    expect(avg.push([-Infinity])[0]).toBe(-120);
    expect(() => new FrameAverager(1.5)).toThrow('averagingFrames must be a positive integer');
    expect(() => createBandSampleRing(0)).toThrow('frameCapacity must be a positive integer');
  });
});

describe('parameterRta controller', () => {
  function rig() {
    let t = 0;
    let tick: (() => void) | null = null;
    const saved: SpatialMeasurementRecord[] = [];
    const c = parameterRta(
      {
        direction: 'out',
        channelIndex: 2,
        channelLabel: 'CH 3',
        capable: true,
        micCapable: false,
        connectionKey: 'a',
        contextKey: 'ctx',
      },
      {
        settings: () => ({ ...sanitizeParameterRtaSettings('out', {}), captureSeconds: 10 }),
        save: (r) => void saved.push(r),
        names: { spatial: (v) => `S ${v.seconds} ${v.channel}`, hold: (v) => `H ${v.channel}` },
        now: () => t,
        clock: () => new Date(2026, 0, 1, 12, 0, 0),
        setInterval: (fn) => ((tick = fn), 1),
        clearInterval: () => (tick = null),
      },
    );
    const advance = (ms: number, curve?: LiveCurve) => {
      for (let i = 0; i < ms / 100; i++) {
        t += 100;
        if (curve) c.push(curve);
        tick?.();
      }
    };
    return { c, saved, advance, running: () => tick !== null };
  }
  const curve = (db: number, frequencies = [100, 1000]): LiveCurve => ({
    frequencies,
    magnitudes: frequencies.map(() => db),
    spectrumDomain: 'firmware-band-level',
  });

  it('fails with the no-signal text when no curve arrives within 5 seconds', () => {
    const { c, advance, saved, running } = rig();
    c.setLive(true);
    c.startSpatial();
    advance(4900);
    expect(c.current.spatial.status).toBe('running');
    advance(100);
    expect(c.current.spatial).toMatchObject({ status: 'error', error: 'parameterRta.noSignalError' });
    expect(running()).toBe(false);
    expect(saved).toEqual([]);
  });

  it('fails when curves stop for 1.5 seconds or the grid changes', () => {
    const a = rig();
    a.c.setLive(true);
    a.c.startSpatial();
    a.advance(1000, curve(0));
    a.advance(1500);
    expect(a.c.current.spatial.error).toBe('parameterRta.signalLostError');
    const b = rig();
    b.c.setLive(true);
    b.c.startSpatial();
    b.advance(500, curve(0));
    b.c.push(curve(0, [100, 2000]));
    expect(b.c.current.spatial.error).toBe('parameterRta.frequencyGridChangedError');
    b.c.startSpatial();
    b.c.sourceLost();
    expect(b.c.current.spatial.error).toBe('parameterRta.sourceUnavailableError');
  });

  it('saves the power average of a full capture, and HOLD saves the live curve', () => {
    const { c, advance, saved } = rig();
    c.setLive(true);
    expect(c.hold()).toBe(false);
    c.startSpatial();
    advance(5000, curve(0));
    advance(5000, curve(-Infinity));
    expect(c.current.spatial.status).toBe('done');
    expect(saved[0].name).toBe('S 10 CH 3');
    expect(saved[0].data.frequencyResponse.magnitude[0]).toBeCloseTo(10 * Math.log10(0.5), 1);
    expect(saved[0].tags).toEqual(['parameter-rta', 'parameter-rta:out']);
    expect(saved[0].config).toMatchObject({
      parameterRtaContext: 'ctx',
      analyzerMode: 'output',
      measurementTap: { kind: 'dsp-output', channel: 2 },
      capturePath: 'firmware-bands',
      domain: 'electrical',
      captureDurationSeconds: 10,
    });
    c.push(curve(-3));
    expect(c.hold()).toBe(true);
    expect(saved[1]).toMatchObject({ name: 'H CH 3', sourceName: 'CH 3' });
  });
});

describe('tuning display helpers', () => {
  it('spans the display grid and labels the ticks', () => {
    const g = displayGrid();
    expect(g).toHaveLength(512);
    expect(g[0]).toBeCloseTo(10, 9);
    expect(g[511]).toBeCloseTo(24000, 6);
    expect([20, 500, 1000, 2500, 20000].map((hz) => frequencyTickLabel(hz))).toEqual([
      '20',
      '500',
      '1k',
      '2.5k',
      '20k',
    ]);
  });

  it.each([
    [20, -1],
    [25, 0],
    [20000, 290],
    [25000, 291],
    [1000, 160],
  ])('places %d Hz at %d on a 290-wide lin scale', (hz, x) => {
    expect(linScaleX(hz, 290)).toBeCloseTo(x, 6);
  });

  it('converts delay units and distances', () => {
    expect(samplesToMs(48, 48000)).toBe(1);
    expect(msToSamples(0.5, 48000)).toBe(24);
    expect(cmToSamples(34.3, 48000)).toBe(48);
    expect(delayDistanceCm(0, 480, 48000)).toBe(343);
    expect(delayDistanceCm(600, 480, 48000)).toBe(0);
    expect(delayDistanceCm(10, 0, 48000)).toBe(0);
    expect(delayFromDistanceCm(0, 480, 48000)).toBe(480);
    expect(delayFromDistanceCm(1000, 480, 48000)).toBe(0);
    expect(delayFromDistanceCm(34.3, 480, 48000)).toBe(432);
  });
});
