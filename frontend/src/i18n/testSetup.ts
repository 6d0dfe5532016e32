/**
 * Tests start with every text area of both languages in the page's
 * translator, as a page has them once it has shown each part in each language.
 */
import { loadAllTextAreas, loadLanguage, UI_LANGUAGES } from './index';

await Promise.all(UI_LANGUAGES.map((language) => loadLanguage(language)));
await loadAllTextAreas();
