// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { newRun } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { fakeFlowView, shellElement } from './testing/flowHarness';
import { takeStageToolRequest } from '../workspace/stageToolRequests';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  takeStageToolRequest();
  await i18n.changeLanguage('en');
});

const STAGES = ['speakers', 'safety', 'spatial', 'eq', 'write-eq', 'eq-freeze', 'sweep', 'manual-delay', 'report'];

function shellAt(stage: string, phase: string, onViewWorkspace: () => void, headUnit = false) {
  const run = {
    ...newRun(),
    phase,
    pipeline: {
      recipeId: 'probe',
      label: 'Probe',
      stages: STAGES.map((id) => ({ id })),
      cursor: STAGES.indexOf(stage),
      history: [],
      graph: null,
      choices: {},
      pendingChoice: null,
    },
  } as unknown as MeasurementRun;
  return render(shellElement(fakeFlowView(run), { onViewWorkspace, headUnit }));
}

describe('a stage set by hand in the workspace', () => {
  it.each([
    ['en', 'Test signals for the head unit'],
    ['de', 'Testsignale für das Radio'],
  ])('%s: with the head unit as the source it offers the test-signal files', async (lang, title) => {
    await i18n.changeLanguage(lang);
    const { unmount } = shellAt('manual-delay', 'timing-ready', () => undefined);
    expect(within(screen.getByTestId('pipeline-manual-stage')).queryByTestId('test-signal-files')).toBeNull();
    unmount();
    shellAt('manual-delay', 'timing-ready', () => undefined, true);
    const files = within(screen.getByTestId('pipeline-manual-stage')).getByTestId('test-signal-files');
    expect(files.querySelector('h3')!.textContent).toBe(title);
  });

  it('shows what to do and opens the stage’s tool in the workspace; German too', async () => {
    const onViewWorkspace = vi.fn();
    shellAt('manual-delay', 'timing-ready', onViewWorkspace);
    const card = screen.getByTestId('pipeline-manual-stage');
    expect(card.textContent).toContain('Set this yourself');
    expect(card.textContent).toContain('You set this block yourself in the workspace. When you are done, continue.');
    fireEvent.click(screen.getByTestId('pipeline-manual-open'));
    expect(onViewWorkspace).toHaveBeenCalledTimes(1);
    expect(takeStageToolRequest()).toMatchObject({ stageId: 'manual-delay' });
    expect(screen.getByTestId('pipeline-manual-open').textContent).toBe('Open impulse alignment');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('pipeline-manual-stage').textContent).toContain('Selbst einstellen');
    expect(screen.getByTestId('pipeline-manual-open').textContent).toBe('Impulsausrichtung öffnen');
  });

  it.each([
    ['manual-delay', 'cancelled'],
    ['report', 'timing-ready'],
  ])('%s in %s shows no such card (an ended run, a stage without a workspace tool)', (stage, phase) => {
    shellAt(stage, phase, () => undefined);
    expect(screen.queryByTestId('pipeline-manual-stage')).toBeNull();
  });
});
