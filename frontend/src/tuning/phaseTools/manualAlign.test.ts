/**
 * Manual phase alignment: the device targets of the Part's examples, the
 * limits, the swap, the judged band, the loopback clock offset, the
 * suggestion's accuracy and the apply blockers.
 */
import { describe, expect, it } from 'vitest';
import type { MeasurementRecord } from '@/measurement';
import { LR24, syntheticRecord } from '../testing/syntheticCar';
import {
  clampOffsetMs,
  clampTrimDb,
  evaluateManualPair,
  manualPairTargets,
  phaseApplyBlocker,
  STEP_MS,
  suggestAlignment,
  swapPatch,
  trialOf,
} from './manualAlign';
import { loopbackOffsetMs, normalizeSpeakerType, timingReliability } from './records';

type Obj = Record<string, unknown>;

/** A woofer (LR24 low-pass at `fc`) and a tweeter (LR24 high-pass), the tweeter `lateMs` later. */
function pair(o: { lateMs?: number; fc?: number; simulated?: boolean } = {}): [MeasurementRecord, MeasurementRecord] {
  const fc = o.fc ?? 2000;
  const make = (channelIndex: number, speakerType: string, arrivalMs: number, f: Obj) =>
    ({
      ...syntheticRecord({ channelIndex, speakerType, arrivalMs, ...f }),
      id: `r${channelIndex}`,
      kind: 'sweep',
      peakLevelDb: 0,
      capture: { simulated: o.simulated ?? true },
      channelState: { delaySamples: 0, phaseDeg: 0, gainDb: 0, speakerType },
    }) as unknown as MeasurementRecord;
  return [make(0, 'WooferFL', 2, { lpf: LR24(fc) }), make(1, 'TweeterFL', 2 + (o.lateMs ?? 0), { hpf: LR24(fc) })];
}

describe('device targets of a manual pair', () => {
  const [a, b] = pair();
  it.each([
    [0.5, 0, 48],
    [-0.5, 48, 0],
    [12, 0, 960],
  ])('an offset of %s ms for B gives A %i and B %i samples', (delayMs, da, db) => {
    const t = manualPairTargets(a, b, { delayMs });
    expect(t).toMatchObject({ valid: true, reference: { delaySamples: da }, adjustable: { delaySamples: db } });
  });

  it('stores an offset of 12 ms as 10 ms and a trim of 3.3 dB as 3.5 dB', () => {
    expect(clampOffsetMs(12)).toBe(10);
    expect(clampOffsetMs(0.0104)).toBeCloseTo(STEP_MS, 12);
    expect(clampTrimDb(3.3)).toBe(3.5);
    expect(trialOf({ offsetsMs: { x: 12 }, gainsDb: { x: 3.3 }, invert: { x: true } }, 'x')).toEqual({
      offsetMs: 10,
      invert: true,
      gainDb: 3.5,
    });
  });

  it.each([
    ['a current gain of +10 dB with a trim of +3 dB', { gainDb: 3 }, { gainDb: 10 }, 0, 'gain-range'],
    ['B already at 1290 samples and 0.5 ms later', { delayMs: 0.5 }, { delaySamples: 1290 }, 0, 'delay-range'],
    ['A and B on one channel', {}, {}, 1, 'same-channel'],
  ])('%s is refused with "%s"', (_, trial, bState, bChannel, reason) => {
    const b2 = {
      ...b,
      channelIndex: bChannel === 1 ? a.channelIndex : b.channelIndex,
      channelState: { ...(b.channelState as Obj), ...bState },
    } as MeasurementRecord;
    expect(manualPairTargets(a, b2, trial)).toMatchObject({ valid: false, reason });
  });

  it('B takes its polarity flipped from its current one; A keeps its own', () => {
    const a2 = { ...a, channelState: { ...(a.channelState as Obj), phaseDeg: 180 } } as MeasurementRecord;
    const b2 = { ...b, channelState: { ...(b.channelState as Obj), phaseDeg: 180 } } as MeasurementRecord;
    expect(manualPairTargets(a2, b2, { invert: true })).toMatchObject({
      reference: { inverted: true },
      adjustable: { inverted: false },
    });
  });

  it('swapping A and B twice restores the starting roles and the adjustable sweep’s settings', () => {
    const start = {
      memberIds: ['r0', 'r1'],
      referenceId: 'r0',
      offsetsMs: { r1: 0.25 },
      invert: { r1: true },
      gainsDb: { r1: 2 },
    };
    const once = { ...start, ...swapPatch(start, 'r0', 'r1') };
    expect(once).toMatchObject({ memberIds: ['r1', 'r0'], referenceId: 'r1' });
    expect(trialOf(once, 'r0')).toEqual({ offsetMs: clampOffsetMs(-0.25), invert: true, gainDb: -2 });
    const twice = { ...once, ...swapPatch(once, 'r1', 'r0') };
    expect(twice).toMatchObject({ memberIds: ['r0', 'r1'], referenceId: 'r0' });
    expect(trialOf(twice, 'r1')).toEqual(trialOf(start, 'r1'));
  });
});

