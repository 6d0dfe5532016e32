/** The page navigation: a left slot (home by default), the title, a right slot (the logo by default), then the DSP switcher. */
import { createContext, useContext, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { useCompactUi } from '@/compact/state/uiStore';

/** The DSP switcher the app root puts under every nav bar. */
export const NavSwitcherContext = createContext<(() => ReactNode) | null>(null);

export function Logo() {
  return (
    <svg className="logo" viewBox="0 0 48 16" width={48} height={16} aria-hidden="true">
      <path d="M2 3h10L2 13h10M16 3v6a4 4 0 0 0 8 0V3M28 13V3l8 10V3M40 8a4 5 0 1 0 8 0a4 5 0 1 0-8 0" />
    </svg>
  );
}

export function HomeButton({ homePath }: { homePath?: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { connection } = useCompactUi();
  const target = homePath ?? (connection === 'connected' ? '/home' : '/launcher');
  return (
    <button type="button" className="nav-btn" aria-label={t('mobile.nav.goHome')} onClick={() => navigate(target)}>
      <svg viewBox="0 0 24 24" width={22} height={22} aria-hidden="true">
        <path d="M3 11l9-8 9 8v10h-6v-6H9v6H3z" />
      </svg>
    </button>
  );
}

/** Navigates to `to`, or one step back without it. */
export function BackButton({ to }: { to?: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <button
      type="button"
      className="nav-btn"
      aria-label={t('mobile.nav.back')}
      onClick={() => (to ? navigate(to) : navigate(-1))}
    >
      <svg viewBox="0 0 24 24" width={22} height={22} aria-hidden="true">
        <path d="M15 4l-8 8 8 8" />
      </svg>
    </button>
  );
}

export function NavBar({
  title,
  left,
  right,
  homePath,
}: {
  title?: ReactNode;
  left?: ReactNode;
  right?: ReactNode;
  homePath?: string;
}) {
  const switcher = useContext(NavSwitcherContext);
  return (
    <>
      <nav className="navbar">
        <div className="navbar-left">{left ?? <HomeButton homePath={homePath} />}</div>
        <h1 className="navbar-title">{title}</h1>
        <div className="navbar-right">{right ?? <Logo />}</div>
      </nav>
      {switcher?.()}
    </>
  );
}
