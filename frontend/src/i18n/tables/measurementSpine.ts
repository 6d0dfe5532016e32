/** Texts of the measurement spine: run refusals, recipe checks, write intents, archive, device safety, blocks. */
import { defineTexts } from '@/i18n/table';

const TEXTS = defineTexts({
  en: {
    'rtaSuite.errors.run.runTerminal': 'This run has already ended. Start a new run to continue.',
    'rtaSuite.errors.run.operationActive': 'Another step is still running. Wait until it has finished.',
    'rtaSuite.errors.run.noChannels': 'At least one measurement channel must be selected',
    'rtaSuite.errors.run.outputSharedByChannels': 'Physical output {{output}} belongs to both {{first}} and {{second}}',
    'rtaSuite.errors.run.subNeedsReference': 'A selected subwoofer requires at least one non-subwoofer phase reference',
    'rtaSuite.errors.run.blockersUnresolved': 'Capability or measurement protection blockers must be resolved first',
    'rtaSuite.errors.run.captureProtectionMismatch': 'Capture does not use the approved measurement protection',
    'rtaSuite.errors.run.timingCaptureProtectionMismatch':
      'Timing capture does not use the approved measurement protection',
    'rtaSuite.errors.run.eqProtectionMismatch': 'EQ solution does not match the approved measurement protection',
    'rtaSuite.errors.run.crossoverPlanNeedsSurvey': 'Crossover plan requires a complete broadband survey',
    'rtaSuite.errors.run.postEqSkipNotReady': 'Post-EQ skip requires applied EQ and complete pre-EQ captures',
    'rtaSuite.errors.run.preEqCaptureMissing': 'Pre-EQ capture missing for {{channel}}',
    'rtaSuite.errors.run.postEqIncomplete': 'All post-EQ spatial measurements are required',
    'rtaSuite.errors.run.rerunCrossoverNeedsSurvey': 'Crossover plan rerun requires a complete broadband survey',
    'rtaSuite.errors.run.overrideNeedsTiming': 'Operator override requires an applied timing solution',
    'rtaSuite.errors.run.eqSnapshotInvalid':
      'The EQ read back from the DSP is incomplete, bypassed or belongs to another preset',
    'rtaSuite.errors.run.eqSnapshotCoverage': 'The EQ readback does not cover every selected output',
    'rtaSuite.errors.run.readbackNotVerified': 'DSP readback must match before the run can continue',
    'rtaSuite.errors.run.rerunPostEqNeedsEq': 'Post-EQ rerun requires an applied EQ snapshot',
    'rtaSuite.errors.run.crossoverBeforeEqFrozen': 'Crossover cannot be changed before EQ is frozen',
    'rtaSuite.errors.run.rerunTimingNeedsFrozenEq': 'Timing rerun requires a frozen EQ hardware snapshot',
    'rtaSuite.errors.run.impulsePeakOutside': 'Manual impulse peak is outside the captured response',
    'rtaSuite.errors.run.timingAlreadyWritten':
      'Timing channels can be measured again only before the timing is written',
    'rtaSuite.errors.run.remeasureEmpty': 'Name at least one channel to measure again',
    'rtaSuite.errors.run.remeasureRepeated': 'Already measured again: {{channels}}',
    'rtaSuite.errors.run.timingDelayRange': 'Timing solution delay is outside the DSP range',
    'rtaSuite.errors.run.timingContextMismatch': 'Timing solution belongs to another run or EQ generation',
    'rtaSuite.errors.run.rerunVerificationNeedsTiming': 'Verification rerun requires an applied timing solution',
    'rtaSuite.errors.run.rerunLrMatchNeedsTiming': 'L/R match rerun requires an applied timing solution',
    'rtaSuite.errors.run.finalVerificationRequired':
      'The final channel must include a successful whole-system verification for the applied solution',
    'rtaSuite.errors.run.overrideNeedsVerification':
      'A below-Baseline timing override requires a measured final verification before any result override',
    'rtaSuite.errors.run.stagesRemaining': 'The workflow still has verification steps ahead, so it cannot finish yet',
    'rtaSuite.errors.run.restoreNotFailed': 'Only a failed restore can be retried',
    'rtaSuite.errors.session.malformedJson': 'Invalid measurement session: the JSON text is malformed ({{reason}})',
    'rtaSuite.errors.session.rootObject': 'Invalid measurement session: root must be an object',
    'rtaSuite.errors.session.kind': 'Invalid measurement session: kind must be {{kind}}',
    'rtaSuite.errors.session.schemaVersion': 'Invalid measurement session: schemaVersion must be {{version}}',
    'rtaSuite.errors.session.required': 'Invalid measurement session: {{field}} is required',
    'rtaSuite.errors.session.positiveInteger': 'Invalid measurement session: {{field}} must be a positive integer',
    'rtaSuite.errors.session.nonNegativeInteger':
      'Invalid measurement session: {{field}} must be a non-negative integer',
    'rtaSuite.errors.session.phaseUnknown': 'Invalid measurement session: phase is unknown',
    'rtaSuite.errors.session.requiredChannelsEmpty': 'Invalid measurement session: requiredChannels must not be empty',
    'rtaSuite.errors.session.channelObject': 'Invalid measurement session: every channel must be an object',
    'rtaSuite.errors.session.channelIdRequired': 'Invalid measurement session: every channel needs an id',
    'rtaSuite.errors.session.channelDuplicate': 'Invalid measurement session: duplicate channel {{channel}}',
    'rtaSuite.errors.session.channelRole': 'Invalid measurement session: channel role must be speaker or subwoofer',
    'rtaSuite.errors.session.channelTimingMethod': 'Invalid measurement session: channel timing method is unknown',
    'rtaSuite.errors.session.subwooferPhaseOverlap':
      'Invalid measurement session: a subwoofer must use phase-overlap timing',
    'rtaSuite.errors.session.subwooferReference':
      'Invalid measurement session: a subwoofer needs a non-subwoofer reference channel',
    'rtaSuite.errors.session.capturesRequired': 'Invalid measurement session: captures are required',
    'rtaSuite.errors.session.object': 'Invalid measurement session: {{field}} must be an object',
    'rtaSuite.errors.session.captureUnknownChannel':
      'Invalid measurement session: captures.{{bucket}} contains unknown channel {{channel}}',
    'rtaSuite.errors.session.objectOrNull': 'Invalid measurement session: {{field}} must be an object or null',
    'rtaSuite.errors.session.stringOrNull': 'Invalid measurement session: {{field}} must be a string or null',
    'rtaSuite.errors.session.array': 'Invalid measurement session: {{field}} must be an array',
    'rtaSuite.errors.session.boolean': 'Invalid measurement session: {{field}} must be a boolean',
    'rtaSuite.errors.session.objectOrOmitted': 'Invalid measurement session: {{field}} must be an object when present',
    'rtaSuite.errors.session.timingChannelIndex':
      'Invalid measurement session: every timing solution channel needs an integer channelIndex',
    'rtaSuite.errors.session.writeIntentObject': 'Invalid measurement session: writeIntents must be a list of objects',
    'rtaSuite.errors.session.presetFinishAction':
      'Invalid measurement session: presetFinish.action must be save or restore',
    'rtaSuite.errors.session.subTimingObject':
      'Invalid measurement session: a subwoofer timing capture must be an object',
    'rtaSuite.errors.session.subTimingMethod':
      'Invalid measurement session: a subwoofer timing capture must use phase-overlap',
    'rtaSuite.errors.session.subPhaseReference':
      'Invalid measurement session: a subwoofer timing capture needs a known reference channel',
    'rtaSuite.errors.session.subIrTiming':
      'Invalid measurement session: a subwoofer timing capture may not contain IR arrival data',
    'rtaSuite.errors.session.subNestedImpulse':
      'Invalid measurement session: a subwoofer timing record may not contain an impulse',
    'rtaSuite.errors.session.subNestedLoopback':
      'Invalid measurement session: a subwoofer timing record may not contain a loopback impulse',
    'rtaSuite.errors.session.subNestedArrival':
      'Invalid measurement session: a subwoofer timing record may not contain a relative arrival',
    'rtaSuite.errors.session.historySequence':
      'Invalid measurement session: the last history entry must carry the run sequence',
    'rtaSuite.errors.session.historyEventObject': 'Invalid measurement session: every history entry must be an object',
    'rtaSuite.errors.session.historyEventRun':
      'Invalid measurement session: every history entry must belong to this run',
    'rtaSuite.errors.session.historyEventSequence':
      'Invalid measurement session: every history entry needs a non-negative integer sequence',
    'rtaSuite.errors.session.pipelineStageId': 'Invalid measurement session: every pipeline stage needs a stage id',
    'rtaSuite.errors.session.activeOperationRun':
      'Invalid measurement session: the active operation belongs to another run',
    'rtaSuite.errors.session.activeOperationGeneration':
      'Invalid measurement session: the active operation belongs to another generation',
    'rtaSuite.errors.session.activeOperationAttempt':
      'Invalid measurement session: the active operation needs an attemptId',
    'rtaSuite.errors.session.terminalActiveOperation':
      'Invalid measurement session: terminal phase {{phase}} may not contain an active operation',
    'rtaSuite.pipeline.validate.empty': 'Set at least one stage',
    'rtaSuite.pipeline.validate.unknownStage': '{{prefix}}Unknown stage {{stageId}}',
    'rtaSuite.pipeline.validate.notRepeatable': '{{prefix}}{{label}} may appear only once in this recipe',
    'app.rtaSuite.pipeline.validate.needsNext': '{{prefix}}“{{label}}” must be followed directly by “{{next}}”',
    'rtaSuite.pipeline.validate.missingReq': '{{prefix}}{{label}} first needs: {{missing}}',
    'rtaSuite.pipeline.validate.timingBeforeFreeze': '{{prefix}}Sweep/phase need a frozen EQ',
    'rtaSuite.pipeline.validate.stageCapacity':
      '{{prefix}}“{{label}}” appears more than {{count}}×. The run can carry out this stage only {{count}}×; every further occurrence would be skipped without notice.',
    'rtaSuite.pipeline.validate.presetSaveAfterCapture':
      '{{prefix}}“{{label}}” must come before the first measuring step. The run resets the outputs only before the first capture and would otherwise stop here.',
    'rtaSuite.pipeline.validate.workspaceOnly':
      '{{prefix}}“{{label}}” exists only in the workspace. A guided run would stop here.',
    'rtaSuite.pipeline.validate.phaseNeedsCrossoverWrite':
      '{{prefix}}“{{label}}” finds new crossovers, but “{{write}}” is missing before “{{timing}}”. The delays would be computed for crossovers that never reach the device.',
    'rtaSuite.pipeline.validate.audibleWithoutCrossover':
      '{{prefix}}“{{label}}” plays without crossovers after “{{reset}}”. Place it before “{{reset}}” or after “{{write}}”.',
    'rtaSuite.pipeline.validate.waitNotSupported':
      '{{node}}: “Wait” is not supported in a guided run; the run would not get past it.',
    'rtaSuite.pipeline.validate.repeatsNotSupported': '{{node}}: Repeat is not supported. Use a loop for repetitions.',
    'rtaSuite.pipeline.validate.speakerFilterNotSupported':
      '{{node}}: A node speaker filter is ignored by the guided run; it always measures every speaker of the run.',
    'rtaSuite.pipeline.validate.settingsConflict':
      '{{nodes}} set “{{setting}}” differently. A run uses only one value; make them match.',
    'rtaSuite.pipeline.validate.tooLong':
      'The recipe is too long: one pass needs more than {{max}} steps. Shorten the loops.',
    'rtaSuite.pipeline.validate.tooManyPaths':
      'The recipe has more than {{max}} possible paths and cannot be checked completely. Reduce the branches.',
    'rtaSuite.pipeline.validation.loopNoReturn': '{{node}} Loop needs a return arrow to the start of the block',
    'rtaSuite.pipeline.validate.unknownSource': '{{node}} points to an unknown measurement {{refs}}',
    'rtaSuite.pipeline.validate.sourceWrongKind': '{{node}} needs {{kinds}}. {{sources}} does not provide it.',
    'rtaSuite.pipeline.validate.averageMixedKinds':
      '{{node}}: Wedeln and sweep cannot be averaged. Tick measurements of one kind only.',
    'rtaSuite.pipeline.validate.averageNeedsTwo': '{{node}}: tick at least two measurements (block IDs)',
    'rtaSuite.pipeline.validate.useNeedsOne': '{{node}}: tick one measurement (block ID)',
    'rtaSuite.pipeline.validate.noMeasurementBefore':
      '{{node}} needs {{kinds}}, but there is no such measurement on the way before it.',
    'rtaSuite.pipeline.validate.ambiguousSources':
      '{{node}} sees {{sources}}. Put “Use measurement” or “Average” before it, or tick the sources here.',
    'rtaSuite.pipeline.choice.stageWhich': '{{stage}} — which way?',
    'rtaSuite.pipeline.choice.which': 'Which way?',
    'rtaSuite.pipeline.choice.impulse': 'Impulse',
    'rtaSuite.pipeline.choice.phase': 'Phase',
    'rtaSuite.pipeline.choice.pathA': 'Path A',
    'rtaSuite.pipeline.choice.pathB': 'Path B',
    'rtaSuite.guided.loopChoice': 'Repeat this block?',
    'rtaSuite.guided.loopAgain': 'Again',
    'rtaSuite.guided.loopLeave': 'Leave loop',
    'rtaSuite.writeIntent.summary.channels_one': '{{count}} channel',
    'rtaSuite.writeIntent.summary.channels_other': '{{count}} channels',
    'rtaSuite.writeIntent.summary.bands_one': '{{count}} band',
    'rtaSuite.writeIntent.summary.bands_other': '{{count}} bands',
    'rtaSuite.writeIntent.summary.noCrossover': 'No crossover filters',
    'rtaSuite.writeIntent.filterOpen': '{{side}} open',
    'rtaSuite.writeIntent.noBands': 'no bands',
    'rtaSuite.errors.archive.fileMissing': 'Archive file missing: {{path}}',
    'rtaSuite.errors.archive.jsonInvalid': 'Archive file is not valid JSON: {{path}} ({{detail}})',
    'rtaSuite.errors.archive.zipHeaderIncomplete': 'ZIP header is incomplete',
    'rtaSuite.errors.archive.zipDirectoryMissing': 'ZIP central directory is missing',
    'rtaSuite.errors.archive.zipTooSmall': 'ZIP file is too small',
    'rtaSuite.errors.archive.tooLarge': 'Measurement archive exceeds the size limit',
    'rtaSuite.errors.archive.zipMultiPart': 'Multi-part ZIP archives are not supported',
    'rtaSuite.errors.archive.zip64': 'ZIP64 archives are not supported',
    'rtaSuite.errors.archive.zipDirectoryInvalid': 'ZIP central directory is invalid',
    'rtaSuite.errors.archive.zipEntryInvalid': 'ZIP central directory contains an invalid entry',
    'rtaSuite.errors.archive.zipNameIncomplete': 'ZIP file name is incomplete',
    'rtaSuite.errors.archive.zipUnsafePath': 'Unsafe ZIP path: {{name}}',
    'rtaSuite.errors.archive.zipDuplicateEntry': 'Duplicate ZIP entry: {{name}}',
    'rtaSuite.errors.archive.zipEncrypted': 'Encrypted ZIP entries are not supported: {{name}}',
    'rtaSuite.errors.archive.zipCompression': 'Unsupported ZIP compression: {{name}}',
    'rtaSuite.errors.archive.zipDirectoryLength': 'ZIP central directory has an invalid length',
    'rtaSuite.errors.archive.zipUnreadable': 'ZIP archive cannot be unpacked ({{detail}})',
    'rtaSuite.errors.archive.sha256Unavailable': 'SHA-256 is not available in this runtime',
    'rtaSuite.errors.archive.sizeMismatch': 'Archive entry size does not match: {{path}}',
    'rtaSuite.errors.archive.checksumMismatch': 'Archive checksum failed: {{path}}',
    'rtaSuite.errors.archive.kindUnknown': 'Invalid measurement archive: kind is unknown',
    'rtaSuite.errors.archive.schemaVersionUnknown': 'Invalid measurement archive: schemaVersion is unknown',
    'rtaSuite.errors.archive.entriesRequired': 'Invalid measurement archive: entries are required',
    'rtaSuite.errors.archive.entryPathInvalid': 'Invalid measurement archive: entry path is invalid',
    'rtaSuite.errors.archive.entryPathDuplicated': 'Invalid measurement archive: entry path is duplicated: {{path}}',
    'rtaSuite.errors.archive.entrySizeInvalid': 'Invalid measurement archive: entry size is invalid: {{path}}',
    'rtaSuite.errors.archive.entryChecksumInvalid': 'Invalid measurement archive: entry checksum is invalid: {{path}}',
    'rtaSuite.errors.archive.requiredEntryMissing':
      'Invalid measurement archive: required manifest entry is missing: {{path}}',
    'rtaSuite.errors.archive.entryUndeclared': 'Invalid measurement archive: ZIP entry is not declared: {{path}}',
    'rtaSuite.errors.archive.workspaceInvalid': 'Invalid measurement archive: workspace records are invalid',
    'rtaSuite.errors.archive.audioConfigInvalid': 'Invalid measurement archive: audio configuration is invalid',
    'rtaSuite.errors.archive.stimuliInvalid': 'Invalid measurement archive: stimulus metadata is invalid',
    'rtaSuite.errors.archive.runIdMismatch':
      'Invalid measurement archive: runId does not match the measurement session',
    'rtaSuite.errors.mute.connectionChangedBefore': 'DSP connection changed before the output-mute transaction.',
    'rtaSuite.errors.mute.connectionChangedAfter': 'DSP connection changed after the output-mute transaction.',
    'rtaSuite.errors.mute.unsupported': 'This connection does not support strict output-mute transactions.',
    'rtaSuite.errors.mute.outputCountUnavailable': 'The DSP output count is unavailable for strict muting.',
    'rtaSuite.errors.mute.vectorLength': 'Strict output-mute vector must contain {{count}} channels.',
    'rtaSuite.errors.mute.readbackMismatch': 'Output-mute readback did not match the requested vector.',
    'rtaSuite.errors.mute.snapshotIncomplete': 'Output-mute snapshot was incomplete.',
    'rtaSuite.errors.mute.snapshotMissing': 'Strict output-mute snapshot is missing.',
    'rtaSuite.errors.mute.otherDevice':
      'a different DSP, preset or connection is active; the mute state was not replayed',
    'rtaSuite.errors.mute.changedDuringRestore': 'the DSP changed while the mute state was restored',
    'rtaSuite.errors.mute.layoutChanged': 'the output layout changed since the mute state was taken',
    'rtaSuite.errors.mute.disconnectedBeforeConfirm': 'the DSP disconnected before the mute state was confirmed',
    'rtaSuite.errors.mute.transactionFailed': 'Strict output-mute transaction failed: {{detail}}',
    'rtaSuite.errors.mute.restoreAlsoFailed': '{{message}}; output mute restore also failed: {{detail}}',
    'rtaSuite.errors.readback.eqControllerUnsupported': 'Controller does not support strict output-EQ readback',
    'rtaSuite.errors.readback.activePresetUnsupported': 'Controller does not support active-preset readback',
    'rtaSuite.errors.readback.eqPresetChangedBefore': 'Preset changed before output-EQ readback (expected {{slot}}).',
    'rtaSuite.errors.readback.eqPresetChangedDuring': 'Preset changed during output-EQ readback (expected {{slot}}).',
    'rtaSuite.errors.readback.eqConnectionUnsupported': 'This connection does not support strict output-EQ readback.',
    'rtaSuite.errors.readback.eqIncomplete': 'Output EQ snapshot returned {{received}} of {{expected}} bands.',
    'rtaSuite.errors.readback.channelUnavailable': 'Output channel {{channel}} is not available on this DSP.',
    'rtaSuite.errors.flow.deviceChanged.device':
      'Measurement device changed{{phase}} (expected connected QZ DSP, got none)',
    'rtaSuite.errors.flow.deviceChanged.connection':
      'Measurement device changed{{phase}} (expected connected, got disconnected)',
    'rtaSuite.errors.flow.deviceChanged.model':
      'Measurement device changed{{phase}} (expected model {{expected}}, got {{actual}})',
    'rtaSuite.errors.flow.deviceChanged.serial':
      'Measurement device changed{{phase}} (expected serial {{expected}}, got {{actual}})',
    'rtaSuite.errors.flow.deviceChanged.preset':
      'Measurement device changed{{phase}} (expected preset {{expected}}, got {{actual}})',
    'rtaSuite.errors.flow.ownedCleanupUnconfirmed':
      'Owned DSP cleanup could not confirm output silence ({{silence}}) and RTA emergency stop ({{stop}}).',
    'rtaSuite.errors.focus.signalGenerator': 'signal generator',
    'rtaSuite.errors.focus.audioCapture': 'audio capture',
    'rtaSuite.errors.focus.digitalInputForce': 'digital input force',
    'rtaSuite.errors.focus.outputMutes': 'output mutes',
    'app.rtaSuite.errors.focus.dspState': 'DSP state',
    'rtaSuite.pipeline.listen.noChannels': 'No outputs match this selection.',
    'rtaSuite.errors.pipeline.captureNeedsSpeaker': 'Capture needs at least one speaker',
    'rtaSuite.errors.pipeline.captureCancelled': 'Capture sequence cancelled',
    'rtaSuite.errors.pipeline.useOneSource': 'Use measurement needs exactly one source measurement',
    'rtaSuite.errors.pipeline.averageTwoSources': 'Averaging needs at least two source measurements',
    'rtaSuite.pipeline.averageRecordName': '{{label}} average',
    'rtaSuite.guided.error.micProblem':
      "We're not getting anything from the microphone. Is the USB plug seated firmly? Then try again.",
    'rtaSuite.guided.error.outputProblem':
      "We can't play any sound right now. Check the connection to your system and try again.",
    'rtaSuite.guided.error.deviceProblem':
      'The connection to the amplifier is acting up. Check the cable or Bluetooth — your data is safely saved.',
    'rtaSuite.guided.error.generic': "Something didn't work out — everything so far is safely saved. Just try again.",
    'rtaSuite.errors.workspace.withDetail': '{{sentence}} (Technical details: {{detail}})',
    'rtaSuite.guided.phaseFail.unknown': 'Phase/crossover solution blocked: {{reason}}',
    'app.rtaSuite.errors.workspace.persistFailed': 'The workspace could not be saved ({{detail}})',
    'rtaSuite.errors.pipeline.workflowInvalidFile': 'The file contains no valid workflow',
    'app.rtaSuite.errors.pipeline.targetCurveTooShort': 'A target curve needs at least two points',
    'rtaSuite.pipeline.customTargetName': 'Custom target',
    'rtaSuite.pipeline.workflow.copySuffix': ' copy',
    'rtaSuite.pipeline.preset.production-workshop': 'Production · auto EQ',
    'rtaSuite.pipeline.preset.production-workshopSummary':
      'Wedeln → EQ → crossover → write EQ → sweep → impulse → delay → sub → delay → match L/R.',
    'rtaSuite.pipeline.preset.workshop-impulse': 'Spatial → EQ → sweep → impulse → sub',
    'rtaSuite.pipeline.preset.workshop-impulseSummary':
      'Same auto-EQ flow: fronts from impulse, sub after that, then L/R.',
    'rtaSuite.pipeline.preset.phase-focus': 'Spatial → EQ → sweep → phase → StageFocus',
    'rtaSuite.pipeline.preset.phase-focusSummary': 'Full phase solver, then L/R allpass on the leading side.',
    'rtaSuite.pipeline.preset.eq-timing-loops': 'Spatial → EQ → spatial → EQ → sweep → phase → sweep → phase',
    'rtaSuite.pipeline.preset.eq-timing-loopsSummary':
      'Two EQ rounds, then write timing and refine from the final sweep.',
    'rtaSuite.pipeline.preset.impulse-or-phase': 'Sweep → impulse or phase',
    'rtaSuite.pipeline.preset.impulse-or-phaseSummary':
      'After the sweep, tuning asks whether the front continues from IR arrival or from phase.',
    'rtaSuite.guided.error.onlyZip': 'Only ZIP archives from the export can be opened',
    'rtaSuite.guided.error.onlyFinished': 'Only completed or safely ended measurements can be opened',
  },
  de: {
    'rtaSuite.errors.run.runTerminal':
      'Dieser Lauf ist bereits beendet. Starten Sie einen neuen Lauf, um weiterzumachen.',
    'rtaSuite.errors.run.operationActive': 'Ein anderer Schritt läuft noch. Warten Sie, bis er fertig ist.',
    'rtaSuite.errors.run.noChannels': 'Mindestens ein Messkanal muss ausgewählt sein',
    'rtaSuite.errors.run.outputSharedByChannels': 'Ausgang {{output}} gehört zu {{first}} und zu {{second}}',
    'rtaSuite.errors.run.subNeedsReference':
      'Ein gewählter Subwoofer braucht mindestens einen anderen Lautsprecher als Phasenreferenz',
    'rtaSuite.errors.run.blockersUnresolved':
      'Zuerst müssen die Hindernisse bei Fähigkeiten oder Messschutz behoben werden',
    'rtaSuite.errors.run.captureProtectionMismatch': 'Die Aufnahme verwendet nicht den freigegebenen Messschutz',
    'rtaSuite.errors.run.timingCaptureProtectionMismatch':
      'Die Laufzeitaufnahme verwendet nicht den freigegebenen Messschutz',
    'rtaSuite.errors.run.eqProtectionMismatch': 'Die EQ-Lösung passt nicht zum freigegebenen Messschutz',
    'rtaSuite.errors.run.crossoverPlanNeedsSurvey': 'Der Weichenplan braucht eine vollständige Breitbandmessung',
    'rtaSuite.errors.run.postEqSkipNotReady':
      'Das Überspringen der Kontrollmessung braucht einen geschriebenen EQ und alle Messungen davor',
    'rtaSuite.errors.run.preEqCaptureMissing': 'Messung vor dem EQ fehlt für {{channel}}',
    'rtaSuite.errors.run.postEqIncomplete': 'Alle Raummessungen nach dem EQ werden gebraucht',
    'rtaSuite.errors.run.rerunCrossoverNeedsSurvey': 'Ein neuer Weichenplan braucht eine vollständige Breitbandmessung',
    'rtaSuite.errors.run.overrideNeedsTiming': 'Die Freigabe von Hand braucht eine geschriebene Laufzeitlösung',
    'rtaSuite.errors.run.eqSnapshotInvalid':
      'Der vom DSP zurückgelesene EQ ist unvollständig, überbrückt oder gehört zu einem anderen Preset',
    'rtaSuite.errors.run.eqSnapshotCoverage': 'Das EQ-Rücklesen deckt nicht jeden gewählten Ausgang ab',
    'rtaSuite.errors.run.readbackNotVerified': 'Das Rücklesen vom DSP muss übereinstimmen, bevor der Lauf weitergeht',
    'rtaSuite.errors.run.rerunPostEqNeedsEq': 'Eine neue Kontrollmessung braucht einen geschriebenen EQ',
    'rtaSuite.errors.run.crossoverBeforeEqFrozen': 'Die Weiche kann erst nach dem Einfrieren des EQ geändert werden',
    'rtaSuite.errors.run.rerunTimingNeedsFrozenEq': 'Eine neue Laufzeitmessung braucht einen eingefrorenen EQ',
    'rtaSuite.errors.run.impulsePeakOutside': 'Die von Hand gesetzte Impulsspitze liegt außerhalb der Aufnahme',
    'rtaSuite.errors.run.timingAlreadyWritten':
      'Laufzeitkanäle können nur vor dem Schreiben der Laufzeiten neu gemessen werden',
    'rtaSuite.errors.run.remeasureEmpty': 'Wählen Sie mindestens einen Kanal zum erneuten Messen',
    'rtaSuite.errors.run.remeasureRepeated': 'Schon erneut gemessen: {{channels}}',
    'rtaSuite.errors.run.timingDelayRange': 'Die Verzögerung der Laufzeitlösung liegt außerhalb des DSP-Bereichs',
    'rtaSuite.errors.run.timingContextMismatch': 'Die Laufzeitlösung gehört zu einem anderen Lauf oder EQ-Stand',
    'rtaSuite.errors.run.rerunVerificationNeedsTiming': 'Eine neue Kontrolle braucht eine geschriebene Laufzeitlösung',
    'rtaSuite.errors.run.rerunLrMatchNeedsTiming': 'Ein neuer L/R-Abgleich braucht eine geschriebene Laufzeitlösung',
    'rtaSuite.errors.run.finalVerificationRequired':
      'Der letzte Kanal braucht eine erfolgreiche Gesamtprüfung der geschriebenen Lösung',
    'rtaSuite.errors.run.overrideNeedsVerification':
      'Eine Laufzeitfreigabe unter Baseline braucht vor jeder Ergebnisfreigabe eine gemessene Schlusskontrolle',
    'rtaSuite.errors.run.stagesRemaining': 'Im Ablauf stehen noch Prüfschritte an, er kann noch nicht enden',
    'rtaSuite.errors.run.restoreNotFailed': 'Nur eine fehlgeschlagene Wiederherstellung kann wiederholt werden',
    'rtaSuite.errors.session.malformedJson': 'Ungültige Messsitzung: der JSON-Text ist fehlerhaft ({{reason}})',
    'rtaSuite.errors.session.rootObject': 'Ungültige Messsitzung: die Wurzel muss ein Objekt sein',
    'rtaSuite.errors.session.kind': 'Ungültige Messsitzung: kind muss {{kind}} sein',
    'rtaSuite.errors.session.schemaVersion': 'Ungültige Messsitzung: schemaVersion muss {{version}} sein',
    'rtaSuite.errors.session.required': 'Ungültige Messsitzung: {{field}} fehlt',
    'rtaSuite.errors.session.positiveInteger': 'Ungültige Messsitzung: {{field}} muss eine positive ganze Zahl sein',
    'rtaSuite.errors.session.nonNegativeInteger':
      'Ungültige Messsitzung: {{field}} muss eine nicht negative ganze Zahl sein',
    'rtaSuite.errors.session.phaseUnknown': 'Ungültige Messsitzung: die Phase ist unbekannt',
    'rtaSuite.errors.session.requiredChannelsEmpty': 'Ungültige Messsitzung: requiredChannels darf nicht leer sein',
    'rtaSuite.errors.session.channelObject': 'Ungültige Messsitzung: jeder Kanal muss ein Objekt sein',
    'rtaSuite.errors.session.channelIdRequired': 'Ungültige Messsitzung: jeder Kanal braucht eine ID',
    'rtaSuite.errors.session.channelDuplicate': 'Ungültige Messsitzung: doppelter Kanal {{channel}}',
    'rtaSuite.errors.session.channelRole': 'Ungültige Messsitzung: die Kanalrolle muss speaker oder subwoofer sein',
    'rtaSuite.errors.session.channelTimingMethod':
      'Ungültige Messsitzung: die Laufzeitmethode eines Kanals ist unbekannt',
    'rtaSuite.errors.session.subwooferPhaseOverlap':
      'Ungültige Messsitzung: ein Subwoofer muss phase-overlap verwenden',
    'rtaSuite.errors.session.subwooferReference':
      'Ungültige Messsitzung: ein Subwoofer braucht einen anderen Kanal als Referenz',
    'rtaSuite.errors.session.capturesRequired': 'Ungültige Messsitzung: captures fehlt',
    'rtaSuite.errors.session.object': 'Ungültige Messsitzung: {{field}} muss ein Objekt sein',
    'rtaSuite.errors.session.captureUnknownChannel':
      'Ungültige Messsitzung: captures.{{bucket}} enthält den unbekannten Kanal {{channel}}',
    'rtaSuite.errors.session.objectOrNull': 'Ungültige Messsitzung: {{field}} muss ein Objekt oder null sein',
    'rtaSuite.errors.session.stringOrNull': 'Ungültige Messsitzung: {{field}} muss ein Text oder null sein',
    'rtaSuite.errors.session.array': 'Ungültige Messsitzung: {{field}} muss eine Liste sein',
    'rtaSuite.errors.session.boolean': 'Ungültige Messsitzung: {{field}} muss ein Wahrheitswert sein',
    'rtaSuite.errors.session.objectOrOmitted': 'Ungültige Messsitzung: {{field}} muss, wenn vorhanden, ein Objekt sein',
    'rtaSuite.errors.session.timingChannelIndex':
      'Ungültige Messsitzung: jeder Kanal der Laufzeitlösung braucht einen ganzzahligen channelIndex',
    'rtaSuite.errors.session.writeIntentObject':
      'Ungültige Messsitzung: writeIntents muss eine Liste von Objekten sein',
    'rtaSuite.errors.session.presetFinishAction':
      'Ungültige Messsitzung: presetFinish.action muss save oder restore sein',
    'rtaSuite.errors.session.subTimingObject':
      'Ungültige Messsitzung: eine Subwoofer-Laufzeitaufnahme muss ein Objekt sein',
    'rtaSuite.errors.session.subTimingMethod':
      'Ungültige Messsitzung: eine Subwoofer-Laufzeitaufnahme muss phase-overlap verwenden',
    'rtaSuite.errors.session.subPhaseReference':
      'Ungültige Messsitzung: eine Subwoofer-Laufzeitaufnahme braucht einen bekannten Referenzkanal',
    'rtaSuite.errors.session.subIrTiming':
      'Ungültige Messsitzung: eine Subwoofer-Laufzeitaufnahme darf keine IR-Ankunft enthalten',
    'rtaSuite.errors.session.subNestedImpulse':
      'Ungültige Messsitzung: eine Subwoofer-Laufzeitmessung darf keinen Impuls enthalten',
    'rtaSuite.errors.session.subNestedLoopback':
      'Ungültige Messsitzung: eine Subwoofer-Laufzeitmessung darf keinen Loopback-Impuls enthalten',
    'rtaSuite.errors.session.subNestedArrival':
      'Ungültige Messsitzung: eine Subwoofer-Laufzeitmessung darf keine relative Ankunft enthalten',
    'rtaSuite.errors.session.historySequence':
      'Ungültige Messsitzung: der letzte Verlaufseintrag muss die Sequenz des Laufs tragen',
    'rtaSuite.errors.session.historyEventObject': 'Ungültige Messsitzung: jeder Verlaufseintrag muss ein Objekt sein',
    'rtaSuite.errors.session.historyEventRun':
      'Ungültige Messsitzung: jeder Verlaufseintrag muss zu diesem Lauf gehören',
    'rtaSuite.errors.session.historyEventSequence':
      'Ungültige Messsitzung: jeder Verlaufseintrag braucht eine nicht negative ganzzahlige Sequenz',
    'rtaSuite.errors.session.pipelineStageId': 'Ungültige Messsitzung: jede Ablaufstufe braucht eine Stufen-ID',
    'rtaSuite.errors.session.activeOperationRun':
      'Ungültige Messsitzung: der laufende Schritt gehört zu einem anderen Lauf',
    'rtaSuite.errors.session.activeOperationGeneration':
      'Ungültige Messsitzung: der laufende Schritt gehört zu einem anderen Stand',
    'rtaSuite.errors.session.activeOperationAttempt':
      'Ungültige Messsitzung: der laufende Schritt braucht eine attemptId',
    'rtaSuite.errors.session.terminalActiveOperation':
      'Ungültige Messsitzung: die Endphase {{phase}} darf keinen laufenden Schritt enthalten',
    'rtaSuite.pipeline.validate.empty': 'Mindestens eine Stufe setzen',
    'rtaSuite.pipeline.validate.unknownStage': '{{prefix}}Unbekannte Stufe {{stageId}}',
    'rtaSuite.pipeline.validate.notRepeatable': '{{prefix}}{{label}} darf in diesem Ablauf nur einmal vorkommen',
    'app.rtaSuite.pipeline.validate.needsNext': '{{prefix}}„{{label}}“ braucht direkt danach „{{next}}“',
    'rtaSuite.pipeline.validate.missingReq': '{{prefix}}{{label}} braucht zuerst: {{missing}}',
    'rtaSuite.pipeline.validate.timingBeforeFreeze': '{{prefix}}Sweep/Phase brauchen einen eingefrorenen EQ',
    'rtaSuite.pipeline.validate.stageCapacity':
      '{{prefix}}„{{label}}“ kommt öfter als {{count}}× vor. Der Ablauf kann diese Stufe nur {{count}}× ausführen, jedes weitere Vorkommen würde still übersprungen.',
    'rtaSuite.pipeline.validate.presetSaveAfterCapture':
      '{{prefix}}„{{label}}“ muss vor dem ersten Messschritt stehen. Der Lauf setzt die Ausgänge nur vor der ersten Aufnahme zurück und bliebe sonst hier stehen.',
    'rtaSuite.pipeline.validate.workspaceOnly':
      '{{prefix}}„{{label}}“ gibt es nur am Messplatz. Im geführten Lauf bliebe der Ablauf hier stehen.',
    'rtaSuite.pipeline.validate.phaseNeedsCrossoverWrite':
      '{{prefix}}„{{label}}“ findet neue Weichen, aber vor „{{timing}}“ fehlt „{{write}}“. Die Laufzeiten würden für Weichen gerechnet, die nie im Gerät landen.',
    'rtaSuite.pipeline.validate.audibleWithoutCrossover':
      '{{prefix}}„{{label}}“ spielt nach „{{reset}}“ ohne Weichen. Vor „{{reset}}“ oder nach „{{write}}“ einsetzen.',
    'rtaSuite.pipeline.validate.waitNotSupported':
      '{{node}}: „Warten“ wird im geführten Lauf nicht unterstützt, der Ablauf käme hier nicht weiter.',
    'rtaSuite.pipeline.validate.repeatsNotSupported':
      '{{node}}: Wiederholen wird nicht unterstützt. Für Wiederholungen eine Schleife verwenden.',
    'rtaSuite.pipeline.validate.speakerFilterNotSupported':
      '{{node}}: Ein Lautsprecherfilter am Block wird im geführten Lauf ignoriert; er misst immer alle Lautsprecher des Laufs.',
    'rtaSuite.pipeline.validate.settingsConflict':
      '{{nodes}} setzen „{{setting}}“ unterschiedlich. Ein Lauf verwendet nur einen Wert, bitte angleichen.',
    'rtaSuite.pipeline.validate.tooLong':
      'Der Ablauf ist zu lang: ein Durchgang braucht mehr als {{max}} Schritte. Schleifen kürzen.',
    'rtaSuite.pipeline.validate.tooManyPaths':
      'Der Ablauf hat mehr als {{max}} mögliche Wege und kann nicht vollständig geprüft werden. Verzweigungen reduzieren.',
    'rtaSuite.pipeline.validation.loopNoReturn': '{{node}} Die Schleife braucht einen Rückpfeil zum Anfang des Blocks',
    'rtaSuite.pipeline.validate.unknownSource': '{{node}} verweist auf eine unbekannte Messung {{refs}}',
    'rtaSuite.pipeline.validate.sourceWrongKind': '{{node}} braucht {{kinds}}. {{sources}} liefert das nicht.',
    'rtaSuite.pipeline.validate.averageMixedKinds':
      '{{node}}: Wedeln und Sweep lassen sich nicht mitteln. Nur Messungen einer Art ankreuzen.',
    'rtaSuite.pipeline.validate.averageNeedsTwo': '{{node}}: mindestens zwei Messungen (Block-IDs) ankreuzen',
    'rtaSuite.pipeline.validate.useNeedsOne': '{{node}}: eine Messung (Block-ID) ankreuzen',
    'rtaSuite.pipeline.validate.noMeasurementBefore':
      '{{node}} braucht {{kinds}}, aber davor gibt es keine solche Messung.',
    'rtaSuite.pipeline.validate.ambiguousSources':
      '{{node}} sieht {{sources}}. „Benutze Messung“ oder „Mittelung“ davor setzen oder hier die Quellen ankreuzen.',
    'rtaSuite.pipeline.choice.stageWhich': '{{stage}} — welcher Weg?',
    'rtaSuite.pipeline.choice.which': 'Welcher Weg?',
    'rtaSuite.pipeline.choice.impulse': 'Impuls',
    'rtaSuite.pipeline.choice.phase': 'Phase',
    'rtaSuite.pipeline.choice.pathA': 'Weg A',
    'rtaSuite.pipeline.choice.pathB': 'Weg B',
    'rtaSuite.guided.loopChoice': 'Diesen Block wiederholen?',
    'rtaSuite.guided.loopAgain': 'Nochmal',
    'rtaSuite.guided.loopLeave': 'Schleife verlassen',
    'rtaSuite.writeIntent.summary.channels_one': '{{count}} Kanal',
    'rtaSuite.writeIntent.summary.channels_other': '{{count}} Kanäle',
    'rtaSuite.writeIntent.summary.bands_one': '{{count}} Band',
    'rtaSuite.writeIntent.summary.bands_other': '{{count}} Bänder',
    'rtaSuite.writeIntent.summary.noCrossover': 'Keine Weichenfilter',
    'rtaSuite.writeIntent.filterOpen': '{{side}} offen',
    'rtaSuite.writeIntent.noBands': 'keine Bänder',
    'rtaSuite.errors.archive.fileMissing': 'Datei fehlt im Archiv: {{path}}',
    'rtaSuite.errors.archive.jsonInvalid': 'Archivdatei ist kein gültiges JSON: {{path}} ({{detail}})',
    'rtaSuite.errors.archive.zipHeaderIncomplete': 'ZIP-Kopf ist unvollständig',
    'rtaSuite.errors.archive.zipDirectoryMissing': 'ZIP-Inhaltsverzeichnis fehlt',
    'rtaSuite.errors.archive.zipTooSmall': 'ZIP-Datei ist zu klein',
    'rtaSuite.errors.archive.tooLarge': 'Messarchiv überschreitet die Größengrenze',
    'rtaSuite.errors.archive.zipMultiPart': 'Mehrteilige ZIP-Archive werden nicht unterstützt',
    'rtaSuite.errors.archive.zip64': 'ZIP64-Archive werden nicht unterstützt',
    'rtaSuite.errors.archive.zipDirectoryInvalid': 'ZIP-Inhaltsverzeichnis ist ungültig',
    'rtaSuite.errors.archive.zipEntryInvalid': 'ZIP-Inhaltsverzeichnis enthält einen ungültigen Eintrag',
    'rtaSuite.errors.archive.zipNameIncomplete': 'ZIP-Dateiname ist unvollständig',
    'rtaSuite.errors.archive.zipUnsafePath': 'Unsicherer ZIP-Pfad: {{name}}',
    'rtaSuite.errors.archive.zipDuplicateEntry': 'Doppelter ZIP-Eintrag: {{name}}',
    'rtaSuite.errors.archive.zipEncrypted': 'Verschlüsselte ZIP-Einträge werden nicht unterstützt: {{name}}',
    'rtaSuite.errors.archive.zipCompression': 'Nicht unterstützte ZIP-Kompression: {{name}}',
    'rtaSuite.errors.archive.zipDirectoryLength': 'ZIP-Inhaltsverzeichnis hat eine ungültige Länge',
    'rtaSuite.errors.archive.zipUnreadable': 'ZIP-Archiv lässt sich nicht entpacken ({{detail}})',
    'rtaSuite.errors.archive.sha256Unavailable': 'SHA-256 ist in dieser Umgebung nicht verfügbar',
    'rtaSuite.errors.archive.sizeMismatch': 'Größe des Archiveintrags stimmt nicht: {{path}}',
    'rtaSuite.errors.archive.checksumMismatch': 'Prüfsumme im Archiv falsch: {{path}}',
    'rtaSuite.errors.archive.kindUnknown': 'Ungültiges Messarchiv: kind ist unbekannt',
    'rtaSuite.errors.archive.schemaVersionUnknown': 'Ungültiges Messarchiv: schemaVersion ist unbekannt',
    'rtaSuite.errors.archive.entriesRequired': 'Ungültiges Messarchiv: entries fehlt',
    'rtaSuite.errors.archive.entryPathInvalid': 'Ungültiges Messarchiv: Eintragspfad ist ungültig',
    'rtaSuite.errors.archive.entryPathDuplicated': 'Ungültiges Messarchiv: Eintragspfad doppelt: {{path}}',
    'rtaSuite.errors.archive.entrySizeInvalid': 'Ungültiges Messarchiv: Eintragsgröße ungültig: {{path}}',
    'rtaSuite.errors.archive.entryChecksumInvalid': 'Ungültiges Messarchiv: Eintragsprüfsumme ungültig: {{path}}',
    'rtaSuite.errors.archive.requiredEntryMissing': 'Ungültiges Messarchiv: Pflichteintrag fehlt im Manifest: {{path}}',
    'rtaSuite.errors.archive.entryUndeclared': 'Ungültiges Messarchiv: ZIP-Eintrag steht nicht im Manifest: {{path}}',
    'rtaSuite.errors.archive.workspaceInvalid': 'Ungültiges Messarchiv: Messplatz-Einträge sind ungültig',
    'rtaSuite.errors.archive.audioConfigInvalid': 'Ungültiges Messarchiv: Audiokonfiguration ist ungültig',
    'rtaSuite.errors.archive.stimuliInvalid': 'Ungültiges Messarchiv: Stimulusdaten sind ungültig',
    'rtaSuite.errors.archive.runIdMismatch': 'Ungültiges Messarchiv: runId passt nicht zur Messsitzung',
    'rtaSuite.errors.mute.connectionChangedBefore': 'Die DSP-Verbindung hat sich vor dem Stummschalten geändert.',
    'rtaSuite.errors.mute.connectionChangedAfter': 'Die DSP-Verbindung hat sich nach dem Stummschalten geändert.',
    'rtaSuite.errors.mute.unsupported': 'Diese Verbindung unterstützt kein geprüftes Stummschalten.',
    'rtaSuite.errors.mute.outputCountUnavailable':
      'Die Zahl der DSP-Ausgänge ist für das geprüfte Stummschalten nicht verfügbar.',
    'rtaSuite.errors.mute.vectorLength': 'Die Stummschaltliste muss {{count}} Kanäle enthalten.',
    'rtaSuite.errors.mute.readbackMismatch': 'Das Rücklesen der Stummschaltung passt nicht zur Vorgabe.',
    'rtaSuite.errors.mute.snapshotIncomplete': 'Der Stand der Stummschaltung war unvollständig.',
    'rtaSuite.errors.mute.snapshotMissing': 'Der Stand der Stummschaltung fehlt.',
    'rtaSuite.errors.mute.otherDevice':
      'ein anderer DSP, ein anderes Preset oder eine andere Verbindung ist aktiv; die Stummschaltung wurde nicht zurückgespielt',
    'rtaSuite.errors.mute.changedDuringRestore':
      'der DSP hat sich während der Wiederherstellung der Stummschaltung geändert',
    'rtaSuite.errors.mute.layoutChanged': 'die Ausgangsbelegung hat sich seit dem Sichern der Stummschaltung geändert',
    'rtaSuite.errors.mute.disconnectedBeforeConfirm': 'der DSP wurde getrennt, bevor die Stummschaltung bestätigt war',
    'rtaSuite.errors.mute.transactionFailed': 'Geprüftes Stummschalten fehlgeschlagen: {{detail}}',
    'rtaSuite.errors.mute.restoreAlsoFailed':
      '{{message}}; auch das Wiederherstellen der Stummschaltung schlug fehl: {{detail}}',
    'rtaSuite.errors.readback.eqControllerUnsupported':
      'Der Controller unterstützt kein geprüftes Rücklesen des Ausgangs-EQ',
    'rtaSuite.errors.readback.activePresetUnsupported': 'Der Controller kann das aktive Preset nicht zurücklesen',
    'rtaSuite.errors.readback.eqPresetChangedBefore':
      'Das Preset hat sich vor dem Rücklesen des EQ geändert (erwartet {{slot}}).',
    'rtaSuite.errors.readback.eqPresetChangedDuring':
      'Das Preset hat sich während des Rücklesens des EQ geändert (erwartet {{slot}}).',
    'rtaSuite.errors.readback.eqConnectionUnsupported': 'Diese Verbindung unterstützt kein geprüftes Rücklesen des EQ.',
    'rtaSuite.errors.readback.eqIncomplete':
      'Das Rücklesen des Ausgangs-EQ lieferte {{received}} von {{expected}} Bändern.',
    'rtaSuite.errors.readback.channelUnavailable': 'Ausgang {{channel}} gibt es auf diesem DSP nicht.',
    'rtaSuite.errors.flow.deviceChanged.device':
      'Messgerät geändert{{phase}} (erwartet verbundener QZ-DSP, gefunden keiner)',
    'rtaSuite.errors.flow.deviceChanged.connection':
      'Messgerät geändert{{phase}} (erwartet verbunden, gefunden getrennt)',
    'rtaSuite.errors.flow.deviceChanged.model':
      'Messgerät geändert{{phase}} (erwartet Modell {{expected}}, gefunden {{actual}})',
    'rtaSuite.errors.flow.deviceChanged.serial':
      'Messgerät geändert{{phase}} (erwartet Seriennummer {{expected}}, gefunden {{actual}})',
    'rtaSuite.errors.flow.deviceChanged.preset':
      'Messgerät geändert{{phase}} (erwartet Preset {{expected}}, gefunden {{actual}})',
    'rtaSuite.errors.flow.ownedCleanupUnconfirmed':
      'Das Aufräumen am DSP konnte weder die Stille der Ausgänge ({{silence}}) noch den Not-Stopp der Messung ({{stop}}) bestätigen.',
    'rtaSuite.errors.focus.signalGenerator': 'Signalgenerator',
    'rtaSuite.errors.focus.audioCapture': 'Audioaufnahme',
    'rtaSuite.errors.focus.digitalInputForce': 'erzwungener Digitaleingang',
    'rtaSuite.errors.focus.outputMutes': 'Stummschaltung der Ausgänge',
    'app.rtaSuite.errors.focus.dspState': 'DSP-Zustand',
    'rtaSuite.pipeline.listen.noChannels': 'Keine Ausgänge passen zu dieser Auswahl.',
    'rtaSuite.errors.pipeline.captureNeedsSpeaker': 'Die Aufnahme braucht mindestens einen Lautsprecher',
    'rtaSuite.errors.pipeline.captureCancelled': 'Aufnahmefolge abgebrochen',
    'rtaSuite.errors.pipeline.useOneSource': '„Messung verwenden“ braucht genau eine Quellmessung',
    'rtaSuite.errors.pipeline.averageTwoSources': 'Die Mittelung braucht mindestens zwei Quellmessungen',
    'rtaSuite.pipeline.averageRecordName': '{{label}} Mittelung',
    'rtaSuite.guided.error.micProblem':
      'Vom Mikrofon kommt nichts an. Sitzt der USB-Stecker fest? Dann nochmal versuchen.',
    'rtaSuite.guided.error.outputProblem':
      'Gerade lässt sich kein Ton abspielen. Prüfen Sie die Verbindung zur Anlage und versuchen Sie es noch einmal.',
    'rtaSuite.guided.error.deviceProblem':
      'Die Verbindung zum Verstärker hakt. Prüfen Sie Kabel oder Bluetooth — Ihre Daten sind sicher gespeichert.',
    'rtaSuite.guided.error.generic':
      'Etwas hat nicht geklappt — alles bisher ist sicher gespeichert. Einfach nochmal versuchen.',
    'rtaSuite.errors.workspace.withDetail': '{{sentence}} (Technische Details: {{detail}})',
    'rtaSuite.guided.phaseFail.unknown': 'Phasen-/Weichenlösung blockiert: {{reason}}',
    'app.rtaSuite.errors.workspace.persistFailed': 'Der Messplatz konnte nicht gespeichert werden ({{detail}})',
    'rtaSuite.errors.pipeline.workflowInvalidFile': 'Die Datei enthält keinen gültigen Ablauf',
    'app.rtaSuite.errors.pipeline.targetCurveTooShort': 'Eine Zielkurve braucht mindestens zwei Punkte',
    'rtaSuite.pipeline.customTargetName': 'Eigene Zielkurve',
    'rtaSuite.pipeline.workflow.copySuffix': ' Kopie',
    'rtaSuite.pipeline.preset.production-workshop': 'Produktion · Auto-EQ',
    'rtaSuite.pipeline.preset.production-workshopSummary':
      'Wedeln → EQ → Weiche → EQ schreiben → Sweep → Impuls → Laufzeit → Sub → Laufzeit → L/R angleichen.',
    'rtaSuite.pipeline.preset.workshop-impulse': 'Wedeln → EQ → Sweep → Impuls → Sub',
    'rtaSuite.pipeline.preset.workshop-impulseSummary':
      'Gleicher Auto-EQ-Ablauf: Front aus dem Impuls, danach der Sub, dann L/R.',
    'rtaSuite.pipeline.preset.phase-focus': 'Wedeln → EQ → Sweep → Phase → StageFocus',
    'rtaSuite.pipeline.preset.phase-focusSummary': 'Voller Phasen-Solver, dann L/R-Allpass auf der führenden Seite.',
    'rtaSuite.pipeline.preset.eq-timing-loops': 'Wedeln → EQ → Wedeln → EQ → Sweep → Phase → Sweep → Phase',
    'rtaSuite.pipeline.preset.eq-timing-loopsSummary':
      'Zwei EQ-Runden, dann Laufzeiten schreiben und mit dem letzten Sweep verfeinern.',
    'rtaSuite.pipeline.preset.impulse-or-phase': 'Sweep → Impuls oder Phase',
    'rtaSuite.pipeline.preset.impulse-or-phaseSummary':
      'Nach dem Sweep fragt das Tuning, ob die Front über die Impulsankunft oder über die Phase weitergeht.',
    'rtaSuite.guided.error.onlyZip': 'Nur ZIP-Archive aus dem Export können geöffnet werden',
    'rtaSuite.guided.error.onlyFinished': 'Nur abgeschlossene oder sicher beendete Messungen können geöffnet werden',
  },
});

export default TEXTS;

/** The keys of this table as prefix groups. */
export const MEASUREMENT_SPINE_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze(
  Object.keys(TEXTS.en).reduce<Record<string, string[]>>((groups, key) => {
    const cut = key.lastIndexOf('.');
    (groups[key.slice(0, cut)] ??= []).push(key.slice(cut + 1));
    return groups;
  }, {}),
);
