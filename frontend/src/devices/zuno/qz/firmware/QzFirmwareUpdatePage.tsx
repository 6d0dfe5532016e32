/**
 * The desktop firmware update page of the QZ amplifiers: pick an image, see
 * what is installed and what will be written, and run the update with its
 * backup, flash, restore and verification; after a failure, flash again from
 * recovery mode or retry the restore. The confirmations, the result and the
 * session reads have files of their own.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { getConnectionService } from '@/desktop/connection/serviceAccess';
import { useBackToDevicePages } from '@/desktop/session/leaveSession';
import { formatBytes, sha256Hex, useCriticalOperationWhile } from '@/firmware';
import { useFormatFixed } from '@/ui';
import { useUnsavedPresetGuard } from '@/firmware/UnsavedPresetGuard';
import { writeFirmwareBackupArchive } from '@/firmware/backups';
import { qzFirmwareFileErrorText, qzFirmwareFromFile, QzFirmwareFileError } from './images';
import {
  backupIdentity,
  carryKeptBackup,
  confirmPlan,
  NO_KEPT_BACKUP,
  NOT_STORED_MESSAGE,
  recoveryKeepsBackup,
  retryRestoreBlocker,
  retryRestoreButton,
  type KeptBackup,
} from '@/firmware/run/runFlash';
import { FirmwareRunRecord } from '@/firmware/run/runRecord';
import { formatEta, useProgressEta } from '@/firmware/progressEta';
import {
  chooseAutomatically,
  defaultQzFirmwareSource,
  getLatestQzFirmware,
  NOTHING_PUBLISHED,
  refusedImageOf,
  selectRelease,
  type QzFirmwareSource,
  type SelectedRelease,
} from './latestFirmware';
import { isOperatorRemoteFirmwareEnabled, type RemoteFirmwareManifest } from '@/firmware';
import { qzFirmwareModelFromDeviceName, QZ_MANIFEST_MODELS } from './releases';
import { identifyImage, releaseListText, versionInName, type ImageIdentity } from '@/firmware/imageIdentity';
import { RemoteFirmwarePanel, type RemotePanelSource } from './RemoteFirmwarePanel';
import type { ConnectionService } from '@/platform';
import { APP_VERSION } from '@/product';
import {
  pickBootloaderDevice,
  pickFirmwareDevice,
  pickFirmwareDeviceStrict,
  peerHostsOf,
  QzFlashError,
  type QzFlashContext,
  type QzPagePhase,
} from './flashSteps';
import { retryRestore, runQzUpdate, type UpdateOutcome } from './updateRun';
import './firmwareUpdate.css';
import { ConfirmDialog, type Confirmation } from './updateDialogs';
import { ResultView } from './UpdateResult';
import { qzUnsavedSource, sessionSnapshot } from './updateSession';

type Text = { key: string; params?: Record<string, unknown> };

const POLL_MS = 1500;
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

interface Payload {
  firmware: Uint8Array | null;
  bootloader: Uint8Array | null;
  expectedVersion: string | null;
  label: string;
  /** A picked file's SHA-256 and how it stands against the firmware catalogue. */
  identity?: ImageIdentity;
}

