// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import {
  createWorkspaceStore,
  type MeasurementRecord,
  resetMeasurementResourcesForTests,
  acquireMeasurementResources,
} from '@/measurement';
import { createStandbySignalService, type SignalService, type SweepProgress } from '@/platform';
import type { SweepResult } from '@/platform';
import { fakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import { fakeCaptureServices } from '@/measurement/guided/capture/testing/fakeCaptureServices';
import type { GraphMeasurement } from '../RtaGraph';
import { workspaceTraces } from '../workspaceMeasurements';
import {
  cabinReference,
  displayedTraces,
  graphTarget,
  libraryView,
  recordBadges,
  speakersOf,
  unfilteredTraces,
  DEFAULT_SIM_SPEAKERS,
} from './workspaceView';
import { WorkspacePage } from './WorkspacePage';
import { withDraft } from './FilterEditor';
import { axisStep, displayLineWidth } from './DisplaySettings';
import { fittedAxes, timeViewTraces } from './TimeViewPlot';

// jsdom has no 2D canvas; the graph draws nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  resetMeasurementResourcesForTests();
  await i18n.changeLanguage('en');
});

const freq = Array.from({ length: 100 }, (_, i) => 20 * 1000 ** (i / 99));
const trace = (id: string, level: number, visible = true): GraphMeasurement => ({
  id,
  color: '#fff',
  visible,
  data: { frequencyResponse: { freq, magnitude: freq.map(() => level) } },
});

/** The page on a fake amplifier whose sweep ends when the test says. */
function renderWithCaptureRig(simulation: boolean) {
  const store = createWorkspaceStore();
  const dsp = fakeCaptureDsp(3);
  const sweep: { finish: (r: SweepResult) => void } = { finish: () => undefined };
  const rig = fakeCaptureServices(dsp, () => new Promise<SweepResult>((resolve) => (sweep.finish = resolve)));
  render(
    <WorkspacePage
      store={store}
      simulation={simulation}
      captureDevice={dsp}
      captureServices={rig.s}
      audioConfig={{ inputDevice: 'in', outputDevice: 'out', micChannel: 0, useZunoMic: false } as never}
    />,
  );
  return { store, rig, finish: (r: SweepResult) => sweep.finish(r) };
}

