/** Texts of the measurement suite's review screens: the verdicts of the timing analysis's inversion proof. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'app.rtaSuite.timingModal.proofVerdict.confirmed': 'confirmed',
    'app.rtaSuite.timingModal.proofVerdict.ok': 'plausible',
    'app.rtaSuite.timingModal.proofVerdict.warn': 'weak',
  },
  de: {
    'app.rtaSuite.timingModal.proofVerdict.confirmed': 'bestätigt',
    'app.rtaSuite.timingModal.proofVerdict.ok': 'plausibel',
    'app.rtaSuite.timingModal.proofVerdict.warn': 'schwach',
  },
});
