/**
 * The phone's input EQ measurement on the simulated amplifier: the fake USB
 * audio plug-in delivers synthetic pink noise shaped by a known head-unit
 * response and by the input EQ the amplifier applies at that moment, so the
 * verification pass hears the bands the measurement wrote.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installNativeRegistry, type FakeNative, type UsbAudioStream } from '@/compact';
import { memoryKeyValueStorage } from '@/platform';
import { peqResponseDb } from '@/tuning';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { EqBandDraft } from '@/devices/zuno/qz/wizard/steps';
import { registerDeferredInputRestore } from '@/sessions';
import { normalizeBands, pendingChannel, type measureInputEq } from '@/devices/zuno/qz/wizard/inputEqRun';
import { INCOMPLETE_KEY, WizardInputEqMeasurement, type InputEqDraft } from './inputEq';
import { PERMISSION_DENIED_KEY } from './inputTiming';
import { fakeUsbAudio } from './testing/measureSteps';
import { PEAK_DB, PEAK_HZ, RATE, wireHeadUnitNoise } from './testing/headUnitNoise';

let rig: EngineRig;
let fake: FakeNative;
let stream: UsbAudioStream;
let drafts: InputEqDraft[];
let applied: Map<number, EqBandDraft[]>;
let bypassed: Map<number, boolean>;

function wire(seconds = 8) {
  const wired = wireHeadUnitNoise(rig, stream, fake, seconds);
  applied = wired.applied;
  bypassed = wired.bypassed;
  return wired.captures;
}

beforeEach(async () => {
  vi.useFakeTimers();
  for (const level of ['info', 'warn', 'log', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  rig = await openEngineRig();
  await attachAndSettle(rig);
  ({ fake, stream } = fakeUsbAudio(RATE));
  installNativeRegistry(fake.registry);
  drafts = [];
});

afterEach(async () => {
  installNativeRegistry();
  await closeEngineRig(rig);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const storage = () => {
  const s = memoryKeyValueStorage();
  s.setItem('zuno-wizard-input-eq-measurement', JSON.stringify({ captureSeconds: 6, channelLink: 'auto' }));
  return s;
};
const controller = () =>
  new WizardInputEqMeasurement(stream, (d) => drafts.push(d), { storage: storage(), log: { info() {}, error() {} } });
const params = () => ({ engine: rig.engine, channels: [0], sensitivities: [0, 0], analogType: 'highlevel' as const });

describe('input EQ measurement over the USB audio return', () => {
  it('finds the head unit’s peak, corrects and verifies it, and hands the bands on at NEXT', async () => {
    const captures = wire();
    const eq = controller();
    const statuses = new Set<string>();
    eq.subscribe(() => statuses.add(eq.getSnapshot().status));
    await settle(eq.start(params()));
    const state = eq.getSnapshot();
    const [row] = state.results;
    expect(state.runError).toBeNull();
    expect(state.status).toBe('awaitingNext');
    expect(state.progress).toMatchObject({ stage: 'awaitingNext', percent: 100, pairs: 1 });
    expect([...statuses]).toEqual(expect.arrayContaining(['preparing', 'running', 'restoring', 'awaitingNext']));
    // Baseline and verification of the pair 0/1.
    expect(captures).toEqual([
      [0, 1],
      [0, 1],
    ]);

    // The measured response carries the peak: 1 kHz stands 6 dB above the band's median (the third-octave
    // smoothing of the analysis takes about 0.15 dB off it), well inside the 0.5 dB a verification may lose.
    const preview = row.preview!;
    const at = (hz: number) => preview.frequencies.findIndex((f) => f >= hz);
    const inside = preview.measured.filter((_, i) => preview.frequencies[i] >= 100 && preview.frequencies[i] <= 8000);
    const median = [...inside].sort((a, b) => a - b)[inside.length >> 1];
    expect(Math.abs(preview.measured[at(PEAK_HZ)] - median - PEAK_DB)).toBeLessThanOrEqual(0.3);
    // The bands cut it: their sum at 1 kHz undoes most of the peak, and the verification is flatter.
    const cut = peqResponseDb(
      row.bands.map((b) => ({ f0: b.freq, gainDb: b.gain, Q: b.q })),
      [PEAK_HZ],
    )[0];
    expect(cut).toBeLessThan(-PEAK_DB + 1.5);
    expect(row.passband!.lowHz).toBeLessThan(100);
    expect(row.passband!.highHz).toBeGreaterThan(8000);
    expect(row.afterDb!).toBeLessThan(row.beforeDb!);
    expect(row.status).toBe('verified');
    expect(row.comparison).toMatch(/^base: flat \d+f -?\d+\.\d \| verify: flat \d+f -?\d+\.\d$/);

    // Nothing reaches the draft before NEXT; the amplifier's own EQ is back.
    expect(drafts).toEqual([null]);
    expect(bypassed.get(0)).toBe(false);
    expect(applied.get(0)!.every((b) => b.gain === 0)).toBe(true);
    expect(stream.active).toBe(false);
    expect(await eq.restoreBeforeNext()).toBe(true);
    expect(eq.getSnapshot()).toMatchObject({ status: 'complete', progress: { stage: 'complete', percent: 100 } });
    expect(drafts.at(-1)).toEqual({ 0: row.bands });

    // A hand edit makes the input manual and the draft follows.
    const edited = row.bands.map((b, i) => (i === 0 ? { ...b, gain: -2 } : b));
    expect(eq.editBands(0, edited, [0])).toBe(true);
    expect(eq.getSnapshot().results[0].status).toBe('manual');
    expect(eq.getSnapshot().progress?.stage).toBe('manual');
    expect(drafts.at(-1)![0][0].gain).toBe(-2);
  }, 120_000);

  it('a refused recording permission starts nothing and changes nothing', async () => {
    fake.microphone = { state: 'denied', grantOnRequest: false };
    const captures = wire();
    const eq = controller();
    await settle(eq.start(params()));
    expect(eq.getSnapshot()).toMatchObject({ status: 'idle', runError: { key: PERMISSION_DENIED_KEY } });
    expect(captures).toEqual([]);
    expect(drafts).toEqual([]);
    expect(fake.calls).not.toContain('ZunoUsbAudio.start');
    expect(bypassed.size).toBe(0);
  });

  it('STOP during the capture ends the run aborted with the amplifier as it was; SKIP clears the draft', async () => {
    wire(60);
    const eq = controller();
    const run = eq.start(params());
    await settle(
      (async () => {
        while (eq.getSnapshot().status !== 'running' || !stream.active) await vi.advanceTimersByTimeAsync(50);
      })(),
    );
    expect(eq.locked).toBe(true);
    expect(eq.skip()).toBe(false);
    expect(eq.reset()).toBe(false);
    eq.stop();
    expect(eq.getSnapshot().status).toBe('stopping');
    await settle(run);
    expect(eq.getSnapshot()).toMatchObject({ status: 'awaitingNext', progress: { stage: 'aborted' } });
    expect(bypassed.get(0)).toBe(false);
    expect(stream.active).toBe(false);
    // NEXT does not take an aborted run.
    expect(await eq.restoreBeforeNext()).toBe(false);
    expect(eq.getSnapshot().status).toBe('cancelled');
    expect(eq.skip()).toBe(true);
    expect(eq.getSnapshot().status).toBe('idle');
    expect(drafts.at(-1)).toBeNull();
  }, 60_000);

  it('a silent input is an error of that input and the run ends incomplete', async () => {
    // Nothing arrives from the head unit: every block is silence.
    wire(8);
    const eq = controller();
    const original = stream.addSink.bind(stream);
    stream.addSink = (sink) =>
      original((block) => sink({ ...block, channels: block.channels.map((c) => new Float32Array(c.length)) }));
    await settle(eq.start(params()));
    const state = eq.getSnapshot();
    expect(state.status).toBe('awaitingNext');
    expect(state.progress?.stage).toBe('failed');
    expect(state.results[0].status).toBe('error');
    expect(state.runError).toEqual({ key: INCOMPLETE_KEY });
    expect(await eq.restoreBeforeNext()).toBe(false);
    expect(eq.getSnapshot().status).toBe('error');
  }, 60_000);

  it('a restore that could not be confirmed keeps the step locked until the deferred restore lands', async () => {
    const bands = normalizeBands([{ freq: 1000, gain: -5, q: 1 }]);
    let landed!: () => void;
    const measure = (async () => {
      landed = registerDeferredInputRestore({
        engine: rig.engine as never,
        hold: { release: () => undefined },
        slot: 0,
        retry: async () => undefined,
      }).settle;
      return {
        outcome: 'complete',
        draft: { 0: bands },
        channels: [{ ...pendingChannel(0), status: 'verified', bands, autoBands: bands }],
        error: null,
        restoreError: { key: 'app.wizard.oemLinearization.error.other', values: { error: 'link lost' } },
        restoreDeferred: true,
      };
    }) as unknown as typeof measureInputEq;
    const eq = new WizardInputEqMeasurement(stream, (d) => drafts.push(d), {
      storage: storage(),
      measure,
      log: { info() {}, error() {} },
    });
    await settle(eq.start(params()));
    expect(eq.getSnapshot()).toMatchObject({
      status: 'awaitingNext',
      restoreUnconfirmed: true,
      restoreError: { values: { error: 'link lost' } },
    });
    expect(eq.locked).toBe(true);
    expect(await eq.restoreBeforeNext()).toBe(false);
    expect(eq.skip()).toBe(false);
    expect(drafts).toEqual([null]);
    landed();
    expect(eq.getSnapshot()).toMatchObject({ restoreUnconfirmed: false, restoreError: null, runError: null });
    expect(eq.locked).toBe(false);
    expect(await eq.restoreBeforeNext()).toBe(true);
    expect(drafts.at(-1)).toEqual({ 0: bands });
  });
});
