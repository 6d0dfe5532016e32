import { describe, expect, it } from 'vitest';
import type { MeasurementRecord } from '@/measurement/spine/workspace';
import {
  canWriteDelay,
  clampYZoom,
  defaultImpulseRange,
  impulseItems,
  impulseRows,
  impulseSummary,
  peakSampleAt,
  rangeTicks,
  tracePath,
  tracePoints,
  zoomRange,
  type ImpulseTimingAnalysis,
} from './impulseEditor';
import { alignSweepAndWedeln, pairOffset, workspacePlotTraces, type AlignmentEntry } from './plotTraces';
import { recipeErrors, recipeWarnings, sourceNodesOf, stagePanelOf } from './stagePanels';

const logFreqs = (lo: number, hi: number, n = 60) =>
  Array.from({ length: n }, (_, i) => lo * (hi / lo) ** (i / (n - 1)));

const PLOT_FREQ = logFreqs(20, 20000, 200);

/** A flat record at `level` dB on 200 points from 20 Hz to 20 kHz, named by its id. */
const plotRecord = (id: string, kind: 'sweep' | 'wedeln', level: number, extra: Record<string, unknown>) =>
  ({
    id,
    kind,
    channelIndex: 0,
    name: id.toUpperCase(),
    freq: PLOT_FREQ,
    magnitude: PLOT_FREQ.map(() => level),
    visible: true,
    sampleRate: 48000,
    ...extra,
  }) as unknown as MeasurementRecord;

function entry(id: string, kind: 'sweep' | 'wedeln', channelIndex: number | null, level: number, span = [40, 16000]) {
  const freq = logFreqs(span[0], span[1]);
  return {
    record: { id, kind, ...(channelIndex === null ? { speakerLabel: 'Door' } : { channelIndex }) },
    curve: { freq, db: freq.map((f) => level + Math.sin(Math.log(f))) },
  } as AlignmentEntry;
}

