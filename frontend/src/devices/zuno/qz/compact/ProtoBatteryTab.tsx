/**
 * The developer console's PROTO tab: what the battery will run and where,
 * a question before it starts, the run with its current test, STOP, per-node
 * cards with their failures, the kept log and the exported report.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useCriticalOperationWhile } from '@/firmware';
import type { SessionEndpoint } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { ConfirmBox } from '@/devices/zuno/qz/pages/debug/ConfirmBox';
import { logLine } from '@/devices/zuno/qz/service/LiveRunView';
import { errorLine, runLineText, runText, testNameLine } from '@/devices/zuno/qz/service/runText';
import { runProtocolSuite, type NodeReport } from '@/devices/zuno/qz/service/protocol/suite';
import { sessionOf } from '@/devices/zuno/qz/service/protocol/sweep';
import {
  batteryReport,
  batteryRoot,
  keptLog,
  MASTER_ONLY_TESTS,
  PHONE_LEFT_OUT,
  PHONE_TESTS,
  tallyOf,
} from './protoBattery';

type Phase = 'idle' | 'asking' | 'running' | 'done';

export interface ProtoBatteryTabProps {
  engine: DSP;
  endpoint: SessionEndpoint;
  /** Writes the report to a file. */
  onExport(kind: 'protocol-test', text: string): void;
  onRunningChange(running: boolean): void;
}

