// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import {
  createWorkspaceStore,
  plotSeries,
  resetMeasurementResourcesForTests,
  sweepRecord,
  type MeasurementRecord,
} from '@/measurement';
import { createStandbySignalService } from '@/platform';
import { workspaceTraces } from '../workspaceMeasurements';
import { WorkspacePage } from './WorkspacePage';
import {
  cellEdges,
  decaySlices,
  decaySource,
  depthLabelIndexes,
  levelShare,
  spectrogramReadout,
  spectrogramScales,
  stackGeometry,
} from './decayView';
import {
  coherenceBands,
  displayedTraces,
  LIBRARY_ROWS,
  libraryOptionCount,
  libraryRows,
  libraryView,
  recoloured,
  viewForKey,
  viewUnavailableReason,
  visibleRows,
} from './workspaceView';
import { curveViewTraces } from './CurveViewPlot';
import { DISTORTION_UNIT_AXES } from './DisplaySettings';
import { positionText } from './DecayPlot';

// jsdom has no 2D canvas; the plots draw nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  resetMeasurementResourcesForTests();
  await i18n.changeLanguage('en');
});

const freq = Array.from({ length: 200 }, (_, i) => 20 * 1000 ** (i / 199));
/** A decaying resonance at 1 kHz: an impulse every decay view has slices of. */
const impulse = Array.from({ length: 4096 }, (_, i) =>
  i < 100 ? 0 : Math.exp(-(i - 100) / 300) * Math.sin((2 * Math.PI * 1000 * (i - 100)) / 48000) + (i === 100 ? 1 : 0),
);

function sweep(fields: { name: string; channelIndex?: number; withDistortion?: boolean; coherence?: number[] }) {
  const record = sweepRecord(
    {
      frequencyResponse: { freq, magnitude: freq.map(() => -6), phase: freq.map((f) => -f / 2000) },
      impulseResponse: impulse,
      coherence: fields.coherence ?? null,
      distortion: fields.withDistortion
        ? {
            freq,
            thdPercent: freq.map(() => 1),
            h2Percent: freq.map(() => 0.8),
            h3Percent: freq.map(() => 0.5),
            h4Percent: freq.map(() => 0.1),
            h5Percent: freq.map(() => 0.05),
          }
        : null,
      sampleRate: 48000,
    },
    { channelIndex: fields.channelIndex ?? 0 },
  );
  return { ...record, name: fields.name, capturedAt: new Date(2026, 0, 1).toISOString() } as Partial<MeasurementRecord>;
}

function wedeln(name: string) {
  return {
    kind: 'wedeln',
    name,
    channelIndex: 1,
    freq,
    magnitude: freq.map(() => -10),
    phase: [],
    impulse: null,
  } as Partial<MeasurementRecord>;
}

