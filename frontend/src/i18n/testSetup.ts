/**
 * Tests start with both languages' tables in the page's translator, as a
 * page has them once it has shown each language.
 */
import { loadLanguage, UI_LANGUAGES } from './index';

await Promise.all(UI_LANGUAGES.map((language) => loadLanguage(language)));
