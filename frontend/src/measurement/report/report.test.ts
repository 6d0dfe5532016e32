import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { MeasurementRecord } from '@/measurement/spine/workspace';
import {
  arrivalMs,
  buildMeasurementReport,
  eqBandCount,
  filterSummary,
  reportChartWindow,
  reportExplanations,
} from './report';

const t = createUiTranslator('en');
const tr = (key: string, values?: Record<string, unknown>) => t.t(key, values ?? {});

const impulse = Array.from({ length: 1000 }, (_, i) => (i === 480 ? 0.2 : i === 500 ? 1 : 0));
const loopback = [1, 0, 0];

function run(extra: Record<string, unknown> = {}) {
  return {
    runId: 'run-7',
    createdAt: '2026-12-01T10:00:00Z',
    updatedAt: '2026-12-01T11:00:00Z',
    requiredChannels: [
      { id: 'out-1', label: 'Woofer L', role: 'speaker', channelIndexes: [0] },
      { id: 'out-2', label: 'Tweeter L', role: 'speaker', channelIndexes: [1] },
      { id: 'out-3', label: 'Sub', role: 'subwoofer', channelIndexes: [2] },
    ],
    draft: { vehicleName: 'Golf 8', targetCurveId: 'zuno', levelDbfs: -12, workshop: { eqStrategy: 'flank' } },
    pipeline: { recipeId: 'production', history: [] },
    timing: {
      solution: {
        channels: [
          {
            channelIndex: 0,
            delayMs: 1.234,
            delayEstimated: true,
            delayEstimateConfidence: 'low',
            hpf: { freq: 80.4, slope: 24 },
            lpf: { freq: 2500, slope: 24, bypass: true },
          },
          {
            channelIndex: 1,
            delayMs: 0,
            polarityInverted: true,
            eqBands: [{ freq: 3000, gain: 0, q: 0.7, mode: 'Allpass' }],
          },
          { channelIndex: 2, delayMs: 0.5 },
        ],
        diagnostics: {
          weakestTransitionId: '0:1',
          frontPolarity: {
            confidenceMarginDb: 2.4,
            handoffs: [
              { transitionId: '0:1', lowChannelIndex: 0, highChannelIndex: 1, polarityMarginDb: 1.2 },
              { transitionId: '1:0', lowChannelIndex: 1, highChannelIndex: 0, polarityMarginDb: 0.4 },
            ],
          },
          subAttachments: [{ subChannelIndex: 2, wooferChannelIndex: 0, relationMs: 2.0, frontWaitMs: 0 }],
        },
      },
    },
    eq: { preview: null },
    lrMatch: {
      applied: false,
      preview: null,
      analysis: { strongestOpposition: { frequencyHz: 120.4, spreadDb: 5.9 } },
    },
    polarityCheck: { result: null },
    ...extra,
  };
}

const records = [
  {
    id: 'm1',
    kind: 'sweep',
    channelIndex: 0,
    name: 'Woofer L vor EQ',
    freq: [100, 1000],
    magnitude: [-3, -6],
    micCalName: '',
  },
  {
    id: 'm2',
    kind: 'sweep',
    channelIndex: 0,
    capture: { measurementRun: { stage: 'timing' } },
    impulse,
    loopbackImpulse: loopback,
    sampleRate: 48000,
  },
] as unknown as MeasurementRecord[];

