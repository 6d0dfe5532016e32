/**
 * The protocol test suite as a page of the debug console: choose all tests
 * or only those that change nothing lasting, run them on the connected
 * amplifier and its A2B slaves, follow the progress, cancel, read the
 * per-node results and the log, and save the report.
 */
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useCriticalOperationWhile } from '@/firmware';
import { endpointDisplayName } from '@/devices/zuno/qz/controller/qzSession';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { saveFileBytes } from '@/platform';
import { LiveTestFrame, logEntry, logTexts, type LogEntry } from '@/devices/zuno/qz/service/LiveRunView';
import {
  destructiveLine,
  errorLine,
  runLineText,
  runText,
  testNameLine,
  type RunLine,
} from '@/devices/zuno/qz/service/runText';
import { QZ_NON_DESTRUCTIVE_TESTS, QZ_PROTOCOL_TESTS } from './catalogue';
import { nodeText, runProtocolSuite, type NodeReport, type SuiteRunOutcome } from './suite';
import { sessionOf } from './sweep';

type Verdict = 'idle' | 'running' | 'passed' | 'failed' | 'cancelled';

export function ProtocolSuitePage({ engine: given }: { engine?: DSP }) {
  const { t, i18n } = useTranslation();
  const appEngine = useQzEngine();
  const engine = given ?? appEngine;
  const [selection, setSelection] = useState<'safe' | 'all'>('safe');
  const [understood, setUnderstood] = useState(false);
  const [verdict, setVerdict] = useState<Verdict>('idle');
  const [reports, setReports] = useState<readonly NodeReport[]>([]);
  const [progress, setProgress] = useState({ done: 0, total: 0 });
  const [log, setLog] = useState<LogEntry[]>([]);
  const [outcome, setOutcome] = useState<SuiteRunOutcome | null>(null);
  const [error, setError] = useState<RunLine>('');
  const text = (line: RunLine) => runLineText(line, i18n);
  const nodeName = (r: NodeReport) => text(nodeText({ label: r.nodeLabel, id: r.nodeId }));
  const abort = useRef<AbortController | null>(null);
  const running = verdict === 'running';
  const closeRefused = useCriticalOperationWhile(running, t('app.qzLiveTest.leaveWarning'));
  const controller = engine.getController();
  const unit = controller ? `${endpointDisplayName(engine)} · ${engine.getState().serialNumber}` : '';
  const tests = selection === 'all' ? QZ_PROTOCOL_TESTS : QZ_NON_DESTRUCTIVE_TESTS;
  const destructive = useMemo(() => QZ_PROTOCOL_TESTS.filter((x) => x.destructive), []);
  const needsConsent = selection === 'all' && !understood;
  const number = (n: number) => n.toLocaleString(i18n.language, { maximumFractionDigits: 0 });

  const start = async () => {
    const c = engine.getController();
    if (!c) return;
    const ac = new AbortController();
    abort.current = ac;
    setVerdict('running');
    setReports([]);
    setLog([]);
    setOutcome(null);
    setError('');
    setProgress({ done: 0, total: tests.length });
    try {
      const out = await runProtocolSuite({
        controller: c,
        proto: sessionOf(c),
        tests,
        log: (line) => setLog((l) => [...l, logEntry(line)]),
        signal: ac.signal,
        onProgress: (r, done, total) => {
          setReports(r.map((x) => ({ ...x, tests: [...x.tests] })));
          setProgress({ done, total });
        },
      });
      setOutcome(out);
      setReports(out.reports);
      setVerdict(out.aborted ? 'cancelled' : out.failure ? 'failed' : 'passed');
    } catch (e) {
      setError(errorLine(e));
      setVerdict('failed');
    } finally {
      abort.current = null;
    }
  };

  const exportReport = () => {
    const report = [
      t('app.qzService.run.protocol.reportTitle', { unit }),
      ...reports.flatMap((r) => [
        r.nodeId === null
          ? nodeName(r)
          : t('app.qzService.run.protocol.reportNode', { node: nodeName(r), id: `0x${r.nodeId.toString(16)}` }),
        ...r.tests.map((x) =>
          x.passed
            ? t('app.qzService.run.protocol.reportPassed', { test: text(testNameLine(x)) })
            : t('app.qzService.run.protocol.reportFailed', {
                test: text(testNameLine(x)),
                reason: text(x.error ?? ''),
              }),
        ),
      ]),
      outcome?.failure ? text(outcome.failure) : t('app.qzService.run.protocol.reportAllPassed'),
      '',
      ...logTexts(log, i18n),
    ].join('\n');
    void saveFileBytes(new TextEncoder().encode(report), {
      defaultPath: 'zuno-protocol-report.txt',
      mimeType: 'text/plain',
      filters: [{ name: 'Text', extensions: ['txt'] }],
    }).catch((e: unknown) => setError(errorLine(e)));
  };

  return (
    <LiveTestFrame page="protocol-tests">
      <header className="zuno-inspector__head">
        <h1>
          {t('app.qzLiveTest.protocol.title')}{' '}
          <span data-status={verdict}>{t(`app.qzLiveTest.status.${verdict}`)}</span>
        </h1>
        <p>{t('app.qzLiveTest.protocol.lead')}</p>
      </header>
      <div className="zuno-livetest__warning" role="note">
        <p data-unit>{controller ? t('app.qzLiveTest.unit', { unit }) : t('app.qzLiveTest.noUnit')}</p>
        <label>
          <input
            type="radio"
            name="protocol-selection"
            checked={selection === 'safe'}
            disabled={running}
            onChange={() => setSelection('safe')}
          />{' '}
          {t('app.qzLiveTest.protocol.safe', { n: QZ_NON_DESTRUCTIVE_TESTS.length, total: QZ_PROTOCOL_TESTS.length })}
        </label>
        <label>
          <input
            type="radio"
            name="protocol-selection"
            checked={selection === 'all'}
            disabled={running}
            onChange={() => setSelection('all')}
          />{' '}
          {t('app.qzLiveTest.protocol.all', { total: QZ_PROTOCOL_TESTS.length })}
        </label>
        {selection === 'all' && (
          <>
            <p>{t('app.qzLiveTest.protocol.destructiveList')}</p>
            <ul>
              {destructive.map((x) => (
                <li key={x.id}>
                  {text(testNameLine(x))}: {text(destructiveLine(x))}
                </li>
              ))}
            </ul>
            <label>
              <input
                type="checkbox"
                checked={understood}
                disabled={running}
                onChange={(e) => setUnderstood(e.target.checked)}
              />{' '}
              {t('app.qzLiveTest.protocol.understand', { unit: unit || '—' })}
            </label>
          </>
        )}
      </div>
      <div className="zuno-livetest__buttons">
        <button
          type="button"
          className={selection === 'all' ? 'zuno-btn zuno-btn--danger' : 'zuno-btn'}
          disabled={running || !controller || needsConsent}
          title={!controller ? t('app.qzLiveTest.noUnit') : undefined}
          onClick={() => void start()}
        >
          {t('app.qzLiveTest.protocol.start')}
        </button>
        <button
          type="button"
          className="zuno-btn"
          disabled={!running}
          onClick={() => {
            abort.current?.abort();
            setLog((l) => [...l, logEntry(runText('protocol.cancelRequested'))]);
          }}
        >
          {t('app.qzLiveTest.cancel')}
        </button>
        <button type="button" className="zuno-btn" disabled={running || reports.length === 0} onClick={exportReport}>
          {t('app.qzLiveTest.protocol.exportReport')}
        </button>
      </div>
      {closeRefused && <p role="alert">{t('app.qzLiveTest.closeRefused')}</p>}
      {running && (
        <p role="status" className="zuno-livetest__progress">
          <progress max={progress.total} value={progress.done} />{' '}
          {t('app.qzLiveTest.protocol.progress', { done: number(progress.done), total: number(progress.total) })}
        </p>
      )}
      {verdict === 'passed' && (
        <p role="status">{t('app.qzLiveTest.protocol.passed', { total: number(progress.done) })}</p>
      )}
      {verdict === 'cancelled' && (
        <p role="alert">
          {t('app.qzLiveTest.protocol.cancelled', { done: number(progress.done), total: number(progress.total) })}
        </p>
      )}
      {verdict === 'failed' && (
        <p role="alert">{t('app.qzLiveTest.protocol.failed', { message: text(outcome?.failure ?? error) })}</p>
      )}
      {outcome && outcome.failedRestores.length > 0 && (
        <div role="alert" data-restore-failed>
          <p>{t('app.qzLiveTest.protocol.restoreWarning')}</p>
          <ul>
            {outcome.failedRestores.map((r, i) => (
              <li key={i}>{text(r)}</li>
            ))}
          </ul>
        </div>
      )}
      {reports.map((r) => (
        <section key={r.nodeLabel} className="zuno-inspector__raw" data-node={r.nodeLabel}>
          <h2>
            {t('app.qzLiveTest.protocol.node')}: {nodeName(r)}
          </h2>
          {r.notRepeated.length > 0 && <p>{t('app.qzLiveTest.protocol.notRepeated', { n: r.notRepeated.length })}</p>}
          <table>
            <thead>
              <tr>
                <th>{t('app.qzLiveTest.protocol.test')}</th>
                <th>{t('app.qzLiveTest.protocol.result')}</th>
                <th>{t('app.qzLiveTest.protocol.duration')}</th>
              </tr>
            </thead>
            <tbody>
              {r.tests.map((x) => (
                <tr key={x.id} data-test={x.id} data-passed={x.passed}>
                  <td>{text(testNameLine(x))}</td>
                  <td>
                    {x.passed
                      ? t('app.qzLiveTest.step.passed')
                      : `${t('app.qzLiveTest.step.failed')} — ${text(x.error ?? '')}`}
                  </td>
                  <td>{number(x.durationMs)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      ))}
      <section className="zuno-inspector__raw" aria-label={t('app.qzLiveTest.log')}>
        <h2>{t('app.qzLiveTest.log')}</h2>
        <pre className="zuno-livetest__log">
          {log.length ? logTexts(log, i18n).join('\n') : t('app.qzLiveTest.idle')}
        </pre>
      </section>
    </LiveTestFrame>
  );
}

export default ProtocolSuitePage;
