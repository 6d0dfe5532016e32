/**
 * The test-signal files the head unit plays: one row per signal with its
 * level and length and a save button per format. Saving shows its progress
 * and can be cancelled; the result is a visible notice.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DoneNotice } from '@/ui/DoneNotice';
import { FailureNotice } from '@/ui/FailureNotice';
import { useFormatFixed } from '@/ui/numberFormat';
import { isMobileBrowser } from '@/platform';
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
  format: TestSignalFormat;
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
    return t('inputTools.signals.seconds', { seconds: fixed(tenths, Number.isInteger(tenths) ? 0 : 1) });
  const m = Math.floor(seconds / 60);
  const s = Math.round(seconds - m * 60);
  return t('inputTools.signals.minutes', { minutes: m, seconds: String(s).padStart(2, '0') });
}

export function TestSignalFiles({
  signals: given = ALL_TEST_SIGNALS,
  only,
  exportFile = exportTestSignal,
  handheld = isMobileBrowser(),
}: {
  signals?: readonly TestSignal[];
  /** Offers only the signals of these ids (in the catalogue's order). */
  only?: readonly string[];
  /** Saves one file (replaceable for tests). */
  exportFile?: (signal: TestSignal, format: TestSignalFormat, options: ExportOptions) => Promise<string | null>;
  /** A phone or tablet browser: signals longer than 60 s are not built here but linked. */
  handheld?: boolean;
}) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const signals = only ? given.filter((s) => only.includes(s.id)) : given;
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

  const save = useCallback(
    async (signal: TestSignal, format: TestSignalFormat) => {
      const abort = new AbortController();
      const run: Running = { id: signal.id, format, progress: 0, abort };
      current.current = run;
      setRunning(run);
      setDone(null);
      setFailure(null);
      const name = testSignalFileName(signal, format);
      try {
        const path = await exportFile(signal, format, {
          signal: abort.signal,
          onProgress: (progress) => {
            if (mounted.current && current.current === run) setRunning({ ...run, progress });
          },
        });
        if (!mounted.current) return;
        if (path) setDone(t('inputTools.signals.saved', { name: path }));
      } catch (error) {
        if (!mounted.current) return;
        if (isAbortError(error)) setDone(t('inputTools.signals.cancelled', { name }));
        else
          setFailure(
            t('inputTools.signals.failed', { name, error: error instanceof Error ? error.message : String(error) }),
          );
      } finally {
        if (current.current === run) current.current = null;
        if (mounted.current) setRunning((r) => (r === run || r?.abort === abort ? null : r));
      }
    },
    [exportFile, t],
  );

  return (
    <section className="zuno-test-signals" data-testid="test-signal-files">
      <h3>{t('inputTools.signals.title')}</h3>
      <p className="zuno-test-signals__hint">{t('inputTools.signals.hint')}</p>
      <ul>
        {signals.map((signal) => {
          const busy = running?.id === signal.id;
          return (
            <li key={signal.id} data-testid={`test-signal-${signal.id}`} className="zuno-test-signals__row">
              <span className="zuno-test-signals__name">{t(`inputTools.signals.name.${signal.id}`)}</span>
              <span className="zuno-test-signals__meta">
                {signal.displayLevelDbfs !== undefined &&
                  t('inputTools.signals.level', { level: fixed(signal.displayLevelDbfs, 0) })}{' '}
                {durationText(signal.displayDurationS, t, fixed)}
              </span>
              {signal.descriptionKey && <span className="zuno-test-signals__desc">{t(signal.descriptionKey)}</span>}
              {!isBuiltOnDevice(signal, handheld) ? (
                <span className="zuno-test-signals__linked" data-testid={`test-signal-linked-${signal.id}`}>
                  {t('inputTools.signals.notBuiltHere')}{' '}
                  <a href={TEST_SIGNAL_DOWNLOAD_PAGE} target="_blank" rel="noreferrer">
                    {t('inputTools.signals.downloadPage')}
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
                    title={running !== null ? t('inputTools.signals.busy') : testSignalFileName(signal, format)}
                    onClick={() => void save(signal, format)}
                  >
                    {format.toUpperCase()}
                  </button>
                ))
              )}
              {busy && running && (
                <span className="zuno-test-signals__progress">
                  <progress max={1} value={running.progress} data-testid="test-signal-progress" />
                  {t('inputTools.signals.writing', { percent: Math.round(running.progress * 100) })}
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
