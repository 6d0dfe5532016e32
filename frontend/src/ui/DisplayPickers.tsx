/**
 * Pickers of the look of every window: theme, interface size and language.
 * Each choice applies at once and is stored for every window.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isUiLanguage, setLanguage, UI_LANGUAGES, type UiLanguage } from '@/i18n';
import { DESKTOP_THEME_CHOICES, setTheme, watchTheme } from '@/styles';
import { UiScalePicker } from './UiScalePicker';
import './uiScalePicker.css';

/** The names of the languages, each in its own language (never translated). */
export const LANGUAGE_NAMES: Readonly<Record<UiLanguage, string>> = Object.freeze({ en: 'ENGLISH', de: 'DEUTSCH' });

function currentTheme(): string {
  return (typeof document === 'undefined' ? null : document.documentElement.getAttribute('data-theme')) ?? 'dark';
}

function ChoiceRow<T extends string>({
  label,
  choices,
  value,
  onChoose,
  testId,
}: {
  label: string;
  choices: readonly { id: T; name: string }[];
  value: T;
  onChoose(id: T): void;
  testId: string;
}) {
  return (
    <div className="zuno-choice-row" role="radiogroup" aria-label={label} data-testid={testId}>
      {choices.map((c) => (
        <button
          key={c.id}
          type="button"
          role="radio"
          aria-checked={c.id === value}
          className={`zuno-ui-scale-picker__btn zuno-choice-row__btn${c.id === value ? ' is-active' : ''}`}
          onClick={() => onChoose(c.id)}
        >
          {c.name}
        </button>
      ))}
    </div>
  );
}

export function ThemePicker() {
  const { t } = useTranslation();
  const [theme, setShown] = useState(currentTheme);
  useEffect(() => watchTheme(() => setShown(currentTheme())), []);
  const choices = DESKTOP_THEME_CHOICES.map((c) => ({
    id: c.id ?? 'dark',
    name: t(`app.pageWords.theme.${c.id ?? 'dark'}`),
  }));
  return (
    <ChoiceRow
      label={t('settings.theme')}
      choices={choices}
      value={theme}
      onChoose={(id) => setTheme(id)}
      testId="theme-picker"
    />
  );
}

export function LanguagePicker() {
  const { t, i18n } = useTranslation();
  const value: UiLanguage = isUiLanguage(i18n.language) ? i18n.language : 'en';
  const choices = UI_LANGUAGES.map((id) => ({ id, name: LANGUAGE_NAMES[id] }));
  return (
    <ChoiceRow
      label={t('settings.language')}
      choices={choices}
      value={value}
      onChoose={(id) => void setLanguage(id, i18n)}
      testId="language-picker"
    />
  );
}

/** The three pickers with their headings, as the settings pages show them. */
export function DisplaySettings() {
  const { t } = useTranslation();
  return (
    <div className="zuno-display-settings">
      <section>
        <h4>{t('settings.theme')}</h4>
        <ThemePicker />
      </section>
      <section>
        <h4>{t('settings.uiSize')}</h4>
        <UiScalePicker />
      </section>
      <section>
        <h4>{t('settings.language')}</h4>
        <LanguagePicker />
      </section>
    </div>
  );
}
