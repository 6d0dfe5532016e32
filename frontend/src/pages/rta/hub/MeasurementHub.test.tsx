// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setHostBridge } from '@/platform';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import type { RmsData, SweepResult } from '@/platform';
import {
  createWorkspaceStore,
  createWorkflowLibrary,
  resetMeasurementResourcesForTests,
  createVehicleProfileStore,
  newVehicleProfile,
} from '@/measurement';
import { newRun } from '@/measurement/spine/runFixtures';
import { fakeCaptureDsp, type FakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import { fakeCaptureServices } from '@/measurement/guided/capture/testing/fakeCaptureServices';
import { rtaFocus } from '../focusStore';
import { RestoreNotice } from '../RestoreNotice';
import { MeasurementHub, requiredChannelsOf } from './MeasurementHub';
import { MicCheckPanel } from './MicCheckPanel';
import { initialRtaTab, visibleRtaTabs } from '../RtaPage';
import { FakeWritePort } from '@/tuning/testing/fakeWritePort';
import { createApplyRegistry, guidedWritePort } from '@/tuning';
import type { EqStageSolver } from '@/measurement';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  resetMeasurementResourcesForTests();
  localStorage.clear();
  rtaFocus.dismissRestoreErrors();
  await i18n.changeLanguage('en');
});

const impulse = (at: number) => Array.from({ length: 256 }, (_, i) => (i === at ? 1 : 0));
const SWEEP = {
  impulse_response: impulse(40),
  loopback_impulse: impulse(10),
  frequencies: [100, 1000],
  magnitude: [0, -1],
  phase: [0, 0],
  sample_rate: 48000,
} as unknown as SweepResult;

const VIRTUAL = {
  sourceMode: 'pc',
  inputDevice: 'Zuno Virtual Measurement Input',
  outputDevice: 'Zuno Virtual Measurement Output',
  micChannel: 0,
  loopbackChannel: 1,
} as never;

const OUTPUTS = {
  speakers: [
    { outputIndex: 0, label: 'Tweeter left', speakerType: 'tweeter' },
    { outputIndex: 1, label: 'Tweeter right', speakerType: 'tweeter' },
  ],
  outputCount: 2,
};

/** A woofer and a tweeter on one side: one transition to plan. */
const TWO_WAY = {
  speakers: [
    { outputIndex: 0, label: 'Woofer left', speakerType: 'WooferFL' },
    { outputIndex: 1, label: 'Tweeter left', speakerType: 'TweeterFL' },
  ],
  outputCount: 2,
};

/** A short workflow whose first measuring stage is the survey. */
const SURVEY_FIRST = {
  recipeId: 'survey-first',
  stages: [
    'speakers',
    'eq-target',
    'mic-check',
    'safety',
    'spatial',
    'crossover-plan',
    'write-crossover',
    'eq',
    'write-eq',
    'report',
  ],
};

interface LaterOptions {
  tuning: FakeWritePort;
  solveEq: EqStageSolver;
  /** What the amplifier's EQ read-back reports instead of what it holds. */
  eqReadback?: (channel: number, bands: { freq: number; gain: number; q: number }[]) => typeof bands;
}

/**
 * The amplifier's guided-write port over a fake tuning port: the real trial
 * layer and processing read-back, and the EQ read from the slot it holds.
 */
function fakeGuidedPort(dsp: FakeCaptureDsp, o: LaterOptions) {
  const registry = createApplyRegistry();
  const base = guidedWritePort({ tuning: o.tuning, device: dsp.device, registry, ownerId: () => 'hub-run' });
  return {
    ...base,
    readEq: async (channels: readonly number[]) =>
      new Map(
        channels.map((ch) => {
          const held = o.tuning.getOutputChannel(ch)!;
          const bands = o.eqReadback ? o.eqReadback(ch, held.eqBands) : held.eqBands;
          // the amplifier's 30 EQ slots: the ones it holds active, the rest flat and inactive
          const slots = Array.from({ length: 30 }, (_, i) => ({
            slotIndex: i,
            active: i < bands.length,
            freq: bands[i]?.freq ?? 1000,
            gain: bands[i]?.gain ?? 0,
            q: bands[i]?.q ?? 1,
            mode: 'Parametric',
            wireType: 0,
          }));
          return [
            ch,
            { presetSlot: 0, channelIndex: ch, eqsBypass: held.eqsBypass, activeMask: (1 << bands.length) - 1, slots },
          ];
        }),
      ),
  };
}

