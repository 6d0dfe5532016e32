// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { EqPreviewDialog, type EqPreviewDialogProps } from './EqPreviewDialog';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const freq = [100, 1000, 10000];
const solution = {
  solutionId: 'eq-1',
  diagnostics: { targetToleranceDb: 1, boostStrategy: 'cut-priority' },
  channels: {
    a: {
      hardwareFilterSet: {
        filters: [
          { freq: 1000, gain: -3, q: 2 },
          { freq: 200, gain: 2, q: 1 },
        ],
      },
      baselineHardwareFilterSet: [{ freq: 1000.4, gain: -3.04, q: 1.96 }],
      diagnostics: { preservedHardwareBaseline: true },
    },
    b: { filterSet: { filters: [{ freq: 500, gain: -1, q: 1 }] } },
  },
};

function setup(overrides: Partial<EqPreviewDialogProps> = {}) {
  const calls = { regenerate: [] as unknown[], accept: [] as unknown[], evaluated: [] as number[][], closed: 0 };
  const props: EqPreviewDialogProps = {
    open: true,
    onClose: () => void (calls.closed += 1),
    solution,
    requiredChannels: [
      { id: 'a', label: 'Woofer L' },
      { id: 'b', label: 'Woofer R' },
    ],
    recordsByChannelId: { a: { id: 'm1' }, b: { id: 'm2' } },
    evaluate: (proposal, record, set) => {
      if ((record as { id: string }).id === 'm2') throw new Error('no basis');
      calls.evaluated.push(set.filters.map((f) => f.gain));
      return {
        freq,
        before: [-10, -10, -10],
        predicted: [-5, -5, -5],
        target: [-6, -6, -6],
        rmsBefore: 3.456,
        rmsAfter: 1.2,
      };
    },
    onRegenerate: async (o) => void calls.regenerate.push(o),
    onAccept: async (o) => {
      calls.accept.push(o);
      return false;
    },
    ...overrides,
  };
  return { calls, view: render(<EqPreviewDialog {...props} />) };
}