describe('sweep and Wedeln level alignment', () => {
  it('shifts each Wedeln onto its sweep, and one without a partner by the median of the others', () => {
    const a = alignSweepAndWedeln([
      entry('s0', 'sweep', 0, 80),
      entry('w0', 'wedeln', 0, 78),
      entry('s1', 'sweep', 1, 80),
      entry('w1', 'wedeln', 1, 77),
      entry('s2', 'sweep', 2, 80),
      entry('w2', 'wedeln', 2, 76),
      entry('w3', 'wedeln', 3, 70),
    ]);
    expect(a.mixed).toBe(true);
    expect(a.applied).toBe(true);
    expect(a.pairs).toHaveLength(3);
    expect(a.offsetsById.w0).toBeCloseTo(2, 6);
    expect(a.offsetsById.w1).toBeCloseTo(3, 6);
    expect(a.offsetsById.w2).toBeCloseTo(4, 6);
    expect(a.offsetsById.w3).toBeCloseTo(3, 6);
    expect(a.fallbackOffsetDb).toBeCloseTo(3, 6);
    expect(a.offsetsById.s0).toBeUndefined();
  });

  it('does not align curves that overlap by less than a third of an octave, nor a single kind', () => {
    expect(
      pairOffset(entry('s', 'sweep', 0, 80, [20, 1000]).curve, entry('w', 'wedeln', 0, 70, [1100, 8000]).curve),
    ).toBeNull();
    // 1000 … 1240 Hz is just under a third of an octave (1.26)
    expect(
      pairOffset(entry('s', 'sweep', 0, 80, [20, 1240]).curve, entry('w', 'wedeln', 0, 70, [1000, 8000]).curve),
    ).toBeNull();
    expect(
      pairOffset(entry('s', 'sweep', 0, 80, [20, 1300]).curve, entry('w', 'wedeln', 0, 70, [1000, 8000]).curve),
    ).not.toBeNull();
    const only = alignSweepAndWedeln([entry('w0', 'wedeln', 0, 70), entry('w1', 'wedeln', 1, 70)]);
    expect(only).toMatchObject({ mixed: false, applied: false, offsetsById: {} });
  });

  it('ignores points more than 30 dB under a curve maximum and pairs records without a channel by speaker label', () => {
    const s = entry('s', 'sweep', null, 80);
    const w = entry('w', 'wedeln', null, 75);
    // a deep notch far below the maximum in the sweep's top end leaves the usable range shorter, not the offset wrong
    (s.curve.db as number[]).splice(55, 5, 0, 0, 0, 0, 0);
    const a = alignSweepAndWedeln([s, w]);
    expect(a.pairs[0].group).toBe('speaker:Door');
    expect(a.offsetsById.w).toBeCloseTo(5, 6);
  });

  it('builds one trace per plotted record, lists records the view cannot show and moves the Wedeln trace', () => {
    const rec = (id: string, kind: 'sweep' | 'wedeln', level: number) =>
      plotRecord(id, kind, level, { phase: kind === 'sweep' ? PLOT_FREQ.map(() => 0) : [], impulse: null });
    const records = [rec('s', 'sweep', 90), rec('w', 'wedeln', 84)];
    const spl = workspacePlotTraces(records, ['s', 'w', 'gone'], {
      view: 'spl',
      series: {},
      colourOf: () => '#fff',
      rawLabel: 'raw',
    });
    expect(spl.traces.map((t) => t.label)).toEqual(['S', 'W']);
    expect(spl.alignment!.offsetsById.w).toBeCloseTo(6, 6);
    expect(spl.traces[1].series.values[100]).toBeCloseTo(90, 6);
    const phase = workspacePlotTraces(records, ['s', 'w'], {
      view: 'phase',
      series: {},
      colourOf: () => '#fff',
      rawLabel: 'raw',
    });
    expect(phase.skipped.map((r) => r.id)).toEqual(['w']);
    expect(phase.alignment).toBeNull();
  });

  it('adds the unfiltered curve of a record with filters as a second, dashed SPL trace while unfiltered display is on', () => {
    const cut = { id: 'fs', label: 'EQ', filters: [{ enabled: true, mode: 'Parametric', freq: 1000, gain: -6, q: 2 }] };
    const rec = (id: string, kind: 'sweep' | 'wedeln', level: number, filterSet: unknown = null) =>
      plotRecord(id, kind, level, { phase: PLOT_FREQ.map(() => 0), filterSet });
    const at1k = PLOT_FREQ.findIndex((f) => f >= 1000);
    const build = (records: MeasurementRecord[], o: { view?: 'spl' | 'phase'; raw?: boolean; filters?: boolean }) =>
      workspacePlotTraces(
        records,
        records.map((r) => r.id),
        {
          view: o.view ?? 'spl',
          series: o.filters === false ? { withFilters: false } : {},
          showUnfiltered: o.raw ?? true,
          colourOf: () => '#0af',
          rawLabel: 'unfiltered',
        },
      ).traces;
    const filtered = rec('s', 'sweep', 90, cut);
    const [eq, raw, ...more] = build([filtered], {});
    expect(more).toEqual([]);
    expect(eq).toMatchObject({ id: 's', label: 'S', dash: null });
    expect(eq.series.values[at1k]).toBeCloseTo(84, 0);
    expect(raw).toMatchObject({ id: 's:raw', recordId: 's', label: 'S · unfiltered', color: '#0af', dash: [5, 4] });
    expect(raw.series.values[at1k]).toBeCloseTo(90, 6);
    // only with filters, only in the SPL view, only while unfiltered display is on and filters are shown
    const cases: [string, MeasurementRecord[], Parameters<typeof build>[1], string[]][] = [
      ['no filter set', [rec('s', 'sweep', 90)], {}, ['s']],
      ['an empty filter set', [rec('s', 'sweep', 90, { id: 'e', filters: [] })], {}, ['s']],
      ['unfiltered display off', [filtered], { raw: false }, ['s']],
      ['filters not shown', [filtered], { filters: false }, ['s']],
      ['phase view', [filtered], { view: 'phase' }, ['s']],
    ];
    for (const [, records, o, ids] of cases) expect(build(records, o).map((t) => t.id)).toEqual(ids);
    const [plain] = build([filtered], { filters: false });
    expect(plain.series.values[at1k]).toBeCloseTo(90, 6);
    // a Wedeln record with filters moves onto the sweep's level together with its unfiltered curve
    const mixed = build([rec('a', 'sweep', 90), rec('w', 'wedeln', 80, cut)], {});
    const wRaw = mixed.find((t) => t.id === 'w:raw')!;
    expect(wRaw.series.values[0]).toBeCloseTo(mixed.find((t) => t.id === 'w')!.series.values[0], 0);
  });
});

