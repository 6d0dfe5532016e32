// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore, sweepRecord, type MeasurementRecord } from '@/measurement';
import { defaultAudioConfig, type MicCalibration, type RtaAudioConfig } from '@/tuning';
import { workspaceTraces } from '../workspaceMeasurements';
import { curveExport } from './interop';
import { micCalibrationView } from './micCalView';
import { displayedTraces } from './workspaceView';
import { WorkspacePage } from './WorkspacePage';

const saved = vi.hoisted(() => [] as string[]);
vi.mock('@/platform', async (original) => ({
  ...(await original<typeof import('@/platform')>()),
  saveFileBytesTo: async (bytes: Uint8Array, options: { defaultPath?: string }) => {
    saved.push(new TextDecoder().decode(bytes));
    return `/tmp/${options.defaultPath ?? 'x'}`;
  },
}));

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  saved.length = 0;
  await i18n.changeLanguage('en');
});

/** A calibration that rises from +3 dB at 20 Hz to −3 dB at 20 kHz (linear over log frequency). */
const TILT: MicCalibration = { name: 'UMIK 7001', frequencies: [20, 20000], corrections: [3, -3] };
const FLAT2: MicCalibration = { name: 'Second mic', frequencies: [10, 40000], corrections: [2, 2] };

const config = (over: Partial<RtaAudioConfig> = {}): RtaAudioConfig => ({
  ...defaultAudioConfig(),
  micChannel: 0,
  micCalibration: TILT,
  ...over,
});

const freq = [20, 200, 632.4555320336759, 2000, 20000];

function measured(extra: Partial<MeasurementRecord> = {}): Partial<MeasurementRecord> {
  return {
    ...sweepRecord(
      { frequencyResponse: { freq, magnitude: freq.map(() => 0), phase: freq.map(() => 0) } },
      { channelIndex: 1, speakerLabel: 'Woofer FL', speakerType: 'WooferFL', capturedAt: '2026-12-01T10:00:00.000Z' },
    ),
    name: 'Woofer FL Sweep 1',
    ...extra,
  };
}

const shownLevels = (records: MeasurementRecord[], display: Record<string, unknown>, cfg: RtaAudioConfig | null) => {
  const ws = { records, plotted: records.map((r) => r.id), focusedId: null };
  const micCal = micCalibrationView(cfg, display);
  return displayedTraces(workspaceTraces(ws), records, display, micCal).measurements.map((m) =>
    m.data.frequencyResponse!.magnitude.map((v) => Math.round(v * 1000) / 1000),
  );
};

describe('microphone calibration on the workspace curves', () => {
  const display = { smoothing: 'off', showFilters: false, applyMicCal: true };

  it('adds the selected calibration, interpolated over log frequency, to measured curves only', () => {
    const store = createWorkspaceStore();
    store.addRecord(measured());
    store.addRecord(measured({ capture: { simulated: true } }));
    store.addRecord(measured({ capture: { imported: true, fileName: 'door.frd' } }));
    store.addRecord(measured({ capture: { micCalibration: { name: 'UMIK 7001', appliedToStoredMagnitude: true } } }));
    const records = store.getState().workspace.records;
    const [mic, simulated, imported, stored] = shownLevels(records, display, config());
    expect(mic).toEqual([3, 1, 0, -1, -3]);
    for (const other of [simulated, imported, stored]) expect(other).toEqual([0, 0, 0, 0, 0]);
    // the switch off, or no calibration selected: the curves as measured
    expect(shownLevels(records, { ...display, applyMicCal: false }, config())[0]).toEqual([0, 0, 0, 0, 0]);
    expect(shownLevels(records, display, config({ micCalibration: null }))[0]).toEqual([0, 0, 0, 0, 0]);
    expect(shownLevels(records, display, null)[0]).toEqual([0, 0, 0, 0, 0]);
  });

  it('takes the calibration of the microphone channel a record was captured on', () => {
    const store = createWorkspaceStore();
    store.addRecord(measured({ capture: { micChannel: 1 } }));
    store.addRecord(measured({ capture: { micChannel: 0 } }));
    const records = store.getState().workspace.records;
    const [second, first] = shownLevels(records, display, config({ micCalibrations: { '1': FLAT2 } }));
    expect(second).toEqual([2, 2, 2, 2, 2]);
    expect(first).toEqual([3, 1, 0, -1, -3]);
  });

  it('an exported curve carries the calibration the plot shows', () => {
    const store = createWorkspaceStore();
    const record = store.addRecord(measured());
    const points = micCalibrationView(config(), display)!(record);
    const text = curveExport(record, 'frd', {
      smoothing: 'off',
      gateMs: 0,
      gateWindow: 'tukey',
      absolute: false,
      micCalPoints: points,
    }).text;
    expect(text).toMatch(/\n20\.0000 3\.0000 /);
    expect(text).toMatch(/\n20000\.0000 -3\.0000 /);
  });
});

describe('the microphone calibration switch on the page', () => {
  it('applies the selected calibration to the export, and without it the export is as measured; German too', async () => {
    const store = createWorkspaceStore();
    store.addRecord(measured());
    render(<WorkspacePage store={store} simulation={false} captureDevice={null} audioConfig={config()} />);
    const toggle = screen.getByTestId('ws-mic-cal') as HTMLInputElement;
    expect(toggle.checked).toBe(true);
    expect(screen.getByTestId('ws-mic-cal-label').textContent).toBe('Microphone calibration · UMIK 7001');
    const exportFrd = async () => {
      fireEvent.click(screen.getByTestId('ws-interop-open'));
      fireEvent.click(screen.getByTestId('ws-interop-export-frd'));
      await waitFor(() => expect(screen.getByTestId('ws-interop-notice').textContent).toMatch(/^Saved: /));
      fireEvent.click(screen.getByRole('button', { name: 'Close' }));
      return saved.at(-1)!;
    };
    expect(await exportFrd()).toMatch(/\n20\.0000 3\.0000 /);
    fireEvent.click(toggle);
    expect(store.getState().workspace.display.applyMicCal).toBe(false);
    expect(await exportFrd()).toMatch(/\n20\.0000 0\.0000 /);

    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('ws-mic-cal-label').textContent).toBe('Mikrofonkalibrierung · UMIK 7001');
    fireEvent.click(screen.getByTestId('ws-display-open'));
    const inDialog = screen.getByTestId('ws-display-applyMicCal') as HTMLInputElement;
    expect(inDialog.checked).toBe(false);
    fireEvent.click(inDialog);
    expect(store.getState().workspace.display.applyMicCal).toBe(true);
  });

  it('is off with its reason when the audio configuration selects no calibration; German too', async () => {
    const store = createWorkspaceStore();
    store.addRecord(measured());
    await i18n.changeLanguage('de');
    render(
      <WorkspacePage
        store={store}
        simulation={false}
        captureDevice={null}
        audioConfig={config({ micCalibration: null })}
      />,
    );
    const toggle = screen.getByTestId('ws-mic-cal') as HTMLInputElement;
    expect(toggle.disabled).toBe(true);
    expect(toggle.checked).toBe(false);
    expect(screen.getByTestId('ws-mic-cal-label').title).toBe(
      'Im Reiter AUDIO ist keine Mikrofonkalibrierung gewählt.',
    );
    fireEvent.click(screen.getByTestId('ws-display-open'));
    expect(screen.getByTestId('ws-display-micCal-reason').textContent).toBe(
      'Im Reiter AUDIO ist keine Mikrofonkalibrierung gewählt.',
    );
  });
});
