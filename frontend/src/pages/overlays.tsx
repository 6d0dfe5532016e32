/** Overlays that cover the editor while a device loads, powers off or is refused for its firmware, and the developer guard. */
import './pages.css';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useLocation, useNavigate } from 'react-router-dom';
import { useGuiDevMode } from '../firmware/devMode';

export interface LoadingOverlayProps {
  loading: boolean;
  progress: number;
  /** A text key (or text) of the current step; default "Loading device data…". */
  label?: string | null;
  labelParams?: Record<string, unknown>;
}

/** While a device loads: a modal box with a spinner, the step, a bar and "<p>%". */
export function LoadingOverlay({ loading, progress, label, labelParams }: LoadingOverlayProps) {
  const { t } = useTranslation();
  if (!loading) return null;
  const p = Math.max(0, Math.min(100, Math.round(progress)));
  return (
    <div className="zuno-overlay" role="dialog" aria-modal="true" aria-busy="true">
      <div className="zuno-overlay__box">
        <div className="zuno-overlay__spinner" aria-hidden />
        <p className="zuno-overlay__label">{label ? t(label, labelParams ?? {}) : t('hydration.loadingDeviceData')}</p>
        <div className="zuno-overlay__bar">
          <div className="zuno-overlay__fill" style={{ width: `${p}%` }} />
        </div>
        <p className="zuno-overlay__percent">{p}%</p>
      </div>
    </div>
  );
}

const SHUTDOWN_REASONS = new Set(['remoteOff', 'user', 'fault', 'reboot']);
export const POWER_OFF_RETURN_MS = 2000;

/** The text key of a shutdown reason. */
export const shutdownReasonKey = (reason: string | null | undefined): string =>
  `shutdown.reason.${reason && SHUTDOWN_REASONS.has(reason) ? reason : 'unknown'}`;

export interface PowerOffOverlayProps {
  /** The reason of the device's shutdown, or null while none was reported. */
  reason: string | null;
  onClose(): void;
}

/** "Device powering off…" with the reason; two seconds later the app returns to the start page and the overlay closes. */
export function PowerOffOverlay({ reason, onClose }: PowerOffOverlayProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const where = useRef(location.pathname);
  where.current = location.pathname;
  useEffect(() => {
    if (reason === null) return undefined;
    const timer = setTimeout(() => {
      if (where.current !== '/') navigate('/');
      onClose();
    }, POWER_OFF_RETURN_MS);
    return () => clearTimeout(timer);
  }, [reason, navigate, onClose]);
  if (reason === null) return null;
  return (
    <div className="zuno-overlay" role="dialog" aria-modal="true">
      <div className="zuno-overlay__box">
        <p className="zuno-overlay__title">{t('shutdown.title')}</p>
        <p className="zuno-overlay__label">{t(shutdownReasonKey(reason))}</p>
      </div>
    </div>
  );
}

export interface FirmwareGateOverlayProps {
  /** The refusal text, or null while the connection is not refused. */
  refusal: string | null;
  /** Opens the firmware update; given only when an update route exists for the refusal and link. */
  onOpenUpdate?: (() => void | Promise<void>) | null;
  disconnect(): Promise<void>;
  returnToLauncher(): void;
}

/** "FIRMWARE INCOMPATIBLE" with the refusal text, the way to the update, and "BACK TO START". */
export function FirmwareGateOverlay({ refusal, onOpenUpdate, disconnect, returnToLauncher }: FirmwareGateOverlayProps) {
  const { t } = useTranslation();
  const [openError, setOpenError] = useState<string | null>(null);
  if (refusal === null) return null;
  const openUpdate = async () => {
    setOpenError(null);
    try {
      await onOpenUpdate?.();
    } catch (error) {
      setOpenError(error instanceof Error ? error.message : String(error));
    }
  };
  const back = async () => {
    try {
      await disconnect();
    } catch (error) {
      console.warn('[DSP] Disconnect before returning to launcher failed:', error);
    }
    returnToLauncher();
  };
  return (
    <div className="zuno-overlay" role="alertdialog" aria-modal="true">
      <div className="zuno-overlay__box">
        <p className="zuno-overlay__title">{t('pageOverlay.firmwareTitle')}</p>
        <p className="zuno-overlay__label">{refusal}</p>
        {openError && <p className="zuno-overlay__error">{openError}</p>}
        <div className="zuno-overlay__buttons">
          {onOpenUpdate && (
            <button type="button" onClick={() => void openUpdate()}>
              {t('pageOverlay.openUpdate')}
            </button>
          )}
          <button type="button" onClick={() => void back()}>
            {t('pageOverlay.backToStart')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Renders its page only in GUI developer mode, else goes to "/app". */
export function DeveloperGuard({ children }: { children?: ReactNode }) {
  const on = useGuiDevMode();
  return on ? <>{children}</> : <Navigate to="/app" replace />;
}

/** A retired route: goes to "/app". */
export function RetiredRoute() {
  return <Navigate to="/app" replace />;
}
