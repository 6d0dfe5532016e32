// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { createWorkspaceStore, type WorkspaceStore, sweepRecord, wedelnRecord } from '@/measurement';
import { createStandbyAudioService, createStandbySignalService } from '@/platform';
import { RtaAnalyzer } from './RtaAnalyzer';
import { drawableViews, useWorkspaceTraces, workspaceTraces } from './workspaceMeasurements';

afterEach(cleanup);

const freq = Array.from({ length: 200 }, (_, i) => 20 * 1000 ** (i / 199));
const sweep = () =>
  sweepRecord(
    {
      frequencyResponse: { freq, magnitude: freq.map(() => -20), phase: freq.map((f) => -f / 1000) },
      impulseResponse: Array.from({ length: 4800 }, (_, k) => (k === 48 ? 1 : k === 49 ? -0.5 : 0)),
      sampleRate: 48000,
    },
    { channelIndex: 2 },
  );
const wedeln = () =>
  wedelnRecord(
    {
      freq,
      magnitude: freq.map(() => -30),
      sampleRate: 48000,
      binCount: 200,
      blockCount: 4,
      positions: 1,
      convergenceDb: null,
    },
    { channelIndex: 0 },
  );

describe('workspace traces', () => {
  it('sweeps carry phase in radians and their impulse; averages magnitude only; plotted decides visibility', () => {
    const store = createWorkspaceStore();
    const a = store.addRecord(sweep());
    const b = store.addRecord(wedeln());
    store.addRecord({ kind: 'sweep', channelIndex: 0 }); // no data: left out
    store.updateWorkspace((ws) => ({ ...ws, plotted: [b.id], focusedId: a.id }));
    const { measurements, primaryMeasurementId } = workspaceTraces(store.getState().workspace);
    expect(measurements.map((m) => [m.id, m.visible])).toEqual([
      [a.id, false],
      [b.id, true],
    ]);
    expect(primaryMeasurementId).toBe(a.id);
    expect(measurements[0].data.phaseUnit).toBe('rad');
    expect(measurements[0].data.impulseResponse).toHaveLength(4800);
    expect(measurements[1].data.impulseResponse).toBeUndefined();
    expect([...drawableViews(measurements)]).toEqual(['freq']);
    expect([...drawableViews(measurements.map((m) => ({ ...m, visible: true })))].sort()).toEqual([
      'freq',
      'gd',
      'impulse',
      'phase',
    ]);
  });
});

function Analyzer({ store }: { store: WorkspaceStore }) {
  const traces = useWorkspaceTraces(store);
  return (
    <RtaAnalyzer
      audio={createStandbyAudioService()}
      signal={createStandbySignalService()}
      measurements={traces.measurements}
      primaryMeasurementId={traces.primaryMeasurementId}
    />
  );
}

describe('analyzer views of workspace measurements', () => {
  it('phase, impulse and group delay become selectable with a sweep in the workspace, and the impulse is drawn', () => {
    const lines: string[] = [];
    const context = new Proxy<Record<string, unknown>>(
      { measureText: () => ({ width: 30 }) },
      {
        get: (t, key) =>
          key in t ? t[key as string] : (...args: unknown[]) => void lines.push(`${String(key)}(${args.join(',')})`),
        set: (t, key, value) => ((t[key as string] = value), true),
      },
    );
    HTMLCanvasElement.prototype.getContext = (() => context) as never;
    const store = createWorkspaceStore();
    render(<Analyzer store={store} />);
    const option = (v: string) => screen.getByTestId('rta-view').querySelector<HTMLOptionElement>(`[value="${v}"]`)!;
    expect(option('impulse').disabled).toBe(true);

    act(() => void store.addRecord(sweep()));
    expect(option('impulse').disabled).toBe(false);
    expect(option('gd').disabled).toBe(false);
    lines.length = 0;
    fireEvent.change(screen.getByTestId('rta-view'), { target: { value: 'impulse' } });
    expect((screen.getByTestId('rta-view') as HTMLSelectElement).value).toBe('impulse');
    // The 50 ms default view holds 2400 samples, drawn with one point per pixel at most.
    expect(lines.filter((c) => c.startsWith('lineTo')).length).toBeGreaterThan(100);
    expect(lines.some((c) => /^fillText\(ms/.test(c) || c.startsWith('fillText(10'))).toBe(true);

    act(() => store.updateWorkspace((ws) => ({ ...ws, plotted: [], records: [] })));
    expect((screen.getByTestId('rta-view') as HTMLSelectElement).value).toBe('freq');
  });
});
