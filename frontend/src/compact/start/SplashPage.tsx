/** The splash: logo, name, progress and version; replaces itself with the launcher after 1.5 s. */
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { APP_VERSION } from '@/product';
import { Logo } from '@/compact/frame/NavBar';

export const SPLASH_MS = 1500;

export default function SplashPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  useEffect(() => {
    const timer = setTimeout(() => navigate('/launcher', { replace: true }), SPLASH_MS);
    return () => clearTimeout(timer);
  }, [navigate]);
  return (
    <div className="splash">
      <div className="splash-logo">
        <Logo />
      </div>
      <h1 className="splash-title">{t('mobile.splash.dspControl')}</h1>
      <div className="splash-progress" role="progressbar" aria-label={t('mobile.hydration.loading')}>
        <span style={{ animationDuration: `${SPLASH_MS}ms` }} />
      </div>
      <p className="splash-version">VERSION {APP_VERSION}</p>
    </div>
  );
}
