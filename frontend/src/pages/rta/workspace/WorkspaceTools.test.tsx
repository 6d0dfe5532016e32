// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore, type MeasurementRecord, resetMeasurementResourcesForTests } from '@/measurement';
import type { SweepOptions, SweepResult } from '@/platform';
import { fakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import { fakeCaptureServices } from '@/measurement/guided/capture/testing/fakeCaptureServices';
import { WorkspacePage } from './WorkspacePage';
import { requestStageTool } from './stageToolRequests';
import { autoImpulseMembers, impulseOpenPatch, stageToolPlan, toolForStage } from './workspaceTools';

// jsdom has no 2D canvas; the graph draws nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  resetMeasurementResourcesForTests();
  await i18n.changeLanguage('en');
});

const BUSY_EN =
  'A measurement is running on the amplifier. Wait until it has finished or cancel it — until then nothing is written to the device from here.';

describe('the tool a pipeline stage opens', () => {
  it.each([
    ['align', 'impulse'],
    ['manual-delay', 'impulse'],
    ['impulse', 'impulse'],
    ['sub-phase', 'phase'],
    ['write-timing', 'phase'],
    ['capture', 'spatial'],
    ['verify-spatial', 'spatial'],
    ['spatial', 'spatial'],
    ['verify-sweep', 'sweep'],
    ['sweep', 'sweep'],
    ['manual-eq', 'filters'],
    ['eq', 'eq'],
    ['crossover-plan', 'crossover-plan'],
    ['find-crossover', 'find-crossover'],
    ['manual-phase', 'manual-phase'],
    ['listen', 'listen'],
    ['use-measurement', 'use-measurement'],
    ['average-measurement', 'average-measurement'],
    ['speakers', null],
    ['mic-check', null],
    ['stage-focus', null],
  ])('%s opens %s', (stage, tool) => {
    expect(toolForStage(stage)).toBe(tool);
  });

  it('opens only a tool the page has', () => {
    expect(toolForStage('channel')).toBe('channel');
    expect(toolForStage('channel', ['spatial', 'sweep'])).toBeNull();
    expect(stageToolPlan({ stageId: 'manual-eq' }, { available: ['spatial'] })).toBeNull();
  });

  it('hands a measuring stage its capture kind, duration, length, level and repeats', () => {
    expect(
      stageToolPlan({
        stageId: 'verify-sweep',
        config: { sweepLengthSamples: 262144, levelDbfs: -6, repeats: 3, durationS: 40 },
      })?.capture,
    ).toEqual({ kind: 'sweep', lengthSamples: 262144, levelDbfs: -6, averages: 3, wedelnDurationS: 40 });
    expect(stageToolPlan({ stageId: 'verify-spatial', config: { durationS: 15 } })?.capture).toEqual({
      kind: 'wedeln',
      wedelnDurationS: 15,
    });
  });

  it('makes the given records members with the first as reference: 4 at most, 2 in manual mode', () => {
    const ids = ['a', 'b', 'c', 'd', 'e'];
    const plan = stageToolPlan({
      stageId: 'find-crossover',
      recordIds: ids,
      config: { filterTypes: ['LinkwitzRiley'], lpSlopes: [24, 12], hpSlopes: [24], includePhaseEq: false },
    })!;
    expect(plan.plotted).toEqual(ids);
    expect(plan.focusId).toBe('a');
    expect(plan.phaseAlign).toEqual({ mode: 'crossover', memberIds: ['a', 'b', 'c', 'd'], referenceId: 'a' });
    expect(plan.crossoverSearch).toEqual({ types: ['LinkwitzRiley'], slopes: [12, 24], includePhaseEq: false });
    expect(stageToolPlan({ stageId: 'manual-phase', recordIds: ids })!.phaseAlign).toEqual({
      mode: 'manual',
      memberIds: ['a', 'b'],
      referenceId: 'a',
    });
    // a stage's phase mode wins over the tool; without one the mode stays (and so does its member limit)
    expect(stageToolPlan({ stageId: 'sub-phase', recordIds: ids, phaseMode: 'calc' })!.phaseAlign?.mode).toBe('calc');
    expect(stageToolPlan({ stageId: 'sub-phase', recordIds: ids }, { phaseMode: 'manual' })!.phaseAlign).toEqual({
      memberIds: ['a', 'b'],
      referenceId: 'a',
    });
    expect(stageToolPlan({ stageId: 'align', recordIds: ['x', 'y'] })!.alignment).toEqual({
      memberIds: ['x', 'y'],
      referenceId: 'x',
    });
  });

  it('gives the EQ tool the stage’s target and strategy over the eq-target block’s', () => {
    const eqTargetConfig = { targetCurveId: 'harman', eqStrategy: 'flank' };
    expect(stageToolPlan({ stageId: 'eq', config: {} }, { eqTargetConfig })!.eq).toEqual(eqTargetConfig);
    expect(stageToolPlan({ stageId: 'eq', config: { targetCurveId: 'flat' } }, { eqTargetConfig })!.eq).toEqual({
      targetCurveId: 'flat',
      eqStrategy: 'flank',
    });
  });

  it('makes every record with more than one impulse sample an impulse member when there are none', () => {
    const records = [
      { id: 'm1', impulse: [0, 1] },
      { id: 'm2', impulse: [1] },
      { id: 'm3' },
      { id: 'm4', impulse: [0, 0, 1] },
    ] as unknown as MeasurementRecord[];
    expect(autoImpulseMembers(records)).toEqual(['m1', 'm4']);
    expect(impulseOpenPatch({ records, alignment: { memberIds: [] } })).toEqual({
      memberIds: ['m1', 'm4'],
      referenceId: 'm1',
    });
    expect(impulseOpenPatch({ records, alignment: { memberIds: ['m4'] } })).toBeNull();
  });
});