describe('decay view geometry', () => {
  it('stacks the slices back by 24 % of the plot’s width and up by 34 % of its height', () => {
    const g = stackGeometry({ left: 58, right: 658, top: 12, bottom: 512 });
    expect(g.front).toEqual({ left: 58, right: 658 - 144, top: 12 + 170, bottom: 512 });
    expect(g.offset(0)).toEqual({ dx: 0, dy: -0 });
    expect(g.offset(1)).toEqual({ dx: 144, dy: -170 });
    expect(g.offset(0.5)).toEqual({ dx: 72, dy: -85 });
  });

  it.each([
    [3, [0, 1, 2]],
    [5, [0, 1, 2, 3, 4]],
    [7, [0, 2, 3, 5, 6]],
    [9, [0, 2, 4, 6, 8]],
    [0, []],
  ])('labels at most five of %i slices, the first and the last among them', (count, labels) => {
    expect(depthLabelIndexes(count)).toEqual(labels);
  });

  it('shows the focused plotted record with an impulse, else the first plotted one', () => {
    const records = [
      { id: 'w', kind: 'wedeln', channelIndex: 0 },
      { id: 'a', kind: 'sweep', channelIndex: 0, impulse: [0, 1] },
      { id: 'b', kind: 'sweep', channelIndex: 1, impulse: [1, 0] },
    ] as MeasurementRecord[];
    expect(decaySource(records, ['w', 'a', 'b'], 'b', 'waterfall')?.id).toBe('b');
    expect(decaySource(records, ['w', 'a', 'b'], 'w', 'waterfall')?.id).toBe('a');
    expect(decaySource(records, ['w', 'a'], 'b', 'burstDecay')?.id).toBe('a');
    expect(decaySource(records, ['w'], null, 'waterfall')).toBeNull();
  });

  it('reads the spectrogram under the pointer: nearest frequency and slice with its level; the ramp clamps', () => {
    const record = { ...sweep({ name: 'A' }), id: 'a' } as MeasurementRecord;
    const slices = decaySlices(plotSeries(record, 'waterfall'))!;
    expect(slices.unit).toBe('ms');
    expect(slices.positions[0]).toBe(0);
    expect(slices.positions.at(-1)).toBe(20);
    const area = { left: 58, right: 600, top: 12, bottom: 400 };
    const scales = spectrogramScales(area, { xMin: 30, xMax: 16000 }, slices.positions);
    const k = slices.freq.findIndex((f) => f >= 1000);
    const hit = spectrogramReadout(slices, scales, area, scales.x.toPx(slices.freq[k]), scales.y.toPx(10))!;
    const j = slices.positions.indexOf(10);
    expect(hit).toEqual({ freq: slices.freq[k], position: 10, db: slices.slicesDb[j][k] });
    expect(spectrogramReadout(slices, scales, area, 20, 100)).toBeNull();
    expect([levelShare(-50, -40, 3), levelShare(3, -40, 3), levelShare(-18.5, -40, 3)]).toEqual([0, 1, 0.5]);
    // cells meet halfway between their points
    expect(cellEdges([0, 10, 30], (v) => v)).toEqual([
      [-5, 5],
      [5, 20],
      [20, 40],
    ]);
    // a burst decay is read in cycles
    const burst = decaySlices(plotSeries(record, 'burstDecay'))!;
    expect(burst.unit).toBe('cycles');
    expect(burst.positions).toEqual([0, 1, 2, 3, 5, 8, 12]);
    expect(positionText(4.5, 'ms', 'de', (n) => `${n} Per.`)).toBe('4,5 ms');
    expect(positionText(3, 'cycles', 'de', (n) => `${n} Per.`)).toBe('3 Per.');
  });
});

