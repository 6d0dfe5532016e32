/** Pieces of the settings pages: the language buttons, the theme tiles and the privacy link. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { COMPACT_THEME_CHOICES, setTheme, watchTheme } from '@/styles';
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
      {/* eslint-disable-next-line zuno/no-literal-text -- each language is named in its own language */}
      <Button size="small" selected={current === 'en'} onClick={() => choose('en')}>
        ENGLISH
      </Button>
      {/* eslint-disable-next-line zuno/no-literal-text -- each language is named in its own language */}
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
        <Button size="small" variant="ghost" disabled title={t('app.mobile.launcher.privacyUnset')}>
          {t('mobile.launcher.privacyLink')}
        </Button>
        <p className="note">{t('app.mobile.launcher.privacyUnset')}</p>
      </>
    );
  }
  return (
    <a className="btn btn-ghost btn-small" href={url} target="_blank" rel="noopener noreferrer">
      {t('mobile.launcher.privacyLink')}
    </a>
  );
}

const currentTheme = (): string => document.documentElement.getAttribute('data-theme') ?? '';

/** The theme tiles; choosing one sets the document's theme and keeps it (the default theme keeps nothing). */
export function ThemeTiles() {
  const [theme, setShown] = useState(currentTheme);
  useEffect(() => watchTheme(() => setShown(currentTheme())), []);
  return (
    <div className="theme-tiles">
      {COMPACT_THEME_CHOICES.map((c) => (
        <button
          key={c.name}
          type="button"
          className={`theme-tile${(c.id ?? '') === theme ? ' is-selected' : ''}`}
          aria-pressed={(c.id ?? '') === theme}
          onClick={() => setTheme(c.id)}
        >
          <span className="theme-swatch" style={{ background: c.swatch }} />
          {c.name}
        </button>
      ))}
    </div>
  );
}
