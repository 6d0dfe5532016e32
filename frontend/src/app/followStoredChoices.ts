/**
 * Language, theme and interface size are stored for every window: when
 * another window changes one of them, this window follows at once.
 */
import { i18n, isUiLanguage, LANGUAGE_STORAGE_KEY, type Translator } from '@/i18n';
import { setTheme, THEME_STORAGE_KEY } from '@/styles';
import { DENSITY_STORAGE_KEY, isDensity, setDensity } from '@/ui';

/** Follows the choices other windows store; returns the function that stops. */
export function followStoredChoices(win: Window = window, translator: Translator = i18n): () => void {
  const onStorage = (e: StorageEvent) => {
    if (e.key === LANGUAGE_STORAGE_KEY && isUiLanguage(e.newValue) && translator.language !== e.newValue)
      void translator.changeLanguage(e.newValue);
    // Applying only: the other window already stored the value.
    if (e.key === THEME_STORAGE_KEY) setTheme(e.newValue || null, null);
    if (e.key === DENSITY_STORAGE_KEY && isDensity(e.newValue)) setDensity(e.newValue, null);
  };
  win.addEventListener('storage', onStorage);
  return () => win.removeEventListener('storage', onStorage);
}