describe('workspace view helpers', () => {
  it('places the target curve on the focused plotted measurement: its 300 Hz … 3 kHz mean equals the trace’s', () => {
    const t = graphTarget('harman', [trace('a', -30), trace('b', -10)], 'b')!;
    const band = freq.map((f, i) => [f, t.magnitude[i]] as const).filter(([f]) => f >= 300 && f <= 3000);
    const mean = band.reduce((s, [, v]) => s + v, 0) / band.length;
    expect(mean).toBeCloseTo(-10, 9);
    expect(t.freq).toEqual(freq);
    // The house curve rises towards the bass: the target is not flat.
    expect(t.magnitude[0]).toBeGreaterThan(t.magnitude[99]);
    expect(graphTarget('harman', [trace('a', -30, false)], null)).toBeNull();
    expect(graphTarget('off', [trace('a', -30)], null)).toBeNull();
    expect(graphTarget('no-such-curve', [trace('a', -30)], null)).toBeNull();
  });

  it('groups the library by output, newest first, and filters by name, label and note', () => {
    const records = [
      {
        id: 'm1',
        kind: 'sweep',
        name: 'Tweeter FL Sim-Sweep 1',
        speakerLabel: 'Tweeter FL',
        channelIndex: 0,
        phase: [1],
      },
      { id: 'm2', kind: 'wedeln', name: 'Woofer Sim-Wedeln 1', speakerLabel: 'Woofer', channelIndex: 4, note: 'door' },
      { id: 'm3', kind: 'sweep', name: 'Tweeter FL Sweep', speakerLabel: 'Tweeter FL', channelIndex: 0, phase: [] },
    ] as MeasurementRecord[];
    const all = libraryView(records, '');
    expect(all.groups.map((g) => [g.index, g.records.map((r) => r.id)])).toEqual([
      [0, ['m3', 'm1']],
      [4, ['m2']],
    ]);
    expect(libraryView(records, 'DOOR')).toMatchObject({ shown: 1, total: 3 });
    expect(records.map((r) => recordBadges(r).join(' '))).toEqual(['', 'W', '—φ']);
  });

  it('shows the magnitude with the display’s smoothing, on the same frequencies as the phase', () => {
    const store = createWorkspaceStore();
    const noisy = freq.map((_, i) => (i % 2 ? 6 : -6));
    store.addRecord({ kind: 'sweep', channelIndex: 0, freq, magnitude: noisy, phase: freq.map(() => 0) });
    const ws = store.getState().workspace;
    const raw = workspaceTraces(ws);
    const spread = (t: typeof raw) => {
      const m = t.measurements[0].data.frequencyResponse!.magnitude.slice(40, 80);
      return Math.max(...m) - Math.min(...m);
    };
    expect(spread(displayedTraces(raw, ws.records, { smoothing: 'off', showFilters: false }))).toBe(12);
    const smoothed = displayedTraces(raw, ws.records, { smoothing: '1/3' });
    expect(spread(smoothed)).toBeLessThan(3);
    expect(smoothed.measurements[0].data.frequencyResponse!.freq).toEqual(freq);
  });

  it('draws a record’s unfiltered curve dashed in its colour beside the filtered one, on the same level', () => {
    const store = createWorkspaceStore();
    const set = { label: 'EQ', filters: [{ enabled: true, mode: 'Parametric', freq: 1000, gain: -6, q: 2 }] };
    const flat = { channelIndex: 0, freq, magnitude: freq.map(() => 80), phase: freq.map(() => 0) };
    store.addRecord({ kind: 'sweep', ...flat, name: 'EQ sweep', filterSet: set });
    store.addRecord({ kind: 'sweep', ...flat, channelIndex: 1, name: 'Plain sweep' });
    const ws = store.getState().workspace;
    const display = { smoothing: 'off' };
    const shown = displayedTraces(workspaceTraces(ws), ws.records, display);
    const [raw, ...more] = unfilteredTraces(shown, ws.records, display, 'unfiltered');
    expect(more).toEqual([]);
    const [eq] = shown.measurements;
    expect(raw).toMatchObject({ id: `${eq.id}:raw`, label: 'EQ sweep · unfiltered', color: eq.color, dash: [5, 4] });
    const at1k = freq.findIndex((f) => f >= 1000);
    expect(eq.data.frequencyResponse!.magnitude[at1k]).toBeCloseTo(74, 0);
    expect(raw.data.frequencyResponse!.magnitude[at1k]).toBeCloseTo(80, 6);
    expect(unfilteredTraces(shown, ws.records, { ...display, showUnfiltered: false }, 'x')).toEqual([]);
    expect(unfilteredTraces(shown, ws.records, { ...display, showFilters: false }, 'x')).toEqual([]);
    // a record taken off the plot takes its unfiltered curve with it
    store.setPlotted([ws.records[1].id]);
    const plotted = store.getState().workspace;
    expect(unfilteredTraces(workspaceTraces(plotted), plotted.records, display, 'x')).toEqual([]);
  });

  it('moves a record’s curve by its peak level with the absolute level on, and clamps the line width to 1 … 4 px in halves', () => {
    const record = {
      id: 'a',
      kind: 'sweep',
      freq,
      magnitude: freq.map(() => -3),
      peakLevelDb: 91,
      filterSet: null,
    } as unknown as MeasurementRecord;
    const traces = workspaceTraces({ records: [record], plotted: ['a'], focusedId: 'a' });
    const level = (display: Record<string, unknown>) =>
      displayedTraces(traces, [record], { smoothing: 'off', ...display }).measurements[0].data.frequencyResponse!
        .magnitude[10];
    expect(level({})).toBe(-3);
    expect(level({ absoluteLevel: true })).toBeCloseTo(88, 9);
    for (const [given, width] of [
      [undefined, 2],
      [0.2, 1],
      [2.7, 2.5],
      [3.8, 4],
      [9, 4],
    ] as const)
      expect(displayLineWidth({ lineWidth: given })).toBe(width);
  });

  it('draws the ETC and step response of a record’s impulse from the display’s time origin', () => {
    const impulse = Array.from({ length: 4800 }, (_, i) => (i === 96 ? 1 : i === 97 ? 0.5 : 0));
    const loopbackImpulse = Array.from({ length: 4800 }, (_, i) => (i === 48 ? 1 : 0));
    const record = {
      id: 'a',
      kind: 'sweep',
      name: 'Tweeter',
      freq,
      magnitude: freq.map(() => 0),
      phase: freq.map(() => 0),
      impulse,
      loopbackImpulse,
      sampleRate: 48000,
    } as unknown as MeasurementRecord;
    const peakTime = (view: 'etc' | 'step', timeOrigin?: string) => {
      const [tr] = timeViewTraces(view, [record], ['a'], { timeOrigin }, () => '#f00').traces;
      // both views start at most 5 ms (ETC) or 2 ms (step) before the peak: here at sample 0
      expect(tr.series.values.length).toBeGreaterThan(96);
      return tr.series.time![96];
    };
    for (const view of ['etc', 'step'] as const) {
      expect(peakTime(view)).toBeCloseTo(0, 9);
      expect(peakTime(view, 'absolute')).toBeCloseTo(2, 9);
      expect(peakTime(view, 'loopback')).toBeCloseTo(1, 9);
    }
    const [step] = timeViewTraces('step', [record], ['a'], {}, () => '').traces;
    expect(step.series.values[95]).toBe(0);
    expect(step.series.values.at(-1)).toBeCloseTo(1, 9);
    const [etcTrace] = timeViewTraces('etc', [record], ['a'], {}, () => '').traces;
    // the energy around the spike stands well above the silence after it
    expect(Math.max(...etcTrace.series.values) - etcTrace.series.values.at(-1)!).toBeGreaterThan(20);
    // a spatial average has no impulse: no time view for it
    const wedeln = { ...record, id: 'w', kind: 'wedeln' } as MeasurementRecord;
    expect(timeViewTraces('etc', [wedeln], ['w'], {}, () => '').skipped).toHaveLength(1);
  });

  it('fits an automatic y range to the curves inside the x range, out to whole steps; a fixed range stays', () => {
    const axes = { xMin: 0, xMax: 10, xLog: false, yMin: -60, yMax: 3, yStep: 10, yAuto: true };
    const traces = [{ time: [-5, 0, 5, 10, 20], values: [-200, -33, -7, Number.NaN, 50] }];
    expect(fittedAxes(axes, traces)).toMatchObject({ yMin: -40, yMax: 0 });
    expect(fittedAxes({ ...axes, yStep: 0.25 }, traces)).toMatchObject({ yMin: -33, yMax: -7 });
    expect(fittedAxes({ ...axes, yAuto: false }, traces)).toMatchObject({ yMin: -60, yMax: 3 });
    expect(fittedAxes(axes, [])).toMatchObject({ yMin: -60, yMax: 3 });
    expect(axisStep(0.3)).toBe(0.25);
    expect(axisStep(0)).toBe(0.25);
    expect(axisStep(5.1)).toBe(5);
  });

  it('draws the cabin reference: a van’s 20 Hz gain 11 dB over the 200 Hz level, 0 dB far above the corner, never above 30', () => {
    const f = [20, 200, 10000];
    const van = cabinReference('van', f, [-5, -7, -9])!;
    expect(van[0]).toBeCloseTo(11 - 7, 9);
    expect(van[2]).toBeCloseTo(-7, 3);
    const steep = cabinReference('coupe', [5, 200], [0, 0])!;
    expect(steep[0]).toBe(30);
    expect(cabinReference('', f, [0, 0, 0])).toBeNull();
  });

  it('takes the device’s connected outputs as speakers, else the default car', () => {
    expect(speakersOf([{ label: 'HT L', speakerType: 'TweeterFL' }, { speakerType: 'NotConnected' }])).toEqual([
      { outputIndex: 0, label: 'HT L', speakerType: 'TweeterFL' },
    ]);
    expect(speakersOf(null)).toEqual(DEFAULT_SIM_SPEAKERS);
    // a label the amplifier derived from the speaker type is given in the UI language; a given name is kept
    const german = (key: string) => ({ 'outputLabel.tweeter': 'HT', 'outputLabel.subRear': 'SUB HINTEN' })[key] ?? key;
    const outputs = [
      { label: 'TW FL', speakerType: 'TweeterFL' },
      { label: 'SUB REAR', speakerType: 'SubRear' },
      { label: 'Door tweeter', speakerType: 'TweeterFR' },
    ];
    expect(speakersOf(outputs, german).map((s) => s.label)).toEqual(['HT FL', 'SUB HINTEN', 'Door tweeter']);
    expect(speakersOf(outputs).map((s) => s.label)).toEqual(['TW FL', 'SUB REAR', 'Door tweeter']);
  });
});

