/**
 * Failures of the guided measurement flow itself that reach the operator:
 * what the hub's error panel shows for an error that carries one of these
 * keys (its English words stay the message for the log).
 */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'app.rtaSuite.guided.error.polarityTakeUnknown':
      'The polarity take “{{take}}” is not part of this polarity check. Start the polarity check again.',
    'app.rtaSuite.guided.error.virtualOutputMissing':
      'Output {{output}} is not available on the amplifier, so the virtual measurement cannot follow its settings.',
  },
  de: {
    'app.rtaSuite.guided.error.polarityTakeUnknown':
      'Die Polaritätsaufnahme „{{take}}“ gehört nicht zu dieser Polaritätsprüfung. Starten Sie die Polaritätsprüfung neu.',
    'app.rtaSuite.guided.error.virtualOutputMissing':
      'Ausgang {{output}} ist am Verstärker nicht verfügbar; die virtuelle Messung kann seinen Einstellungen nicht folgen.',
  },
});
