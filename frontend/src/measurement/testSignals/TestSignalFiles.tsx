/**
 * The test-signal files the head unit plays: one row per signal with its
 * level and length and a save button per format. Saving shows its progress
 * and can be cancelled; the result is a visible notice.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DoneNotice, FailureNotice, useFormatFixed } from '@/ui';
import { getHostBridge, isMobileBrowser } from '@/platform';
import {
  BUNDLE_FILE_NAME,
  bundleFiles,
  exportTestSignalBundle,
  exportTestSignalFolder,
  type BundleOptions,
} from './bundle';
import {
  ALL_TEST_SIGNALS,
  TEST_SIGNAL_DOWNLOAD_PAGE,
  isBuiltOnDevice,
  testSignalFileName,
  type TestSignal,
  type TestSignalFormat,
} from './catalogue';
import { exportTestSignal, isAbortError, type ExportOptions } from './exportFile';

interface Running {
  id: string;
  format: TestSignalFormat | 'zip' | 'folder';
  progress: number;
  abort: AbortController;
}

function durationText(
  seconds: number,
  t: (key: string, values?: Record<string, unknown>) => string,
  fixed: (value: number, digits: number) => string,
) {
  const tenths = Math.round(seconds * 10) / 10;
  if (seconds < 60)
    return t('app.inputTools.signals.seconds', { seconds: fixed(tenths, Number.isInteger(tenths) ? 0 : 1) });
  const m = Math.floor(seconds / 60);
  const s = Math.round(seconds - m * 60);
  return t('app.inputTools.signals.minutes', { minutes: m, seconds: String(s).padStart(2, '0') });
}

export function TestSignalFiles({
  signals: given = ALL_TEST_SIGNALS,
  only,
  except,
  exportFile = exportTestSignal,
  handheld = isMobileBrowser(),
  bundle = false,
  exportBundle = exportTestSignalBundle,
  exportFolder = exportTestSignalFolder,
  desktop = getHostBridge() !== null,
}: {
  signals?: readonly TestSignal[];
  /** Offers only the signals of these ids (in the catalogue's order). */
  only?: readonly string[];
  /** Leaves the signals of these ids out. */
  except?: readonly string[];
  /** Saves one file (replaceable for tests). */
  exportFile?: (signal: TestSignal, format: TestSignalFormat, options: ExportOptions) => Promise<string | null>;
  /** A phone or tablet browser: signals longer than 60 s are not built here but linked. */
  handheld?: boolean;
  /** Offers every file at once in one ZIP archive, with the count of signals and files. */
  bundle?: boolean;
  exportBundle?: (signals: readonly TestSignal[], options: BundleOptions) => Promise<string | null>;
  exportFolder?: typeof exportTestSignalFolder;
  /** Whether the desktop application's file saving is there (the archive needs it). */
  desktop?: boolean;
}) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const signals = given.filter((s) => (!only || only.includes(s.id)) && !except?.includes(s.id));
  const [running, setRunning] = useState<Running | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const mounted = useRef(true);
  const current = useRef<Running | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      current.current?.abort.abort();
    };
  }, []);

  /** Runs one export (`id` marks its row), with progress, cancel and the notices. */
  const run = useCallback(
    async (
      id: string,
      format: TestSignalFormat | 'zip' | 'folder',
      name: string,
      write: (options: Pick<ExportOptions, 'signal' | 'onProgress'>) => Promise<string | null>,
      savedText: (path: string) => string = (path) => t('app.inputTools.signals.saved', { name: path }),
    ) => {
      const abort = new AbortController();
      const entry: Running = { id, format, progress: 0, abort };
      current.current = entry;
      setRunning(entry);
      setDone(null);
      setFailure(null);
      try {
        const path = await write({
          signal: abort.signal,
          onProgress: (progress) => {
            if (mounted.current && current.current === entry) setRunning({ ...entry, progress });
          },
        });
        if (!mounted.current) return;
        if (path) setDone(savedText(path));
      } catch (error) {
        if (!mounted.current) return;
        if (isAbortError(error)) setDone(t('app.inputTools.signals.cancelled', { name }));
        else
          setFailure(
            t('app.inputTools.signals.failed', { name, error: error instanceof Error ? error.message : String(error) }),
          );
      } finally {
        if (current.current === entry) current.current = null;
        if (mounted.current) setRunning((r) => (r === entry || r?.abort === abort ? null : r));
      }
    },
    [t],
  );
  const saveFolder = (list: readonly TestSignal[]) => {
    let counts = { saved: 0, total: 0 };
    void run(
      'bundle',
      'folder',
      t('rtaSuite.testSignals.bundleFolder'),
      async (options) => {
        const result = await exportFolder(list, options);
        if (!result) return null;
        counts = result;
        return result.folder;
      },
      (folder) => t('app.rtaSuite.testSignals.folderSaved', { ...counts, folder }),
    );
  };
  const save = (signal: TestSignal, format: TestSignalFormat) =>
    void run(signal.id, format, testSignalFileName(signal, format), (options) => exportFile(signal, format, options));
  const bundleList = signals.filter((signal) => isBuiltOnDevice(signal, handheld));
  const bundleCount = bundleFiles(bundleList).length;

  return (
    <section className="zuno-test-signals" data-testid="test-signal-files">
      <h3>{t('app.inputTools.signals.title')}</h3>
      <p className="zuno-test-signals__hint">{t('app.inputTools.signals.hint')}</p>
      {bundle && !handheld && (
        <div className="zuno-test-signals__bundle" data-testid="test-signal-bundle">
          <span className="zuno-test-signals__badge">
            {t('app.rtaSuite.testSignals.bundleBadge', { types: bundleList.length, files: bundleCount })}
          </span>
          <button
            type="button"
            className="zuno-btn"
            data-testid="test-signal-bundle-zip"
            disabled={running !== null || !desktop}
            title={desktop ? BUNDLE_FILE_NAME : t('app.rtaSuite.testSignals.bundleNeedsDesktop')}
            onClick={() => void run('bundle', 'zip', BUNDLE_FILE_NAME, (options) => exportBundle(bundleList, options))}
          >
            {t('rtaSuite.testSignals.bundleZip')}
          </button>
          <button
            type="button"
            className="zuno-btn"
            data-testid="test-signal-bundle-folder"
            disabled={running !== null || !desktop}
            title={
              desktop ? t('app.rtaSuite.testSignals.folderHint') : t('app.rtaSuite.testSignals.bundleNeedsDesktop')
            }
            onClick={() => saveFolder(bundleList)}
          >
            {t('rtaSuite.testSignals.bundleFolder')}
          </button>
          {!desktop && (
            <span className="zuno-test-signals__desc">{t('app.rtaSuite.testSignals.bundleNeedsDesktop')}</span>
          )}
          {running?.id === 'bundle' && (
            <span className="zuno-test-signals__progress">
              <progress max={1} value={running.progress} data-testid="test-signal-progress" />
              {t('rtaSuite.testSignals.bulkWorking', { percent: Math.round(running.progress * 100) })}
              <button
                type="button"
                className="zuno-btn"
                data-testid="test-signal-bundle-cancel"
                onClick={() => running.abort.abort()}
              >
                {t('button.cancel')}
              </button>
            </span>
          )}
        </div>
      )}
      <ul>
        {signals.map((signal) => {
          const busy = running?.id === signal.id;
          return (
            <li key={signal.id} data-testid={`test-signal-${signal.id}`} className="zuno-test-signals__row">
              <span className="zuno-test-signals__name">{t(`app.inputTools.signals.name.${signal.id}`)}</span>
              <span className="zuno-test-signals__meta">
                {signal.displayLevelDbfs !== undefined &&
                  t('app.inputTools.signals.level', { level: fixed(signal.displayLevelDbfs, 0) })}{' '}
                {durationText(signal.displayDurationS, t, fixed)}
              </span>
              {signal.descriptionKey && <span className="zuno-test-signals__desc">{t(signal.descriptionKey)}</span>}
              {!isBuiltOnDevice(signal, handheld) ? (
                <span className="zuno-test-signals__linked" data-testid={`test-signal-linked-${signal.id}`}>
                  {t('app.inputTools.signals.notBuiltHere')}{' '}
                  <a href={TEST_SIGNAL_DOWNLOAD_PAGE} target="_blank" rel="noreferrer">
                    {t('app.inputTools.signals.downloadPage')}
                  </a>
                </span>
              ) : (
                signal.formats.map((format) => (
                  <button
                    key={format}
                    type="button"
                    className="zuno-btn"
                    data-testid={`test-signal-save-${signal.id}-${format}`}
                    disabled={running !== null}
                    title={running !== null ? t('app.inputTools.signals.busy') : testSignalFileName(signal, format)}
                    onClick={() => save(signal, format)}
                  >
                    {format.toUpperCase()}
                  </button>
                ))
              )}
              {busy && running && (
                <span className="zuno-test-signals__progress">
                  <progress max={1} value={running.progress} data-testid="test-signal-progress" />
                  {t('app.inputTools.signals.writing', { percent: Math.round(running.progress * 100) })}
                  <button
                    type="button"
                    className="zuno-btn"
                    data-testid="test-signal-cancel"
                    onClick={() => running.abort.abort()}
                  >
                    {t('button.cancel')}
                  </button>
                </span>
              )}
            </li>
          );
        })}
      </ul>
      <DoneNotice text={done} onDismiss={() => setDone(null)} />
      <FailureNotice text={failure} onDismiss={() => setFailure(null)} />
    </section>
  );
}
