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
