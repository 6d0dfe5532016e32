// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { speakerTopology, registerPipelineBlock, generateLogGrid } from '@/measurement';
import { newRun } from '@/measurement/spine/runFixtures';
import { buildProtectionProfile, installTuningBlocks } from '@/tuning';
import { CaptureSequencePanel } from './CaptureSequencePanel';
import { CrossoverPlanPanel, type CrossoverPlanPanelProps } from './CrossoverPlanPanel';
import { blockEqOps, EqBlockPanel, proposalRows, type EqOps } from './EqBlockPanel';
import { laterOp } from './FlowShell';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

beforeAll(() => installTuningBlocks(registerPipelineBlock));
afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const SPEAKERS = [
  { outputIndex: 0, label: 'Mid L', speakerType: 'MidrangeFL' },
  { outputIndex: 1, label: 'Mid R', speakerType: 'MidrangeFR' },
];

const FREQ = generateLogGrid(100, 10000, undefined, 24);

/** Protected Wedeln captures of the mids: flat with a 6 dB bump at 1 kHz. */
function wedelnRecords() {
  return SPEAKERS.map((s, i) => {
    const protection = buildProtectionProfile({ speakerType: s.speakerType, stimulusKind: 'pink-noise' })
      .crossoverLayers!.protection!;
    return {
      id: `w${i}`,
      kind: 'wedeln',
      channelIndex: s.outputIndex,
      speakerType: s.speakerType,
      freq: FREQ,
      magnitude: FREQ.map((f) => i * 3 + 6 * Math.exp(-((Math.log2(f / 1000) / 0.3) ** 2))),
      measurementProtection: true,
      protectionMode: 'dsp-crossover',
      channelState: { xoverBypass: false, hpf: protection.hpf, lpf: protection.lpf, gainDb: -6, eqsBypass: true },
      loopbackNormalizedLevelDb: 0,
    };
  });
}

