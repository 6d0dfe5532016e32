import { describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import { CaptureRunner, type OemSequenceSegment } from './captureRunner';
import { classifyOemFailure } from './captureRoutines';
import { fakeCaptureDsp } from './testing/fakeCaptureDsp';
import { fakeCaptureServices, PC_AUDIO } from './testing/fakeCaptureServices';
import { EMIT_AT, type HeadUnitCar, withHeadUnit } from './testing/fakeHeadUnit';

const HEAD_UNIT = Object.freeze({ ...PC_AUDIO, sourceMode: 'headUnit', loopbackChannel: null });
const SPEAKERS = [
  { channelIndex: 0, label: 'Tweeter left', speakerType: 'TweeterFL' },
  { channelIndex: 1, label: 'Tweeter right', speakerType: 'TweeterFR' },
  { channelIndex: 2, label: 'Sub', speakerType: 'Subwoofer' },
];
/** Tweeter left 120 samples after the emit reference, tweeter right 96, the sub 300. */
const CAR: HeadUnitCar = { arrivals: { 0: 120, 1: 96, 2: 300 } };

function rig(car: HeadUnitCar = CAR, audio: object = HEAD_UNIT) {
  const dsp = fakeCaptureDsp(3);
  const services = fakeCaptureServices(dsp, async () => {
    throw new Error('no PC sweep in a head-unit run');
  });
  const unit = withHeadUnit(services.s, dsp, car);
  const workspace = createWorkspaceStore();
  const runner = new CaptureRunner({
    workspace,
    audioConfig: () => audio,
    speakers: () => SPEAKERS,
    dspApi: () => dsp,
    services: services.s,
  });
  return { dsp, runner, unit, workspace, original: JSON.stringify(dsp.outputs) };
}

/** The reference in every other cycle, the right tweeter between. */
const SEGMENTS: OemSequenceSegment[] = [
  { channelIndex: 0, reference: true, targetId: 'out-1' },
  { channelIndex: 1, targetId: 'out-2' },
  { channelIndex: 0, reference: true },
];

type Ref = { relativeArrivalSamples?: number; kind: string; channelIndex: number; clockDrift?: object };
const refOf = (r: object) => (r as { timingReference: unknown }).timingReference as Ref;

describe('the head-unit sequence of the capture runner', () => {
  it('switches the outputs between the cycles and puts every segment on one time reference, drift corrected', async () => {
    const { dsp, runner, unit, workspace, original } = rig({ ...CAR, driftPerCycle: 20 });
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const result = await runner.runOemSequence({
      segments: SEGMENTS,
      expectedBinding: dsp.binding() as never,
      measurementRun: { runId: 'run-1', eqGeneration: 2 },
    });
    // the host got the program, one cycle per segment, and the flags of each segment
    expect(unit.calls[0]).toMatchObject({
      count: 3,
      referenceSegments: [true, false, true],
      subwooferSegments: [false, false, false],
      spareCycles: 25,
      startFreq: 20,
      endFreq: 20000,
      sweepLengthSamples: 576000,
      sweepSampleRate: 48000,
      cycleLengthSamples: 1104000,
      inputDevice: 'in',
      micChannels: [0],
    });
    // each cycle heard only its own segment's output; every cycle was confirmed
    expect(unit.openDuring).toEqual([[0], [1], [0]]);
    expect(unit.continued).toHaveLength(3);
    // the references drifted 40 samples over two cycles: the right tweeter gets the 20 of its cycle taken off
    expect(result.driftPlan).toMatchObject({ applied: true, reason: 'interpolated', totalDriftSamples: 40 });
    expect(result.records.map((r) => refOf(r).relativeArrivalSamples)).toEqual([120, 96, 120]);
    expect(refOf(result.records[1])).toMatchObject({
      kind: 'acoustic-sequence',
      channelIndex: 0,
      clockDrift: { correctionSamples: 20, bracketed: true, bracketFraction: 0.5 },
    });
    expect(result.records.map((r) => [r.name, r.measurementStage])).toEqual([
      ['OEM Tweeter left (reference)', 'timing'],
      ['OEM Tweeter right', 'timing'],
      ['OEM Tweeter left (reference)', 'timing-reference'],
    ]);
    expect(Object.keys(result.targetRecords)).toEqual(['out-1', 'out-2']);
    expect(result.referenceRecords).toHaveLength(2);
    expect(workspace.getState().workspace.records).toHaveLength(3);
    expect(info).toHaveBeenCalledWith('[OEMSeq] clock drift over 2 reference cycles: 0.83 ms (18.1 ppm)');
    // the amplifier is back as it was, nothing muted
    expect(JSON.stringify(dsp.outputs)).toBe(original);
    expect(runner.getState()).toMatchObject({ busy: false, phase: 'idle' });
    info.mockRestore();
  });

  it('a single reference applies no drift correction', async () => {
    const { dsp, runner } = rig({ ...CAR, driftPerCycle: 20 });
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const result = await runner.runOemSequence({
      segments: SEGMENTS.slice(0, 2),
      expectedBinding: dsp.binding() as never,
    });
    expect(result.driftPlan).toMatchObject({ applied: false, reason: 'single-reference' });
    expect(result.records.map((r) => refOf(r).relativeArrivalSamples)).toEqual([120, 116]);
    vi.restoreAllMocks();
  });

  it.each<[string, Partial<HeadUnitCar>, object | undefined, OemSequenceSegment[] | undefined, string, string | null]>([
    [
      'references drifting 60 ms',
      { driftPerCycle: 1440 },
      undefined,
      undefined,
      'The head unit clock drifted by 60.0 ms during the sequence (limit 50 ms).',
      'RTA_SWEEP_INVALID',
    ],
    [
      'a host that returns fewer segments',
      { returned: (n) => n - 1 },
      undefined,
      undefined,
      'The head unit sequence returned 2 segments instead of 3.',
      'RTA_SWEEP_INVALID',
    ],
    [
      'the PC as source',
      {},
      PC_AUDIO,
      undefined,
      'The OEM radio sequence needs the head unit as the signal source.',
      'RTA_OEM_SOURCE_REQUIRED',
    ],
    ['no segments', {}, undefined, [], 'No segment of the OEM radio sequence is planned.', null],
    [
      'a segment without a speaker',
      {},
      undefined,
      [{ channelIndex: 0, reference: true }, { channelIndex: 5 }],
      'OEM segment 2 has no speaker on its output.',
      null,
    ],
    [
      'a program the host did not find',
      { failure: 'No   OEM sync marker found in the recording' },
      undefined,
      undefined,
      'No   OEM sync marker found in the recording',
      'RTA_SWEEP_NO_REFERENCE',
    ],
  ])('%s fails with what happened; the amplifier is back as it was', async (_, car, audio, segments, text, code) => {
    const { dsp, runner, original } = rig({ ...CAR, ...car }, audio);
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const error = await runner
      .runOemSequence({ segments: segments ?? SEGMENTS, expectedBinding: dsp.binding() as never })
      .catch((e: unknown) => e);
    expect(describeError(error)).toBe(text);
    if (code) expect(error).toMatchObject({ code });
    expect(runner.getState()).toMatchObject({ busy: false, phase: 'error', error: text });
    expect(JSON.stringify(dsp.outputs)).toBe(original);
    vi.restoreAllMocks();
  });

  it('says it in German for a German user', async () => {
    const { dsp, runner } = rig({ ...CAR, returned: () => 1 });
    await i18n.changeLanguage('de');
    try {
      const error = await runner
        .runOemSequence({ segments: SEGMENTS, expectedBinding: dsp.binding() as never })
        .catch((e: unknown) => e);
      expect(describeError(error)).toBe('Die Radio-Sequenz lieferte 1 Segmente statt 3.');
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('a cancel between the cycles stops the sequence and restores the outputs unmuted', async () => {
    let runner: CaptureRunner | null = null;
    const r = rig({ ...CAR, afterCycle: (k) => k === 0 && runner!.cancel() });
    runner = r.runner;
    const error = await r.runner
      .runOemSequence({ segments: SEGMENTS, expectedBinding: r.dsp.binding() as never })
      .catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'RTA_CAPTURE_CANCELLED' });
    // the next segment's outputs were never opened after the cancel
    expect(r.unit.openDuring.flat()).not.toContain(1);
    expect(JSON.stringify(r.dsp.outputs)).toBe(r.original);
    expect(r.dsp.mutes()).toEqual([false, false, false]);
    expect(r.workspace.getState().workspace.records).toEqual([]);
  });

  it('a head-unit sweep of a subwoofer keeps only its phase, on the acoustic-sequence reference', async () => {
    const { dsp, runner, unit } = rig();
    const record = await runner.runCapture({
      channelIndex: 2,
      phaseOnly: true,
      expectedBinding: dsp.binding() as never,
      measurementRun: { eqGeneration: 3 },
      throwOnError: true,
    });
    expect(unit.calls[0]).toMatchObject({
      count: 1,
      referenceSegments: [false],
      subwooferSegments: [true],
      spareCycles: 27,
    });
    expect(record).toMatchObject({ impulse: null, loopbackImpulse: null });
    expect(refOf(record!)).toEqual({
      kind: 'acoustic-sequence',
      generation: 3,
      contextId: expect.stringMatching(/^oem-sequence:.+:\{"model":7/),
      channelIndex: 2,
      frameOffsetSamples: EMIT_AT,
    });
    expect(record!.capture).toMatchObject({
      lengthSamples: 576000,
      averages: 1,
      stimulus: { playback: 'external-head-unit', generatorGuard: { sync: 'multiband-marker' } },
    });
    // a speaker's head-unit sweep carries its arrival
    const tweeter = await runner.runCapture({ channelIndex: 1, expectedBinding: dsp.binding() as never });
    expect(refOf(tweeter!).relativeArrivalSamples).toBe(96);
  });
});

describe('whether the head-unit sequence is offered', () => {
  it('by the given host services, else by the window host signal service the routines fall back to', () => {
    const { runner } = rig();
    expect(runner.oemSequenceSupported()).toBe(true);
    const without = fakeCaptureServices(fakeCaptureDsp(1), async () => {
      throw new Error('unused');
    });
    const bare = (services?: typeof without.s) =>
      new CaptureRunner({
        workspace: createWorkspaceStore(),
        audioConfig: () => HEAD_UNIT,
        speakers: () => SPEAKERS,
        dspApi: () => null,
        services,
      });
    expect(bare(without.s).oemSequenceSupported()).toBe(false);
    expect(bare().oemSequenceSupported()).toBe(true);
  });
});

describe('a failed head-unit sequence says why', () => {
  const segments = [
    { channelIndex: 0, reference: true },
    { channelIndex: 2, role: 'subwoofer' },
  ];
  it.each([
    ['No trustworthy OEM sync marker', 'RTA_SWEEP_NO_REFERENCE'],
    ['the oem  sync\tmarker disappeared after cycle 1', 'RTA_SWEEP_NO_REFERENCE'],
    ['SNR too low in cycle 2', 'RTA_SWEEP_SUB_SIGNAL_MISSING'],
    ['snr too low in Cycle 1', 'RTA_SWEEP_LOW_SNR'],
    ['disk full', undefined],
  ])('%s', (message, code) => {
    expect((classifyOemFailure(new Error(message), segments) as { code?: string }).code).toBe(code);
  });
});
