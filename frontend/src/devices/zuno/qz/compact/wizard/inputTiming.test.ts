/**
 * The phone's input timing measurement on the simulated amplifier: the fake
 * USB audio plug-in delivers synthetic PCM of the head unit's timing sweep,
 * each routed channel shifted by where its input arrives plus the input delay
 * the amplifier applies now, so the verification pass hears what the
 * measurement wrote.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeNative, installNativeRegistry, UsbAudioStream, type FakeNative, type PcmBlock } from '@/compact';
import { oemSweep } from '@/measurement';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { PERMISSION_DENIED_KEY, WizardInputTimingMeasurement, type TimingDraft } from './inputTiming';
import { QZ_USB_AUDIO_NAMES } from './usbAudio';

const RATE = 48000;
const LEAD = RATE; // the sweep starts 1 s into the capture
const SWEEP = oemSweep(RATE);

interface Wiring {
  /** Arrival of each input at the head unit, 48 kHz samples (later positive). */
  arrival: number[];
  inverted?: number[];
}

let rig: EngineRig;
let fake: FakeNative;
let stream: UsbAudioStream;
let drafts: TimingDraft[];

/** The head unit starts its sweep with each capture; the amplifier returns the two routed inputs. */
function wire(wiring: Wiring, options: { stopAfterFrames?: number } = {}) {
  const captures: Array<{ routing: number[]; delays: number[] }> = [];
  const addSink = stream.addSink.bind(stream);
  stream.addSink = (sink: (block: PcmBlock) => void) => {
    addSink(sink);
    const [, left, right] = rig.sim.global.rtaRouting;
    const delays = [...rig.sim.activeSlot().inputDelay];
    captures.push({ routing: [left, right], delays });
    const shift = (input: number) => LEAD + wiring.arrival[input] + delays[input] / 2;
    const sign = (input: number) => (wiring.inverted?.includes(input) ? -1 : 1);
    const total = options.stopAfterFrames ?? 18 * RATE;
    queueMicrotask(() => {
      for (let from = 0; from < total; from += RATE) {
        const frames = Math.min(RATE, total - from);
        const pcm = new Float32Array(frames * 2);
        for (let i = 0; i < frames; i++) {
          const n = from + i;
          const a = n - shift(left);
          const b = n - shift(right);
          pcm[2 * i] = a >= 0 && a < SWEEP.length ? sign(left) * SWEEP[a] : 0;
          pcm[2 * i + 1] = b >= 0 && b < SWEEP.length ? sign(right) * SWEEP[b] : 0;
        }
        fake.emit('pcm', { data: Buffer.from(pcm.buffer).toString('base64'), channels: 2, seq: from / RATE });
      }
    });
  };
  return captures;
}

beforeEach(async () => {
  vi.useFakeTimers();
  for (const level of ['info', 'warn', 'log', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  rig = await openEngineRig();
  await attachAndSettle(rig);
  rig.sim.activeSlot().inputDelay.splice(0, 10, 5, 7, 9, 11, 0, 0, 0, 0, 0, 0);
  fake = createFakeNative('android');
  fake.usbAudioInputs = [{ id: 5, productName: 'ZUNO QZ Grand', channelCounts: [2], sampleRates: [RATE] }];
  installNativeRegistry(fake.registry);
  stream = new UsbAudioStream({ nameHints: QZ_USB_AUDIO_NAMES, log: { info: () => {}, warn: () => {} } });
  drafts = [];
});

afterEach(async () => {
  installNativeRegistry();
  await closeEngineRig(rig);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const params = {
  channels: [0, 1, 2],
  visibleAnalogInputs: 4,
  labels: ['FullRangeL', 'FullRangeR', 'SubL', 'SubR'],
  analogType: 'highlevel' as const,
};

describe('input timing measurement over the USB audio return', () => {
  it('finds each input’s arrival and polarity from the captured sweep, verifies it and hands the draft on', async () => {
    // Input 1 arrives 0.5 ms after the reference, input 2 ten samples before it and inverted.
    const captures = wire({ arrival: [0, 24, -10, 0], inverted: [2] });
    const timing = new WizardInputTimingMeasurement(stream, (d) => drafts.push(d));
    const states: string[] = [];
    timing.subscribe(() => states.push(timing.getSnapshot().status));
    await settle(timing.start({ ...params, engine: rig.engine }));
    const state = timing.getSnapshot();
    expect(state.error).toBeNull();
    expect(state.status).toBe('complete');
    expect(state.result?.referenceChannel).toBe(0);
    // 96 kHz delay samples: the reference waits for input 1 (24 @ 48 kHz), input 2 for 34.
    expect(state.result?.delays).toEqual({ 0: 48, 1: 0, 2: 68 });
    expect(state.result?.phases).toEqual({ 0: 0, 1: 0, 2: 180 });
    expect(state.result?.channels.every((c) => c.verificationErrorSamples === 0)).toBe(true);
    expect(drafts.at(-1)).toEqual({ delays: { 0: 48, 1: 0, 2: 68 }, phases: { 0: 0, 1: 0, 2: 180 } });
    expect(states[0]).toBe('running');
    // Two baseline captures, then two at the delays the measurement wrote.
    expect(captures.map((c) => c.routing)).toEqual([
      [0, 1],
      [0, 2],
      [0, 1],
      [0, 2],
    ]);
    expect(captures[2].delays.slice(0, 3)).toEqual([48, 0, 68]);
    // The amplifier's own delays are back, and the capture is closed.
    expect([...rig.sim.activeSlot().inputDelay].slice(0, 4)).toEqual([5, 7, 9, 11]);
    expect(stream.active).toBe(false);
    expect(fake.calls).toContain('ZunoUsbAudio.stop');
  }, 120_000);

  it('a refused recording permission starts nothing and changes nothing', async () => {
    fake.microphone = { state: 'denied', grantOnRequest: false };
    const captures = wire({ arrival: [0, 0, 0, 0] });
    const timing = new WizardInputTimingMeasurement(stream, (d) => drafts.push(d));
    await settle(timing.start({ ...params, engine: rig.engine }));
    expect(timing.getSnapshot()).toMatchObject({ status: 'error', errorKey: PERMISSION_DENIED_KEY });
    expect(captures).toEqual([]);
    expect(drafts).toEqual([]);
    expect(fake.calls).not.toContain('ZunoUsbAudio.start');
  });

  it('needs two connected inputs; STOP while it records ends it cancelled with the amplifier as it was', async () => {
    const timing = new WizardInputTimingMeasurement(stream, (d) => drafts.push(d));
    await timing.start({ ...params, channels: [1], engine: rig.engine });
    expect(timing.getSnapshot()).toMatchObject({ status: 'error', errorKey: 'wizard.inputDelay.needTwoInputs' });

    wire({ arrival: [0, 0, 0, 0] }, { stopAfterFrames: 3 * RATE });
    const run = timing.start({ ...params, engine: rig.engine });
    await settle(
      (async () => {
        while (timing.getSnapshot().progress?.stage !== 'baseline' || !stream.active)
          await vi.advanceTimersByTimeAsync(50);
      })(),
    );
    expect(timing.reset()).toBe(false);
    timing.stop();
    await settle(run);
    expect(timing.getSnapshot().status).toBe('cancelled');
    expect([...rig.sim.activeSlot().inputDelay].slice(0, 4)).toEqual([5, 7, 9, 11]);
    expect(stream.active).toBe(false);
    expect(timing.skip()).toBe(true);
    expect(drafts.at(-1)).toBeNull();
  }, 60_000);
});