describe('EQ solve-and-write panel', () => {
  const channels = wedelnRecords().map((r, i) => ({ id: `out-${i + 1}`, label: SPEAKERS[i].label, record: r }));
  const ops = (records = wedelnRecords()) =>
    blockEqOps({
      records,
      speakers: SPEAKERS.map((s) => ({ channelIndex: s.outputIndex, speakerType: s.speakerType, label: s.label })),
      settings: {},
      target: {
        targetCurveId: 'flat',
        targetCurvePoints: [
          { freq: 20, db: 0 },
          { freq: 20000, db: 0 },
        ],
      },
      eqStrategy: 'driver',
      port: null,
    });

  it('shows the block’s issues and keeps Solve disabled without measurements', () => {
    render(<EqBlockPanel ops={ops([])} connected channels={[]} />);
    expect(screen.getByTestId('eq-issues').textContent).toBe('Measure the channels first.');
    expect((screen.getByTestId('eq-solve') as HTMLButtonElement).disabled).toBe(true);
  });

  it('solves protected spatial averages into filters with RMS before and after, and opens the review', async () => {
    const real = ops();
    const proposal = await real.solve();
    expect(proposal).not.toBeNull();
    const rows = proposalRows(proposal);
    expect(rows.length).toBe(2);
    expect(rows.every((r) => r.filters > 0 && r.before !== null && r.after! < r.before!)).toBe(true);
    render(<EqBlockPanel ops={real} connected channels={channels} />);
    await act(async () => fireEvent.click(screen.getByTestId('eq-solve')));
    expect(screen.getAllByRole('row')).toHaveLength(3);
    const cells = [...screen.getAllByRole('row')[1].querySelectorAll('td')].map((c) => c.textContent);
    expect(cells[0]).toBe('Mid L');
    expect(Number(cells[1])).toBeGreaterThan(0);
    expect(cells[2]).toMatch(/^\d+\.\d → \d+\.\d dB$/);
    fireEvent.click(screen.getByTestId('eq-review'));
    expect(screen.getByText('EQ preview before apply')).toBeTruthy();
  });

  it('writes a proposal once, and shows a failed write without losing the proposal', async () => {
    const proposal = { solutionId: 's1', channels: { 'out-1': { hardwareFilterSet: { filters: [{}, {}] } } } };
    const apply = vi.fn<EqOps['apply']>().mockRejectedValueOnce(new Error('read-back differs')).mockResolvedValue();
    const applied = vi.fn();
    const fake: EqOps = { issues: () => [], solve: async () => proposal, apply };
    render(<EqBlockPanel ops={fake} connected channels={channels} onApplied={applied} />);
    await act(async () => fireEvent.click(screen.getByTestId('eq-solve')));
    await act(async () => fireEvent.click(screen.getByTestId('eq-apply')));
    expect(screen.getByRole('alert').textContent).toBe('read-back differs');
    await act(async () => fireEvent.click(screen.getByTestId('eq-apply')));
    expect(screen.getByRole('status').textContent).toBe('EQ written and read back.');
    expect(applied).toHaveBeenCalledWith(proposal);
    expect((screen.getByTestId('eq-apply') as HTMLButtonElement).disabled).toBe(true);
  });

  it('says when there is nothing to correct, and is disabled with its reason without the flow’s operations', async () => {
    const view = render(
      <EqBlockPanel
        ops={{ issues: () => [], solve: async () => null, apply: async () => undefined }}
        connected
        channels={[]}
      />,
    );
    await act(async () => fireEvent.click(screen.getByTestId('eq-solve')));
    expect(screen.getByRole('status').textContent).toBe('The solver found nothing to correct.');
    view.rerender(<EqBlockPanel ops={null} connected channels={[]} />);
    expect((screen.getByTestId('eq-solve') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('This step cannot be carried out in this version.')).toBeTruthy();
  });
});

describe('crossover plan panel', () => {
  const speakers = [
    { channelIndex: 0, label: 'Woofer FL', speakerType: 'WooferFL' },
    { channelIndex: 1, label: 'Tweeter FL', speakerType: 'TweeterFL' },
    { channelIndex: 2, label: 'Woofer FR', speakerType: 'WooferFR' },
    { channelIndex: 3, label: 'Tweeter FR', speakerType: 'TweeterFR' },
  ];
  const { transitions } = speakerTopology(speakers);
  const props = (over: Partial<CrossoverPlanPanelProps> = {}): CrossoverPlanPanelProps => ({
    transitions,
    guidance: {},
    workshop: { [transitions[0].key]: { strategy: 'range', source: 'workshop-guidance', minHz: 2000, maxHz: 3500 } },
    notes: [],
    learned: { [transitions[0].key]: { strategy: 'range', minHz: 2200, maxHz: 3000 } },
    recordsById: {},
    usableOf: () => null,
    accepted: false,
    crossover: {},
    eqStrategy: 'driver',
    subTimingLast: true,
    channels: [0, 1, 2, 3],
    outputLabel: (c) => speakers[c].label,
    onGuidance: vi.fn(),
    onApplyWorkshop: vi.fn(),
    onViewCurves: vi.fn(),
    onSettings: vi.fn(),
    onEqStrategy: vi.fn(),
    onSubTimingLast: vi.fn(),
    onOuterFilter: vi.fn(),
    ...over,
  });

  it.each([
    { lang: 'en', last: 'Last on this car: Automatic', badge: 'Workshop proposal in use' },
    { lang: 'de', last: 'Zuletzt an diesem Fahrzeug: Automatisch', badge: 'Werkstattvorschlag aktiv' },
  ])('tells the strategy last used on the car and marks a workshop proposal in use ($lang)', async (c) => {
    await act(async () => void (await i18n.changeLanguage(c.lang)));
    const key = transitions[0].key;
    render(
      <CrossoverPlanPanel
        {...props({
          learned: { [key]: { strategy: 'auto' } },
          guidance: Object.fromEntries(
            transitions.map((t) => [
              t.key,
              { strategy: 'range', source: 'workshop-guidance', minHz: 2000, maxHz: 3500 },
            ]),
          ),
        })}
      />,
    );
    expect(screen.getByTestId('crossover-learned').textContent).toBe(c.last);
    expect(screen.getAllByTestId(/^crossover-workshop-/).map((b) => b.textContent)).toEqual([c.badge]);
  });

  it('shows mirrored transitions in one row with learned decisions, and edits the guidance of both', () => {
    const p = props();
    const view = render(<CrossoverPlanPanel {...p} />);
    const rows = screen.getAllByTestId(/^crossover-row-/);
    expect(rows).toHaveLength(1);
    expect(rows[0].textContent).toContain('left and right');
    expect(rows[0].textContent).toContain('no survey yet');
    expect(screen.getByTestId('crossover-learned').textContent).toBe('Learned on this car: 2,200–3,000 Hz');
    const key = rows[0].getAttribute('data-testid')!.replace('crossover-row-', '');
    fireEvent.change(screen.getByTestId(`crossover-mode-${key}`), { target: { value: 'fixed' } });
    expect(p.onGuidance).toHaveBeenLastCalledWith(
      transitions.map((t) => t.key),
      { strategy: 'fixed', source: 'operator' },
    );
    view.rerender(
      <CrossoverPlanPanel {...p} guidance={{ [transitions[0].key]: { strategy: 'fixed', source: 'operator' } }} />,
    );
    fireEvent.change(screen.getByTestId(`crossover-lp-${key}`), { target: { value: '25000' } });
    expect(p.onGuidance).toHaveBeenLastCalledWith(
      transitions.map((t) => t.key),
      expect.objectContaining({ strategy: 'fixed', preferredLpHz: 20000 }),
    );
    view.rerender(
      <CrossoverPlanPanel
        {...p}
        guidance={{ [transitions[0].key]: { strategy: 'fixed', source: 'operator', preferredLpHz: 20000 } }}
      />,
    );
    fireEvent.change(screen.getByTestId(`crossover-lp-${key}`), { target: { value: '' } });
    expect(p.onGuidance).toHaveBeenLastCalledWith(
      transitions.map((t) => t.key),
      expect.objectContaining({ preferredLpHz: null }),
    );
    fireEvent.click(screen.getByText('Use workshop proposal'));
    expect(p.onGuidance).toHaveBeenLastCalledWith(
      transitions.map((t) => t.key),
      expect.objectContaining({ minHz: 2000 }),
    );
  });

  it('offers outer filters for each chain’s ends, the plan settings, and locking only where the flow can', () => {
    const p = props();
    render(<CrossoverPlanPanel {...p} />);
    expect(screen.getAllByTestId(/^outer-/).map((e) => e.getAttribute('data-testid'))).toEqual([
      'outer-0-hpf',
      'outer-1-lpf',
      'outer-2-hpf',
      'outer-3-lpf',
    ]);
    fireEvent.change(screen.getByTestId('outer-0-hpf').querySelector('select')!, { target: { value: 'fixed' } });
    expect(p.onOuterFilter).toHaveBeenCalledWith(0, 'hpf', expect.objectContaining({ mode: 'fixed' }));
    expect((screen.getByTestId('xo-min-quality') as HTMLSelectElement).value).toBe('65');
    fireEvent.change(screen.getByTestId('xo-families'), { target: { value: 'Butterworth' } });
    expect(p.onSettings).toHaveBeenCalledWith({ filterTypes: ['Butterworth'] });
    expect((screen.getByTestId('xo-accept') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('xo-apply-workshop'));
    expect(p.onApplyWorkshop).toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('xo-view-curves'));
    expect(p.onViewCurves).toHaveBeenCalled();
  });

  it('reads in German', async () => {
    await i18n.changeLanguage('de');
    const onAccept = vi.fn();
    render(<CrossoverPlanPanel {...props({ onAccept, accepted: true })} />);
    fireEvent.click(screen.getByText('Plan aktualisieren'));
    expect(onAccept).toHaveBeenCalled();
    expect(screen.getByText('Äußere Filter')).toBeTruthy();
    const outer = screen.getByTestId('outer-0-hpf').querySelector('select')!;
    expect(outer.getAttribute('aria-label')).toBe('Verhalten');
    expect([...outer.options].map((o) => o.textContent)).toEqual(['Wie gemessen', 'Offen', 'Fest']);
    expect([...(screen.getByTestId('xo-families') as HTMLSelectElement).options].map((o) => o.textContent)).toEqual([
      'Automatisch (LR und BW)',
      'Nur Linkwitz-Riley',
      'Nur Butterworth',
    ]);
    expect(screen.getByText('Tiefpass-Flanken')).toBeTruthy();
    expect(screen.getByText('Subwoofer-Laufzeit nach der Front')).toBeTruthy();
    expect((screen.getByTestId('xo-min-quality') as HTMLSelectElement).selectedOptions[0].textContent).toBe(
      '65 · Ausgewogen',
    );
    // without measured curves each driver's sparkline says so; the EQ method is explained
    expect(screen.getAllByRole('img', { name: /: keine Kurve$/ }).length).toBeGreaterThan(0);
    expect(screen.getByTestId('xo-eq-strategy-hint').textContent).toMatch(/^EQ über das ganze Chassis/);
  });
});

describe('sweep capture controls', () => {
  it('offers the sweep length (not the spatial duration) for timing sweeps and reports a change', () => {
    const onSettings = vi.fn();
    render(
      <CaptureSequencePanel
        run={newRun()}
        bucket="timing"
        capture={{ busy: false, phase: 'idle', progress: { progress: 0 } } as never}
        running={false}
        onSettings={onSettings}
      />,
    );
    expect(screen.queryByTestId('capture-duration')).toBeNull();
    const select = screen.getByTestId('capture-sweep-length') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['2.7 s', '5.5 s', '10.9 s', '21.8 s']);
    fireEvent.change(select, { target: { value: '1048576' } });
    expect(onSettings).toHaveBeenCalledWith({ sweepLengthSamples: 1048576 });
    expect(screen.getByText('Sweeps for timing and phase')).toBeTruthy();
  });
});

describe('later-stage operations', () => {
  it('takes an operation from the wired stages first, then from the controller, else offers none', async () => {
    const calls: string[] = [];
    const controller = { solveEqualization: async () => void calls.push('controller solve') } as never;
    const stages = { acceptCrossoverPlan: async () => void calls.push('stages accept') };
    const flow = { controller, laterStages: stages };
    await laterOp(flow, 'acceptCrossoverPlan')!();
    await laterOp(flow, 'solveEqualization')!();
    expect(calls).toEqual(['stages accept', 'controller solve']);
    expect(laterOp(flow, 'applyPresetFinish')).toBeUndefined();
  });
});
