/** The splash: logo, name, progress and version; replaces itself with the launcher after 1.5 s. */
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { APP_VERSION } from '@/product';
import { Logo } from '@/compact/frame/NavBar';

export const SPLASH_MS = 1500;

/** A splash: logo, title, an optional progress bar and a line; after `ms` it replaces itself with `to`. */
export function Splash({
  title,
  line,
  to,
  ms,
  progress,
}: {
  title: string;
  line: string;
  to: string;
  ms: number;
  progress?: boolean;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  useEffect(() => {
    const timer = setTimeout(() => navigate(to, { replace: true }), ms);
    return () => clearTimeout(timer);
  }, [navigate, to, ms]);
  return (
    <div className="splash">
      <div className="splash-logo">
        <Logo />
      </div>
      <h1 className="splash-title">{title}</h1>
      {progress && (
        <div className="splash-progress" role="progressbar" aria-label={t('mobile.hydration.loading')}>
          <span style={{ animationDuration: `${ms}ms` }} />
        </div>
      )}
      <p className="splash-version">{line}</p>
    </div>
  );
}

export default function SplashPage() {
  const { t } = useTranslation();
  return (
    <Splash
      title={t('mobile.splash.dspControl')}
      line={`VERSION ${APP_VERSION}`}
      to="/launcher"
      ms={SPLASH_MS}
      progress
    />
  );
}
