// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { TimingAnalysisDialog } from './TimingAnalysisDialog';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const freqs = [100, 200, 400];
const analysis = (id: string, low: number, high: number, score: number) => ({
  transitionId: id,
  lowChannelIndex: low,
  highChannelIndex: high,
  lpf: { freq: 2500, slope: 24, filterType: 'LinkwitzRiley' },
  hpf: { freq: 79.6, slope: 24, filterType: 'LinkwitzRiley' },
  delayCorrectionMs: 0.1234,
  polarityToggle: true,
  overlapHz: [1800.4, 3200.6],
  score: { value: score },
  curves: { frequencyHz: freqs, lowMagnitudeDb: [-3, -6, -9], highMagnitudeDb: [-9, -6, -3], selectedSumDb: [0, 0, 0] },
});
const speakers = { 0: { label: 'Woofer L' }, 1: { label: 'Tweeter L' }, 2: { label: 'Mid L' } };

describe('timing analysis dialog', () => {
  it('explains each transition: tabs with quality, hardware targets, a stopped search and the footer', () => {
    let closed = 0;
    render(
      <TimingAnalysisDialog
        open
        onClose={() => (closed += 1)}
        solution={{
          ok: false,
          channels: [{}],
          diagnostics: {
            explanation: { transitionAnalyses: [analysis('0:2', 0, 2, 71.6), analysis('2:1', 2, 1, 88)] },
          },
        }}
        speakers={speakers}
        trace={[{ id: 's1', percent: 40, stage: 'plan', label: 'LR 24', outcome: 'rejected', minimumScore: 65 }]}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Crossover & phase · full solver explanation' })).toBeTruthy();
    expect(screen.getAllByText('Search stopped before a complete solution').length).toBeGreaterThan(0);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Woofer L → Mid L · 72 %',
      'Mid L → Tweeter L · 88 %',
    ]);
    const facts = screen.getByTestId('timing-analyses').textContent!;
    expect(facts).toContain('LP 2500 Hz · 24 dB/oct LR');
    expect(facts).toContain('HP 80 Hz · 24 dB/oct LR');
    expect(facts).toContain('0.123 ms');
    expect(facts).toContain('180° flipped');
    expect(facts).toContain('1,800–3,201 Hz');
    expect(screen.getByTestId('timing-live').querySelector('[data-warning="true"]')!.textContent).toContain(
      'Gate 65 %',
    );
    fireEvent.click(screen.getAllByRole('tab')[1]);
    expect(screen.getAllByRole('tab')[1].getAttribute('aria-selected')).toBe('true');
    fireEvent.click(screen.getByTestId('timing-modal-close'));
    expect(closed).toBe(1);
  });

  it('summarises a solution without analyses, lists the impulse peaks before a solve, and waits while solving', async () => {
    const { rerender } = render(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        solution={{ channels: [{ channelIndex: 0, delayMs: 1.5, polarityInverted: true }] }}
        speakers={speakers}
        resumeAutomatic
      />,
    );
    expect(screen.getByTestId('timing-summary').textContent).toContain('Woofer L: 1.500 ms · 180°');
    expect(screen.getByTestId('timing-summary').textContent).toContain('Polarity gate 2.4 dB');
    expect(screen.getByTestId('timing-modal-close').textContent).toBe('Got it · keep going');
    rerender(
      <TimingAnalysisDialog
        open
        onClose={() => undefined}
        timingCaptures={{ 'out-1': { record: { id: 'r1', channelIndex: 0, speakerLabel: 'Woofer L' } } }}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Impulse analysis · direct peaks' })).toBeTruthy();
    expect(screen.getByTestId('timing-peaks').textContent).toContain('Woofer L · reference');
    rerender(
      <TimingAnalysisDialog open onClose={() => undefined} solving progress={{ percent: 30, label: 'Plan 2' }} />,
    );
    expect(screen.getByTestId('timing-waiting').textContent).toContain('The first complete solution is being built');
    expect((screen.getByTestId('timing-modal-close') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('timing-modal-close').textContent).toBe('Berechnung läuft …');
  });
});

describe('timing analysis of mirrored transitions', () => {
  const withScore = (id: string, low: number, high: number, extra: object) => ({
    ...analysis(id, low, high, 80),
    measuredSupportHz: [1500.2, 4100.7],
    rawMetrics: { summedMagnitude: { meanDeficitDb: 4.256 } },
    score: {
      value: 80,
      phaseAgreement: { meanAbsDeg: 21.44, p90AbsDeg: 47.06 },
      summedMagnitude: { meanDeficitDb: 0.512, worstDeficitDb: 2.345, worstHz: 2511.6 },
      levelBalance: { medianDb: 1.04 },
      subtractionProof: { depthDb: 18.26, nullHz: 2399.5, verdict: 'clear' },
      polarityMarginDb: 3.1,
      spatialCompromise: { positions: [{}, {}, {}] },
      ...extra,
    },
  });
  const mirrored = {
    0: { label: 'Woofer L', speakerType: 'WooferFL' },
    1: { label: 'Tweeter L', speakerType: 'TweeterFL' },
    2: { label: 'Woofer R', speakerType: 'WooferFR' },
    3: { label: 'Tweeter R', speakerType: 'TweeterFR' },
  };
  const solution = {
    channels: [{}],
    diagnostics: {
      explanation: {
        transitionAnalyses: [
          withScore('0:1', 0, 1, {
            strategyComparison: {
              selected: 'impulse-primary',
              phasePrimary: { delayMs: 0.2, polarityToggle: false },
              impulsePrimary: {
                delayMs: 0.125,
                polarityToggle: true,
                p90AbsPhaseDeg: 131.2,
                phasePlausible: false,
                rawDelayMs: 0.5,
                filterDelayCorrectionMs: -0.375,
              },
            },
          }),
          withScore('2:3', 2, 3, { strategyComparison: { phasePrimary: { delayMs: 0.3 }, impulsePrimary: null } }),
        ],
      },
    },
  };

  it('shows both sides, compares the methods and gives the reasons; German too', async () => {
    render(<TimingAnalysisDialog open onClose={() => undefined} solution={solution} speakers={mirrored} />);
    expect(screen.getByTestId('timing-side-left').textContent).toContain('Woofer L → Tweeter L: 0.123 ms · 180°');
    expect(screen.getByTestId('timing-side-right').textContent).toContain('Quality 80 % · P90 phase 47°');
    const methods = () => screen.getByTestId('timing-methods').textContent!;
    expect(methods()).toContain('0.125 ms · 180°');
    expect(methods()).toContain('P90 phase 131.2° (conflicting) · peak spacing 0.500 ms');
    expect(methods()).toContain('inversion proof 18.3 dB (clear)');
    const why = screen.getByTestId('timing-why').textContent!;
    expect(why).toContain('from 1,500 to 4,101 Hz; they overlap from 1,800 to 3,201 Hz');
    expect(why).toContain('falls from 4.26 dB as measured to 0.51 dB');
    expect(why).toContain('The result holds over 3 listening positions.');
    expect(why).toContain('worst point 2.35 dB at 2,512 Hz');
    fireEvent.click(screen.getByTestId('timing-side-right'));
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('Woofer R → Tweeter R');
    expect(methods()).toContain('not reliable');
    expect(methods()).toContain('No safe direct peak');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('timing-why').textContent).toContain('über 3 Hörpositionen');
    expect(screen.getByTestId('timing-methods').textContent).toContain('nicht verlässlich');
  });
});
