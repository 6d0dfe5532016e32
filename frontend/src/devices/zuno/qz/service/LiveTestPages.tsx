/**
 * The two destructive live tests of a QZ amplifier: the hardware stress
 * suite (shown inside the hardware test center) and the backup/restore
 * integrity test (a tool of the debug console). Both take a safety backup
 * first, keep it on disk, ask before they start and name the unit they change.
 */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { defaultBackupWriter, useCriticalOperationWhile, type BackupWriter } from '@/firmware';
import { useUnsavedPresetGuard, type UnsavedEditsSource } from '@/firmware/UnsavedPresetGuard';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { endpointDisplayName } from '@/devices/zuno/qz/controller/qzSession';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { appLiveLink } from './appLiveLink';
import { INTEGRITY_STEPS, runIntegrityFlow, runStressFlow, STRESS_STEPS, type FlowTimings } from './liveFlow';
import type { QzLiveLink } from './liveLink';
import type { StressOptions } from './stress/cases';
import { stressProtocolSweep } from './protocol/sweep';
import {
  CasesPanel,
  ExportButton,
  LiveTestFrame,
  LogPanel,
  MismatchPanel,
  StatusBadge,
  StepsPanel,
  useLiveRun,
  type LiveRunState,
} from './LiveRunView';
import { runLineText, runText, type RunLine } from './runText';

export interface LiveTestProps {
  /** The live link (default: this window's engine and connection). */
  link?: QzLiveLink;
  /** Writes safety backups to disk (default: the desktop host; none in a browser). */
  writeBackup?: BackupWriter | null;
  timings?: FlowTimings;
  /** The low-level protocol sweep the stress suite can run first (default: the QZ protocol suite; null: none). */
  protocolSweep?: StressOptions['protocolSweep'] | null;
}

/** Unsaved edits of the engine's selected preset, as the guard asks about them. */
function engineUnsavedSource(engine: DSP): UnsavedEditsSource {
  return {
    unsaved: () =>
      engine.getController() && engine.isPresetDirty() ? { slot: engine.getState().selectedPreset } : null,
    save: (slot) => engine.savePreset(slot),
  };
}

function useLiveTest(props: LiveTestProps, defs: Parameters<typeof useLiveRun>[0]) {
  const engine = useQzEngine();
  const link = useMemo(() => props.link ?? appLiveLink(engine), [props.link, engine]);
  const run = useLiveRun(defs);
  const guard = useUnsavedPresetGuard();
  const { t } = useTranslation();
  const closeRefused = useCriticalOperationWhile(run.state.running, t('app.qzLiveTest.leaveWarning'));
  const [exportError, setExportError] = useState('');
  const writeBackup = props.writeBackup === undefined ? defaultBackupWriter() : props.writeBackup;
  const live = link.engine.getController() !== null;
  const state = link.engine.getState();
  const unit = live ? `${endpointDisplayName(link.engine)} · ${state.serialNumber}` : '';
  return { link, run, guard, closeRefused, exportError, setExportError, writeBackup, live, unit };
}

function Progress({ state, captured }: { state: LiveRunState; captured: boolean }) {
  const { t, i18n } = useTranslation();
  return (
    <>
      {state.progress && (
        <p role="status" className="zuno-livetest__progress">
          {runLineText(state.progress, i18n)}
        </p>
      )}
      {!state.running && !captured && <p>{t('app.qzLiveTest.noBackup')}</p>}
    </>
  );
}

function UnitLine({ live, unit }: { live: boolean; unit: string }) {
  const { t } = useTranslation();
  return <p data-unit>{live ? t('app.qzLiveTest.unit', { unit }) : t('app.qzLiveTest.noUnit')}</p>;
}

type LiveTest = ReturnType<typeof useLiveTest>;

interface ExportDef {
  kind: Parameters<typeof ExportButton>[0]['kind'];
  fileName: string;
  label: string;
}

/** START, CANCEL and the exports of a live test, then its failure and close notices, its progress and the guard. */
function LiveTestControls({
  x,
  understood,
  startLabel,
  onStart,
  cancelReason,
  exports,
  captured,
}: {
  x: LiveTest;
  understood: boolean;
  startLabel: string;
  onStart: () => void;
  cancelReason: RunLine;
  exports: readonly ExportDef[];
  captured: boolean;
}) {
  const { t } = useTranslation();
  const state = x.run.state;
  return (
    <>
      <div className="zuno-livetest__buttons">
        <button
          type="button"
          className="zuno-btn zuno-btn--danger"
          disabled={state.running || !understood || !x.live}
          title={!x.live ? t('app.qzLiveTest.noUnit') : undefined}
          onClick={onStart}
        >
          {startLabel}
        </button>
        <button type="button" className="zuno-btn" disabled={!state.running} onClick={() => x.run.cancel(cancelReason)}>
          {t('app.qzLiveTest.cancel')}
        </button>
        {exports.map((e) => (
          <ExportButton
            key={e.kind}
            state={state}
            kind={e.kind}
            fileName={e.fileName}
            label={e.label}
            onFailed={x.setExportError}
          />
        ))}
      </div>
      {x.exportError && <p role="alert">{t('app.qzLiveTest.exportFailed', { message: x.exportError })}</p>}
      {x.closeRefused && <p role="alert">{t('app.qzLiveTest.closeRefused')}</p>}
      <Progress state={state} captured={captured} />
      {x.guard.dialog}
    </>
  );
}