describe('report helpers', () => {
  it.each([
    [{ freq: 80.4, slope: 24 }, 'HP', 'HP 80 Hz/24 dB'],
    [{ freq: 2500, slope: 24, bypass: true }, 'LP', 'LP —'],
    [{ freq: Number.NaN, slope: 24 }, 'HP', 'HP —'],
    [{ freq: 100, slope: 0 }, 'HP', 'HP —'],
    [null, 'LP', 'LP —'],
  ] as const)('%j reads %s', (filter, side, out) => {
    expect(filterSummary(filter, side)).toBe(out);
  });

  it('counts bands above 0.05 dB and all-pass bands, plus the solution’s other all-passes', () => {
    const bands = [
      { freq: 100, gain: 0.04 },
      { freq: 200, gain: -0.06 },
      { freq: 300, gain: 0, mode: 'Allpass', q: 0.7 },
    ];
    expect(eqBandCount(bands)).toBe(2);
    expect(
      eqBandCount(bands, [
        { freq: 300.3, mode: 'Allpass', q: 0.7005 },
        { freq: 900, mode: 'Allpass' },
      ]),
    ).toBe(3);
  });

  it('reads the arrival from the first sample above 0.15 of the peak after the loopback peak', () => {
    expect(arrivalMs({ impulse, loopbackImpulse: loopback, sampleRate: 48000 })).toBeCloseTo(10, 9);
    expect(arrivalMs({ impulse, sampleRate: 48000 })).toBeNull();
    expect(arrivalMs({ impulse: [0, 1e-10], loopbackImpulse: loopback })).toBeNull();
  });

  it('opens the chart window 5 dB above the peak, 65 dB deep', () => {
    expect(reportChartWindow([{ freq: [10, 100], magnitude: [20, -7.5] }])).toEqual({ top: 0, bottom: -65 });
    expect(reportChartWindow([null])).toBeNull();
  });
});

describe('measurement report', () => {
  it('is null without a run id or required channels', () => {
    expect(buildMeasurementReport({ runId: '', requiredChannels: [] }, [])).toBeNull();
    expect(buildMeasurementReport({ runId: 'x' }, [])).toBeNull();
  });

  it('fills the channel rows from the timing solution and the workspace records', () => {
    const report = buildMeasurementReport(run(), records)!;
    expect(report).toMatchObject({
      runId: 'run-7',
      createdAt: '2026-12-01T11:00:00Z',
      vehicleName: 'Golf 8',
      eqStrategy: 'flank',
      levelDbfs: -12,
      subTimingNote: 'allpass',
      micCalibrated: false,
      weakestTransition: '0:1',
      lrOpposition: null,
      lrMatchNote: null,
    });
    expect(report.channels[0]).toMatchObject({
      label: 'Woofer L',
      delayMs: 1.234,
      delayEstimated: true,
      delayEstimateConfidence: 'low',
      hpf: 'HP 80 Hz/24 dB',
      lpf: 'LP —',
      before: { freq: [100, 1000], magnitude: [-3, -6] },
    });
    expect(report.channels[0].arrivalMs).toBeCloseTo(10, 9);
    expect(report.channels[1]).toMatchObject({ polarityInverted: true, eqBandCount: 1, arrivalMs: null });
  });

  it('reads each channel of the hub (an id, no output list) from its own output', () => {
    const report = buildMeasurementReport(
      run({
        requiredChannels: [
          { id: 'out-1', label: 'Woofer L', role: 'speaker' },
          { id: 'out-2', label: 'Tweeter L', role: 'speaker' },
          { id: 'out-3', label: 'Sub', role: 'subwoofer' },
        ],
      }),
      records,
    )!;
    expect(report.channels.map((c) => [c.channelIndex, c.delayMs, c.polarityInverted])).toEqual([
      [0, 1.234, false],
      [1, 0, true],
      [2, 0.5, false],
    ]);
  });

  it('explains: polarity margins with the ambiguous ones, the unchecked handoffs, sub relation, L/R opposition from 6 dB', () => {
    const report = buildMeasurementReport(run(), records)!;
    const sentences = reportExplanations(report, tr);
    expect(sentences[0]).toMatch(/^Delays: the DSP can only delay/);
    expect(sentences).toContain(
      'Polarity margins at the handoffs: Woofer L → Tweeter L: 1.2 dB (ambiguous), Tweeter L → Woofer L: 0.4 dB (ambiguous) — the gate is 2.4 dB.',
    );
    expect(sentences.find((s) => s.startsWith('The polarity check did not run'))).toContain(
      'Woofer L → Tweeter L, Tweeter L → Woofer L',
    );
    expect(sentences.find((s) => s.includes('is solved'))).toBe(
      'Sub is solved 2.00 ms from Woofer L, written 0.73 ms; its delay is 0.50 ms.',
    );
    expect(sentences.some((s) => s.includes('oppose'))).toBe(false);
    expect(sentences).toContain(
      'No microphone calibration was used for the measurements before EQ: the absolute response is only as flat as the microphone.',
    );
    const opposed = buildMeasurementReport(
      run({
        lrMatch: {
          applied: false,
          preview: null,
          analysis: { strongestOpposition: { frequencyHz: 120.4, spreadDb: 6 } },
        },
      }),
      records,
    )!;
    expect(reportExplanations(opposed, tr).some((s) => s.includes('120 Hz (6.0 dB'))).toBe(true);
  });

  it('says when the written sub relation differs from the solved one by more than 0.02 ms', () => {
    const withWritten = (subDelay: number) => {
      const r = run();
      const sol = (r.timing as { solution: { channels: { channelIndex: number; delayMs: number }[] } }).solution;
      sol.channels[0].delayMs = 2 + subDelay;
      sol.channels[2].delayMs = subDelay;
      return reportExplanations(buildMeasurementReport(r, records)!, tr).find((s) => s.includes('is solved'))!;
    };
    expect(withWritten(0.05)).toContain('2.00 ms');
    const differs = (() => {
      const r = run();
      const sol = (r.timing as { solution: { channels: { channelIndex: number; delayMs: number }[] } }).solution;
      sol.channels[0].delayMs = 2.05;
      sol.channels[2].delayMs = 0;
      return reportExplanations(buildMeasurementReport(r, records)!, tr).find((s) => s.includes('is solved'))!;
    })();
    expect(differs).toContain('written 2.05 ms');
    const plain = (() => {
      const r = run();
      const sol = (r.timing as { solution: { channels: { channelIndex: number; delayMs: number }[] } }).solution;
      sol.channels[0].delayMs = 2.01;
      sol.channels[2].delayMs = 0;
      return reportExplanations(buildMeasurementReport(r, records)!, tr).find((s) => s.includes('is solved'))!;
    })();
    expect(plain).not.toContain('written');
  });
});

