/**
 * Texts of the shared, desktop and device pages that complete their key
 * groups: device feature chips, the settings page, crossover and mixer
 * labels, the chain page, the Quella and Morvik pages, the firmware
 * updates, the live RTA of the parameter pages, the input measurements and
 * the setup wizard.
 */
import { defineTexts } from '@/i18n/table';

const en = {
  'deviceInfo.highlight.bluetooth': 'Bluetooth',
  'deviceInfo.highlight.expertMode': 'Expert mode',
  'deviceInfo.highlight.optical': 'Optical input',
  'deviceInfo.highlight.opticalCoax': 'Optical/coaxial input',
  'deviceInfo.highlight.player': 'Media player',
  'deviceInfo.highlight.usbHid': 'USB-HID',
  'deviceInfo.highlight.wifi': 'Wi-Fi',

  'settings.autoConnect': 'Connect automatically',
  'settings.pin': 'PIN',
  'settings.protection': 'PROTECTION',
  'settings.notSavedInPreset': 'Not saved in the preset',
  'settings.fixedVolume': 'FIXED VOLUME',
  'settings.groupColor': 'Colour of {{group}}',
  'settings.atfImport': 'ATF IMPORT',
  'settings.atfImportOpen': 'OPEN ATF FILE',
  'settings.atfImportHint': 'Loads a tuning file (.atf) into the active preset. Save the preset afterwards to keep it.',
  'settings.backup': 'Backup',
  'settings.exportBackup': 'EXPORT',
  'settings.importBackup': 'IMPORT',
  'settings.creatingBackup': 'Creating backup...',
  'settings.restoringBackup': 'Restoring backup...',
  'settings.backupExported': 'Backup exported',
  'settings.backupRestored': 'Backup restored',
  'settings.backupForeign': 'This file is not a backup for the connected device.',
  'settings.backupForeignModel': 'Backup is for a {{file}}, the connected amplifier is a {{device}}.',
  'settings.restoreVerifyPending':
    'Backup restored — the amp is rebooting. The restored settings are compared against the file after reconnect.',
  'settings.restoreVerifyWaiting':
    'Waiting for the amp to reconnect, then the restore is compared against the backup file…',
  'settings.restoreVerifyNow': 'VERIFY NOW',
  'settings.restoreVerifyAgain': 'VERIFY AGAIN',
  'settings.restoreVerifyDismiss': 'OK',
  'settings.restoreVerifyRunning': 'Comparing the amp with the backup…',
  'settings.restoreVerified':
    'Restore verified: {{presets}} preset(s) and the global settings on the amp match the backup.',
  'settings.restoreVerifiedInfo':
    '({{count}} runtime value(s) such as volume or mute differ, which is expected after the reboot.)',
  'settings.restoreVerifiedOtherAmp':
    'The backup was made on another amp (serial {{from}}, this amp is {{to}}); identity fields are not compared.',
  'settings.restoreMismatch':
    'Restore incomplete: {{count}} setting(s) on the amp differ from the backup ({{presets}} of {{total}} preset(s) match).',
  'settings.restoreMismatchMore': '…and {{count}} more',
  'settings.restoreVerifyFailed': 'The restore could not be verified: {{error}}',

  'menu.mixer': 'MIXER',

  'xover.editHint': 'Click to type a frequency; the arrow keys change it by the frequency step',
  'xover.editAria': '{{filter}} frequency in Hz',
  'xover.faderFreq': '{{filter}} frequency',
  'xover.faderSlope': '{{filter}} slope',

  'sourceDetect.close': 'Close',
  'sourceDetect.intro':
    'With several digital sources the amplifier switches by itself to the source that carries audio. The settings apply per source and per preset.',
  'sourceDetect.introSensitivity': 'Sensitivity',
  'sourceDetect.introSensitivityDesc': 'How quiet a signal may be and still count as playing.',
  'sourceDetect.introHold': 'Switch delay',
  'sourceDetect.introHoldDesc': 'How long the amplifier stays on a source after its signal stops.',

  'factoryReset.cardTitle': 'FACTORY RESET',
  'factoryReset.confirmNo': 'Cancel',

  'chain.nodes': 'DSPs of the chain',
  'chain.a2b': 'A2B',
  'chain.a2bUplink': '→ A2B',
  'chain.a2bDownlink': 'A2B →',
  'chain.empty': 'No channels in this view.',
  'chain.linkConfirm': 'Copy the EQ of the first pick to the others and link them',
  'chain.unlinkGroup': 'Unlink group',

  'routing.resetConfirmYes': 'RESET ROUTING',
  'routing.stagingMaxSources_one': 'At most {{count}} source per row.',
  'routing.stagingMaxSources_other': 'At most {{count}} sources per row.',
  'routing.deviceCard.highlights': 'Features: {{list}}',

  'jwxQuella.notConnected': 'No Quella processor is connected.',
  'jwxQuella.input.level': 'Input level',
  'jwxQuella.loudness.aliasOf': 'Alias of {{channel}}',
  'jwxQuella.loudness.channelN': 'Channel {{n}}',
  'jwxQuella.loudness.drawAlways': 'The selected channel is always drawn',
  'jwxQuella.loudness.drawOverlay': 'Draw the curve of {{channel}} as well',
  'jwxQuella.loudness.followHint': 'Show the level that belongs to the current main volume',
  'jwxQuella.loudness.gainByVolume': 'Gain per volume level (dB)',
  'jwxQuella.loudness.graphPlain': 'Loudness curve of {{channel}}',
  'jwxQuella.loudness.mainVolumeAria': 'Main volume step',
  'jwxQuella.loudness.nsBase': 'Loudness of the base EQ (expert mode)',
  'jwxQuella.loudness.nsStandard': 'Loudness of the standard EQ',
  'jwxQuella.loudness.panel': 'Loudness EQ of {{channel}}',
  'jwxQuella.loudness.resetBody':
    'Every band returns to its default type, frequency and width, and is switched off.\nThe gains of all levels go back to 0 dB.',
  'jwxQuella.loudness.resetChannel': 'Reset {{channel}}',
  'jwxQuella.loudness.title': 'LOUDNESS EQ',
  'jwxQuella.routing.active': 'Active',
  'jwxQuella.routing.sources': 'Sources',
  'jwxQuella.settings.deviceFlags': 'Features',
  'jwxQuella.settings.source': 'Source',
  'jwxQuella.tools.busyFactory': 'Resetting every setting…',
  'jwxQuella.tools.busyReboot': 'Restarting the processor…',
  'jwxQuella.tools.busyReset': 'Resetting the selected parts…',
  'jwxQuella.tools.clear': 'Clear',
  'jwxQuella.tools.confirmFactoryBody':
    'EQ, crossovers, levels, delays, aliases, routing and signal detection return to their factory values. The processor is read again afterwards.',
  'jwxQuella.tools.confirmPartsBody':
    'The parts you picked return to their factory values; everything else stays. The processor is read again afterwards.',
  'jwxQuella.tools.confirmRebootBody': 'The processor restarts and the connection ends. Connect again once it is back.',
  'jwxQuella.tools.partialHint': 'Pick the parts to return to their factory values; all other settings stay.',
  'jwxQuella.tools.passwordInvalid': 'The password must have exactly {{length}} characters, or leave the field empty.',
  'jwxQuella.tools.passwordPlaceholder': '{{length}} characters',
  'jwxQuella.tools.rebootDevice': 'Restart the processor',
  'jwxQuella.tools.rebootHint': 'Restarts the processor. The connection ends and has to be opened again.',
  'jwxQuella.tools.resetEverything': 'Factory reset',

  'parallelPairs.dismiss': 'OK',
  'parallelPairs.splitConfirmAction': 'SPLIT PAIR',
  'parallelPairs.cancel': 'CANCEL',

  'presetAbort.dismiss': 'OK',

  'firmware.file': 'FILE',
  'firmware.copyError': 'The path could not be copied.',
  'firmware.confirmMsg':
    'The amplifier is backed up, flashed with the new firmware and then gets its settings back. This takes a few minutes.',
  'firmware.confirmInterrupted':
    'An earlier update did not finish. The amplifier is flashed again with the settings backup of that run.',
  'firmware.deviceInBootloaderRestoreKept':
    'The amplifier waits in its bootloader. The backup of the interrupted update is kept and is restored after the flash.',
  'firmware.channel': 'Channel',
  'firmware.remoteCachedHint': 'Downloaded releases stay on this computer and can be flashed offline.',
  'firmware.restoreFailedTitle': 'Firmware updated, but settings could not be restored: ',
  'firmware.deviceInBootloader': 'The amplifier waits in its bootloader. Flash a firmware to bring it back.',
  'firmware.stableReadyTitle': 'New firmware ready',
  'firmware.stableReadyBody': 'Firmware v{{version}} ({{channel}}) is downloaded and can be flashed now.',
  'firmware.stableReadyAction': 'USE THIS FIRMWARE',
  'firmware.remoteCachedAtFull': 'Downloaded on {{date}} at {{time}}',

  'rew.bandsToImport': '{{count}} band to import:',
  'rew.bandsToImport_other': '{{count}} bands to import:',

  'eq.scopeSelector': 'EQ scope',

  'mixer.fullMatrix': 'Full matrix',
  'mixer.in': 'IN {{n}}',
  'mixer.out': 'OUT {{n}}',
  'mixer.weightsRange': 'weights {{min}}–{{max}}',
  'mixer.sceneCount_one': '{{count}} scene',
  'mixer.sceneCount_other': '{{count}} scenes',
  'mixer.sceneSelector': 'Scene',
  'mixer.matrixAria': 'Mixer matrix, weights in percent',
  'mixer.cellAria': '{{output}} / {{input}}',

  'delay.title': 'DELAY',

  'param.delayRestoreFromChain': 'Restore the delay in the chain view',
  'param.delayAsideInChain': 'The chain view set this delay to 0 and keeps its value.',
  'param.delayAsideInChainUnreachable':
    'The chain view set this delay to 0; its value is kept there, but the chain view is not open.',
  'param.delayAsideOnDsp': 'This delay was set to 0 on the DSP pages; restore it there.',
  'param.markDelayAsideChain': 'Delay set to 0 in the chain view, value kept',

  'parameterRta.live': 'Live RTA',
  'parameterRta.liveLockedDuringMeasurement':
    'Live RTA is paused while the exclusive output measurement or AUTO EQ is running.',
  'parameterRta.captureLockedDuringAutoEq': 'No new measurement while AUTO EQ is open.',
  'parameterRta.panelLabel': 'RTA settings of {{channel}}',
  'parameterRta.close': 'Close',
  'parameterRta.source': 'RTA source',
  'parameterRta.sourceOutput': 'Output {{channel}}',
  'parameterRta.offsetDown': 'Lower the display offset',
  'parameterRta.offsetUp': 'Raise the display offset',
  'parameterRta.micHint':
    'Acoustic measurement with ZUNO MIC: place the microphone at the listening position and play pink noise.',
  'parameterRta.duration': 'Duration',
  'parameterRta.fixedSpatialDuration': 'The moving measurement always takes {{seconds}} s.',
  'parameterRta.outputAutoEqModalTitle': 'AUTO EQ · CH {{channel}}',
  'parameterRta.outputAutoEqMeasurement': 'Measurement',
  'parameterRta.outputAutoEqProposedBands': 'Proposed bands',
  'parameterRta.outputAutoEqNoSafeFilters': 'No safe filters were found for this output. Nothing will be written.',
  'parameterRta.inputAutoEqTitle': 'INPUT AUTO EQ',
  'parameterRta.inputAutoEqUnavailable': 'Input Auto EQ is not available for this input.',
  'parameterRta.chainSlaveUsbAudio': 'The USB audio of a chain slave cannot be reached from here.',
  'parameterRta.unavailableShort': 'N/A',
  'parameterRta.measurements': 'MEASURED CURVES',
  'parameterRta.measurementCount': '({{count}})',
  'parameterRta.noMeasurements': 'No curves stored yet.',
  'parameterRta.removeMeasurement': 'Remove the curve',

  'serialRtaBars.noFrames': 'No RTA frames from the amplifier yet.',
  'serialRtaBars.idle': 'The device RTA is off.',

  'autoLinearize.closeSafely': 'CLOSE SAFELY',
  'autoLinearize.bannerTitle': 'Input Auto EQ is running',
  'autoLinearize.bannerBody':
    'The speakers stay muted and the input EQ is bypassed until the measurement ends and the input is restored.',
  'autoLinearize.settings': 'Settings',
  'autoLinearize.legendMeasured': 'Measured',
  'autoLinearize.legendCorrected': 'Corrected',
  'autoLinearize.legendTarget': 'Target',
  'autoLinearize.clearBody_one': '<strong>{{channel}}</strong> has {{count}} active band; the correction replaces it.',
  'autoLinearize.clearBody_other':
    '<strong>{{channel}}</strong> has {{count}} active bands; the correction replaces them.',
  'autoLinearize.stopTitle': 'Stop the pink noise',
  'autoLinearize.stopBody': 'Stop the pink-noise file on the head unit, then close safely to restore the input.',
  'autoLinearize.close': 'CLOSE',
  'autoLinearize.cancel': 'CANCEL',
  'autoLinearize.applyClear': 'REPLACE AND APPLY',
  'autoLinearize.status.found_one': 'Found {{count}} correction band inside {{low}}–{{high}} Hz.',
  'autoLinearize.status.found_other': 'Found {{count}} correction bands inside {{low}}–{{high}} Hz.',
  'autoLinearize.status.writing': 'Writing the correction…',
  'autoLinearize.status.applied_one':
    'Applied and verified {{count}} band on {{channel}}. Stop the file, close safely, then Save Preset.',
  'autoLinearize.status.applied_other':
    'Applied and verified {{count}} bands on {{channel}}. Stop the file, close safely, then Save Preset.',
  'autoLinearize.status.restoring': 'Restoring the input…',
  'autoLinearize.error.cancelled': 'The input Auto EQ was cancelled. No bands were written.',
  'autoLinearize.error.noSnapshot': 'The input EQ could not be saved before the measurement, so nothing was written.',
  'autoLinearize.step.inputEqSnapshot': 'saving the input EQ',
  'autoLinearize.step.readRtaRouting': 'reading the RTA routing',
  'autoLinearize.step.checkClipping': 'checking the input for clipping',
  'autoLinearize.step.readClipping': 'reading the clip indicators',

  'inputMeasure.device.presetChanged':
    'A different preset is active on the amplifier than at the start of the measurement (expected: preset {{expected}}).',
  'inputMeasure.device.presetCheckUnavailable':
    'The active preset of the amplifier cannot be checked; the measurement does not continue.',
  'inputMeasure.device.attenuationPrepareMismatch':
    'The amplifier did not report the measuring input gain back as written.',
  'inputMeasure.device.attenuationRestoreMismatch':
    'The amplifier did not report the original input gain back as written after the restore.',
  'inputMeasure.device.rollbackBlocked':
    'Restoring the inputs was refused because the saved amplifier state is incomplete.',
  'inputMeasure.device.restoreVerifyFailed':
    'The input EQ of input {{channel}} does not match the original after the restore.',
  'inputMeasure.device.applyVerifyFailed':
    'The amplifier did not report the input EQ written to input {{channel}} back as written.',
  'inputMeasure.device.eqSnapshotUnavailable':
    "The amplifier's input EQ cannot be saved completely; the measurement is not started.",
  'inputMeasure.device.bypassPrepareMismatch':
    'The amplifier did not report the input EQ bypass for the measurement back as written.',
  'inputMeasure.device.bypassRestoreMismatch':
    'The amplifier did not report the original input EQ bypass back as written after the restore.',
  'inputMeasure.device.attenuationVerifyMismatch':
    "The amplifier did not report the level measurement's input gain back as written.",
  'inputMeasure.device.calibrationSnapshotUnavailable':
    'The backup of the original input settings is missing; the level measurement does not continue.',
  'inputMeasure.device.muteStayedOn': 'The amplifier stayed muted although the mute should have been lifted.',
  'inputMeasure.device.muteStayedOff': 'The amplifier did not take the mute.',

  'rcLogo.defaultConfirm': 'USE ZUNO LOGO',

  'rcTab.demoNoPanel': 'The demo amplifier has no remote control panel; the preview shows the demo screen.',
  'rcTab.previewDemo': 'Demo preview',
  'rcTab.virtualEncoderUp': 'Turn the encoder up',
  'rcTab.virtualEncoderDown': 'Turn the encoder down',
  'rcTab.virtualFrontButton': 'Front button',
  'rcTab.virtualBack': 'Back',
  'rcTab.virtualEncoder': 'Encoder',
  'rcTab.cropHint': 'Drag the frame to choose the part of the picture; drag its corners to resize it.',

  'wizard.analog.cableTitle': 'CABLE TREE',
  'wizard.analog.selectType': 'How is the head unit connected?',
  'wizard.analog.selectPreset': 'Choose the cable preset of the vehicle.',
  'wizard.analog.selectCable': 'Choose the cable tree of the vehicle.',
  'wizard.analog.assignChannels': 'Assign the input channels to the outputs.',
  'wizard.analog.routeTo': 'Route to',
  'wizard.layoutCard.select': 'SELECT',
  'wizard.oemLinearization.intro':
    'Each connected analog input is measured with the pink noise of the head unit and flattened with up to seven input EQ bands.',
  'wizard.oemLinearization.safety':
    'The speaker outputs stay muted during the measurement. The amplifier gets its own input settings back after every run.',
  'wizard.oemLinearization.signalTitle': 'OEM input EQ with pink noise',
  'wizard.oemLinearization.linkedNote': 'L/R linked (difference {{difference}} dB)',
  'wizard.oemLinearization.linkedForcedNote': 'L/R linked (forced, difference {{difference}} dB)',
  'wizard.oemLinearization.separateNote': 'L/R separate (difference {{difference}} dB)',
  'wizard.oemLinearization.signalLabel': 'Pink noise',
  'wizard.oemLinearization.verification': 'Verification',
  'wizard.oemLinearization.previousResult': 'Previous result',
  'wizard.oemLinearization.options.durationHint': 'A longer capture averages more and suits noisy head units.',
  'wizard.oemLinearization.options.linkHint':
    'Auto links left and right when their responses differ by no more than {{limit}} dB.',
  'wizard.oemLinearization.stage.idle': 'Ready to measure.',
  'wizard.oemLinearization.stage.baseline': 'Measuring input pair {{pair}} of {{pairs}}…',
  'wizard.oemLinearization.stage.verification': 'Verifying input pair {{pair}} of {{pairs}}…',
  'wizard.oemLinearization.stage.awaitingNext': 'Measurement finished. Press NEXT to keep the input EQ.',
  'wizard.oemLinearization.stage.restoringInputState': 'Restoring the temporary input settings…',
  'wizard.oemLinearization.stage.complete': 'Input EQ complete.',
  'wizard.oemLinearization.stage.manual': 'Input EQ edited by hand.',
  'wizard.oemLinearization.stage.error': 'The measurement stopped with an error.',
  'wizard.oemLinearization.stage.aborted': 'Measurement aborted.',
  'wizard.oemLinearization.stage.failed': 'The measurement failed.',
  'wizard.oemLinearization.graph.legend': 'Legend',
  'wizard.oemLinearization.graph.channels': 'Inputs',
  'wizard.oemLinearization.graph.correction': 'Correction',
  'wizard.oemLinearization.graph.frequency': 'Frequency (Hz)',
  'wizard.oemLinearization.graph.level': 'Level (dB)',
  'wizard.oemLinearization.graph.waiting': 'Start the pink-noise measurement to see the response and EQ live.',
  'wizard.oemLinearization.editor.title': 'INPUT EQ SETTINGS',
  'wizard.oemLinearization.editor.frequencyBand': 'Frequency of band {{band}}',
  'wizard.oemLinearization.editor.gainBand': 'Gain of band {{band}}',
  'wizard.oemLinearization.editor.qBand': 'Q of band {{band}}',
  'wizard.oemLinearization.editor.baselineFlatness': 'Baseline flatness: {{value}} dB',
  'wizard.sensitivity.select': 'How should the input sensitivity be set?',
  'wizard.sensitivity.signalHint': 'Play the pink-noise file on the head unit at about three quarters of its volume.',
  'wizard.sensitivity.signalLabel': 'Pink noise {{level}} dBFS',
  'wizard.sensitivity.clipped_one':
    '{{channels}} clipped even at {{limit}} dB. Lower the head-unit volume and press RESTART.',
  'wizard.sensitivity.clipped_other':
    '{{channels}} clipped even at {{limit}} dB. Lower the head-unit volume and press RESTART.',
  'wizard.sensitivity.tooHot_one': '{{channels}} stays too hot at the lowest sensitivity. Lower the head-unit volume.',
  'wizard.sensitivity.tooHot_other': '{{channels}} stay too hot at the lowest sensitivity. Lower the head-unit volume.',
  'wizard.sensitivity.tooLow_one': '{{channels}} stays too low at the highest sensitivity. Raise the head-unit volume.',
  'wizard.sensitivity.tooLow_other':
    '{{channels}} stay too low at the highest sensitivity. Raise the head-unit volume.',
  'wizard.sensitivity.phase.pass1': 'First pass: measuring every input…',
  'wizard.sensitivity.phase.adjusting': 'Adjusting the input sensitivity…',
  'wizard.sensitivity.phase.pass2': 'Second pass: checking the new sensitivity…',
  'wizard.sensitivity.phase.correcting': 'Correcting the inputs that are off target…',
  'wizard.inputDelay.intro':
    'Head units often delay some outputs. The timing sweep measures each connected input against the reference input and evens the delays out.',
  'wizard.inputDelay.safety':
    'The speaker outputs stay muted during the measurement. The amplifier gets its own input settings back after every run.',
  'wizard.inputDelay.signalTitle': 'OEM timing sweep',
  'wizard.inputDelay.signalLabel': 'Timing sweep',
  'wizard.start.appFiles.title': 'TEST FILES',
  'wizard.start.appPrep.checkSignal': 'Copy the test files to a USB stick and check that the head unit plays them.',
  'wizard.start.files.subtitle': 'Save these files and play them from the head unit when the wizard asks.',
  'wizard.start.files.badge': 'REQUIRED',
  'wizard.start.files.copy': 'SAVE FILE',
  'wizard.files.linked': 'Linked to {{name}}',
  'wizard.files.source': 'Source: {{source}}',
  'wizard.reboot.close': 'Close',
  'wizard.speakers.rureriFrontSub': 'RURERI / FRONT SUB',
  'wizard.speakers.subwoofer': 'SUBWOOFER',
  'wizard.speakers.dropHere': 'Drop a speaker here',
  'wizard.speakers.a2bLocked': 'Reserved for the A2B send of the chain',
  'wizard.calibrationModal.close': 'Close',

  'rtaFocus.enter': 'FOCUS MODE',
  'rtaFocus.enterHint': 'Hides the device pages and keeps the measurement in front.',
  'rtaFocus.leave': 'LEAVE FOCUS MODE',
  'rtaFocus.leaveQuestion': 'Leave focus mode? The measurement state is put back as it was before.',
  'rtaFocus.leaving': 'Restoring the outputs…',

  'morvikUpdate.mcuVersion': 'MCU {{version}}',
  'morvikUpdate.confirmGo': 'FLASH NOW',

  'morvikSettings.limitsCard': 'Level limits',
  'morvikSettings.deviceColour': 'Device colour',

  'morvikSpeaker.role': 'Speaker of {{channel}}',
  'morvikSpeaker.zone': 'Position of {{channel}}',
  'morvikSpeaker.preview': 'Speaker type: {{type}}',

  'morvikRta.hint': 'The amplifier measures the chosen source itself; play pink noise to see its spectrum.',
  'morvikRta.chartAria': 'RTA of the amplifier',
  'morvikRta.bandTitle': '{{band}}: {{db}} dB',
  'morvikRta.band': 'Band {{n}}',

  'volEq.liveIdle': 'Live level appears once the band is switched on and the music plays.',
  'volEq.modeInterpHint': 'The offset changes smoothly between the points.',
  'volEq.modeStepHint': 'The offset holds the value of the last point until the next one.',
  'volEq.curveCopyTitle': 'Give this band its own copy of the curve',
  'volEq.attackHint': 'How fast the offset follows a rising level.',
  'volEq.releaseHint': 'How fast the offset follows a falling level.',
  'volEq.capReached': 'No further volume-reactive band fits.',
  'volEq.capList': 'In use: {{list}}',
  'volEq.point.label': 'Point {{n}}',
  'volEq.point.gain': 'offset (dB)',
  'volEq.point.none': 'Click a point to edit it.',
  'volEq.point.noneTouch': 'Tap a point to edit it.',
  'volEq.source.hint': 'The level the offset follows.',
  'volEq.plot.axis': 'Signal level (dBFS)',
  'volEq.plot.empty': 'No points yet.',
  'volEq.preview.button': 'Preview',
  'volEq.preview.open': 'Open the preview',
  'volEq.preview.intro':
    'The EQ of the channel at the chosen listening level, with every volume-reactive offset added.',
  'volEq.preview.at': 'at {{level}} dBFS',
  'volEq.preview.liveHint': 'Live follows the level the amplifier measures now.',
  'volEq.preview.legendCurrent': 'At the listening level',
  'volEq.preview.legendReference': 'Without offsets',
};