describe('workspace filter editor', () => {
  it('edits a draft that the plot shows, attaches it to the measurement, and revises or discards it; German too', async () => {
    const store = createWorkspaceStore();
    const flat = { kind: 'sweep' as const, channelIndex: 0, freq, magnitude: freq.map(() => 80), name: 'Door sweep' };
    const { id } = store.addRecord(flat);
    store.focus(null);
    render(<WorkspacePage store={store} simulation={false} signal={createStandbySignalService()} />);
    fireEvent.click(screen.getByTestId('ws-filters-tool'));
    expect(screen.getByTestId('ws-filters-none').textContent).toBe(
      'Pick a measurement in the library to give it filters.',
    );
    fireEvent.click(screen.getByTestId(`ws-record-${id}`));
    expect(screen.getByTestId('ws-filters').textContent).toContain('This measurement has no filters yet.');
    fireEvent.click(screen.getByTestId('ws-filters-revise'));
    fireEvent.click(screen.getByTestId('ws-filters-add'));
    const commit = (field: string, value: string) => {
      const input = screen.getByTestId(`ws-filter-0-${field}`) as HTMLInputElement;
      fireEvent.change(input, { target: { value } });
      fireEvent.blur(input);
    };
    commit('gain', '8');
    commit('freq', '50000'); // clamped to 20 kHz
    expect((screen.getByTestId('ws-filter-0-freq') as HTMLInputElement).value).toBe('20000');
    expect(screen.getByTestId('ws-filters-boost').getAttribute('role')).toBe('alert');
    expect(screen.getByTestId('ws-filters-boost').textContent).toBe('Largest boost +8.0 dB — watch the headroom.');
    commit('freq', '1000');
    commit('gain', '-6');
    expect(screen.queryByTestId('ws-filters-boost')).toBeNull();
    // the record is unchanged until the draft is attached
    expect(store.getState().workspace.records[0].filterSet ?? null).toBeNull();
    fireEvent.click(screen.getByTestId('ws-filters-attach'));
    const set = store.getState().workspace.records[0].filterSet as { origin: string; filters: unknown[] };
    expect(set).toMatchObject({ origin: 'manual', filters: [{ mode: 'Parametric', freq: 1000, gain: -6, q: 1 }] });
    expect(screen.getByTestId('ws-filters').textContent).toContain('1 filters attached to this measurement.');
    // a revision that turns the band into a notch: no gain to edit; discarding keeps the attached set
    fireEvent.click(screen.getByTestId('ws-filters-revise'));
    fireEvent.change(screen.getByTestId('ws-filter-0-mode'), { target: { value: 'Notch' } });
    expect((screen.getByTestId('ws-filter-0-gain') as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('ws-filters-discard'));
    expect(store.getState().workspace.records[0].filterSet).toBe(set);
    fireEvent.click(screen.getByTestId('ws-filters-revise'));
    fireEvent.change(screen.getByTestId('ws-filter-0-mode'), { target: { value: 'Notch' } });
    fireEvent.click(screen.getByTestId('ws-filters-attach'));
    expect(store.getState().workspace.records[0].filterSet).toMatchObject({
      label: 'Revised filters',
      filters: [{ mode: 'Notch', gain: 0 }],
    });
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('ws-filters').textContent).toContain('1 Filter an dieser Messung.');
    expect(screen.getByTestId('ws-filter-0-mode').textContent).toContain('Kerbfilter');
  });

  it('shows the record being edited with the draft as its filter set', () => {
    const store = createWorkspaceStore();
    store.addRecord({ kind: 'sweep', channelIndex: 0, freq, magnitude: freq.map(() => 80), phase: freq.map(() => 0) });
    const ws = store.getState().workspace;
    const at1k = freq.findIndex((f) => f >= 1000);
    const level = (records: MeasurementRecord[]) =>
      displayedTraces(workspaceTraces({ ...ws, records }), records, { smoothing: 'off' }).measurements[0].data
        .frequencyResponse!.magnitude[at1k];
    const cut = { id: 'x', mode: 'Parametric', freq: 1000, gain: -6, q: 2, enabled: true, note: '' };
    expect(level(withDraft(ws.records, null))).toBeCloseTo(80, 6);
    expect(level(withDraft(ws.records, { recordId: ws.records[0].id, filters: [cut] }))).toBeCloseTo(74, 0);
    expect(level(withDraft(ws.records, { recordId: 'other', filters: [cut] }))).toBeCloseTo(80, 6);
  });
});

