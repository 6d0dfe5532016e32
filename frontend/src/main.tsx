import './styles/index.css';
import { boot } from './app/boot';
import { composeWindow } from './app/composition';
import { detectLanguage, isUiLanguage, loadLanguage, primaryLanguage } from '@/i18n';

// Inside the desktop application the shell's bridge is present before any
// page script runs; the composition installs it first.
const composition = composeWindow();
const rootElement = document.getElementById('root');
// The first render waits for the start language's texts (a chunk of their
// own), so no key shows in their place; without them it shows the keys.
const language = primaryLanguage(detectLanguage());
const texts = isUiLanguage(language) ? loadLanguage(language) : Promise.resolve();
void texts
  .catch((error: unknown) => console.error('The texts of the language failed to load:', error))
  .then(() => {
    if (rootElement) boot(rootElement, composition);
  });