describe('stage panels and recipe warnings', () => {
  it('maps stages to their panels', () => {
    expect(
      ['speakers', 'verify-sweep', 'sub-phase', 'match-lr', 'impulse', 'listen', 'average-measurement', 'write-eq'].map(
        stagePanelOf,
      ),
    ).toEqual([
      'speakers',
      'capture-sequence',
      'phase-tools',
      'match-lr',
      'impulse',
      'listen',
      'average-measurement',
      null,
    ]);
  });

  it('warns about impulse timing without a polarity check, and caches recipe errors per language', () => {
    expect(recipeWarnings({ stages: ['sweep', 'impulse'], graph: null })).toEqual([
      { code: 'no-polarity-check', i18nKey: 'rtaSuite.guided.recipeNoPolarityCheck' },
    ]);
    expect(recipeWarnings({ stages: ['sweep', 'impulse', 'polarity-check'], graph: null })).toEqual([]);
    const bad = { recipeId: 'x', stages: [] };
    const first = recipeErrors(bad, 'en');
    expect(first[0].code).toBe('empty');
    expect(recipeErrors(bad, 'en')).toBe(first);
    expect(recipeErrors(bad, 'de')).not.toBe(first);
  });

  it('finds a node’s sources: configured, else its single upstream, looking through use and average nodes', () => {
    const graph = {
      start: 'a',
      nodes: [
        { id: 'a', stageId: 'sweep', x: 0, y: 0 },
        { id: 'b', stageId: 'sweep', x: 0, y: 0 },
        { id: 'avg', stageId: 'average-measurement', x: 0, y: 0, config: { sources: ['a', 'b'] } },
        { id: 'use', stageId: 'use-measurement', x: 0, y: 0 },
        { id: 'two', stageId: 'impulse', x: 0, y: 0 },
      ],
      edges: [
        { id: 'e1', from: 'avg', to: 'use' },
        { id: 'e2', from: 'a', to: 'two' },
        { id: 'e3', from: 'b', to: 'two' },
      ],
    };
    expect(sourceNodesOf(graph, 'avg')).toEqual(['a', 'b']);
    expect(sourceNodesOf(graph, 'use')).toEqual(['a', 'b']);
    expect(sourceNodesOf(graph, 'two')).toEqual([]);
    expect(sourceNodesOf(null, 'two')).toEqual([]);
  });
});

