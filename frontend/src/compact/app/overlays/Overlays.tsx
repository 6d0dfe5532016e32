/**
 * The full-screen overlays above every page: device data loading, device
 * powering off, reconnecting (with the Wi-Fi subnet check), connection lost,
 * the firmware-floor gate and the Bluetooth PIN entry.
 */
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import {
  loadingLabel,
  useDeviceLoading,
  useDeviceShutdown,
  isRebootWindowOpen,
  subscribeRebootWindow,
} from '@/desktop';
import { isGuiDevMode } from '@/firmware';
import { Button } from '@/compact/controls/buttons';
import { useBackHandler } from '@/compact/frame/backHandlers';
import { nativeRegistry, usbCapablePlatform } from '@/compact/native/plugins';
import { useCompactUi, type CompactLink } from '@/compact/state/uiStore';
import { compactTransport } from '@/compact/transport/compactTransport';
import { subnetVerdict, type SubnetVerdict } from './subnet';

function OverlayCard({ children, label }: { children: ReactNode; label: string }) {
  return (
    <div className="overlay" role="alertdialog" aria-modal="true" aria-label={label}>
      <div className="overlay-card">{children}</div>
    </div>
  );
}

function useRebootWaiting(): boolean {
  return useSyncExternalStore(
    subscribeRebootWindow,
    () => isRebootWindowOpen(),
    () => false,
  );
}

function HydrationOverlay() {
  const { t } = useTranslation();
  const status = useDeviceLoading();
  const { connection } = useCompactUi();
  if (!status.loading || connection === 'disconnected') return null;
  const label = loadingLabel(status, (k, p) => t(k, p), t('mobile.hydration.loading'));
  const progress = Math.round(Math.min(100, Math.max(0, status.progress)));
  return (
    <OverlayCard label={label}>
      <div className="spinner" aria-hidden="true" />
      <p>{label}</p>
      <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
        <span style={{ width: `${progress}%` }} />
      </div>
      <p className="overlay-pct">{progress}%</p>
    </OverlayCard>
  );
}

export const SHUTDOWN_HOLD_MS = 2000;
const SHUTDOWN_REASONS = new Set(['remoteOff', 'user', 'fault', 'reboot']);

function ShutdownOverlay() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [reason, setReason] = useState<string | null>(null);
  useDeviceShutdown((event) => {
    const code = String((event as { reason?: unknown } | null)?.reason ?? 'unknown');
    setReason(SHUTDOWN_REASONS.has(code) ? code : 'unknown');
  });
  useEffect(() => {
    if (reason === null) return undefined;
    let cancelled = false;
    const disconnected = compactTransport()
      .disconnect()
      .catch((error) => console.warn('[shutdown-overlay] disconnect threw:', error));
    const hold = new Promise((resolve) => setTimeout(resolve, SHUTDOWN_HOLD_MS));
    void Promise.all([disconnected, hold]).then(() => {
      if (cancelled) return;
      if (pathname !== '/launcher') navigate('/launcher', { replace: true });
      setReason(null);
    });
    return () => {
      cancelled = true;
    };
    // The route at the moment of the event decides; later route changes do not restart the hold.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reason]);
  if (reason === null) return null;
  return (
    <OverlayCard label={t('shutdown.title')}>
      <h2>{t('shutdown.title')}</h2>
      <p>{t(`shutdown.reason.${reason}`)}</p>
    </OverlayCard>
  );
}

export const SUBNET_POLL_MS = 2000;

function hintKey(link: CompactLink | null): string {
  if (link === 'ble') return 'mobile.reconnect.hintBle';
  if (link === 'usb') return 'mobile.reconnect.hintUsb';
  return 'mobile.reconnect.hintOther';
}

function ReconnectingOverlay() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { connection, link } = useCompactUi();
  const rebooting = useRebootWaiting();
  const [verdict, setVerdict] = useState<SubnetVerdict>('unknown');
  const shown = connection === 'reconnecting' && !rebooting;
  const target = shown && link === 'wifi' ? compactTransport().lastWifiTarget() : null;
  const host = target?.host ?? null;
  useEffect(() => {
    if (!shown || link !== 'wifi') return undefined;
    let alive = true;
    const check = () =>
      void subnetVerdict(host, nativeRegistry).then((v) => {
        if (alive) setVerdict(v);
      });
    check();
    const timer = setInterval(check, SUBNET_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
      setVerdict('unknown');
    };
  }, [shown, link, host]);
  if (!shown) return null;
  const cancel = async () => {
    try {
      await compactTransport().disconnect();
    } catch (error) {
      console.warn('[reconnecting-overlay] cancel disconnect threw:', error);
    }
    navigate('/launcher', { replace: true });
  };
  const wrong = verdict === 'wrong';
  const ssid = target?.ssid;
  const openSettings = async () => {
    try {
      await nativeRegistry().plugins.LinkNetwork?.openWifiSettings();
    } catch (error) {
      console.warn('[wrong-network] opening the WiFi settings failed:', error);
    }
  };
  return (
    <OverlayCard label={t('mobile.reconnect.title')}>
      <div className="spinner" aria-hidden="true" />
      <p>{t('overlay.connectionLostMsg')}</p>
      <p className="overlay-hint">
        {wrong
          ? ssid
            ? t('mobile.reconnect.wrongNetworkNamed', { ssid })
            : t('mobile.reconnect.wrongNetwork')
          : t(hintKey(link))}
      </p>
      <div className="overlay-actions">
        {wrong && <Button onClick={() => void openSettings()}>{t('mobile.reconnect.openWifiSettings')}</Button>}
        <Button variant="ghost" onClick={() => void cancel()}>
          {t('mobile.common.cancel')}
        </Button>
      </div>
    </OverlayCard>
  );
}