export function ProtoBatteryTab({ engine, endpoint, onExport, onRunningChange }: ProtoBatteryTabProps) {
  const { t, i18n } = useTranslation();
  const [phase, setPhase] = useState<Phase>('idle');
  const [reports, setReports] = useState<readonly NodeReport[]>([]);
  const [current, setCurrent] = useState<{ node: string; test: string } | null>(null);
  const [log, setLog] = useState<string[]>([]);
  const [stopped, setStopped] = useState(false);
  const [error, setError] = useState('');
  const started = useRef(new Date());
  const abort = useRef<AbortController | null>(null);
  const running = phase === 'running';
  const tellRunning = useRef(onRunningChange);
  tellRunning.current = onRunningChange;
  useEffect(() => tellRunning.current(running), [running]);
  // Leaving the console stops a run.
  useEffect(() => () => abort.current?.abort(), []);
  const closeRefused = useCriticalOperationWhile(running, t('app.qzLiveTest.leaveWarning'));

  // The DSP's own A2B role decides where the battery runs; a master names the slaves it reports.
  const [chain, setChain] = useState<{ role: string | null; slaves: number | null } | null>(null);
  useEffect(() => {
    if (!engine.connected) return;
    let live = true;
    void (async () => {
      let role: string | null = null;
      let slaves: number | null = null;
      try {
        role = await engine.runCommandAsync('getA2BRole', (c) => c.getA2BRole(), true);
        if (role === 'master')
          slaves = await engine.runCommandAsync('getA2BNodeCount', (c) => c.getA2BNodeCount(), true);
      } catch {
        // Unknown: the run asks the count itself and tests the root alone when that fails.
      }
      if (live) setChain({ role, slaves });
    })();
    return () => {
      live = false;
    };
  }, [engine, engine.connected]);
  const role = endpoint.role === 'slave' ? 'slave' : (chain?.role ?? endpoint.role);
  const slaves = chain?.slaves ?? null;
  const root = batteryRoot(role);
  const dsp = endpoint.displayName || t('app.qzService.debug.noDsp');
  const transport = engine.isBle ? 'Bluetooth' : 'USB';
  const number = (n: number) => n.toLocaleString(i18n.language, { maximumFractionDigits: 0 });
  const leftOutIds = PHONE_LEFT_OUT.map((x) => x.id).join(', ');

  const nodeName = (r: Pick<NodeReport, 'nodeId'>) =>
    r.nodeId === null
      ? role === 'master'
        ? t('app.mobile.debug.proto.master')
        : t(`app.qzService.debug.node.${role === 'slave' ? 'slave' : 'device'}`)
      : t('app.mobile.debug.proto.slave', { index: r.nodeId - 2 });

  const nodeIdWords = (id: number | null) =>
    id === null ? '' : ` ${t('app.mobile.debug.proto.nodeId', { id: `0x${id.toString(16)}` })}`;

  const add = (...lines: string[]) =>
    setLog((l) =>
      keptLog(
        l,
        lines.map((x) => logLine(x)),
      ),
    );

  const start = async () => {
    const controller = engine.getController();
    if (!controller) return;
    const ac = new AbortController();
    abort.current = ac;
    started.current = new Date();
    setPhase('running');
    setReports([]);
    setLog([]);
    setStopped(false);
    setError('');
    try {
      const out = await runProtocolSuite({
        controller,
        proto: sessionOf(controller),
        tests: PHONE_TESTS,
        rootLabel: root.label,
        chain: root.chain,
        log: (line) => add(...runLineText(line, i18n).split('\n').filter(Boolean)),
        signal: ac.signal,
        runTest: (test, run) => engine.queue.runExclusiveBulkTransfer(test.id, run),
        onTestStart: (node, test) =>
          setCurrent({ node: nodeName({ nodeId: node.id }), test: runLineText(testNameLine(test), i18n) }),
        onProgress: (r) => setReports(r.map((x) => ({ ...x, tests: [...x.tests] }))),
      });
      setReports(out.reports);
      if (out.aborted) {
        setStopped(true);
        add(runLineText(runText('protocol.stoppedLine'), i18n));
      }
    } catch (e) {
      setError(runLineText(errorLine(e), i18n));
    } finally {
      abort.current = null;
      setCurrent(null);
      setPhase('done');
    }
  };

  const exportReport = () =>
    onExport(
      'protocol-test',
      batteryReport({
        started: started.current,
        target: `${dsp} · ${engine.getState().serialNumber}`,
        firmware: engine.getState().firmware,
        transport,
        reports,
        stopped,
        log,
      }),
    );

  const tally = tallyOf(reports);
  return (
    <div className="proto-battery" data-proto-phase={phase}>
      <section className="zuno-qzdebug__section" aria-label={t('app.mobile.debug.proto.title')}>
        <h3>{t('app.mobile.debug.proto.title')}</h3>
        <p data-proto-intro>
          {t('app.mobile.debug.proto.intro', {
            n: number(PHONE_TESTS.length),
            dsp,
            transport: t(`app.mobile.debug.proto.transport.${engine.isBle ? 'ble' : 'usb'}`),
          })}
        </p>
        {role === 'master' && slaves !== null && (
          <p data-proto-slaves>
            {slaves > 0
              ? t('app.mobile.debug.proto.slaves', {
                  slaves: Array.from(
                    { length: slaves },
                    (_, i) => nodeName({ nodeId: i + 2 }) + nodeIdWords(i + 2),
                  ).join(', '),
                })
              : t('app.mobile.debug.proto.noSlaves')}
          </p>
        )}
        {(role === 'master' || role === 'slave') && (
          <p data-proto-master-only>
            {t('app.mobile.debug.proto.masterOnly', { n: number(MASTER_ONLY_TESTS.length) })}
          </p>
        )}
        <p data-proto-left-out>{t('app.mobile.debug.proto.leftOut', { ids: leftOutIds })}</p>
      </section>
      {phase === 'asking' ? (
        <ConfirmBox
          text={t('app.mobile.debug.proto.ask')}
          lines={[
            t('app.mobile.debug.proto.askWarning', { dsp }),
            t('app.mobile.debug.proto.askLeftOut', { ids: leftOutIds }),
          ]}
          confirm={t('app.mobile.debug.proto.run')}
          cancel={t('app.qzService.debug.cancel')}
          onConfirm={() => void start()}
          onCancel={() => setPhase(reports.length > 0 ? 'done' : 'idle')}
        />
      ) : (
        <div className="zuno-qzdebug__bar">
          <button
            type="button"
            disabled={running || !engine.connected || chain === null}
            onClick={() => setPhase('asking')}
            data-action="proto-start"
          >
            {t('app.mobile.debug.proto.start')}
          </button>
          <button type="button" disabled={!running} onClick={() => abort.current?.abort()} data-action="proto-stop">
            {t('app.mobile.debug.proto.stop')}
          </button>
          <button
            type="button"
            disabled={running || reports.length === 0}
            onClick={exportReport}
            data-action="proto-export"
          >
            {t('app.mobile.debug.export')}
          </button>
        </div>
      )}
      {closeRefused && <p role="alert">{t('app.qzLiveTest.closeRefused')}</p>}
      {current && (
        <p role="status" data-proto-current>
          {t('app.mobile.debug.proto.current', { test: current.test, node: current.node })}
        </p>
      )}
      {reports.length > 0 && (
        <p role={running ? undefined : 'status'} data-proto-summary>
          {t('app.mobile.debug.proto.summary', { passed: number(tally.passed), total: number(tally.total) })}
          {tally.failed > 0 && ` · ${t('app.mobile.debug.proto.failed', { n: number(tally.failed) })}`}
          {stopped && ` · ${t('app.mobile.debug.proto.stopped')}`}
        </p>
      )}
      {error && (
        <p className="zuno-qzdebug__error" role="alert">
          {t('app.qzService.debug.error', { message: error })}
        </p>
      )}
      {reports.map((r) => {
        const n = tallyOf([r]);
        const failures = r.tests.filter((x) => !x.passed);
        return (
          <section
            key={r.nodeLabel}
            className="zuno-qzdebug__section"
            aria-label={nodeName(r)}
            data-proto-node={r.nodeId ?? 'root'}
          >
            <h3>
              {nodeName(r)}
              {nodeIdWords(r.nodeId)}
            </h3>
            <p>
              {t('app.mobile.debug.proto.summary', { passed: number(n.passed), total: number(n.total) })}
              {n.failed > 0 && ` · ${t('app.mobile.debug.proto.failed', { n: number(n.failed) })}`}
            </p>
            {r.notRepeated.length > 0 && (
              <p>{t('app.qzLiveTest.protocol.notRepeated', { n: number(r.notRepeated.length) })}</p>
            )}
            {failures.length > 0 && (
              <ul>
                {failures.map((x) => (
                  <li key={x.id} data-proto-failed={x.id}>
                    {runLineText(testNameLine(x), i18n)} — {runLineText(x.error ?? '', i18n)}
                  </li>
                ))}
              </ul>
            )}
          </section>
        );
      })}
      <section className="zuno-qzdebug__section" aria-label={t('app.qzLiveTest.log')}>
        <h3>{t('app.qzLiveTest.log')}</h3>
        <pre className="zuno-livetest__log" data-proto-log>
          {log.length ? log.join('\n') : t('app.mobile.debug.proto.idle')}
        </pre>
      </section>
    </div>
  );
}
