/** Texts of the measurement and tuning suite. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'rtaSuite.errors.internal': 'Internal error: {{detail}}',
  },
  de: {
    'rtaSuite.errors.internal': 'Interner Fehler: {{detail}}',
  },
});
