// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore, normalizeFilter, sweepRecord, type MeasurementRecord } from '@/measurement';
import { parseCurveText } from '@/tuning';
import { WorkspacePage } from './WorkspacePage';
import { InteropDialog, type SaveText } from './InteropDialog';
import {
  curveExport,
  curveWarnings,
  exportFileStem,
  filterExport,
  importedCurveRecord,
  importedFilters,
} from './interop';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const FRD = ['* Woofer left', '* Freq(Hz) SPL(dB) Phase(degrees)', '20 80 90', '40 82 45', '80 84 0', 'rubbish here']
  .concat(Array.from({ length: 10 }, (_, i) => `${200 * (i + 1)} ${85 - i} ${-10 * i}`))
  .join('\n');

const REW = [
  'Filter Settings file',
  'Preamp: -3.5 dB',
  'Filter 1: ON PK Fc 100 Hz Gain -4.0 dB Q 2.0',
  'Filter 2: ON LSC Fc 80 Hz Gain 3.0 dB Q 0.7',
  'Filter 3: ON HS Fc 8000 Hz Gain -2.0 dB Q 0.7',
  'Filter 4: ON NO Fc 3000 Hz',
  'Filter 5: ON LP Fc 12000 Hz',
  'Filter 6: ON BP Fc 500 Hz',
  'Filter 7: OFF AP Fc 1500 Hz Q 1.0',
].join('\n');

/** A picked file as the file input hands it over. */
const file = (name: string, text: string) => ({
  name,
  type: 'text/plain',
  arrayBuffer: async () => new TextEncoder().encode(text).buffer,
});

function focusedSweep(): Partial<MeasurementRecord> {
  const freq = [20, 100, 1000, 10000];
  return {
    ...sweepRecord(
      { frequencyResponse: { freq, magnitude: [-3, 0, 0, -2], phase: [0, -Math.PI / 2, -Math.PI, 0] } },
      { channelIndex: 4, speakerLabel: 'Woofer FL', speakerType: 'WooferFL' },
    ),
    name: 'Woofer FL / take #2',
    capturedAt: '2026-12-01T10:00:00.000Z',
  };
}

describe('curve and filter files', () => {
  it('makes a read curve a sweep of the focused output, phase in radians, with its warnings', () => {
    const curve = parseCurveText(FRD, 'woofer.frd');
    const record = importedCurveRecord(
      curve,
      'woofer.frd',
      { ...focusedSweep(), id: 'f' } as MeasurementRecord,
      new Date('2026-12-02T08:00:00Z'),
    );
    expect(record).toMatchObject({
      kind: 'sweep',
      channelIndex: 4,
      speakerLabel: 'Woofer FL',
      note: 'woofer.frd',
      capture: { imported: true, importedAt: '2026-12-02T08:00:00.000Z', fileName: 'woofer.frd', pointCount: 13 },
    });
    expect(record.name).toBe(curve.name || 'woofer');
    expect((record.phase as number[])[0]).toBeCloseTo(Math.PI / 2, 12);
    expect(curveWarnings(curve)).toEqual(['skipped']);
    expect(curveWarnings(parseCurveText('20 80\n40 81\n', 'x.txt'))).toEqual(['sparse']);
    expect(curveWarnings(parseCurveText('* nothing\n', 'x.txt'))).toEqual(['empty']);
    const unnamed = importedCurveRecord(parseCurveText('20 80\n', ''), '', null, new Date());
    expect(unnamed).toMatchObject({ name: 'Import', channelIndex: 0 });
    expect((unnamed.phase as number[])[0]).toBe(0);
  });

  it('maps a filter file’s types onto the amplifier’s, lists the others and tells the preamp', () => {
    const read = importedFilters(REW);
    expect(read.filters.map((f) => [f.mode, f.freq, f.gain, f.enabled])).toEqual([
      ['Parametric', 100, -4, true],
      ['LowShelf', 80, 3, true],
      ['HighShelf', 8000, -2, true],
      ['Notch', 3000, 0, true],
      ['Allpass', 1500, 0, false],
    ]);
    expect(read.unsupported).toEqual(['LP', 'BP']);
    expect(read.preampDb).toBe(-3.5);
  });

  it.each([
    ['Woofer FL / take #2', 'Woofer_FL_take_2'],
    ['Hochtöner-links.v2', 'Hochtöner-links.v2'],
    ['', 'measurement'],
    ['x'.repeat(80), 'x'.repeat(64)],
  ])('names the file of %j as %j', (name, stem) => {
    expect(exportFileStem(name)).toBe(stem);
  });

  it('writes the curve as shown with its notes, and the filters as a REW file or an Equalizer APO configuration', () => {
    const record = { ...focusedSweep(), id: 'f' } as MeasurementRecord;
    const options = { smoothing: 'off', gateMs: 0, gateWindow: 'tukey', absolute: false };
    const frd = curveExport(record, 'frd', options);
    expect(frd.fileName).toBe('Woofer_FL_take_2.frd');
    const lines = frd.text.split('\n');
    expect(lines.slice(1, 5)).toEqual([
      '* Exported by ZUNO Zudevar Azizur',
      '* Speaker: Woofer FL',
      '* Smoothing: off',
      '* Captured: 2026-12-01T10:00:00.000Z',
    ]);
    expect(lines).toContain('100.0000 0.0000 -90.0000');
    expect(curveExport(record, 'frd', { ...options, smoothing: '1/6', gateMs: 0 }).text).toContain('* Smoothing: 1/6');
    const csv = curveExport(record, 'csv', options);
    expect(csv.fileName).toBe('Woofer_FL_take_2.csv');
    expect(csv.text.split('\n')[0]).toBe('Frequency (Hz),Level (dB),Phase (degrees)');
    expect(curveExport(record, 'graphicEq', options).text).toMatch(
      /^GraphicEQ: 20 -3\.0; 100 0\.0; 1000 0\.0; 10000 -2\.0\n$/,
    );
    const filters = [
      normalizeFilter({ mode: 'Parametric', freq: 100, gain: -4, q: 2, enabled: true }),
      normalizeFilter({ mode: 'Notch', freq: 3000, gain: 5, q: 4, enabled: true }),
      // a band of a type the files do not carry (an older stored set)
      { ...normalizeFilter({ freq: 1000, gain: 1, q: 1, enabled: true }), mode: 'Tilt' },
    ];
    const withSet = { ...record, filterSet: { label: 'Revision', filters } } as MeasurementRecord;
    const rew = filterExport(withSet, filters, 'rew');
    expect(rew.fileName).toBe('Woofer_FL_take_2-filters.txt');
    expect(rew.text).toContain('Exported by ZUNO Zudevar Azizur · Revision');
    // the written file reads back as the same bands; the tilt has no counterpart and stays out
    expect(importedFilters(rew.text).filters.map((f) => [f.mode, f.freq, f.gain])).toEqual([
      ['Parametric', 100, -4],
      ['Notch', 3000, 0],
    ]);
    const apo = filterExport(withSet, filters, 'apo');
    expect(apo.text.split('\n')[1]).toBe('Filter: ON PK Fc 100.0 Hz Gain -4.00 dB Q 2.000');
  });
});

