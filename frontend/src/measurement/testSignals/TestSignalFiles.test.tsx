// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { ALL_TEST_SIGNALS, type TestSignal, type TestSignalFormat } from './catalogue';
import type { ExportOptions } from './exportFile';
import { TestSignalFiles } from './TestSignalFiles';

afterEach(cleanup);

function controlledExport() {
  const runs: {
    signal: TestSignal;
    format: TestSignalFormat;
    options: ExportOptions;
    settle(path: string | null): void;
    fail(e: Error): void;
  }[] = [];
  const exportFile = (signal: TestSignal, format: TestSignalFormat, options: ExportOptions) =>
    new Promise<string | null>((resolve, reject) => {
      options.signal?.addEventListener('abort', () => reject(new DOMException('cancelled', 'AbortError')));
      runs.push({ signal, format, options, settle: resolve, fail: reject });
    });
  return { runs, exportFile };
}

const mount = (language: string, exportFile: ReturnType<typeof controlledExport>['exportFile']) =>
  render(
    <I18nextProvider i18n={createUiTranslator(language)}>
      <TestSignalFiles exportFile={exportFile} />
    </I18nextProvider>,
  );

describe('test-signal files', () => {
  it('lists every signal with a button per format and shows the progress of a save', async () => {
    const fake = controlledExport();
    mount('en', fake.exportFile);
    for (const s of ALL_TEST_SIGNALS) expect(screen.getByTestId(`test-signal-${s.id}`)).toBeTruthy();
    expect(screen.getByTestId('test-signal-pink').textContent).toContain('-12 dBFS');
    expect(screen.getByTestId('test-signal-pink').textContent).toContain('10:00 min');
    fireEvent.click(screen.getByTestId('test-signal-save-sweep-mp3'));
    expect(fake.runs[0].signal.id).toBe('sweep');
    expect(fake.runs[0].format).toBe('mp3');
    act(() => fake.runs[0].options.onProgress?.(0.42));
    expect(screen.getByTestId('test-signal-sweep').textContent).toContain('Writing… 42 %');
    expect((screen.getByTestId('test-signal-save-pink-wav') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fake.runs[0].settle('/tmp/zuno-logsweep-20-20k-auto-10min44s.mp3'));
    expect(screen.getByRole('status').textContent).toContain('Saved as /tmp/zuno-logsweep-20-20k-auto-10min44s.mp3');
    expect((screen.getByTestId('test-signal-save-pink-wav') as HTMLButtonElement).disabled).toBe(false);
  });

  it('cancels in German and tells so; a failure is an alert', async () => {
    const fake = controlledExport();
    mount('de', fake.exportFile);
    expect(screen.getByText('Testsignale für das Radio')).toBeTruthy();
    expect(screen.getByTestId('test-signal-lr').textContent).toContain('3,9 s');
    fireEvent.click(screen.getByTestId('test-signal-save-pink-wav'));
    await act(async () => fireEvent.click(screen.getByTestId('test-signal-cancel')));
    expect(screen.getByRole('status').textContent).toContain(
      'Abgebrochen — zuno-pink-noise-12dbfs-10min.wav wurde nicht geschrieben.',
    );
    fireEvent.click(screen.getByTestId('test-signal-save-lr-wav'));
    await act(async () => fake.runs[1].fail(new Error('Disk full')));
    expect(screen.getByRole('alert').textContent).toContain(
      'zuno-lr-identify.wav konnte nicht geschrieben werden: Disk full',
    );
  });

  it.each(['en', 'de'])(
    'on a phone or tablet builds only signals of at most 60 s and links the longer ones (%s)',
    (language) => {
      render(
        <I18nextProvider i18n={createUiTranslator(language)}>
          <TestSignalFiles exportFile={controlledExport().exportFile} handheld />
        </I18nextProvider>,
      );
      for (const s of ALL_TEST_SIGNALS) {
        const linked = screen.queryByTestId(`test-signal-linked-${s.id}`);
        expect([s.id, !!linked]).toEqual([s.id, s.displayDurationS > 60]);
        expect(screen.queryByTestId(`test-signal-save-${s.id}-${s.formats[0]}`) === null).toBe(s.displayDurationS > 60);
      }
      const link = screen.getByTestId('test-signal-linked-pink');
      expect(link.textContent).toMatch(language === 'de' ? /Telefon oder Tablet/ : /phone or tablet/);
      expect(link.querySelector('a')?.getAttribute('href')).toMatch(/^https:\/\//);
    },
  );

  it('offers every file in one ZIP with its counts, progress and cancel, in German', async () => {
    let progress: ((p: number) => void) | undefined;
    let aborted = false;
    const exportBundle = (
      signals: readonly TestSignal[],
      options: { signal?: AbortSignal; onProgress?: (p: number) => void },
    ) =>
      new Promise<string | null>((_, reject) => {
        progress = options.onProgress;
        options.signal?.addEventListener('abort', () => {
          aborted = true;
          reject(new DOMException('cancelled', 'AbortError'));
        });
        expect(signals.length).toBe(ALL_TEST_SIGNALS.length);
      });
    render(
      <I18nextProvider i18n={createUiTranslator('de')}>
        <TestSignalFiles exportFile={controlledExport().exportFile} bundle desktop exportBundle={exportBundle} />
      </I18nextProvider>,
    );
    const files = ALL_TEST_SIGNALS.reduce((n, s) => n + Math.max(1, s.formats.length), 0);
    expect(screen.getByTestId('test-signal-bundle').textContent).toContain(
      `${ALL_TEST_SIGNALS.length} SIGNALTYPEN / ${files} DATEIEN`,
    );
    await act(async () => void fireEvent.click(screen.getByTestId('test-signal-bundle-zip')));
    act(() => progress?.(0.5));
    expect(screen.getByTestId('test-signal-bundle').textContent).toContain('50');
    expect((screen.getByTestId('test-signal-save-lr-wav') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => void fireEvent.click(screen.getByTestId('test-signal-bundle-cancel')));
    expect(aborted).toBe(true);
    expect(screen.getByText(/zuno-test-signals\.zip/)).toBeTruthy();
  });

  it('without the desktop application the ZIP is disabled with its reason', () => {
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <TestSignalFiles exportFile={controlledExport().exportFile} bundle desktop={false} />
      </I18nextProvider>,
    );
    expect((screen.getByTestId('test-signal-bundle-zip') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId('test-signal-bundle-folder') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('test-signal-bundle-folder').title).toBe(
      'Saving all files at once needs the desktop application.',
    );
    expect(screen.getByTestId('test-signal-bundle').textContent).toContain(
      'Saving all files at once needs the desktop application.',
    );
  });

  it('saves every file into a folder and says how many landed where, in German', async () => {
    let finish: (r: { folder: string; saved: number; total: number } | null) => void = () => undefined;
    const exportFolder = ((signals: readonly TestSignal[]) =>
      new Promise((resolve) => {
        expect(signals.length).toBe(ALL_TEST_SIGNALS.length);
        finish = resolve;
      })) as never;
    render(
      <I18nextProvider i18n={createUiTranslator('de')}>
        <TestSignalFiles exportFile={controlledExport().exportFile} bundle desktop exportFolder={exportFolder} />
      </I18nextProvider>,
    );
    const folder = screen.getByTestId('test-signal-bundle-folder') as HTMLButtonElement;
    expect(folder.textContent).toBe('ALLE IN EINEN ORDNER SPEICHERN');
    await act(async () => void fireEvent.click(folder));
    expect(folder.disabled).toBe(true);
    await act(async () => finish({ folder: '/media/stick', saved: 9, total: 10 }));
    expect(screen.getByText('9 von 10 Dateien gespeichert in /media/stick')).toBeTruthy();
    expect(folder.disabled).toBe(false);
  });
});
