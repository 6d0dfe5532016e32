import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SpeakerType } from '@/catalog';
import type { MorvikDSP } from '../engine/morvikDsp';
import { attachSimEngine } from '../testing/simEngine';
import { pairConflicts, speakerTypeOf, zonesForRole, MorvikRole, MorvikZone } from '../engine/speakers';
import {
  createChannelGainModel,
  createDelayModel,
  createEqChain,
  createPhaseModel,
  createRoutingModel,
  createXoverModel,
  inputCeilingStep,
  rawToSamples,
  samplesToRaw,
  stepToDb,
} from './semantics';
import { createMorvikChannelLinking } from './linking';

describe('Morvik value rules', () => {
  it.each([
    [0, false, 0],
    [1, false, 6],
    [2, false, 9],
    [2, true, 0],
  ])('max input level %i (digital %s) lets an input reach %i dB', (setting, digital, db) => {
    expect(stepToDb(inputCeilingStep(setting, digital))).toBe(db);
  });

  it('stores a delay of 480 samples as raw 500 (5 ms) and caps at 1,920 samples', () => {
    expect(samplesToRaw(480)).toBe(500);
    expect(rawToSamples(2000)).toBe(1920);
  });

  it.each<[number, number, SpeakerType]>([
    [MorvikRole.Tweeter, MorvikZone.FL, SpeakerType.TweeterFL],
    [MorvikRole.TwoWay, MorvikZone.Rureri, SpeakerType.ComponentRureri],
    [MorvikRole.Woofer, MorvikZone.SubLeft, SpeakerType.NotConnected],
    [MorvikRole.Subwoofer, MorvikZone.SubLeft, SpeakerType.SubMono],
    [MorvikRole.Subwoofer, MorvikZone.RR, SpeakerType.FullRangeRR],
    [0, MorvikZone.FL, SpeakerType.NotConnected],
    [9, MorvikZone.FL, SpeakerType.NotConnected],
  ])('role %i in zone %i drives %s', (role, zone, type) => {
    expect(speakerTypeOf(role, zone)).toBe(type);
  });

  it('offers the zones of each role and finds sub/woofer pair conflicts', () => {
    expect(zonesForRole(MorvikRole.Subwoofer)).toEqual([6, 7, 8]);
    expect(zonesForRole(MorvikRole.None)).toEqual([]);
    expect(
      pairConflicts(
        [
          [MorvikRole.Subwoofer, MorvikZone.SubLeft],
          [MorvikRole.Woofer, MorvikZone.FL],
        ],
        0,
      ),
    ).toBe(true);
    expect(
      pairConflicts(
        [
          [MorvikRole.Subwoofer, MorvikZone.SubLeft],
          [MorvikRole.Subwoofer, MorvikZone.SubRight],
        ],
        0,
      ),
    ).toBe(false);
    expect(
      pairConflicts(
        [
          [0, 0],
          [MorvikRole.Woofer, MorvikZone.FL],
        ],
        0,
      ),
    ).toBe(false);
  });
});

