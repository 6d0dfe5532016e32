/** Texts of the guided run's later stages: the timing captures and the final verification. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const TEXTS = defineTexts({
  en: {
    'rtaSuite.guided.captureName.timing': '{{label}} timing, position {{position}}',
    'rtaSuite.guided.captureName.final': '{{label}} final check',
    'rtaSuite.guided.error.subNeedsLoopback':
      'The subwoofer timing needs the electrical loopback as its reference. Check the loopback cable and channel.',
    'rtaSuite.guided.error.phaseNeedsTimingReference':
      'This timing capture has no usable timing reference. Check the loopback cable and channel.',
    'rtaSuite.guided.error.finalPhaseIncomplete': 'The final check sweep brought no phase data.',
    'rtaSuite.guided.error.eqHardwareChangedDuringTiming':
      'The EQ of {{label}} changed on the amplifier during the timing measurement.',
    'rtaSuite.guided.error.verifyEqHardwareChanged':
      'The EQ of {{label}} on the amplifier is no longer what the timing write left there.',
    'rtaSuite.guided.verify.overrideOffered':
      'The final check missed the tolerance three times. The written timing stays on the amplifier: keep the result anyway, skip the check, or measure the timing again.',
    'rtaSuite.guided.rerunPreparing': 'Writing the previewed EQ again before the step is repeated…',
    'rtaSuite.guided.error.crossoverPlanNeedsSpeakers':
      'The crossover plan needs the speaker types of the selected outputs. Assign them on the speaker page first.',
  },
  de: {
    'rtaSuite.guided.captureName.timing': '{{label}} Laufzeit, Position {{position}}',
    'rtaSuite.guided.captureName.final': '{{label}} Abschlussprüfung',
    'rtaSuite.guided.error.subNeedsLoopback':
      'Die Laufzeit des Subwoofers braucht den elektrischen Loopback als Bezug. Prüfen Sie Loopback-Kabel und -Kanal.',
    'rtaSuite.guided.error.phaseNeedsTimingReference':
      'Diese Laufzeitmessung hat keinen brauchbaren Zeitbezug. Prüfen Sie Loopback-Kabel und -Kanal.',
    'rtaSuite.guided.error.finalPhaseIncomplete': 'Der Sweep der Abschlussprüfung lieferte keine Phasendaten.',
    'rtaSuite.guided.error.eqHardwareChangedDuringTiming':
      'Der EQ von {{label}} wurde während der Laufzeitmessung am Verstärker geändert.',
    'rtaSuite.guided.error.verifyEqHardwareChanged':
      'Der EQ von {{label}} am Verstärker entspricht nicht mehr dem, was das Schreiben der Laufzeiten dort hinterließ.',
    'rtaSuite.guided.verify.overrideOffered':
      'Die Abschlussprüfung hat die Toleranz dreimal verfehlt. Die geschriebenen Laufzeiten bleiben auf dem Verstärker: Ergebnis trotzdem übernehmen, Prüfung überspringen oder die Laufzeiten neu messen.',
    'rtaSuite.guided.rerunPreparing': 'Der vorgeschaute EQ wird vor der Wiederholung des Schritts erneut geschrieben…',
    'rtaSuite.guided.error.crossoverPlanNeedsSpeakers':
      'Der Frequenzweichenplan braucht die Lautsprechertypen der gewählten Ausgänge. Weisen Sie diese zuerst auf der Lautsprecherseite zu.',
  },
});

export default TEXTS;

/** The keys of this table as prefix groups. */
export const GUIDED_STAGES_TEXT_KEY_GROUPS = textKeyGroups(TEXTS);