const de: Record<keyof typeof en, string> = {
  'deviceInfo.highlight.bluetooth': 'Bluetooth',
  'deviceInfo.highlight.expertMode': 'Expertenmodus',
  'deviceInfo.highlight.optical': 'Optischer Eingang',
  'deviceInfo.highlight.opticalCoax': 'Optischer/koaxialer Eingang',
  'deviceInfo.highlight.player': 'Medienplayer',
  'deviceInfo.highlight.usbHid': 'USB-HID',
  'deviceInfo.highlight.wifi': 'WLAN',

  'settings.autoConnect': 'Automatisch verbinden',
  'settings.pin': 'PIN',
  'settings.protection': 'SCHUTZ',
  'settings.notSavedInPreset': 'Wird nicht im Preset gespeichert',
  'settings.fixedVolume': 'FESTE LAUTSTÄRKE',
  'settings.groupColor': 'Farbe von {{group}}',
  'settings.atfImport': 'ATF-IMPORT',
  'settings.atfImportOpen': 'ATF-DATEI ÖFFNEN',
  'settings.atfImportHint':
    'Lädt eine Abstimmungsdatei (.atf) in das aktive Preset. Speichern Sie das Preset danach, um sie zu behalten.',
  'settings.backup': 'Sicherung',
  'settings.exportBackup': 'EXPORTIEREN',
  'settings.importBackup': 'IMPORTIEREN',
  'settings.creatingBackup': 'Sicherung wird erstellt...',
  'settings.restoringBackup': 'Sicherung wird wiederhergestellt...',
  'settings.backupExported': 'Sicherung exportiert',
  'settings.backupRestored': 'Sicherung wiederhergestellt',
  'settings.backupForeign': 'Diese Datei ist keine Sicherung für das verbundene Gerät.',
  'settings.backupForeignModel': 'Die Sicherung gehört zu einem {{file}}, verbunden ist ein {{device}}.',
  'settings.restoreVerifyPending':
    'Sicherung wiederhergestellt — der Verstärker startet neu. Nach dem Neuverbinden werden die Einstellungen mit der Datei verglichen.',
  'settings.restoreVerifyWaiting':
    'Warten, bis sich der Verstärker wieder verbindet; dann wird die Wiederherstellung mit der Sicherungsdatei verglichen…',
  'settings.restoreVerifyNow': 'JETZT PRÜFEN',
  'settings.restoreVerifyAgain': 'ERNEUT PRÜFEN',
  'settings.restoreVerifyDismiss': 'OK',
  'settings.restoreVerifyRunning': 'Der Verstärker wird mit der Sicherung verglichen…',
  'settings.restoreVerified':
    'Wiederherstellung geprüft: {{presets}} Preset(s) und die globalen Einstellungen des Verstärkers stimmen mit der Sicherung überein.',
  'settings.restoreVerifiedInfo':
    '({{count}} Laufzeitwert(e) wie Lautstärke oder Stummschaltung weichen ab; das ist nach dem Neustart zu erwarten.)',
  'settings.restoreVerifiedOtherAmp':
    'Die Sicherung stammt von einem anderen Verstärker (Seriennummer {{from}}, dieser Verstärker hat {{to}}); Identitätsfelder werden nicht verglichen.',
  'settings.restoreMismatch':
    'Wiederherstellung unvollständig: {{count}} Einstellung(en) des Verstärkers weichen von der Sicherung ab ({{presets}} von {{total}} Preset(s) stimmen).',
  'settings.restoreMismatchMore': '…und {{count}} weitere',
  'settings.restoreVerifyFailed': 'Die Wiederherstellung konnte nicht geprüft werden: {{error}}',

  'menu.mixer': 'MIXER',

  'xover.editHint': 'Klicken, um eine Frequenz einzugeben; die Pfeiltasten ändern sie um den Frequenzschritt',
  'xover.editAria': '{{filter}}, Frequenz in Hz',
  'xover.faderFreq': '{{filter}}, Frequenz',
  'xover.faderSlope': '{{filter}}, Flankensteilheit',

  'sourceDetect.close': 'Schließen',
  'sourceDetect.intro':
    'Bei mehreren digitalen Quellen schaltet der Verstärker selbst auf die Quelle, die Audio führt. Die Einstellungen gelten je Quelle und je Preset.',
  'sourceDetect.introSensitivity': 'Empfindlichkeit',
  'sourceDetect.introSensitivityDesc': 'Wie leise ein Signal sein darf, um noch als Wiedergabe zu gelten.',
  'sourceDetect.introHold': 'Umschaltverzögerung',
  'sourceDetect.introHoldDesc': 'Wie lange der Verstärker auf einer Quelle bleibt, nachdem ihr Signal endet.',

  'factoryReset.cardTitle': 'WERKSEINSTELLUNGEN',
  'factoryReset.confirmNo': 'Abbrechen',

  'chain.nodes': 'DSPs der Kette',
  'chain.a2b': 'A2B',
  'chain.a2bUplink': '→ A2B',
  'chain.a2bDownlink': 'A2B →',
  'chain.empty': 'Keine Kanäle in dieser Ansicht.',
  'chain.linkConfirm': 'Den EQ der ersten Auswahl auf die anderen kopieren und verknüpfen',
  'chain.unlinkGroup': 'Gruppe trennen',

  'routing.resetConfirmYes': 'ROUTING ZURÜCKSETZEN',
  'routing.stagingMaxSources_one': 'Höchstens {{count}} Quelle je Zeile.',
  'routing.stagingMaxSources_other': 'Höchstens {{count}} Quellen je Zeile.',
  'routing.deviceCard.highlights': 'Ausstattung: {{list}}',

  'jwxQuella.notConnected': 'Kein Quella-Prozessor verbunden.',
  'jwxQuella.input.level': 'Eingangspegel',
  'jwxQuella.loudness.aliasOf': 'Name von {{channel}}',
  'jwxQuella.loudness.channelN': 'Kanal {{n}}',
  'jwxQuella.loudness.drawAlways': 'Der gewählte Kanal wird immer gezeichnet',
  'jwxQuella.loudness.drawOverlay': 'Die Kurve von {{channel}} zusätzlich zeichnen',
  'jwxQuella.loudness.followHint': 'Die Stufe zur aktuellen Hauptlautstärke zeigen',
  'jwxQuella.loudness.gainByVolume': 'Verstärkung je Lautstärkestufe (dB)',
  'jwxQuella.loudness.graphPlain': 'Loudness-Kurve von {{channel}}',
  'jwxQuella.loudness.mainVolumeAria': 'Stufe der Hauptlautstärke',
  'jwxQuella.loudness.nsBase': 'Loudness des Basis-EQ (Expertenmodus)',
  'jwxQuella.loudness.nsStandard': 'Loudness des Standard-EQ',
  'jwxQuella.loudness.panel': 'Loudness-EQ von {{channel}}',
  'jwxQuella.loudness.resetBody':
    'Jedes Band erhält wieder seinen Standardtyp, seine Standardfrequenz und -breite und wird ausgeschaltet.\nDie Verstärkungen aller Stufen gehen auf 0 dB zurück.',
  'jwxQuella.loudness.resetChannel': '{{channel}} zurücksetzen',
  'jwxQuella.loudness.title': 'LOUDNESS-EQ',
  'jwxQuella.routing.active': 'Aktiv',
  'jwxQuella.routing.sources': 'Quellen',
  'jwxQuella.settings.deviceFlags': 'Ausstattung',
  'jwxQuella.settings.source': 'Quelle',
  'jwxQuella.tools.busyFactory': 'Alle Einstellungen werden zurückgesetzt…',
  'jwxQuella.tools.busyReboot': 'Der Prozessor startet neu…',
  'jwxQuella.tools.busyReset': 'Die gewählten Teile werden zurückgesetzt…',
  'jwxQuella.tools.clear': 'Leeren',
  'jwxQuella.tools.confirmFactoryBody':
    'EQ, Frequenzweichen, Pegel, Verzögerungen, Namen, Routing und Signalerkennung erhalten ihre Werkswerte. Danach wird der Prozessor neu gelesen.',
  'jwxQuella.tools.confirmPartsBody':
    'Die gewählten Teile erhalten ihre Werkswerte; alles andere bleibt. Danach wird der Prozessor neu gelesen.',
  'jwxQuella.tools.confirmRebootBody':
    'Der Prozessor startet neu, und die Verbindung endet. Verbinden Sie erneut, sobald er wieder da ist.',
  'jwxQuella.tools.partialHint': 'Wählen Sie die Teile, die ihre Werkswerte erhalten sollen; alle anderen bleiben.',
  'jwxQuella.tools.passwordInvalid': 'Das Passwort muss genau {{length}} Zeichen haben, oder lassen Sie das Feld leer.',
  'jwxQuella.tools.passwordPlaceholder': '{{length}} Zeichen',
  'jwxQuella.tools.rebootDevice': 'Prozessor neu starten',
  'jwxQuella.tools.rebootHint': 'Startet den Prozessor neu. Die Verbindung endet und muss neu geöffnet werden.',
  'jwxQuella.tools.resetEverything': 'Werkseinstellungen',

  'parallelPairs.dismiss': 'OK',
  'parallelPairs.splitConfirmAction': 'PAAR TRENNEN',
  'parallelPairs.cancel': 'ABBRECHEN',

  'presetAbort.dismiss': 'OK',

  'firmware.file': 'DATEI',
  'firmware.copyError': 'Der Pfad konnte nicht kopiert werden.',
  'firmware.confirmMsg':
    'Der Verstärker wird gesichert, mit der neuen Firmware geflasht und erhält danach seine Einstellungen zurück. Das dauert einige Minuten.',
  'firmware.confirmInterrupted':
    'Ein früheres Update wurde nicht abgeschlossen. Der Verstärker wird mit der Sicherung dieses Laufs erneut geflasht.',
  'firmware.deviceInBootloaderRestoreKept':
    'Der Verstärker wartet in seinem Bootloader. Die Sicherung des abgebrochenen Updates bleibt erhalten und wird nach dem Flashen eingespielt.',
  'firmware.channel': 'Kanal',
  'firmware.remoteCachedHint':
    'Heruntergeladene Versionen bleiben auf diesem Computer und können offline geflasht werden.',
  'firmware.restoreFailedTitle':
    'Firmware aktualisiert, aber die Einstellungen konnten nicht wiederhergestellt werden: ',
  'firmware.deviceInBootloader':
    'Der Verstärker wartet in seinem Bootloader. Flashen Sie eine Firmware, um ihn zurückzuholen.',
  'firmware.stableReadyTitle': 'Neue Firmware bereit',
  'firmware.stableReadyBody': 'Firmware v{{version}} ({{channel}}) ist heruntergeladen und kann jetzt geflasht werden.',
  'firmware.stableReadyAction': 'DIESE FIRMWARE VERWENDEN',
  'firmware.remoteCachedAtFull': 'Heruntergeladen am {{date}} um {{time}}',

  'rew.bandsToImport': '{{count}} Band zum Importieren:',
  'rew.bandsToImport_other': '{{count}} Bänder zum Importieren:',

  'eq.scopeSelector': 'EQ-Bereich',

  'mixer.fullMatrix': 'Volle Matrix',
  'mixer.in': 'IN {{n}}',
  'mixer.out': 'OUT {{n}}',
  'mixer.weightsRange': 'Gewichte {{min}}–{{max}}',
  'mixer.sceneCount_one': '{{count}} Szene',
  'mixer.sceneCount_other': '{{count}} Szenen',
  'mixer.sceneSelector': 'Szene',
  'mixer.matrixAria': 'Mixer-Matrix, Gewichte in Prozent',
  'mixer.cellAria': '{{output}} / {{input}}',

  'delay.title': 'VERZÖGERUNG',

  'param.delayRestoreFromChain': 'Verzögerung in der Kettenansicht wiederherstellen',
  'param.delayAsideInChain': 'Die Kettenansicht hat diese Verzögerung auf 0 gesetzt und merkt sich den Wert.',
  'param.delayAsideInChainUnreachable':
    'Die Kettenansicht hat diese Verzögerung auf 0 gesetzt; der Wert ist dort gemerkt, die Kettenansicht ist aber nicht geöffnet.',
  'param.delayAsideOnDsp': 'Diese Verzögerung wurde auf den DSP-Seiten auf 0 gesetzt; stellen Sie sie dort wieder her.',
  'param.markDelayAsideChain': 'Verzögerung in der Kettenansicht auf 0 gesetzt, Wert gemerkt',

  'parameterRta.live': 'Live-RTA',
  'parameterRta.liveLockedDuringMeasurement':
    'Das Live-RTA pausiert, solange die exklusive Ausgangsmessung oder AUTO EQ läuft.',
  'parameterRta.captureLockedDuringAutoEq': 'Keine neue Messung, solange AUTO EQ geöffnet ist.',
  'parameterRta.panelLabel': 'RTA-Einstellungen von {{channel}}',
  'parameterRta.close': 'Schließen',
  'parameterRta.source': 'RTA-Quelle',
  'parameterRta.sourceOutput': 'Ausgang {{channel}}',
  'parameterRta.offsetDown': 'Anzeigeversatz senken',
  'parameterRta.offsetUp': 'Anzeigeversatz anheben',
  'parameterRta.micHint':
    'Akustische Messung mit dem ZUNO MIC: Stellen Sie das Mikrofon an den Hörplatz und spielen Sie rosa Rauschen ab.',
  'parameterRta.duration': 'Dauer',
  'parameterRta.fixedSpatialDuration': 'Die Bewegungsmessung dauert immer {{seconds}} s.',
  'parameterRta.outputAutoEqModalTitle': 'AUTO EQ · CH {{channel}}',
  'parameterRta.outputAutoEqMeasurement': 'Messung',
  'parameterRta.outputAutoEqProposedBands': 'Vorgeschlagene Bänder',
  'parameterRta.outputAutoEqNoSafeFilters':
    'Für diesen Ausgang wurden keine sicheren Filter gefunden. Es wird nichts geschrieben.',
  'parameterRta.inputAutoEqTitle': 'EINGANG AUTO EQ',
  'parameterRta.inputAutoEqUnavailable': 'Auto EQ ist für diesen Eingang nicht verfügbar.',
  'parameterRta.chainSlaveUsbAudio': 'Das USB-Audio eines Ketten-Slaves ist von hier aus nicht erreichbar.',
  'parameterRta.unavailableShort': 'N. V.',
  'parameterRta.measurements': 'GEMESSENE KURVEN',
  'parameterRta.measurementCount': '({{count}})',
  'parameterRta.noMeasurements': 'Noch keine Kurven gespeichert.',
  'parameterRta.removeMeasurement': 'Kurve entfernen',

  'serialRtaBars.noFrames': 'Noch keine RTA-Daten vom Verstärker.',
  'serialRtaBars.idle': 'Das Geräte-RTA ist aus.',

  'autoLinearize.closeSafely': 'SICHER SCHLIESSEN',
  'autoLinearize.bannerTitle': 'Eingangs-Auto-EQ läuft',
  'autoLinearize.bannerBody':
    'Die Lautsprecher bleiben stumm und der Eingangs-EQ überbrückt, bis die Messung endet und der Eingang wiederhergestellt ist.',
  'autoLinearize.settings': 'Einstellungen',
  'autoLinearize.legendMeasured': 'Gemessen',
  'autoLinearize.legendCorrected': 'Korrigiert',
  'autoLinearize.legendTarget': 'Ziel',
  'autoLinearize.clearBody_one': '<strong>{{channel}}</strong> hat {{count}} aktives Band; die Korrektur ersetzt es.',
  'autoLinearize.clearBody_other':
    '<strong>{{channel}}</strong> hat {{count}} aktive Bänder; die Korrektur ersetzt sie.',
  'autoLinearize.stopTitle': 'Rosa Rauschen stoppen',
  'autoLinearize.stopBody':
    'Stoppen Sie die Datei mit dem rosa Rauschen im Radio und schließen Sie dann sicher, um den Eingang wiederherzustellen.',
  'autoLinearize.close': 'SCHLIESSEN',
  'autoLinearize.cancel': 'ABBRECHEN',
  'autoLinearize.applyClear': 'ERSETZEN UND ÜBERNEHMEN',
  'autoLinearize.status.found_one': '{{count}} Korrekturband innerhalb von {{low}}–{{high}} Hz gefunden.',
  'autoLinearize.status.found_other': '{{count}} Korrekturbänder innerhalb von {{low}}–{{high}} Hz gefunden.',
  'autoLinearize.status.writing': 'Die Korrektur wird geschrieben…',
  'autoLinearize.status.applied_one':
    '{{count}} Band auf {{channel}} übernommen und geprüft. Datei stoppen, sicher schließen und dann das Preset speichern.',
  'autoLinearize.status.applied_other':
    '{{count}} Bänder auf {{channel}} übernommen und geprüft. Datei stoppen, sicher schließen und dann das Preset speichern.',
  'autoLinearize.status.restoring': 'Der Eingang wird wiederhergestellt…',
  'autoLinearize.error.cancelled': 'Der Eingangs-Auto-EQ wurde abgebrochen. Es wurden keine Bänder geschrieben.',
  'autoLinearize.error.noSnapshot':
    'Der Eingangs-EQ konnte vor der Messung nicht gesichert werden, deshalb wurde nichts geschrieben.',
  'autoLinearize.step.inputEqSnapshot': 'Eingangs-EQ sichern',
  'autoLinearize.step.readRtaRouting': 'RTA-Routing lesen',
  'autoLinearize.step.checkClipping': 'Eingang auf Übersteuerung prüfen',
  'autoLinearize.step.readClipping': 'Übersteuerungsanzeigen lesen',

  'inputMeasure.device.presetChanged':
    'Auf dem Verstärker ist ein anderes Preset aktiv als zu Beginn der Messung (erwartet: Preset {{expected}}).',
  'inputMeasure.device.presetCheckUnavailable':
    'Das aktive Preset des Verstärkers lässt sich nicht prüfen; die Messung wird nicht fortgesetzt.',
  'inputMeasure.device.attenuationPrepareMismatch':
    'Der Verstärker hat die Eingangsverstärkung für die Messung nicht wie geschrieben zurückgemeldet.',
  'inputMeasure.device.attenuationRestoreMismatch':
    'Der Verstärker hat die ursprüngliche Eingangsverstärkung nach dem Zurücksetzen nicht wie geschrieben zurückgemeldet.',
  'inputMeasure.device.rollbackBlocked':
    'Das Zurücksetzen der Eingänge wurde abgelehnt, weil der gesicherte Verstärkerzustand unvollständig ist.',
  'inputMeasure.device.restoreVerifyFailed':
    'Der Eingangs-EQ von Eingang {{channel}} entspricht nach dem Zurücksetzen nicht dem ursprünglichen.',
  'inputMeasure.device.applyVerifyFailed':
    'Der Verstärker hat den auf Eingang {{channel}} geschriebenen Eingangs-EQ nicht wie geschrieben zurückgemeldet.',
  'inputMeasure.device.eqSnapshotUnavailable':
    'Der Eingangs-EQ des Verstärkers lässt sich nicht vollständig sichern; die Messung wird nicht gestartet.',
  'inputMeasure.device.bypassPrepareMismatch':
    'Der Verstärker hat den Eingangs-EQ-Bypass für die Messung nicht wie geschrieben zurückgemeldet.',
  'inputMeasure.device.bypassRestoreMismatch':
    'Der Verstärker hat den ursprünglichen Eingangs-EQ-Bypass nach dem Zurücksetzen nicht wie geschrieben zurückgemeldet.',
  'inputMeasure.device.attenuationVerifyMismatch':
    'Der Verstärker hat die Eingangsverstärkung der Pegelmessung nicht wie geschrieben zurückgemeldet.',
  'inputMeasure.device.calibrationSnapshotUnavailable':
    'Die Sicherung der ursprünglichen Eingangseinstellungen fehlt; die Pegelmessung wird nicht fortgesetzt.',
  'inputMeasure.device.muteStayedOn':
    'Der Verstärker blieb stummgeschaltet, obwohl die Stummschaltung aufgehoben werden sollte.',
  'inputMeasure.device.muteStayedOff': 'Der Verstärker hat die Stummschaltung nicht übernommen.',

  'rcLogo.defaultConfirm': 'ZUNO-LOGO VERWENDEN',

  'rcTab.demoNoPanel': 'Der Demo-Verstärker hat keine Fernbedienung; die Vorschau zeigt den Demo-Bildschirm.',
  'rcTab.previewDemo': 'Demo-Vorschau',
  'rcTab.virtualEncoderUp': 'Drehgeber nach oben drehen',
  'rcTab.virtualEncoderDown': 'Drehgeber nach unten drehen',
  'rcTab.virtualFrontButton': 'Fronttaste',
  'rcTab.virtualBack': 'Zurück',
  'rcTab.virtualEncoder': 'Drehgeber',
  'rcTab.cropHint':
    'Ziehen Sie den Rahmen, um den Bildausschnitt zu wählen; ziehen Sie an seinen Ecken, um die Größe zu ändern.',

  'wizard.analog.cableTitle': 'KABELBAUM',
  'wizard.analog.selectType': 'Wie ist das Radio angeschlossen?',
  'wizard.analog.selectPreset': 'Wählen Sie das Kabel-Preset des Fahrzeugs.',
  'wizard.analog.selectCable': 'Wählen Sie den Kabelbaum des Fahrzeugs.',
  'wizard.analog.assignChannels': 'Ordnen Sie die Eingangskanäle den Ausgängen zu.',
  'wizard.analog.routeTo': 'Leiten auf',
  'wizard.layoutCard.select': 'WÄHLEN',
  'wizard.oemLinearization.intro':
    'Jeder angeschlossene Analogeingang wird mit dem rosa Rauschen des Radios gemessen und mit bis zu sieben Eingangs-EQ-Bändern geglättet.',
  'wizard.oemLinearization.safety':
    'Die Lautsprecherausgänge bleiben während der Messung stumm. Der Verstärker erhält nach jedem Durchlauf seine eigenen Eingangseinstellungen zurück.',
  'wizard.oemLinearization.signalTitle': 'OEM-Eingangs-EQ mit rosa Rauschen',
  'wizard.oemLinearization.linkedNote': 'L/R gekoppelt (Unterschied {{difference}} dB)',
  'wizard.oemLinearization.linkedForcedNote': 'L/R gekoppelt (erzwungen, Unterschied {{difference}} dB)',
  'wizard.oemLinearization.separateNote': 'L/R getrennt (Unterschied {{difference}} dB)',
  'wizard.oemLinearization.signalLabel': 'Rosa Rauschen',
  'wizard.oemLinearization.verification': 'Prüfung',
  'wizard.oemLinearization.previousResult': 'Vorheriges Ergebnis',
  'wizard.oemLinearization.options.durationHint':
    'Eine längere Aufnahme mittelt stärker und eignet sich für rauschende Radios.',
  'wizard.oemLinearization.options.linkHint':
    'Auto koppelt links und rechts, wenn ihre Frequenzgänge um höchstens {{limit}} dB abweichen.',
  'wizard.oemLinearization.stage.idle': 'Bereit zur Messung.',
  'wizard.oemLinearization.stage.baseline': 'Eingangspaar {{pair}} von {{pairs}} wird gemessen…',
  'wizard.oemLinearization.stage.verification': 'Eingangspaar {{pair}} von {{pairs}} wird geprüft…',
  'wizard.oemLinearization.stage.awaitingNext': 'Messung beendet. Drücken Sie WEITER, um den Eingangs-EQ zu behalten.',
  'wizard.oemLinearization.stage.restoringInputState':
    'Die vorübergehenden Eingangseinstellungen werden zurückgesetzt…',
  'wizard.oemLinearization.stage.complete': 'Eingangs-EQ fertig.',
  'wizard.oemLinearization.stage.manual': 'Eingangs-EQ von Hand bearbeitet.',
  'wizard.oemLinearization.stage.error': 'Die Messung wurde mit einem Fehler beendet.',
  'wizard.oemLinearization.stage.aborted': 'Messung abgebrochen.',
  'wizard.oemLinearization.stage.failed': 'Die Messung ist fehlgeschlagen.',
  'wizard.oemLinearization.graph.legend': 'Legende',
  'wizard.oemLinearization.graph.channels': 'Eingänge',
  'wizard.oemLinearization.graph.correction': 'Korrektur',
  'wizard.oemLinearization.graph.frequency': 'Frequenz (Hz)',
  'wizard.oemLinearization.graph.level': 'Pegel (dB)',
  'wizard.oemLinearization.graph.waiting':
    'Starten Sie die Messung mit rosa Rauschen, um Frequenzgang und EQ live zu sehen.',
  'wizard.oemLinearization.editor.title': 'EINGANGS-EQ-EINSTELLUNGEN',
  'wizard.oemLinearization.editor.frequencyBand': 'Frequenz von Band {{band}}',
  'wizard.oemLinearization.editor.gainBand': 'Verstärkung von Band {{band}}',
  'wizard.oemLinearization.editor.qBand': 'Q von Band {{band}}',
  'wizard.oemLinearization.editor.baselineFlatness': 'Welligkeit der Grundmessung: {{value}} dB',
  'wizard.sensitivity.select': 'Wie soll die Eingangsempfindlichkeit eingestellt werden?',
  'wizard.sensitivity.signalHint':
    'Spielen Sie die Rosa-Rauschen-Datei im Radio bei etwa drei Vierteln der Lautstärke ab.',
  'wizard.sensitivity.signalLabel': 'Rosa Rauschen {{level}} dBFS',
  'wizard.sensitivity.clipped_one':
    '{{channels}} übersteuert selbst bei {{limit}} dB. Senken Sie die Lautstärke des Radios und drücken Sie NEU STARTEN.',
  'wizard.sensitivity.clipped_other':
    '{{channels}} übersteuern selbst bei {{limit}} dB. Senken Sie die Lautstärke des Radios und drücken Sie NEU STARTEN.',
  'wizard.sensitivity.tooHot_one':
    '{{channels}} bleibt bei der geringsten Empfindlichkeit zu heiß. Senken Sie die Lautstärke des Radios.',
  'wizard.sensitivity.tooHot_other':
    '{{channels}} bleiben bei der geringsten Empfindlichkeit zu heiß. Senken Sie die Lautstärke des Radios.',
  'wizard.sensitivity.tooLow_one':
    '{{channels}} bleibt bei der höchsten Empfindlichkeit zu niedrig. Erhöhen Sie die Lautstärke des Radios.',
  'wizard.sensitivity.tooLow_other':
    '{{channels}} bleiben bei der höchsten Empfindlichkeit zu niedrig. Erhöhen Sie die Lautstärke des Radios.',
  'wizard.sensitivity.phase.pass1': 'Erster Durchgang: Jeder Eingang wird gemessen…',
  'wizard.sensitivity.phase.adjusting': 'Die Eingangsempfindlichkeit wird angepasst…',
  'wizard.sensitivity.phase.pass2': 'Zweiter Durchgang: Die neue Empfindlichkeit wird geprüft…',
  'wizard.sensitivity.phase.correcting': 'Eingänge außerhalb des Ziels werden korrigiert…',
  'wizard.inputDelay.intro':
    'Radios verzögern oft einzelne Ausgänge. Der Timing-Sweep misst jeden angeschlossenen Eingang gegen den Referenzeingang und gleicht die Laufzeiten aus.',
  'wizard.inputDelay.safety':
    'Die Lautsprecherausgänge bleiben während der Messung stumm. Der Verstärker erhält nach jedem Durchlauf seine eigenen Eingangseinstellungen zurück.',
  'wizard.inputDelay.signalTitle': 'OEM-Timing-Sweep',
  'wizard.inputDelay.signalLabel': 'Timing-Sweep',
  'wizard.start.appFiles.title': 'TESTDATEIEN',
  'wizard.start.appPrep.checkSignal':
    'Kopieren Sie die Testdateien auf einen USB-Stick und prüfen Sie, ob das Radio sie abspielt.',
  'wizard.start.files.subtitle':
    'Speichern Sie diese Dateien und spielen Sie sie im Radio ab, wenn der Assistent danach fragt.',
  'wizard.start.files.badge': 'ERFORDERLICH',
  'wizard.start.files.copy': 'DATEI SPEICHERN',
  'wizard.files.linked': 'Verknüpft mit {{name}}',
  'wizard.files.source': 'Quelle: {{source}}',
  'wizard.reboot.close': 'Schließen',
  'wizard.speakers.rureriFrontSub': 'RURERI / SUB VORNE',
  'wizard.speakers.subwoofer': 'SUBWOOFER',
  'wizard.speakers.dropHere': 'Lautsprecher hier ablegen',
  'wizard.speakers.a2bLocked': 'Für den A2B-Sendeweg der Kette reserviert',
  'wizard.calibrationModal.close': 'Schließen',

  'rtaFocus.enter': 'FOKUSMODUS',
  'rtaFocus.enterHint': 'Blendet die Geräteseiten aus und hält die Messung im Vordergrund.',
  'rtaFocus.leave': 'FOKUSMODUS VERLASSEN',
  'rtaFocus.leaveQuestion': 'Fokusmodus verlassen? Der Zustand vor der Messung wird wiederhergestellt.',
  'rtaFocus.leaving': 'Die Ausgänge werden wiederhergestellt…',

  'morvikUpdate.mcuVersion': 'MCU {{version}}',
  'morvikUpdate.confirmGo': 'JETZT FLASHEN',

  'morvikSettings.limitsCard': 'Pegelgrenzen',
  'morvikSettings.deviceColour': 'Gerätefarbe',

  'morvikSpeaker.role': 'Lautsprecher von {{channel}}',
  'morvikSpeaker.zone': 'Position von {{channel}}',
  'morvikSpeaker.preview': 'Lautsprechertyp: {{type}}',

  'morvikRta.hint':
    'Der Verstärker misst die gewählte Quelle selbst; spielen Sie rosa Rauschen ab, um ihr Spektrum zu sehen.',
  'morvikRta.chartAria': 'RTA des Verstärkers',
  'morvikRta.bandTitle': '{{band}}: {{db}} dB',
  'morvikRta.band': 'Band {{n}}',

  'volEq.liveIdle': 'Der Live-Pegel erscheint, sobald das Band eingeschaltet ist und Musik läuft.',
  'volEq.modeInterpHint': 'Der Versatz ändert sich fließend zwischen den Punkten.',
  'volEq.modeStepHint': 'Der Versatz hält den Wert des letzten Punkts bis zum nächsten.',
  'volEq.curveCopyTitle': 'Diesem Band eine eigene Kopie der Kurve geben',
  'volEq.attackHint': 'Wie schnell der Versatz einem steigenden Pegel folgt.',
  'volEq.releaseHint': 'Wie schnell der Versatz einem fallenden Pegel folgt.',
  'volEq.capReached': 'Es passt kein weiteres lautstärkeabhängiges Band.',
  'volEq.capList': 'Belegt: {{list}}',
  'volEq.point.label': 'Punkt {{n}}',
  'volEq.point.gain': 'Versatz (dB)',
  'volEq.point.none': 'Klicken Sie auf einen Punkt, um ihn zu bearbeiten.',
  'volEq.point.noneTouch': 'Tippen Sie auf einen Punkt, um ihn zu bearbeiten.',
  'volEq.source.hint': 'Der Pegel, dem der Versatz folgt.',
  'volEq.plot.axis': 'Signalpegel (dBFS)',
  'volEq.plot.empty': 'Noch keine Punkte.',
  'volEq.preview.button': 'Vorschau',
  'volEq.preview.open': 'Vorschau öffnen',
  'volEq.preview.intro': 'Der EQ des Kanals beim gewählten Hörpegel, mit allen lautstärkeabhängigen Versätzen.',
  'volEq.preview.at': 'bei {{level}} dBFS',
  'volEq.preview.liveHint': 'Live folgt dem Pegel, den der Verstärker gerade misst.',
  'volEq.preview.legendCurrent': 'Beim Hörpegel',
  'volEq.preview.legendReference': 'Ohne Versatz',
};

export default defineTexts({ en, de });
