import { describe, expect, it } from 'vitest';
import { toggleTrace } from './eq';
import {
  channelPhase,
  eqRtaAvailability,
  normaliseOverlay,
  overlayLevel,
  passbandPoints,
  phasePath,
  phaseY,
  wrapDeg,
} from './eqTraces';

describe('phase trace', () => {
  it.each([
    [0, 0],
    [180, -180],
    [-180, -180],
    [190, -170],
    [-190, 170],
    [540, -180],
    [719, -1],
  ])('wraps %d° to %d°', (deg, wrapped) => {
    expect(wrapDeg(deg)).toBe(wrapped);
  });

  it.each([
    ['as computed', {}, [10, -100], [10, -100]],
    ['inverted polarity adds 180°', { inverted: true }, [10, -100], [-170, 80]],
    // 1 ms at 100 Hz is a tenth of a period (−36°), at 1 kHz a whole one (−360°).
    ['a delay of 1 ms', { delaySeconds: 0.001 }, [10, -100], [-26, -100]],
    ['inverted and delayed', { inverted: true, delaySeconds: 0.001 }, [10, -100], [154, 80]],
  ] as const)('follows the channel: %s', (_name, o, phase, expected) => {
    const out = channelPhase([100, 1000], phase, o);
    out.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 9));
  });

  it('breaks the path where the phase wraps, and maps ±180° to the bottom and top', () => {
    const d = phasePath([100, 200, 400, 800], [170, 179, -179, -170]);
    expect(d.match(/M/g)).toHaveLength(2);
    expect(d.split(' ')[2].startsWith('M')).toBe(true);
    expect(phaseY(180)).toBe(0);
    expect(phaseY(-180)).toBe(100);
    expect(phaseY(0)).toBe(50);
  });

  it('keeps one trace on: with PHASE on and FREQ off, PHASE cannot be turned off', () => {
    const phaseOnly = toggleTrace(toggleTrace({ freq: true, phase: false }, 'phase'), 'freq');
    expect(phaseOnly).toEqual({ freq: false, phase: true });
    expect(toggleTrace(phaseOnly, 'phase')).toEqual(phaseOnly);
  });
});

describe('analyser overlay', () => {
  const freqs = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
  const levels = [-60, -50, -20, -10, -12, -14, -30, -40, -55, -70];

  it.each([
    ['between the legs', { hpHz: 80, lpHz: 1500 }, [2, 3, 4, 5]],
    ['an off low-pass leaves the top open', { hpHz: 4000, lpHz: null }, [7, 8, 9]],
    ['fewer than 3 points inside: the 6 loudest', { hpHz: 150, lpHz: 300 }, [3, 4, 5, 2, 6, 7]],
  ] as const)('takes the passband points %s', (_name, legs, expected) => {
    expect(passbandPoints(freqs, levels, legs)).toEqual(expected);
  });

  it('puts the passband median on the target and clamps to the gain range', () => {
    const out = normaliseOverlay(freqs, levels, { hpHz: 80, lpHz: 1500 }, 3, { min: -24, max: 12 });
    // Median of −20, −10, −12, −14 is −13: everything moves up by 16 dB.
    expect(out.slice(2, 6)).toEqual([-4, 6, 4, 2]);
    expect(out[0]).toBe(-24);
    expect(overlayLevel(freqs, levels, { hpHz: 80, lpHz: 1500 })).toBe(-13);
    expect(overlayLevel([], [], { hpHz: null, lpHz: null })).toBeNull();
  });

  it.each([
    [{ slave: true, kind: 'in', channel: 12 }, 'slave'],
    [{ kind: 'in', channel: 10 }, 'input-range'],
    [{ kind: 'in', channel: 9 }, 'ready'],
    [{ kind: 'out', channel: 15 }, 'ready'],
    [{ connected: false }, 'not-connected'],
    [{ hasRta: false }, 'no-rta'],
    [{ source: 'usb' }, 'usb-source'],
  ] as const)('availability %j → %s', (patch, expected) => {
    const base = {
      connected: true,
      hasRta: true,
      source: 'serial' as const,
      kind: 'out' as const,
      channel: 0,
      slave: false,
    };
    expect(eqRtaAvailability({ ...base, ...patch })).toBe(expected);
  });
});