const LOST_HIDDEN_ON = new Set(['/', '/launcher', '/connect', '/mcu-update', '/display-update']);
const LOST_REASON_KEYS = {
  link: 'mobile.lost.reasonLink',
  engine: 'mobile.lost.reasonEngine',
  resync: 'mobile.lost.reasonResync',
  firmware: 'mobile.lost.reasonFirmware',
} as const;

/** The update page's address for a firmware loss. */
export function firmwareUpdateTarget(model: string | null): string {
  let to = '/mcu-update?from=launcher&reason=update-required';
  if (model) to += `&model=${encodeURIComponent(model)}`;
  return to;
}

function ConnectionLostOverlay() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { connectionLost } = useCompactUi();
  const rebooting = useRebootWaiting();
  if (!connectionLost || rebooting || LOST_HIDDEN_ON.has(pathname)) return null;
  const backToStart = () => {
    compactTransport().clearConnectionLoss();
    navigate('/launcher', { replace: true });
  };
  const update = connectionLost.reason === 'firmware' ? connectionLost.firmwareUpdate : undefined;
  return (
    <OverlayCard label={t('overlay.connectionLost')}>
      <h2>{t('overlay.connectionLost')}</h2>
      <p>{t('overlay.connectionLostMsg')}</p>
      <p className="overlay-hint">{t(LOST_REASON_KEYS[connectionLost.reason])}</p>
      {update && !usbCapablePlatform() && <p className="overlay-hint">{t('mobile.launcher.updateElsewhere')}</p>}
      {update && usbCapablePlatform() && connectionLost.link === 'ble' && (
        <p className="overlay-hint">{t('mobile.fwFloor.usbNeeded')}</p>
      )}
      <div className="overlay-actions">
        {update && usbCapablePlatform() && (
          <Button
            variant="primary"
            onClick={() => {
              compactTransport().clearConnectionLoss();
              navigate(firmwareUpdateTarget(update.model || null));
            }}
          >
            {t('mobile.fwFloor.update')}
          </Button>
        )}
        <Button onClick={backToStart}>{t('app.mobile.lost.backToStart')}</Button>
      </div>
    </OverlayCard>
  );
}

