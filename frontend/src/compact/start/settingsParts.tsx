/** Pieces of the launcher's settings: the language buttons and the privacy link. */
import { useTranslation } from 'react-i18next';
import { Button } from '@/compact/controls/buttons';

export const LANGUAGE_KEY = 'zuno-language';

/** The privacy pages; this build is not given their addresses, so the link says so. */
export const PRIVACY_PAGES: Readonly<{ en: string | null; de: string | null }> = Object.freeze({ en: null, de: null });

export function LanguageButtons() {
  const { i18n } = useTranslation();
  const choose = (lang: 'en' | 'de') => {
    void i18n.changeLanguage(lang);
    try {
      localStorage.setItem(LANGUAGE_KEY, lang);
    } catch {
      /* the choice holds for this run */
    }
  };
  const current = i18n.language.startsWith('de') ? 'de' : 'en';
  return (
    <div className="pills">
      <Button size="small" selected={current === 'en'} onClick={() => choose('en')}>
        ENGLISH
      </Button>
      <Button size="small" selected={current === 'de'} onClick={() => choose('de')}>
        DEUTSCH
      </Button>
    </div>
  );
}

export function PrivacyLink() {
  const { t, i18n } = useTranslation();
  const url = i18n.language.startsWith('de') ? PRIVACY_PAGES.de : PRIVACY_PAGES.en;
  if (!url) {
    return (
      <>
        <Button size="small" variant="ghost" disabled title={t('mobile.launcher.privacyUnset')}>
          {t('mobile.launcher.privacyLink')}
        </Button>
        <p className="note">{t('mobile.launcher.privacyUnset')}</p>
      </>
    );
  }
  return (
    <a className="btn btn-ghost btn-small" href={url} target="_blank" rel="noopener noreferrer">
      {t('mobile.launcher.privacyLink')}
    </a>
  );
}
