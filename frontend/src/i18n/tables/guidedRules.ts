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
      '{{prefix}}Final check{{transition}} is outside tolerance{{score}}{{hints}}. Measure delay/polarity on this transition again.',
    'rtaSuite.guided.verify.transition': 'Transition {{id}}',
    'rtaSuite.guided.verify.handoff': ' at handoff {{id}}',
    'app.rtaSuite.guided.verify.arrivalSpread':
      '{{prefix}}Final check: the arrivals of {{channels}} are {{spread}} ms apart; at most {{max}} ms is allowed. Measure timing again.',
    'app.rtaSuite.guided.verify.arrivalAt': '{{channel}} ({{arrival}} ms)',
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
    'app.rtaSuite.guided.error.delayChannel': '{{channel}} ({{delay}} ms)',
    'app.rtaSuite.guided.error.timingDelayBeyondDevice':
      'The timing needs more delay than the amplifier can hold: {{channels}}; at most {{max}} ms is possible. Nothing was written. Check the microphone position and the speaker assignment, then measure timing again.',
    'app.rtaSuite.guided.error.timingSolveException': 'The timing solve stopped: {{message}}',
    'rtaSuite.guided.timing.estimateFailed': '{{channel}}: the delay could not be estimated ({{reason}})',
    'rtaSuite.guided.timing.estimatedDelay': '{{channel}}: delay estimated from the handoff phase ({{confidence}})',
    'rtaSuite.guided.timing.estimateConfidence.high': 'high confidence',
    'rtaSuite.guided.timing.estimateConfidence.low': 'low confidence',
    'rtaSuite.guided.error.noReadback': 'no readback',
    'rtaSuite.guided.error.eqBypassed': 'DSP EQ is bypassed',
    'rtaSuite.guided.error.actualVsTarget': 'Actual [{{actual}}] · target [{{expected}}]',
    'rtaSuite.guided.error.noActiveBands': 'no active bands',
    'rtaSuite.guided.error.maxEqRefine': 'The EQ can be refined at most {{max}} times',
    'rtaSuite.guided.error.eqLevelTargetMissing':
      '{{label}}: the level change needs an absolute level target; nothing was written',
    'rtaSuite.guided.error.timingHardwareReadbackDetail':
      'The DSP does not hold the written timing on {{channel}}: {{detail}}.',
    'rtaSuite.guided.error.mirrorMismatchAfterWrite': 'Not every channel of the timing could be written.',
    'rtaSuite.guided.error.peqRerunNotConfirmed': 'The DSP did not confirm every EQ band.',
    'rtaSuite.eqPreview.editLimit.baselineChanged':
      '{{label}}: a filter written before this stage must stay unchanged. {{detail}}',
    'rtaSuite.eqPreview.editLimit.bandBoostCap': '{{label}}: one band boosts more than allowed here. {{detail}}',
    'rtaSuite.eqPreview.editLimit.noBoostBand': '{{label}}: this range allows cuts only. {{detail}}',
    'rtaSuite.eqPreview.editLimit.chainBudget': '{{label}}: the EQ boosts more than allowed in total. {{detail}}',
    'rtaSuite.eqPreview.editLimit.combinedCap':
      '{{label}}: EQ peak and level together exceed what this speaker type allows. {{detail}}',
    'rtaSuite.guided.error.mirrorMismatchAfterApply':
      'The timing could not be written back and confirmed; the result was not accepted.',
    'rtaSuite.guided.error.lrFinalIncomplete': 'The stereo system check is not complete; finish it before accepting.',
    'rtaSuite.guided.error.applyBlockedByMuted':
      'Outputs are muted on the DSP: {{list}}. Unmute them before accepting.',
    'rtaSuite.guided.eq.needPlan': 'Accept the crossover plan before the EQ is solved.',
    'rtaSuite.guided.error.preEqMeasurementMissing': 'The pre-EQ measurement of {{label}} is missing.',
    'rtaSuite.guided.error.postEqMeasurementMissing': 'The post-EQ measurement of {{label}} is missing.',
    'rtaSuite.guided.error.noFixedTarget': 'The run is not bound to a fixed DSP preset; its EQ cannot be read.',
    'rtaSuite.guided.error.bindingChanged': 'The DSP or preset changed ({{field}}) before the EQ was read.',
    'rtaSuite.guided.error.bindingChangedReadback': 'The DSP or preset changed ({{field}}) while the EQ was read.',
    'rtaSuite.guided.error.eqPreviewIncomplete': 'No EQ proposal for {{label}}; solve the EQ again before the rerun.',
    'rtaSuite.guided.error.eqReadbackAfterApply':
      '{{label}} ({{channel}}): the DSP does not hold the written EQ. {{description}}',
    'rtaSuite.crossoverPlan.reason.subRear': '{{high}} plays above the subwoofer from {{min}} Hz (rear fill)',
    'rtaSuite.crossoverPlan.reason.subRureri':
      '{{high}} takes over from the subwoofer at {{min}}–{{preferred}} Hz (center)',
    'rtaSuite.crossoverPlan.reason.subWoofer': 'Subwoofer to woofer {{minHz}}–{{maxHz}} Hz from the woofer size',
    'rtaSuite.crossoverPlan.reason.subHigh': 'Subwoofer to {{high}} {{minHz}}–{{maxHz}} Hz from its size',
    'rtaSuite.crossoverPlan.reason.wooferMid': 'Woofer to midrange {{minHz}}–{{maxHz}} Hz from the midrange size',
    'rtaSuite.crossoverPlan.reason.wooferTweeter':
      'Woofer to tweeter {{minHz}}–{{maxHz}} Hz from the tweeter size and mounting',
    'rtaSuite.crossoverPlan.reason.pillarMid': 'A-pillar midrange to tweeter {{minHz}}–{{maxHz}} Hz',
    'rtaSuite.crossoverPlan.reason.doorMid': 'Midrange to tweeter {{minHz}}–{{maxHz}} Hz',
    'rtaSuite.crossoverPlan.reason.underseatBmw': 'Under-seat woofer: low-pass {{minHz}}–{{maxHz}} Hz at 24 dB/oct',
    'rtaSuite.guided.preflight.source-mode-pc-required': 'For automatic phase: set the source to PC via USB Audio',
    'rtaSuite.guided.preflight.wedeln-mic-channel-unsupported':
      'Spatial averaging supports microphone channel 1 or 2 only',
    'rtaSuite.guided.preflight.timing-loopback-required': 'Configure an electrical loopback on input 1 or 2',
    'rtaSuite.guided.preflight.timing-loopback-must-differ-from-mic':
      'Microphone and loopback must use separate inputs',
    'rtaSuite.guided.preflight.capability.loopback-signal': 'Electrical loopback has not been physically proven yet',
    'rtaSuite.guided.preflight.capability.oem-sequence': 'OEM sequence transport is not available on this platform',
    'rtaSuite.guided.preflight.capability.spatialCaptureSupported':
      'Spatial measurement is not ready with the current audio setup',
    'rtaSuite.guided.preflight.capability.timingSweepSupported': 'Sweep and phase are not ready with the current setup',
    'rtaSuite.guided.preflight.capability.transactionalApplySupported':
      'The DSP cannot write in a protected transaction',
    'rtaSuite.guided.preflight.capability.readbackSupported': 'DSP hardware state cannot be read back safely',
    'rtaSuite.guided.preflight.capability.restoreSupported': 'The original DSP state cannot be restored safely',
    'rtaSuite.guided.preflight.capability.device-binding': 'DSP and preset could not be bound uniquely for this run',
    'rtaSuite.guided.preflight.capability.spatial-channel':
      'At least one selected speaker cannot be spatially measured',
    'rtaSuite.guided.preflight.capability.timing-method':
      'At least one selected speaker does not support the required phase measurement',
    'rtaSuite.guided.preflight.protection.unsafe':
      'At least one selected speaker is missing safe measurement protection',
    'rtaSuite.guided.preflight.protection.invalid-band':
      'At least one selected speaker has an invalid measurement band',
    'rtaSuite.guided.preflight.protection.invalid-level':
      'At least one selected speaker has an invalid measurement level',
    'app.rtaSuite.guided.preflight.protection.revision-missing':
      'Measurement protection could not be confirmed uniquely',
    'rtaSuite.guided.preflight.ambiguous-multi-sub-routing': 'Several subs need a unique SubFront/SubRear assignment',
    'rtaSuite.guided.preflight.invalid-speaker-topology': 'Speaker positions or ways are not configured uniquely',
    'rtaSuite.guided.preflight.unknown': 'A requirement for the start is not met',
    'rtaSuite.guided.protection.directTwoWayWooferSize':
      'For a direct 2-way woofer pick a standard size (10, 13, 16 or 20 cm); under-seat is not allowed here',
    'rtaSuite.guided.protection.reason.unknown-speaker-type': 'unknown speaker type',
    'rtaSuite.guided.protection.reason.unsupported-stimulus': 'measurement signal not supported',
    'rtaSuite.guided.protection.reason.invalid-measurement-window': 'invalid measurement range',
    'rtaSuite.guided.protection.reason.invalid-correction-window': 'invalid correction range',
    'rtaSuite.guided.protection.reason.missing-safe-measurement-window': 'no safe measurement range',
    'rtaSuite.guided.protection.reason.measurement-window-outside-safe-band': 'measurement range outside the safe band',
    'rtaSuite.guided.protection.reason.correction-window-outside-trusted-band':
      'correction range outside the trusted band',
    'rtaSuite.guided.protection.reason.unknown': 'no safe measurement protection',
    'rtaSuite.guided.protection.none': 'no profile',
    'rtaSuite.guided.error.captureRetriesExhausted': 'The measurement stopped after several retries.',
    'rtaSuite.guided.error.restoreFailed': 'The previous DSP state could not be restored.',
    'rtaSuite.guided.error.spatialCaptureRejected': 'A broadband measurement was rejected.',
    'rtaSuite.guided.error.timingCaptureRejected': 'A timing measurement was rejected.',
    'rtaSuite.guided.error.verificationRejected': 'The final check measurement was rejected.',
    'rtaSuite.guided.error.needSpeaker': 'At least one speaker must stay selected',
    'rtaSuite.guided.error.subNeedsReference': 'A subwoofer needs at least one selected speaker as a phase reference',
    'rtaSuite.guided.error.lrMatchRollbackUnavailable':
      '{{channel}} cannot be read back, so the L/R match could not be undone; nothing was written',
    'rtaSuite.guided.error.lrMatchRollbackFailed': 'The L/R match could not be written nor rolled back: {{reason}}',
    'rtaSuite.guided.error.lrMatchRolledBack': 'The L/R match was not confirmed and has been rolled back: {{reason}}',
    'rtaSuite.guided.error.lrMatchReadbackMismatch': '{{channel}} does not hold the L/R match EQ. {{description}}',
    'rtaSuite.guided.error.virtualTransportSlip':
      'The capture slipped by {{frames}} frames between two sets. Measure the whole set again.',
    'rtaSuite.guided.verify.cohortOutOfTolerance':
      'Final check outside tolerance ({{count}} of {{limit}}). The whole set is measured again.',
    'rtaSuite.guided.error.verifyRequiredAfterKeep':
      'The kept low-quality solution must be checked; the final check cannot be skipped',
    'rtaSuite.guided.error.verifyPauseQueued': 'The final check pauses after the current measurement',
    'rtaSuite.guided.done.verifySkipped': 'Final check skipped by the operator',
    'rtaSuite.guided.error.crossoverReadbackFailed': 'The crossover could not be read back: {{message}}',
    'rtaSuite.guided.error.noChannelsReported': 'the write reported no channels',
    'rtaSuite.guided.error.crossoverHardwareReadback':
      'The DSP does not hold the written crossover on {{channel}}: {{detail}}',
    'rtaSuite.guided.skipVerification': 'The recipe has no final check; the written result is accepted',
    'rtaSuite.guided.error.eqOutOfTolerance':
      'The EQ is not yet within tolerance on: {{channels}}. Refine the EQ or measure again.',
    'rtaSuite.guided.error.eqHardwareMismatchBeforeTiming':
      '{{label}} ({{channel}}): the DSP does not hold the previewed EQ, so timing cannot start. {{description}}',
    'rtaSuite.errors.pipeline.crossoverNeedsSpeakers': 'Crossover plan needs speakers',
    'rtaSuite.errors.pipeline.crossoverNeedsMeasurements': 'Crossover plan needs spatial measurements',
    'rtaSuite.errors.pipeline.speakerTopology': 'Speaker topology: {{reason}}',
    'rtaSuite.guided.phaseFail.invalid-speaker-topology': 'speaker positions or ways are not configured uniquely',
    'rtaSuite.guided.phaseFail.ambiguous-multi-sub-routing':
      'several subwoofers need a unique SubFront/SubRear assignment',
    'rtaSuite.guided.polarityCheck.summaryChanged': 'Polarity corrected on {{count}} channels',
    'rtaSuite.guided.polarityCheck.summaryUnchanged': 'Polarity confirmed, nothing changed',
    'rtaSuite.guided.polarityCheck.summaryNoHandoffs': 'No handoff to check',
    'rtaSuite.guided.polarityCheck.subReattachFailed':
      'The subwoofer could not be attached again: {{reason}}; the timing stays unrefined',
    'rtaSuite.guided.polarityCheck.resolveFailed': 'The polarity check could not be resolved: {{message}}',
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
      '{{prefix}}Schlusskontrolle{{transition}} liegt außerhalb der Toleranz{{score}}{{hints}}. Laufzeit/Polarität an diesem Übergang erneut messen.',
    'rtaSuite.guided.verify.transition': 'Übergang {{id}}',
    'rtaSuite.guided.verify.handoff': ' am Übergang {{id}}',
    'app.rtaSuite.guided.verify.arrivalSpread':
      '{{prefix}}Schlusskontrolle: die Ankunftszeiten von {{channels}} liegen {{spread}} ms auseinander; erlaubt sind höchstens {{max}} ms. Die Laufzeit bitte erneut messen.',
    'app.rtaSuite.guided.verify.arrivalAt': '{{channel}} ({{arrival}} ms)',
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
    'app.rtaSuite.guided.error.delayChannel': '{{channel}} ({{delay}} ms)',
    'app.rtaSuite.guided.error.timingDelayBeyondDevice':
      'Die Laufzeit braucht mehr Verzögerung, als der Verstärker halten kann: {{channels}}; möglich sind höchstens {{max}} ms. Es wurde nichts geschrieben. Mikrofonposition und Lautsprecherzuordnung prüfen, dann die Laufzeit erneut messen.',
    'app.rtaSuite.guided.error.timingSolveException': 'Die Laufzeitberechnung wurde abgebrochen: {{message}}',
    'rtaSuite.guided.timing.estimateFailed': '{{channel}}: die Verzögerung konnte nicht geschätzt werden ({{reason}})',
    'rtaSuite.guided.timing.estimatedDelay':
      '{{channel}}: Verzögerung aus der Übergangsphase geschätzt ({{confidence}})',
    'rtaSuite.guided.timing.estimateConfidence.high': 'hohe Sicherheit',
    'rtaSuite.guided.timing.estimateConfidence.low': 'geringe Sicherheit',
    'rtaSuite.guided.error.noReadback': 'keine Rücklesung',
    'rtaSuite.guided.error.eqBypassed': 'DSP-EQ ist überbrückt',
    'rtaSuite.guided.error.actualVsTarget': 'Ist [{{actual}}] · Soll [{{expected}}]',
    'rtaSuite.guided.error.noActiveBands': 'keine aktiven Bänder',
    'rtaSuite.guided.error.maxEqRefine': 'Der EQ kann höchstens {{max}}-mal verfeinert werden',
    'rtaSuite.guided.error.eqLevelTargetMissing':
      '{{label}}: die Pegeländerung braucht ein absolutes Pegelziel; es wurde nichts geschrieben',
    'rtaSuite.guided.error.timingHardwareReadbackDetail':
      'Der DSP hält die geschriebene Laufzeit auf {{channel}} nicht: {{detail}}.',
    'rtaSuite.guided.error.mirrorMismatchAfterWrite': 'Nicht jeder Kanal der Laufzeit konnte geschrieben werden.',
    'rtaSuite.guided.error.peqRerunNotConfirmed': 'Der DSP hat nicht jedes EQ-Band bestätigt.',
    'rtaSuite.eqPreview.editLimit.baselineChanged':
      '{{label}}: Ein vor diesem Schritt geschriebener Filter muss unverändert bleiben. {{detail}}',
    'rtaSuite.eqPreview.editLimit.bandBoostCap':
      '{{label}}: Ein Band hebt stärker an, als hier erlaubt ist. {{detail}}',
    'rtaSuite.eqPreview.editLimit.noBoostBand': '{{label}}: In diesem Bereich sind nur Absenkungen erlaubt. {{detail}}',
    'rtaSuite.eqPreview.editLimit.chainBudget':
      '{{label}}: Der EQ hebt insgesamt stärker an, als erlaubt ist. {{detail}}',
    'rtaSuite.eqPreview.editLimit.combinedCap':
      '{{label}}: EQ-Spitze und Pegel zusammen überschreiten, was dieser Lautsprechertyp erlaubt. {{detail}}',
    'rtaSuite.guided.error.mirrorMismatchAfterApply':
      'Die Laufzeiten konnten nicht zurückgeschrieben und bestätigt werden; das Ergebnis wurde nicht übernommen.',
    'rtaSuite.guided.error.lrFinalIncomplete':
      'Die Stereo-Systemprüfung ist nicht abgeschlossen; bitte vor dem Übernehmen abschließen.',
    'rtaSuite.guided.error.applyBlockedByMuted':
      'Am DSP sind Ausgänge stummgeschaltet: {{list}}. Vor dem Übernehmen die Stummschaltung aufheben.',
    'rtaSuite.guided.eq.needPlan': 'Bitte zuerst den Frequenzweichen-Plan übernehmen, dann wird der EQ berechnet.',
    'rtaSuite.guided.error.preEqMeasurementMissing': 'Die Messung vor dem EQ fehlt für {{label}}.',
    'rtaSuite.guided.error.postEqMeasurementMissing': 'Die Messung nach dem EQ fehlt für {{label}}.',
    'rtaSuite.guided.error.noFixedTarget':
      'Der Lauf ist an kein festes DSP-Preset gebunden; sein EQ kann nicht gelesen werden.',
    'rtaSuite.guided.error.bindingChanged':
      'DSP oder Preset wurden gewechselt ({{field}}), bevor der EQ gelesen wurde.',
    'rtaSuite.guided.error.bindingChangedReadback':
      'DSP oder Preset wurden gewechselt ({{field}}), während der EQ gelesen wurde.',
    'rtaSuite.guided.error.eqPreviewIncomplete':
      'Kein EQ-Vorschlag für {{label}}; vor der Wiederholung den EQ neu berechnen.',
    'rtaSuite.guided.error.eqReadbackAfterApply':
      '{{label}} ({{channel}}): der DSP hält den geschriebenen EQ nicht. {{description}}',
    'rtaSuite.crossoverPlan.reason.subRear': '{{high}} spielt über dem Subwoofer ab {{min}} Hz (Heckfüllung)',
    'rtaSuite.crossoverPlan.reason.subRureri': '{{high}} übernimmt vom Subwoofer bei {{min}}–{{preferred}} Hz (Center)',
    'rtaSuite.crossoverPlan.reason.subWoofer': 'Subwoofer zu Tieftöner {{minHz}}–{{maxHz}} Hz nach Tieftönergröße',
    'rtaSuite.crossoverPlan.reason.subHigh': 'Subwoofer zu {{high}} {{minHz}}–{{maxHz}} Hz nach dessen Größe',
    'rtaSuite.crossoverPlan.reason.wooferMid': 'Tieftöner zu Mitteltöner {{minHz}}–{{maxHz}} Hz nach Mitteltönergröße',
    'rtaSuite.crossoverPlan.reason.wooferTweeter':
      'Tieftöner zu Hochtöner {{minHz}}–{{maxHz}} Hz nach Hochtönergröße und Einbauort',
    'rtaSuite.crossoverPlan.reason.pillarMid': 'A-Säulen-Mitteltöner zu Hochtöner {{minHz}}–{{maxHz}} Hz',
    'rtaSuite.crossoverPlan.reason.doorMid': 'Mitteltöner zu Hochtöner {{minHz}}–{{maxHz}} Hz',
    'rtaSuite.crossoverPlan.reason.underseatBmw': 'Untersitz-Tieftöner: Tiefpass {{minHz}}–{{maxHz}} Hz mit 24 dB/Okt',
    'rtaSuite.guided.preflight.source-mode-pc-required':
      'Für die automatische Phase: Quelle auf PC über USB-Audio stellen',
    'rtaSuite.guided.preflight.wedeln-mic-channel-unsupported':
      'Die räumliche Mittelung unterstützt nur Mikrofonkanal 1 oder 2',
    'rtaSuite.guided.preflight.timing-loopback-required': 'Einen elektrischen Loopback auf Eingang 1 oder 2 einrichten',
    'rtaSuite.guided.preflight.timing-loopback-must-differ-from-mic':
      'Mikrofon und Loopback müssen getrennte Eingänge nutzen',
    'rtaSuite.guided.preflight.capability.loopback-signal':
      'Der elektrische Loopback ist noch nicht physisch nachgewiesen',
    'rtaSuite.guided.preflight.capability.oem-sequence': 'Die OEM-Sequenz ist auf dieser Plattform nicht verfügbar',
    'rtaSuite.guided.preflight.capability.spatialCaptureSupported':
      'Die räumliche Messung ist mit der aktuellen Audio-Einrichtung nicht bereit',
    'rtaSuite.guided.preflight.capability.timingSweepSupported':
      'Sweep und Phase sind mit der aktuellen Einrichtung nicht bereit',
    'rtaSuite.guided.preflight.capability.transactionalApplySupported':
      'Der DSP kann nicht in einer geschützten Transaktion schreiben',
    'rtaSuite.guided.preflight.capability.readbackSupported': 'Der DSP-Zustand kann nicht sicher zurückgelesen werden',
    'rtaSuite.guided.preflight.capability.restoreSupported':
      'Der ursprüngliche DSP-Zustand kann nicht sicher wiederhergestellt werden',
    'rtaSuite.guided.preflight.capability.device-binding':
      'DSP und Preset konnten für diesen Lauf nicht eindeutig gebunden werden',
    'rtaSuite.guided.preflight.capability.spatial-channel':
      'Mindestens ein gewählter Lautsprecher kann nicht räumlich gemessen werden',
    'rtaSuite.guided.preflight.capability.timing-method':
      'Mindestens ein gewählter Lautsprecher unterstützt die nötige Phasenmessung nicht',
    'rtaSuite.guided.preflight.protection.unsafe':
      'Mindestens einem gewählten Lautsprecher fehlt ein sicherer Messschutz',
    'rtaSuite.guided.preflight.protection.invalid-band':
      'Mindestens ein gewählter Lautsprecher hat ein ungültiges Messband',
    'rtaSuite.guided.preflight.protection.invalid-level':
      'Mindestens ein gewählter Lautsprecher hat einen ungültigen Messpegel',
    'app.rtaSuite.guided.preflight.protection.revision-missing':
      'Der Messschutz konnte nicht eindeutig bestätigt werden',
    'rtaSuite.guided.preflight.ambiguous-multi-sub-routing':
      'Mehrere Subs brauchen eine eindeutige SubFront/SubRear-Zuordnung',
    'rtaSuite.guided.preflight.invalid-speaker-topology':
      'Lautsprecherpositionen oder Wege sind nicht eindeutig eingerichtet',
    'rtaSuite.guided.preflight.unknown': 'Eine Voraussetzung für den Start ist nicht erfüllt',
    'rtaSuite.guided.protection.directTwoWayWooferSize':
      'Für einen direkten 2-Wege-Tieftöner eine Standardgröße wählen (10, 13, 16 oder 20 cm); Untersitz ist hier nicht erlaubt',
    'rtaSuite.guided.protection.reason.unknown-speaker-type': 'unbekannter Lautsprechertyp',
    'rtaSuite.guided.protection.reason.unsupported-stimulus': 'Messsignal nicht unterstützt',
    'rtaSuite.guided.protection.reason.invalid-measurement-window': 'ungültiger Messbereich',
    'rtaSuite.guided.protection.reason.invalid-correction-window': 'ungültiger Korrekturbereich',
    'rtaSuite.guided.protection.reason.missing-safe-measurement-window': 'kein sicherer Messbereich',
    'rtaSuite.guided.protection.reason.measurement-window-outside-safe-band':
      'Messbereich außerhalb des sicheren Bands',
    'rtaSuite.guided.protection.reason.correction-window-outside-trusted-band':
      'Korrekturbereich außerhalb des vertrauenswürdigen Bands',
    'rtaSuite.guided.protection.reason.unknown': 'kein sicherer Messschutz',
    'rtaSuite.guided.protection.none': 'kein Profil',
    'rtaSuite.guided.error.captureRetriesExhausted': 'Die Messung wurde nach mehreren Wiederholungen beendet.',
    'rtaSuite.guided.error.restoreFailed': 'Der vorherige DSP-Zustand konnte nicht wiederhergestellt werden.',
    'rtaSuite.guided.error.spatialCaptureRejected': 'Eine Breitbandmessung wurde verworfen.',
    'rtaSuite.guided.error.timingCaptureRejected': 'Eine Laufzeitmessung wurde verworfen.',
    'rtaSuite.guided.error.verificationRejected': 'Die Messung der Schlusskontrolle wurde verworfen.',
    'rtaSuite.guided.error.needSpeaker': 'Mindestens ein Lautsprecher muss gewählt bleiben',
    'rtaSuite.guided.error.subNeedsReference':
      'Ein Subwoofer braucht mindestens einen gewählten Lautsprecher als Phasenreferenz',
    'rtaSuite.guided.error.lrMatchRollbackUnavailable':
      '{{channel}} kann nicht zurückgelesen werden, der L/R-Abgleich wäre nicht rückgängig zu machen; es wurde nichts geschrieben',
    'rtaSuite.guided.error.lrMatchRollbackFailed':
      'Der L/R-Abgleich konnte weder geschrieben noch zurückgenommen werden: {{reason}}',
    'rtaSuite.guided.error.lrMatchRolledBack': 'Der L/R-Abgleich wurde nicht bestätigt und zurückgenommen: {{reason}}',
    'rtaSuite.guided.error.lrMatchReadbackMismatch': '{{channel}} hält den L/R-Abgleich-EQ nicht. {{description}}',
    'rtaSuite.guided.error.virtualTransportSlip':
      'Die Aufnahme ist zwischen zwei Sätzen um {{frames}} Frames verrutscht. Den ganzen Satz erneut messen.',
    'rtaSuite.guided.verify.cohortOutOfTolerance':
      'Schlusskontrolle außerhalb der Toleranz ({{count}} von {{limit}}). Der ganze Satz wird erneut gemessen.',
    'rtaSuite.guided.error.verifyRequiredAfterKeep':
      'Die behaltene Lösung geringer Qualität muss geprüft werden; die Schlusskontrolle kann nicht übersprungen werden',
    'rtaSuite.guided.error.verifyPauseQueued': 'Die Schlusskontrolle pausiert nach der laufenden Messung',
    'rtaSuite.guided.done.verifySkipped': 'Schlusskontrolle vom Bediener übersprungen',
    'rtaSuite.guided.error.crossoverReadbackFailed': 'Die Weiche konnte nicht zurückgelesen werden: {{message}}',
    'rtaSuite.guided.error.noChannelsReported': 'das Schreiben meldete keine Kanäle',
    'rtaSuite.guided.error.crossoverHardwareReadback':
      'Der DSP hält die geschriebene Weiche auf {{channel}} nicht: {{detail}}',
    'rtaSuite.guided.skipVerification':
      'Das Rezept hat keine Schlusskontrolle; das geschriebene Ergebnis wird übernommen',
    'rtaSuite.guided.error.eqOutOfTolerance':
      'Der EQ ist noch nicht in der Toleranz bei: {{channels}}. EQ verfeinern oder erneut messen.',
    'rtaSuite.guided.error.eqHardwareMismatchBeforeTiming':
      '{{label}} ({{channel}}): der DSP hält den vorgesehenen EQ nicht, die Laufzeit kann nicht beginnen. {{description}}',
    'rtaSuite.errors.pipeline.crossoverNeedsSpeakers': 'Der Weichenplan braucht Lautsprecher',
    'rtaSuite.errors.pipeline.crossoverNeedsMeasurements': 'Der Weichenplan braucht räumliche Messungen',
    'rtaSuite.errors.pipeline.speakerTopology': 'Lautsprecheraufbau: {{reason}}',
    'rtaSuite.guided.phaseFail.invalid-speaker-topology':
      'Lautsprecherpositionen oder Wege sind nicht eindeutig eingerichtet',
    'rtaSuite.guided.phaseFail.ambiguous-multi-sub-routing':
      'mehrere Subwoofer brauchen eine eindeutige SubFront/SubRear-Zuordnung',
    'rtaSuite.guided.polarityCheck.summaryChanged': 'Polarität auf {{count}} Kanälen korrigiert',
    'rtaSuite.guided.polarityCheck.summaryUnchanged': 'Polarität bestätigt, nichts geändert',
    'rtaSuite.guided.polarityCheck.summaryNoHandoffs': 'Kein Übergang zu prüfen',
    'rtaSuite.guided.polarityCheck.subReattachFailed':
      'Der Subwoofer konnte nicht erneut angebunden werden: {{reason}}; die Laufzeit bleibt unverfeinert',
    'rtaSuite.guided.polarityCheck.resolveFailed': 'Die Polaritätsprüfung konnte nicht ausgewertet werden: {{message}}',
  },
});

/** The keys of this table, for the manifest. */
export const GUIDED_RULES_TEXT_KEY_GROUPS = textKeyGroups(TEXTS);

export default TEXTS;