function renderRig() {
  const store = createWorkspaceStore();
  const dsp = fakeCaptureDsp(3);
  const sweeps: SweepOptions[] = [];
  const sweep: { finish: (r: SweepResult) => void } = { finish: () => undefined };
  const rig = fakeCaptureServices(dsp, (o) => {
    sweeps.push(o);
    return new Promise<SweepResult>((resolve) => (sweep.finish = resolve));
  });
  render(
    <WorkspacePage
      store={store}
      simulation
      captureDevice={dsp}
      captureServices={rig.s}
      audioConfig={{ inputDevice: 'in', outputDevice: 'out', micChannel: 0, useZunoMic: false } as never}
    />,
  );
  return { store, sweeps, finish: (r: SweepResult) => sweep.finish(r) };
}

const KEY_TOOLS: [key: string, testId: string, en: string, de: string][] = [
  ['m', 'ws-capture-tool', 'Measure', 'Messen'],
  ['s', 'ws-capture-tool', 'Measure', 'Messen'],
  ['l', 'ws-listen-tool', 'Listen', 'Anhören'],
  ['u', 'ws-use-tool', 'Use measurement', 'Messung verwenden'],
  ['a', 'ws-average-tool', 'Average', 'Mitteln'],
];

describe('the workspace tools behind their keys', () => {
  it.each(['en', 'de'])('each key opens its tool and closes it again (%s)', async (lang) => {
    await i18n.changeLanguage(lang);
    renderRig();
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    for (const [key, testId, en, de] of KEY_TOOLS) {
      fireEvent.keyDown(window, { key });
      const dialog = screen.getByRole('dialog', { name: lang === 'de' ? de : en });
      expect(within(dialog).getByTestId(testId)).toBeTruthy();
      fireEvent.keyDown(window, { key });
      expect(screen.queryByRole('dialog')).toBeNull();
    }
    // m measures a spatial average, s a sweep; each tool shows its own settings
    fireEvent.keyDown(window, { key: 'm' });
    expect(screen.getByTestId('ws-capture-tool').getAttribute('data-kind')).toBe('wedeln');
    expect(screen.getByTestId('ws-capture-duration')).toBeTruthy();
    fireEvent.keyDown(window, { key: 's' });
    expect(screen.getByTestId('ws-capture-tool').getAttribute('data-kind')).toBe('sweep');
    const lengths = [...(screen.getByTestId('ws-capture-length') as HTMLSelectElement).options].map((o) => o.text);
    expect(lengths[0]).toBe(lang === 'de' ? 'Kurz · 2,7 s' : 'Short · 2.7 s');
    // not in a form field, nor with a modifier
    fireEvent.keyDown(window, { key: 's' });
    fireEvent.keyDown(screen.getByTestId('ws-note'), { key: 'l' });
    for (const modifier of ['ctrlKey', 'metaKey', 'altKey']) fireEvent.keyDown(window, { key: 'u', [modifier]: true });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each(['en', 'de'])('while a capture runs no tool opens and the reason is told (%s)', async (lang) => {
    await i18n.changeLanguage(lang);
    const { finish } = renderRig();
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep')));
    expect(screen.getByTestId('ws-sweep-progress')).toBeTruthy();
    for (const [key] of KEY_TOOLS) {
      fireEvent.keyDown(window, { key });
      expect(screen.queryByRole('dialog')).toBeNull();
    }
    const notice = screen.getByTestId('ws-notice');
    expect(notice.getAttribute('role')).toBe('alert');
    if (lang === 'de') expect(notice.textContent).toMatch(/^Auf dem Verstärker läuft eine Messung/);
    else expect(notice.textContent).toBe(BUSY_EN);
    // the buttons say so too
    const open = screen.getByTestId('ws-capture-open') as HTMLButtonElement;
    expect(open.disabled).toBe(true);
    expect(open.title).toBe(notice.textContent);
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep-cancel')));
    await act(async () => finish({} as SweepResult));
  });

  it('opening the impulse tool without members makes every record with an impulse a member', () => {
    const { store } = renderRig();
    fireEvent.click(screen.getByTestId('ws-sim-all'));
    fireEvent.click(screen.getByTestId('ws-sim-wedeln'));
    const ws = store.getState().workspace;
    const withImpulse = ws.records.filter((r) => Array.isArray(r.impulse) && r.impulse.length > 1).map((r) => r.id);
    expect(withImpulse.length).toBeLessThan(ws.records.length);
    fireEvent.keyDown(window, { key: 'i' });
    expect(store.getState().workspace.alignment).toMatchObject({ memberIds: withImpulse, referenceId: withImpulse[0] });
  });

  it('measures with the tool’s settings on the chosen output', async () => {
    const { store, sweeps, finish } = renderRig();
    fireEvent.click(screen.getByTestId('ws-capture-open'));
    fireEvent.click(screen.getByTestId('ws-capture-method-sweep'));
    fireEvent.change(screen.getByTestId('ws-capture-speaker'), { target: { value: '1' } });
    fireEvent.change(screen.getByTestId('ws-capture-level'), { target: { value: '-6' } });
    fireEvent.change(screen.getByTestId('ws-capture-length'), { target: { value: '131072' } });
    expect(store.getState().workspace.capture).toMatchObject({ channelIndex: 1, levelDbfs: -6, lengthSamples: 131072 });
    await act(async () => void fireEvent.click(screen.getByTestId('ws-capture-run')));
    await waitFor(() => expect(sweeps.length).toBe(1));
    expect(sweeps[0]).toMatchObject({ levelDbfs: -6, lengthSamples: 131072 });
    // while it runs, the tool refuses a second measurement with the reason
    const run = screen.getByTestId('ws-capture-run') as HTMLButtonElement;
    expect(run.disabled).toBe(true);
    expect(screen.getByTestId('ws-capture-reason').textContent).toBe(BUSY_EN);
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep-cancel')));
    await act(async () => finish({} as SweepResult));
  });

  it('without an amplifier a spatial average cannot be measured and says why; German too', async () => {
    const store = createWorkspaceStore();
    render(<WorkspacePage store={store} simulation captureDevice={null} />);
    fireEvent.keyDown(window, { key: 'm' });
    expect((screen.getByTestId('ws-capture-run') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('ws-capture-reason').textContent).toBe('Connect an amplifier to measure this way.');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('ws-capture-reason').textContent).toBe(
      'Verbinden Sie einen Verstärker, um so zu messen.',
    );
    // a sweep through the computer alone can
    fireEvent.click(screen.getByTestId('ws-capture-method-sweep'));
    expect((screen.getByTestId('ws-capture-run') as HTMLButtonElement).disabled).toBe(false);
  });

  it('the average tool averages the ticked measurements into a new record', () => {
    const { store } = renderRig();
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    fireEvent.keyDown(window, { key: 'a' });
    const dialog = screen.getByRole('dialog', { name: 'Average' });
    for (const box of within(dialog).getAllByRole('checkbox')) fireEvent.click(box);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Average' }));
    expect(store.getState().workspace.records).toHaveLength(3);
    expect(within(dialog).getByRole('status').textContent).toContain(
      String(store.getState().workspace.records[2].name),
    );
  });
});

describe('a pipeline stage opening its workspace tool', () => {
  it('a measuring stage opens the measure tool with its settings and speaker filter', () => {
    const { store } = renderRig();
    act(() =>
      requestStageTool({
        stageId: 'verify-sweep',
        config: { sweepLengthSamples: 262144, levelDbfs: -6, repeats: 2, speakerFilter: { side: 'right', sub: false } },
      }),
    );
    expect(screen.getByTestId('ws-capture-tool').getAttribute('data-kind')).toBe('sweep');
    expect(store.getState().workspace.capture).toMatchObject({
      kind: 'sweep',
      lengthSamples: 262144,
      levelDbfs: -6,
      averages: 2,
    });
    // only the right-hand outputs without the subwoofer are offered (of the simulated car's seven)
    const offered = [...(screen.getByTestId('ws-capture-speaker') as HTMLSelectElement).options].map((o) => o.text);
    expect(offered).toEqual(['OUT 2 · Tweeter FR', 'OUT 4 · Midrange FR', 'OUT 6 · Woofer FR']);
    // the key opens the tool for every output again
    fireEvent.keyDown(window, { key: 's' });
    fireEvent.keyDown(window, { key: 's' });
    expect([...(screen.getByTestId('ws-capture-speaker') as HTMLSelectElement).options]).toHaveLength(7);
  });

  it('a phase stage plots and focuses its records and opens the phase tools in its mode', () => {
    const { store } = renderRig();
    fireEvent.click(screen.getByTestId('ws-sim-all'));
    const ids = store.getState().workspace.records.map((r) => r.id);
    act(() => requestStageTool({ stageId: 'manual-phase', recordIds: ids.slice(0, 3) }));
    const ws = store.getState().workspace;
    expect(ws.plotted).toEqual(ids.slice(0, 3));
    expect(ws.focusedId).toBe(ids[0]);
    expect(ws.phaseAlign).toMatchObject({ mode: 'manual', memberIds: ids.slice(0, 2), referenceId: ids[0] });
    expect(screen.getByRole('dialog', { name: 'Crossover and phase tools' })).toBeTruthy();
    expect(screen.getByRole('radio', { checked: true }).getAttribute('data-testid')).toBe('phase-mode-manual');
  });

  it('the crossover search keeps the stage’s four members and takes its families and slopes', () => {
    const { store } = renderRig();
    fireEvent.click(screen.getByTestId('ws-sim-all'));
    const ids = store.getState().workspace.records.map((r) => r.id);
    act(() =>
      requestStageTool({
        stageId: 'find-crossover',
        recordIds: ids.slice(0, 5),
        config: { filterTypes: ['Butterworth'], lpSlopes: [12], hpSlopes: [24] },
      }),
    );
    const pa = store.getState().workspace.phaseAlign;
    expect(pa).toMatchObject({ mode: 'crossover', memberIds: ids.slice(0, 4), referenceId: ids[0] });
    expect(pa.crossoverSearch).toMatchObject({ types: ['Butterworth'], slopes: [12, 24] });
    expect(screen.getByRole('radio', { checked: true }).getAttribute('data-testid')).toBe('phase-mode-crossover');
  });

  it.each([
    ['eq', 'EQ stage'],
    ['crossover-plan', 'Crossover and phase tools'],
    ['align', 'Impulse alignment'],
    ['manual-eq', null],
  ])('the %s stage opens its tool and a second request keeps it open', (stageId, dialog) => {
    renderRig();
    fireEvent.click(screen.getByTestId('ws-sim-sweep'));
    for (let i = 0; i < 2; i++) {
      act(() => requestStageTool({ stageId }));
      if (dialog) expect(screen.getByRole('dialog', { name: dialog })).toBeTruthy();
      else expect(screen.getByTestId('ws-filters-tool').getAttribute('aria-pressed')).toBe('true');
    }
  });

  it('a stage asked for while a capture runs opens nothing and says why', async () => {
    const { finish } = renderRig();
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep')));
    act(() => requestStageTool({ stageId: 'listen' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('ws-notice').textContent).toBe(BUSY_EN);
    await act(async () => void fireEvent.click(screen.getByTestId('ws-sweep-cancel')));
    await act(async () => finish({} as SweepResult));
  });

  it.each(['en', 'de'])(
    'the tuning-flow tool lists the workflow’s stages and opens a stage’s tool (%s)',
    async (lang) => {
      await i18n.changeLanguage(lang);
      renderRig();
      fireEvent.click(screen.getByTestId('ws-recipe-open'));
      const dialog = screen.getByRole('dialog', { name: lang === 'de' ? 'Tuning-Ablauf' : 'Tuning flow' });
      const buttons = within(dialog)
        .getAllByRole('button')
        .filter((b) => b.dataset.testid?.startsWith('ws-recipe-open-'));
      expect(buttons.length).toBeGreaterThan(0);
      const capture = buttons.find((b) => b.textContent === (lang === 'de' ? 'Messung öffnen' : 'Open measurement'))!;
      fireEvent.click(capture);
      expect(screen.getByTestId('ws-capture-tool')).toBeTruthy();
      expect(screen.queryByTestId('ws-recipe-tool')).toBeNull();
    },
  );
});
