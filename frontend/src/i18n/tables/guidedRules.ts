/** Texts of the guided flow's rules and steps: quality levels, the final check, timing solves, writes. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const TEXTS = defineTexts({
  en: {
    'rtaSuite.guided.xo.qVeryStrict': 'Very strict',
    'rtaSuite.guided.xo.qStrict': 'Strict',
    'rtaSuite.guided.xo.qBalanced': 'Balanced',
    'rtaSuite.guided.xo.qFlexible': 'Flexible',
    'rtaSuite.guided.xo.qBaseline': 'Baseline',
    'rtaSuite.guided.quality.threshold': '{{score}} % threshold',
    'rtaSuite.guided.quality.belowBaseline': 'Below baseline (operator approval needed)',
    'rtaSuite.guided.channel.numbered': 'Channel {{channel}}',
    'rtaSuite.guided.verify.outOfTol':
      '{{prefix}}Final check at{{transition}} is outside tolerance{{score}}{{hints}}. Measure delay/polarity on this transition again.',
    'rtaSuite.guided.verify.transition': 'Transition {{id}}',
    'rtaSuite.guided.verify.handoff': ' handoff {{id}}',
    'rtaSuite.guided.verify.score': ' (score {{score}})',
    'rtaSuite.guided.verify.dip': 'dip to {{db}} dB',
    'rtaSuite.guided.verify.p90': 'P90 phase {{deg}}°',
    'rtaSuite.guided.verify.stateMismatch':
      '{{prefix}}DSP state and the final measurement do not match{{channel}}{{field}}. Run the timing step again.',
    'rtaSuite.guided.verify.failedReason': '{{prefix}}Final check failed: {{reason}}',
    'rtaSuite.guided.verify.unevaluated': '{{prefix}}The final check could not be scored. Please measure timing again.',
  },
  de: {
    'rtaSuite.guided.xo.qVeryStrict': 'Sehr streng',
    'rtaSuite.guided.xo.qStrict': 'Streng',
    'rtaSuite.guided.xo.qBalanced': 'Ausgewogen',
    'rtaSuite.guided.xo.qFlexible': 'Flexibel',
    'rtaSuite.guided.xo.qBaseline': 'Grundniveau',
    'rtaSuite.guided.quality.threshold': '{{score}} %-Schwelle',
    'rtaSuite.guided.quality.belowBaseline': 'Unter Grundniveau (Freigabe durch den Bediener nötig)',
    'rtaSuite.guided.channel.numbered': 'Kanal {{channel}}',
    'rtaSuite.guided.verify.outOfTol':
      '{{prefix}}Schlusskontrolle am{{transition}} liegt außerhalb der Toleranz{{score}}{{hints}}. Laufzeit/Polarität an diesem Übergang erneut messen.',
    'rtaSuite.guided.verify.transition': 'Übergang {{id}}',
    'rtaSuite.guided.verify.handoff': ' Übergang {{id}}',
    'rtaSuite.guided.verify.score': ' (Wertung {{score}})',
    'rtaSuite.guided.verify.dip': 'Einbruch bis {{db}} dB',
    'rtaSuite.guided.verify.p90': 'P90-Phase {{deg}}°',
    'rtaSuite.guided.verify.stateMismatch':
      '{{prefix}}DSP-Zustand und Schlussmessung passen nicht zusammen{{channel}}{{field}}. Den Laufzeitschritt erneut ausführen.',
    'rtaSuite.guided.verify.failedReason': '{{prefix}}Schlusskontrolle fehlgeschlagen: {{reason}}',
    'rtaSuite.guided.verify.unevaluated':
      '{{prefix}}Die Schlusskontrolle konnte nicht bewertet werden. Bitte die Laufzeit erneut messen.',
  },
});

/** The keys of this table, for the manifest. */
export const GUIDED_RULES_TEXT_KEY_GROUPS = textKeyGroups(TEXTS);

export default TEXTS;
