import { describe, expect, it } from 'vitest';
import {
  SIM_NOTE,
  fnv1a32,
  mulberry32,
  placementOf,
  simulateImpulse,
  simulatedSweep,
  simulatedWedeln,
  speakerSeed,
} from './simulatedCar';

const tweeterFL = { outputIndex: 0, label: 'Tweeter FL', speakerType: 'TweeterFL' };

describe('seeds', () => {
  it('hashes with FNV-1a 32 and draws with Mulberry32 (reference values computed apart)', () => {
    expect(fnv1a32('')).toBe(0x811c9dc5);
    expect(fnv1a32('a')).toBe(0xe40c292c);
    expect(speakerSeed(tweeterFL)).toBe(0x7a25f2fd);
    const random = mulberry32(1);
    expect([random(), random(), random()]).toEqual([0.6270739405881613, 0.002735721180215478, 0.5274470399599522]);
  });
});

describe('placements', () => {
  it.each([
    [{ outputIndex: 0, label: 'x', speakerType: 'TweeterFL' }, 'tweeter:FL', 0.82],
    [{ outputIndex: 1, label: 'x', speakerType: 'MidrangeRR' }, 'midrange:RR', 1.87],
    [{ outputIndex: 2, label: 'x', speakerType: 'CoaxialRureri' }, 'fullrange:Rureri', 1.02],
    [{ outputIndex: 3, label: 'x', speakerType: 'WooferFR' }, 'woofer:FR', 1.71],
    [{ outputIndex: 4, label: 'Sub R', speakerType: 'SubFront' }, 'subwoofer:FrontRight', 1.82],
    [{ outputIndex: 5, label: 'Sub', speakerType: 'SubRear' }, 'subwoofer:RearRight', 2.68],
    [{ outputIndex: 6, label: 'Sub', speakerType: 'SubMono' }, 'subwoofer:RearMono', 2.63],
    [{ outputIndex: 7, label: 'OUT 8', speakerType: null }, 'fullrange:FL', 0.92],
  ])('%j sits at %s', (speaker, key, distance) => {
    const p = placementOf(speaker);
    expect(p.key).toBe(key);
    expect(p.distance).toBe(distance);
  });
});

describe('simulated measurements', () => {
  it('puts the direct sound at the time of flight and peaks near it', () => {
    const sim = simulateImpulse(tweeterFL);
    expect(sim.arrivalSamples).toBe(230); // 0.82 m / 343 m/s at 96 kHz = 229.5
    let peak = 0;
    sim.impulse.forEach((v, i) => {
      if (Math.abs(v) > Math.abs(sim.impulse[peak])) peak = i;
    });
    expect(peak).toBeGreaterThanOrEqual(230);
    expect(peak).toBeLessThan(260);
    // Nothing before the arrival but the noise floor, 62 dB below the peak.
    const floor = Math.abs(sim.impulse[peak]) * 10 ** (-62 / 20);
    for (let i = 0; i < 200; i++) expect(Math.abs(sim.impulse[i])).toBeLessThanOrEqual(floor);
  });

  it('gives identical sweeps for the same speaker, label and output, others for another output', () => {
    const a = simulatedSweep(tweeterFL, { now: 1 });
    const b = simulatedSweep(tweeterFL, { now: 1 });
    expect(b).toEqual(a);
    const c = simulatedSweep({ ...tweeterFL, outputIndex: 1 }, { now: 1 });
    expect(c.magnitude).not.toEqual(a.magnitude);
    expect(a).toMatchObject({
      kind: 'sweep',
      name: 'Tweeter FL Sim-Sweep 1',
      note: SIM_NOTE,
      sampleRate: 96000,
      capture: { simulated: true, scenario: 'lhd-three-way-car', version: 2, placement: 'tweeter:FL', arrival: 230 },
      timingReference: {
        kind: 'simulated-common-clock',
        generation: 2,
        contextId: 'sim-1',
        relativeArrivalSamples: 230,
      },
    });
  });

  it('normalises the magnitude to 0 dB and keeps the driver band: a tweeter is far down at 200 Hz', () => {
    const r = simulatedSweep(tweeterFL, { now: 1 });
    const freq = r.freq as number[];
    const mag = r.magnitude as number[];
    expect(Math.max(...mag.filter((_, i) => freq[i] >= 20))).toBeCloseTo(0, 9);
    const at = (hz: number) => mag[freq.findIndex((f) => f >= hz)];
    expect(at(200)).toBeLessThan(at(5000) - 20);
    expect((r.phase as number[]).length).toBe(freq.length);
  });

  it('averages five positions into a spatial average without phase', () => {
    const w = simulatedWedeln({ outputIndex: 2, label: 'Woofer FL', speakerType: 'WooferFL' }, { now: 1, existing: 2 });
    expect(w).toMatchObject({
      kind: 'wedeln',
      name: 'Woofer FL Sim-Wedeln 3',
      positions: 5,
      blockCount: 180,
      phase: [],
    });
    const sweep = simulatedSweep({ outputIndex: 2, label: 'Woofer FL', speakerType: 'WooferFL' }, { now: 1 });
    expect(w.magnitude).not.toEqual(sweep.magnitude);
  });
});
