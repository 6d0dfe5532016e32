/**
 * The shared view of the destructive live tests: state of one run (steps,
 * cases, log, captures, mismatches), its status badge, the steps, cases, log
 * and mismatch panels, and the export buttons of the captured backups.
 */
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { saveFileBytes } from '@/platform';
import type { FlowDeps, FlowListener, FlowStep, Mismatch, RunResult } from './liveFlow';
import { runLineText, type RunLine } from './runText';
import type { StressCaseResult } from './stress/checks';

export interface LiveRunState {
  steps: FlowStep[];
  cases: StressCaseResult[];
  log: LogEntry[];
  running: boolean;
  result: RunResult | null;
  error: RunLine;
  progress: RunLine;
  captures: Record<string, string>;
  mismatches: Mismatch[];
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');
/** A log line: local time HH:MM:SS.mmm, two blanks, the text. */
export function logLine(text: string, at: Date = new Date()): string {
  return `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}.${pad(at.getMilliseconds(), 3)}  ${text}`;
}

/** A line of a run's log and when it came; its text is rendered when the log is shown. */
export interface LogEntry {
  at: Date;
  line: RunLine;
}

export const logEntry = (line: RunLine, at: Date = new Date()): LogEntry => ({ at, line });

/** The log's lines as shown, in the translator's language. */
export const logTexts = (log: readonly LogEntry[], translator?: Parameters<typeof runLineText>[1]): string[] =>
  log.map((entry) => logLine(runLineText(entry.line, translator), entry.at));

const freshSteps = (defs: ReadonlyArray<Pick<FlowStep, 'id' | 'label'>>): FlowStep[] =>
  defs.map((d) => ({ ...d, status: 'pending', detail: '' }));

/** A run's state and its start and cancel. */
export function useLiveRun(defs: ReadonlyArray<Pick<FlowStep, 'id' | 'label'>>) {
  const [state, setState] = useState<LiveRunState>(() => ({
    steps: freshSteps(defs),
    cases: [],
    log: [],
    running: false,
    result: null,
    error: '',
    progress: '',
    captures: {},
    mismatches: [],
  }));
  const abort = useRef<AbortController | null>(null);
  const patch = useCallback(
    (fn: (s: LiveRunState) => Partial<LiveRunState>) => setState((s) => ({ ...s, ...fn(s) })),
    [],
  );

  const listener: FlowListener = {
    step: (id, status, detail) =>
      patch((s) => ({ steps: s.steps.map((x) => (x.id === id ? { ...x, status, detail } : x)) })),
    log: (line) => patch((s) => ({ log: [...s.log, logEntry(line)] })),
    progress: (line) => patch(() => ({ progress: line })),
    captured: (kind, json) => patch((s) => ({ captures: { ...s.captures, [kind]: json } })),
    mismatches: (list) => patch(() => ({ mismatches: list })),
    caseStart: (id, name) =>
      patch((s) => ({ cases: [...s.cases, { id, name, status: 'running', durationMs: 0, detail: '' }] })),
    caseResult: (r) => patch((s) => ({ cases: s.cases.map((c) => (c.id === r.id ? r : c)) })),
  };

  const start = async (
    run: (deps: Pick<FlowDeps, 'listener' | 'signal'>) => Promise<{ result: RunResult; error: RunLine }>,
  ) => {
    const controller = new AbortController();
    abort.current = controller;
    setState({
      steps: freshSteps(defs),
      cases: [],
      log: [],
      running: true,
      result: null,
      error: '',
      progress: '',
      captures: {},
      mismatches: [],
    });
    try {
      const out = await run({ listener, signal: controller.signal });
      patch(() => ({ result: out.result, error: out.error }));
    } finally {
      abort.current = null;
      patch(() => ({ running: false, progress: '' }));
    }
  };

  const cancel = (line: RunLine) => {
    if (!abort.current) return;
    abort.current.abort();
    listener.log(line);
  };

  return { state, start, cancel };
}

const BADGE: Record<string, string> = {
  running: '#fbbf24',
  passed: '#22c55e',
  failed: '#ef4444',
  cancelled: '#9ca3af',
  idle: '#9ca3af',
};

export function StatusBadge({ state }: { state: LiveRunState }) {
  const { t } = useTranslation();
  const key = state.running ? 'running' : (state.result ?? 'idle');
  return (
    <span className="zuno-hwtest__badge" data-status={key} style={{ color: BADGE[key], borderColor: BADGE[key] }}>
      {t(`app.qzLiveTest.status.${key}`)}
    </span>
  );
}

/** Saves a captured backup under its file name (a browser download outside the desktop shell). */
export function exportCapture(json: string, name: string): Promise<boolean> {
  return saveFileBytes(new TextEncoder().encode(json), {
    defaultPath: name,
    mimeType: 'application/json',
    filters: [{ name: 'Backup', extensions: ['vuvuzo1'] }],
  });
}

export function ExportButton({
  state,
  kind,
  fileName,
  label,
  onFailed,
}: {
  state: LiveRunState;
  kind: string;
  fileName: string;
  label: string;
  onFailed: (message: string) => void;
}) {
  const json = state.captures[kind];
  return (
    <button
      type="button"
      className="zuno-btn"
      disabled={!json || state.running}
      onClick={() =>
        void exportCapture(json, fileName).catch((error: unknown) =>
          onFailed(error instanceof Error ? error.message : String(error)),
        )
      }
    >
      {label}
    </button>
  );
}

const dot = (status: string) => BADGE[status === 'pending' ? 'idle' : status === 'running' ? 'running' : status];

export function StepsPanel({ title, state, stepKey }: { title: string; state: LiveRunState; stepKey: string }) {
  const { t, i18n } = useTranslation();
  return (
    <section className="zuno-inspector__raw" aria-label={title}>
      <h2>{title}</h2>
      <ol className="zuno-livetest__list">
        {state.steps.map((s) => (
          <li key={s.id} data-step={s.id} data-status={s.status}>
            <span className="zuno-hwtest__dot" style={{ background: dot(s.status) }} />
            <strong>{t(`${stepKey}.${s.id}`)}</strong> <small>{t(`app.qzLiveTest.step.${s.status}`)}</small>
            {s.detail && <div className="zuno-livetest__detail">{runLineText(s.detail, i18n)}</div>}
          </li>
        ))}
      </ol>
    </section>
  );
}

export function CasesPanel({ state }: { state: LiveRunState }) {
  const { t, i18n } = useTranslation();
  const seconds = (ms: number) =>
    `${(ms / 1000).toLocaleString(i18n.language, { minimumFractionDigits: 1, maximumFractionDigits: 1 })}s`;
  return (
    <section className="zuno-inspector__raw" aria-label={t('app.qzLiveTest.cases')}>
      <h2>{t('app.qzLiveTest.cases')}</h2>
      {state.cases.length === 0 ? (
        <p>{t('app.qzLiveTest.noCases')}</p>
      ) : (
        <ol className="zuno-livetest__list">
          {state.cases.map((c) => (
            <li key={c.id} data-case={c.id} data-status={c.status}>
              <span className="zuno-hwtest__dot" style={{ background: dot(c.status) }} />
              <code>{c.id}</code> {c.name} <small>{t(`app.qzLiveTest.step.${c.status}`)}</small>{' '}
              {c.status !== 'running' && <small>{seconds(c.durationMs)}</small>}
              {c.detail && <div className="zuno-livetest__detail">{runLineText(c.detail, i18n)}</div>}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

export function LogPanel({ state }: { state: LiveRunState }) {
  const { t, i18n } = useTranslation();
  return (
    <section className="zuno-inspector__raw" aria-label={t('app.qzLiveTest.log')}>
      <h2>{t('app.qzLiveTest.log')}</h2>
      <pre className="zuno-livetest__log" role="log">
        {state.log.length ? logTexts(state.log, i18n).join('\n') : t('app.qzLiveTest.idle')}
      </pre>
    </section>
  );
}

export function MismatchPanel({ state, shown }: { state: LiveRunState; shown: number }) {
  const { t, i18n } = useTranslation();
  if (!state.error && state.mismatches.length === 0) return null;
  return (
    <section
      className="zuno-inspector__raw zuno-livetest__error"
      role="alert"
      aria-label={t('app.qzLiveTest.mismatch')}
    >
      <h2>{t('app.qzLiveTest.mismatch')}</h2>
      {state.error && <p>{runLineText(state.error, i18n)}</p>}
      <ul>
        {state.mismatches.slice(0, shown).map((m) => (
          <li key={m.path}>
            <code>{m.path}</code> {t('app.qzLiveTest.expected')} {JSON.stringify(m.expected) ?? '—'} ·{' '}
            {t('app.qzLiveTest.actual')} {JSON.stringify(m.actual) ?? '—'}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function LiveTestFrame({ children, page }: { children: ReactNode; page: string }) {
  return (
    <div className="zuno-inspector zuno-livetest" data-page={page}>
      {children}
    </div>
  );
}