export function QzHardwareStressSuite(props: LiveTestProps) {
  const { t } = useTranslation();
  const x = useLiveTest(props, STRESS_STEPS);
  const { state } = x.run;
  const [understood, setUnderstood] = useState(false);
  // The low-level protocol sweep runs only where this build has one.
  const protocolSweep = props.protocolSweep === undefined ? stressProtocolSweep : (props.protocolSweep ?? undefined);
  const sweepAvailable = !!protocolSweep;
  const [sweep, setSweep] = useState(sweepAvailable);

  const start = async () => {
    if (!(await x.guard.confirm(engineUnsavedSource(x.link.engine), 'backup'))) return;
    await x.run.start((deps) =>
      runStressFlow(
        { ...deps, link: x.link, writeBackup: x.writeBackup, timings: props.timings },
        { includeProtocolSweep: sweep && sweepAvailable, protocolSweep },
      ),
    );
  };

  return (
    <LiveTestFrame page="hw-stress">
      <header className="zuno-inspector__head">
        <h2>
          {t('app.qzLiveTest.stress.title')} <StatusBadge state={state} />
        </h2>
        <p>{t('app.qzLiveTest.stress.lead')}</p>
      </header>
      <div className="zuno-livetest__warning" role="note">
        <p>{t('app.qzLiveTest.stress.warning')}</p>
        <UnitLine live={x.live} unit={x.unit} />
        <label>
          <input
            type="checkbox"
            checked={understood}
            disabled={state.running}
            onChange={(e) => setUnderstood(e.target.checked)}
          />{' '}
          {t('app.qzLiveTest.stress.understand')}
        </label>
        <label>
          <input
            type="checkbox"
            checked={sweep}
            disabled={state.running || !sweepAvailable}
            onChange={(e) => setSweep(e.target.checked)}
          />{' '}
          {t('app.qzLiveTest.stress.includeSweep')}
        </label>
        {!sweepAvailable && <p className="zuno-livetest__note">{t('app.qzLiveTest.stress.sweepMissing')}</p>}
      </div>
      <LiveTestControls
        x={x}
        understood={understood}
        startLabel={t('app.qzLiveTest.stress.start')}
        onStart={() => void start()}
        cancelReason={runText('live.stress.cancelRequested')}
        captured={!!state.captures.safety}
        exports={[
          { kind: 'safety', fileName: 'zuno-stress-safety-backup.vuvuzo1', label: t('app.qzLiveTest.exportSafety') },
          { kind: 'stress', fileName: 'zuno-stress-result.vuvuzo1', label: t('app.qzLiveTest.exportStress') },
          {
            kind: 'validation',
            fileName: 'zuno-stress-validation.vuvuzo1',
            label: t('app.qzLiveTest.exportValidation'),
          },
        ]}
      />
      <div className="zuno-livetest__panels">
        <StepsPanel title={t('app.qzLiveTest.flow')} state={state} stepKey="app.qzLiveTest.stress.step" />
        <CasesPanel state={state} />
      </div>
      <LogPanel state={state} />
      <MismatchPanel state={state} shown={30} />
    </LiveTestFrame>
  );
}

export function BackupRestoreIntegrityTest(props: LiveTestProps) {
  const { t } = useTranslation();
  const x = useLiveTest(props, INTEGRITY_STEPS);
  const { state } = x.run;
  const [understood, setUnderstood] = useState(false);

  const start = async () => {
    if (!(await x.guard.confirm(engineUnsavedSource(x.link.engine), 'backup'))) return;
    await x.run.start((deps) =>
      runIntegrityFlow({ ...deps, link: x.link, writeBackup: x.writeBackup, timings: props.timings }),
    );
  };

  return (
    <LiveTestFrame page="backup-restore">
      <header className="zuno-inspector__head">
        <h1>
          {t('app.qzLiveTest.integrity.title')} <StatusBadge state={state} />
        </h1>
        <p>{t('app.qzLiveTest.integrity.lead')}</p>
      </header>
      <div className="zuno-livetest__warning" role="note">
        <p>{t('app.qzLiveTest.integrity.warning')}</p>
        <UnitLine live={x.live} unit={x.unit} />
        <label>
          <input
            type="checkbox"
            checked={understood}
            disabled={state.running}
            onChange={(e) => setUnderstood(e.target.checked)}
          />{' '}
          {t('app.qzLiveTest.integrity.understand')}
        </label>
      </div>
      <LiveTestControls
        x={x}
        understood={understood}
        startLabel={t('app.qzLiveTest.integrity.start')}
        onStart={() => void start()}
        cancelReason={runText('live.integrity.cancelRequested')}
        captured={!!state.captures.initial}
        exports={[
          { kind: 'initial', fileName: 'zuno-initial-backup.vuvuzo1', label: t('app.qzLiveTest.exportInitial') },
          {
            kind: 'validation',
            fileName: 'zuno-validation-backup.vuvuzo1',
            label: t('app.qzLiveTest.exportValidation'),
          },
        ]}
      />
      <div className="zuno-livetest__panels">
        <StepsPanel title={t('app.qzLiveTest.steps')} state={state} stepKey="app.qzLiveTest.integrity.step" />
        <LogPanel state={state} />
      </div>
      <MismatchPanel state={state} shown={20} />
    </LiveTestFrame>
  );
}
