/**
 * A session window keeps its device target for the life of the window, so
 * that a reload (which loses every live link of the page) re-attaches to the
 * device, or, for a simulated device whose state went with the page, says
 * that the session ended and offers the ways on.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { listEndpoints } from '@/sessions';
import { Modal } from '@/ui';
import { decodeConnectTarget, type ConnectTarget } from '@/desktop/connectTarget';
import { backToLauncher, windowContext, windowRole } from '@/desktop/windowFamilies';

export const SESSION_TARGET_KEY = 'zuno-session-target';

type TargetStore = Pick<Storage, 'getItem' | 'setItem'>;

function windowStorage(): TargetStore | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

/** Remembers the query of the target this window connected to (per window, survives a reload). */
export function rememberSessionTarget(query: string, storage: TargetStore | null = windowStorage()): void {
  try {
    storage?.setItem(SESSION_TARGET_KEY, query.startsWith('?') ? query.slice(1) : query);
  } catch {
    // Without storage a reload ends the session, which the guard then says.
  }
}

export function rememberedSessionTarget(
  storage: TargetStore | null = windowStorage(),
): { query: string; target: ConnectTarget } | null {
  let query: string | null = null;
  try {
    query = storage?.getItem(SESSION_TARGET_KEY) ?? null;
  } catch {
    query = null;
  }
  const target = query ? decodeConnectTarget(query) : null;
  return query && target ? { query, target } : null;
}

export type ReloadPlan =
  { kind: 'none' } | { kind: 'reattach'; route: string } | { kind: 'ended'; restart: string | null };

/** What a page load in this window does: nothing, re-attach through the session page, or say the session ended. */
export function planAfterLoad(options: {
  role: string;
  pathname: string;
  sessionsOpen: boolean;
  remembered: { query: string; target: ConnectTarget } | null;
}): ReloadPlan {
  if (options.role !== 'session' || options.pathname === '/session' || options.sessionsOpen) return { kind: 'none' };
  const remembered = options.remembered;
  if (!remembered) return { kind: 'ended', restart: null };
  const route = `/session?${remembered.query}`;
  // A simulated device lived in the page: the reload took its state along.
  return remembered.target.kind === 'demo' ? { kind: 'ended', restart: route } : { kind: 'reattach', route };
}

/** Mounted once per window: acts on a reload of a session window that lost its device. */
export function ReloadedSessionGuard() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [plan, setPlan] = useState<ReloadPlan>({ kind: 'none' });
  useEffect(() => {
    const ctx = windowContext();
    const next = planAfterLoad({
      role: windowRole(ctx?.label ?? null),
      pathname,
      sessionsOpen: listEndpoints().length > 0,
      remembered: rememberedSessionTarget(),
    });
    if (next.kind === 'reattach') navigate(next.route, { replace: true });
    else setPlan(next);
    // Only the page load decides; later navigation inside the window is the pages' own.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  if (plan.kind !== 'ended') return null;
  const back = () => void backToLauncher((to, opts) => navigate(to, opts));
  return (
    <Modal
      title={t('app.session.endedTitle')}
      closeLabel={t('session.backToLauncher')}
      onClose={back}
      footer={
        <>
          <button type="button" className="zuno-btn" onClick={back}>
            {t('session.backToLauncher')}
          </button>
          {plan.restart && (
            <button
              type="button"
              className="zuno-btn zuno-btn--primary"
              onClick={() => {
                setPlan({ kind: 'none' });
                navigate(plan.restart!, { replace: true });
              }}
            >
              {t('app.session.restartDemo')}
            </button>
          )}
        </>
      }
    >
      <p role="alert">{t(plan.restart ? 'app.session.endedDemo' : 'app.session.ended')}</p>
    </Modal>
  );
}