describe('EQ preview dialog', () => {
  it.each([
    { lang: 'en', text: 'The make-up gain was limited: 6.5 dB requested, 4.0 dB applied.' },
    { lang: 'de', text: 'Die Ausgleichsverstärkung wurde begrenzt: 6,5 dB angefordert, 4,0 dB übernommen.' },
  ])('warns when the solver limited the make-up gain ($lang)', async ({ lang, text }) => {
    await act(async () => void (await i18n.changeLanguage(lang)));
    const limited = (clamped: boolean) => ({
      ...solution,
      channels: {
        ...solution.channels,
        a: {
          ...solution.channels.a,
          diagnostics: { levelCompensation: { requestedDb: 6.5, appliedDb: 4, clamped } },
        },
      },
    });
    const { view } = setup({ solution: limited(true) });
    expect(screen.getByTestId('eq-preview-makeup-clamped').textContent).toBe(text);
    view.unmount();
    setup({ solution: limited(false) });
    expect(screen.queryByTestId('eq-preview-makeup-clamped')).toBeNull();
  });

  it('shows tolerance and budget, solves again on release only away from the solution’s tolerance', async () => {
    const { calls } = setup();
    expect(screen.getByTestId('eq-preview-tolerance').textContent).toBe(
      'Target tolerance ±1.0 dB · precise · up to 22 PEQs',
    );
    const slider = screen.getByTestId('eq-preview-slider');
    fireEvent.pointerUp(slider);
    expect(calls.regenerate).toEqual([]);
    fireEvent.change(slider, { target: { value: '2' } });
    expect(screen.getByTestId('eq-preview-tolerance').textContent).toBe(
      'Target tolerance ±2.0 dB · balanced · up to 14 PEQs',
    );
    await act(async () => void fireEvent.pointerUp(slider));
    expect(calls.regenerate).toEqual([{ targetToleranceDb: 2, boostStrategy: 'cut-priority' }]);
    await act(
      async () => void fireEvent.change(screen.getByTestId('eq-preview-strategy'), { target: { value: 'cut-only' } }),
    );
    expect(calls.regenerate[1]).toEqual({ targetToleranceDb: 2, boostStrategy: 'cut-only' });
  });

  it('locks the band written before the L/R match and re-evaluates every edit at once', () => {
    const { calls } = setup();
    const rows = screen.getByTestId('eq-preview-bands').querySelectorAll('tr');
    expect(rows[0].className).toBe('is-locked');
    expect((rows[0].querySelector('input[type="number"]') as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText('1 bands written before the L/R match are locked.')).toBeTruthy();
    fireEvent.change(rows[1].querySelectorAll('input[type="number"]')[1], { target: { value: '20' } });
    expect(calls.evaluated.at(-1)).toEqual([-3, 12]);
    expect(screen.getByTestId('eq-preview-metrics').textContent).toContain('RMS before 3.46 dB');
    expect(screen.getByTestId('eq-preview-metrics').textContent).toContain('Filters 2/26');
  });

  it('hides only the graph of a channel whose evaluation fails, and keeps the dialog open on a refusal', async () => {
    const { calls } = setup({
      onAccept: async () => {
        throw new Error('Too many bands for this output');
      },
    });
    fireEvent.click(screen.getByRole('tab', { name: 'Woofer R' }));
    expect(screen.getByTestId('eq-preview-no-curve').textContent).toBe('This channel has no reproducible EQ curve.');
    expect((screen.getByTestId('eq-preview-keep') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('tab', { name: 'Woofer L' }));
    await act(async () => void fireEvent.click(screen.getByTestId('eq-preview-keep')));
    expect(screen.getByTestId('eq-preview-error').textContent).toBe('Too many bands for this output');
    expect(calls.closed).toBe(0);
    fireEvent.click(screen.getByTestId('eq-preview-later'));
    expect(calls.closed).toBe(1);
  });

  it('keeps the proposal with all drafts and the tolerance; an answer of false keeps it open; German', async () => {
    const { calls } = setup();
    await act(async () => void fireEvent.click(screen.getByTestId('eq-preview-keep')));
    expect(calls.accept).toHaveLength(1);
    expect(Object.keys((calls.accept[0] as { draftsByChannelId: object }).draftsByChannelId)).toEqual(['a', 'b']);
    expect(calls.closed).toBe(0);
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByRole('dialog', { name: 'EQ-Vorschau vor dem Schreiben' })).toBeTruthy();
  });
});

describe('EQ preview curves beside the selected channel', () => {
  const evaluate: EqPreviewDialogProps['evaluate'] = () => ({
    freq,
    before: [-10, -10, -10],
    predicted: [-5, -5, -5],
    target: [-6, -6, -6],
    rmsBefore: 2,
    rmsAfter: 1,
  });
  const two = {
    solutionId: 'eq-2',
    diagnostics: { targetToleranceDb: 1, targetAnchor: { mode: 'system', anchorAbsoluteDb: -12.04 } },
    channels: {
      a: {
        filterSet: { filters: [] },
        levelCompensationDb: 1.5,
        trustedWindowHz: { minHz: 79.6, maxHz: 12000.4 },
      },
      b: { filterSet: { filters: [] } },
    },
  };
  const channels = [
    { id: 'a', label: 'Woofer L', speakerType: 'WooferFL' },
    { id: 'b', label: 'Woofer R', speakerType: 'WooferFR' },
  ];
  const toggles = () =>
    [...document.querySelectorAll('[data-testid^="eq-preview-toggle-"]')].map((e) =>
      e.getAttribute('data-testid')!.replace('eq-preview-toggle-', ''),
    );

  it('with one channel offers no sum; with two comparable channels the sum, the house curve and the legend', () => {
    setup({ solution: two, requiredChannels: [channels[0]], evaluate, comparableLevelOf: () => 3 });
    expect(toggles()).toEqual(['before', 'after', 'target']);
    expect(screen.queryByTestId('eq-preview-channels')).toBeNull();
    cleanup();
    setup({ solution: two, requiredChannels: channels, evaluate, comparableLevelOf: () => 3 });
    expect(toggles()).toEqual(['before', 'after', 'target', 'sum', 'house']);
    const legend = screen.getByRole('group', { name: 'Channels shown' });
    expect(legend).toBe(screen.getByTestId('eq-preview-channels'));
    expect(screen.getByRole('group', { name: 'Curves shown' })).toBeTruthy();
    expect(screen.getByRole('tablist', { name: 'Channel' })).toBeTruthy();
    expect(screen.getByRole('slider', { name: 'Target tolerance' })).toBeTruthy();
    const boxes = () => [...legend.querySelectorAll('input')].map((i) => [i.checked, i.disabled]);
    expect(boxes()).toEqual([
      [true, true],
      [true, false],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Hide all' }));
    expect(boxes()).toEqual([
      [true, true],
      [false, false],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Show all' }));
    expect(boxes()[1]).toEqual([true, false]);
    expect(screen.getByTestId('eq-preview-anchor').textContent).toContain('Shared target curve · -12.0 dB');
    const metrics = screen.getByTestId('eq-preview-metrics').textContent!;
    expect(metrics).toContain('Usable band 80–12000 Hz');
    expect(metrics).toContain('Make-up gain (output level) +1.5 dB');
  });

  it('without comparable levels sums nothing and anchors each channel on its own', () => {
    setup({
      solution: {
        ...two,
        diagnostics: { targetAnchor: { mode: 'per-channel', reason: 'no-comparable-level-reference' } },
      },
      requiredChannels: channels,
      evaluate,
      comparableLevelOf: (r) => ((r as { id: string }).id === 'm1' ? 0 : null),
    });
    expect(toggles()).toEqual(['before', 'after', 'target']);
    expect(screen.getByTestId('eq-preview-anchor').textContent).toContain(
      'No shared target level — channels are anchored individually (measurements without a shared level reference)',
    );
  });

  it('shows the other side in the L/R review, and drops it when its record cannot be read', () => {
    const base = {
      solution: { ...two, diagnostics: { targetAnchor: { mode: 'pooled-stereo-target' } } },
      requiredChannels: channels,
      evaluate,
      lrReview: true,
      compareByChannelId: { a: { id: 'right' } },
    };
    setup({ ...base, levelOf: () => [-7, -7, -7] });
    expect(toggles()).toEqual(['before', 'after', 'target', 'compare']);
    expect(screen.getByTestId('eq-preview-anchor').textContent).toContain('L/R match: both sides meet in the middle');
    expect(screen.getByTestId('eq-preview-tolerance').textContent).toMatch(/^L\/R tolerance ±/);
    cleanup();
    setup({
      ...base,
      levelOf: () => {
        throw new Error('calibration unreadable');
      },
    });
    expect(toggles()).toEqual(['before', 'after', 'target']);
    expect(screen.getByTestId('eq-preview-tolerance')).toBeTruthy(); // the dialog stays usable
  });
});
