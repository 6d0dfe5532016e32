// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { builtinRecipes, createWorkspaceStore } from '@/measurement';
import { eqSnapshot, newRun, runToVerifying, CHANNELS } from '@/measurement/spine/runFixtures';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import type { GuidedMeasurementFlowView } from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import { FlowShell, type FlowShellProps } from './FlowShell';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

function view(run: MeasurementRun, extra: Partial<GuidedMeasurementFlowView> = {}) {
  return {
    run,
    busy: false,
    measurementTaskBusy: false,
    error: null,
    notice: null,
    automatic: false,
    controller: { send: vi.fn(), getState: () => ({ run }) },
    capture: { runner: {}, state: { busy: false }, busy: false, progress: {} },
    rerunStep: vi.fn(async () => true),
    ...extra,
  } as unknown as GuidedMeasurementFlowView;
}

function shell(flow: GuidedMeasurementFlowView, props: Partial<FlowShellProps> = {}) {
  return render(
    <FlowShell
      flow={flow}
      vehicleName="Golf 8"
      eqStrategy="driver"
      connected
      onNewRun={() => undefined}
      onViewWorkspace={() => undefined}
      records={[]}
      signal={{ start: async () => undefined, stop: async () => undefined, setLevel: async () => undefined }}
      outputDevice={null}
      headUnit={false}
      speakers={[
        { channelIndex: 0, speakerType: 'woofer', label: 'Woofer FL' },
        { channelIndex: 1, speakerType: 'tweeter', label: 'Tweeter FL' },
      ]}
      workspace={createWorkspaceStore()}
      {...props}
    />,
  );
}

/** A stage-less run in its start check with `recipe` as its workflow. */
const draftWith = (recipe?: unknown) => ({ ...newRun(recipe === undefined ? {} : { pipeline: recipe }) });

describe('the start check of a run', () => {
  it.each([
    ['en', 'Vehicle: Profile in use: Golf 8', 'OEM radio as measurement source', 'Play it in a loop for delay, phase'],
    [
      'de',
      'Fahrzeug: Verwendetes Profil: Golf 8',
      'Werksradio als Messquelle',
      'In Schleife abspielen für Verzögerung',
    ],
  ])(
    '%s: names the vehicle; with the head unit as source it guides to the signals and their bundle',
    async (lang, vehicle, oem, sweep) => {
      await i18n.changeLanguage(lang);
      const { unmount } = shell(view(draftWith()));
      expect(screen.getByTestId('hub-setup-vehicle').textContent).toBe(vehicle);
      expect(screen.queryByTestId('hub-oem-guide')).toBeNull();
      unmount();
      shell(view(draftWith()), { headUnit: true });
      const guide = screen.getByTestId('hub-oem-guide');
      expect(guide.textContent).toContain(oem);
      expect(guide.textContent).toContain(sweep);
      // the whole bundle (ZIP or folder) and one row per signal
      expect(within(guide).getByTestId('test-signal-bundle-zip')).toBeTruthy();
      expect(within(guide).getByTestId('test-signal-bundle-folder')).toBeTruthy();
      expect(within(guide).getByTestId('test-signal-pink')).toBeTruthy();
    },
  );

  it.each([
    ['en', 'No vehicle selected'],
    ['de', 'Kein Fahrzeug gewählt'],
  ])('%s: a run without a vehicle says so', async (lang, text) => {
    await i18n.changeLanguage(lang);
    shell(view(draftWith()), { vehicleName: null });
    expect(screen.getByTestId('hub-setup-vehicle').textContent).toContain(text);
  });

  it.each([
    ['en', 'The workflow cannot start', 'Set at least one stage', 'The selected workflow has errors.'],
    ['de', 'Der Ablauf kann nicht starten', 'Mindestens eine Stufe setzen', 'Der gewählte Ablauf enthält Fehler.'],
  ])('%s: a workflow with errors lists them and keeps Start disabled', async (lang, title, error, hint) => {
    await i18n.changeLanguage(lang);
    shell(view(draftWith({ recipeId: 'broken', label: 'Broken', stages: [] })));
    const errors = screen.getByTestId('hub-setup-errors');
    expect(errors.textContent).toContain(title);
    expect([...errors.querySelectorAll('li')].map((li) => li.textContent)).toEqual([error]);
    const next = screen.getByTestId('hub-next') as HTMLButtonElement;
    expect(next.getAttribute('data-action')).toBe('start-measurement');
    expect(next.disabled).toBe(true);
    expect(screen.getByTestId('hub-hint').textContent).toContain(hint);
  });

  it('a sound workflow starts', () => {
    shell(view(draftWith(builtinRecipes().find((r) => r.recipeId === 'production-workshop'))));
    expect(screen.queryByTestId('hub-setup-errors')).toBeNull();
    expect((screen.getByTestId('hub-next') as HTMLButtonElement).disabled).toBe(false);
  });
});