function setup(
  options: { outputs?: typeof OUTPUTS | null; vehicle?: boolean; dsp?: FakeCaptureDsp; later?: LaterOptions } = {},
) {
  const dsp = options.dsp ?? fakeCaptureDsp(2);
  const services = fakeCaptureServices(dsp, async () => SWEEP);
  const vehicles = createVehicleProfileStore(null);
  if (options.vehicle) vehicles.saveVehicleProfile({ ...newVehicleProfile('v1', 'Golf 8') });
  const library = createWorkflowLibrary({ storage: null });
  library.create('Survey first', SURVEY_FIRST);
  const workspace = createWorkspaceStore();
  const signal = fakeSignal();
  const monitor = fakeMonitor();
  const view = render(
    <MeasurementHub
      audioConfig={VIRTUAL}
      store={workspace}
      vehicles={vehicles}
      library={library}
      captureDevice={dsp}
      captureServices={services.s}
      signal={signal}
      micMonitor={monitor}
      outputs={options.outputs === null ? { speakers: [], outputCount: 0 } : (options.outputs ?? OUTPUTS)}
      tuningPort={options.later?.tuning ?? null}
      writePort={options.later ? fakeGuidedPort(dsp, options.later) : undefined}
      solveEq={options.later?.solveEq}
    />,
  );
  return { dsp, vehicles, library, workspace, view, signal, monitor };
}

/** A level monitor whose level events the test sends. */
function fakeMonitor() {
  const handlers = new Set<(e: RmsData) => void>();
  const state = { leases: 0, released: 0 };
  return {
    state,
    emit: (channels: number[]) => act(() => handlers.forEach((h) => h({ left: -90, right: -90, channels }))),
    acquire: () => {
      state.leases++;
      return {
        ready: Promise.resolve(),
        track: <T,>(task: () => Promise<T>) => task(),
        release: () => void state.released++,
      };
    },
    audio: {
      onRms: (h: (e: RmsData) => void) => void handlers.add(h),
      offRms: (h: (e: RmsData) => void) => void handlers.delete(h),
    },
  };
}

function fakeSignal() {
  const calls: string[] = [];
  return {
    calls,
    start: async (type: { type: string }, level: number) => void calls.push(`start ${type.type} ${level}`),
    stop: async () => void calls.push('stop'),
    setLevel: async () => undefined,
  };
}

const click = async (id: string) => act(async () => void fireEvent.click(screen.getByTestId(id)));
/** Waits until `until` holds: the hub's steps run on real timers. */
const settle = (until: () => boolean) => waitFor(() => expect(until()).toBe(true), { timeout: 10000 });
const nextAction = () => screen.queryByTestId('hub-next')?.getAttribute('data-action') ?? null;

