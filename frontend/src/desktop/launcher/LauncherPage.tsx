/** The launcher: every reachable device as a row, opened in a window of its own (or in this page). */
import { Settings } from 'lucide-react';
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { DeviceFamily } from '@/catalog';
import { isGuiDevMode, loadFirmwareManifest, useGuiDevMode } from '@/firmware';
import { PRODUCT_NAME } from '@/product';
import { deviceBadge } from '@/desktop/connectTarget';
import { connectionController } from '@/desktop/connection/controller';
import { DeviceSelectDialog } from '@/desktop/connection/DeviceSelectDialog';
import { probeService } from '@/desktop/connection/serviceAccess';
import { PasswordDialog } from '@/desktop/dialogs/PasswordDialog';
import { BrandLogo } from '@/desktop/shell/BrandLogo';
import {
  focusWindow,
  hideLauncher,
  listConnections,
  openDebugWindow,
  openSessionWindow,
  openToolWindow,
  updateRoute,
  windowContext,
} from '@/desktop/windowFamilies';
import { resizeWindowForApp, resizeWindowForLauncher } from '@/desktop/windowLayout';
import { canUseBrowserHardware, isHostRuntime, isWebHidAvailable, requestWebHidDevices } from '@/platform';
import { familyLauncherHids, handshakeProbeFamily } from '@/sessions';
import { isDebugConsolePassword } from './debugPassword';
import { LauncherModel, type LauncherRow } from './launcherModel';
import { LauncherSettingsDialog } from './LauncherSettingsDialog';
import type { ConnectionInfoLike } from './ownership';
import { defaultProbeDeps } from './probes';
import {
  isHandshakeRow,
  OWNED_COLOR,
  hidRowStatus,
  handshakeRowStatus,
  serialRowSubtitle,
  TONE_COLORS,
  type RowStatus,
  type TextRef,
} from './rows';
import { readLauncherSettings, useLauncherSettings } from './settings';

export const OWNERSHIP_REFRESH_MS = 2000;