function FloorGateOverlay() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const floor = compactTransport().floor;
  const question = useSyncExternalStore(floor.current.subscribe, floor.current.get, floor.current.get);
  const { connection } = useCompactUi();
  const [pendingUpdate, setPendingUpdate] = useState<string | null>(null);
  useBackHandler(() => true, { modal: true, enabled: !!question });
  useEffect(() => {
    if (pendingUpdate !== null && connection === 'disconnected') {
      navigate(firmwareUpdateTarget(pendingUpdate || null));
      setPendingUpdate(null);
    }
  }, [pendingUpdate, connection, navigate]);
  if (!question) return null;
  const dev = isGuiDevMode();
  const approved = question.reason !== 'noApprovedFirmware';
  const body =
    question.reason === 'noApprovedFirmware'
      ? t('mobile.fwFloor.bodyNoApproved', { fw: question.firmware })
      : question.reason === 'stable' && question.required
        ? t('mobile.fwFloor.bodyStable', { fw: question.firmware, required: question.required })
        : t('mobile.fwFloor.body', { fw: question.firmware, min: question.minimum });
  return (
    <OverlayCard label={t('mobile.fwFloor.title')}>
      <h2>{t('mobile.fwFloor.title')}</h2>
      <p>{body}</p>
      {approved && <p className="overlay-hint">{t(dev ? 'mobile.fwFloor.risk' : 'mobile.fwFloor.updateFirst')}</p>}
      {question.slaves.length > 0 && (
        <>
          <h3>{t(dev ? 'mobile.fwFloor.slavesTitle' : 'mobile.fwFloor.slavesTitleUpdate')}</h3>
          <ul>
            {question.slaves.map((s) => (
              <li key={s.slaveIndex}>
                {s.firmware
                  ? t('mobile.fwFloor.slaveLine', { name: s.model ?? `#${s.slaveIndex + 1}`, fw: s.firmware })
                  : t('mobile.fwFloor.slaveUnread', { name: s.model ?? `#${s.slaveIndex + 1}` })}
              </li>
            ))}
          </ul>
        </>
      )}
      {question.missing.length > 0 && (
        <>
          <h3>{t('mobile.fwFloor.missingTitle')}</h3>
          <ul>
            {question.missing.map((id) => (
              <li key={id}>{t(`mobile.fwFloor.feature.${id.slice(id.indexOf('.') + 1)}`)}</li>
            ))}
          </ul>
        </>
      )}
      {approved && !usbCapablePlatform() && <p className="overlay-hint">{t('mobile.launcher.updateElsewhere')}</p>}
      <div className="overlay-actions">
        {approved && usbCapablePlatform() && (
          <Button
            variant="primary"
            onClick={() => {
              setPendingUpdate(typeof question.model === 'string' ? question.model : '');
              floor.answer('update');
            }}
          >
            {t('mobile.fwFloor.update')}
          </Button>
        )}
        {dev && (
          <Button variant="warn" onClick={() => floor.answer('continue')}>
            {t('mobile.fwFloor.continue')}
          </Button>
        )}
        <Button variant="ghost" onClick={() => floor.answer('cancel')}>
          {t('mobile.common.cancel')}
        </Button>
      </div>
    </OverlayCard>
  );
}

export const PIN_MAX = 6;
export const PIN_MIN = 4;

/** Digits only, at most six. */
export const cleanPin = (text: string): string => text.replace(/\D/g, '').slice(0, PIN_MAX);

function PinOverlay() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [pin, setPin] = useState('');
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const onRequest = () => {
      setPin('');
      setOpen(true);
    };
    const onFailed = () => {
      setFailed(true);
      setPin('');
      setOpen(true);
    };
    const onAbort = () => {
      setOpen(false);
      setFailed(false);
    };
    window.addEventListener('zuno-ble-pin-request', onRequest);
    window.addEventListener('zuno-ble-pin-failed', onFailed);
    window.addEventListener('zuno-ble-pin-abort', onAbort);
    return () => {
      window.removeEventListener('zuno-ble-pin-request', onRequest);
      window.removeEventListener('zuno-ble-pin-failed', onFailed);
      window.removeEventListener('zuno-ble-pin-abort', onAbort);
    };
  }, []);
  const submit = (value: string) => {
    setOpen(false);
    setFailed(false);
    window.dispatchEvent(new CustomEvent('zuno-ble-pin-submit', { detail: value }));
  };
  useBackHandler(
    () => {
      submit('');
      return true;
    },
    { modal: true, enabled: open },
  );
  if (!open) return null;
  return (
    <OverlayCard label={t('app.mobile.pin.title')}>
      <h2>{failed ? t('app.mobile.pin.wrongTitle') : t('app.mobile.pin.title')}</h2>
      <p>{failed ? t('app.mobile.pin.wrongBody') : t('app.mobile.pin.body')}</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (pin.length >= PIN_MIN) submit(pin);
        }}
      >
        <input
          className="pin-input"
          type="password"
          inputMode="numeric"
          autoComplete="off"
          autoFocus
          aria-label={t('app.mobile.pin.label')}
          value={pin}
          onChange={(e) => setPin(cleanPin(e.target.value))}
        />
        <div className="overlay-actions">
          <Button variant="ghost" onClick={() => submit('')}>
            {t('mobile.common.cancel')}
          </Button>
          <Button type="submit" variant="primary" disabled={pin.length < PIN_MIN}>
            {t('mobile.common.ok')}
          </Button>
        </div>
      </form>
    </OverlayCard>
  );
}

export function Overlays() {
  return (
    <>
      <HydrationOverlay />
      <ShutdownOverlay />
      <ReconnectingOverlay />
      <ConnectionLostOverlay />
      <FloorGateOverlay />
      <PinOverlay />
    </>
  );
}