function sweepingSignal() {
  let progress: ((p: SweepProgress) => void) | null = null;
  let finish: (ok: boolean) => void = () => undefined;
  const bins = 257;
  const service: SignalService = {
    ...createStandbySignalService(),
    onSweepProgress: (h) => void (progress = h),
    offSweepProgress: () => void (progress = null),
    cancelSweep: async () => finish(false),
    runSweep: () =>
      new Promise((resolve, reject) => {
        progress?.({ stage: 'playing', progress: 0.4 });
        finish = (ok) =>
          ok
            ? resolve({
                frequencies: Array.from({ length: bins }, (_, i) => (i * 24000) / (bins - 1)),
                magnitude: Array.from({ length: bins }, () => -20),
                phase: Array.from({ length: bins }, () => 0),
                impulse_response: [0, 1, 0.5, 0],
                sample_rate: 48000,
                bin_count: bins,
              } as never)
            : reject(new Error('Sweep cancelled'));
      }),
  };
  return { service, finish: (ok: boolean) => finish(ok) };
}

describe('workspace page', () => {
  it('adds simulated measurements, offers the views their data carries, and deletes the focused one', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    expect(screen.getByTestId('ws-library-count').textContent).toBe('0 measurements · 0 speakers');
    // The clock moves on between the speakers: one press is still one run on one clock.
    let clock = 1_700_000_000_000;
    const now = vi.spyOn(Date, 'now').mockImplementation(() => clock++);
    fireEvent.click(screen.getByTestId('ws-sim-all'));
    now.mockRestore();
    expect(store.getState().workspace.records).toHaveLength(DEFAULT_SIM_SPEAKERS.length);
    const runs = store
      .getState()
      .workspace.records.map((r) => [
        (r.capture as { measurementRun: { runId: string } }).measurementRun.runId,
        (r.timingReference as { contextId: string }).contextId,
      ]);
    expect(new Set(runs.map((x) => x.join('|'))).size).toBe(1);
    expect(screen.getByTestId('ws-library-count').textContent).toBe('7 measurements · 7 speakers');
    const views = within(screen.getByTestId('rta-view')).getAllByRole('option') as HTMLOptionElement[];
    expect(views.filter((o) => !o.disabled).map((o) => o.value)).toEqual(['freq', 'phase', 'impulse', 'gd']);
    fireEvent.click(screen.getByTestId('ws-sim-wedeln'));
    const focused = store.getState().workspace.focusedId!;
    expect((screen.getByTestId('ws-name') as HTMLInputElement).value).toBe('Tweeter FL Sim-Wedeln 2');
    expect(screen.getByTestId('ws-inspector').textContent).toContain('5 positions');
    fireEvent.change(screen.getByTestId('ws-name'), { target: { value: 'Door left' } });
    fireEvent.blur(screen.getByTestId('ws-name'));
    fireEvent.change(screen.getByTestId('ws-note'), { target: { value: 'mic at head height' } });
    fireEvent.blur(screen.getByTestId('ws-note'));
    expect(store.getState().workspace.records.find((r) => r.id === focused)).toMatchObject({
      name: 'Door left',
      note: 'mic at head height',
    });
    fireEvent.click(screen.getByTestId('ws-delete'));
    expect(store.getState().workspace.records.some((r) => r.id === focused)).toBe(false);
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('ws-library-count').textContent).toBe('7 Messungen · 7 Lautsprecher');
  });

  it('stores a finished sweep under the chosen output and tells a cancelled one, releasing the lease each time', async () => {
    const store = createWorkspaceStore();
    const fake = sweepingSignal();
    render(<WorkspacePage store={store} simulation={false} signal={fake.service} />);
    expect(screen.queryByTestId('ws-sim-sweep')).toBeNull();
    fireEvent.change(screen.getByTestId('ws-output'), { target: { value: '2' } });
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep')));
    expect(screen.getByTestId('ws-sweep-progress').textContent).toBe('Sweep running … 40 %');
    await act(async () => fake.finish(true));
    expect(store.getState().workspace.records).toMatchObject([
      { kind: 'sweep', channelIndex: 2, speakerLabel: 'Midrange FL', name: 'Midrange FL Sweep', peakLevelDb: -20 },
    ]);
    expect(() => acquireMeasurementResources('other').finish()).not.toThrow();

    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep')));
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep-cancel')));
    expect(screen.getByTestId('ws-notice').textContent).toBe('Sweep cancelled. Nothing was stored.');
    expect(store.getState().workspace.records).toHaveLength(1);
  });

  it('refuses a sweep while another owner holds the measurement resources, with the reason', async () => {
    const held = acquireMeasurementResources('analyzer');
    render(<WorkspacePage store={createWorkspaceStore()} simulation={false} signal={sweepingSignal().service} />);
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep')));
    expect(screen.getByTestId('ws-notice').getAttribute('role')).toBe('alert');
    expect(screen.getByTestId('ws-notice').textContent).toContain('analyzer');
    await held.finish();
  });

  it('measures through the amplifier’s capture port: outputs soloed while the sweep runs, the sweep’s live view shown, the record stored', async () => {
    const { store, rig, finish } = renderWithCaptureRig(false);
    expect(screen.getByTestId('ws-spatial').textContent).toBe('Spatial average');
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep')));
    await act(async () => {
      for (const h of rig.progress)
        h({ stage: 'sweep', progress: 0.5, freqs: [100, 1000], meanDb: [-20, -22], phaseRad: [0, 1] } as never);
    });
    expect(screen.getByTestId('ws-sweep-progress').textContent).toBe('Sweep running … 50 %');
    // A sweep shows its response once recorded; until then the waiting text of the sweep mode.
    expect(screen.getByTestId('live-spectrum-waiting').textContent).toBe(
      'The response appears when the sweep has been recorded.',
    );
    // Only the measured output sounds during the sweep.
    expect(rig.during[0].filter((muted) => !muted)).toHaveLength(1);
    const bins = 4;
    await act(async () =>
      finish({
        impulse_response: Array.from({ length: 512 }, (_, i) => (i === 60 ? 1 : 0)),
        loopback_impulse: Array.from({ length: 512 }, (_, i) => (i === 10 ? 1 : 0)),
        frequencies: [0, 100, 1000, 10000],
        magnitude: [0, -6, 0, -3],
        phase: [0, 0.1, 0.2, 0.3],
        sample_rate: 48000,
        bin_count: bins,
      } as unknown as SweepResult),
    );
    await act(async () => undefined);
    expect(store.getState().workspace.records).toHaveLength(1);
    expect(store.getState().workspace.records[0]).toMatchObject({ kind: 'sweep', channelIndex: 0 });
    expect(screen.queryByTestId('live-spectrum-waiting')).toBeNull();
  });

  it('switches views by keys 1 … 9 only when a plotted record supports the view: “3” needs phase', () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    fireEvent.click(screen.getByTestId('ws-sim-wedeln'));
    fireEvent.keyDown(window, { key: '3' });
    expect(store.getState().workspace.display.view).toBe('spl');
    expect((screen.getByTestId('rta-view') as HTMLSelectElement).value).toBe('freq');
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    fireEvent.keyDown(window, { key: '3', ctrlKey: true });
    expect(store.getState().workspace.display.view).toBe('spl');
    fireEvent.keyDown(window, { key: '3' });
    expect(store.getState().workspace.display.view).toBe('groupDelay');
    expect((screen.getByTestId('rta-view') as HTMLSelectElement).value).toBe('gd');
    fireEvent.keyDown(window, { key: '4' });
    expect(store.getState().workspace.display.view).toBe('groupDelay');
    fireEvent.change(screen.getByTestId('rta-view'), { target: { value: 'impulse' } });
    expect(store.getState().workspace.display.view).toBe('impulse');
  });

  it('toggles a tool by its key, not in a form field nor with Ctrl, Cmd or Alt; during a measurement no tool switches, told in German too', async () => {
    const { finish } = renderWithCaptureRig(true);
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    const editorShown = () => screen.getByTestId('ws-filters-tool').getAttribute('aria-pressed') === 'true';
    fireEvent.keyDown(window, { key: 'g' });
    expect(editorShown()).toBe(true);
    for (const modifier of ['ctrlKey', 'metaKey', 'altKey']) fireEvent.keyDown(window, { key: 'g', [modifier]: true });
    expect(editorShown()).toBe(true);
    fireEvent.keyDown(screen.getByTestId('ws-note'), { key: 'g' });
    expect(editorShown()).toBe(true);
    fireEvent.keyDown(window, { key: 'g' });
    expect(editorShown()).toBe(false);
    // d: the details; i: the impulse alignment, closed again by its key
    fireEvent.keyDown(window, { key: 'd' });
    expect(screen.queryByTestId('ws-inspector')).toBeNull();
    fireEvent.keyDown(window, { key: 'd' });
    expect(screen.getByTestId('ws-inspector')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'i' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'i' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // e: the EQ stage; p, f, n, x: the phase tools in their calculation, crossover search, manual and plan modes
    fireEvent.keyDown(window, { key: 'e' });
    expect(screen.getByRole('dialog', { name: 'EQ stage' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'e' });
    expect(screen.queryByRole('dialog')).toBeNull();
    const checkedMode = () => screen.getByRole('radio', { checked: true }).getAttribute('data-testid');
    for (const [key, mode] of [
      ['p', 'calc'],
      ['f', 'crossover'],
      ['n', 'manual'],
      ['x', 'plan'],
    ]) {
      fireEvent.keyDown(window, { key });
      expect(screen.getByRole('dialog', { name: 'Crossover and phase tools' })).toBeTruthy();
      expect(checkedMode()).toBe(`phase-mode-${mode}`);
    }
    // the key of the mode shown closes the tools
    fireEvent.keyDown(window, { key: 'x' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // c: the channel editor, closed again by its key
    fireEvent.keyDown(window, { key: 'c' });
    expect(screen.getByRole('dialog', { name: 'Channel 1' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'c' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // a key without a tool does nothing
    for (const key of ['z', 'q']) fireEvent.keyDown(window, { key });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByTestId('ws-notice')).toBeNull();
    expect(screen.queryByTestId('ws-sweep-progress')).toBeNull();

    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep')));
    expect(screen.getByTestId('ws-sweep-progress')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'g' });
    expect(editorShown()).toBe(false);
    expect(screen.getByTestId('ws-notice').textContent).toBe(
      'A measurement is running on the amplifier. Wait until it has finished or cancel it — until then nothing is written to the device from here.',
    );
    expect(screen.getByTestId('ws-notice').getAttribute('role')).toBe('alert');
    await act(async () => void (await i18n.changeLanguage('de')));
    fireEvent.keyDown(window, { key: 'i' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(window, { key: 'p' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('ws-notice').textContent).toMatch(/^Auf dem Verstärker läuft eine Messung/);
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep-cancel')));
    await act(async () => finish({} as SweepResult));
  });

  it('display settings: gate, absolute level, line width, grid and legend reach the plot; German too', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    expect(screen.getByTestId('ws-legend').textContent).toContain('Sim-Sweep 1');
    fireEvent.click(screen.getByTestId('ws-display-open'));
    const dialog = screen.getByRole('dialog', { name: 'Display settings' });
    fireEvent.change(within(dialog).getByTestId('ws-display-gate'), { target: { value: '5' } });
    fireEvent.click(within(dialog).getByTestId('ws-display-absoluteLevel'));
    fireEvent.change(within(dialog).getByTestId('ws-display-lineWidth'), { target: { value: '3.5' } });
    fireEvent.click(within(dialog).getByTestId('ws-display-grid'));
    fireEvent.click(within(dialog).getByTestId('ws-display-legend'));
    expect(store.getState().workspace.display).toMatchObject({
      gateMs: 5,
      absoluteLevel: true,
      lineWidth: 3.5,
      grid: false,
      legend: false,
    });
    expect(screen.queryByTestId('ws-legend')).toBeNull();
    expect((within(dialog).getByTestId('ws-display-axes') as HTMLFieldSetElement).disabled).toBe(true);
    expect(dialog.textContent).toContain('The analyser graph keeps its own zoom');
    await act(async () => void (await i18n.changeLanguage('de')));
    const german = screen.getByRole('dialog', { name: 'Anzeigeeinstellungen' });
    expect(german.textContent).toContain('Linienstärke');
    expect(german.textContent).toContain('3,5 px');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('switches to the ETC and step views by key and by the view list when a plotted record has an impulse; German too', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    fireEvent.click(screen.getByTestId('ws-sim-wedeln'));
    const etc = () => screen.getByRole('option', { name: /^ETC/ }) as HTMLOptionElement;
    expect(etc().disabled).toBe(true);
    // a view without data says why
    expect(etc().textContent).toBe('ETC — Plot a sweep with an impulse response to see this view.');
    fireEvent.keyDown(window, { key: '8' });
    expect(screen.queryByTestId('ws-timeview-etc')).toBeNull();
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    expect(etc().disabled).toBe(false);
    fireEvent.keyDown(window, { key: '8' });
    expect(store.getState().workspace.display.view).toBe('etc');
    expect(screen.getByTestId('ws-timeview-etc')).toBeTruthy();
    fireEvent.change(screen.getByTestId('ws-view'), { target: { value: 'step' } });
    expect(screen.getByTestId('ws-timeview-step')).toBeTruthy();
    // the step view's axes in the display settings: typed, auto, step on the 0.25 grid, reset
    fireEvent.click(screen.getByTestId('ws-display-open'));
    const xMax = screen.getByTestId('ws-display-xMax');
    fireEvent.change(xMax, { target: { value: '12' } });
    fireEvent.blur(xMax);
    fireEvent.click(screen.getByTestId('ws-display-yAuto'));
    expect((screen.getByTestId('ws-display-yMin') as HTMLInputElement).disabled).toBe(true);
    const yStep = screen.getByTestId('ws-display-yStep');
    fireEvent.change(yStep, { target: { value: '0.4' } });
    fireEvent.keyDown(yStep, { key: 'Enter' });
    fireEvent.blur(yStep);
    expect((store.getState().workspace.display.axes as Record<string, unknown>).step).toMatchObject({
      xMax: 12,
      yAuto: true,
      yStep: 0.5,
    });
    fireEvent.click(screen.getByTestId('ws-display-axesReset'));
    expect((store.getState().workspace.display.axes as Record<string, unknown>).step).toMatchObject({
      xMin: -1,
      xMax: 20,
      yAuto: false,
      yStep: 0.25,
    });
    fireEvent.keyDown(window, { key: 'Escape' });
    await act(async () => void (await i18n.changeLanguage('de')));
    expect((screen.getByTestId('ws-view') as HTMLSelectElement).selectedOptions[0].textContent).toBe('Sprungantwort');
    fireEvent.keyDown(window, { key: '1' });
    expect(screen.queryByTestId('ws-timeview-step')).toBeNull();
  });

  it('names the plotted records the view has no data for, in German too', async () => {
    await i18n.changeLanguage('de');
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation signal={createStandbySignalService()} />);
    fireEvent.click(screen.getByTestId('ws-sim-wedeln'));
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    expect(screen.queryByTestId('ws-skipped')).toBeNull();
    act(() => store.setView('impulse'));
    const [wedeln] = store.getState().workspace.records;
    expect(screen.getByTestId('ws-skipped').textContent).toBe(
      `In dieser Ansicht nicht dargestellt (keine Daten dafür): ${String(wedeln.name)}`,
    );
  });
});