describe('workspace views and colours', () => {
  it('says why a view cannot be chosen, and its key does nothing then', () => {
    const records = [
      { id: 'w', kind: 'wedeln', channelIndex: 0 },
      { id: 's', kind: 'sweep', channelIndex: 1, phase: [0], impulse: [1] },
    ] as MeasurementRecord[];
    expect(viewUnavailableReason('waterfall', records, [])).toBe('rtaWorkspace.graph.emptySelection');
    expect(viewUnavailableReason('waterfall', records, ['w'])).toBe('app.rtaWorkspace.view.needsImpulse');
    expect(viewUnavailableReason('groupDelay', records, ['w'])).toBe('app.rtaWorkspace.view.needsPhase');
    expect(viewUnavailableReason('distortion', records, ['w', 's'])).toBe('rtaWorkspace.distortion.needsSweep');
    expect(viewUnavailableReason('waterfall', records, ['w', 's'])).toBeNull();
    expect(viewForKey('4', records, ['w', 's'])).toBeNull();
    expect(viewForKey('5', records, ['w', 's'])).toBe('waterfall');
    expect(viewForKey('6', records, ['w', 's'])).toBe('burstDecay');
    expect(viewForKey('5', records, ['w'])).toBeNull();
  });

  it('shades the focused record’s low coherence within its capture range, in runs of at least 1/12 octave', () => {
    // below 0.9 from 100 to 200 Hz (an octave), at one point near 1 kHz (too narrow) and above the capture’s end
    const f = [50, 100, 120, 150, 200, 400, 1000, 1003, 2000, 10000, 12000];
    const c = [1, 0.5, 0.6, 0.7, 0.8, 0.95, 0.5, 0.95, 1, 0.2, 0.2];
    const record = { id: 'a', kind: 'sweep', channelIndex: 0, freq: f, coherence: c, capture: { endFreq: 8000 } };
    expect(coherenceBands(record as MeasurementRecord, 0.9)).toEqual([{ from: 100, to: 200 }]);
    // a lower threshold leaves single points only: no run wide enough
    expect(coherenceBands(record as MeasurementRecord, 0.55)).toEqual([]);
    expect(coherenceBands(record as MeasurementRecord, 0.65)).toEqual([{ from: 100, to: 120 }]);
    expect(coherenceBands({ ...record, coherence: null } as MeasurementRecord, 0.9)).toEqual([]);
  });

  it('colours the records by the palette, per speaker with lighter older captures, or per measurement', () => {
    const store = createWorkspaceStore();
    store.addRecord({ ...sweep({ name: 'A', channelIndex: 0 }), capturedAt: '2026-01-01T10:00:00Z' });
    store.addRecord({ ...sweep({ name: 'B', channelIndex: 0 }), capturedAt: '2026-01-01T11:00:00Z' });
    store.addRecord({ ...sweep({ name: 'C', channelIndex: 3 }), capturedAt: '2026-01-01T09:00:00Z' });
    const ws = store.getState().workspace;
    const colours = (display: Record<string, unknown>) =>
      recoloured(workspaceTraces(ws), ws.records, display).measurements.map((m) => m.color);
    // spectrum hues 22 and 200; the newer capture of output 1 at shade 0, the older one lighter
    expect(colours({})).toEqual(['hsl(22 73% 66%)', 'hsl(22 85% 58%)', 'hsl(200 85% 58%)']);
    expect(colours({ colorMode: 'order' })).toEqual(['hsl(22 85% 58%)', 'hsl(200 85% 58%)', 'hsl(140 85% 58%)']);
    expect(colours({ palette: 'warm', colorMode: 'order' })[1]).toBe('hsl(8 85% 58%)');
  });

  it('shows the phase in the display’s mode: unwrapped runs on past ±180°, wrapped stays as measured', () => {
    const store = createWorkspaceStore();
    store.addRecord(sweep({ name: 'A' }));
    const ws = store.getState().workspace;
    const shown = (phaseMode: string) =>
      displayedTraces(workspaceTraces(ws), ws.records, { ...ws.display, view: 'phase', smoothing: 'off', phaseMode })
        .measurements[0];
    const wrapped = shown('wrapped');
    expect(wrapped.data.phaseUnit).toBe('rad');
    const unwrapped = shown('unwrapped');
    expect(unwrapped.data.phaseUnit).toBe('deg');
    // -f/2000 rad at 20 kHz is -10 rad: about -573°
    expect(unwrapped.data.frequencyResponse!.phase!.at(-1)).toBeCloseTo((-10 * 180) / Math.PI, 6);
  });

  it('draws the distortion series the display chooses, in dBc or percent', () => {
    const store = createWorkspaceStore();
    const rec = store.addRecord(sweep({ name: 'A', withDistortion: true }));
    const { records, plotted } = store.getState().workspace;
    const dbc = curveViewTraces('distortion', records, plotted, { distortionSeries: ['thd', 'h3'] }, () => '#fff');
    expect(dbc.traces.map((t) => t.id)).toEqual([`${rec.id}:THD`, `${rec.id}:H3`]);
    expect(dbc.traces[0].series.values[10]).toBeCloseTo(-40, 9);
    const pct = curveViewTraces('distortion', records, plotted, { distortionUnit: 'percent' }, () => '#fff');
    expect(pct.traces.map((t) => t.label)).toEqual(['A · THD', 'A · H2', 'A · H3']);
    expect(pct.traces[1].series.values[10]).toBeCloseTo(0.8, 9);
  });
});

