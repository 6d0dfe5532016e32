/**
 * The compact firmware update of a QZ amplifier on the phone's USB-C port:
 * the amplifier's state on USB, the image (picked file, GET LATEST or the
 * release the app requires), WITH / WITHOUT BACKUP, START UPDATE with its
 * lock reason and confirmation, the run's phase and progress, its questions,
 * the result, and the settings backup kept in the app until it was restored.
 * While a run is busy the page holds the flash lock (screen awake, unloading
 * confirmed, back button consumed) and shows no back link.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useSearchParams } from 'react-router-dom';
import {
  BackButton,
  Button,
  CompactModal,
  compactTransport,
  KeyValueList,
  NavBar,
  PageFrame,
  Section,
  useFlashLock,
} from '@/compact';
import { getConnectionService } from '@/desktop';
import {
  firmwareBackupArchiveName,
  formatBytes,
  isOperatorRemoteFirmwareEnabled,
  useCriticalOperationWhile,
} from '@/firmware';
import { useUnsavedPresetGuard } from '@/firmware/UnsavedPresetGuard';
import type { ConnectionService } from '@/platform';
import { saveFileBytesTo } from '@/platform';
import { useFormatFixed } from '@/ui';
import { APP_VERSION } from '@/product';
import { defaultQzFirmwareSource, type QzFirmwareSource } from '@/devices/zuno/qz/firmware/latestFirmware';
import { qzUnsavedSource, sessionSnapshot } from '@/devices/zuno/qz/firmware/updateSession';
import { useImageChoice } from '@/devices/zuno/qz/firmware/useImageChoice';
import type { QzFlashTiming } from '@/devices/zuno/qz/firmware/flashSteps';
import { RemoteFirmwareSheet } from './RemoteFirmwareSheet';
import {
  createAppStorageRecordWriter,
  createFirmwareLink,
  createPendingBackupStore,
  deviceCardKey,
  inRecovery,
  mcuStartBlocker,
  NO_DEVICE,
  readMcuDeviceStatus,
  type McuDeviceStatus,
  type PendingBackup,
} from './mcuUpdateLogic';
import {
  isBusyPhase,
  restoreSavedBackup,
  runMcuUpdate,
  type McuOutcome,
  type McuPhase,
  type McuQuestions,
  type McuRunDeps,
  type McuText,
} from './mcuUpdateRun';

export const DEVICE_POLL_MS = 1500;
const BACKUP_FILTERS = [{ name: 'ZUNO Backup', extensions: ['vuvuzo1', 'vuvuzo'] }];

/** The text key of each phase of the update. */
const PHASE_KEYS: Record<McuPhase, string> = {
  idle: 'mobile.mcu.phaseIdle',
  connecting: 'mobile.mcu.phaseConnecting',
  backing_up: 'mobile.mcu.phaseBackup',
  flashing_btl: 'mobile.mcu.phaseFlashBootloader',
  entering_bootloader: 'mobile.mcu.phaseEnterBootloader',
  waiting_bootloader: 'mobile.mcu.phaseWaitBootloader',
  flashing_fw: 'mobile.mcu.phaseFlashFirmware',
  waiting_reboot: 'mobile.mcu.phaseWaitReboot',
  restoring: 'mobile.mcu.phaseRestore',
  verifying: 'mobile.mcu.phaseVerify',
  success: 'mobile.mcu.phaseSuccess',
  error: 'mobile.mcu.phaseError',
};

type Question =
  | { kind: 'confirm'; resolve(go: boolean): void }
  | { kind: 'replace'; values: { oldSerial: string; newSerial: string }; resolve(answer: 'cancel' | 'replace'): void }
  | {
      kind: 'unrestored';
      values: { serial: string; savedAt: string; ampErased: boolean };
      resolve(answer: 'cancel' | 'current' | 'saved'): void;
    }
  | { kind: 'withoutBackup'; message: string; resolve(go: boolean): void }
  | { kind: 'otherAmp'; values: { backupSerial: string; deviceSerial: string }; resolve(go: boolean): void }
  | { kind: 'discard'; resolve(go: boolean): void };

export interface QzMcuUpdatePageProps {
  /** Tests pass a simulated serial service and a scaled timing table. */
  service?: ConnectionService | null;
  timing?: QzFlashTiming;
  firmwareSource?: QzFirmwareSource;
}

