import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createGuidedWrites, type MeasurementDevicePort } from '@/measurement';
import { runToPlanReady, runToTimingReady, timingSolution } from '@/measurement/spine/runFixtures';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import { guidedWritePort } from './guidedPorts';
import { type FakeWrite, FakeWritePort } from './testing/fakeWritePort';
import { createApplyRegistry } from './trials';

type Driver = { run: MeasurementRun; send: (type: string, payload?: Obj, extra?: Obj) => MeasurementRun };

/** The amplifier before the run's writes: a tuning of its own on every output. */
function amplifier() {
  const tuning = new FakeWritePort(3, 10);
  tuning.channels.forEach((c, i) => {
    c.outputLevel = -2 - i;
    c.delay = 10 * (i + 1);
    c.eqBands[2] = { freq: 63, gain: -1.5, q: 1.2, mode: 'Parametric' };
  });
  return tuning;
}

function writesFor(d: Driver, tuning: FakeWritePort) {
  const port = guidedWritePort({
    tuning,
    device: {} as MeasurementDevicePort,
    registry: createApplyRegistry(),
    ownerId: () => d.run.runId,
  });
  let n = 0;
  return createGuidedWrites({
    run: () => d.run,
    send: (type, payload, envelope) => d.send(type, payload, { ...envelope }),
    next: () => ++n,
    port,
    sleep: async () => undefined,
    now: () => '2026-01-01T00:00:00Z',
    labelOf: (i) => ['Woofer FL', 'Woofer FR', 'Sub'][i] ?? `OUT ${i + 1}`,
  });
}

const toTimingPreview = (delays: number[]) => {
  const d = runToTimingReady();
  d.send('timing-solution-previewed', { solution: timingSolution(d.run, delays) });
  return d;
};

const toEqPreview = () => {
  const d = runToPlanReady();
  d.send('eq-solution-previewed', {
    solution: {
      solutionId: 'eq-1',
      scope: 'eq-only',
      protectionRevision: 'prot-1',
      channels: {
        'out-1': { channelIndex: 0, filters: [{ mode: 'Parametric', freq: 150, gain: -4, q: 2 }] },
        'out-2': { channelIndex: 1, filters: [{ mode: 'Parametric', freq: 160, gain: -3, q: 2 }] },
      },
    },
  });
  return d;
};

/** Refuses the first write that matches, and takes every later one. */
const once = (test: (w: FakeWrite) => boolean) => {
  let refused = false;
  return (w: FakeWrite) => !refused && test(w) && (refused = true);
};

const EQ_TARGETS = [
  { channelIndex: 0, label: 'Woofer FL', bands: [{ mode: 'Parametric', freq: 150, gain: -4, q: 2 }] },
  { channelIndex: 1, label: 'Woofer FR', bands: [{ mode: 'Parametric', freq: 160, gain: -3, q: 2 }] },
];

afterEach(async () => {
  await i18n.changeLanguage('en');
});

describe('faults of the guided writes end in the stated restore', () => {
  const cases: {
    name: string;
    language: 'en' | 'de';
    make: () => Driver;
    /** Sets the fault on the amplifier and starts the write. */
    write: (d: Driver, tuning: FakeWritePort) => Promise<void>;
    message: string;
    /** Whether anything reached the amplifier before the fault. */
    touched: boolean;
  }[] = [
    {
      name: 'the timing write refused on the second output',
      language: 'en',
      make: () => toTimingPreview([1, 2, 0]),
      write: (d, tuning) => {
        tuning.refuse = once((w) => w.channel === 1 && w.op === 'delay');
        return writesFor(d, tuning).applyTiming();
      },
      message: 'The amplifier did not take the write: DSP write failed: delay on OUT 2 refused',
      touched: true,
    },
    {
      name: 'the timing write refused, told in German',
      language: 'de',
      make: () => toTimingPreview([1, 2, 0]),
      write: (d, tuning) => {
        tuning.refuse = once((w) => w.channel === 1 && w.op === 'delay');
        return writesFor(d, tuning).applyTiming();
      },
      message: 'Der Verstärker hat den Schreibvorgang nicht angenommen: DSP write failed: delay on OUT 2 refused',
      touched: true,
    },
    {
      name: 'the EQ write refused on the second output',
      language: 'en',
      make: toEqPreview,
      write: (d, tuning) => {
        tuning.refuse = once((w) => w.channel === 1 && w.op === 'eq');
        return writesFor(d, tuning).applyEqualization(EQ_TARGETS);
      },
      message: 'The amplifier did not take the write: DSP write failed: eq on OUT 2 refused',
      touched: true,
    },
  ];

  it.each(cases)('$name', async ({ language, make, write, message, touched }) => {
    await i18n.changeLanguage(language);
    const d = make();
    const tuning = amplifier();
    const before = JSON.stringify(tuning.channels);
    await write(d, tuning);
    const failed = d.run.history.find((h) => /-apply-failed$/.test(h.type));
    expect((failed?.payload as { error: { message: string } }).error.message).toBe(message);
    // whatever reached the amplifier was put back: no half-written settings, nothing muted
    expect(tuning.applied.length > 0).toBe(touched);
    expect(tuning.channels).toEqual(JSON.parse(before));
    expect(tuning.channels.every((c) => !c.muted)).toBe(true);
    expect(d.run.history.at(-1)?.type).toBe('restore-succeeded');
    expect(d.run.activeOperation).toBeNull();
  });
});