describe('impulse editor', () => {
  const analysis = (over: Partial<ImpulseTimingAnalysis> = {}): ImpulseTimingAnalysis => ({
    sampleRate: 48000,
    peakSample: 480,
    arrivalMs: 5,
    automaticPeakValue: 0.5,
    referencePeakSample: 100,
    polaritySign: 1,
    manualPeakApplied: false,
    ...over,
  });

  it('labels, keys and colours the items and skips records without an impulse', () => {
    const items = impulseItems([
      { id: 'r1', impulse: [0, 1], speakerLabel: 'Tweeter L', speakerType: 'TweeterL' },
      { impulse: [1] },
      { impulse: [0, 1], channelIndex: 4, speakerType: 'SubFront' },
      { impulse: [0, 1], name: 'Mid R' },
    ]);
    expect(items.map((i) => [i.key, i.label, i.color, i.phaseOnly])).toEqual([
      ['r1', 'Tweeter L', '#65a7ff', false],
      ['4:2', 'CH 5', '#53d18c', true],
      ['record:3', 'Mid R', '#ff7442', false],
    ]);
    expect(impulseItems([{ impulse: [0, 1], channelIndex: 4 }], null, (n) => `Kanal ${n}`)[0].label).toBe('Kanal 5');
  });

  it('measures each record against the latest arrival and sums up the span', () => {
    const items = impulseItems([
      { id: 'a', impulse: [0, 1] },
      { id: 'b', impulse: [0, 1] },
      { id: 'c', impulse: [0, 1] },
    ]);
    const by: Record<string, ImpulseTimingAnalysis | null> = {
      a: analysis({ arrivalMs: 2 }),
      b: analysis({ arrivalMs: 3.5, polaritySign: -1, manualPeakApplied: true }),
      c: null,
    };
    const rows = impulseRows(items, (r) => by[r.id as string]);
    expect(rows.map((r) => [r.delayMs, r.polarity, r.manual])).toEqual([
      [1.5, '+', false],
      [0, '−', true],
      [null, '?', false],
    ]);
    expect(impulseSummary(rows)).toEqual({ count: 2, spanMs: 1.5 });
    let seen: unknown = null;
    impulseRows(items.slice(0, 1), (r) => ((seen = r.impulsePeakOverride), null), { a: 12 });
    expect(seen).toEqual({ version: 1, source: 'operator', peakSample: 12 });
    expect([canWriteDelay(true, 1.5), canWriteDelay(true, 1e-7), canWriteDelay(false, 1.5)]).toEqual([
      true,
      false,
      false,
    ]);
  });

  it('chooses the default range, zooms within limits and spaces seven ticks', () => {
    expect(defaultImpulseRange([])).toEqual([-2, 10]);
    expect(defaultImpulseRange([4, 5])).toEqual([4 - 1.25, 5 + 3]);
    expect(defaultImpulseRange([0, 20, null])).toEqual([-7, 33]);
    expect(zoomRange([0, 10], 0.65)).toEqual([1.75, 8.25]);
    const tiny = zoomRange([0, 0.06], 0.65);
    expect(tiny[1] - tiny[0]).toBeCloseTo(0.05, 9);
    const wide = zoomRange([-200, 200], 1.55, 0);
    expect(wide).toEqual([-250, 250]);
    const anchored = zoomRange([0, 10], 0.82, 2);
    expect(anchored[0]).toBeCloseTo(2 - 2 * 0.82, 9);
    expect([clampYZoom(0.1), clampYZoom(20), clampYZoom(1.35)]).toEqual([0.15, 12, 1.35]);
    expect(rangeTicks([0, 6])).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });

  it('decimates a long impulse to min/max pairs and maps clicks back to samples, never before the reference', () => {
    const impulse = Array.from({ length: 48000 }, (_, i) => (i === 480 ? 0.5 : Math.sin(i) * 0.01));
    const a = analysis();
    const points = tracePoints(impulse, a, [-20, 990], 2);
    expect(points.length).toBeLessThanOrEqual(3000);
    expect(points.length).toBeGreaterThan(1500);
    const top = points.reduce((m, p) => (p.value > m.value ? p : m));
    expect(top.sample).toBe(480);
    expect(top.value).toBeCloseTo(2, 9);
    expect(top.timeMs).toBeCloseTo(5, 9);
    expect(tracePath(points.slice(0, 2), [-20, 990])).toMatch(/^M\d+\.\d\d \d+\.\d\d L\d+\.\d\d \d+\.\d\d$/);
    // time zero sits at sample 240: 5 ms before the peak
    expect(peakSampleAt(a, impulse.length, 1)).toBe(288);
    expect(peakSampleAt(a, impulse.length, -4)).toBe(100);
    expect(peakSampleAt(a, impulse.length, 5000)).toBe(47999);
  });
});
