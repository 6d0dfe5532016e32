/** Texts of the tuning tool panels: the phase tools and their trial writes. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'app.rtaWorkspace.phase.open': 'PHASE TOOLS',
    'rtaWorkspace.phase.title': 'Crossover and phase tools',
    'rtaWorkspace.phase.modeLabel': 'Tool mode',
    'rtaWorkspace.phase.mode.calc': 'Phase calc',
    'rtaWorkspace.phase.mode.crossover': 'Find crossover',
    'rtaWorkspace.phase.mode.manual': 'Manual alignment',
    'app.rtaWorkspace.phase.modePlan': 'Crossover plan',
    'rtaWorkspace.phase.reference': 'A (reference)',
    'rtaWorkspace.phase.adjustable': 'B (adjustable)',
    'rtaWorkspace.phase.needTwo': 'Show at least two sweeps with phase data.',
    'rtaWorkspace.phase.sumQuality': 'Sum quality',
    'app.rtaWorkspace.phase.deepest': 'Deepest cancellation',
    'rtaWorkspace.phase.phaseAtCrossover': 'Phase at crossover',
    'rtaWorkspace.phase.bandDerived': 'Judged over {{low}}–{{high}} Hz (from the measured passbands)',
    'app.rtaWorkspace.phase.bandFocus': 'Judged over {{low}}–{{high}} Hz',
    'app.rtaWorkspace.phase.bandNone':
      'These two speakers share no passband — no alignment between them is meaningful. Enter a crossover frequency to judge a band deliberately.',
    'rtaWorkspace.phase.suggest': 'Find suggestion',
    'rtaWorkspace.phase.searching': 'Searching …',
    'rtaWorkspace.phase.take': 'Take it',
    'rtaWorkspace.phase.suggestion': 'Suggestion: {{value}}',
    'app.rtaWorkspace.phase.noSuggestion': 'No suggestion found in ±3 ms.',
    'rtaWorkspace.phase.inverted': 'inverted',
    'rtaWorkspace.phase.delayOffset': 'Offset of B (ms)',
    'rtaWorkspace.phase.samples': '{{count}} samples',
    'rtaWorkspace.phase.polarity': '180°',
    'rtaWorkspace.phase.levelTrim': 'Level trim of B (dB)',
    'rtaWorkspace.phase.reset': 'Reset',
    'rtaWorkspace.phase.swap': 'Swap A and B',
    'rtaWorkspace.phase.showSum': 'Show sum',
    'rtaWorkspace.phase.focus': 'Crossover frequency (Hz)',
    'app.rtaWorkspace.phase.focusAuto': 'automatic',
    'rtaWorkspace.phase.sumPreview': 'Predicted acoustic sum',
    'rtaWorkspace.phase.phasePreview': 'Phase alignment',
    'rtaWorkspace.phase.sum': 'Predicted A + B',
    'rtaWorkspace.phase.differenceTrace': 'Difference A − B',
    'rtaWorkspace.phase.deviceTargets': 'Device targets',
    'rtaWorkspace.phase.timingReliable': 'Shared timing',
    'rtaWorkspace.phase.timingUnreferenced': 'No shared timing',
    'rtaWorkspace.phase.applyPair': 'Apply A/B temporarily',
    'app.rtaWorkspace.phase.applying': 'Writing to the amplifier …',
    'rtaWorkspace.phase.applyFailed': 'A/B could not be applied: {{message}}',
    'app.rtaWorkspace.phase.applied': 'Written and read back from the amplifier:',
    'app.rtaWorkspace.phase.readbackSide': 'OUT {{channel}}: {{ms}} ms · {{polarity}} · {{gain}} dB',
    'app.rtaWorkspace.phase.readbackMismatch':
      'The amplifier holds different values after the write (output {{channel}}); the trial was taken back.',
    'app.rtaWorkspace.phase.undo': 'Undo trial',
    'app.rtaWorkspace.phase.undone': 'The amplifier holds its earlier values again:',
    'app.rtaWorkspace.phase.undoFailed': 'The earlier values could not be written back: {{message}}',
    'app.rtaWorkspace.phase.rollbackFailed': 'Taking the trial back failed too: {{message}}',
    'app.rtaWorkspace.phase.continue': 'Continue',
    'app.rtaWorkspace.trial.outputsMuted':
      '{{channels}} may still be muted: the amplifier refused the writes that restore them. Check these outputs on the output page and unmute them once the amplifier answers again.',
    'app.rtaWorkspace.phase.trialActive': 'Trial on {{count}} outputs',
    'rtaWorkspace.phase.sameChannel':
      'A and B belong to the same DSP channel. Select measurements from two different channels before applying.',
    'rtaWorkspace.phase.targetOutOfRange':
      'This relative shift cannot be represented within the DSP delay or level range.',
    'rtaWorkspace.phase.timingWarning':
      'These captures have no verified common time reference. Manual comparison is possible, but the predicted sum may include interface start jitter.',
    'app.rtaWorkspace.phase.notConnected': 'No amplifier is connected.',
    'app.rtaWorkspace.phase.noPort': 'This amplifier does not take trial writes from the tuning tools.',
    'rtaWorkspace.phaseCalc.solve': 'Solve',
    'rtaWorkspace.phaseCalc.noSolution': 'Phase calc did not return a solution',
    'rtaWorkspace.phaseCalc.issue.missing-measurements': 'Show at least two sweeps with phase data.',
    'rtaWorkspace.phaseCalc.issue.missing-speakers': 'At least two speakers must be assigned.',
    'app.rtaWorkspace.crossover.accepted': 'Plan accepted: phase calc solves with its crossover guidance.',
    'rtaWorkspace.crossover.issue.missing-measurements': 'The plan needs measurements in the workspace.',
    'rtaWorkspace.crossover.issue.missing-speakers': 'The plan needs speakers assigned to the outputs.',
    'app.rtaWorkspace.eqStage.open': 'EQ STAGE',
    'rtaWorkspace.eq.title': 'EQ stage',
    'app.rtaWorkspace.eqStage.needSweep': 'Measure or simulate at least one sweep first.',
    'app.rtaWorkspace.eqStage.records': 'Sweeps to equalise',
    'rtaWorkspace.eq.solve': 'Compute EQ',
    'app.rtaWorkspace.eqStage.channel': 'Channel',
    'app.rtaWorkspace.eqStage.metrics': 'Deviation from the target: {{before}} dB before, {{after}} dB predicted (RMS)',
    'app.rtaWorkspace.eqStage.before': 'Measured',
    'app.rtaWorkspace.eqStage.target': 'Target',
    'app.rtaWorkspace.eqStage.predicted': 'Predicted with EQ',
    'app.rtaWorkspace.eqStage.freq': 'Frequency (Hz)',
    'app.rtaWorkspace.eqStage.gain': 'Gain (dB)',
    'rtaWorkspace.eq.apply': 'Apply EQ temporarily',
    'app.rtaWorkspace.eqStage.applyFailed': 'The EQ could not be applied: {{message}}',
    'app.rtaWorkspace.eqStage.readbackEq': 'OUT {{channel}}: {{count}} EQ bands active',
    'app.rtaWorkspace.eqStage.refusedSweep': '{{name}}: {{reason}}',
    'app.rtaWorkspace.eqStage.leftOut': 'Left out — the stage cannot take these sweeps:',
    'rtaWorkspace.phase.applyBlocked.timing':
      'Apply is locked because A and B share no time reference. Measure both again with the loopback or in one common sequence.',
    'rtaWorkspace.phase.applyBlocked.stale-channel-assignment':
      'Apply is locked because a measured output is now assigned to a different driver or no longer exists. Select current measurements or measure again.',
    'rtaWorkspace.phase.applyBlocked.unknown-topology':
      'Apply is locked until the speaker assignment of the connected DSP is known.',
    'rtaWorkspace.phase.applyBlocked.unknown-device-binding':
      'Apply is locked because A or B has no stored DSP and preset binding. Measure the pair again.',
    'rtaWorkspace.phase.applyBlocked.device-binding':
      'Apply is locked because A and B were measured on different DSPs, presets or connection generations.',
    'rtaWorkspace.phase.applyBlocked.unknown-live-device-binding':
      'Apply is locked because the connected DSP and preset cannot be identified safely right now.',
    'rtaWorkspace.phase.applyBlocked.stale-device-binding':
      'Apply is locked because the connected DSP, preset or connection generation no longer matches A and B. Measure the pair again.',
    'rtaWorkspace.crossoverOptimizer.error.missing-members': 'Select at least one low and one high branch.',
    'rtaWorkspace.crossoverOptimizer.error.invalid-channel':
      'At least one measurement has no valid DSP output channel.',
    'rtaWorkspace.crossoverOptimizer.error.same-channel': 'Every measurement must belong to a different DSP channel.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-speaker-type':
      'A captured speaker type is missing. Assign the output correctly and re-measure before automatic crossover design.',
    'rtaWorkspace.crossoverOptimizer.error.speaker-order':
      'The LP measurement must be a lower-frequency driver type than every HP measurement.',
    'rtaWorkspace.crossoverOptimizer.error.no-safe-range': 'These driver types have no safe crossover range.',
    'rtaWorkspace.crossoverOptimizer.error.hp2-pair':
      'The optional second high branch must be the mirrored partner of the first high branch.',
    'rtaWorkspace.crossoverOptimizer.error.needs-sweep':
      'This requires sweeps with phase and impulse data — spatial averaging is not enough.',
    'rtaWorkspace.crossoverOptimizer.error.silent-impulse': 'At least one impulse response has no usable signal.',
    'rtaWorkspace.crossoverOptimizer.error.not-solo':
      'At least one capture contains several outputs. Automatic crossover design requires a solo sweep for every branch.',
    'rtaWorkspace.crossoverOptimizer.error.stimulus-level':
      'The sweeps were captured at different stimulus levels. Re-measure them with the same level.',
    'rtaWorkspace.crossoverOptimizer.error.mic-routing':
      'The sweeps were captured through different microphone inputs or input devices. Re-measure them with one identical microphone route.',
    'rtaWorkspace.crossoverOptimizer.error.device-binding':
      'The selected sweeps were captured on different DSPs, presets or connection generations.',
    'rtaWorkspace.crossoverOptimizer.error.sample-rate': 'The measurements do not share one valid sample rate.',
    'rtaWorkspace.crossoverOptimizer.error.captured-eq':
      'EQ was active in at least one capture. Re-measure without EQ for a valid optimisation.',
    'rtaWorkspace.crossoverOptimizer.error.no-overlap': 'At least one LP/HP pair has no usable acoustic overlap.',
    'rtaWorkspace.crossoverOptimizer.error.no-common-overlap':
      'The selected high branches do not share one usable crossover region with the low branch.',
    'rtaWorkspace.crossoverOptimizer.error.no-safe-overlap':
      'The measured overlap lies outside the safe range for these driver types.',
    'rtaWorkspace.crossoverOptimizer.error.range-order': 'The lower search limit must be below the upper limit.',
    'rtaWorkspace.crossoverOptimizer.error.range-outside':
      'The desired range does not overlap the measured and speaker-safe crossover range.',
    'rtaWorkspace.crossoverOptimizer.error.range-empty': 'No crossover frequency is left in the search range.',
    'rtaWorkspace.crossoverOptimizer.error.unsupported-grid':
      'Linkwitz-Riley is only available at 12 or 24 dB/oct on this DSP. Select a supported slope or another family.',
    'rtaWorkspace.crossoverOptimizer.error.missing-level-reference':
      'Automatic apply is locked because at least one sweep has no absolute level reference.',
    'rtaWorkspace.crossoverOptimizer.error.delay-search-limit':
      'Automatic apply is locked because the best delay landed at the edge of the search range.',
    'rtaWorkspace.crossoverOptimizer.error.polarity-conflict':
      'Automatic apply is locked because the two high branches require conflicting final polarities.',
    'rtaWorkspace.crossoverOptimizer.error.polarity-confidence':
      'Automatic apply is locked because the polarity decision is not sufficiently clear.',
    'rtaWorkspace.crossoverOptimizer.error.allpass-conflict':
      'Automatic apply is locked because the paired transitions require incompatible all-pass filters on their shared low branch.',
    'rtaWorkspace.crossoverOptimizer.error.mirrored-delay':
      'Automatic apply is locked because left and right require different final relative delays. Review each side or re-measure.',
    'rtaWorkspace.crossoverOptimizer.error.robustness':
      'Automatic apply is locked because this solution is too sensitive to small timing changes.',
    'rtaWorkspace.crossoverOptimizer.error.adjacent-crossover':
      'Automatic apply is locked because a selected driver also participates in an adjacent crossover that was not optimised.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-topology':
      'Automatic apply is locked until the complete speaker topology is known.',
    'rtaWorkspace.crossoverOptimizer.error.stale-channel-assignment':
      'Automatic apply is locked because a measured output is now assigned to a different driver or no longer exists. Select current measurements or re-measure.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-solo-provenance':
      'Automatic apply is locked because at least one sweep does not prove that only its target output was active.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-stimulus-level':
      'Automatic apply is locked because the stimulus level is missing for at least one sweep.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-mic-routing':
      'Automatic apply is locked because the microphone input or input device is missing for at least one sweep.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-device-binding':
      'Automatic apply is locked because at least one sweep has no stored DSP and preset binding.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-live-device-binding':
      'Automatic apply is locked because the currently connected DSP and preset cannot be identified safely.',
    'rtaWorkspace.crossoverOptimizer.error.stale-device-binding':
      'Automatic apply is locked because the connected DSP, preset or connection generation differs from the measurement.',
    'rtaWorkspace.crossoverOptimizer.error.missing-tuning-crossover':
      'Automatic apply is locked because at least one sweep did not store the crossover that was set before the measurement protection. Measure the branches again.',
    'app.rtaWorkspace.crossoverOptimizer.error.missing-solution': 'Select a plan first.',
    'rtaWorkspace.crossoverOptimizer.delayRange': 'At least one target exceeds the DSP delay range.',
    'rtaWorkspace.crossoverOptimizer.unknownStateApply':
      'Automatic apply is locked because this measurement has no complete capture-time channel state.',
    'rtaWorkspace.crossoverOptimizer.timingWarning':
      'Suggestions can be calculated, but automatic DSP apply stays locked without common timing. Re-measure both sweeps with loopback or the same acoustic sequence.',
    'rtaWorkspace.crossoverOptimizer.levelWarning':
      'At least one sweep has no absolute level reference. The filter search remains visible, but sum EQ and automatic apply are locked.',
    'rtaWorkspace.crossoverOptimizer.stimulusLevelWarning':
      'The stimulus level is unknown for at least one sweep; automatic apply stays locked.',
    'rtaWorkspace.crossoverOptimizer.soloProvenanceWarning':
      'At least one sweep does not prove it was a solo capture; automatic apply stays locked.',
    'rtaWorkspace.crossoverOptimizer.micRoutingWarning':
      'The microphone route is unknown for at least one sweep; automatic apply stays locked.',
    'rtaWorkspace.crossoverOptimizer.deviceBindingWarning':
      'At least one sweep has no stored DSP and preset binding; automatic apply stays locked.',
    'rtaWorkspace.crossoverOptimizer.adjacentTopologyWarning':
      'This is part of a multi-way chain. The result is review-only because changing this driver also rotates the phase at an adjacent crossover; phase EQ is disabled too.',
    'rtaWorkspace.crossoverOptimizer.unknownTopologyWarning':
      'The complete output topology is unavailable. The result is review-only and phase EQ is disabled.',
    'rtaWorkspace.crossoverOptimizer.raw': 'RAW',
    'rtaWorkspace.crossoverOptimizer.filtered': 'with crossover',
    'rtaWorkspace.crossoverOptimizer.pairSum': 'Pair sum · {{low}} + {{high}}',
    'app.rtaWorkspace.crossoverOptimizer.total': 'All selected branches · mono preview',
    'rtaWorkspace.crossoverOptimizer.noResult': 'No common hardware-capable solution was found in the selected range.',
    'rtaWorkspace.crossoverOptimizer.searching': 'Simulating DSP candidates …',
    'rtaWorkspace.crossoverOptimizer.run': 'Find crossover',
    'rtaWorkspace.crossoverOptimizer.apply': 'Apply plan temporarily',
    'rtaWorkspace.crossoverOptimizer.applyFailed': 'The DSP plan could not be applied: {{message}}',
    'rtaWorkspace.crossoverOptimizer.rawReady': 'RAW complex data ready',
    'rtaWorkspace.crossoverOptimizer.captureFilterRemoved': 'The capture crossover will be removed before simulation',
    'rtaWorkspace.crossoverOptimizer.captureStateUnknown':
      'The measurement channel state is unknown — preview assumes the capture really was RAW',
    'rtaWorkspace.crossoverOptimizer.verdict.good': 'strong',
    'rtaWorkspace.crossoverOptimizer.verdict.warn': 'check',
    'rtaWorkspace.crossoverOptimizer.verdict.bad': 'review only',
    'rtaWorkspace.crossoverOptimizer.lowBranch': 'Low branch (LP)',
    'rtaWorkspace.crossoverOptimizer.highBranch': 'High branch (HP)',
    'rtaWorkspace.crossoverOptimizer.secondHigh': 'Second high branch (mirror)',
    'rtaWorkspace.crossoverOptimizer.none': 'none',
    'rtaWorkspace.crossoverOptimizer.families': 'Filter families',
    'rtaWorkspace.crossoverOptimizer.slopes': 'Slopes (dB/oct)',
    'app.rtaWorkspace.crossoverOptimizer.strategy': 'Search range',
    'rtaWorkspace.crossoverOptimizer.strategy.auto': 'automatic',
    'rtaWorkspace.crossoverOptimizer.strategy.range': 'my range',
    'rtaWorkspace.crossoverOptimizer.from': 'From (Hz)',
    'rtaWorkspace.crossoverOptimizer.to': 'To (Hz)',
    'rtaWorkspace.crossoverOptimizer.preferredLpHz': 'Preferred crossover (Hz)',
    'app.rtaWorkspace.crossoverOptimizer.rangeShown': 'Search {{min}}–{{max}} Hz',
    'rtaWorkspace.crossoverOptimizer.rangeClipped': 'clipped to the safe range',
    'rtaWorkspace.crossoverOptimizer.preferredOutside':
      'The preferred frequency lies outside the search range and is ignored.',
    'rtaWorkspace.crossoverOptimizer.phaseEq': 'Phase EQ (all-pass)',
    'rtaWorkspace.crossoverOptimizer.magnitudeEq': 'Shared sum EQ',
    'rtaWorkspace.crossoverOptimizer.asymmetricSlopes': 'Different LP/HP slopes',
    'rtaWorkspace.crossoverOptimizer.asymmetricCorners': 'Offset LP/HP corners',
    'rtaWorkspace.crossoverOptimizer.results': 'Plans',
    'rtaWorkspace.crossoverOptimizer.ripple': '{{value}} dB ripple',
    'app.rtaWorkspace.crossoverOptimizer.notch': 'Notch {{value}} dB',
    'app.rtaWorkspace.crossoverOptimizer.peqCount': '{{count}} PEQ',
    'rtaWorkspace.crossoverOptimizer.allpass': '{{count}} all-pass',
    'rtaWorkspace.crossoverOptimizer.delayValue': 'Delay {{value}} ms',
    'app.rtaWorkspace.crossoverOptimizer.bypassed': 'OFF',
    'app.rtaWorkspace.crossoverOptimizer.sharedBands': 'Shared sum EQ',
    'rtaWorkspace.crossoverOptimizer.sumPreview': 'Predicted magnitude',
    'rtaWorkspace.crossoverOptimizer.phasePreview': 'Predicted phase',
    'app.rtaWorkspace.crossoverOptimizer.needCandidates':
      'Measure or simulate sweeps with phase and impulse data of at least two drivers.',
  },
  de: {
    'app.rtaWorkspace.phase.open': 'PHASEN-WERKZEUGE',
    'rtaWorkspace.phase.title': 'Weichen- und Phasenwerkzeuge',
    'rtaWorkspace.phase.modeLabel': 'Werkzeugmodus',
    'rtaWorkspace.phase.mode.calc': 'Phasenberechnung',
    'rtaWorkspace.phase.mode.crossover': 'Weiche finden',
    'rtaWorkspace.phase.mode.manual': 'Manuelle Ausrichtung',
    'app.rtaWorkspace.phase.modePlan': 'Weichenplan',
    'rtaWorkspace.phase.reference': 'A (Referenz)',
    'rtaWorkspace.phase.adjustable': 'B (verschiebbar)',
    'rtaWorkspace.phase.needTwo': 'Zeige mindestens zwei Sweeps mit Phasendaten an.',
    'rtaWorkspace.phase.sumQuality': 'Summenqualität',
    'app.rtaWorkspace.phase.deepest': 'Tiefste Auslöschung',
    'rtaWorkspace.phase.phaseAtCrossover': 'Phase an der Trennfrequenz',
    'rtaWorkspace.phase.bandDerived': 'Bewertet über {{low}}–{{high}} Hz (aus den gemessenen Durchlassbereichen)',
    'app.rtaWorkspace.phase.bandFocus': 'Bewertet über {{low}}–{{high}} Hz',
    'app.rtaWorkspace.phase.bandNone':
      'Diese beiden Lautsprecher haben keinen gemeinsamen Durchlassbereich — eine Ausrichtung zwischen ihnen ist nicht sinnvoll. Geben Sie eine Trennfrequenz ein, um gezielt ein Band zu bewerten.',
    'rtaWorkspace.phase.suggest': 'Vorschlag suchen',
    'rtaWorkspace.phase.searching': 'Suche …',
    'rtaWorkspace.phase.take': 'Übernehmen',
    'rtaWorkspace.phase.suggestion': 'Vorschlag: {{value}}',
    'app.rtaWorkspace.phase.noSuggestion': 'In ±3 ms wurde kein Vorschlag gefunden.',
    'rtaWorkspace.phase.inverted': 'invertiert',
    'rtaWorkspace.phase.delayOffset': 'Versatz von B (ms)',
    'rtaWorkspace.phase.samples': '{{count}} Samples',
    'rtaWorkspace.phase.polarity': '180°',
    'rtaWorkspace.phase.levelTrim': 'Pegelkorrektur von B (dB)',
    'rtaWorkspace.phase.reset': 'Zurücksetzen',
    'rtaWorkspace.phase.swap': 'A und B tauschen',
    'rtaWorkspace.phase.showSum': 'Summe zeigen',
    'rtaWorkspace.phase.focus': 'Trennfrequenz (Hz)',
    'app.rtaWorkspace.phase.focusAuto': 'automatisch',
    'rtaWorkspace.phase.sumPreview': 'Vorhergesagte akustische Summe',
    'rtaWorkspace.phase.phasePreview': 'Phasenausrichtung',
    'rtaWorkspace.phase.sum': 'Vorhergesagt A + B',
    'rtaWorkspace.phase.differenceTrace': 'Differenz A − B',
    'rtaWorkspace.phase.deviceTargets': 'Geräteziele',
    'rtaWorkspace.phase.timingReliable': 'Gemeinsame Zeitbasis',
    'rtaWorkspace.phase.timingUnreferenced': 'Keine gemeinsame Zeitbasis',
    'rtaWorkspace.phase.applyPair': 'A/B vorübergehend anwenden',
    'app.rtaWorkspace.phase.applying': 'Wird in den Verstärker geschrieben …',
    'rtaWorkspace.phase.applyFailed': 'A/B konnte nicht angewendet werden: {{message}}',
    'app.rtaWorkspace.phase.applied': 'Geschrieben und aus dem Verstärker zurückgelesen:',
    'app.rtaWorkspace.phase.readbackSide': 'OUT {{channel}}: {{ms}} ms · {{polarity}} · {{gain}} dB',
    'app.rtaWorkspace.phase.readbackMismatch':
      'Der Verstärker hält nach dem Schreiben andere Werte (Ausgang {{channel}}); der Versuch wurde zurückgenommen.',
    'app.rtaWorkspace.phase.undo': 'Versuch rückgängig',
    'app.rtaWorkspace.phase.undone': 'Der Verstärker hält wieder seine früheren Werte:',
    'app.rtaWorkspace.phase.undoFailed': 'Die früheren Werte konnten nicht zurückgeschrieben werden: {{message}}',
    'app.rtaWorkspace.phase.rollbackFailed': 'Auch das Zurücknehmen schlug fehl: {{message}}',
    'app.rtaWorkspace.phase.continue': 'Weiter',
    'app.rtaWorkspace.trial.outputsMuted':
      '{{channels}} sind möglicherweise noch stummgeschaltet: Der Verstärker hat die Schreibvorgänge abgelehnt, die sie wiederherstellen. Prüfen Sie diese Ausgänge auf der Ausgangsseite und heben Sie die Stummschaltung auf, sobald der Verstärker wieder antwortet.',
    'app.rtaWorkspace.phase.trialActive': 'Versuch auf {{count}} Ausgängen',
    'rtaWorkspace.phase.sameChannel':
      'A und B gehören zum selben DSP-Kanal. Wählen Sie vor dem Anwenden Messungen zweier verschiedener Kanäle.',
    'rtaWorkspace.phase.targetOutOfRange':
      'Diese relative Verschiebung lässt sich im Verzögerungs- oder Pegelbereich des DSP nicht darstellen.',
    'rtaWorkspace.phase.timingWarning':
      'Diese Messungen haben keine geprüfte gemeinsame Zeitreferenz. Ein manueller Vergleich ist möglich, aber die vorhergesagte Summe kann Startversatz der Schnittstelle enthalten.',
    'app.rtaWorkspace.phase.notConnected': 'Kein Verstärker verbunden.',
    'app.rtaWorkspace.phase.noPort': 'Dieser Verstärker nimmt keine Versuchsschreibvorgänge der Tuning-Werkzeuge an.',
    'rtaWorkspace.phaseCalc.solve': 'Berechnen',
    'rtaWorkspace.phaseCalc.noSolution': 'Die Phasenberechnung hat keine Lösung geliefert',
    'rtaWorkspace.phaseCalc.issue.missing-measurements': 'Zeige mindestens zwei Sweeps mit Phasendaten an.',
    'rtaWorkspace.phaseCalc.issue.missing-speakers': 'Mindestens zwei Lautsprecher müssen zugeordnet sein.',
    'app.rtaWorkspace.crossover.accepted': 'Plan übernommen: die Phasenberechnung löst mit seinen Weichenvorgaben.',
    'rtaWorkspace.crossover.issue.missing-measurements': 'Der Plan braucht Messungen im Arbeitsbereich.',
    'rtaWorkspace.crossover.issue.missing-speakers': 'Der Plan braucht den Ausgängen zugeordnete Lautsprecher.',
    'app.rtaWorkspace.eqStage.open': 'EQ-STUFE',
    'rtaWorkspace.eq.title': 'EQ-Stufe',
    'app.rtaWorkspace.eqStage.needSweep': 'Miss oder simuliere zuerst mindestens einen Sweep.',
    'app.rtaWorkspace.eqStage.records': 'Zu entzerrende Sweeps',
    'rtaWorkspace.eq.solve': 'EQ berechnen',
    'app.rtaWorkspace.eqStage.channel': 'Kanal',
    'app.rtaWorkspace.eqStage.metrics': 'Abweichung vom Ziel: {{before}} dB vorher, {{after}} dB vorhergesagt (RMS)',
    'app.rtaWorkspace.eqStage.before': 'Gemessen',
    'app.rtaWorkspace.eqStage.target': 'Ziel',
    'app.rtaWorkspace.eqStage.predicted': 'Vorhergesagt mit EQ',
    'app.rtaWorkspace.eqStage.freq': 'Frequenz (Hz)',
    'app.rtaWorkspace.eqStage.gain': 'Verstärkung (dB)',
    'rtaWorkspace.eq.apply': 'EQ vorübergehend anwenden',
    'app.rtaWorkspace.eqStage.applyFailed': 'Der EQ konnte nicht angewendet werden: {{message}}',
    'app.rtaWorkspace.eqStage.readbackEq': 'OUT {{channel}}: {{count}} EQ-Bänder aktiv',
    'app.rtaWorkspace.eqStage.refusedSweep': '{{name}}: {{reason}}',
    'app.rtaWorkspace.eqStage.leftOut': 'Ausgelassen — diese Sweeps kann die Stufe nicht übernehmen:',
    'rtaWorkspace.phase.applyBlocked.timing':
      'Anwenden ist gesperrt, weil A und B keine gemeinsame Zeitreferenz haben. Miss beide erneut mit Loopback oder in einer gemeinsamen Sequenz.',
    'rtaWorkspace.phase.applyBlocked.stale-channel-assignment':
      'Anwenden ist gesperrt, weil ein gemessener Ausgang jetzt einem anderen Treiber zugeordnet ist oder nicht mehr existiert. Wählen Sie aktuelle Messungen oder messen Sie erneut.',
    'rtaWorkspace.phase.applyBlocked.unknown-topology':
      'Anwenden ist gesperrt, bis die Lautsprecherzuordnung des verbundenen DSP bekannt ist.',
    'rtaWorkspace.phase.applyBlocked.unknown-device-binding':
      'Anwenden ist gesperrt, weil A oder B keine gespeicherte DSP- und Preset-Bindung hat. Miss das Paar erneut.',
    'rtaWorkspace.phase.applyBlocked.device-binding':
      'Anwenden ist gesperrt, weil A und B auf verschiedenen DSPs, Presets oder Verbindungsgenerationen gemessen wurden.',
    'rtaWorkspace.phase.applyBlocked.unknown-live-device-binding':
      'Anwenden ist gesperrt, weil der verbundene DSP und sein Preset gerade nicht sicher erkannt werden können.',
    'rtaWorkspace.phase.applyBlocked.stale-device-binding':
      'Anwenden ist gesperrt, weil der verbundene DSP, sein Preset oder die Verbindungsgeneration nicht mehr zu A und B passt. Miss das Paar erneut.',
    'rtaWorkspace.crossoverOptimizer.error.missing-members':
      'Wählen Sie mindestens einen tiefen und einen hohen Zweig.',
    'rtaWorkspace.crossoverOptimizer.error.invalid-channel': 'Mindestens eine Messung hat keinen gültigen DSP-Ausgang.',
    'rtaWorkspace.crossoverOptimizer.error.same-channel': 'Jede Messung muss zu einem anderen DSP-Kanal gehören.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-speaker-type':
      'Ein erfasster Lautsprechertyp fehlt. Ordnen Sie den Ausgang richtig zu und messen Sie erneut, bevor die Weiche automatisch entworfen wird.',
    'rtaWorkspace.crossoverOptimizer.error.speaker-order':
      'Die TP-Messung muss ein tiefer spielender Treibertyp sein als jede HP-Messung.',
    'rtaWorkspace.crossoverOptimizer.error.no-safe-range':
      'Für diese Treibertypen gibt es keinen sicheren Übergangsbereich.',
    'rtaWorkspace.crossoverOptimizer.error.hp2-pair':
      'Der optionale zweite hohe Zweig muss der gespiegelte Partner des ersten hohen Zweigs sein.',
    'rtaWorkspace.crossoverOptimizer.error.needs-sweep':
      'Dafür braucht es Sweeps mit Phase und Impulsantwort — eine räumliche Mittelung reicht nicht.',
    'rtaWorkspace.crossoverOptimizer.error.silent-impulse':
      'Mindestens eine Impulsantwort enthält kein brauchbares Signal.',
    'rtaWorkspace.crossoverOptimizer.error.not-solo':
      'Mindestens eine Aufnahme enthält mehrere Ausgänge. Der automatische Weichenentwurf braucht für jeden Zweig einen Solo-Sweep.',
    'rtaWorkspace.crossoverOptimizer.error.stimulus-level':
      'Die Sweeps wurden mit verschiedenen Anregungspegeln aufgenommen. Miss sie mit gleichem Pegel erneut.',
    'rtaWorkspace.crossoverOptimizer.error.mic-routing':
      'Die Sweeps wurden über verschiedene Mikrofoneingänge oder Eingabegeräte aufgenommen. Miss sie erneut über einen identischen Mikrofonweg.',
    'rtaWorkspace.crossoverOptimizer.error.device-binding':
      'Die gewählten Sweeps wurden auf verschiedenen DSPs, Presets oder Verbindungsgenerationen aufgenommen.',
    'rtaWorkspace.crossoverOptimizer.error.sample-rate': 'Die Messungen haben keine gemeinsame gültige Abtastrate.',
    'rtaWorkspace.crossoverOptimizer.error.captured-eq':
      'In mindestens einer Aufnahme war EQ aktiv. Miss ohne EQ erneut für eine gültige Optimierung.',
    'rtaWorkspace.crossoverOptimizer.error.no-overlap':
      'Mindestens ein TP/HP-Paar hat keine brauchbare akustische Überlappung.',
    'rtaWorkspace.crossoverOptimizer.error.no-common-overlap':
      'Die gewählten hohen Zweige teilen mit dem tiefen Zweig keinen gemeinsamen brauchbaren Übergangsbereich.',
    'rtaWorkspace.crossoverOptimizer.error.no-safe-overlap':
      'Die gemessene Überlappung liegt außerhalb des sicheren Bereichs dieser Treibertypen.',
    'rtaWorkspace.crossoverOptimizer.error.range-order': 'Die untere Suchgrenze muss unter der oberen liegen.',
    'rtaWorkspace.crossoverOptimizer.error.range-outside':
      'Der gewünschte Bereich überschneidet sich nicht mit dem gemessenen und für die Lautsprecher sicheren Übergangsbereich.',
    'rtaWorkspace.crossoverOptimizer.error.range-empty': 'Im Suchbereich bleibt keine Übergangsfrequenz übrig.',
    'rtaWorkspace.crossoverOptimizer.error.unsupported-grid':
      'Linkwitz-Riley gibt es auf diesem DSP nur mit 12 oder 24 dB/Okt. Wählen Sie eine unterstützte Flankensteilheit oder eine andere Familie.',
    'rtaWorkspace.crossoverOptimizer.error.missing-level-reference':
      'Automatisches Anwenden ist gesperrt, weil mindestens ein Sweep keinen absoluten Pegelbezug hat.',
    'rtaWorkspace.crossoverOptimizer.error.delay-search-limit':
      'Automatisches Anwenden ist gesperrt, weil die beste Verzögerung am Rand des Suchbereichs lag.',
    'rtaWorkspace.crossoverOptimizer.error.polarity-conflict':
      'Automatisches Anwenden ist gesperrt, weil die beiden hohen Zweige gegensätzliche endgültige Polaritäten verlangen.',
    'rtaWorkspace.crossoverOptimizer.error.polarity-confidence':
      'Automatisches Anwenden ist gesperrt, weil die Polaritätsentscheidung nicht eindeutig genug ist.',
    'rtaWorkspace.crossoverOptimizer.error.allpass-conflict':
      'Automatisches Anwenden ist gesperrt, weil die gepaarten Übergänge unvereinbare Allpassfilter auf ihrem gemeinsamen tiefen Zweig verlangen.',
    'rtaWorkspace.crossoverOptimizer.error.mirrored-delay':
      'Automatisches Anwenden ist gesperrt, weil links und rechts verschiedene endgültige relative Verzögerungen verlangen. Prüfen Sie jede Seite oder messen Sie erneut.',
    'rtaWorkspace.crossoverOptimizer.error.robustness':
      'Automatisches Anwenden ist gesperrt, weil diese Lösung zu empfindlich auf kleine Zeitänderungen reagiert.',
    'rtaWorkspace.crossoverOptimizer.error.adjacent-crossover':
      'Automatisches Anwenden ist gesperrt, weil ein gewählter Treiber auch an einem benachbarten Übergang beteiligt ist, der nicht optimiert wurde.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-topology':
      'Automatisches Anwenden ist gesperrt, bis die vollständige Lautsprecherzuordnung bekannt ist.',
    'rtaWorkspace.crossoverOptimizer.error.stale-channel-assignment':
      'Automatisches Anwenden ist gesperrt, weil ein gemessener Ausgang jetzt einem anderen Treiber zugeordnet ist oder nicht mehr existiert. Wählen Sie aktuelle Messungen oder messen Sie erneut.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-solo-provenance':
      'Automatisches Anwenden ist gesperrt, weil mindestens ein Sweep nicht belegt, dass nur sein Zielausgang aktiv war.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-stimulus-level':
      'Automatisches Anwenden ist gesperrt, weil bei mindestens einem Sweep der Anregungspegel fehlt.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-mic-routing':
      'Automatisches Anwenden ist gesperrt, weil bei mindestens einem Sweep der Mikrofoneingang oder das Eingabegerät fehlt.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-device-binding':
      'Automatisches Anwenden ist gesperrt, weil mindestens ein Sweep keine gespeicherte DSP- und Preset-Bindung hat.',
    'rtaWorkspace.crossoverOptimizer.error.unknown-live-device-binding':
      'Automatisches Anwenden ist gesperrt, weil der verbundene DSP und sein Preset nicht sicher erkannt werden können.',
    'rtaWorkspace.crossoverOptimizer.error.stale-device-binding':
      'Automatisches Anwenden ist gesperrt, weil der verbundene DSP, sein Preset oder die Verbindungsgeneration von der Messung abweicht.',
    'rtaWorkspace.crossoverOptimizer.error.missing-tuning-crossover':
      'Automatisches Anwenden ist gesperrt, weil mindestens ein Sweep die vor dem Messschutz eingestellte Weiche nicht gespeichert hat. Miss die Zweige erneut.',
    'app.rtaWorkspace.crossoverOptimizer.error.missing-solution': 'Wählen Sie zuerst einen Plan.',
    'rtaWorkspace.crossoverOptimizer.delayRange': 'Mindestens ein Ziel überschreitet den Verzögerungsbereich des DSP.',
    'rtaWorkspace.crossoverOptimizer.unknownStateApply':
      'Automatisches Anwenden ist gesperrt, weil diese Messung keinen vollständigen Kanalzustand zur Aufnahmezeit hat.',
    'rtaWorkspace.crossoverOptimizer.timingWarning':
      'Vorschläge lassen sich berechnen, aber automatisches Anwenden bleibt ohne gemeinsame Zeitbasis gesperrt. Miss beide Sweeps erneut mit Loopback oder in derselben akustischen Sequenz.',
    'rtaWorkspace.crossoverOptimizer.levelWarning':
      'Mindestens ein Sweep hat keinen absoluten Pegelbezug. Die Filtersuche bleibt sichtbar, aber Summen-EQ und automatisches Anwenden sind gesperrt.',
    'rtaWorkspace.crossoverOptimizer.stimulusLevelWarning':
      'Bei mindestens einem Sweep ist der Anregungspegel unbekannt; automatisches Anwenden bleibt gesperrt.',
    'rtaWorkspace.crossoverOptimizer.soloProvenanceWarning':
      'Mindestens ein Sweep belegt nicht, dass er solo aufgenommen wurde; automatisches Anwenden bleibt gesperrt.',
    'rtaWorkspace.crossoverOptimizer.micRoutingWarning':
      'Bei mindestens einem Sweep ist der Mikrofonweg unbekannt; automatisches Anwenden bleibt gesperrt.',
    'rtaWorkspace.crossoverOptimizer.deviceBindingWarning':
      'Mindestens ein Sweep hat keine gespeicherte DSP- und Preset-Bindung; automatisches Anwenden bleibt gesperrt.',
    'rtaWorkspace.crossoverOptimizer.adjacentTopologyWarning':
      'Dies ist Teil einer Mehrwege-Kette. Das Ergebnis dient nur zur Ansicht, weil eine Änderung dieses Treibers auch die Phase an einem benachbarten Übergang dreht; Phasen-EQ ist ebenfalls aus.',
    'rtaWorkspace.crossoverOptimizer.unknownTopologyWarning':
      'Die vollständige Ausgangszuordnung ist nicht verfügbar. Das Ergebnis dient nur zur Ansicht, und Phasen-EQ ist aus.',
    'rtaWorkspace.crossoverOptimizer.raw': 'RAW',
    'rtaWorkspace.crossoverOptimizer.filtered': 'mit Weiche',
    'rtaWorkspace.crossoverOptimizer.pairSum': 'Paarsumme · {{low}} + {{high}}',
    'app.rtaWorkspace.crossoverOptimizer.total': 'Alle gewählten Zweige · Mono-Vorschau',
    'rtaWorkspace.crossoverOptimizer.noResult':
      'Im gewählten Bereich wurde keine gemeinsame, von der Hardware umsetzbare Lösung gefunden.',
    'rtaWorkspace.crossoverOptimizer.searching': 'DSP-Kandidaten werden simuliert …',
    'rtaWorkspace.crossoverOptimizer.run': 'Weiche finden',
    'rtaWorkspace.crossoverOptimizer.apply': 'Plan vorübergehend anwenden',
    'rtaWorkspace.crossoverOptimizer.applyFailed': 'Der DSP-Plan konnte nicht angewendet werden: {{message}}',
    'rtaWorkspace.crossoverOptimizer.rawReady': 'RAW-Komplexdaten bereit',
    'rtaWorkspace.crossoverOptimizer.captureFilterRemoved':
      'Die Weiche der Aufnahme wird vor der Simulation herausgerechnet',
    'rtaWorkspace.crossoverOptimizer.captureStateUnknown':
      'Der Kanalzustand der Messung ist unbekannt — die Vorschau nimmt an, dass die Aufnahme wirklich RAW war',
    'rtaWorkspace.crossoverOptimizer.verdict.good': 'stark',
    'rtaWorkspace.crossoverOptimizer.verdict.warn': 'prüfen',
    'rtaWorkspace.crossoverOptimizer.verdict.bad': 'nur Ansicht',
    'rtaWorkspace.crossoverOptimizer.lowBranch': 'Tiefer Zweig (TP)',
    'rtaWorkspace.crossoverOptimizer.highBranch': 'Hoher Zweig (HP)',
    'rtaWorkspace.crossoverOptimizer.secondHigh': 'Zweiter hoher Zweig (Spiegel)',
    'rtaWorkspace.crossoverOptimizer.none': 'keiner',
    'rtaWorkspace.crossoverOptimizer.families': 'Filterfamilien',
    'rtaWorkspace.crossoverOptimizer.slopes': 'Flanken (dB/Okt)',
    'app.rtaWorkspace.crossoverOptimizer.strategy': 'Suchbereich',
    'rtaWorkspace.crossoverOptimizer.strategy.auto': 'automatisch',
    'rtaWorkspace.crossoverOptimizer.strategy.range': 'eigener Bereich',
    'rtaWorkspace.crossoverOptimizer.from': 'Von (Hz)',
    'rtaWorkspace.crossoverOptimizer.to': 'Bis (Hz)',
    'rtaWorkspace.crossoverOptimizer.preferredLpHz': 'Bevorzugte Übergangsfrequenz (Hz)',
    'app.rtaWorkspace.crossoverOptimizer.rangeShown': 'Suche {{min}}–{{max}} Hz',
    'rtaWorkspace.crossoverOptimizer.rangeClipped': 'auf den sicheren Bereich begrenzt',
    'rtaWorkspace.crossoverOptimizer.preferredOutside':
      'Die bevorzugte Frequenz liegt außerhalb des Suchbereichs und wird nicht beachtet.',
    'rtaWorkspace.crossoverOptimizer.phaseEq': 'Phasen-EQ (Allpass)',
    'rtaWorkspace.crossoverOptimizer.magnitudeEq': 'Gemeinsamer Summen-EQ',
    'rtaWorkspace.crossoverOptimizer.asymmetricSlopes': 'Verschiedene TP/HP-Flanken',
    'rtaWorkspace.crossoverOptimizer.asymmetricCorners': 'Versetzte TP/HP-Eckfrequenzen',
    'rtaWorkspace.crossoverOptimizer.results': 'Pläne',
    'rtaWorkspace.crossoverOptimizer.ripple': '{{value}} dB Welligkeit',
    'app.rtaWorkspace.crossoverOptimizer.notch': 'Einbruch {{value}} dB',
    'app.rtaWorkspace.crossoverOptimizer.peqCount': '{{count}} PEQ',
    'rtaWorkspace.crossoverOptimizer.allpass': '{{count}} Allpass',
    'rtaWorkspace.crossoverOptimizer.delayValue': 'Verzögerung {{value}} ms',
    'app.rtaWorkspace.crossoverOptimizer.bypassed': 'AUS',
    'app.rtaWorkspace.crossoverOptimizer.sharedBands': 'Gemeinsamer Summen-EQ',
    'rtaWorkspace.crossoverOptimizer.sumPreview': 'Vorhergesagter Betrag',
    'rtaWorkspace.crossoverOptimizer.phasePreview': 'Vorhergesagte Phase',
    'app.rtaWorkspace.crossoverOptimizer.needCandidates':
      'Miss oder simuliere Sweeps mit Phase und Impulsantwort von mindestens zwei Treibern.',
  },
});
