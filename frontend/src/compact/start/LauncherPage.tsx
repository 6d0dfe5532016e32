/**
 * The launcher: amplifiers nearby over USB (Android shell), Bluetooth and the
 * network family's access point, demo devices, and the launcher settings.
 * Every connect goes through the compact transport; a failure stays on its
 * row with its texts and technical details.
 */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { cleanDemoOptions, getConnectionService, isRebootWindowOpen } from '@/desktop';
import { awaitRemoteManifest, isGuiDevMode, modelFirmwareKey, stableFirmwareVersion } from '@/firmware';
import { CONNECTION_EVENTS, type ConnectionService, type DeviceInfo } from '@/platform';
import {
  connectErrorText,
  familyOfBleName,
  getFamilyPlugins,
  type DemoDeviceCard,
  type DemoLinkOptions,
  type FamilyPlugin,
  type NetworkProbeInfo,
} from '@/sessions';
import { Button, Section } from '@/compact/controls/buttons';
import { CompactModal } from '@/compact/controls/Modal';
import { flashLockHeld } from '@/compact/frame/flashLock';
import { Logo } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { nativeRegistry, usbCapablePlatform, type NativeUsbSerialDevice } from '@/compact/native/plugins';
import { useCompactUi } from '@/compact/state/uiStore';
import { compactTransport } from '@/compact/transport/compactTransport';
import type { CompactConnectRequest } from '@/compact/transport/transport';
import { LAST_BLE_DEVICE_KEY } from '@/compact/transport/transport';
import { usbHandoff, usbListChanges } from '@/compact/transport/usbHandoff';
import {
  BLE_SCAN_MS,
  issueOfError,
  orderRows,
  pickAutoCandidate,
  readLauncherSettings,
  signalDots,
  writeLauncherSettings,
  type LauncherSettings,
  type RowIssue,
} from './launcherModel';
import { accessPointOf } from './accessPoint';
import {
  identifyAmplifier,
  identifyIssue,
  identifyLine,
  isIdentified,
  nextIdentifyTarget,
  targetKey,
  type IdentifyDeps,
  type IdentifyResult,
} from './identify';
import { LanguageButtons, PrivacyLink } from './settingsParts';
import { pageStorage } from '@/compact/state/preferences';

/** The app run's one allowance for an automatic connect. */
let autoAllowance = true;
export const consumeAutoConnect = (): void => {
  autoAllowance = false;
};
/** A new app run (tests). */
export const resetAutoConnectAllowance = (): void => {
  autoAllowance = true;
};

interface BleRow {
  id: string;
  name: string | null;
  rssi: number | null;
  recognised: boolean;
}

interface NetworkRow {
  plugin: FamilyPlugin;
  info: NetworkProbeInfo;
}

const RECOVERY = { vendorId: 0x1fc9, productId: 0x0094 };
const isRecovery = (d: NativeUsbSerialDevice) =>
  (d.vendorId === RECOVERY.vendorId && d.productId === RECOVERY.productId) ||
  /bootloader/i.test(`${d.productName ?? ''} ${d.manufacturer ?? ''}`);

const bleRowsOf = (devices: DeviceInfo[]): BleRow[] =>
  devices.map((d) => ({
    id: d.id,
    name: d.name ?? null,
    rssi: typeof d.rssi === 'number' ? d.rssi : null,
    recognised: familyOfBleName(d.name) !== null,
  }));

/** A family the compact UI opens with its full pages (not as a preview). */
export const opensFully = (p: FamilyPlugin): boolean => !!p.compact && !p.compact.preview;

/** Families the compact UI opens, with their demo devices (developer-only ones only in developer mode). */
export function compactDemoCards(dev: boolean): { plugin: FamilyPlugin; card: DemoDeviceCard }[] {
  return getFamilyPlugins()
    .filter((p) => opensFully(p) && p.demo)
    .flatMap((plugin) => plugin.demo!.devices.filter((c) => dev || !c.devOnly).map((card) => ({ plugin, card })));
}

/**
 * Extra options for the demo links from the launcher's address
 * (`#/launcher?demo=<JSON>`), kept to the keys a family's demo understands:
 * tests start a demo amplifier with a simulator fixture this way.
 */
