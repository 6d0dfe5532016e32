/**
 * The desktop firmware update page of the QZ amplifiers: pick an image, see
 * what is installed and what will be written, and run the update with its
 * backup, flash, restore and verification; after a failure, flash again from
 * recovery mode or retry the restore. The image choice, the page's sections,
 * the confirmations, the result and the session reads have files of their own.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { getConnectionService, useBackToDevicePages } from '@/desktop';
import {
  isOperatorRemoteFirmwareEnabled,
  sha256Hex,
  useCriticalOperationWhile,
  type RemoteFirmwareManifest,
  writeFirmwareBackupArchive,
  backupIdentity,
  carryKeptBackup,
  confirmPlan,
  NO_KEPT_BACKUP,
  NOT_STORED_MESSAGE,
  recoveryKeepsBackup,
  retryRestoreBlocker,
  retryRestoreButton,
  type KeptBackup,
  FirmwareRunRecord,
} from '@/firmware';
import { useUnsavedPresetGuard } from '@/firmware/UnsavedPresetGuard';
import { useProgressEta } from '@/firmware/progressEta';
import type { ConnectionService } from '@/platform';
import { APP_VERSION } from '@/product';
import { peerHostsOf, QzFlashError, type QzFlashContext, type QzPagePhase } from './flashSteps';
import { defaultQzFirmwareSource, type QzFirmwareSource } from './latestFirmware';
import { qzFirmwareModelFromDeviceName } from './releases';
import { RemoteFirmwarePanel, type RemotePanelSource } from './RemoteFirmwarePanel';
import { retryRestore, runQzUpdate, type UpdateOutcome } from './updateRun';
import '@/firmware/firmwareUpdate.css';
import { ConfirmDialog, type Confirmation } from './updateDialogs';
import { ResultView } from './UpdateResult';
import { ImageSection, ProgressSection } from './updateSections';
import { qzUnsavedSource, sessionSnapshot } from './updateSession';
import { useDevicePolling } from './useDevicePolling';
import { useImageChoice } from './useImageChoice';

const BUSY: ReadonlySet<QzPagePhase> = new Set([
  'connected',
  'backing_up',
  'flashing_btl',
  'entering_bootloader',
  'waiting_bootloader',
  'flashing_fw',
  'waiting_reboot',
  'restoring',
  'verifying',
]);
const BAR_PHASES: ReadonlySet<QzPagePhase> = new Set([
  'flashing_fw',
  'flashing_btl',
  'backing_up',
  'restoring',
  'verifying',
]);

const shortPath = (path: string): string => (path.length > 58 ? `${path.slice(0, 20)}…${path.slice(-37)}` : path);

export interface QzFirmwareUpdatePageProps {
  /** Tests pass a simulated service and a scaled timing table. */
  service?: ConnectionService | null;
  timing?: QzFlashContext['timing'];
  /** Where releases come from (the host cache inside the desktop shell). */
  firmwareSource?: QzFirmwareSource;
  remoteSource?: RemotePanelSource;
  /** The release list picked files are checked against (the cached one in the desktop shell). */
  releaseList?: () => Promise<RemoteFirmwareManifest | null>;
}