describe('workspace page views', () => {
  it('draws the waterfall of the focused record as a 3D stack or spectrogram, or all flat; keys and list; German too', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    act(() => void store.addRecord(wedeln('W')));
    const option = () => screen.getByRole('option', { name: /^Waterfall/ }) as HTMLOptionElement;
    expect(option().disabled).toBe(true);
    expect(option().textContent).toBe('Waterfall — Plot a sweep with an impulse response to see this view.');
    fireEvent.keyDown(window, { key: '5' });
    expect(store.getState().workspace.display.view).toBe('spl');
    act(() => void store.addRecord(sweep({ name: 'Sweep A' })));
    act(() => void store.addRecord(sweep({ name: 'Sweep B', channelIndex: 2 })));
    expect(option().disabled).toBe(false);
    fireEvent.keyDown(window, { key: '5' });
    expect(store.getState().workspace.display.view).toBe('waterfall');
    const canvas = screen.getByTestId('ws-decay-canvas');
    expect(canvas.getAttribute('data-render')).toBe('stack3d');
    expect(screen.getByTestId('ws-decay-source').textContent).toContain('Showing Sweep B');
    // the wheel zooms the frequency axis about the pointer, a double click resets it
    fireEvent.wheel(canvas, { deltaY: -100, clientX: 120, clientY: 300 });
    const zoomed = (store.getState().workspace.display.axes as Record<string, { xMin: number; xMax: number }>)
      .waterfall;
    expect(zoomed.xMin).toBeGreaterThan(30);
    expect(zoomed.xMax).toBeLessThan(16000);
    fireEvent.doubleClick(canvas);
    expect((store.getState().workspace.display.axes as Record<string, unknown>).waterfall).toMatchObject({
      xMin: 30,
      xMax: 16000,
    });
    fireEvent.change(screen.getByTestId('ws-decay-render'), { target: { value: 'spectrogram' } });
    expect(screen.getByTestId('ws-decay-canvas').getAttribute('data-render')).toBe('spectrogram');
    expect(screen.getByTestId('ws-decay-readout').textContent).toContain('Move the pointer');
    // another focus, another record
    act(() => store.focus(store.getState().workspace.records[1].id));
    expect(screen.getByTestId('ws-decay-source').textContent).toContain('Showing Sweep A');
    fireEvent.change(screen.getByTestId('ws-decay-render'), { target: { value: 'overlay' } });
    expect(screen.queryByTestId('ws-decay-canvas')).toBeNull();
    expect(screen.getByTestId('ws-curveview-waterfall')).toBeTruthy();
    fireEvent.keyDown(window, { key: '6' });
    expect(screen.getByTestId('ws-curveview-burstDecay')).toBeTruthy();
    await act(async () => void (await i18n.changeLanguage('de')));
    expect((screen.getByTestId('ws-view') as HTMLSelectElement).selectedOptions[0].textContent).toBe('Burst-Abklingen');
    expect((screen.getByTestId('ws-decay-render') as HTMLSelectElement).selectedOptions[0].textContent).toBe('Flach');
    expect((screen.getByRole('option', { name: /^Verzerrung/ }) as HTMLOptionElement).textContent).toBe(
      'Verzerrung — Stellen Sie einen Sweep mit Verzerrungsdaten dar, um diese Ansicht zu sehen.',
    );
  });

  it('display settings: distortion unit and series, coherence, phase mode, projection, palette and colours reach the workspace; German too', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    act(() => void store.addRecord(sweep({ name: 'D', withDistortion: true })));
    fireEvent.keyDown(window, { key: '4' });
    expect(screen.getByTestId('ws-curveview-distortion')).toBeTruthy();
    fireEvent.click(screen.getByTestId('ws-display-open'));
    const dialog = screen.getByRole('dialog', { name: 'Display settings' });
    // the distortion view’s axes are this page’s own
    expect((within(dialog).getByTestId('ws-display-axes') as HTMLFieldSetElement).disabled).toBe(false);
    fireEvent.change(within(dialog).getByTestId('ws-display-distortionUnit'), { target: { value: 'percent' } });
    const axes = () => (store.getState().workspace.display.axes as Record<string, unknown>).distortion;
    expect(axes()).toMatchObject(DISTORTION_UNIT_AXES.percent);
    expect(axes()).toMatchObject({ yMin: 0, yMax: 10, yStep: 1, yAuto: true });
    fireEvent.change(within(dialog).getByTestId('ws-display-distortionUnit'), { target: { value: 'dbc' } });
    expect(axes()).toMatchObject({ yMin: -90, yMax: -10, yStep: 10, yAuto: false });
    fireEvent.click(within(dialog).getByTestId('ws-display-distortion-h2'));
    fireEvent.click(within(dialog).getByTestId('ws-display-distortion-h5'));
    fireEvent.click(within(dialog).getByTestId('ws-display-showCoherence'));
    fireEvent.change(within(dialog).getByTestId('ws-display-phaseMode'), { target: { value: 'excess' } });
    fireEvent.change(within(dialog).getByTestId('ws-display-decayRender'), { target: { value: 'spectrogram' } });
    const swatch = () =>
      (
        screen
          .getByTestId(`ws-record-${store.getState().workspace.records[0].id}`)
          .querySelector('.zuno-ws__swatch') as HTMLElement
      ).style.background;
    const spectrum = swatch();
    fireEvent.change(within(dialog).getByTestId('ws-display-palette'), { target: { value: 'cool' } });
    // the library swatch takes the cool palette’s first colour
    expect(swatch()).not.toBe(spectrum);
    expect(swatch()).not.toBe('');
    fireEvent.change(within(dialog).getByTestId('ws-display-colorMode'), { target: { value: 'order' } });
    expect(store.getState().workspace.display).toMatchObject({
      distortionUnit: 'dbc',
      distortionSeries: ['thd', 'h3', 'h5'],
      showCoherence: false,
      phaseMode: 'excess',
      decayRender: 'spectrogram',
      palette: 'cool',
      colorMode: 'order',
    });
    expect((within(dialog).getByTestId('ws-display-coherenceThreshold') as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByTestId('ws-display-showCoherence'));
    fireEvent.change(within(dialog).getByTestId('ws-display-coherenceThreshold'), { target: { value: '0.75' } });
    expect(store.getState().workspace.display.coherenceThreshold).toBe(0.75);
    expect(within(dialog).getByTestId('ws-display-coherenceValue').textContent).toBe('0.75');
    await act(async () => void (await i18n.changeLanguage('de')));
    const german = screen.getByRole('dialog', { name: 'Anzeigeeinstellungen' });
    expect(german.textContent).toContain('Geringe Kohärenz schattieren');
    expect(within(german).getByTestId('ws-display-coherenceValue').textContent).toBe('0,75');
    expect((within(german).getByTestId('ws-display-palette') as HTMLSelectElement).selectedOptions[0].textContent).toBe(
      'Kühl',
    );
  });
});