describe('computed after-curves', () => {
  const proposalRun = (proposal: Record<string, unknown>) =>
    run({ eq: { preview: { channels: { 0: { channelIndex: 0, ...proposal } } } } });
  const calls: unknown[] = [];
  const solver = {
    previewEq: (proposal: Record<string, unknown>, basis: Record<string, unknown> | null, set: unknown) => {
      calls.push([basis?.id, set]);
      if (proposal.broken) throw new Error('no basis');
      return { freq: [100, 1000], beforeDb: [-3, -6], predictedDb: [-4, -5] };
    },
    crossoverDb: (_f: readonly number[], c: { hpf?: unknown }) =>
      (c.hpf as { freq: number }).freq > 80 ? [-3, 0] : [0, 0],
  };

  it('evaluates the proposal on its basis, adds the written crossover and the written-over-measured level', () => {
    const bands = { filters: [{ freq: 1000, gain: -2, q: 1 }] };
    const report = buildMeasurementReport(
      proposalRun({ outputLevelTargetDb: 2, levelAdjustmentDb: 1.5, hardwareFilterSet: bands }),
      records,
      undefined,
      solver,
    )!;
    // measured at 2 − 1.5 = 0.5 dB, written at 2 dB: +1.5 dB; the 80.4 Hz high-pass takes 3 dB at 100 Hz
    expect(report.channels[0].after).toEqual({ freq: [100, 1000], magnitude: [-5.5, -3.5] });
    expect(report.channels[0].before).toEqual({ freq: [100, 1000], magnitude: [-3, -6] });
    expect(calls.at(-1)).toEqual(['m1', { filters: bands.filters }]);
    expect(report.channels[1].after).toBeNull(); // no proposal for this channel
  });

  it('takes the measured level from the named basis record, and a failing evaluation leaves no after-curve', () => {
    const named = [
      ...records,
      { id: 'basis', channelIndex: 0, freq: [100], magnitude: [0], channelState: { gainDb: -1 } },
    ] as unknown as MeasurementRecord[];
    const report = buildMeasurementReport(
      proposalRun({ recordId: 'basis', outputLevelTargetDb: 2 }),
      named,
      undefined,
      solver,
    )!;
    expect(report.channels[0].after?.magnitude).toEqual([-4, -2]); // written 2 over measured −1: +3 dB
    const broken = buildMeasurementReport(
      proposalRun({ broken: true, outputLevelTargetDb: 2 }),
      records,
      undefined,
      solver,
    )!;
    expect(broken.channels[0].after).toBeNull();
    expect(broken.channels[0].before).toEqual({ freq: [100, 1000], magnitude: [-3, -6] });
  });
});