describe('measurement hub', () => {
  it('without outputs offers no new run and says why', () => {
    setup({ outputs: null });
    expect((screen.getByTestId('hub-new-run') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Connect a DSP first.')).toBeTruthy();
    expect(screen.getByTestId('hub-dsp-card').textContent).toContain('Not connected');
    expect(screen.getByTestId('hub-last-runs').textContent).toContain('Nothing stored yet.');
  });

  it('without a vehicle "New run" opens the vehicle tab; a saved car fills the vehicle card', async () => {
    const { vehicles } = setup();
    expect(screen.getByText('Select a vehicle first.')).toBeTruthy();
    expect(screen.getByTestId('hub-vehicle-card').textContent).toContain('No car yet');
    await click('hub-new-run');
    expect(screen.getByTestId('vehicle-editor')).toBeTruthy();
    await click('vehicle-save');
    expect(screen.getByRole('alert').textContent).toBe('Give the vehicle a name.');
    fireEvent.change(screen.getByTestId('vehicle-name'), { target: { value: 'Golf 8' } });
    fireEvent.change(screen.getByTestId('vehicle-preset'), { target: { value: 'vw-door-3way' } });
    await click('vehicle-save');
    expect(vehicles.getActiveVehicleProfile()?.driverSizesByChannel).toEqual({ 0: '25mm', 1: '25mm' });
    const card = screen.getByTestId('hub-vehicle-card').textContent!;
    expect(card).toContain('Golf 8');
    expect(card).toContain('1 saved · 0 measurements · 2 sized · 3 mounted');
    expect(card).toContain('Full-driver EQ');
    expect(screen.getByTestId('hub-dsp-card').textContent).toContain('2 DSP outputs');
  });

  it('walks a run: setup stages, start check, the survey captures, then cancel restores the outputs', async () => {
    const { dsp, workspace, signal, monitor, vehicles } = setup({ vehicle: true });
    await click('hub-new-run');
    expect(screen.getByTestId('measurement-flow-shell')).toBeTruthy();
    expect(screen.getByTestId('measurement-progress').textContent).toMatch(/1 \/ \d+/);
    // speakers: both stay chosen; taking both away is refused with the reason
    expect(screen.getByTestId('hub-hint').textContent).toBe(
      'Keeps this speaker selection and continues to the target curve.',
    );
    expect(screen.getByTestId('speaker-panel').textContent).toContain('2 of 2 speakers are measured.');
    fireEvent.click(screen.getByTestId('speaker-out-2'));
    expect(screen.getByTestId('speaker-panel').textContent).toContain('1 of 2 speakers are measured.');
    fireEvent.click(screen.getByTestId('speaker-out-1'));
    expect(screen.getByTestId('speaker-error').textContent).toBe('At least one speaker must stay selected');
    expect((screen.getByTestId('speaker-out-1') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByTestId('speaker-out-2'));
    expect(screen.queryByTestId('speaker-error')).toBeNull();
    await click('hub-next');
    // target: Harman with more bass, then the EQ method
    expect(screen.getByTestId('hub-hint').textContent).toBe('Keeps this target curve and continues to the mic check.');
    expect(screen.getByTestId('eq-target-name').textContent).toBe('ZUNO');
    // the run being set up follows an edit of its car: a target the car learned meanwhile
    const car = vehicles.getActiveVehicleProfile()!;
    act(() => void vehicles.saveVehicleProfile({ ...car, learnedChoices: { targetCurveId: 'free_field' } }));
    await settle(() => screen.getByTestId('eq-target-name').textContent === 'Free-field');
    expect(screen.getByTestId('eq-target-name').textContent).toBe('Free-field');
    fireEvent.click(screen.getByTestId('eq-target-chip-harman'));
    fireEvent.change(screen.getByTestId('eq-target-bassDb'), { target: { value: '2' } });
    expect(screen.getByTestId('eq-target-name').textContent).toBe('Harman · bass +2 dB, treble 0 dB');
    expect((screen.getByTestId('eq-target-select') as HTMLSelectElement).value).toBe('harman');
    fireEvent.click(screen.getByTestId('eq-method-flank'));
    expect((screen.getByTestId('eq-method-flank') as HTMLInputElement).checked).toBe(true);
    await click('hub-next');
    // mic check: the live level, pink noise at the run's level, stopped on leaving
    expect(screen.getByTestId('hub-hint').textContent).toBe(
      'Keeps this mic and level check and continues to the start check.',
    );
    expect(monitor.state.leases).toBe(1);
    expect(screen.getByTestId('mic-level').textContent).toBe('—');
    await monitor.emit([-30, -3]);
    await monitor.emit([-34, -3]);
    expect(screen.getByTestId('mic-level').textContent).toBe('-32.0 dBFS');
    expect(screen.getByTestId('mic-meter').getAttribute('data-band')).toBe('ok');
    await click('mic-check-pink');
    await click('mic-check-pink');
    fireEvent.change(screen.getByRole('combobox', { name: 'Pink noise level' }), { target: { value: '-6' } });
    await click('mic-check-pink'); // left playing: leaving the stage stops it
    await click('hub-next');
    expect(monitor.state.released).toBe(1);
    expect(signal.calls).toEqual(['start pink_noise -12', 'stop', 'start pink_noise -6', 'stop']);
    expect(screen.getByTestId('hub-back')).toBeTruthy();
    expect(screen.getByTestId('hub-safety').textContent).toContain('Golf 8');
    expect(nextAction()).toBe('start-measurement');
    expect(screen.getByTestId('hub-hint').textContent).toBe('Checks protection and starts the first measurement.');
    await click('hub-next');
    await settle(() => workspace.getState().workspace.records.length >= 2);
    expect(workspace.getState().workspace.records.map((r) => r.name)).toEqual([
      'Tweeter left before EQ',
      'Tweeter right before EQ',
    ]);
    await settle(() => !!screen.queryByTestId('hub-survey-ready'));
    expect(screen.getByTestId('hub-survey-ready').textContent).toContain('Survey complete');
    expect(screen.getByTestId('measurement-progress').textContent).toContain('2/2');
    // the crossover plan: its settings live in the run's draft; locking it waits for the flow
    const plan = screen.getByTestId('crossover-plan-panel');
    expect(plan.textContent).toContain('No transitions between the chosen speakers.');
    expect(plan.textContent).toContain('Tweeter left · high-pass');
    expect(plan.textContent).toContain('85 · Very strict');
    fireEvent.change(screen.getByTestId('xo-min-quality'), { target: { value: '85' } });
    expect((screen.getByTestId('xo-min-quality') as HTMLSelectElement).value).toBe('85');
    expect((screen.getByTestId('xo-accept') as HTMLButtonElement).disabled).toBe(true);
    // an amplifier without guided writes cannot lock and write the plan: shown disabled with the reason
    expect(nextAction()).toBe('accept-crossover');
    expect((screen.getByTestId('hub-next') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('hub-not-yet').textContent).toBe(
      'The connected DSP cannot take the writes of a guided run.',
    );
    // the outputs are held for measuring until the run is cancelled
    await click('hub-cancel');
    await settle(() => !!screen.queryByText('Measurement cancelled. The outputs were put back.'));
    expect(screen.getByText('Measurement cancelled. The outputs were put back.')).toBeTruthy();
    expect(screen.queryByTestId('hub-cancel')).toBeNull();
    expect(dsp.mutes().every((m) => m === false)).toBe(true);
    // the ended run is listed on the desk and compared in the flow editor
    await click('hub-to-desk');
    expect(screen.getByTestId('hub-last-runs').textContent).not.toContain('Nothing stored yet.');
    await click('hub-edit-flow');
    expect(screen.getByTestId('pipeline-compare').querySelectorAll('tbody tr')).toHaveLength(1);
    await click('pipe-compare-clear');
    expect(screen.queryByTestId('pipeline-compare')).toBeNull();
  });

  /** A hub on the virtual route with an amplifier that takes guided writes, run through the survey. */
  async function toEqReview(eqReadback?: LaterOptions['eqReadback']) {
    const tuning = new FakeWritePort(2, 10);
    // one cut per channel, scored on the record it was solved from against a flat target at its mean level
    const solveEq: EqStageSolver = ({ channels }) => ({
      channels: Object.fromEntries(
        channels.map((c, i) => {
          const measured = (c.record.magnitude as number[]).map(Number);
          const mean = measured.reduce((a, b) => a + b, 0) / measured.length;
          return [
            c.channel.id,
            {
              channelIndex: i,
              recordId: c.record.id,
              filterSet: {
                label: 'EQ',
                origin: 'measurement',
                filters: [{ mode: 'Parametric', freq: 150 + i * 10, gain: -4, q: 2, enabled: true }],
              },
              measurementDb: measured,
              targetDb: measured.map(() => mean),
              trustedWindowHz: { minHz: 20, maxHz: 20000 },
            },
          ];
        }),
      ),
    });
    const hub = setup({ vehicle: true, outputs: TWO_WAY, later: { tuning, solveEq, eqReadback } });
    await click('hub-new-run');
    for (let i = 0; i < 3; i++) await click('hub-next');
    await click('hub-next'); // start check, then the survey
    // on the virtual route the flow goes on by itself: plan locked, crossover written, EQ solved, then its review
    await settle(() => nextAction() === 'review-eq');
    return { ...hub, tuning };
  }
  /** Keeps the proposal in the open EQ review as it stands, which closes the review. */
  async function keepReviewedEq() {
    await click('eq-preview-keep');
    await settle(() => !screen.queryByTestId('eq-preview-keep'));
  }
  const activeBands = (tuning: FakeWritePort, ch: number) =>
    tuning
      .getOutputChannel(ch)!
      .eqBands.filter((b) => b.gain !== 0)
      .map((b) => [b.freq, b.gain, b.q]);

  it('carries a run on from the survey: locks the plan, writes the crossover, reviews, writes and reads back the EQ; a later failure is told', async () => {
    const { tuning, dsp, vehicles } = await toEqReview();
    // the locked plan's guidance is learned by the car
    const learned = vehicles.getActiveVehicleProfile()!.learnedChoices.crossoverDecisions as Record<string, unknown>;
    expect(Object.keys(learned)).toEqual(['0:1']);
    // the plan's one transition, written to both outputs and read back
    expect(tuning.getOutputChannel(0)!.lpf).toMatchObject({ freq: 2345, slope: 24, bypass: false });
    expect(tuning.getOutputChannel(1)!.hpf).toMatchObject({ freq: 2345, slope: 24, bypass: false });
    expect(screen.queryByTestId('hub-not-yet')).toBeNull();
    expect((screen.getByTestId('hub-next') as HTMLButtonElement).disabled).toBe(false);
    expect(activeBands(tuning, 0)).toEqual([]);
    // while the review is open the EQ panel's Apply only opens it: nothing is written before the proposal is kept
    await click('eq-apply');
    expect(screen.queryByTestId('eq-preview-no-curve')).toBeNull();
    expect(screen.getByTestId('eq-preview-metrics').textContent).toMatch(/dB/);
    expect(tuning.groups).toEqual(['Write crossover']);
    // keeping it closes the review; the run goes on by itself again and writes the EQ
    const heldBeforeRevert: number[][][][] = [];
    const runGroup = tuning.runWriteGroup.bind(tuning);
    tuning.runWriteGroup = <T,>(label: string, build: () => T) => {
      if (label.startsWith('Revert')) heldBeforeRevert.push([activeBands(tuning, 0), activeBands(tuning, 1)]);
      return runGroup(label, build);
    };
    await keepReviewedEq();
    // the captures after EQ follow; this capture controller cannot read the output EQ back strictly, so the run
    // fails, says so (not its report, although it stood at the report stage) and puts back both writes and the outputs
    await settle(() => !!screen.queryByTestId('hub-done'));
    expect(screen.getByTestId('hub-done').textContent).toContain(
      'Controller does not support strict output-EQ readback',
    );
    expect(screen.queryByTestId('hub-report')).toBeNull();
    expect(tuning.groups).toEqual(['Write crossover', 'Write EQ', 'Revert RTA workspace trial']);
    expect(heldBeforeRevert).toEqual([[[[150, -4, 2]], [[160, -4, 2]]]]);
    expect(activeBands(tuning, 0)).toEqual([]);
    expect(tuning.getOutputChannel(0)!.lpf).toMatchObject({ freq: 20000, bypass: true });
    expect(dsp.mutes().every((m) => m === false)).toBe(true);
  });

  it('refuses an EQ the amplifier does not read back as written: the message, and the outputs put back', async () => {
    await i18n.changeLanguage('de');
    const { tuning } = await toEqReview((ch, bands) => (ch === 1 ? bands.map((b) => ({ ...b, gain: 0 })) : bands));
    await click('eq-apply');
    await keepReviewedEq();
    await settle(() => !!screen.queryByTestId('hub-done'));
    expect(screen.getByTestId('hub-done').textContent).toContain(
      'Tweeter left (OUT 2): der DSP hält den geschriebenen EQ nicht. Ist [keine aktiven Bänder] · Soll [160 Hz',
    );
    expect(screen.queryByTestId('hub-restore-failed')).toBeNull();
    // no half-written EQ, and the crossover of the run is taken back with it
    expect([activeBands(tuning, 0), activeBands(tuning, 1)]).toEqual([[], []]);
    expect(tuning.getOutputChannel(1)!.hpf).toMatchObject({ freq: 20, bypass: true });
  });

  it('over an ended run: the flow editor, the archive export through the host’s save dialog, and the archive opened again read-only; a file that is no archive is refused', async () => {
    const bridge = new FakeHostBridge('hub', { save_file_chunk: null, truncate_save_file: null });
    bridge.handle('plugin:dialog|save', '/home/u/run.zuno-measurement.zip');
    setHostBridge(bridge);
    try {
      const { workspace } = setup({ vehicle: true });
      workspace.addRecord({
        kind: 'sweep',
        channelIndex: 0,
        name: 'Door sweep',
        freq: [100, 1000],
        magnitude: [0, -1],
      });
      await click('hub-new-run');
      await click('hub-cancel');
      await settle(() => !!screen.queryByText('Measurement cancelled. The outputs were put back.'));
      // the flow editor opens over the run too
      await click('hub-shell-flow');
      expect(screen.getByTestId('measurement-pipeline-editor')).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Close' }));
      expect(screen.queryByTestId('measurement-pipeline-editor')).toBeNull();
      await click('hub-archive-export');
      await settle(() => bridge.callsOf('save_file_chunk').length > 0 && !screen.queryByTestId('hub-archive-progress'));
      expect(bridge.callsOf('plugin:dialog|save')[0].args).toMatchObject({
        defaultPath: expect.stringMatching(/\.zip$/),
      });
      const bytes = bridge.callsOf('save_file_chunk').flatMap((c) => Array.from(c.body!));
      expect(bytes.slice(0, 2)).toEqual([0x50, 0x4b]); // a ZIP
      const input = screen.getByTestId('hub-archive-file') as HTMLInputElement;
      // what the file chooser hands over (jsdom's File cannot read itself)
      const pick = async (name: string, type: string, content: Uint8Array) => {
        const file = { name, type, arrayBuffer: async () => content.slice().buffer };
        Object.defineProperty(input, 'files', { value: [file], configurable: true });
        await act(async () => void fireEvent.change(input));
      };
      await pick('notes.txt', 'text/plain', new TextEncoder().encode('not an archive'));
      await settle(() => !!screen.queryByTestId('hub-error'));
      expect(screen.getByTestId('hub-error').textContent).toContain('Only ZIP archives from the export can be opened');
      workspace.removeRecord(workspace.getState().workspace.records[0].id);
      await pick('run.zuno-measurement.zip', 'application/zip', new Uint8Array(bytes));
      await settle(() => !!screen.queryByTestId('hub-archive-view'));
      expect(screen.getByTestId('hub-archive-view').textContent).toBe(
        'Archive view · does not write to the connected DSP',
      );
      // the archive's workspace is shown with it
      expect(workspace.getState().workspace.records.map((r) => r.name)).toEqual(['Door sweep']);
    } finally {
      setHostBridge(null);
    }
  });

  it('leaving mid-run cancels it; a restore the amplifier refuses stays on screen after the hub', async () => {
    const dsp = fakeCaptureDsp(2);
    const { view } = setup({ vehicle: true, dsp });
    await click('hub-new-run');
    for (let i = 0; i < 3; i++) await click('hub-next');
    await click('hub-next'); // start check: outputs flattened for measuring
    await settle(
      () => screen.queryByTestId('hub-capture') !== null || screen.queryByTestId('hub-survey-ready') !== null,
    );
    dsp.failRestore = new Error('unmute refused');
    view.unmount();
    await settle(() => rtaFocus.get().restoreErrors.some((e) => e.id === 'measurement-hub'));
    const entry = rtaFocus.get().restoreErrors.find((e) => e.id === 'measurement-hub');
    expect(entry?.error).toContain('unmute refused');
    render(<RestoreNotice />);
    expect(screen.getByRole('alert').textContent).toContain('unmute refused');
  });

  it('a cancel on the microphone check ends the run with its notice instead of the panel', async () => {
    const { signal } = setup({ vehicle: true });
    await click('hub-new-run');
    await click('hub-next');
    await click('hub-next');
    await click('mic-check-pink');
    await click('hub-cancel');
    await settle(() => !!screen.queryByText('Measurement cancelled. The outputs were put back.'));
    expect(screen.queryByTestId('mic-check')).toBeNull();
    expect(screen.getByText('Measurement cancelled. The outputs were put back.')).toBeTruthy();
    expect(signal.calls).toEqual(['start pink_noise -12', 'stop']); // the noise stops with the panel
  });

  it('opens the tuning-flow editor over the desk; a block added there changes the workflow', async () => {
    const { library } = setup({ vehicle: true });
    await click('hub-edit-flow');
    expect(screen.getByTestId('measurement-pipeline-editor')).toBeTruthy();
    const before = library.view().active.recipe.stages.length;
    fireEvent.click(screen.getByTestId('pipe-chip-listen'));
    expect(library.view().active.recipe.stages.length).toBe(before); // an unwired block is not on the walk
    expect(library.view().active.recipe.graph!.nodes.at(-1)?.stageId).toBe('listen');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByTestId('measurement-pipeline-editor')).toBeNull();
    expect(screen.getByTestId('hub-flow-card').textContent).toContain(library.view().active.name);
  });

  it('opens the write plan with its three layers, in German too', async () => {
    await i18n.changeLanguage('de');
    setup({ vehicle: true });
    expect(screen.getByText('Abstimmpult')).toBeTruthy();
    await click('hub-new-run');
    await click('hub-write-plan');
    const plan = screen.getByTestId('write-plan');
    expect(plan.textContent).toContain('Schreibplan');
    expect(plan.textContent).toContain('Frequenzweiche · Noch nichts vorgeschlagen');
    expect(screen.getByTestId('hub-cancel').textContent).toBe('DSP abbrechen & wiederherstellen');
    await click('write-plan-close');
    expect(screen.queryByTestId('write-plan')).toBeNull();
  });
});

describe('microphone check', () => {
  it('refuses full-range pink noise after a crossover reset that was not written again', async () => {
    const signal = fakeSignal();
    const run = {
      ...newRun(),
      pipeline: {
        recipeId: 'r',
        label: 'r',
        stages: ['preset-save', 'mic-check', 'write-crossover'].map((id) => ({ id })),
        cursor: 1,
        history: [],
        graph: null,
        choices: {},
        pendingChoice: null,
      },
    };
    render(<MicCheckPanel run={run} signal={signal} outputDevice={null} headUnit={false} />);
    expect(screen.getByTestId('mic-check-refused').textContent).toContain('the crossovers were reset');
    expect(screen.queryByTestId('mic-check-pink')).toBeNull();
    cleanup();
    await i18n.changeLanguage('de');
    render(
      <MicCheckPanel
        run={{ ...run, pipeline: { ...run.pipeline, cursor: 0 } }}
        signal={signal}
        outputDevice={null}
        headUnit
      />,
    );
    expect(screen.getByTestId('mic-check-refused').textContent).toContain('rosa Rauschen');
    expect(signal.calls).toEqual([]);
  });
});

describe('required channels', () => {
  it('times subwoofers by phase overlap and the other speakers by impulse arrival', () => {
    expect(
      requiredChannelsOf([
        { outputIndex: 0, label: 'Tweeter L', speakerType: 'tweeter' },
        { outputIndex: 8, label: 'Sub', speakerType: 'subwoofer' },
      ]),
    ).toEqual([
      { id: 'out-1', label: 'Tweeter L', role: 'speaker', timingMethod: 'ir-arrival' },
      { id: 'out-9', label: 'Sub', role: 'subwoofer', timingMethod: 'phase-overlap' },
    ]);
  });
});

describe('RTA page tabs', () => {
  it.each([
    [true, false, ['vehicle', 'measurement', 'workspace', 'audio', 'ai'], 'measurement'],
    [false, false, ['workspace', 'audio', 'ai'], 'workspace'],
    [true, true, ['workspace'], 'workspace'],
  ] as const)('guided %s, analyzer workspace %s', (guided, analyzer, tabs, first) => {
    const visible = visibleRtaTabs(guided, analyzer);
    expect(visible).toEqual(tabs);
    expect(initialRtaTab(visible)).toBe(first);
  });
  it('falls back to the first shown tab, else the workspace', () => {
    expect(initialRtaTab(['audio', 'ai'])).toBe('audio');
    expect(initialRtaTab([])).toBe('workspace');
  });
});
