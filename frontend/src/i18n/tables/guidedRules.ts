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
    'rtaSuite.guided.solve.subAttaching': 'Attaching the subwoofer…',
    'rtaSuite.guided.solve.preparingCrossover': 'Preparing the crossover search…',
    'rtaSuite.guided.solve.readingImpulsePeaks': 'Reading the impulse peaks…',
    'rtaSuite.guided.solve.subStaysReference': 'The front stays the reference; only the subwoofer moves',
    'rtaSuite.guided.solve.bindingConstraints': 'Binding the crossover windows and locks',
    'rtaSuite.guided.solve.impulsePreviewNote':
      'Arrival times from the direct impulse peaks, referenced to the loopback',
    'rtaSuite.guided.solve.frontCrossover': 'Solving the front crossovers…',
    'rtaSuite.guided.solve.subTtReason': 'Subwoofer attach failed: {{reason}}',
    'rtaSuite.guided.solve.subOnlyNote': 'Subwoofer attached; the front timing is unchanged',
    'rtaSuite.guided.solve.directPeaksReady': 'Direct impulse peaks read',
    'rtaSuite.guided.solve.directPeaksTrace': '{{reliable}} of {{total}} direct peaks reliable',
    'rtaSuite.guided.solve.qualityGate': '{{prefix}}: quality gate {{score}} % ({{mode}})',
    'rtaSuite.guided.solve.wholeSystemPrefix': 'Whole system',
    'rtaSuite.guided.solve.modeStrict': 'strict',
    'rtaSuite.guided.solve.modeOperator': 'operator',
    'rtaSuite.guided.solve.fallbackCandidateFound': 'Candidate found at the {{score}} % quality gate',
    'rtaSuite.guided.solve.operatorCandidateFound': 'Only a candidate below the baseline was found ({{pct}} %)',
    'rtaSuite.guided.solve.noSafeSolution': 'No safe timing solution: {{reason}}',
    'rtaSuite.guided.solve.noCandidate': 'no candidate',
    'rtaSuite.guided.solve.crossoverDone': 'Crossover and timing solved',
    'rtaSuite.guided.solve.fullChainDone': 'Whole chain solved',
    'rtaSuite.guided.error.timingIncomplete': 'Every selected speaker needs a timing measurement first',
    'rtaSuite.guided.error.subNeedsImpulseFirst':
      'Solve the front timing from the impulses before attaching the subwoofer',
    'rtaSuite.guided.error.subTtFailed': 'The subwoofer could not be attached: {{reason}}',
    'rtaSuite.guided.error.unreliableImpulseChannels':
      'The direct impulse peak is unreliable for: {{channels}}. Measure these speakers again.',
    'rtaSuite.guided.error.unreliableImpulseAfterRemeasure':
      'Still unreliable after measuring again: {{channels}}; estimating from the handoff phase',
    'rtaSuite.guided.error.delayChannel': '{{channel}} ({{delay}} ms)',
    'rtaSuite.guided.error.timingDelayBeyondDevice':
      'The timing needs more delay than the amplifier can hold: {{channels}}; at most {{max}} ms is possible. Nothing was written. Check the microphone position and the speaker assignment, then measure timing again.',
    'rtaSuite.guided.error.timingSolveException': 'The timing solve stopped: {{message}}',
    'rtaSuite.guided.timing.estimateFailed': '{{channel}}: the delay could not be estimated ({{reason}})',
    'rtaSuite.guided.timing.estimatedDelay': '{{channel}}: delay estimated from the handoff phase ({{confidence}})',
    'rtaSuite.guided.timing.estimateConfidence.high': 'high confidence',
    'rtaSuite.guided.timing.estimateConfidence.low': 'low confidence',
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
    'rtaSuite.guided.solve.subAttaching': 'Subwoofer wird angebunden…',
    'rtaSuite.guided.solve.preparingCrossover': 'Weichensuche wird vorbereitet…',
    'rtaSuite.guided.solve.readingImpulsePeaks': 'Impulsspitzen werden gelesen…',
    'rtaSuite.guided.solve.subStaysReference': 'Die Front bleibt Referenz; nur der Subwoofer wird verschoben',
    'rtaSuite.guided.solve.bindingConstraints': 'Weichenfenster und Sperren werden gebunden',
    'rtaSuite.guided.solve.impulsePreviewNote':
      'Ankunftszeiten aus den direkten Impulsspitzen, bezogen auf den Loopback',
    'rtaSuite.guided.solve.frontCrossover': 'Frontweichen werden gelöst…',
    'rtaSuite.guided.solve.subTtReason': 'Subwoofer-Anbindung fehlgeschlagen: {{reason}}',
    'rtaSuite.guided.solve.subOnlyNote': 'Subwoofer angebunden; die Front-Laufzeiten bleiben unverändert',
    'rtaSuite.guided.solve.directPeaksReady': 'Direkte Impulsspitzen gelesen',
    'rtaSuite.guided.solve.directPeaksTrace': '{{reliable}} von {{total}} direkten Spitzen verlässlich',
    'rtaSuite.guided.solve.qualityGate': '{{prefix}}: Qualitätsschwelle {{score}} % ({{mode}})',
    'rtaSuite.guided.solve.wholeSystemPrefix': 'Gesamtsystem',
    'rtaSuite.guided.solve.modeStrict': 'streng',
    'rtaSuite.guided.solve.modeOperator': 'Bediener',
    'rtaSuite.guided.solve.fallbackCandidateFound': 'Kandidat bei der Qualitätsschwelle {{score}} % gefunden',
    'rtaSuite.guided.solve.operatorCandidateFound': 'Nur ein Kandidat unter dem Grundniveau gefunden ({{pct}} %)',
    'rtaSuite.guided.solve.noSafeSolution': 'Keine sichere Laufzeitlösung: {{reason}}',
    'rtaSuite.guided.solve.noCandidate': 'kein Kandidat',
    'rtaSuite.guided.solve.crossoverDone': 'Weiche und Laufzeit gelöst',
    'rtaSuite.guided.solve.fullChainDone': 'Gesamte Kette gelöst',
    'rtaSuite.guided.error.timingIncomplete': 'Jeder gewählte Lautsprecher braucht zuerst eine Laufzeitmessung',
    'rtaSuite.guided.error.subNeedsImpulseFirst':
      'Erst die Front-Laufzeit aus den Impulsen lösen, dann den Subwoofer anbinden',
    'rtaSuite.guided.error.subTtFailed': 'Der Subwoofer konnte nicht angebunden werden: {{reason}}',
    'rtaSuite.guided.error.unreliableImpulseChannels':
      'Die direkte Impulsspitze ist unsicher für: {{channels}}. Diese Lautsprecher bitte erneut messen.',
    'rtaSuite.guided.error.unreliableImpulseAfterRemeasure':
      'Auch nach erneuter Messung unsicher: {{channels}}; Schätzung aus der Übergangsphase',
    'rtaSuite.guided.error.delayChannel': '{{channel}} ({{delay}} ms)',
    'rtaSuite.guided.error.timingDelayBeyondDevice':
      'Die Laufzeit braucht mehr Verzögerung, als der Verstärker halten kann: {{channels}}; möglich sind höchstens {{max}} ms. Es wurde nichts geschrieben. Mikrofonposition und Lautsprecherzuordnung prüfen, dann die Laufzeit erneut messen.',
    'rtaSuite.guided.error.timingSolveException': 'Die Laufzeitberechnung wurde abgebrochen: {{message}}',
    'rtaSuite.guided.timing.estimateFailed': '{{channel}}: die Verzögerung konnte nicht geschätzt werden ({{reason}})',
    'rtaSuite.guided.timing.estimatedDelay':
      '{{channel}}: Verzögerung aus der Übergangsphase geschätzt ({{confidence}})',
    'rtaSuite.guided.timing.estimateConfidence.high': 'hohe Sicherheit',
    'rtaSuite.guided.timing.estimateConfidence.low': 'geringe Sicherheit',
  },
});

/** The keys of this table, for the manifest. */
export const GUIDED_RULES_TEXT_KEY_GROUPS = textKeyGroups(TEXTS);

export default TEXTS;