export function LauncherPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const settings = useLauncherSettings();
  const [showSettings, setShowSettings] = useState(false);
  const [showSelect, setShowSelect] = useState(false);
  const [debugPw, setDebugPw] = useState<{ error: string | null } | null>(null);
  const windowed = windowContext() !== null;
  // In a plain browser a device is listed only after the user granted it (the rescan asks);
  // a browser without Web Serial, WebUSB and Web Bluetooth reaches no device at all.
  const browser = !isHostRuntime();
  const browserCanGrant = browser && canUseBrowserHardware();
  const devMode = useGuiDevMode();
  // In a browser in developer mode: a chooser for each family's USB-HID devices (the desktop lists them itself).
  const hidGrants =
    browser && devMode
      ? familyLauncherHids().flatMap(({ family, hid }) => (hid.webHidGrant ? [{ family, ...hid.webHidGrant }] : []))
      : [];
  const webHid = isWebHidAvailable();

  const model = useMemo(
    () =>
      new LauncherModel({
        probes: defaultProbeDeps(probeService),
        controller: connectionController,
        windowLabel: () => windowContext()?.label ?? null,
        listConnections: () => listConnections<ConnectionInfoLike>(),
        openSessionWindow: (target) => openSessionWindow(target),
        openUpdateTool: (route) => openToolWindow('update', route),
        focusWindow: (label) => focusWindow(label),
        hideLauncher: () => hideLauncher(),
        settings: readLauncherSettings,
        devMode: isGuiDevMode,
        navigate: (to, options) => navigate(to, options),
        resizeWindowForApp,
        updateRoute,
        translate: (key, params) => t(key, params ?? {}),
      }),
    [], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const state = useSyncExternalStore(
    (l) => model.subscribe(l),
    () => model.get(),
    () => model.get(),
  );

  useEffect(() => {
    void resizeWindowForLauncher();
    void loadFirmwareManifest();
    void model.scan(false);
  }, [model]);

  useEffect(() => {
    if (!windowed) return undefined;
    const refresh = () => void model.refreshOwnership();
    const timer = setInterval(refresh, OWNERSHIP_REFRESH_MS);
    window.addEventListener('focus', refresh);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
    };
  }, [model, windowed]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || !e.shiftKey) return;
      const key = e.key.toLowerCase();
      if (key === 'd') {
        e.preventDefault();
        void resizeWindowForApp();
        setShowSelect((open) => !open);
      } else if (key === 't') {
        e.preventDefault();
        setDebugPw({ error: null });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const scanning = state.scanning.serial || state.scanning.ble || state.scanning.network || state.scanning.hid;
  const rows = model.rows(settings.preferredTransport);
  const busy = state.busy !== null;
  const text = (ref: TextRef | null) => (ref ? (ref.text ?? t(ref.key!, ref.params ?? {})) : '');

  const submitDebugPassword = (value: string) => {
    if (!isDebugConsolePassword(value)) {
      setDebugPw({ error: t('launcher.debug.wrongPassword') });
      return;
    }
    setDebugPw(null);
    if (!windowed) {
      navigate('/debug');
      return;
    }
    openDebugWindow().catch((error) => {
      console.warn('[Launcher] WebviewWindow not available, in-window fallback:', error);
      navigate('/debug');
    });
  };

  const renderRow = (row: LauncherRow) => {
    const handle = LauncherModel.handleOf(row);
    const owner = model.ownerOf(handle);
    const probe = row.kind === 'port' || row.kind === 'handshakeBle' ? state.probes.get(handle) : undefined;
    const probing = state.probing.has(handle);
    let status: RowStatus;
    const handshakeFamily = handshakeProbeFamily() ?? DeviceFamily.Unknown;
    let family: DeviceFamily = handshakeFamily;
    let transport: 'usb' | 'bt' | 'wifi' = 'usb';
    let clickToIdentify = false;
    if (row.kind === 'hid') {
      family = row.family;
      status = hidRowStatus(state.hidProbes.get(handle), probing, row.device.product);
    } else if (row.kind === 'familyBle') {
      family = row.family;
      transport = 'bt';
      status = { action: null, subtitle: { text: row.device.id }, tone: 'ok' };
    } else if (row.kind === 'network') {
      family = row.family;
      transport = 'wifi';
      status = row.info.responded
        ? {
            action: null,
            subtitle: { text: row.info.mcu_version != null ? `MCU ${row.info.mcu_version}` : '' },
            tone: 'ok',
          }
        : { action: null, subtitle: { key: 'mobile.launcher.err.morvikTaken' }, tone: 'warn' };
    } else if (row.kind === 'handshakeBle') {
      transport = 'bt';
      status = handshakeRowStatus(probe, probing);
    } else if (row.recognised || isHandshakeRow(probe)) {
      family = probe?.family ?? row.recognised?.family ?? handshakeFamily;
      status =
        isHandshakeRow(probe) || !probe
          ? handshakeRowStatus(probe, probing)
          : { action: null, subtitle: { text: serialRowSubtitle(probe, probing, row.port, true) ?? '' }, tone: 'ok' };
    } else {
      family = probe?.family ?? DeviceFamily.Unknown;
      clickToIdentify = !probe && !probing;
      status = probe
        ? {
            action: null,
            subtitle: { text: serialRowSubtitle(probe, probing, row.port, false) ?? '' },
            tone: probe.connectable ? 'ok' : 'error',
          }
        : probing
          ? { action: { key: 'launcher.probe.identifying' }, subtitle: { text: 'identifying…' }, tone: 'muted' }
          : {
              action: { key: 'launcher.probe.unavailable' },
              subtitle: { key: 'launcher.probe.handshakeRequired' },
              tone: 'muted',
            };
    }
    const openable =
      row.kind === 'network' ||
      row.kind === 'familyBle' ||
      (row.kind === 'hid' && !probing) ||
      probe?.connectable === true ||
      probe?.updateRequired === true ||
      clickToIdentify;
    const pending = owner === '';
    const owned = owner !== null;
    const disabled = (busy && state.busy !== handle) || (!owned && !openable);
    const badge = deviceBadge(family, transport);
    const tone = owned ? OWNED_COLOR : TONE_COLORS[status.tone];
    const action = owned ? (pending ? t('launcher.opening') : t('launcher.inUseAction')) : text(status.action);
    const subtitle = owned ? (pending ? t('launcher.openingSub') : t('launcher.inUse')) : text(status.subtitle);
    return (
      <li key={`${row.kind}:${handle}`}>
        <button
          type="button"
          className="zuno-launcher__row"
          data-handle={handle}
          disabled={disabled}
          style={{ opacity: busy && state.busy !== handle ? 0.4 : !owned && !openable ? 0.72 : 1 }}
          onClick={() => void model.click(row)}
          title={row.kind === 'network' && !row.info.responded ? t('morvik.connect.unanswered') : undefined}
        >
          <span className="zuno-badge" style={{ background: badge.color }}>
            {badge.label}
          </span>
          <span className="zuno-launcher__row-main">
            <span className="zuno-launcher__row-name">{model.rowName(row)}</span>
            <span className="zuno-launcher__row-sub" style={{ color: tone }}>
              {subtitle}
            </span>
          </span>
          <span className="zuno-launcher__row-action" style={{ color: tone }}>
            {state.busy === handle ? t('launcher.connecting') : action}
          </span>
        </button>
      </li>
    );
  };

  return (
    <div className="zuno-launcher" data-page="launcher">
      <header className="zuno-launcher__head">
        <BrandLogo />
        <h1 className="zuno-product-name">{PRODUCT_NAME}</h1>
      </header>
      <section className="zuno-launcher__body">
        <div className="zuno-launcher__list-head">
          <span>
            {scanning
              ? t('launcher.scanning')
              : rows.length > 0
                ? t('launcher.devicesFound', { count: rows.length })
                : t('launcher.noDevices')}
          </span>
          {hidGrants.map((grant) => (
            <button
              key={grant.family}
              type="button"
              className="zuno-btn"
              data-testid="launcher-hid-grant"
              disabled={scanning || busy || !webHid}
              title={webHid ? undefined : t('app.launcher.noWebHid')}
              aria-describedby={webHid ? undefined : 'zuno-launcher-no-webhid'}
              onClick={() => void model.grantHid(() => requestWebHidDevices(grant.filters))}
            >
              {t(grant.label.key, grant.label.params ?? {})}
            </button>
          ))}
          <button
            type="button"
            className="zuno-btn"
            data-testid="launcher-rescan"
            disabled={scanning || (browser && !browserCanGrant)}
            title={browser && !browserCanGrant ? t('app.launcher.noBrowserHardware') : undefined}
            aria-describedby={browser && !browserCanGrant ? 'zuno-launcher-no-hardware' : undefined}
            onClick={() => void model.scan(true)}
          >
            {t('launcher.rescan')}
          </button>
        </div>
        {hidGrants.length > 0 && !webHid && (
          <p className="zuno-hint" id="zuno-launcher-no-webhid">
            {t('app.launcher.noWebHid')}
          </p>
        )}
        {browser && !browserCanGrant && (
          <p className="zuno-hint" id="zuno-launcher-no-hardware">
            {t('app.launcher.noBrowserHardware')}
          </p>
        )}
        <ul className="zuno-launcher__rows">{rows.map(renderRow)}</ul>
        {rows.length === 0 && (scanning || !browser || browserCanGrant) && (
          <p className="zuno-hint">
            {scanning
              ? t('launcher.scanning')
              : browserCanGrant
                ? t('launcher.browserNeedsPicker')
                : t('launcher.plugInHint')}
          </p>
        )}
        {rows.length === 0 && !scanning && (
          <p className="zuno-hint" data-testid="launcher-demo-hint">
            {t('app.launcher.noDevicesDemo')}{' '}
            <button type="button" className="zuno-btn" disabled={busy} onClick={() => navigate('/demo')}>
              {t('app.launcher.openDemo')}
            </button>
          </p>
        )}
        {state.error && (
          <p className="zuno-error" role="alert">
            {state.error}
          </p>
        )}
      </section>
      <footer className="zuno-launcher__foot">
        <button type="button" className="zuno-btn" disabled={busy} onClick={() => navigate('/demo')}>
          {t('launcher.demo')}
        </button>
        <button
          type="button"
          className="zuno-btn"
          onClick={() => (windowed ? void openToolWindow('update', '/update') : navigate('/update'))}
        >
          {t('launcher.update')}
        </button>
        <button
          type="button"
          className="zuno-btn"
          disabled={busy}
          onClick={() => (windowed ? void openToolWindow('rta', '/rta') : navigate('/rta'))}
        >
          {t('launcher.rta')}
        </button>
        <button
          type="button"
          className="zuno-icon-btn"
          title={t('launcher.settings.open')}
          aria-label={t('launcher.settings.open')}
          onClick={() => setShowSettings(true)}
        >
          <Settings size={18} aria-hidden="true" />
        </button>
      </footer>
      {showSettings && <LauncherSettingsDialog windowed={windowed} onClose={() => setShowSettings(false)} />}
      {showSelect && (
        <DeviceSelectDialog
          onClose={() => {
            setShowSelect(false);
            if (windowed) void resizeWindowForLauncher();
          }}
          onPick={
            windowed
              ? async (target) => {
                  setShowSelect(false);
                  void resizeWindowForLauncher();
                  await openSessionWindow(target);
                }
              : undefined
          }
          onConnected={() => {
            setShowSelect(false);
            void resizeWindowForApp();
            navigate('/app');
          }}
        />
      )}
      {debugPw && (
        <PasswordDialog
          group="debugPw"
          error={debugPw.error}
          onSubmit={submitDebugPassword}
          onClose={() => setDebugPw(null)}
        />
      )}
    </div>
  );
}
