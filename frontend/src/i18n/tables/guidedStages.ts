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
    'rtaSuite.guided.verify.noTimingCorrection': 'The final check set gives no timing correction.',
    'rtaSuite.guided.verify.refinementRemovedPhaseEq':
      'Timing refined from the final check (round {{round}} of {{max}}); the all-pass filters of {{channels}} were removed.',
    'rtaSuite.guided.verify.refinementTiming': 'Timing refined from the final check (round {{round}} of {{max}}).',
    'rtaSuite.guided.verify.refinementStructural':
      'Timing solved again from the final check (round {{round}} of {{max}}).',
    'rtaSuite.guided.verify.noNewSetting': 'The final check set leads to no new setting.',
    'rtaSuite.guided.verify.correctionRecordsMissing':
      'No complete final check set of this run is there to correct from.',
    'rtaSuite.guided.verify.correctionUnavailable': 'No correction could be found from the final check.',
    'rtaSuite.guided.verify.correctionApplyFailed': 'The correction could not be written.',
    'rtaSuite.guided.verify.correctionApplied': 'The correction is written. Run the final check again.',
    'app.rtaSuite.guided.verify.overrideOffered':
      'The final check missed the tolerance three times. The written timing stays on the amplifier: keep the result anyway, skip the check, or measure the timing again.',
    'rtaSuite.guided.rerunPreparing': 'Writing the previewed EQ again before the step is repeated…',
    'rtaSuite.guided.archivePreparing': 'Preparing the measurement archive…',
    'rtaSuite.guided.archiveActivePreset': 'Reading the active preset from the amplifier…',
    'rtaSuite.guided.polarityCheck.takeSuffix': 'polarity take',
    'rtaSuite.guided.error.polarityCheckIncomplete': '{{label}}: the polarity take brought no spectrum.',
    'app.rtaSuite.guided.error.polarityCheckUnsupported': 'No polarity check is available for this run.',
    'app.rtaSuite.guided.lr.left': 'Left side',
    'app.rtaSuite.guided.lr.right': 'Right side',
    'app.rtaSuite.guided.lr.all': 'Both sides',
    'rtaSuite.guided.captureName.lr': '{{label}} L/R match',
    'rtaSuite.guided.error.lrGroupNotReady': '{{label}}: not every speaker of this side has a safe measuring plan.',
    'rtaSuite.guided.error.lrMatchIncomplete': '{{label}}: the L/R capture brought no spectrum.',
    'app.rtaSuite.guided.error.lrTakeMissing': '{{label}}: this take of the L/R match is missing. Capture it first.',
    'app.rtaSuite.guided.error.lrMatchUnsupported': 'No L/R match solver is available for this run.',
    'app.rtaSuite.guided.error.lrMatchFailed': 'The L/R match could not be solved: {{message}}',
    'app.rtaSuite.guided.lr.review': 'Review the L/R match correction, then write it.',
    'app.rtaSuite.guided.lr.nothingToMatch': 'Left and right already match: there is no band to correct.',
    'rtaSuite.guided.phasePoint.confirmSingle':
      'Place the microphone at listening position {{position}}, then measure the timing of {{label}}.',
    'rtaSuite.errors.flow.phasePointCancelled':
      'The timing measurement waits: the microphone was not placed at the next listening position.',
    'rtaSuite.guided.phasePoint.confirmAll':
      'Place the microphone at listening position {{position}}, then measure the timing of {{ways}}.',
    'rtaSuite.errors.flow.phaseCaptureFailed':
      'The timing of {{label}} could not be measured at listening position {{position}}: {{detail}}',
    'rtaSuite.guided.error.oemMultiPoint':
      'With the head unit as the source, the timing can be measured at one listening position only.',
    'app.rtaSuite.guided.error.presetUnsupported': 'This amplifier cannot keep or save a preset for the measurement.',
    'app.rtaSuite.guided.preset.stashed_one': 'Kept the preset of {{count}} output',
    'app.rtaSuite.guided.preset.stashed_other': 'Kept the preset of {{count}} outputs',
    'rtaSuite.guided.done.savedN': 'The new tuning is saved in preset {{slot}}.',
    'rtaSuite.guided.done.restoredHint': 'The preset as it was before the measurement is back on the amplifier.',
    'app.rtaSuite.guided.error.crossoverPlanNeedsSpeakers':
      'The crossover plan needs the speaker types of the selected outputs. Assign them on the speaker page first.',
    'rtaSuite.guided.error.verifyEqStateMismatch':
      'The final check was measured with another EQ than the timing solution holds ({{channels}}). Run the timing step again.',
    'rtaSuite.guided.error.verifyOutputsMuted':
      'Selected outputs are muted: {{list}}. Unmute them before the final check.',
    'app.guided.error.writeRefused': 'The amplifier did not take the write: {{detail}}',
    'app.guided.error.digitalInputPinFailed':
      'The amplifier could not be held on the digital input of the head unit: {{detail}}',
    'app.guided.error.digitalInputReleaseFailed':
      "The amplifier's digital input could not be set back as it was before the measurement: {{detail}}",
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
    'rtaSuite.guided.verify.noTimingCorrection': 'Die Schlusskontrolle ergibt keine Laufzeitkorrektur.',
    'rtaSuite.guided.verify.refinementRemovedPhaseEq':
      'Laufzeiten aus der Schlusskontrolle verfeinert (Runde {{round}} von {{max}}); die Allpassfilter von {{channels}} wurden entfernt.',
    'rtaSuite.guided.verify.refinementTiming':
      'Laufzeiten aus der Schlusskontrolle verfeinert (Runde {{round}} von {{max}}).',
    'rtaSuite.guided.verify.refinementStructural':
      'Laufzeiten aus der Schlusskontrolle neu berechnet (Runde {{round}} von {{max}}).',
    'rtaSuite.guided.verify.noNewSetting': 'Die Schlusskontrolle führt zu keiner neuen Einstellung.',
    'rtaSuite.guided.verify.correctionRecordsMissing':
      'Für diesen Lauf gibt es keine vollständige Schlusskontrolle, aus der korrigiert werden kann.',
    'rtaSuite.guided.verify.correctionUnavailable': 'Aus der Schlusskontrolle ließ sich keine Korrektur finden.',
    'rtaSuite.guided.verify.correctionApplyFailed': 'Die Korrektur konnte nicht geschrieben werden.',
    'rtaSuite.guided.verify.correctionApplied':
      'Die Korrektur ist geschrieben. Bitte die Schlusskontrolle wiederholen.',
    'app.rtaSuite.guided.verify.overrideOffered':
      'Die Abschlussprüfung hat die Toleranz dreimal verfehlt. Die geschriebenen Laufzeiten bleiben auf dem Verstärker: Ergebnis trotzdem übernehmen, Prüfung überspringen oder die Laufzeiten neu messen.',
    'rtaSuite.guided.rerunPreparing': 'Der vorgeschaute EQ wird vor der Wiederholung des Schritts erneut geschrieben…',
    'rtaSuite.guided.archivePreparing': 'Das Messarchiv wird vorbereitet…',
    'rtaSuite.guided.archiveActivePreset': 'Das aktive Preset wird vom Verstärker gelesen…',
    'rtaSuite.guided.polarityCheck.takeSuffix': 'Polaritätsprobe',
    'rtaSuite.guided.error.polarityCheckIncomplete': '{{label}}: Die Polaritätsprobe lieferte kein Spektrum.',
    'app.rtaSuite.guided.error.polarityCheckUnsupported':
      'Für diesen Durchlauf steht keine Polaritätsprüfung zur Verfügung.',
    'app.rtaSuite.guided.lr.left': 'Linke Seite',
    'app.rtaSuite.guided.lr.right': 'Rechte Seite',
    'app.rtaSuite.guided.lr.all': 'Beide Seiten',
    'rtaSuite.guided.captureName.lr': '{{label}} L/R-Abgleich',
    'rtaSuite.guided.error.lrGroupNotReady':
      '{{label}}: Nicht jeder Lautsprecher dieser Seite hat einen sicheren Messplan.',
    'rtaSuite.guided.error.lrMatchIncomplete': '{{label}}: Die L/R-Messung lieferte kein Spektrum.',
    'app.rtaSuite.guided.error.lrTakeMissing':
      '{{label}}: Diese Messung des L/R-Abgleichs fehlt. Messen Sie sie zuerst.',
    'app.rtaSuite.guided.error.lrMatchUnsupported': 'Für diesen Durchlauf steht kein L/R-Abgleich zur Verfügung.',
    'app.rtaSuite.guided.error.lrMatchFailed': 'Der L/R-Abgleich konnte nicht berechnet werden: {{message}}',
    'app.rtaSuite.guided.lr.review': 'Prüfen Sie die L/R-Korrektur und schreiben Sie sie dann.',
    'app.rtaSuite.guided.lr.nothingToMatch':
      'Links und rechts stimmen bereits überein: Es gibt kein Band zu korrigieren.',
    'rtaSuite.guided.phasePoint.confirmSingle':
      'Mikrofon an Hörposition {{position}} stellen, dann die Laufzeit von {{label}} messen.',
    'rtaSuite.errors.flow.phasePointCancelled':
      'Die Laufzeitmessung wartet: Das Mikrofon wurde nicht an die nächste Hörposition gestellt.',
    'rtaSuite.guided.phasePoint.confirmAll':
      'Mikrofon an Hörposition {{position}} stellen, dann die Laufzeit von {{ways}} messen.',
    'rtaSuite.errors.flow.phaseCaptureFailed':
      'Die Laufzeit von {{label}} konnte an Hörposition {{position}} nicht gemessen werden: {{detail}}',
    'rtaSuite.guided.error.oemMultiPoint':
      'Mit dem Radio als Quelle kann die Laufzeit nur an einer Hörposition gemessen werden.',
    'app.rtaSuite.guided.error.presetUnsupported':
      'Dieser Verstärker kann für die Messung kein Preset sichern oder speichern.',
    'app.rtaSuite.guided.preset.stashed_one': 'Preset von {{count}} Ausgang gesichert',
    'app.rtaSuite.guided.preset.stashed_other': 'Preset von {{count}} Ausgängen gesichert',
    'rtaSuite.guided.done.savedN': 'Die neue Abstimmung ist in Preset {{slot}} gespeichert.',
    'rtaSuite.guided.done.restoredHint': 'Das Preset von vor der Messung ist wieder auf dem Verstärker.',
    'app.rtaSuite.guided.error.crossoverPlanNeedsSpeakers':
      'Der Frequenzweichenplan braucht die Lautsprechertypen der gewählten Ausgänge. Weisen Sie diese zuerst auf der Lautsprecherseite zu.',
    'rtaSuite.guided.error.verifyEqStateMismatch':
      'Die Abschlussprüfung wurde mit einem anderen EQ gemessen, als die Laufzeitlösung enthält ({{channels}}). Führen Sie den Laufzeitschritt erneut aus.',
    'rtaSuite.guided.error.verifyOutputsMuted':
      'Ausgewählte Ausgänge sind stummgeschaltet: {{list}}. Vor der Abschlussprüfung die Stummschaltung aufheben.',
    'app.guided.error.writeRefused': 'Der Verstärker hat den Schreibvorgang nicht angenommen: {{detail}}',
    'app.guided.error.digitalInputPinFailed':
      'Der Verstärker konnte nicht auf dem Digitaleingang des Radios gehalten werden: {{detail}}',
    'app.guided.error.digitalInputReleaseFailed':
      'Der Digitaleingang des Verstärkers konnte nicht auf den Stand vor der Messung zurückgesetzt werden: {{detail}}',
  },
});

export default TEXTS;

/** The keys of this table as prefix groups. */
export const GUIDED_STAGES_TEXT_KEY_GROUPS = textKeyGroups(TEXTS);
