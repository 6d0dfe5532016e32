/**
 * The factory test fixture: pick a suite, then press START for each unit;
 * the steps run in order, may stop to ask the operator, and the unit ends in
 * one large PASS or FAIL naming the step that stopped it.
 */
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { useCriticalOperationWhile } from '@/firmware';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { appFactoryIo } from './appFactoryIo';
import {
  freshRun,
  runUnit,
  type FactoryIo,
  type FactorySuite,
  type PromptAnswer,
  type StepStatus,
  type StepView,
  type UnitRun,
  type UserPrompt,
} from './fixture';
import { FACTORY_SUITES } from './suites';
import { abortedError, runLineText } from '@/devices/zuno/qz/service/runText';

/** A step note's values as whole numbers in the language's format. */
const numberValues = (values: Readonly<Record<string, number>> | undefined, language: string) =>
  Object.fromEntries(
    Object.entries(values ?? {}).map(([name, n]) => [name, n.toLocaleString(language, { maximumFractionDigits: 0 })]),
  );

const MARKS: Record<StepStatus, [string, string]> = {
  pending: ['·', '#6b7280'],
  running: ['…', '#fbbf24'],
  waiting_user: ['?', '#a78bfa'],
  passed: ['✓', '#22c55e'],
  failed: ['✗', '#ef4444'],
  skipped: ['—', '#6b7280'],
};

export interface FactoryTestPageProps {
  engine?: DSP;
  io?: FactoryIo;
  suites?: readonly FactorySuite[];
  /** Waits between polls (tests shorten them). */
  wait?: (ms: number, signal: AbortSignal) => Promise<void>;
}

export default function FactoryTestPage({
  engine: given,
  io = appFactoryIo,
  suites = FACTORY_SUITES,
  wait,
}: FactoryTestPageProps) {
  const { t } = useTranslation();
  const appEngine = useQzEngine();
  const engine = given ?? appEngine;
  const [suite, setSuite] = useState<FactorySuite | null>(null);
  if (!suite)
    return (
      <section aria-labelledby="factory-heading" style={{ padding: 16 }}>
        <h1 id="factory-heading">{t('app.factoryTest.heading')}</h1>
        <p>{t('app.factoryTest.pickSuite')}</p>
        <div style={{ display: 'grid', gap: 12, gridTemplateColumns: 'repeat(auto-fill, minmax(240px, 1fr))' }}>
          {suites.map((s) => (
            <button
              key={s.id}
              type="button"
              data-suite={s.id}
              onClick={() => setSuite(s)}
              style={{ textAlign: 'left', padding: 12 }}
            >
              <strong>{t(s.labelKey)}</strong>
              <span style={{ display: 'block', margin: '6px 0' }}>{t(s.descriptionKey)}</span>
              <span>{t('app.factoryTest.stepCount', { count: s.steps.length })}</span>
            </button>
          ))}
        </div>
      </section>
    );
  return <SuiteRunner suite={suite} engine={engine} io={io} wait={wait} onBack={() => setSuite(null)} />;
}

interface OpenPrompt {
  prompt: UserPrompt;
  answer: (value: PromptAnswer) => void;
}