describe('workspace library', () => {
  const records = [
    {
      id: 'a',
      kind: 'sweep',
      name: 'Bravo',
      channelIndex: 2,
      capturedAt: '2026-01-02T00:00:00Z',
      speakerType: 'WooferFL',
    },
    { id: 'b', kind: 'wedeln', name: 'alpha', channelIndex: 2, capturedAt: '2026-01-03T00:00:00Z' },
    {
      id: 'c',
      kind: 'sweep',
      name: 'Charlie',
      channelIndex: 0,
      capturedAt: '2026-01-01T00:00:00Z',
      source: 'measurement',
      filterSet: { filters: [{ id: 'f' }] },
    },
  ] as unknown as MeasurementRecord[];
  const ids = (view: ReturnType<typeof libraryView>) => view.groups.map((g) => [g.index, g.records.map((r) => r.id)]);

  it.each([
    [
      { kind: 'sweep' },
      'newest',
      [
        [0, ['c']],
        [2, ['a']],
      ],
    ],
    [{ kind: 'wedeln' }, 'newest', [[2, ['b']]]],
    [{ withFilters: true }, 'newest', [[0, ['c']]]],
    [{ fromMeasurement: true }, 'newest', [[0, ['c']]]],
    [
      {},
      'oldest',
      [
        [0, ['c']],
        [2, ['a', 'b']],
      ],
    ],
    [
      {},
      'name',
      [
        [0, ['c']],
        [2, ['b', 'a']],
      ],
    ],
    [
      {},
      'newest',
      [
        [0, ['c']],
        [2, ['b', 'a']],
      ],
    ],
  ] as const)('filters %j sorted %s', (filters, sort, groups) => {
    const view = libraryView(records, '', {
      filters: { kind: 'all', withFilters: false, fromMeasurement: false, ...filters },
      sort,
    });
    expect(ids(view)).toEqual(groups);
  });

  it('searches the translated speaker label too, and counts the options that differ from the defaults', () => {
    const view = libraryView(records, 'tieftöner', { translatedLabel: (r) => (r.speakerType ? 'Tieftöner L' : '') });
    expect(ids(view)).toEqual([[2, ['a']]]);
    expect(libraryOptionCount({ kind: 'all', withFilters: false, fromMeasurement: false }, 'newest')).toBe(0);
    expect(libraryOptionCount({ kind: 'sweep', withFilters: true, fromMeasurement: false }, 'name')).toBe(3);
  });

  it('lays the groups and records out in rows of 42 and 48 px and draws those in view and eight more each side', () => {
    const many = Array.from({ length: 200 }, (_, i) => ({
      id: `r${i}`,
      kind: 'sweep',
      name: `R${i}`,
      channelIndex: i % 2,
    })) as MeasurementRecord[];
    const groups = libraryView(many, '').groups;
    const rows = libraryRows(groups, new Set());
    expect(rows).toHaveLength(202);
    expect(rows[0]).toMatchObject({ kind: 'group', top: 0, height: LIBRARY_ROWS.group });
    expect(rows[1]).toMatchObject({ kind: 'record', top: 42, height: 48 });
    expect(rows[101]).toMatchObject({ kind: 'group', top: 42 + 100 * 48 });
    // 480 px scrolled down a 480 px high list: rows 9 … 19 in view (row 9 spans 426 … 474 — out), 8 more each side
    const drawn = visibleRows(rows, 480, 480);
    expect(drawn[0].top).toBe(rows[2].top);
    expect(drawn.at(-1)!.top).toBe(rows[28].top);
    // a collapsed group keeps its head only
    expect(libraryRows(groups, new Set([0]))).toHaveLength(102);
  });

  it('filters, sorts and collapses on the page, draws only part of a long list and scrolls to the rest; German too', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    // an empty library offers the measurement
    expect(screen.getByTestId('ws-library-capture').textContent).toBe('Sweep');
    act(() => {
      for (let i = 0; i < 120; i++)
        store.addRecord({ ...(i % 3 === 0 ? wedeln(`W${i}`) : sweep({ name: `S${i}` })), channelIndex: i % 2 });
    });
    expect(screen.queryByTestId('ws-library-capture')).toBeNull();
    expect(screen.getByTestId('ws-library-count').textContent).toBe('120 measurements · 2 speakers');
    // far fewer rows than records are in the document
    const drawn = () => screen.queryAllByTestId(/^ws-record-/).length;
    expect(drawn()).toBeGreaterThan(5);
    expect(drawn()).toBeLessThan(40);
    const list = screen.getByTestId('ws-library-list');
    expect(screen.queryByTestId('ws-group-1')).toBeNull();
    act(() => {
      list.scrollTop = 42 + 60 * 48;
      fireEvent.scroll(list);
    });
    expect(screen.getByTestId('ws-group-1')).toBeTruthy();
    act(() => {
      list.scrollTop = 0;
      fireEvent.scroll(list);
    });
    fireEvent.click(screen.getByTestId('ws-group-0-toggle'));
    expect(screen.getByTestId('ws-group-0-toggle').getAttribute('aria-expanded')).toBe('false');
    // group 0 collapsed: group 1 follows its head at once
    expect(screen.getByTestId('ws-group-1')).toBeTruthy();
    fireEvent.click(screen.getByTestId('ws-group-0-toggle'));
    fireEvent.click(screen.getByTestId('ws-library-onlyWedeln'));
    expect(screen.getByTestId('ws-library-count').textContent).toBe('40 of 120 shown');
    fireEvent.click(screen.getByTestId('ws-library-onlySweep'));
    expect((screen.getByTestId('ws-library-onlyWedeln') as HTMLInputElement).checked).toBe(false);
    expect(screen.getByTestId('ws-library-count').textContent).toBe('80 of 120 shown');
    fireEvent.change(screen.getByTestId('ws-library-sort'), { target: { value: 'name' } });
    expect(screen.getByTestId('ws-library-options-count').textContent).toBe('2');
    fireEvent.click(screen.getByTestId('ws-library-onlyFiltered'));
    expect(screen.getByTestId('ws-library-nomatch').textContent).toBe('No measurement matches the search and filters.');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('ws-library-count').textContent).toBe('0 von 120 angezeigt');
    expect(screen.getByTestId('ws-library-options').textContent).toContain('Nur räumliche Mittelungen');
    fireEvent.click(screen.getByTestId('ws-library-reset'));
    expect(screen.getByTestId('ws-library-count').textContent).toBe('120 Messungen · 2 Lautsprecher');
    expect(screen.queryByTestId('ws-library-options-count')).toBeNull();
  });
});

