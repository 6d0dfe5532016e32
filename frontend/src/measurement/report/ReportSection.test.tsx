// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import type { SaveFileOptions } from '@/platform';
import type { MeasurementReport } from './report';
import { ReportSection } from './ReportSection';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const curve = { freq: [50, 100, 1000, 10000], magnitude: [-20, -3, -6, -90] };
const report: MeasurementReport = {
  runId: 'run-7',
  createdAt: '2026-12-01T11:00:00Z',
  vehicleName: 'Golf 8 / GTI',
  recipeId: 'production',
  targetCurveId: 'zuno',
  eqStrategy: 'flank',
  targetCurveName: 'ZUNO',
  levelDbfs: -12,
  channels: [
    {
      channelIndex: 0,
      label: 'Tür links',
      role: 'speaker',
      delayMs: 1.234,
      delayEstimated: true,
      delayEstimateConfidence: 'low',
      polarityInverted: false,
      gainDb: -1.5,
      hpf: 'HP 80 Hz/24 dB',
      lpf: 'LP —',
      eqBandCount: 3,
      arrivalMs: 10,
      before: curve,
      after: null,
    },
  ],
  subTimingNote: null,
  lrMatchNote: null,
  polarityCheckChangedChannelIndexes: null,
  polarityCheckHandoffCount: 0,
  uncheckedPolarityTransitionIds: [],
  lrOpposition: null,
  micCalibrated: null,
  weakestTransition: null,
  polarityChecks: [],
  polarityConfidenceMarginDb: null,
  subFrontWaitMs: null,
  subs: [],
  estimatedChannels: [],
  delayRefinements: [],
  totalMatchNote: null,
  totalMatchReason: null,
  fillWays: null,
  systemTakes: { left: curve, right: null, all: curve, house: null },
};

describe('report section', () => {
  it('shows the table, the charts, the reasons, and saves the PDF through the save dialog with its name and filter', async () => {
    const saved: { bytes: Uint8Array; options: SaveFileOptions }[] = [];
    render(
      <ReportSection
        report={report}
        meta={{ curve: 'ZUNO', strategy: 'Flanks after the crossover is locked', recipe: 'Production' }}
        save={async (bytes, options = {}) => {
          saved.push({ bytes, options });
          return true;
        }}
      />,
    );
    const row = screen.getByTestId('report-table').querySelectorAll('tbody td');
    expect([...row].map((c) => c.textContent)).toEqual([
      'Tür links',
      '1.23 ms (estimated)',
      '0°',
      '-1.5 dB',
      'HP 80 Hz/24 dB',
      'LP —',
      '3',
      '10.00 ms',
    ]);
    expect(screen.getByTestId('report-chart-0').querySelector('path')!.getAttribute('d')).toMatch(/^M/);
    expect(
      screen.getByText('No computed after-curve: this channel lacks its EQ basis or its written level.'),
    ).toBeTruthy();
    expect(screen.getByText('No house curve: the whole-system take could not be evaluated.')).toBeTruthy();
    expect(screen.getByTestId('report-why').textContent).toContain('Delays: the DSP can only delay.');
    await act(async () => void fireEvent.click(screen.getByTestId('report-pdf')));
    expect(saved).toHaveLength(1);
    expect(saved[0].options).toEqual({
      defaultPath: 'ZUNO-report-Golf_8_GTI-2026-12-01.pdf',
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
      mimeType: 'application/pdf',
    });
    const text = Array.from(saved[0].bytes, (b) => String.fromCharCode(b)).join('');
    expect(text.startsWith('%PDF-1.4')).toBe(true);
    expect(text).toContain('(T\\374r links)');
  });

  it('shows a failed save under the button in the user’s language, and German texts', async () => {
    await act(async () => void (await i18n.changeLanguage('de')));
    render(
      <ReportSection
        report={report}
        meta={{ curve: '', strategy: '', recipe: '' }}
        save={async () => {
          throw new Error('Datenträger voll');
        }}
      />,
    );
    expect(screen.getByRole('heading', { name: 'Messbericht' })).toBeTruthy();
    expect(screen.getByTestId('report-table').querySelectorAll('tbody td')[1].textContent).toBe('1,23 ms (geschätzt)');
    await act(async () => void fireEvent.click(screen.getByTestId('report-pdf')));
    expect(screen.getByTestId('report-pdf-error').textContent).toBe('Datenträger voll');
    expect(screen.getByTestId('report-pdf').textContent).toBe('PDF herunterladen');
  });
});