/** Drives a run through its final check with each channel's validation `validation`. */
function completeRun(validation: Obj): MeasurementRun {
  const d = runToVerifying();
  CHANNELS.forEach((c, i) => {
    const ids = d.start('verification-channel-started', { channelId: c.id });
    d.send(
      'verification-channel-accepted',
      {
        result: {
          measurementId: `v-${c.id}`,
          eqHardwareSnapshot: eqSnapshot(i),
          validation: { ok: true, passed: true, solutionId: 'timing-1', ...validation },
        },
      },
      ids,
    );
  });
  return d.run;
}

const transitions = [
  {
    transitionId: 't1',
    lowChannelIndex: 0,
    highChannelIndex: 1,
    passed: true,
    strictPassed: true,
    score: { value: 82.5 },
  },
  {
    transitionId: 't2',
    lowChannelIndex: 2,
    highChannelIndex: 0,
    passed: true,
    acceptedByBestEffort: true,
    score: { value: 61.25 },
  },
];

describe('the completion card', () => {
  it.each([
    ['en', 'strict', 'full', 'Full quality', 'Every transition passed the full quality gate.'],
    ['en', 'relaxed-quality-gate', 'relaxed', 'Relaxed quality gate', 'The solution passed a relaxed quality gate.'],
    ['en', 'best-effort', 'best-effort', 'Best effort', 'the best one found was written.'],
    ['en', 'measured-limit', 'limit', 'Acoustic limit reached', 'a better sum is not reachable by filters.'],
    ['de', 'strict', 'full', 'Volle Qualität', ''],
    ['de', 'best-effort', 'best-effort', 'Bestmöglich', ''],
  ])('%s: a final check passed as %s reads as %s', async (lang, mode, kind, title, hint) => {
    await i18n.changeLanguage(lang);
    shell(view(completeRun({ acceptanceMode: mode, transitions })));
    const card = screen.getByTestId('hub-completion');
    expect(card.getAttribute('data-kind')).toBe(kind);
    expect(card.querySelector('h4')!.textContent).toBe(i18n.t(`rtaSuite.guided.done.${kindKey(kind)}`));
    expect(card.textContent).toContain(title);
    expect(card.textContent).toContain(hint);
  });

  it.each([
    ['en', 'Score 71.9 %', 'Woofer FL ↔ Tweeter FL', 'OUT 3 ↔ Woofer FL', 'best effort'],
    ['de', 'Wertung 71,9 %', 'Woofer FL ↔ Tweeter FL', 'OUT 3 ↔ Woofer FL', 'bestmöglich'],
  ])('%s: shows the average and weakest transition in the language’s numbers', async (lang, average, t1, t2, tag) => {
    await i18n.changeLanguage(lang);
    shell(view(completeRun({ acceptanceMode: 'best-effort', transitions })));
    const quality = screen.getByTestId('hub-completion-quality');
    expect(quality.textContent).toContain(average);
    expect(quality.textContent).toContain(t2); // the weakest, 61.25
    const list = screen.getByTestId('hub-completion-transitions').textContent!;
    expect(list).toContain(t1);
    expect(list).toContain(tag);
  });

  it.each([
    ['operator-override', 'kept', 'Kept by the operator'],
    ['operator-skip-verification', 'skipped', 'Final check skipped'],
    ['pipeline-skip-verification', 'no-verify', 'No final check in this workflow'],
  ])('a result the operator accepted with reason %s reads as %s', (reason, kind, title) => {
    const d = runToVerifying();
    d.send('operator-result-accepted', { reason });
    shell(view(d.run));
    const card = screen.getByTestId('hub-completion');
    expect(card.getAttribute('data-kind')).toBe(kind);
    expect(card.querySelector('h4')!.textContent).toBe(title);
  });

  it('measures a step again through the flow, and opens the timing analysis on the impulse peaks', async () => {
    const run = completeRun({ acceptanceMode: 'strict', transitions });
    const flow = view(run);
    shell(flow);
    await act(async () => void fireEvent.click(screen.getByTestId('hub-completion-rerun-timing')));
    expect(flow.rerunStep).toHaveBeenCalledWith('timing');
    await act(async () => void fireEvent.click(screen.getByTestId('hub-completion-rerun-verification')));
    expect(flow.rerunStep).toHaveBeenLastCalledWith('verification');
    fireEvent.click(screen.getByTestId('hub-completion-peaks'));
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it.each([
    ['en', 'Post-EQ rerun requires an applied EQ snapshot'],
    ['de', 'Eine neue Kontrollmessung braucht einen geschriebenen EQ'],
  ])('%s: a step that cannot be measured again is disabled with its reason', async (lang, reason) => {
    await i18n.changeLanguage(lang);
    const run = completeRun({ acceptanceMode: 'strict' });
    shell(view({ ...run, eq: { ...run.eq, appliedSnapshot: null } }));
    const post = screen.getByTestId('hub-completion-rerun-post-eq') as HTMLButtonElement;
    expect(post.disabled).toBe(true);
    expect(post.title).toBe(reason);
    expect((screen.getByTestId('hub-completion-rerun-pre-eq') as HTMLButtonElement).disabled).toBe(false);
  });
});

const kindKey = (kind: string) =>
  ({ full: 'full', relaxed: 'relaxed', 'best-effort': 'bestEffort', limit: 'limit' })[kind]!;
