// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { fakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import {
  createWorkspaceStore,
  impulseDelayWriter,
  impulseItems,
  type ImpulseAnalyser,
  ImpulseEditor,
} from '@/measurement';
import { analyzeImpulseTiming } from '@/tuning';
import { ListenPanel, MeasurementSourcePanel, PolarityCheckPanel } from './StagePanels';
import { StageBlockHost, type StageHostContext } from './StageBlockHost';
import { displayedTraces } from '../workspace/workspaceView';
import type { MeasurementRecord } from '@/measurement';

// jsdom has no PointerEvent; a mouse event carries the coordinates the editor reads.
if (typeof window.PointerEvent === 'undefined') (window as { PointerEvent?: unknown }).PointerEvent = MouseEvent;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

/** A direct spike at `at` samples on a 48 kHz impulse with a loopback spike at 0. */
const spikeRecord = (id: string, channelIndex: number, at: number, sign = 1) => {
  const impulse = Array.from({ length: 4800 }, () => 0);
  impulse[at] = sign;
  impulse[at + 40] = 0.2 * sign;
  const loop = Array.from({ length: 4800 }, (_, i) => (i === 0 ? 1 : 0));
  return {
    id,
    kind: 'sweep',
    channelIndex,
    speakerLabel: `OUT ${channelIndex + 1}`,
    speakerType: 'MidrangeFL',
    sampleRate: 48000,
    impulse,
    loopbackImpulse: loop,
    timingReference: { kind: 'electrical-loopback' },
  };
};

/** Arrival in ms straight from the spike position (with the operator's override when set). */
const analyse: ImpulseAnalyser = (r) => {
  const imp = r.impulse as number[];
  const o = r.impulsePeakOverride as { peakSample: number } | undefined;
  const peak = o ? o.peakSample : imp.findIndex((v) => Math.abs(v) === 1);
  return {
    sampleRate: 48000,
    peakSample: peak,
    arrivalMs: (peak * 1000) / 48000,
    automaticPeakValue: 1,
    referencePeakSample: 0,
    polaritySign: Math.sign(imp[peak]) || 1,
    manualPeakApplied: !!o,
  };
};