describe('evaluation and suggestion', () => {
  it('a crossover focus of 400 Hz judges 200..800 Hz even without a shared passband', () => {
    const [a] = pair({ fc: 200 });
    const [, b] = pair({ fc: 8000 });
    const ev = evaluateManualPair(a, b, { offsetMs: 0, invert: false, gainDb: 0 }, null);
    expect(ev.band).toMatchObject({ derived: false, focus: false });
    const focused = evaluateManualPair(a, b, { offsetMs: 0, invert: false, gainDb: 0 }, 400);
    expect(focused.band).toEqual({ low: 200, high: 800, derived: false, focus: true });
    expect(suggestAlignment(focused, 0)).not.toBeNull();
  });

  it.each([0.5, -0.3, 1.2])(
    'finds the delay of a tweeter %s ms late within half a sample, and the sum then reaches its ceiling',
    (lateMs) => {
      const [a, b] = pair({ lateMs });
      const ev = evaluateManualPair(a, b, { offsetMs: 0, invert: false, gainDb: 0 }, null);
      expect(ev.band.derived).toBe(true);
      const s = suggestAlignment(ev, 0)!;
      expect(Math.abs(s.offsetMs - -lateMs)).toBeLessThan(STEP_MS / 2 + 1e-9);
      expect(s.invert).toBe(false);
      const aligned = evaluateManualPair(a, b, { ...s, gainDb: 0 }, null);
      expect(aligned.meanDeficitDb).toBeGreaterThan(-0.1);
      expect(aligned.quality).toBe('good');
      expect(Math.abs(aligned.phaseAtCrossoverDeg)).toBeLessThanOrEqual(3);
    },
  );

  it('B’s loopback 96 samples after A’s puts B 1 ms earlier in the evaluation, never in the device targets', () => {
    const [a, b] = pair({ simulated: false });
    const loop = (at: number) => Array.from({ length: 4096 }, (_, i) => (i === at ? 1 : 0));
    const ref = { kind: 'electrical-loopback' };
    const la = { ...a, sampleRate: 96000, loopbackImpulse: loop(100), timingReference: ref } as MeasurementRecord;
    const lb = { ...b, sampleRate: 96000, loopbackImpulse: loop(196), timingReference: ref } as MeasurementRecord;
    expect(timingReliability(la, lb)).toEqual({ reliable: true, kind: 'electrical-loopback' });
    expect(loopbackOffsetMs(la, lb)).toBeCloseTo(-1, 12);
    const ev = evaluateManualPair(la, lb, { offsetMs: 0.25, invert: false, gainDb: 0 }, null);
    expect(ev.settings[lb.id]!.delayMs).toBeCloseTo(-0.75, 12);
    expect(manualPairTargets(la, lb, { delayMs: 0.25 }).adjustable!.delaySamples).toBe(24);
    expect(timingReliability(la, { ...lb, loopbackImpulse: loop(-1) } as Obj)).toMatchObject({ reliable: false });
  });
});

describe('apply blockers', () => {
  const live = [
    { channelIndex: 0, speakerType: 'WooferFL' },
    { channelIndex: 1, speakerType: 'TweeterFL' },
  ];
  const binding = { model: 3, deviceId: 1, nodeId: null, serialNumber: 'A1', presetSlot: 0, connectionGeneration: 2 };
  const bound = (r: MeasurementRecord, b: Obj | null) =>
    ({ ...r, capture: { ...(r.capture as Obj), deviceBinding: b } }) as MeasurementRecord;
  const [sa, sb] = pair();
  const [ra, rb] = pair({ simulated: false });
  const loop = Array.from({ length: 16 }, (_, i) => (i === 0 ? 1 : 0));
  const real = (r: MeasurementRecord, b: Obj | null) =>
    ({ ...bound(r, b), loopbackImpulse: loop, timingReference: { kind: 'electrical-loopback' } }) as MeasurementRecord;
  it.each([
    ['real captures without a common clock', [bound(ra, binding), bound(rb, binding)], live, binding, 'timing'],
    ['no known speakers', [sa, sb], [], binding, 'unknown-topology'],
    [
      'a channel now holding another driver',
      [sa, sb],
      [live[0], { channelIndex: 1, speakerType: 'MidrangeFL' }],
      binding,
      'stale-channel-assignment',
    ],
    ['simulated captures', [sa, sb], live, null, null],
    ['a real capture without binding', [real(ra, null), real(rb, binding)], live, binding, 'unknown-device-binding'],
    ['two bindings', [real(ra, binding), real(rb, { ...binding, presetSlot: 1 })], live, binding, 'device-binding'],
    ['no live binding', [real(ra, binding), real(rb, binding)], live, null, 'unknown-live-device-binding'],
    [
      'another connection now',
      [real(ra, binding), real(rb, binding)],
      live,
      { ...binding, connectionGeneration: 3 },
      'stale-device-binding',
    ],
    ['the same amplifier', [real(ra, binding), real(rb, binding)], live, binding, null],
  ])('%s → %s', (_, records, speakers, current, want) => {
    expect(phaseApplyBlocker(records, { currentSpeakers: speakers, currentDeviceBinding: current })).toBe(want);
  });

  it.each([
    [{ speakerType: 'MidbassFR' }, 'WooferFR'],
    [{ speakerType: 'unknown', channelState: { speakerType: 'widebandRureri' } }, 'FullRangeRureri'],
    [{ speakerType: 'Horn' }, null],
    [{ speakerType: 'notconnected' }, null],
  ])('normalises the speaker type of %j to %s', (r, want) => {
    expect(normalizeSpeakerType(r)).toBe(want);
  });
});