const channelName = (channel: string) => channel.charAt(0).toUpperCase() + channel.slice(1);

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
  const fixed = useFormatFixed();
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
  const [payload, setPayload] = useState<Payload | null>(null);
  const [fileNotice, setFileNotice] = useState<string | null>(null);
  const [device, setDevice] = useState({ found: false, firmwarePresent: false, bootloader: false });
  const [installed, setInstalled] = useState<string | null>(null);
  const [skip, setSkip] = useState(false);
  const [outcome, setOutcome] = useState<UpdateOutcome | null>(null);
  const [warnings, setWarnings] = useState<Array<{ key: string; params?: Record<string, unknown> }>>([]);
  const [kept, setKept] = useState<KeptBackup>(NO_KEPT_BACKUP);
  const [restorePending, setRestorePending] = useState(false);
  const [followsRecovery, setFollowsRecovery] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [cancelling, setCancelling] = useState(false);
  const [copied, setCopied] = useState(false);
  const [deviceName, setDeviceName] = useState<string | null>(null);
  const [peers, setPeers] = useState<string[]>([]);
  // Opened from a demo session: a simulated amplifier has no firmware to write.
  const [fromDemo, setFromDemo] = useState(false);
  const [imageNote, setImageNote] = useState<Text | null>(null);
  const [requiredHint, setRequiredHint] = useState(false);
  const [upToDate, setUpToDate] = useState<string | null>(null);
  const [latestRunning, setLatestRunning] = useState(false);
  const [latestError, setLatestError] = useState<string | null>(null);
  const [remoteOpen, setRemoteOpen] = useState(false);
  const [requiredSettled, setRequiredSettled] = useState(query.get('reason') !== 'update-required');
  const abort = useRef(false);
  const chosen = useRef(false);
  const downloading = useRef(false);
  const peerCheck = useRef(false);
  const operator = useRef(isOperatorRemoteFirmwareEnabled()).current;
  const fileInput = useRef<HTMLInputElement>(null);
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

  // Device polling while ready and idle.
  useEffect(() => {
    if (!ready || busy || !service) return;
    let alive = true;
    const poll = async () => {
      try {
        const devices = (await service.listDevices()) as Parameters<typeof pickFirmwareDevice>[0];
        if (!alive) return;
        const bootloader = !!pickBootloaderDevice(devices);
        const running = pickFirmwareDevice(devices);
        const found = !!running || bootloader;
        setDevice({ found, firmwarePresent: !!pickFirmwareDeviceStrict(devices), bootloader });
        setDeviceName(running ? String(running.name ?? running.product ?? '') || null : null);
        if (!found) setInstalled(null);
        // A known other tuner is looked for again until it has gone.
        if (peersRef.current.length > 0 && running && !peerCheck.current) {
          peerCheck.current = true;
          const left = await peerHostsOf({ service, timing }).finally(() => (peerCheck.current = false));
          if (alive) setPeers(left);
        }
      } catch {
        // a failed listing is tried again at the next poll
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [ready, busy, service, timing]);

  const peersRef = useRef(peers);
  peersRef.current = peers;
  const model = qzFirmwareModelFromDeviceName(deviceName);

  /** Takes a release as the image to write (each choice replaces the previous one). */
  const takeRelease = useCallback((release: SelectedRelease, note: Text | null) => {
    chosen.current = true;
    setPayload({
      firmware: release.firmware,
      bootloader: release.bootloader,
      expectedVersion: release.version,
      label: release.label,
    });
    setFileNotice(null);
    setImageNote(note);
    setUpToDate(null);
    setRequiredHint(false);
  }, []);
  const cachedNote = (r: SelectedRelease): Text => ({
    key: 'firmware.cachedStableReady',
    params: { channel: channelName(r.channel), version: r.version },
  });

  // The image the firmware gate requires, unless the user chose something first.
  useEffect(() => {
    if (!ready || requiredSettled) return;
    let alive = true;
    void (async () => {
      try {
        const loaded = await releases.loadRequired(query.get('model'));
        if (alive && loaded && !chosen.current) {
          const release = selectRelease(loaded);
          takeRelease(release, cachedNote(release));
          setRequiredHint(true);
        }
      } catch (error) {
        console.warn('[FW Update] Required firmware could not be loaded:', error);
      } finally {
        if (alive) setRequiredSettled(true);
      }
    })();
    return () => {
      alive = false;
    };
  }, [ready]); // eslint-disable-line react-hooks/exhaustive-deps

  // The automatic choice whenever the device or its installed version changes while nothing is chosen.
  useEffect(() => {
    if (!ready || !requiredSettled || busy || chosen.current || !deviceName) return;
    let alive = true;
    void (async () => {
      try {
        const choice = await chooseAutomatically(releases, model, installed, () => downloading.current);
        if (!alive || chosen.current) return;
        if (choice.kind === 'release') takeRelease(choice.release, cachedNote(choice.release));
        else setUpToDate(choice.kind === 'up-to-date' ? choice.version : null);
      } catch (error) {
        console.warn('[FW Update] Automatic firmware choice failed:', error);
      }
    })();
    return () => {
      alive = false;
    };
  }, [ready, requiredSettled, deviceName, installed]); // eslint-disable-line react-hooks/exhaustive-deps

  const getLatest = async () => {
    if (downloading.current) return;
    downloading.current = true;
    setLatestRunning(true);
    setLatestError(null);
    try {
      const release = await getLatestQzFirmware(releases, model);
      takeRelease(release, cachedNote(release));
    } catch (error) {
      const refused = refusedImageOf(error);
      const message = error instanceof Error ? error.message : String(error);
      const text = refused
        ? (qzFirmwareFileErrorText(refused, t) ?? refused.message)
        : message === NOTHING_PUBLISHED
          ? t('firmware.nonePublished')
          : message;
      setLatestError(t('firmware.downloadLatestFailed', { msg: text }));
    } finally {
      downloading.current = false;
      setLatestRunning(false);
    }
  };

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
  const closeRefused = useCriticalOperationWhile(busy, t('firmware.leaveWarning'));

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
      setStatus({ key: 'firmware.checkingPeers' });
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
          key: 'firmware.peerBlocked',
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
        return ask('noBackup', message === NOT_STORED_MESSAGE ? t('firmware.notStored') : message);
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

  const pickFile = async (file: File | undefined) => {
    if (!file) return;
    setFileNotice(null);
    try {
      const pair = await qzFirmwareFromFile(file);
      // The catalogue knows its releases by SHA-256: a file that claims a listed
      // version must be that release's image.
      const identity = await identifyImage((pair.firmware ?? pair.bootloader) as Uint8Array, {
        models: QZ_MANIFEST_MODELS,
        claimedVersion: versionInName(file.name),
        releaseList,
      });
      if (identity.release.kind === 'mismatch') {
        setPayload(null);
        setFileNotice(t('firmware.image.refused', identity.release));
        return;
      }
      chosen.current = true;
      setImageNote(null);
      setUpToDate(null);
      setRequiredHint(false);
      setPayload({
        firmware: pair.firmware,
        bootloader: pair.bootloader,
        expectedVersion: identity.release.kind === 'listed' && pair.firmware ? identity.release.version : null,
        label: `${file.name} (${formatBytes(file.size, fixed)})`,
        identity,
      });
    } catch (error) {
      if (error instanceof QzFirmwareFileError) {
        setPayload(null);
        setFileNotice(qzFirmwareFileErrorText(error, t));
      } else {
        setOutcome({
          page: 'error',
          key: null,
          message: error instanceof Error ? error.message : String(error),
          failurePhase: 'other',
          outcome: 'error',
          result: null,
          restorePending: false,
          followsRecovery: false,
          kept,
        });
        setPhase('error');
      }
    }
  };

  const retryButton = retryRestoreButton(kept.canRetry, phase, restorePending, device.firmwarePresent, busy);
  const blocker = retryRestoreBlocker(device.firmwarePresent, device.bootloader);
  const canFlash = ready && !!payload && device.found && !busy && peers.length === 0;
  const peerText = peers.length > 0 ? t('firmware.peerBlocked', { labels: peers.join(', ') }) : null;
  const catalogue = releases.catalogueConfigured();
  const description = payload
    ? payload.firmware && payload.bootloader
      ? t('firmware.descBoth')
      : payload.bootloader
        ? t('firmware.descBtl')
        : t('firmware.descFw')
    : null;

  return (
    <div className="zuno-fw-page">
      <header className="zuno-fw-page__head">
        <span className="zuno-fw-page__kicker">{t('firmware.title')}</span>
        <h1>{t('firmware.subtitle')}</h1>
      </header>

      <section className="zuno-fw-page__device" aria-label="device">
        {device.bootloader ? (
          <>
            <strong>{keepsBackup ? t('firmware.recoveryTitle') : t('firmware.recoveryTitleNoBackup')}</strong>
            <p>{keepsBackup ? t('firmware.recoveryText') : t('firmware.recoveryTextNoBackup')}</p>
          </>
        ) : (
          <strong className={device.found ? '' : 'zuno-text-warning'}>
            {device.found
              ? t('firmware.deviceConnected')
              : fromDemo
                ? t('firmware.demoDevice')
                : t('firmware.deviceMissing')}
          </strong>
        )}
        {peerText && !busy && (
          <p role="alert" className="zuno-text-warning">
            {peerText}
          </p>
        )}
      </section>

      <section className="zuno-fw-page__image">
        <input
          ref={fileInput}
          type="file"
          accept=".zip,.dsp,.btl,.bin,.fw"
          hidden
          data-testid="fw-file"
          onChange={(e) => {
            void pickFile(e.target.files?.[0]);
            e.target.value = '';
          }}
        />
        <button type="button" disabled={busy} onClick={() => fileInput.current?.click()}>
          {t('firmware.selectFile')}
        </button>
        <button
          type="button"
          disabled={busy || latestRunning || !catalogue}
          title={catalogue ? undefined : t('firmware.noCatalogue')}
          onClick={() => void getLatest()}
        >
          {latestRunning ? t('firmware.downloadingLatest') : t('firmware.downloadLatest')}
        </button>
        {!catalogue && <small className="zuno-fw-page__reason">{t('firmware.noCatalogue')}</small>}
        {requiredHint && (
          <p className="zuno-text-warning">{t('firmware.requiredHint', { version: payload?.expectedVersion })}</p>
        )}
        {payload && <span className="zuno-fw-page__label">{payload.label}</span>}
        {payload?.identity && (
          <p className="zuno-fw-page__identity">
            <code data-testid="fw-sha256">{t('firmware.image.sha256', { hash: payload.identity.sha256 })}</code>{' '}
            <span className={payload.identity.release.kind === 'listed' ? '' : 'zuno-text-warning'}>
              {t(releaseListText(payload.identity.release).key, releaseListText(payload.identity.release).params)}
            </span>
          </p>
        )}
        {latestError && (
          <p role="alert" className="zuno-text-danger">
            {latestError}
          </p>
        )}
        {fileNotice && (
          <p role="alert" className="zuno-text-danger">
            {fileNotice}
          </p>
        )}
        {description && <p>{description}</p>}
        {plan.installed && <p>{t('firmware.installed', { version: plan.installed })}</p>}
        {plan.downgrade && payload?.expectedVersion && (
          <p className="zuno-text-warning">
            {t('firmware.downgradeNote', { version: payload.expectedVersion, installed: plan.installed })}
          </p>
        )}
        {!plan.downgrade && payload && imageNote && <p>{t(imageNote.key, imageNote.params)}</p>}
        {!payload && upToDate && <p>{t('firmware.alreadyCurrent', { version: upToDate })}</p>}
        {payload && !busy && !device.bootloader && (
          <label className="zuno-fw-page__skip">
            <input type="checkbox" checked={skip} onChange={(e) => setSkip(e.target.checked)} />
            {t('firmware.skip')}
            <small>{t('firmware.skipHint')}</small>
          </label>
        )}
      </section>

      {busy && (
        <section className="zuno-fw-page__progress" aria-live="polite">
          <p>{status ? t(status.key, status.params) : ''}</p>
          {BAR_PHASES.has(phase) ? (
            <>
              <progress max={1} value={progress} />
              <span>{Math.round(progress * 100)}%</span>
              {eta !== null && <span> · {t('firmware.eta', { time: formatEta(eta) })}</span>}
            </>
          ) : (
            <span className="zuno-fw-page__spinner" role="progressbar" aria-busy="true" />
          )}
          <button
            type="button"
            disabled={cancelling}
            onClick={() => {
              abort.current = true;
              setCancelling(true);
            }}
          >
            {cancelling ? t('firmware.cancelling') : t('firmware.cancel')}
          </button>
          {closeRefused && <p role="alert">{t('firmware.closeRefused')}</p>}
        </section>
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
              void navigator.clipboard?.writeText(kept.archivePath ?? '').catch(() => undefined);
              setCopied(true);
              setTimeout(() => setCopied(false), 2000);
            }}
          >
            {copied ? t('firmware.copied') : t('firmware.copy')}
          </button>
        </p>
      )}

      {operator && (
        <p className="zuno-fw-page__hint">
          <kbd>{t('firmware.keyCtrl')}</kbd> <kbd>{t('firmware.keyShift')}</kbd> <kbd>R</kbd>{' '}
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
              blocker ? t(blocker === 'flash-first' ? 'firmware.retryFlashFirst' : 'firmware.retryConnect') : undefined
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
          title={!payload ? t('firmware.noImage') : !device.found ? t('firmware.noDevice') : (peerText ?? undefined)}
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
            try {
              const release = selectRelease(selection);
              takeRelease(release, null);
              closeRemote();
            } catch (error) {
              const refused = refusedImageOf(error);
              setFileNotice(refused ? qzFirmwareFileErrorText(refused, t) : String((error as Error)?.message ?? error));
              closeRemote();
            }
          }}
        />
      )}
      {guard.dialog}
    </div>
  );
}

export { QzFlashError };