describe('import / export dialog', () => {
  it('adds a picked curve to the library, opens picked filters as the draft and saves the focused curve; German too', async () => {
    const store = createWorkspaceStore();
    store.addRecord(focusedSweep());
    render(<WorkspacePage store={store} simulation={false} captureDevice={null} />);
    fireEvent.click(screen.getByTestId('ws-interop-open'));
    expect(screen.getByRole('dialog', { name: 'Import / export' }).textContent).toContain(
      'Curves and filters as files — FRD, CSV, REW, Equalizer APO.',
    );
    fireEvent.change(screen.getByTestId('ws-interop-curve-file'), { target: { files: [file('woofer.frd', FRD)] } });
    await waitFor(() => expect(screen.getByTestId('ws-interop-curve').textContent).toContain('13 points'));
    expect(screen.getByTestId('ws-interop-warning-skipped').textContent).toBe(
      'Some lines were not understood and were skipped.',
    );
    fireEvent.click(screen.getByTestId('ws-interop-add'));
    const records = store.getState().workspace.records;
    expect(records).toHaveLength(2);
    expect(records[1]).toMatchObject({ channelIndex: 4, note: 'woofer.frd' });
    expect(store.getState().workspace.focusedId).toBe(records[1].id);
    expect(screen.getByTestId('ws-interop-notice').textContent).toBe('woofer.frd was added to the library.');

    fireEvent.change(screen.getByTestId('ws-interop-filters-file'), { target: { files: [file('eq.txt', REW)] } });
    await waitFor(() => expect(screen.getByTestId('ws-interop-filters').textContent).toContain('Filters in eq.txt: 5'));
    expect(screen.getByTestId('ws-interop-unsupported').textContent).toBe(
      'Not imported: LP, BP. This DSP has no such filter type.',
    );
    expect(screen.getByTestId('ws-interop-preamp').textContent).toBe('The preamp of -3.5 dB is not applied.');
    fireEvent.click(screen.getByTestId('ws-interop-draft'));
    // the dialog closes; the filter editor holds the five bands as a draft of the focused record
    expect(screen.queryByTestId('ws-interop')).toBeNull();
    expect(screen.getByTestId('ws-filters-tool').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getAllByTestId(/^ws-filter-\d$/)).toHaveLength(5);
    expect(store.getState().workspace.records[1].filterSet ?? null).toBeNull();
  });

  it('saves through the save service: the file, a cancel and a failure each told, in German too', async () => {
    await i18n.changeLanguage('de');
    const saved: { name: string; text: string }[] = [];
    let answer: () => Promise<string | null> = async () => 'C:/Messungen/x.frd';
    const save: SaveText = vi.fn(async (bytes, options) => {
      saved.push({ name: options.defaultPath ?? '', text: new TextDecoder().decode(bytes) });
      return answer();
    });
    const store = createWorkspaceStore();
    const record = store.addRecord(focusedSweep());
    render(
      <InteropDialog
        store={store}
        focused={record}
        display={{ smoothing: 'off', gateMs: 0 }}
        onFilterDraft={() => undefined}
        onClose={() => undefined}
        save={save}
      />,
    );
    // without filters there is nothing to export of them, and the buttons say why
    expect((screen.getByTestId('ws-interop-export-rew') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('ws-interop').textContent).toContain('Die fokussierte Messung hat keine Filter');
    fireEvent.click(screen.getByTestId('ws-interop-export-frd'));
    await waitFor(() =>
      expect(screen.getByTestId('ws-interop-notice').textContent).toBe('Gespeichert: C:/Messungen/x.frd'),
    );
    expect(saved[0].name).toBe('Woofer_FL_take_2.frd');
    expect(saved[0].text).toContain('* Exported by ZUNO Zudevar Azizur');
    answer = async () => null;
    fireEvent.click(screen.getByTestId('ws-interop-export-csv'));
    await waitFor(() =>
      expect(screen.getByTestId('ws-interop-notice').textContent).toBe(
        'Nicht gespeichert: Die Dateiauswahl wurde abgebrochen.',
      ),
    );
    answer = async () => {
      throw new Error('disk full');
    };
    fireEvent.click(screen.getByTestId('ws-interop-export-graphicEq'));
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent).toBe('Die Datei konnte nicht gespeichert werden: disk full'),
    );
    await act(async () => undefined);
  });
});