function SuiteRunner({
  suite,
  engine,
  io,
  wait,
  onBack,
}: {
  suite: FactorySuite;
  engine: DSP;
  io: FactoryIo;
  wait?: FactoryTestPageProps['wait'];
  onBack: () => void;
}) {
  const { t, i18n } = useTranslation();
  const [run, setRun] = useState<UnitRun>(() => freshRun(suite.steps.length));
  const [unit, setUnit] = useState(0);
  const [running, setRunning] = useState(false);
  const [prompt, setPrompt] = useState<OpenPrompt | null>(null);
  const abort = useRef<AbortController | null>(null);
  const busy = useRef(false);
  const closeRefused = useCriticalOperationWhile(running, t('app.factoryTest.leaveWarning'));
  const number = (n: number) => n.toLocaleString(i18n.language, { maximumFractionDigits: 0 });

  useEffect(() => () => abort.current?.abort(), []);

  const start = async () => {
    if (busy.current) return;
    busy.current = true;
    const ac = new AbortController();
    abort.current = ac;
    setUnit((u) => u + 1);
    setRunning(true);
    try {
      await runUnit(suite.steps, {
        getController: () => engine.getController() as QzEngineController | null,
        io,
        signal: ac.signal,
        wait,
        onChange: setRun,
        ask: (p) =>
          new Promise<PromptAnswer>((resolve, reject) => {
            const onAbort = () => {
              setPrompt(null);
              reject(abortedError());
            };
            if (ac.signal.aborted) return onAbort();
            ac.signal.addEventListener('abort', onAbort, { once: true });
            setPrompt({
              prompt: p,
              answer: (value) => {
                ac.signal.removeEventListener('abort', onAbort);
                setPrompt(null);
                resolve(value);
              },
            });
          }),
      });
    } finally {
      busy.current = false;
      setRunning(false);
    }
  };

  const counts = (status: StepStatus) => run.steps.filter((s) => s.status === status).length;
  const active = run.active === null ? null : suite.steps[run.active];
  const failedAt = run.steps.findIndex((s) => s.status === 'failed');
  let banner: { tone: string; title: string; detail: string; verdict: string };
  if (running) {
    const waiting = run.active !== null && run.steps[run.active].status === 'waiting_user';
    banner = {
      tone: '#3b82f6',
      verdict: 'running',
      title: active
        ? `${t(waiting ? 'app.factoryTest.waiting' : 'app.factoryTest.running')}: ${t(active.nameKey)}`
        : t('app.factoryTest.initialising'),
      detail: t('app.factoryTest.counts', {
        passed: number(counts('passed')),
        failed: number(counts('failed')),
        pending: number(counts('pending')),
      }),
    };
  } else if (run.verdict === 'passed') {
    banner = {
      tone: '#22c55e',
      verdict: 'passed',
      title: t('app.factoryTest.pass'),
      detail: t('app.factoryTest.allComplete', { count: suite.steps.length }),
    };
  } else if (run.verdict === 'failed' && failedAt >= 0) {
    banner = {
      tone: '#ef4444',
      verdict: 'failed',
      title: t('app.factoryTest.fail'),
      detail: t('app.factoryTest.stuckAt', {
        step: t(suite.steps[failedAt].nameKey),
        error: runLineText(run.steps[failedAt].error ?? '', i18n),
      }),
    };
  } else {
    banner = {
      tone: '#6b7280',
      verdict: 'idle',
      title: t('app.factoryTest.ready'),
      detail: t('app.factoryTest.queued', { count: suite.steps.length }),
    };
  }

  return (
    <section aria-labelledby="factory-heading" style={{ padding: 16 }}>
      <h1 id="factory-heading">{t('app.factoryTest.heading')}</h1>
      <p>{t('app.factoryTest.subtitle', { suite: t(suite.labelKey), unit: number(unit) })}</p>
      <div
        role="status"
        data-verdict={banner.verdict}
        style={{ border: `2px solid ${banner.tone}`, color: banner.tone, padding: 12, margin: '12px 0' }}
      >
        <div style={{ fontSize: banner.verdict === 'running' || banner.verdict === 'idle' ? 18 : 40, fontWeight: 700 }}>
          {banner.title}
        </div>
        <div>{banner.detail}</div>
      </div>
      {closeRefused && <p role="alert">{t('app.factoryTest.closeRefused')}</p>}
      <div style={{ display: 'flex', gap: 8, marginBottom: 12 }}>
        <button type="button" disabled={running} onClick={() => void start()}>
          {unit === 0 ? t('app.factoryTest.start') : t('app.factoryTest.nextUnit')}
        </button>
        <button type="button" disabled={!running} onClick={() => abort.current?.abort()}>
          {t('app.factoryTest.cancel')}
        </button>
        <button type="button" disabled={running} onClick={onBack}>
          {t('app.factoryTest.suites')}
        </button>
      </div>
      <ol style={{ listStyle: 'none', padding: 0 }}>
        {suite.steps.map((step, i) => (
          <StepRow key={step.id} step={step} view={run.steps[i]} active={run.active === i} />
        ))}
      </ol>
      {prompt && <PromptDialog open={prompt} />}
    </section>
  );
}

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const box = document.createElement('textarea');
    box.value = text;
    box.style.position = 'fixed';
    box.style.opacity = '0';
    document.body.appendChild(box);
    box.select();
    document.execCommand('copy');
    box.remove();
  }
}