export default function QzFirmwareUpdatePage({
  service: injected,
  timing,
  firmwareSource,
  remoteSource,
  releaseList,
}: QzFirmwareUpdatePageProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const back = useBackToDevicePages();
  const [query, setQuery] = useSearchParams();
  const releases = useRef(firmwareSource ?? defaultQzFirmwareSource()).current;
  const guard = useUnsavedPresetGuard();
  const [service, setService] = useState<ConnectionService | null>(injected ?? null);
  const [ready, setReady] = useState(false);
  const [phase, setPhase] = useState<QzPagePhase>('idle');
  const [status, setStatus] = useState<{ key: string; params?: Record<string, unknown> } | null>(null);
  const [progress, setProgress] = useState(0);
  const [installed, setInstalled] = useState<string | null>(null);
  const [skip, setSkip] = useState(false);
  const [outcome, setOutcome] = useState<UpdateOutcome | null>(null);
  const [warnings, setWarnings] = useState<Array<{ key: string; params?: Record<string, unknown> }>>([]);
  const [kept, setKept] = useState<KeptBackup>(NO_KEPT_BACKUP);
  const [restorePending, setRestorePending] = useState(false);
  const [followsRecovery, setFollowsRecovery] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [copied, setCopied] = useState<'copied' | 'failed' | null>(null);
  const [peers, setPeers] = useState<string[]>([]);
  // Opened from a demo session: a simulated amplifier has no firmware to write.
  const [fromDemo, setFromDemo] = useState(false);
  const [remoteOpen, setRemoteOpen] = useState(false);
  const abort = useRef(false);
  const operator = useRef(isOperatorRemoteFirmwareEnabled()).current;
  const busy = BUSY.has(phase);
  const eta = useProgressEta(BAR_PHASES.has(phase) ? phase : null, progress);

  // Opening: the guard, then the page is ready.
  useEffect(() => {
    let alive = true;
    void (async () => {
      if (!(await guard.confirm(qzUnsavedSource(), 'update'))) {
        if (alive) navigate('/app');
        return;
      }
      const before = sessionSnapshot();
      setInstalled(before.installed);
      setPeers(before.peers);
      setFromDemo(before.simulated);
      const svc = injected ?? (await getConnectionService());
      try {
        if (svc && (await svc.isConnected())) await svc.disconnect();
      } catch (error) {
        console.warn('[FW Update] Hardware session cleanup failed:', error);
      }
      if (!alive) return;
      setService(svc);
      setReady(true);
    })();
    return () => {
      alive = false;
      abort.current = true;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const { device, deviceName } = useDevicePolling({
    service: ready ? service : null,
    busy,
    timing,
    peers,
    onPeers: setPeers,
    onGone: () => setInstalled(null),
  });
  const model = qzFirmwareModelFromDeviceName(deviceName);

  const choice = useImageChoice({
    releases,
    ready,
    busy,
    deviceName,
    model,
    installed,
    requiredModel: query.get('model'),
    updateRequired: query.get('reason') === 'update-required',
    releaseList,
    onUnreadable: (message) => {
      setOutcome({
        page: 'error',
        key: null,
        message,
        failurePhase: 'other',
        outcome: 'error',
        result: null,
        restorePending: false,
        followsRecovery: false,
        kept,
      });
      setPhase('error');
    },
  });
  const { payload } = choice;

  // The remote firmware panel: operator mode only, by Ctrl+Shift+R or once by `remote=1`.
  useEffect(() => {
    if (!operator) return;
    if (query.get('remote') === '1') setRemoteOpen(true);
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === 'r') {
        e.preventDefault();
        setRemoteOpen(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const closeRemote = useCallback(() => {
    setRemoteOpen(false);
    if (query.has('remote')) {
      const next = new URLSearchParams(query);
      next.delete('remote');
      setQuery(next, { replace: true });
    }
  }, [query, setQuery]);

  // While busy: a critical operation, no unload, no window close (the frame's close guard refuses it).
  const closeRefused = useCriticalOperationWhile(busy, t('app.firmware.leaveWarning'));

  const context = useCallback(
    (record: FirmwareRunRecord): QzFlashContext => ({
      service,
      record,
      isAborted: () => abort.current,
      timing,
      expectedVersion: payload?.expectedVersion ?? null,
      ui: {
        phase: (p, key, params) => {
          setPhase(p);
          setStatus({ key, params });
        },
        progress: setProgress,
        installedVersion: setInstalled,
        warning: (key, params) => setWarnings((w) => [...w, { key, params }]),
      },
      flags: { transferStarted: false, transferCompleted: false, stuckInBootloader: false },
    }),
    [service, timing, payload],
  );

  const finish = (result: UpdateOutcome) => {
    setStatus(null);
    setProgress(1);
    setOutcome(result.page === 'idle' ? null : result);
    setPhase(result.page === 'idle' ? 'idle' : result.page);
    setKept(result.kept);
    setRestorePending(result.restorePending);
    setFollowsRecovery(result.followsRecovery);
    setCancelling(false);
  };

  const ask = (kind: Confirmation['kind'], message?: string) =>
    new Promise<boolean>((resolve) => setConfirmation({ kind, message, resolve }));

  const recovery = device.bootloader;
  const keepsBackup = recoveryKeepsBackup(recovery, followsRecovery, restorePending, !!kept.json);
  const plan = confirmPlan(installed, payload?.expectedVersion ?? null, skip, recovery, keepsBackup);

  const start = async () => {
    if (!payload || !(await ask('start'))) return;
    // From here on a CANCEL counts: before the first step that changes the
    // amplifier it cancels the run, afterwards the run's own rules apply.
    abort.current = false;
    setCancelling(false);
    if (!recovery) {
      // Another tuner may have connected since the last look.
      setPhase('connected');
      setStatus({ key: 'app.firmware.checkingPeers' });
      const found = await peerHostsOf({ service, timing });
      if (abort.current) {
        console.info('[FW Update] Cancelled before anything was written');
        finish({
          page: 'idle',
          key: null,
          message: '',
          failurePhase: null,
          outcome: 'aborted',
          result: null,
          restorePending,
          followsRecovery,
          kept,
        });
        return;
      }
      if (found.length > 0) {
        setPeers(found);
        setStatus(null);
        setPhase('error');
        setOutcome({
          page: 'error',
          key: 'app.firmware.peerBlocked',
          params: { labels: found.join(', ') },
          message: '',
          failurePhase: 'pre-flash',
          outcome: 'error',
          result: null,
          restorePending,
          followsRecovery,
          kept,
        });
        return;
      }
    }
    const carried = carryKeptBackup(kept, keepsBackup);
    setOutcome(null);
    setWarnings([]);
    setProgress(0);
    setRestorePending(false);
    setKept(carried);
    const record = new FirmwareRunRecord(recovery ? 'recovery' : 'update', {
      appVersion: APP_VERSION,
      expectedVersion: payload.expectedVersion,
      backupPath: carried.archivePath,
    });
    record.imageSha256(
      payload.identity?.sha256 ?? (await sha256Hex((payload.firmware ?? payload.bootloader) as Uint8Array)),
    );
    const ctx = context(record);
    setPhase('connected');
    const result = await runQzUpdate(ctx, {
      firmware: payload.firmware,
      bootloader: payload.bootloader,
      skipBackupRestore: skip,
      recovery,
      carried,
      archive: async (json) => {
        const id = backupIdentity(json);
        return writeFirmwareBackupArchive(json, { serialNumber: id?.serial, model: id?.model });
      },
      confirmProceedWithoutBackup: (message) => {
        console.warn('[FW Update] Proceed-without-safe-backup prompt:', message);
        return ask('noBackup', message === NOT_STORED_MESSAGE ? t('app.firmware.notStored') : message);
      },
    });
    finish(result);
  };

  const retry = async () => {
    if (!kept.json || busy) return;
    abort.current = false;
    setOutcome(null);
    setProgress(0);
    const record = new FirmwareRunRecord('retry-restore', { appVersion: APP_VERSION, backupPath: kept.archivePath });
    setPhase('restoring');
    finish(await retryRestore(context(record), kept));
  };

  const retryButton = retryRestoreButton(kept.canRetry, phase, restorePending, device.firmwarePresent, busy);
  const blocker = retryRestoreBlocker(device.firmwarePresent, device.bootloader);
  const canFlash = ready && !!payload && device.found && !busy && peers.length === 0;
  const peerText = peers.length > 0 ? t('app.firmware.peerBlocked', { labels: peers.join(', ') }) : null;
  const catalogue = releases.catalogueConfigured();
  return (
    <div className="zuno-fw-page">
      <header className="zuno-fw-page__head">
        <span className="zuno-fw-page__kicker">{t('firmware.title')}</span>
        <h1>{t('firmware.heading')}</h1>
      </header>

      <section className="zuno-fw-page__device" aria-label={t('app.firmware.device')}>
        {device.bootloader ? (
          <>
            <strong>{keepsBackup ? t('firmware.recoveryHeading') : t('firmware.confirmNoBackupState')}</strong>
            <p>{keepsBackup ? t('firmware.recoveryHeadingKept') : t('firmware.confirmNoBackupMsg')}</p>
          </>
        ) : (
          <strong className={device.found ? '' : 'zuno-text-warning'}>
            {device.found
              ? t('firmware.deviceFound')
              : fromDemo
                ? t('app.firmware.demoDevice')
                : t('firmware.noDeviceFound')}
          </strong>
        )}
        {peerText && !busy && (
          <p role="alert" className="zuno-text-warning">
            {peerText}
          </p>
        )}
      </section>

      <ImageSection
        choice={choice}
        busy={busy}
        recovery={device.bootloader}
        plan={plan}
        skip={skip}
        onSkip={setSkip}
        catalogue={catalogue}
      />

      {busy && (
        <ProgressSection
          status={status}
          bar={BAR_PHASES.has(phase)}
          progress={progress}
          eta={eta}
          cancelling={cancelling}
          onCancel={() => {
            abort.current = true;
            setCancelling(true);
          }}
          closeRefused={closeRefused}
        />
      )}

      {!busy && outcome && <ResultView outcome={outcome} kept={kept} restorePending={restorePending} />}
      {!busy && warnings.length > 0 && (phase === 'success' || phase === 'error') && (
        <ul className="zuno-fw-page__warnings">
          {warnings.map((w, i) => (
            <li key={i} className="zuno-text-warning">
              {t(w.key, w.params)}
            </li>
          ))}
        </ul>
      )}
      {!busy && kept.archivePath && (
        <p className="zuno-fw-page__archive">
          {t('firmware.backupSavedAt')} <code title={kept.archivePath}>{shortPath(kept.archivePath)}</code>{' '}
          <button
            type="button"
            onClick={() => {
              const shown = (state: 'copied' | 'failed') => {
                setCopied(state);
                setTimeout(() => setCopied(null), 2000);
              };
              if (!navigator.clipboard) return shown('failed');
              navigator.clipboard.writeText(kept.archivePath ?? '').then(
                () => shown('copied'),
                () => shown('failed'),
              );
            }}
          >
            {copied === 'copied' ? t('firmware.copied') : t('firmware.copyPath')}
          </button>
          {copied === 'failed' && (
            <span className="zuno-error" role="alert">
              {t('firmware.copyError')}
            </span>
          )}
        </p>
      )}

      {operator && (
        <p className="zuno-fw-page__hint">
          <kbd>{t('app.firmware.keyCtrl')}</kbd> <kbd>{t('app.firmware.keyShift')}</kbd> <kbd>R</kbd>{' '}
          {t('firmware.remoteShortcutHint')}
        </p>
      )}

      <footer className="zuno-fw-page__actions">
        <button type="button" disabled={busy} onClick={back}>
          {t('firmware.back')}
        </button>
        {retryButton.visible && (
          <button
            type="button"
            disabled={!retryButton.enabled}
            title={
              blocker
                ? t(
                    blocker === 'flash-first'
                      ? 'firmware.retryRestoreNeedsFirmware'
                      : 'firmware.retryRestoreNeedsDevice',
                  )
                : undefined
            }
            onClick={() => void retry()}
          >
            {t('firmware.retryRestore')}
          </button>
        )}
        <button
          type="button"
          className="zuno-fw-page__flash"
          disabled={!canFlash}
          title={
            !payload ? t('app.firmware.noImage') : !device.found ? t('app.firmware.noDevice') : (peerText ?? undefined)
          }
          onClick={() => void start()}
        >
          {t('firmware.flash')}
        </button>
      </footer>

      {confirmation && (
        <ConfirmDialog
          confirmation={confirmation}
          plan={plan}
          imageVersion={payload?.expectedVersion ?? null}
          onDone={(go) => {
            confirmation.resolve(go);
            setConfirmation(null);
          }}
        />
      )}
      {operator && (
        <RemoteFirmwarePanel
          open={remoteOpen}
          onClose={closeRemote}
          isFlashing={busy}
          deviceName={deviceName}
          source={remoteSource}
          onSelected={(selection) => {
            choice.takeRemote(selection);
            closeRemote();
          }}
        />
      )}
      {guard.dialog}
    </div>
  );
}

export { QzFlashError };