export default function QzMcuUpdatePage({ service: injected, timing, firmwareSource }: QzMcuUpdatePageProps) {
  const { t, i18n } = useTranslation();
  const fixed = useFormatFixed();
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const back = query.get('from') === 'launcher' ? '/launcher' : '/preferences';
  const releases = useRef(firmwareSource ?? defaultQzFirmwareSource()).current;
  const store = useRef(createPendingBackupStore()).current;
  const records = useRef(createAppStorageRecordWriter()).current;
  const usedThisSession = useRef(new Set<string>()).current;
  const guard = useUnsavedPresetGuard();
  const [service, setService] = useState<ConnectionService | null>(injected ?? null);
  const link = useMemo(() => (service ? createFirmwareLink(service) : null), [service]);
  const [phase, setPhase] = useState<McuPhase>('idle');
  const [status, setStatus] = useState<McuText | null>(null);
  const [progress, setProgress] = useState(0);
  const [installed, setInstalled] = useState<string | null>(() => sessionSnapshot().installed);
  const [device, setDevice] = useState<McuDeviceStatus>(NO_DEVICE);
  const [pending, setPending] = useState<PendingBackup | null>(null);
  const [withBackup, setWithBackup] = useState(true);
  const [outcome, setOutcome] = useState<McuOutcome | null>(null);
  const [notice, setNotice] = useState<McuText | null>(null);
  const [question, setQuestion] = useState<Question | null>(null);
  const [recordName, setRecordName] = useState<string | null>(null);
  const [archiveOpen, setArchiveOpen] = useState(false);
  const operator = useRef(isOperatorRemoteFirmwareEnabled()).current;
  const abort = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const busy = isBusyPhase(phase);
  useFlashLock(busy);
  // The window's close is refused while a run is busy, a second close too.
  const closeRefused = useCriticalOperationWhile(busy, t('app.firmware.leaveWarning'));

  useEffect(() => {
    if (injected !== undefined) return;
    let alive = true;
    void getConnectionService().then((svc) => alive && setService(svc));
    return () => {
      alive = false;
    };
  }, [injected]);
  // Leaving the page stops a run at its next step.
  useEffect(
    () => () => {
      abort.current = true;
    },
    [],
  );

  const reloadPending = useCallback(() => {
    void store
      .load()
      .catch(() => null)
      .then(setPending);
  }, [store]);
  useEffect(reloadPending, [reloadPending]);

  // The amplifier on USB, every 1.5 s while no run is busy.
  useEffect(() => {
    if (busy) return;
    let alive = true;
    const poll = () => void readMcuDeviceStatus().then((s) => alive && setDevice(s));
    poll();
    const timer = setInterval(poll, DEVICE_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [busy]);

  const choice = useImageChoice({
    releases,
    ready: true,
    busy,
    deviceName: device.firmwareDeviceFound ? 'QZ' : null,
    model: query.get('model'),
    installed,
    requiredModel: query.get('model'),
    updateRequired: query.get('reason') === 'update-required',
    onUnreadable: (message) => setNotice({ key: 'app.mobile.mcu.raw', params: { text: message } }),
  });
  const payload = choice.payload;
  const recovery = inRecovery(device);
  const peers = sessionSnapshot().peers;
  const blocker = mcuStartBlocker({
    running: busy,
    downloading: choice.latestRunning,
    device,
    hasFirmware: !!payload?.firmware,
    hasBootloader: !!payload?.bootloader,
    peerHost: peers.length > 0,
  });

  const ask = <A,>(make: (resolve: (answer: A) => void) => Question) =>
    new Promise<A>((resolve) =>
      setQuestion(
        make((answer) => {
          setQuestion(null);
          resolve(answer);
        }),
      ),
    );
  const questions: McuQuestions = {
    unsavedPresets: () => guard.confirm(qzUnsavedSource(), 'update'),
    replaceBackup: (values) => ask((resolve) => ({ kind: 'replace', values, resolve })),
    unrestoredBackup: (values) => ask((resolve) => ({ kind: 'unrestored', values, resolve })),
    proceedWithoutBackup: (message) => ask((resolve) => ({ kind: 'withoutBackup', message, resolve })),
    restoreToOtherAmp: (values) => ask((resolve) => ({ kind: 'otherAmp', values, resolve })),
  };

  const deps = (): McuRunDeps => ({
    link: link as ConnectionService,
    store,
    recordWriter: (name, json) => records.write(name, json),
    closeConnection: () => compactTransport().disconnect(),
    knownPeerHosts: () => sessionSnapshot().peers,
    questions,
    ui: {
      phase: (next, text) => {
        setPhase(next);
        setStatus(text);
      },
      progress: setProgress,
      installedVersion: setInstalled,
    },
    isAborted: () => abort.current,
    usedThisSession,
    appVersion: APP_VERSION,
    timing,
    onRecord: setRecordName,
  });

  const finish = (result: McuOutcome) => {
    setOutcome(result);
    setPhase(result.page === 'success' ? 'success' : result.page === 'error' ? 'error' : 'idle');
    if (result.page === 'idle') setStatus(null);
    reloadPending();
  };

  const start = async () => {
    if (!link || !payload || blocker) return;
    if (!(await ask<boolean>((resolve) => ({ kind: 'confirm', resolve })))) return;
    abort.current = false;
    setOutcome(null);
    setNotice(null);
    setProgress(0);
    finish(
      await runMcuUpdate(deps(), {
        firmware: payload.firmware,
        bootloader: payload.bootloader,
        withBackup,
        expectedVersion: payload.expectedVersion,
      }),
    );
  };

  const restoreSaved = async () => {
    if (!link) return;
    abort.current = false;
    setOutcome(null);
    setNotice(null);
    finish(await restoreSavedBackup(deps()));
  };

  /** Saves a JSON text through the save-file service; says so, or why not. */
  const saveJson = async (
    json: () => Promise<string | null>,
    name: string,
    filters: Array<{ name: string; extensions: string[] }>,
    done: string,
  ) => {
    try {
      const text = await json();
      if (text === null) return;
      const saved = await saveFileBytesTo(new TextEncoder().encode(text), {
        defaultPath: name,
        filters,
        mimeType: 'application/json',
      });
      if (saved) setNotice({ key: done });
    } catch (error) {
      setNotice({
        key: 'mobile.mcu.exportFailed',
        params: { error: (error as Error)?.message ?? String(error) },
      });
    }
  };

  const exportBackup = async (entry: PendingBackup | null = pending) => {
    if (!entry) return;
    const name = firmwareBackupArchiveName(entry.serialNumber, entry.model, new Date(entry.savedAt));
    await saveJson(async () => entry.json, name, BACKUP_FILTERS, 'mobile.mcu.exported');
  };

  const discard = async () => {
    if (!(await ask<boolean>((resolve) => ({ kind: 'discard', resolve })))) return;
    await store.discard();
    reloadPending();
  };

  const saveRecord = async () => {
    if (!recordName) return;
    await saveJson(
      async () => (await records.list()).find((r) => r.fileName === recordName)?.json ?? null,
      recordName,
      [{ name: 'JSON', extensions: ['json'] }],
      'mobile.mcu.runRecordSaved',
    );
  };

  const clear = () => {
    setOutcome(null);
    setNotice(null);
    setStatus(null);
    setProgress(0);
    setPhase('idle');
  };

  const date = (iso: string) => new Date(iso).toLocaleString(i18n.language);
  const text = (x: McuText | null) => (x ? t(x.key, x.params) : '');
  const percent = Math.round(progress * 100);

  const savedCard = pending && !busy && (
    <Section title={t('mobile.mcu.savedBackupTitle')}>
      <p className="note">
        {t('mobile.mcu.savedBackupText', { date: date(pending.savedAt) })}{' '}
        {pending.serialNumber ? t('mobile.mcu.savedBackupSerial', { serial: pending.serialNumber }) : ''}
      </p>
      <p className="note">{t('mobile.mcu.savedBackupHint')}</p>
      {device.firmwareDeviceFound ? (
        <Button fullWidth onClick={() => void restoreSaved()}>
          {t('mobile.mcu.restoreSaved')}
        </Button>
      ) : (
        <p className="note" role="status">
          {t(device.bootloaderMode ? 'mobile.mcu.restoreNeedsFirmware' : 'mobile.mcu.restoreNeedsDevice')}
        </p>
      )}
      <div className="row">
        <Button onClick={() => void exportBackup()}>{t('mobile.mcu.exportBackup')}</Button>
        <Button variant="danger" onClick={() => void discard()}>
          {t('mobile.mcu.discardBackup')}
        </Button>
      </div>
    </Section>
  );

  return (
    <PageFrame
      nav={<NavBar title={t('mobile.mcu.title')} left={busy ? <span /> : <BackButton to={back} />} />}
      className="page-mcu-update"
    >
      <div className="tab-body mcu-update">
        {savedCard}
        <Section title={t('mobile.mcu.usbDevice')}>
          <p className="note" role="status" data-testid="mcu-device">
            {t(deviceCardKey(device, !!pending))}
          </p>
        </Section>
        <Section title={t('mobile.mcu.file')}>
          {choice.requiredHint && payload?.expectedVersion && (
            <p className="note">{t('mobile.mcu.updateRequiredHintVersion', { version: payload.expectedVersion })}</p>
          )}
          {choice.latestRunning && (
            <p className="note" role="status">
              {t('mobile.mcu.checkingLatest', { channel: 'Stable' })}
            </p>
          )}
          {choice.imageNote && <p className="note">{t(choice.imageNote.key, choice.imageNote.params)}</p>}
          {choice.upToDate && <p className="note">{t('firmware.alreadyCurrent', { version: choice.upToDate })}</p>}
          {choice.fileNotice && <p className="note is-warn">{choice.fileNotice}</p>}
          {choice.latestError && <p className="note is-warn">{choice.latestError}</p>}
          <KeyValueList
            rows={[
              { key: 'installed', label: t('app.mobile.mcu.row.installed'), value: installed ? `v${installed}` : '—' },
              { key: 'file', label: t('mobile.mcu.sourceFile'), value: payload?.label ?? '—' },
              {
                key: 'fw',
                label: t('mobile.mcu.firmwareLabel'),
                value: payload?.firmware ? formatBytes(payload.firmware.length, fixed) : '—',
              },
              {
                key: 'btl',
                label: t('mobile.mcu.bootloader'),
                value: payload?.bootloader ? formatBytes(payload.bootloader.length, fixed) : '—',
              },
            ]}
          />
          <input
            ref={fileInput}
            type="file"
            hidden
            aria-label={t('mobile.mcu.pickFile')}
            onChange={(e) => {
              void choice.pickFile(e.target.files?.[0]);
              e.target.value = '';
            }}
          />
          <div className="row">
            <Button disabled={busy} onClick={() => fileInput.current?.click()}>
              {t(payload ? 'mobile.mcu.changeFile' : 'mobile.mcu.pickFile')}
            </Button>
            <Button disabled={busy || choice.latestRunning} onClick={() => void choice.getLatest()}>
              {t('app.mobile.mcu.getLatest')}
            </Button>
            {operator && (
              <Button disabled={busy} onClick={() => setArchiveOpen(true)}>
                {t('mobile.mcu.remoteFirmware')}
              </Button>
            )}
          </div>
        </Section>
        {!recovery && (
          <Section title={t('mobile.mcu.options')}>
            <div className="row" role="radiogroup">
              <Button selected={withBackup} disabled={busy} onClick={() => setWithBackup(true)}>
                {t('mobile.mcu.backupRestore')}
              </Button>
              <Button selected={!withBackup} disabled={busy} onClick={() => setWithBackup(false)}>
                {t('mobile.mcu.flashOnly')}
              </Button>
            </div>
            <p className="note">{t(withBackup ? 'mobile.mcu.hintBackup' : 'mobile.mcu.hintFlash')}</p>
          </Section>
        )}
        <Section title={t('mobile.mcu.progress')}>
          <KeyValueList
            rows={[
              { key: 'phase', label: t('mobile.mcu.phase'), value: t(PHASE_KEYS[phase]) },
              { key: 'status', label: t('mobile.mcu.statusLabel'), value: text(status) || '—' },
            ]}
          />
          <div className={`bar ${phase === 'error' ? 'is-error' : ''}`}>
            <progress max={100} value={percent} aria-label={t('mobile.mcu.progress')} />
            <span>{percent} %</span>
          </div>
          {busy ? (
            <>
              <Button fullWidth variant="danger" onClick={() => (abort.current = true)}>
                {t('app.mobile.mcu.stop')}
              </Button>
              {closeRefused && <p role="alert">{t('app.firmware.closeRefused')}</p>}
            </>
          ) : (
            <>
              <Button fullWidth disabled={!!blocker || !payload || !link} onClick={() => void start()}>
                {t('mobile.mcu.startUpdate')}
              </Button>
              {blocker && (
                <p className="note" role="status" data-testid="mcu-blocker">
                  {t(blocker)}
                </p>
              )}
            </>
          )}
        </Section>
        {(outcome?.text || notice || (outcome && outcome.notes.length > 0)) && (
          <Section>
            {outcome?.text && (
              <p className={outcome.page === 'error' ? 'note is-error' : 'note'} role="alert">
                {text(outcome.text)}
              </p>
            )}
            {outcome?.notes.map((n) => (
              <p key={n.key} className="note">
                {text(n)}
              </p>
            ))}
            {notice && (
              <p className="note" role="status">
                {text(notice)}
              </p>
            )}
          </Section>
        )}
        {!busy && outcome && (
          <div className="row">
            {outcome.page === 'success' && (
              <Button onClick={() => navigate('/launcher')}>{t('mobile.mcu.reconnectNow')}</Button>
            )}
            {recordName && <Button onClick={() => void saveRecord()}>{t('mobile.mcu.saveRunRecord')}</Button>}
            <Button variant="ghost" onClick={clear}>
              {t('mobile.mcu.clearResult')}
            </Button>
          </div>
        )}
      </div>
      {guard.dialog}
      <RemoteFirmwareSheet
        open={archiveOpen}
        onClose={() => setArchiveOpen(false)}
        onSelected={choice.takeRemote}
        isFlashing={busy}
        deviceName={null}
      />
      {question && <QuestionDialog question={question} pending={pending} onExport={exportBackup} date={date} />}
    </PageFrame>
  );
}

function QuestionDialog({
  question: q,
  pending,
  onExport,
  date,
}: {
  question: Question;
  pending: PendingBackup | null;
  onExport(entry: PendingBackup | null): Promise<void>;
  date(iso: string): string;
}) {
  const { t } = useTranslation();
  const cancel = (
    <Button
      variant="ghost"
      onClick={() =>
        (q.resolve as (a: unknown) => void)(q.kind === 'replace' || q.kind === 'unrestored' ? 'cancel' : false)
      }
    >
      {t('app.mobile.mcu.cancel')}
    </Button>
  );
  const exportButton = <Button onClick={() => void onExport(pending)}>{t('mobile.mcu.exportBackup')}</Button>;
  const modal = (title: string, body: ReactNode, actions: ReactNode, danger = false) => (
    <CompactModal
      title={title}
      body={body}
      role={danger ? 'alertdialog' : 'dialog'}
      onClose={() =>
        (q.resolve as (a: unknown) => void)(q.kind === 'replace' || q.kind === 'unrestored' ? 'cancel' : false)
      }
      actions={actions}
    />
  );
  switch (q.kind) {
    case 'confirm':
      return modal(
        t('app.mobile.mcu.confirm.title'),
        <>
          <p>{t('app.mobile.mcu.confirm.ifStops')}</p>
          <p>{t('mobile.mcu.confirmBackupStays')}</p>
          <p>{t('mobile.mcu.confirmForeground')}</p>
        </>,
        <>
          {cancel}
          <Button onClick={() => q.resolve(true)}>{t('mobile.mcu.startUpdate')}</Button>
        </>,
      );
    case 'replace':
      return modal(
        t('mobile.mcu.replaceTitle'),
        <p>{t('mobile.mcu.replaceMsg', q.values)}</p>,
        <>
          {cancel}
          {exportButton}
          <Button variant="danger" onClick={() => q.resolve('replace')}>
            {t('mobile.mcu.replaceConfirm')}
          </Button>
        </>,
        true,
      );
    case 'unrestored':
      return modal(
        t('mobile.mcu.keptChoiceTitle'),
        <>
          <p>{t('mobile.mcu.keptChoiceMsg', { serial: q.values.serial, date: date(q.values.savedAt) })}</p>
          {q.values.ampErased && <p>{t('mobile.mcu.keptChoiceErased')}</p>}
          <p>{t('mobile.mcu.keptChoiceQuestion')}</p>
        </>,
        <>
          {cancel}
          {exportButton}
          <Button onClick={() => q.resolve('current')}>{t('mobile.mcu.keptChoiceCurrent')}</Button>
          <Button onClick={() => q.resolve('saved')}>{t('mobile.mcu.keptChoiceKept')}</Button>
        </>,
      );
    case 'withoutBackup':
      return modal(
        t('mobile.mcu.backupFailedTitle'),
        <>
          <p>{t('app.mobile.mcu.ask.backupFailedText')}</p>
          <pre>{q.message}</pre>
        </>,
        <>
          {cancel}
          <Button variant="danger" onClick={() => q.resolve(true)}>
            {t('mobile.mcu.flashWithoutBackup')}
          </Button>
        </>,
        true,
      );
    case 'otherAmp':
      return modal(
        t('mobile.mcu.identityTitle'),
        <p>{t('mobile.mcu.identityMsg', q.values)}</p>,
        <>
          {cancel}
          <Button variant="danger" onClick={() => q.resolve(true)}>
            {t('mobile.mcu.identityConfirm')}
          </Button>
        </>,
        true,
      );
    case 'discard':
      return modal(
        t('mobile.mcu.discardTitle'),
        <p>{t('mobile.mcu.discardMsg')}</p>,
        <>
          {cancel}
          <Button variant="danger" onClick={() => q.resolve(true)}>
            {t('mobile.mcu.discardBackup')}
          </Button>
        </>,
        true,
      );
  }
}
