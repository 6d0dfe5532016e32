/**
 * A session window's first page: connects the window to the target in its
 * route, names the window after the device and moves on to the family's
 * pages; after a failure it says why and offers a retry, the updater where
 * that helps, and the way back to the launcher.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError, failureText } from '@/i18n/errors';
import { useLocation, useNavigate } from 'react-router-dom';
import { DeviceFamily } from '@/catalog';
import {
  connectErrorText,
  getFamilyPlugins,
  type DeviceFirmwareRefusal,
  currentEndpoint,
  endpointForNode,
  listEndpoints,
  PLACEHOLDER_ENDPOINT_ID,
  setActiveEndpoint,
  subscribeSessions,
} from '@/sessions';
import { modelFirmwareKey } from '@/firmware';
import { PRODUCT_NAME } from '@/product';
import { connectTargetLabel, decodeConnectTarget } from '@/desktop/connectTarget';
import { connectionController, type ConnectionController } from '@/desktop/connection/controller';
import { BrandLogo } from '@/desktop/shell/BrandLogo';
import { refusalText, updaterHelps } from '@/desktop/shell/refusalText';
import { backToLauncher, isWindowed, openToolWindow, setWindowTitle, updateRoute } from '@/desktop/windowFamilies';
import { connectToTarget } from './connectTarget';
import { rememberSessionTarget } from './reloadedSession';

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The last firmware refusal of the first family session that has one. */
const lastFirmwareRefusal = (): DeviceFirmwareRefusal | null => {
  for (const plugin of getFamilyPlugins()) {
    const refusal = plugin.firmware?.refusals?.last() ?? null;
    if (refusal) return refusal;
  }
  return null;
};

export interface SessionPageProps {
  controller?: ConnectionController;
  /** The last firmware refusal of a family's session. */
  lastRefusal?: () => DeviceFirmwareRefusal | null;
}

/** How long a window opened for one node of a chain waits for that node to appear. */
const LINKED_NODE_WAIT_MS = 15000;

export function SessionPage({
  controller = connectionController,
  lastRefusal = lastFirmwareRefusal,
}: SessionPageProps) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const { search } = useLocation();
  const target = useMemo(() => decodeConnectTarget(search.startsWith('?') ? search.slice(1) : search), [search]);
  const [attempt, setAttempt] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [refusal, setRefusal] = useState<DeviceFirmwareRefusal | null>(null);
  const [connecting, setConnecting] = useState(false);
  const ran = useRef(-1);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!target || ran.current === attempt) return;
    ran.current = attempt;
    setConnecting(true);
    const label = connectTargetLabel(target);
    connectToTarget(controller, target).then(
      () => {
        if (!mounted.current) return;
        const nameWindow = () => {
          const active = currentEndpoint();
          const name =
            target.kind === 'linked' && target.view === 'chain'
              ? label
              : active.endpointId === PLACEHOLDER_ENDPOINT_ID
                ? label
                : active.displayName || label;
          void setWindowTitle(`${PRODUCT_NAME} — ${name}`);
        };
        const wanted = target.kind === 'linked' ? target.endpointId : undefined;
        if (wanted) {
          // The node this window was opened for; a slave may join the chain a moment after the link.
          const show = () => {
            const node = endpointForNode(wanted, listEndpoints());
            if (!node) return false;
            setActiveEndpoint(node.endpointId);
            nameWindow();
            return true;
          };
          if (!show()) {
            const stop = subscribeSessions(() => {
              if (show()) done();
            });
            const timer = setTimeout(() => done(), LINKED_NODE_WAIT_MS);
            const done = () => {
              stop();
              clearTimeout(timer);
            };
          }
        }
        nameWindow();
        rememberSessionTarget(search);
        navigate(target.kind === 'linked' && target.view === 'chain' ? '/chain' : '/app', { replace: true });
      },
      (e: unknown) => {
        console.error('[Session] connect failed:', e);
        if (!mounted.current) return;
        const last = lastRefusal();
        setRefusal(last && last.message === messageOf(e) ? last : null);
        const known = connectErrorText(e);
        setError(known ? t(known.key, known.params ?? {}) : describeError(e, i18n));
        setConnecting(false);
      },
    );
  }, [target, attempt, controller, navigate, lastRefusal, search, t, i18n]);

  const back = () => void backToLauncher((to, opts) => navigate(to, opts));
  const serialTarget = target?.kind === 'serial' || target?.kind === 'manual';
  const openUpdater = async () => {
    const route = updateRoute(modelFirmwareKey(refusal?.model) ?? undefined);
    try {
      if (isWindowed()) await openToolWindow('update', route);
      else navigate(route);
    } catch (e) {
      setError(failureText('app.failure.openWindow', e, {}, i18n));
    }
  };

  let body;
  if (!target) {
    body = (
      <p className="zuno-error" role="alert">
        {t('session.badTarget')}
      </p>
    );
  } else if (error !== null) {
    const label = connectTargetLabel(target);
    const text = refusal ? refusalText(refusal, !serialTarget, (k, p) => t(k, p ?? {})) : error;
    body = (
      <>
        <h2 className="zuno-session__header">{t('session.failed')}</h2>
        <p className="zuno-error" role="alert">
          {label}: {text}
        </p>
      </>
    );
  } else {
    body = (
      <p className="zuno-session__status" role="status">
        {t('session.connecting', { name: connectTargetLabel(target) })}
      </p>
    );
  }

  return (
    <div
      className="zuno-launcher zuno-session"
      data-family={target && 'family' in target ? target.family : DeviceFamily.Unknown}
    >
      <header className="zuno-launcher__head">
        <BrandLogo />
      </header>
      <section className="zuno-launcher__body">{body}</section>
      <footer className="zuno-launcher__foot">
        {target && error !== null && updaterHelps(refusal, serialTarget) && (
          <button type="button" className="zuno-btn" onClick={() => void openUpdater()}>
            {t('session.openUpdater')}
          </button>
        )}
        {target && error !== null && !connecting && (
          <button
            type="button"
            className="zuno-btn zuno-btn--primary"
            onClick={() => {
              setError(null);
              setRefusal(null);
              setAttempt((n) => n + 1);
            }}
          >
            {t('session.retry')}
          </button>
        )}
        <button type="button" className="zuno-btn" onClick={back}>
          {t('session.backToLauncher')}
        </button>
      </footer>
    </div>
  );
}