describe('Morvik models against the simulated amplifier', () => {
  let engine: MorvikDSP;
  beforeEach(async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    ({ engine } = await attachSimEngine());
  });
  afterEach(() => {
    engine.detach();
    vi.useRealTimers();
  });

  it('writes an output level, shows it at once, and keeps it once confirmed', async () => {
    const gain = createChannelGainModel(engine);
    const scope = { kind: 'per-output' as const, channel: 2 };
    gain.setDb(scope, -10);
    expect(gain.getDb(scope)).toBe(-10);
    await vi.advanceTimersByTimeAsync(100);
    expect(engine.getController()!.state.levels[2]).toBe(100);
    expect(gain.getDb(scope)).toBe(-10);
  });

  it('moves a level-linked partner by the same difference, leaves it at the top, and forgets links on disconnect', async () => {
    const c = engine.getController()!;
    const gain = createChannelGainModel(engine);
    const linking = createMorvikChannelLinking(engine);
    const out = (channel: number) => ({ kind: 'per-output' as const, channel });
    gain.setDb(out(4), -10);
    gain.setDb(out(5), -4);
    await vi.advanceTimersByTimeAsync(200);
    linking.setLevelLinked({ kind: 'per-output', pair: 2 }, true);
    expect(linking.isLevelLinked({ kind: 'per-output', pair: 2 })).toBe(true);
    gain.setDb(out(4), -8);
    await vi.advanceTimersByTimeAsync(200);
    expect([stepToDb(c.state.levels[4]!), stepToDb(c.state.levels[5]!)]).toEqual([-8, -2]);
    // At the top of the range the partner stays put; a reset that asks for no mirror moves one output only.
    gain.setDb(out(5), 0);
    await vi.advanceTimersByTimeAsync(200);
    gain.setDb(out(4), -6);
    await vi.advanceTimersByTimeAsync(200);
    expect([stepToDb(c.state.levels[4]!), stepToDb(c.state.levels[5]!)]).toEqual([-6, 0]);
    gain.setDb(out(4), -20, { mirrorLevelLink: false });
    await vi.advanceTimersByTimeAsync(200);
    expect(stepToDb(c.state.levels[5]!)).toBe(0);
    engine.detach();
    expect(linking.isLevelLinked({ kind: 'per-output', pair: 2 })).toBe(false);
  });

  it('mirrors phase and delay writes to the partner of a bridged pair', async () => {
    const c = engine.getController()!;
    const bridged = c.setBridgedPair(0, true);
    await vi.advanceTimersByTimeAsync(500);
    expect(await bridged).toBe(true);
    expect(c.pairLinks.isLinked('per-output', 0)).toBe(true);
    createPhaseModel(engine).setInverted({ kind: 'per-output', channel: 0 }, true);
    createDelayModel(engine).setSamples({ kind: 'per-output', channel: 1 }, 480);
    await vi.advanceTimersByTimeAsync(200);
    expect(c.state.phases.slice(0, 3)).toEqual([true, true, false]);
    expect(c.state.delays.slice(0, 3)).toEqual([500, 500, 0]);
  });

  it('sends only the changed crossover leg and derives the mode', async () => {
    const c = engine.getController()!;
    const xo = createXoverModel(engine);
    const scope = { kind: 'per-output' as const, channel: 0 };
    xo.setLpf(scope, { bypass: true });
    await vi.advanceTimersByTimeAsync(200);
    expect(c.state.xover[0].mode).toBe(1);
    xo.setHpf(scope, { freq: 90, slope: 24 });
    await vi.advanceTimersByTimeAsync(200);
    expect(c.state.xover[0]).toMatchObject({ mode: 1, hiFreq: 90, hiSlope: 24 });
  });

  it('an output’s response curve follows its crossover: a 2,500 Hz 12 dB/oct high-pass, then bypassed', async () => {
    const xo = createXoverModel(engine);
    const eq = createEqChain(engine);
    const scope = { kind: 'per-output' as const, channel: 2 };
    xo.setLpf(scope, { bypass: true });
    xo.setHpf(scope, { freq: 2500, slope: 12 });
    await vi.advanceTimersByTimeAsync(200);
    const flat = eq.getCurve(scope, [20000]).magnitudeDb[0];
    const at = (f: number) => eq.getCurve(scope, [f]).magnitudeDb[0] - flat;
    expect(at(2500)).toBeCloseTo(-3.01, 1);
    expect(at(625)).toBeCloseTo(-24.1, 0);
    xo.setHpf(scope, { bypass: true });
    await vi.advanceTimersByTimeAsync(2000);
    expect(at(625)).toBeCloseTo(0, 1);
  });

  it('routes by the variant’s inputs and writes a row', async () => {
    const routing = createRoutingModel(engine);
    expect(routing.colLabels).toEqual(['IN 1', 'IN 2', 'IN 3', 'IN 4', 'S/PDIF L', 'S/PDIF R']);
    routing.setWeight(3, 4, 55);
    await vi.advanceTimersByTimeAsync(100);
    expect(routing.getMatrix()[3][4]).toBe(55);
  });
});
