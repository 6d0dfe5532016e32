/** Texts of the measurement captures of the guided run: routines, runner, spatial capture and simulator hand-off. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'rtaSuite.errors.capture.virtualGroupAckTimeout': 'The virtual ZUNO LAB simulator did not confirm the group sum.',
    'rtaSuite.errors.capture.virtualProcessingAckTimeout':
      'The virtual ZUNO LAB simulator did not confirm the processing generation.',
    'rtaSuite.errors.capture.signalStopUnconfirmed': 'RTA cleanup could not confirm the signal generator stopped: {{detail}}',
    'rtaSuite.errors.capture.fftStopUnconfirmed': 'RTA cleanup could not confirm the FFT stream stopped: {{detail}}',
    'rtaSuite.errors.capture.audioStopUnconfirmed': 'RTA cleanup could not confirm the audio capture stopped: {{detail}}',
  },
  de: {
    'rtaSuite.errors.capture.virtualGroupAckTimeout': 'Der virtuelle ZUNO-LAB-Simulator hat die Gruppensumme nicht bestätigt.',
    'rtaSuite.errors.capture.virtualProcessingAckTimeout':
      'Der virtuelle ZUNO-LAB-Simulator hat die Verarbeitungsgeneration nicht bestätigt.',
    'rtaSuite.errors.capture.signalStopUnconfirmed':
      'Die RTA-Aufräumung konnte nicht bestätigen, dass der Signalgenerator gestoppt ist: {{detail}}',
    'rtaSuite.errors.capture.fftStopUnconfirmed':
      'Die RTA-Aufräumung konnte nicht bestätigen, dass der FFT-Datenstrom gestoppt ist: {{detail}}',
    'rtaSuite.errors.capture.audioStopUnconfirmed':
      'Die RTA-Aufräumung konnte nicht bestätigen, dass die Audioaufnahme gestoppt ist: {{detail}}',
  },
});