export function demoOptionsOf(search: string): DemoLinkOptions {
  const text = new URLSearchParams(search).get('demo');
  if (!text) return {};
  try {
    return cleanDemoOptions(JSON.parse(text));
  } catch {
    return {};
  }
}

export function IssueLines({ issue }: { issue: RowIssue }) {
  const { t } = useTranslation();
  return (
    <div className="row-issue" role="alert">
      <div>{t(issue.message.key, issue.message.params ?? {})}</div>
      {issue.hint && <div className="row-hint">{t(issue.hint.key, issue.hint.params ?? {})}</div>}
      {issue.detail && (
        <details>
          <summary>{t('mobile.launcher.technicalDetails')}</summary>
          <code>{issue.detail}</code>
        </details>
      )}
    </div>
  );
}

function identifyDeps(plugin: FamilyPlugin, idle: () => boolean): IdentifyDeps {
  return {
    plugin,
    transportIdle: idle,
    awaitReference: (ms) => awaitRemoteManifest(ms),
    stableVersion: (model) => stableFirmwareVersion(model),
    firmwareModel: (model) => modelFirmwareKey(model),
    newService: getConnectionService,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    setTimer: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
  };
}

function rowButton(t: (k: string) => string, busy: boolean, issue: RowIssue | undefined): string {
  if (busy) return '…';
  if (!issue || issue.kind === 'firmwareUpdate') return t('mobile.launcher.connect');
  if (issue.kind === 'appUpdate') return t('mobile.launcher.appUpdate');
  return t('mobile.launcher.retry');
}