function CopyButton({ text, label }: { text: string; label: string }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button type="button" onClick={() => void copyText(text).then(() => setCopied(true))}>
      {copied ? t('app.factoryTest.copied') : label}
    </button>
  );
}

function StepRow({ step, view, active }: { step: FactorySuite['steps'][number]; view: StepView; active: boolean }) {
  const { t, i18n } = useTranslation();
  const [mark, colour] = MARKS[view.status];
  const failed = view.status === 'failed';
  const log = view.log.map((line) => runLineText(line, i18n));
  const lines = log.slice(-100);
  const error = runLineText(view.error ?? '', i18n);
  const showLog = active || (failed && view.log.length > 0);
  const cell: CSSProperties = { padding: '2px 8px' };
  return (
    <li data-step={step.id} data-status={view.status} style={{ borderBottom: '1px solid #374151', padding: '6px 0' }}>
      <div style={{ display: 'flex', alignItems: 'baseline' }}>
        <span aria-hidden style={{ ...cell, color: colour, width: 16 }}>
          {mark}
        </span>
        <span style={{ ...cell, width: 80, fontSize: 11 }}>
          {t(`app.serviceConsole.step.category.${step.category}`)}
        </span>
        <strong style={{ ...cell, flex: 1 }}>{t(step.nameKey)}</strong>
        {view.durationMs !== null && (
          <span style={cell}>{`${Math.round(view.durationMs).toLocaleString(i18n.language)} ms`}</span>
        )}
      </div>
      <div style={{ marginLeft: 112, fontSize: 12, opacity: 0.8 }}>
        {t(step.descriptionKey, numberValues(step.descriptionValues, i18n.language))}
      </div>
      {failed && (
        <div style={{ marginLeft: 112, color: '#ef4444' }}>
          <span>{`✗ ${error}`}</span>{' '}
          <CopyButton
            label={t('app.factoryTest.copyErrorLog')}
            text={[
              t('app.qzService.factory.copyStep', { step: t(step.nameKey) }),
              t('app.qzService.factory.copyError', { error }),
              '',
              t('app.qzService.factory.copyLog'),
              ...log,
            ].join('\n')}
          />
        </div>
      )}
      {showLog && (
        <div style={{ marginLeft: 112 }}>
          <pre data-log style={{ maxHeight: 200, overflow: 'auto', fontSize: 11, margin: '4px 0' }}>
            {lines.join('\n')}
          </pre>
          <CopyButton label={t('app.factoryTest.copyLog')} text={log.join('\n')} />
        </div>
      )}
    </li>
  );
}

function PromptDialog({ open }: { open: OpenPrompt }) {
  const { t, i18n } = useTranslation();
  const { prompt, answer } = open;
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="factory-prompt"
      style={{ position: 'fixed', inset: 0, background: 'rgba(0,0,0,0.6)', display: 'grid', placeItems: 'center' }}
    >
      <div style={{ background: '#111827', padding: 20, minWidth: 360 }}>
        <div style={{ fontSize: 11, letterSpacing: 1 }}>{t('app.factoryTest.inputRequired')}</div>
        <p id="factory-prompt">{runLineText(prompt.label, i18n)}</p>
        {prompt.kind !== 'confirm' && (
          <input
            ref={input}
            aria-labelledby="factory-prompt"
            value={text}
            placeholder={prompt.kind === 'scan-barcode' ? t('app.factoryTest.scannerPlaceholder') : prompt.placeholder}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && text.trim()) answer(text);
            }}
          />
        )}
        <div style={{ display: 'flex', gap: 8, marginTop: 12 }}>
          {prompt.kind === 'confirm' ? (
            <>
              <button type="button" onClick={() => answer(false)}>
                {t('app.factoryTest.noCancel')}
              </button>
              <button type="button" onClick={() => answer(true)}>
                {t('app.factoryTest.okYes')}
              </button>
            </>
          ) : (
            <>
              <button type="button" onClick={() => answer(null)}>
                {t('app.factoryTest.promptCancel')}
              </button>
              <button type="button" disabled={!text.trim()} onClick={() => answer(text)}>
                {t('app.factoryTest.submit')}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