describe('impulse editor', () => {
  it('lists delays to the latest arrival, zooms, sets a peak by click and writes a delay', async () => {
    const records = [spikeRecord('a', 0, 96), spikeRecord('b', 1, 240, -1)];
    const writes: [string, number][] = [];
    render(
      <ImpulseEditor
        records={records}
        connected
        analyse={analyse}
        onWriteDelay={async (item, ms) => void writes.push([item.key, ms])}
      />,
    );
    expect(screen.getByTestId('impulse-row-a').textContent).toContain('Delay 3.000 ms');
    expect(screen.getByTestId('impulse-row-b').textContent).toContain('Polarity −');
    expect(screen.getByTestId('impulse-summary').textContent).toBe('2 arrivals · span 3.000 ms');
    const chart = screen.getByTestId('impulse-chart');
    const before = chart.getAttribute('data-range');
    fireEvent.click(screen.getByText('Zoom in (time)'));
    expect(chart.getAttribute('data-range')).not.toBe(before);
    fireEvent.click(screen.getByTestId('impulse-reset-view'));
    expect(chart.getAttribute('data-range')).toBe(before);
    // a click without edit mode sets nothing; with it, the active record's peak moves
    chart.getBoundingClientRect = () => ({ left: 0, width: 980, top: 0, height: 390 }) as DOMRect;
    const [lo, hi] = before!.split(',').map(Number);
    const xAt = (ms: number) => 62 + ((ms - lo) / (hi - lo)) * (980 - 82);
    fireEvent.pointerDown(chart, { clientX: xAt(4), pointerId: 1 });
    fireEvent.pointerUp(chart, { clientX: xAt(4), pointerId: 1 });
    expect(screen.getByTestId('impulse-row-a').textContent).toContain('automatic peak');
    fireEvent.click(screen.getByTestId('impulse-edit'));
    fireEvent.pointerDown(chart, { clientX: xAt(4), pointerId: 1 });
    fireEvent.pointerUp(chart, { clientX: xAt(4), pointerId: 1 });
    expect(screen.getByTestId('impulse-row-a').textContent).toContain('manual peak');
    expect(screen.getByTestId('impulse-row-a').textContent).toMatch(/Delay 1\.0\d\d ms/);
    await act(async () => fireEvent.click(screen.getAllByText('Write delay')[0]));
    expect(writes[0][0]).toBe('a');
    expect(writes[0][1]).toBeCloseTo(1, 1);
    expect(screen.getByRole('status').textContent).toContain('OUT 1: delay');
    // the latest arrival has nothing to write
    expect((screen.getAllByText('Write delay')[1] as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows a failed write and keeps writing disabled without a connection', async () => {
    const records = [spikeRecord('a', 0, 96), spikeRecord('b', 1, 240)];
    const view = render(
      <ImpulseEditor
        records={records}
        connected
        analyse={analyse}
        onWriteDelay={async () => {
          throw new Error('link lost');
        }}
      />,
    );
    await act(async () => fireEvent.click(screen.getAllByText('Write delay')[0]));
    expect(screen.getByRole('alert').textContent).toBe('Writing the delay failed: link lost');
    view.rerender(<ImpulseEditor records={records} connected={false} analyse={analyse} />);
    expect((screen.getAllByText('Write delay')[0] as HTMLButtonElement).disabled).toBe(true);
  });

  it('a view-only editor says so and names records without a label by their channel, in German', async () => {
    await i18n.changeLanguage('de');
    const { speakerLabel: _unused, ...unnamed } = spikeRecord('b', 2, 240);
    render(<ImpulseEditor records={[spikeRecord('a', 0, 96), unnamed]} connected analyse={analyse} editable={false} />);
    expect(screen.getByTestId('impulse-editor').textContent).toContain('Die Spitzen lassen sich hier nur ansehen.');
    expect(screen.getByTestId('impulse-row-b').textContent).toContain('CH 3');
    expect(screen.getByRole('list', { name: 'Impulsantworten' })).toBeTruthy();
    expect(screen.getByRole('toolbar', { name: 'Zoom' })).toBeTruthy();
  });

  it('analyses real impulses in German', async () => {
    await i18n.changeLanguage('de');
    render(
      <ImpulseEditor
        records={[spikeRecord('a', 0, 96), spikeRecord('b', 1, 240)]}
        connected={false}
        analyse={analyzeImpulseTiming}
      />,
    );
    expect(screen.getByTestId('impulse-row-a').textContent).toContain('Verzögerung 3,000 ms');
    expect(screen.getAllByText('Laufzeit schreiben')).toHaveLength(2);
  });
});

describe('impulse delay writer', () => {
  it('adds the delay to the present one on the 96 kHz grid and refuses what the DSP cannot hold', async () => {
    const calls: string[] = [];
    const port = {
      getOutputChannel: () => ({ delay: 96 }),
      setOutputDelay: (c: number, s: number) => void calls.push(`${c}:${s}`),
      runWriteGroup: async <T,>(_label: string, build: () => T) => build(),
    };
    const write = impulseDelayWriter(port)!;
    const [item] = impulseItems([spikeRecord('a', 2, 96)]);
    await write(item, 1.5);
    expect(calls).toEqual(['2:240']);
    await expect(write(item, 13)).rejects.toThrow('The DSP cannot hold a delay of 14.000 ms.');
    expect(impulseDelayWriter(null)).toBeUndefined();
  });
});

describe('listen panel', () => {
  it('opens only the chosen outputs, puts the mutes back on continue, and ends an open session when it goes away', async () => {
    const dsp = fakeCaptureDsp(4);
    const onContinue = vi.fn();
    const speakers = [0, 1, 2, 3].map((c) => ({ channelIndex: c, speakerType: c < 2 ? 'SubFront' : 'TweeterFL' }));
    const view = render(
      <ListenPanel
        settings={{ speakerFilter: { front: false } }}
        speakers={speakers}
        device={dsp.device}
        onContinue={onContinue}
      />,
    );
    expect(screen.getByTestId('listen-count').textContent).toBe('2 outputs will play.');
    fireEvent.click(screen.getByText('All outputs'));
    expect(screen.getByTestId('listen-count').textContent).toBe('4 outputs will play.');
    fireEvent.click(screen.getByText('The block’s speakers'));
    await act(async () => fireEvent.click(screen.getByTestId('listen-apply')));
    expect(dsp.mutes()).toEqual([false, false, true, true]);
    expect(screen.getByRole('status').textContent).toBe('Playing: OUT 1, OUT 2');
    await act(async () => fireEvent.click(screen.getByTestId('listen-continue')));
    expect(dsp.mutes()).toEqual([false, false, false, false]);
    expect(onContinue).toHaveBeenCalledTimes(1);
    await act(async () => fireEvent.click(screen.getByTestId('listen-apply')));
    expect(dsp.mutes()).toEqual([false, false, true, true]);
    view.unmount();
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(dsp.mutes()).toEqual([false, false, false, false]);
  });

  it('says when no output matches', async () => {
    const dsp = fakeCaptureDsp(2);
    render(
      <ListenPanel
        settings={{ speakerFilter: { sub: false } }}
        speakers={[{ channelIndex: 0, speakerType: 'SubFront' }]}
        device={dsp.device}
        onContinue={() => undefined}
      />,
    );
    await act(async () => fireEvent.click(screen.getByTestId('listen-apply')));
    expect(screen.getByRole('alert').textContent).toBe('No outputs match this selection.');
  });
});

describe('polarity check panel', () => {
  it('tabulates each handoff with signed levels, the decision, warnings and changed outputs', () => {
    render(
      <PolarityCheckPanel
        plan={{ handoffs: [{ handoffId: 'h1', label: 'Woofer → Tweeter L', side: 'left', cornerHz: 2512.4 }] }}
        result={{
          marginDb: 2.4,
          handoffs: [
            {
              handoffId: 'h1',
              normalDb: -3.04,
              invertedDb: 1.26,
              deltaDb: 4.3,
              applied: 'flip',
              unifiedBy: 'measured',
              asymmetric: true,
            },
            { handoffId: 'h2', normalDb: null, invertedDb: null, deltaDb: null, applied: 'keep', unifiedBy: 'mirror' },
          ],
          conflicts: [{ channelIndexes: [0, 2] }],
          changedChannelIndexes: [2, 5],
        }}
      />,
    );
    const rows = screen.getAllByRole('row').map((r) => r.textContent);
    expect(rows[1]).toBe('Woofer → Tweeter L · 2512 Hzleft−3.0 dB+1.3 dB+4.3 dBinvert');
    expect(rows[2]).toBe('h2–––keep (from the mirrored side)');
    expect(screen.getByText(/mirrored pair/)).toBeTruthy();
    expect(screen.getByText('Contradicting decisions around outputs OUT 1, OUT 3 were withdrawn.')).toBeTruthy();
    expect(screen.getByTestId('polarity-changed').textContent).toBe('Changed outputs: OUT 3, OUT 6');
    expect(screen.getByText(/a difference above 2.4 dB decides/)).toBeTruthy();
  });

  it('names the side in German', async () => {
    await i18n.changeLanguage('de');
    try {
      render(
        <PolarityCheckPanel
          plan={{ handoffs: [{ handoffId: 'h1', label: 'Sub → Tieftöner', side: 'shared', cornerHz: null }] }}
          result={{ handoffs: [{ handoffId: 'h1', normalDb: -1, invertedDb: -4, deltaDb: -3, applied: 'keep' }] }}
        />,
      );
      expect(screen.getAllByRole('row')[1].textContent).toContain('Sub → Tieftönergemeinsam');
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('stage block host', () => {
  const context = (over: Partial<StageHostContext> = {}): StageHostContext => ({
    store: createWorkspaceStore(),
    records: [],
    connected: false,
    device: null,
    speakers: [],
    onContinue: () => undefined,
    ...over,
  });

  it('draws the stage’s panel with its help, the owner’s panels and a note for stages without one', () => {
    const view = render(<StageBlockHost stageId="match-lr" mode="hub" context={context()} />);
    expect(screen.getByTestId('match-lr-budget').textContent).toBe(
      '20 of 30 EQ bands go to the EQ solve, 10 stay free for the L/R match.',
    );
    expect(screen.getByLabelText('Open help for L/R match')).toBeTruthy();
    expect(screen.getByLabelText('Open help for all flow blocks')).toBeTruthy();
    // the stereo check follows the L/R match once its analysis is there
    expect(screen.queryByTestId('stereo-panel')).toBeNull();
    const stereo = {
      leftRmsDb: 1,
      rightRmsDb: 2,
      mismatchRmsDb: 1.5,
      opposition: null,
      maximumBoostDb: 6,
      maximumCutDb: 12,
      curves: null,
    };
    view.rerender(
      <StageBlockHost
        stageId="match-lr"
        mode="hub"
        context={context({
          lrReview: { mismatchRmsDb: 1.5, stereo, total: { kind: 'none' }, ways: [], prediction: null },
        })}
      />,
    );
    expect(screen.getByTestId('stereo-figures').textContent).toContain('L/R difference 1.5 dB');
    view.rerender(
      <StageBlockHost
        stageId="sweep"
        mode="hub"
        context={context({ render: { 'capture-sequence': () => <p>own</p> } })}
      />,
    );
    expect(screen.getByText('own')).toBeTruthy();
    view.rerender(<StageBlockHost stageId="write-eq" mode="hub" context={context()} />);
    expect(screen.getByTestId('stage-no-panel')).toBeTruthy();
    view.rerender(<StageBlockHost stageId="preset-finish" mode="hub" context={context({ presetStash: null })} />);
    expect((screen.getByText('Restore') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/needs the guided run’s device link/)).toBeTruthy();
  });
});

describe('workspace graph levels', () => {
  it('draws a spatial average beside a sweep of the same output on the sweep’s level', () => {
    const freq = Array.from({ length: 50 }, (_, i) => 20 * 1000 ** (i / 49));
    const m = (id: string, level: number) => ({
      id,
      color: '#fff',
      visible: true,
      data: { frequencyResponse: { freq, magnitude: freq.map(() => level) } },
    });
    const records = [
      { id: 's', kind: 'sweep', channelIndex: 0 },
      { id: 'w', kind: 'wedeln', channelIndex: 0 },
    ] as unknown as MeasurementRecord[];
    const out = displayedTraces({ measurements: [m('s', 90), m('w', 81)], primaryMeasurementId: null }, records, {
      smoothing: 'off',
    });
    expect(out.measurements[1].data.frequencyResponse!.magnitude[10]).toBeCloseTo(90, 6);
    expect(out.measurements[0].data.frequencyResponse!.magnitude[10]).toBe(90);
  });

  it('a "use" block binds its node to the chosen measurement and opens on it again', async () => {
    const store = createWorkspaceStore();
    const sweep = (id: string) => ({
      id,
      kind: 'sweep' as const,
      channelIndex: 0,
      name: id,
      capture: { recipeNodeId: 'nS' },
    });
    const records = [store.addRecord(sweep('m1')), store.addRecord(sweep('m2'))];
    const panel = () =>
      render(<MeasurementSourcePanel mode="use" nodeId="nUse" sourceNodes={['nS']} store={store} records={records} />);
    const first = panel();
    await act(async () => void fireEvent.click(screen.getByLabelText('m2')));
    expect(store.getState().workspace.recipeBindings).toEqual({ nUse: ['m2'] });
    expect(store.getState().workspace.focusedId).toBe('m2');
    first.unmount();
    panel();
    expect((screen.getByLabelText('m2') as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText('m1') as HTMLInputElement).checked).toBe(false);
    // a removed measurement leaves the node unbound
    store.removeRecord('m2');
    expect(store.getState().workspace.recipeBindings).toEqual({});
  });
});