export default function LauncherPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { search } = useLocation();
  const { connection } = useCompactUi();
  const transport = compactTransport();
  const dev = isGuiDevMode();
  const android = usbCapablePlatform();
  const [settings, setSettings] = useState<LauncherSettings>(() => readLauncherSettings(pageStorage()));
  const [showSettings, setShowSettings] = useState(false);
  const [ble, setBle] = useState<BleRow[]>([]);
  const [usb, setUsb] = useState<NativeUsbSerialDevice[]>([]);
  const [network, setNetwork] = useState<NetworkRow[]>([]);
  const [scanning, setScanning] = useState(false);
  const [bleDone, setBleDone] = useState(false);
  const [usbDone, setUsbDone] = useState(false);
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const [issues, setIssues] = useState<Record<string, RowIssue>>({});
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [results, setResults] = useState<Record<string, IdentifyResult>>({});
  const [asked, setAsked] = useState<string[]>([]);
  const [bootingKey, setBootingKey] = useState<string | null>(null);
  const identifyRun = useRef<AbortController | null>(null);
  const cancelIdentify = useCallback(() => {
    identifyRun.current?.abort();
    identifyRun.current = null;
  }, []);
  const scanGeneration = useRef(0);
  const service = useRef<ConnectionService | null>(null);
  const mounted = useRef(true);

  const minFirmware = useCallback(
    (family: string) =>
      getFamilyPlugins().find((p) => p.descriptor.slug === family)?.firmware?.limits?.minVersion ?? '',
    [],
  );

  const open = useCallback(
    async (key: string, request: CompactConnectRequest, automatic = false) => {
      consumeAutoConnect();
      cancelIdentify();
      setBusyKey(key);
      setError(null);
      setIssues(({ [key]: _dropped, ...rest }) => rest);
      try {
        await transport.connect(automatic ? { ...request, belowFloor: 'refuse' } : request);
        if (mounted.current) navigate('/home', { replace: true });
      } catch (e) {
        if (!mounted.current) return;
        if ((e as { name?: string }).name === 'UsbBootWaitStoppedError') return;
        const family = getFamilyPlugins().find((p) => p.descriptor.slug === request.family);
        const unanswered = connectErrorText(e) !== null ? (family?.compact?.unansweredTexts ?? null) : null;
        const issue = issueOfError(
          e,
          t('mobile.launcher.retry').toUpperCase(),
          minFirmware(request.family),
          unanswered,
        );
        if (key.startsWith('demo:')) setError(t(issue.message.key, issue.message.params ?? {}));
        else setIssues((all) => ({ ...all, [key]: issue }));
      } finally {
        if (mounted.current) setBusyKey(null);
      }
    },
    [transport, navigate, t, minFirmware, cancelIdentify],
  );

  const readUsb = useCallback(async () => {
    const plugin = nativeRegistry().plugins.ZunoUsbSerial;
    if (!android || !plugin) {
      setUsbDone(true);
      return;
    }
    try {
      setUsb((await plugin.list()).devices);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
    setUsbDone(true);
  }, [android]);

  const scan = useCallback(async () => {
    const generation = ++scanGeneration.current;
    cancelIdentify();
    setBle([]);
    setUsb([]);
    setNetwork([]);
    setIssues({});
    setResults({});
    setAsked([]);
    setError(null);
    setNote(null);
    setBleDone(false);
    setUsbDone(false);
    void readUsb();
    const svc = service.current ?? (await getConnectionService());
    service.current = svc;
    if (generation !== scanGeneration.current || !mounted.current) return;
    if (!svc) {
      setNote(t('mobile.launcher.probe.noBluetooth'));
      setBleDone(true);
      return;
    }
    for (const plugin of getFamilyPlugins()) {
      const probe = plugin.launcher?.probeNetwork;
      const endpoint = plugin.connection.wifiEndpoint?.();
      if (!probe || !endpoint || !plugin.compact) continue;
      const { host, port } = accessPointOf(pageStorage(), endpoint);
      void probe(svc, host, port).then(
        (info) => {
          if (!info || generation !== scanGeneration.current || !mounted.current) return;
          setNetwork((rows) => [...rows.filter((r) => r.plugin !== plugin), { plugin, info }]);
          if (!info.responded) {
            setIssues((all) => ({
              ...all,
              [`net:${host}:${port}`]: issueOfError(
                new Error(''),
                t('mobile.launcher.retry').toUpperCase(),
                '',
                plugin.compact?.unansweredTexts ?? null,
              ),
            }));
          }
        },
        () => undefined,
      );
    }
    try {
      await svc.stopBleScan().catch(() => undefined);
      setScanning(true);
      await svc.startBleScan({});
      const timer = setTimeout(() => {
        void svc.stopBleScan().catch(() => undefined);
        if (generation === scanGeneration.current && mounted.current) {
          setScanning(false);
          setBleDone(true);
        }
      }, BLE_SCAN_MS);
      stopScanTimer.current = () => clearTimeout(timer);
    } catch (e) {
      setScanning(false);
      setBleDone(true);
      setError(e instanceof Error ? e.message : String(e));
    }
  }, [readUsb, t, cancelIdentify]);

  const stopScanTimer = useRef<() => void>(() => undefined);

  useEffect(() => {
    mounted.current = true;
    let svc: ConnectionService | null = null;
    const onDiscovered = () => {
      void svc
        ?.listDevices()
        .then((devices) => mounted.current && setBle(bleRowsOf(devices)))
        .catch((e) => setError(e instanceof Error ? e.message : String(e)));
    };
    void getConnectionService().then((s) => {
      svc = s;
      s?.on(CONNECTION_EVENTS.DEVICE_DISCOVERED, onDiscovered);
    });
    if (transport.isIdle()) void scan();
    let detached: { remove(): void | Promise<void> } | undefined;
    void nativeRegistry()
      .plugins.ZunoUsbSerial?.addListener('detached', () => void readUsb())
      .then((h) => {
        if (mounted.current) detached = h;
        else void h.remove();
      });
    const abort = bootWaitAbort.current;
    return () => {
      mounted.current = false;
      abort.abort();
      cancelIdentify();
      scanGeneration.current += 1;
      stopScanTimer.current();
      svc?.off(CONNECTION_EVENTS.DEVICE_DISCOVERED, onDiscovered);
      void svc?.stopBleScan().catch(() => undefined);
      void detached?.remove();
      consumeAutoConnect();
    };
    // Scans once per visit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Connected from elsewhere (a reconnect or another page): go home.
  useEffect(() => {
    if (connection === 'connected' && busyKey === null) {
      consumeAutoConnect();
      navigate('/home', { replace: true });
    }
  }, [connection, busyKey, navigate]);

  const identifyPending = usb.some((d) => results[`usb:${d.deviceId}`] === 'probing');
  const usbLookDone =
    usbDone &&
    !identifyPending &&
    nextIdentifyTarget({
      asked: [],
      bleIds: [],
      usb: usb.map((d) => ({ deviceId: d.deviceId, hasPermission: d.hasPermission, recovery: isRecovery(d) })),
      results,
      issues,
    }) === null;

  // Automatic connect, once per app run.
  useEffect(() => {
    if (!settings.autoConnect || !autoAllowance || busyKey || connection !== 'disconnected' || !transport.isIdle()) {
      return;
    }
    const lastBle = pageStorage()?.getItem(LAST_BLE_DEVICE_KEY) ?? null;
    const usbCandidate =
      usb.find(
        (d) =>
          d.hasPermission &&
          !isRecovery(d) &&
          !issues[`usb:${d.deviceId}`] &&
          isIdentified(results[`usb:${d.deviceId}`]),
      ) ?? null;
    const remembered = ble.find((b) => b.id === lastBle && b.recognised && !issues[b.id]) ?? null;
    const bleCandidate = remembered ?? ble.find((b) => b.recognised && !issues[b.id]) ?? null;
    if (remembered && !bleDone && !(settings.preferredTransport === 'usb' && (!usbLookDone || usbCandidate))) {
      console.log('[Launcher] auto-connect: opening', remembered.id);
      stopScanTimer.current();
      void open(remembered.id, bleRequest(remembered.id), true);
      return;
    }
    const pick = pickAutoCandidate(
      { usb: usbCandidate, ble: bleCandidate, usbDone: usbLookDone, bleDone },
      settings.preferredTransport,
    );
    if (!pick) return;
    console.log('[Launcher] auto-connect: opening', pick.kind === 'usb' ? pick.device.deviceId : pick.device.id);
    if (pick.kind === 'usb') void openUsb(pick.device, true);
    else void open(pick.device.id, bleRequest(pick.device.id), true);
    // openUsb and bleRequest are stable for a render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settings, usb, ble, usbLookDone, bleDone, busyKey, connection, issues, results]);

  const bleRequest = (id: string): CompactConnectRequest => {
    const family = getFamilyPlugins().find(
      (p) =>
        opensFully(p) &&
        p.descriptor.mobileTransports.includes('ble') &&
        p.key === familyOfBleName(ble.find((b) => b.id === id)?.name),
    );
    const fallback = getFamilyPlugins().find((p) => opensFully(p) && p.descriptor.mobileTransports.includes('ble'));
    return { family: (family ?? fallback)?.descriptor.slug ?? '', transport: 'ble', bleDeviceId: id };
  };

  const usbFamily = (): string =>
    getFamilyPlugins().find((p) => opensFully(p) && p.descriptor.mobileTransports.includes('usb'))?.descriptor.slug ??
    '';

  const bootWaitAbort = useRef(new AbortController());

  const openUsb = async (device: NativeUsbSerialDevice, automatic = false, bootWait = false) => {
    const key = `usb:${device.deviceId}`;
    const plugin = nativeRegistry().plugins.ZunoUsbSerial;
    if (!plugin) return;
    if (!device.hasPermission) {
      consumeAutoConnect();
      const { granted } = await plugin.requestPermission({ deviceId: device.deviceId });
      if (!granted) {
        setIssues((all) => ({
          ...all,
          [key]: {
            kind: 'failed',
            failure: 'usb',
            message: { key: 'mobile.launcher.usbDenied' },
            hint: null,
            detail: null,
          },
        }));
        await readUsb();
        return;
      }
      await readUsb();
    }
    const request: CompactConnectRequest = {
      family: usbFamily(),
      transport: 'usb',
      usbDeviceId: String(device.deviceId),
    };
    if (bootWait) {
      setBootingKey(key);
      request.usbBootWait = {
        signal: bootWaitAbort.current.signal,
        mayContinue: () => !flashLockHeld() && !isRebootWindowOpen(),
        onRetarget: (moved) => {
          setBusyKey(`usb:${moved.deviceId}`);
          setBootingKey(`usb:${moved.deviceId}`);
          void readUsb();
        },
      };
    }
    try {
      await open(key, request, automatic);
    } finally {
      if (mounted.current) setBootingKey(null);
    }
  };

  // A device the re-attach watcher hands over opens with the boot wait.
  const handed = useSyncExternalStore(usbHandoff.subscribe, usbHandoff.get, usbHandoff.get);
  useEffect(() => {
    if (!handed || busyKey !== null || !transport.isIdle()) return;
    const device = usbHandoff.take();
    if (device) void openUsb(device, false, true);
    // openUsb is stable for a render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [handed, busyKey, transport]);

  const listChanges = useSyncExternalStore(usbListChanges.subscribe, usbListChanges.get, usbListChanges.get);
  const firstChanges = useRef(listChanges);
  useEffect(() => {
    if (listChanges !== firstChanges.current) void readUsb();
  }, [listChanges, readUsb]);

  // The identify loop: one row at a time, the rows the user asked for first.
  useEffect(() => {
    if (identifyRun.current || busyKey !== null || !transport.isIdle()) return;
    const target = nextIdentifyTarget({
      asked,
      bleIds: ble.map((b) => b.id),
      usb: usb.map((d) => ({ deviceId: d.deviceId, hasPermission: d.hasPermission, recovery: isRecovery(d) })),
      results,
      issues,
    });
    if (!target) return;
    const key = targetKey(target);
    const slug = target.kind === 'ble' ? bleRequest(target.id).family : usbFamily();
    const plugin = getFamilyPlugins().find((p) => p.descriptor.slug === slug);
    if (!plugin?.launcher?.probe) {
      setResults((all) => ({ ...all, [key]: { ok: false, error: 'No identification', stage: 'handshake' } }));
      return;
    }
    const run = new AbortController();
    identifyRun.current = run;
    const generation = scanGeneration.current;
    setResults((all) => ({ ...all, [key]: 'probing' }));
    void identifyAmplifier(
      target,
      identifyDeps(plugin, () => transport.isIdle()),
      run.signal,
    ).then((answer) => {
      if (identifyRun.current === run) identifyRun.current = null;
      if (!mounted.current || generation !== scanGeneration.current) return;
      setAsked((ids) => ids.filter((id) => id !== key));
      if (run.signal.aborted || (!answer.ok && answer.busy)) {
        // A cancelled or crowded-out probe leaves no result: the row can be identified again.
        setResults(({ [key]: _dropped, ...rest }) => rest);
        return;
      }
      setResults((all) => ({ ...all, [key]: answer }));
      const issue = identifyIssue(answer, plugin.firmware?.limits?.minVersion ?? '');
      if (issue) {
        setIssues((all) => ({ ...all, [key]: { ...issue, failure: null, hint: null } }));
      }
    });
    // bleRequest and usbFamily are stable for a render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked, ble, usb, results, issues, busyKey, transport]);

  const demos = useMemo(() => compactDemoCards(dev), [dev]);
  const lineText = (line: { key: string; params?: Record<string, unknown> }) => t(line.key, line.params ?? {});

  const rows = orderRows(
    {
      network: network.map((row) => {
        const key = `net:${row.info.host}:${row.info.port}`;
        const issue = issues[key];
        return (
          <li key={key} className="device-row">
            <span className="badge">WIFI</span>
            <div className="row-main">
              <div className="row-name">{row.info.ssid || row.plugin.descriptor.productName}</div>
              {row.info.mcu_version && <div className="row-line">MCU {row.info.mcu_version}</div>}
              {issue && <IssueLines issue={issue} />}
            </div>
            <Button
              size="small"
              disabled={busyKey !== null}
              onClick={() =>
                void open(key, {
                  family: row.plugin.descriptor.slug,
                  transport: 'wifi',
                  host: row.info.host,
                  port: row.info.port,
                  ssid: row.info.ssid ?? null,
                })
              }
            >
              {rowButton(t, busyKey === key, issue)}
            </Button>
          </li>
        );
      }),
      ble: ble
        .filter((b) => b.recognised)
        .map((b) => {
          const issue = issues[b.id];
          const dots = signalDots(b.rssi);
          const result = results[b.id];
          const found = typeof result === 'object' && result.ok ? result : null;
          const canIdentify =
            issue?.kind !== 'firmwareUpdate' &&
            issue?.kind !== 'appUpdate' &&
            !isIdentified(result) &&
            result !== 'probing';
          return (
            <li key={b.id} className="device-row">
              <span className="signal" role="img" aria-label={b.rssi !== null ? `${b.rssi} dBm` : ''}>
                {[1, 2, 3, 4].map((n) => (
                  <i key={n} className={n <= dots ? 'is-on' : ''} />
                ))}
              </span>
              <div className="row-main">
                <div className="row-name">{found?.modelLabel || b.name || 'ZUNO DSP'}</div>
                {!issue && (
                  <div className="row-line">
                    {result ? lineText(identifyLine(result, 'ble')) : b.id}
                    {b.rssi !== null && ` · ${b.rssi} dBm`}
                  </div>
                )}
                {issue && <IssueLines issue={issue} />}
                {issue?.kind === 'firmwareUpdate' && issue.message.key !== 'mobile.launcher.fwNoApproved' && (
                  <div className="row-hint">{t('mobile.launcher.fwOldTap')}</div>
                )}
              </div>
              {canIdentify && (
                <Button
                  size="small"
                  variant="ghost"
                  aria-label={t('mobile.launcher.identify')}
                  disabled={busyKey !== null}
                  onClick={() => {
                    consumeAutoConnect();
                    setResults(({ [b.id]: _old, ...rest }) => rest);
                    setAsked((ids) => (ids.includes(b.id) ? ids : [...ids, b.id]));
                  }}
                >
                  ⓘ
                </Button>
              )}
              <Button
                size="small"
                disabled={busyKey !== null || issue?.kind === 'appUpdate'}
                onClick={() => void open(b.id, bleRequest(b.id))}
              >
                {rowButton(t, busyKey === b.id, issue)}
              </Button>
            </li>
          );
        }),
      usb: usb.map((d) => {
        const key = `usb:${d.deviceId}`;
        const issue = issues[key];
        const result = results[key];
        const found = typeof result === 'object' && result.ok ? result : null;
        const name = found?.modelLabel || d.productName || d.manufacturer || 'USB DSP';
        if (isRecovery(d)) {
          return (
            <li key={key} className="device-row">
              <span className="badge">USB</span>
              <div className="row-main">
                <div className="row-name">{name}</div>
                <div className="row-line">{t('mobile.launcher.recoveryMode')}</div>
                <div className="row-hint">{t('mobile.launcher.updateTapToOpenUsb')}</div>
              </div>
              <Button
                size="small"
                variant="warn"
                onClick={() => {
                  consumeAutoConnect();
                  navigate('/mcu-update?from=launcher');
                }}
              >
                {t('mobile.launcher.updateRequired')}
              </Button>
            </li>
          );
        }
        return (
          <li key={key} className="device-row">
            <span className="badge">USB</span>
            <div className="row-main">
              <div className="row-name">{name}</div>
              {!issue && (
                <div className="row-line">
                  {bootingKey === key
                    ? t('mobile.launcher.usbStarting')
                    : result
                      ? lineText(identifyLine(result, 'usb'))
                      : [
                          d.serial ? `SN ${d.serial}` : null,
                          d.hasPermission ? null : t('mobile.launcher.usbNeedsGrant'),
                        ]
                          .filter(Boolean)
                          .join(' · ')}
                </div>
              )}
              {issue && <IssueLines issue={issue} />}
              {issue?.kind === 'firmwareUpdate' && issue.message.key !== 'mobile.launcher.fwNoApproved' && (
                <div className="row-hint">{t('mobile.launcher.fwOldTap')}</div>
              )}
            </div>
            <Button
              size="small"
              disabled={busyKey !== null || issue?.kind === 'appUpdate'}
              onClick={() => void openUsb(d)}
            >
              {rowButton(t, busyKey === key, issue)}
            </Button>
          </li>
        );
      }),
    },
    settings.preferredTransport,
  );

  const changeSettings = (change: Partial<LauncherSettings>) =>
    setSettings(writeLauncherSettings(pageStorage(), change));

  return (
    <PageFrame hideMaster fullScreen>
      <div className="launcher">
        <header className="launcher-head">
          <button
            type="button"
            className="nav-btn launcher-cog"
            aria-label={t('mobile.launcher.settings')}
            onClick={() => {
              consumeAutoConnect();
              setShowSettings(true);
            }}
          >
            <svg viewBox="0 0 24 24" width={22} height={22} aria-hidden="true">
              <path d="M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8M12 2v3M12 19v3M2 12h3M19 12h3M5 5l2 2M17 17l2 2M5 19l2-2M17 7l2-2" />
            </svg>
          </button>
          <Logo />
          <h1 className="launcher-title">{t('mobile.launcher.dspControl')}</h1>
          <p className="launcher-sub">{t('mobile.launcher.pickDeviceOrDemo')}</p>
        </header>

        <Section
          title={t('mobile.launcher.devicesNearby')}
          actions={
            <Button
              size="small"
              disabled={scanning || busyKey !== null}
              onClick={() => {
                consumeAutoConnect();
                void scan();
              }}
            >
              {scanning ? t('mobile.launcher.scanning') : t('mobile.launcher.rescan')}
            </Button>
          }
        >
          {rows.length > 0 ? (
            <ul className="device-list">{rows}</ul>
          ) : (
            <p className="empty">
              {scanning
                ? t('mobile.launcher.lookingForAmps')
                : t(android ? 'mobile.launcher.noDevicesYetUsb' : 'mobile.launcher.noDevicesYet')}
            </p>
          )}
          {note && <p className="note">{note}</p>}
          {error && (
            <p className="error-panel" role="alert">
              {error}
            </p>
          )}
        </Section>

        <Section title={t('mobile.launcher.tryDemo')}>
          <p className="note">{t('mobile.launcher.demoBlurb')}</p>
          <div className="demo-grid">
            {demos.map(({ plugin, card }) => {
              const key = `demo:${card.id}`;
              return (
                <div key={key} className="demo-tile">
                  <div className="demo-label">{card.label}</div>
                  <div className="demo-spec">
                    {card.chain
                      ? t('demo.chainSpec', { count: card.chain.slaves })
                      : t('app.mobile.launcher.demoSpec', { in: card.inputs, out: card.outputs })}
                  </div>
                  <Button
                    size="small"
                    variant="primary"
                    disabled={busyKey !== null}
                    onClick={() =>
                      void open(key, {
                        family: plugin.descriptor.slug,
                        transport: 'demo',
                        demo: { ...card.connect, ...demoOptionsOf(search) },
                      })
                    }
                  >
                    {busyKey === key ? t('mobile.launcher.loading') : t('mobile.launcher.openDemo')}
                  </Button>
                </div>
              );
            })}
          </div>
        </Section>

        <footer className="launcher-foot">
          {android && (
            <Button variant="ghost" onClick={() => navigate('/mcu-update?from=launcher')}>
              {t('mobile.launcher.firmwareUpdate')}
            </Button>
          )}
          <Button variant="ghost" onClick={() => navigate('/connect')}>
            {t('mobile.launcher.advanced')}
          </Button>
        </footer>
      </div>

      {showSettings && (
        <CompactModal
          title={t('app.mobile.launcher.settingsTitle')}
          onClose={() => setShowSettings(false)}
          actions={
            <Button variant="primary" onClick={() => setShowSettings(false)}>
              {t('mobile.common.done')}
            </Button>
          }
        >
          <Section title={t('mobile.launcher.autoConnect')}>
            <p className="note">{t('mobile.launcher.autoConnectHint')}</p>
            <Button
              selected={settings.autoConnect}
              onClick={() => changeSettings({ autoConnect: !settings.autoConnect })}
            >
              {settings.autoConnect ? t('mobile.common.on') : t('mobile.common.off')}
            </Button>
          </Section>
          <Section title={t('mobile.launcher.preferredTransport')}>
            <div className="pills">
              <Button
                size="small"
                selected={settings.preferredTransport === 'usb'}
                onClick={() => changeSettings({ preferredTransport: 'usb' })}
              >
                {t('mobile.launcher.preferUsb')}
              </Button>
              <Button
                size="small"
                selected={settings.preferredTransport === 'bluetooth'}
                onClick={() => changeSettings({ preferredTransport: 'bluetooth' })}
              >
                {t('mobile.launcher.preferBluetooth')}
              </Button>
            </div>
            <p className="note">{t('launcher.settings.preferredHint')}</p>
          </Section>
          <Section>
            <LanguageButtons />
          </Section>
          <Section title={t('mobile.launcher.privacy')}>
            <p className="note">{t('mobile.launcher.privacyHint')}</p>
            <PrivacyLink />
          </Section>
        </CompactModal>
      )}
    </PageFrame>
  );
}
