/** The loading and power-off overlays every window mounts. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { useDeviceLoading, useDeviceShutdown, loadingLabel } from '@/desktop/deviceSession/deviceHooks';
import type { DeviceShutdownEvent } from '@/sessions';
import { isRebootWindowOpen } from '@/desktop/deviceSession/rebootWindow';

export function LoadingOverlay() {
  const { t } = useTranslation();
  const status = useDeviceLoading();
  if (!status.loading) return null;
  const progress = Math.max(0, Math.min(100, Math.round(status.progress ?? 0)));
  return (
    <div className="zuno-overlay zuno-loading-overlay" role="status" aria-live="polite">
      <div className="zuno-overlay__card">
        <div className="zuno-spinner" aria-hidden="true" />
        <div className="zuno-overlay__label">{loadingLabel(status, (k, p) => t(k, p ?? {}), t('loading.device'))}</div>
        <div className="zuno-progress" aria-hidden="true">
          <div className="zuno-progress__bar" style={{ width: `${progress}%` }} />
        </div>
        <div className="zuno-overlay__percent">{progress}%</div>
      </div>
    </div>
  );
}

export const POWER_OFF_NAVIGATE_MS = 2000;
const REASONS = new Set(['remoteOff', 'user', 'fault', 'reboot', 'unknown']);

/** The text key of a shutdown event's reason. */
export function shutdownReasonKey(event: Pick<DeviceShutdownEvent, 'reason'>): string {
  return `shutdown.reason.${REASONS.has(event.reason) ? event.reason : 'unknown'}`;
}

/**
 * Shown when a device powers off; two seconds later the window returns to
 * "/" — unless a flow expects this reboot, whose reconnect must not be cut
 * short by closing the window.
 */
export function PowerOffOverlay({ rebootExpected = isRebootWindowOpen }: { rebootExpected?: () => boolean }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const path = useRef(location.pathname);
  path.current = location.pathname;
  const [reasonKey, setReasonKey] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useDeviceShutdown((event) => {
    setReasonKey(shutdownReasonKey(event));
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      if (path.current !== '/' && !rebootExpected()) navigate('/', { replace: true });
      setReasonKey(null);
    }, POWER_OFF_NAVIGATE_MS);
  });
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  if (!reasonKey) return null;
  return (
    <div className="zuno-overlay zuno-poweroff-overlay" role="status" aria-live="assertive">
      <div className="zuno-overlay__card">
        <h2>{t('shutdown.title')}</h2>
        <p>{t(reasonKey, { defaultValue: 'Trigger off' })}</p>
      </div>
    </div>
  );
}