describe('workspace inspector', () => {
  it('tells the focused record’s data, origin and output state at capture, and sets its colour; German too', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    const filter = (freq: number) => ({ freq, slope: 24, filterType: 'LR', q: 0.7, bypass: false });
    act(
      () =>
        void store.addRecord({
          ...sweep({ name: 'Mid FL' }),
          loopbackImpulse: [1, 0],
          micCalName: 'UMIK 7001',
          measurementStage: 'timing',
          channelState: {
            delaySamples: 96,
            delayBypass: false,
            phaseDeg: 180,
            gainDb: -3.5,
            muted: true,
            eqsBypass: false,
            xoverBypass: false,
            eqBands: [
              { freq: 100, gain: -3, q: 1, mode: 'Parametric' },
              { freq: 900, gain: 2, q: 2, mode: 'Parametric' },
            ],
            hpf: filter(80),
            lpf: filter(3000),
          },
        }),
    );
    const inspector = screen.getByTestId('ws-inspector');
    expect(inspector.textContent).toContain('200 bins φ IR LB');
    expect(inspector.textContent).toContain('microphone calibration UMIK 7001');
    expect(inspector.textContent).toContain('from the measurement stage “timing”');
    expect(screen.getByTestId('ws-inspector-channel').textContent).toBe(
      'Output at capture: delay 96 samples (1.00 ms) · polarity 180° · gain -3.5 dB · crossover HP 80 Hz · LP 3000 Hz · live EQ bands: 2',
    );
    expect(screen.getByTestId('ws-inspector-muted').textContent).toBe('The output was muted when this was captured.');
    const colour = screen.getByTestId('ws-inspector-color') as HTMLSelectElement;
    expect(colour.value).toBe('');
    fireEvent.change(colour, { target: { value: colour.options[3].value } });
    // the third colour of the spectrum palette (hue 140)
    expect(store.getState().workspace.records[0].color).toBe('hsl(140 85% 58%)');
    fireEvent.change(colour, { target: { value: '' } });
    expect(store.getState().workspace.records[0].color).toBeNull();
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('ws-inspector-channel').textContent).toBe(
      'Ausgang bei der Messung: Verzögerung 96 Samples (1,00 ms) · Polarität 180° · Pegel -3,5 dB · Frequenzweiche HP 80 Hz · LP 3000 Hz · aktive EQ-Bänder: 2',
    );
    // a simulated sweep's output was neutral
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    expect(screen.getByTestId('ws-inspector-channel').textContent).toContain('keine Frequenzweiche · EQ neutral');
    expect(screen.queryByTestId('ws-inspector-muted')).toBeNull();
  });
});
