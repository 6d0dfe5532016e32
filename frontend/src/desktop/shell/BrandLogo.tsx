/** The brand logo of the launcher, the session page and the sidebar; clicks on it unlock developer mode. */
import { Waves } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useDevUnlock, useGuiDevMode } from '@/firmware';
import { PasswordDialog } from '@/desktop/dialogs/PasswordDialog';

export function BrandLogo({ className }: { className?: string }) {
  const { t } = useTranslation();
  const devMode = useGuiDevMode();
  const unlock = useDevUnlock();
  return (
    <>
      <button
        type="button"
        className={`zuno-logo ${className ?? ''}`}
        title={devMode ? t('settings.devMode') : undefined}
        onClick={unlock.onLogoClick}
      >
        <Waves aria-hidden="true" />
        <span>ZUNO</span>
      </button>
      {unlock.open && (
        <PasswordDialog
          group="devUnlock"
          error={unlock.error ? t('devUnlock.wrongPassword') : null}
          onSubmit={unlock.submit}
          onClose={unlock.close}
        />
      )}
    </>
  );
}
