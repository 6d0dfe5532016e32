import './styles/index.css';
import { boot } from './app/boot';
import { loadShell } from './app/App';
import { composeWindow } from './app/composition';
import { detectLanguage, isUiLanguage, loadLanguage, primaryLanguage } from '@/i18n';

// Inside the desktop application the shell's bridge is present before any
// page script runs; the composition installs it first.
const composition = composeWindow();
const rootElement = document.getElementById('root');
// The first render waits for the start language's texts (a chunk of their
// own), so no key shows in their place, and for the shell's modules, so no
// loading fallback shows before it; either failing, the page starts without.
const language = primaryLanguage(detectLanguage());
const texts = isUiLanguage(language) ? loadLanguage(language) : Promise.resolve();
const shell = loadShell();
void Promise.all([
  texts.catch((error: unknown) => console.error('The texts of the language failed to load:', error)),
  shell.catch((error: unknown) => console.error('The shell failed to load:', error)),
]).then(([, loadedShell]) => {
  if (rootElement) boot(rootElement, { ...composition, loadedShell: loadedShell ?? undefined });
});
