/** Texts of the input measurement tools: test-signal files and the REW EQ table import. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'inputTools.signals.title': 'Test signals for the head unit',
    'inputTools.signals.hint':
      'Save a file, copy it to a USB stick or phone and play it from the head unit while you measure.',
    'inputTools.signals.name.sweep': 'Head-unit sweep program',
    'inputTools.signals.name.preflightTone': '1 kHz level tone',
    'inputTools.signals.name.pink': 'Pink noise, 10 minutes',
    'inputTools.signals.name.lr': 'Left/right identification',
    'inputTools.signals.name.polarity': 'Polarity pulses',
    'inputTools.signals.name.pinkShort': 'Pink noise, 60 s loop',
    'inputTools.signals.level': '{{level}} dBFS',
    'inputTools.signals.seconds': '{{seconds}} s',
    'inputTools.signals.minutes': '{{minutes}}:{{seconds}} min',
    'inputTools.signals.writing': 'Writing… {{percent}} %',
    'inputTools.signals.busy': 'Another file is being written.',
    'inputTools.signals.saved': 'Saved as {{name}}',
    'inputTools.signals.cancelled': 'Cancelled — {{name}} was not written.',
    'inputTools.signals.failed': 'Could not write {{name}}: {{error}}',
    'inputTools.rew.title': 'REW EQ IMPORT',
    'inputTools.rew.outputChannel': 'Output Channel',
    'inputTools.rew.inputChannel': 'Input Channel',
    'inputTools.rew.outputName': 'CH {{number}} — {{label}}',
    'inputTools.rew.overwrite': 'Overwrite all',
    'inputTools.rew.append': 'Append to empty slots ({{count}} free)',
    'inputTools.rew.overwriteButton': 'OVERWRITE',
    'inputTools.rew.appendButton': 'APPEND',
    'inputTools.rew.applied': '{{count}} applied',
    'inputTools.rew.unknownType': 'Row {{row}}: unknown filter type "{{type}}"',
    'inputTools.rew.missingColumns': 'Row {{row}}: missing freq/gain/Q columns',
    'inputTools.rew.nonNumeric': 'Row {{row}}: non-numeric values',
    'inputTools.rew.refused': 'The table was not imported because some rows could not be read:',
    'inputTools.rew.skippedSlots': '{{count}} bands skipped (device has only {{slots}} slots)',
    'inputTools.rew.skippedNoEmpty': '{{count}} bands skipped (no empty slots left)',
    'inputTools.rew.slotFailed': 'Slot {{slot}}: {{message}}',
    'inputTools.rew.slotReadback': 'Slot {{slot}}: the amplifier did not report the band back as written',
    'inputTools.rew.aborted': '{{message}}',
    'inputTools.rew.failed': 'The import failed: {{message}}',
    'inputTools.rew.rolledBack': "The channel's previous EQ was restored.",
    'inputTools.rew.rollbackFailed': 'The previous EQ could not be restored in slots {{slots}}.',
    'inputTools.rew.disconnected': 'The amplifier disconnected during the import.',
    'inputTools.rew.connectionChanged': "The amplifier's connection changed during the import.",
    'inputTools.rew.presetChanged': 'The preset changed during the import.',
    'inputMeasure.capture.cancelled': 'Input measurement was cancelled.',
    'inputMeasure.capture.anotherRunning': 'Another input measurement is already running.',
    'inputMeasure.capture.usbInUse': 'USB Audio is already in use. Stop the live RTA or SPL meter and try again.',
    'inputMeasure.capture.noFrames': 'No FFT frames arrived from USB Audio.',
    'inputMeasure.capture.fewFrames_one': 'Only {{count}} FFT frame arrived before timeout.',
    'inputMeasure.capture.fewFrames_other': 'Only {{count}} FFT frames arrived before timeout.',
    'inputMeasure.capture.failed': 'Input measurement failed: {{detail}}',
    'inputMeasure.capture.appBackground': 'Measurement stopped: the app went to the background during the recording.',
    'inputMeasure.capture.silentCapture': 'Measurement stopped: the USB audio recording delivered only silence.',
    'inputMeasure.capture.captureStopped':
      'Measurement stopped: the USB audio recording ended (USB cable unplugged, or Android rerouted the recording).',
    'inputMeasure.capture.linkLost': 'The connection to the amplifier was lost.',
    'inputMeasure.capture.deadline.clippingCheck':
      'The input clipping check did not finish before the capture deadline.',
    'inputMeasure.capture.deadline.availability':
      'The check whether USB Audio is free did not finish before the capture deadline.',
    'inputMeasure.capture.deadline.fftEnable': 'Enabling the USB FFT did not finish before the capture deadline.',
    'inputMeasure.capture.deadline.audioStart': 'Starting USB Audio did not finish before the capture deadline.',
    'inputMeasure.capture.deadline.sampleRate':
      'Reading the USB Audio sample rate did not finish before the capture deadline.',
    'inputMeasure.issue.invalidSpectrum': 'The captured spectrum does not contain enough valid frequency data.',
    'inputMeasure.issue.insufficientFrames': 'Too few FFT frames arrived before the capture ended.',
    'inputMeasure.issue.noSignal': 'No usable pink-noise signal was detected. Check playback and input routing.',
    'inputMeasure.issue.lowSnr': 'The signal-to-noise ratio is too low for a reliable correction.',
    'inputMeasure.issue.clipping': 'Input clipping was detected. Reduce the head-unit level and measure again.',
    'inputMeasure.issue.noPassband': 'No stable OEM input passband could be identified.',
    'inputMeasure.issue.unstable':
      'The pink-noise measurement did not settle ({{measured}} vs {{limit}} dB limit{{frames}}). Keep playback steady and re-run.',
    'inputMeasure.issue.noEstimate': 'no estimate',
    'inputMeasure.issue.framesSuffix': ', {{count}} frames',
    'inputTools.autoLin.title': 'AUTO-LINEARIZE INPUT',
    'inputTools.autoLin.open': 'Auto EQ',
    'inputTools.autoLin.target': 'Target curve',
    'inputTools.autoLin.flatTarget': 'Flat',
    'inputTools.autoLin.moreTargets': 'More target curves coming soon',
    'inputTools.autoLin.bands': 'Bands to write',
    'inputTools.autoLin.duration': 'Capture duration',
    'inputTools.autoLin.maxBoost': 'Maximum boost',
    'inputTools.autoLin.maxCut': 'Maximum cut',
    'inputTools.autoLin.range': 'Range',
    'inputTools.autoLin.summary': 'Target: {{target}} · {{bands}} bands · {{seconds}}s',
    'inputTools.autoLin.start': 'START',
    'inputTools.autoLin.rerun': 'RE-RUN',
    'inputTools.autoLin.stop': 'STOP',
    'inputTools.autoLin.apply': 'APPLY',
    'inputTools.autoLin.applying': 'APPLYING…',
    'inputTools.autoLin.back': 'BACK',
    'inputTools.autoLin.clearApply': 'CLEAR & APPLY',
    'inputTools.autoLin.clearTitle': 'Existing EQ bands will be cleared',
    'inputTools.autoLin.clearBody': '{{count}} active bands on {{channel}} are replaced by the correction.',
    'inputTools.autoLin.restoreClose': 'FILE STOPPED — RESTORE & CLOSE',
    'inputTools.autoLin.stopFirst': 'Stop the pink-noise file first',
    'inputTools.autoLin.noCorrection': 'No correction needed — signal is within tolerance.',
    'inputTools.autoLin.preparing': 'Preparing a neutral input-EQ measurement...',
    'inputTools.autoLin.capturing': 'Capturing {{seconds}}s of OEM pink noise...',
    'inputTools.autoLin.computing': 'Validating signal and computing passband-safe correction...',
    'inputTools.autoLin.found': 'Found {{count}} correction bands inside {{low}}–{{high}} Hz.',
    'inputTools.autoLin.flat': 'The detected {{low}}–{{high}} Hz passband is already flat.',
    'inputTools.autoLin.applied':
      'Applied and verified {{count}} bands on {{channel}}. Stop the file, close safely, then Save Preset.',
    'inputTools.autoLin.cleared':
      'Cleared and verified the input EQ on {{channel}}. Stop the file, close safely, then Save Preset.',
    'inputTools.autoLin.writeFailed': 'Write failed. {{error}}',
    'inputTools.autoLin.stopping': 'Stopping measurement and restoring the previous input EQ...',
    'inputTools.autoLin.stoppingMuted': 'Stopping measurement while speaker outputs remain muted...',
    'inputTools.autoLin.stopPlayback': 'Stop pink-noise playback before restoring the speaker outputs.',
    'inputTools.autoLin.restoreFailed': 'Could not restore the previous device state: {{error}}',
    'inputTools.autoLin.analogOnly': 'Auto-linearization is available for analog inputs only.',
    'inputTools.autoLin.invalid': 'Input measurement is invalid.',
    'inputTools.autoLin.issues': 'Input measurement is invalid.',
    'inputTools.autoLin.measureFailed': 'Input measurement failed.',
    'inputTools.autoLin.snapshotShort': 'Input EQ snapshot returned only {{read}} of {{total}} bands.',
    'inputTools.autoLin.guard.disconnected': 'The DSP disconnected {{phase}}. No input Auto EQ data was written.',
    'inputTools.autoLin.guard.identity':
      'The DSP identity is unavailable {{phase}}. No input Auto EQ data was written.',
    'inputTools.autoLin.guard.changed':
      'The DSP connection changed {{phase}}. No input Auto EQ data was written to the new session.',
    'inputTools.autoLin.guard.preset':
      'Preset changed during input auto-linearization. Return to preset {{slot}} or close safely.',
    'inputTools.autoLin.phase.before': 'before {{step}}',
    'inputTools.autoLin.phase.after': 'after {{step}}',
    'inputTools.autoLin.step.start': 'starting input Auto EQ',
    'inputTools.autoLin.step.reuseSnapshot': 'reusing the input Auto EQ snapshot',
    'inputTools.autoLin.step.safetyMute': 'applying the speaker safety mute',
    'inputTools.autoLin.step.prepareSnapshot': 'preparing the input Auto EQ snapshot',
    'inputTools.autoLin.step.routingSnapshot': 'reading the RTA routing snapshot',
    'inputTools.autoLin.step.confirmMute': 'confirming the speaker safety mute',
    'inputTools.autoLin.step.bypassEq': 'bypassing the input EQ',
    'inputTools.autoLin.step.routeCapture': 'routing the input spectrum capture',
    'inputTools.autoLin.step.releaseMonitor': 'releasing the passive input monitor',
    'inputTools.autoLin.step.startCapture': 'starting the input spectrum capture',
    'inputTools.autoLin.step.completeCapture': 'completing the input spectrum capture',
    'inputTools.autoLin.step.publishPreview': 'publishing the input Auto EQ preview',
    'inputTools.autoLin.step.apply': 'applying input Auto EQ',
    'inputTools.autoLin.step.writeBands': 'writing the input EQ bands',
    'inputTools.autoLin.step.enableCorrection': 'enabling the input EQ correction',
    'inputTools.autoLin.step.restoreState': 'restoring input Auto EQ state',
    'inputTools.autoLin.step.restoreBands': 'restoring the input EQ bands',
    'inputTools.autoLin.step.restoreBypass': 'restoring the input EQ bypass',
    'inputTools.autoLin.step.restoreRouting': 'restoring the RTA routing',
    'inputTools.autoLin.step.restoreMute': 'restoring the speaker mute',
    'inputTools.autoLin.reason.digital': 'Auto EQ needs an analog input; this input is digital.',
    'inputTools.autoLin.reason.chainSlave':
      'Auto EQ is not available on a chain slave: its USB audio cannot be reached.',
    'inputTools.autoLin.reason.unavailable':
      "Auto EQ needs the amplifier connected by cable and the desktop app's USB audio.",
    'rtaSuite.testSignals.lrDescription':
      'Beeps on the left channel, then on the right: check that each side plays where it should.',
    'rtaSuite.testSignals.polarityDescription':
      'Bass pulses on one channel: every woofer should move outward with each pulse.',
    'wizard.sensitivity.sub.setup': 'SETUP',
    'wizard.sensitivity.sub.level': 'LEVEL',
    'wizard.sensitivity.sub.manual': 'LEVEL MANUAL',
    'wizard.sensitivity.automatic': 'AUTOMATIC',
    'wizard.sensitivity.automaticDesc':
      'Play the pink-noise file on the head unit; each input is measured in two passes and set to peak near −3 dBFS.',
    'wizard.sensitivity.manual': 'MANUAL',
    'wizard.sensitivity.manualDesc': 'Set each input sensitivity yourself while you watch the live input meters.',
    'wizard.sensitivity.manualInfo':
      'Play the pink-noise file on the head unit and set each sensitivity so the meter peaks near −3 dBFS without lighting the clip lamp.',
    'wizard.sensitivity.skip': 'SKIP CALIBRATION',
    'wizard.sensitivity.skipDesc': 'Skip level, input EQ and time calibration and continue with routing.',
    'wizard.sensitivity.autoInfo':
      'Set the head unit to about three quarters of its volume, play the pink-noise file and press START. All speaker outputs stay muted; every input is measured at −12 dB, adjusted and verified.',
    'wizard.sensitivity.notMeasured': 'not measured',
    'wizard.sensitivity.start': 'START',
    'wizard.sensitivity.stop': 'STOP',
    'wizard.sensitivity.restart': 'RESTART',
    'wizard.sensitivity.nextLabel': 'NEXT',
    'wizard.sensitivity.verdict.noSignal': 'NO SIGNAL',
    'wizard.sensitivity.verdict.clip': 'CLIP',
    'wizard.sensitivity.verdict.tooHot': 'TOO HOT',
    'wizard.sensitivity.verdict.tooLow': 'TOO LOW',
    'wizard.sensitivity.verdict.ok': 'OK',
    'wizard.sensitivity.status.restoring': 'Restoring the inputs…',
    'wizard.sensitivity.status.preparing': 'Preparing the inputs…',
    'wizard.sensitivity.status.pass1': 'PASS 1/2',
    'wizard.sensitivity.status.adjusting': 'ADJUSTING',
    'wizard.sensitivity.status.pass2': 'PASS 2/2',
    'wizard.sensitivity.status.correcting': 'CORRECTING',
    'wizard.sensitivity.status.measuring': 'Measuring…',
    'wizard.sensitivity.status.awaitingNext':
      'Test finished. Press {{next}} to restore the inputs and keep these values.',
    'wizard.sensitivity.status.awaitingNextInvalid':
      'Not every input is OK. Adjust the head unit and press RESTART, or press {{next}} to restore the inputs.',
    'wizard.sensitivity.status.retryHeld':
      'The verification failed; the outputs stay muted. Press RESTART to try again or {{next}} to restore the inputs.',
    'wizard.sensitivity.status.stoppedHeld':
      'Stopped; the outputs stay muted. Press START to measure again or {{next}} to restore the inputs.',
    'wizard.sensitivity.status.incomplete': 'The inputs are restored, but not every input is OK.',
    'wizard.sensitivity.status.complete': 'Calibration complete.',
    'wizard.sensitivity.status.idle': 'Ready. Start the pink-noise file, then press START.',
    'wizard.sensitivity.clipped':
      '{{channels}} clipped even at {{limit}} dB. Lower the head-unit volume and press RESTART.',
    'wizard.sensitivity.allSilent': 'No input received a signal. Check that the file plays and the volume is up.',
    'wizard.sensitivity.noSignal': 'No signal on {{channels}}.',
    'wizard.sensitivity.markNotConnected': 'MARK {{channels}} NOT CONNECTED',
    'wizard.sensitivity.tooHot': '{{channels}} stays too hot at the lowest sensitivity. Lower the head-unit volume.',
    'wizard.sensitivity.tooLow': '{{channels}} stays too low at the highest sensitivity. Raise the head-unit volume.',
    'wizard.sensitivity.done': 'Every input is calibrated and the temporary settings are restored.',
    'wizard.sensitivity.error': 'Calibration failed:',
    'wizard.sensitivity.error.no-channels': 'No connected input to measure.',
    'wizard.sensitivity.error.not-prepared': 'The inputs were not prepared. Press {{next}} to restore them first.',
    'wizard.sensitivity.error.prepare-failed': 'The inputs could not be prepared. Press {{next}} to restore them.',
    'wizard.sensitivity.error.verify-failed': 'The measurement could not be verified. Press RESTART or {{next}}.',
    'wizard.sensitivity.error.restore-failed':
      'The previous input state could not be restored; the outputs stay muted until it is. Press {{next}} to try again.',
    'inputCal.detail.presetChanged': 'The preset on the amplifier changed (expected preset {{slot}}).',
    'inputCal.detail.presetCheck': 'The active preset could not be verified.',
    'inputCal.detail.readback': 'The amplifier did not read back the written input values.',
    'inputCal.detail.noSnapshot': 'The saved input state is unavailable.',
    'wizard.calibrationModal.action': 'CALIBRATION',
    'wizard.calibrationModal.title': 'Calibrate PCM1865 sensitivity using the wizard measurement flow',
    'wizard.calibrationModal.header': 'DSP CONTROL',
    'wizard.calibrationModal.kicker': 'CALIBRATION',
    'wizard.calibrationModal.apply': 'APPLY',
    'wizard.calibrationModal.skipDesc':
      'Close the calibration without measuring. The input sensitivity stays as it is.',
    'wizard.calibrationModal.applyFailed': 'Could not apply input calibration: {{error}}',
    'wizard.calibrationModal.closeLocked': 'Close unavailable during protected calibration',
    'wizard.calibrationModal.source': 'Source: {{source}}',
    'parameterRta.noSignalError': 'No valid RTA signal arrived. Check the source and start pink noise.',
    'parameterRta.spatial.channelUnavailable': 'Output channel {{channel}} is not available for measurement.',
    'parameterRta.spatial.changedWhilePreparing':
      'The output tuning changed while the moving measurement was preparing. No signal was started.',
    'parameterRta.spatial.notIsolated': 'The selected output could not be isolated safely. No measurement was saved.',
    'parameterRta.spatial.changedDuring':
      'The output selection or tuning changed during the moving measurement. Measure again before Auto EQ.',
    'parameterRta.spatial.tooFewBlocks':
      'The 30-second spatial capture received only {{blocks}} usable FFT blocks (minimum {{minimum}}).',
    'parameterRta.spatial.channelChanged':
      'The output channel changed during the moving measurement. Measure again before Auto EQ.',
    'parameterRta.spatial.changedBeforeSave':
      'The output channel changed before the measurement could be saved. Measure again before Auto EQ.',
    'rtaSuite.errors.transfer.unprotectedTweeter':
      '{{speaker}} needs an active high-pass at 1000 Hz or above before pink noise may play through it.',
    'rtaSuite.errors.transfer.unprotectedTweeterOutput':
      'Output {{channel}} is a tweeter and needs an active high-pass at 1000 Hz or above before pink noise may play through it.',
    'parameterRta.toolbar.label': 'Moving measurement',
    'parameterRta.toolbar.start': 'Start the 30-second moving measurement',
    'parameterRta.toolbar.stop': 'Cancel the moving measurement',
    'parameterRta.toolbar.running': '{{seconds}}s · {{frames}} frames',
    'parameterRta.toolbar.idle': '{{seconds}}s MOVE',
    'parameterRta.toolbar.error': 'ERROR',
    'parameterRta.toolbar.wait': 'WAIT',
    'parameterRta.toolbar.waitText': 'Waiting for a valid spectrum…',
    'parameterRta.toolbar.ready': 'READY',
    'parameterRta.toolbar.readyText': 'Measurement complete – AUTO EQ is now ready.',
    'parameterRta.toolbar.noCapture': 'MIC/USB',
    'parameterRta.toolbar.noCaptureText':
      'The 30-second moving measurement requires ZUNO MIC and a USB connection to the desktop app.',
    'parameterRta.toolbar.autoEq': 'AUTO EQ',
    'parameterRta.toolbar.autoEqNeedsMeasurement': 'Complete a 30-second moving measurement of this output first.',
    'parameterRta.spatialCaptureHint':
      'Pink noise plays on this output only. Move the microphone slowly around the listening position until the countdown ends.',
    'parameterRta.outputAutoEq.title': 'OUTPUT AUTO EQ',
    'parameterRta.outputAutoEq.output': 'CH {{number}} – {{label}}',
    'parameterRta.outputAutoEqExplanation':
      'Auto EQ fits up to 10 parametric bands that flatten this output inside its crossover passband. They go into free EQ slots only; existing bands stay untouched. All outputs are muted while the bands are written and read back.',
    'parameterRta.outputAutoEq.loading': 'Reading the output EQ…',
    'parameterRta.outputAutoEq.preview': 'CORRECTION PREVIEW',
    'parameterRta.outputAutoEq.range': 'Range {{low}} – {{high}} Hz',
    'parameterRta.outputAutoEq.freeSlots': 'Free slots {{free}} / 30',
    'parameterRta.outputAutoEq.newBands': 'New bands {{count}}',
    'parameterRta.outputAutoEq.rms': 'RMS deviation {{before}} → {{after}} dB',
    'parameterRta.outputAutoEq.max': 'Max. deviation {{before}} → {{after}} dB',
    'parameterRta.outputAutoEq.slot': 'Slot',
    'parameterRta.outputAutoEq.freq': 'Freq',
    'parameterRta.outputAutoEq.gain': 'Gain',
    'parameterRta.outputAutoEq.q': 'Q',
    'parameterRta.outputAutoEq.guard': 'No filter set passed the safety regression check. Nothing will be written.',
    'parameterRta.outputAutoEq.noCorrection': 'No correction is needed inside the safe passband.',
    'parameterRta.outputAutoEq.applied':
      'AUTO EQ was applied to CH {{channel}}. Complete a new 30-second moving measurement before running AUTO EQ again.',
    'parameterRta.outputAutoEq.cancel': 'CANCEL',
    'parameterRta.outputAutoEq.close': 'CLOSE',
    'parameterRta.outputAutoEq.apply': 'APPLY TO CH {{channel}}',
    'parameterRta.outputAutoEq.applying': 'APPLYING…',
    'parameterRta.outputAutoEq.closeRefused': 'Auto EQ is being written. The dialog closes when the write has ended.',
    'parameterRta.outputAutoEqCallbackWarning':
      'Auto EQ was applied, but the page could not take the result over: {{message}}',
    'parameterRta.outputAutoEqChannelUnavailable': 'The output channel of this measurement is no longer available.',
    'parameterRta.outputAutoEqCrossoverChanged':
      'The output crossover changed after the moving measurement. Measure again before Auto EQ.',
    'parameterRta.outputAutoEqDifferentPreset':
      'This measurement was taken in another preset. Return to that preset or measure again.',
    'parameterRta.outputAutoEq.noSignature': 'The measurement does not contain an exact output-channel signature.',
    'parameterRta.outputAutoEq.signatureChanged':
      'The output channel changed after the moving measurement. Measure again before Auto EQ.',
    'parameterRta.outputAutoEq.check.missing': 'The selected 30-second measurement is no longer available.',
    'parameterRta.outputAutoEq.check.noChannel': 'No valid output channel was selected.',
    'parameterRta.outputAutoEq.check.noContext': 'The DSP/preset context is missing.',
    'parameterRta.outputAutoEq.check.notParameterRta': 'Auto EQ requires an Output Parameters RTA measurement.',
    'parameterRta.outputAutoEq.check.otherContext': 'This measurement belongs to a different DSP or preset.',
    'parameterRta.outputAutoEq.check.otherChannel': 'This measurement belongs to a different output channel.',
    'parameterRta.outputAutoEq.check.notAcoustic': 'Auto EQ requires an acoustic ZUNO MIC measurement.',
    'parameterRta.outputAutoEq.check.otherReference':
      'The microphone measurement was not referenced to this output channel.',
    'parameterRta.outputAutoEq.check.notSpatial': 'Complete a new 30-second moving measurement before running Auto EQ.',
    'parameterRta.outputAutoEq.check.notCanonical': 'The measurement is not a canonical band-energy Auto-EQ basis.',
    'parameterRta.outputAutoEq.check.invalidResponse': 'The measurement does not contain a valid frequency response.',
    'parameterRta.outputAutoEq.check.gridNotIncreasing': 'The measurement frequency grid is not strictly increasing.',
    'parameterRta.outputAutoEq.plan.bypassedWithFilters':
      'This output has stored filters while its EQ is bypassed. Enabling Auto EQ would also activate those unmeasured filters. Resolve the bypass state and measure again.',
    'parameterRta.outputAutoEq.plan.tooFewBuckets': 'Auto-EQ basis contains too few usable frequency buckets.',
    'parameterRta.outputAutoEq.plan.noSafeRange': 'No safe crossover-aware correction range could be derived.',
    'parameterRta.outputAutoEq.plan.allSlotsOccupied':
      'All 30 output-EQ slots are occupied. Existing filters were left untouched.',
    'parameterRta.outputAutoEq.plan.noFreeSlot': 'No free output-EQ slot is available.',
    'parameterRta.outputAutoEq.noStrict': 'This connection does not support strict output-EQ transactions.',
    'parameterRta.outputAutoEq.presetChanged.beforeReading':
      'Preset changed before reading Output Auto EQ. Return to preset {{slot}} and measure again.',
    'parameterRta.outputAutoEq.presetChanged.beforeApplying':
      'Preset changed before applying Output Auto EQ. Return to preset {{slot}} and measure again.',
    'parameterRta.outputAutoEq.presetChanged.whileApplying':
      'Preset changed while applying Output Auto EQ. Return to preset {{slot}} and measure again.',
    'parameterRta.outputAutoEq.presetChanged.afterApplying':
      'Preset changed after applying Output Auto EQ. Return to preset {{slot}} and measure again.',
    'parameterRta.outputAutoEq.deviceChanged.beforeApplying':
      'DSP connection changed before applying Output Auto EQ. Measure again on the active device.',
    'parameterRta.outputAutoEq.deviceChanged.whileApplying':
      'DSP connection changed while applying Output Auto EQ. Measure again on the active device.',
    'parameterRta.outputAutoEq.deviceChanged.afterApplying':
      'DSP connection changed after applying Output Auto EQ. Measure again on the active device.',
    'parameterRta.outputAutoEq.crossoverChangedOpen':
      'The output crossover changed while Auto EQ was open. Measure again before applying.',
    'parameterRta.outputAutoEq.noBands': 'There are no Auto-EQ bands to apply.',
    'parameterRta.outputAutoEq.snapshotChanged':
      'The output EQ changed while Auto EQ was open. Close it and use a new measurement.',
    'parameterRta.outputAutoEq.slotNotNeutral': 'Output EQ slot {{slot}} is no longer neutral or free.',
    'parameterRta.outputAutoEq.readback.bypassStayed': 'Output EQ bypass stayed active on channel {{channel}}.',
    'parameterRta.outputAutoEq.readback.otherBypass': 'Output EQ bypass readback changed another output channel.',
    'parameterRta.outputAutoEq.readback.slotFailed': 'Output EQ readback failed on channel {{channel}}, slot {{slot}}.',
    'parameterRta.outputAutoEq.readback.otherSlot': 'Existing output EQ slot {{slot}} changed unexpectedly.',
    'parameterRta.outputAutoEq.rollbackMismatch': 'Output EQ rollback readback did not match the original state.',
    'parameterRta.outputAutoEq.rollbackFailed': 'Output EQ write failed and rollback also failed: {{message}}',
    'parameterRta.outputAutoEq.rolledBack': 'Output EQ write failed; the original EQ was restored: {{message}}',
    'parameterRta.outputAutoEq.muteUnconfirmed':
      'Auto EQ was applied, but the original output mute state could not be confirmed: {{message}}',
  },
  de: {
    'inputTools.signals.title': 'Testsignale für das Radio',
    'inputTools.signals.hint':
      'Datei speichern, auf einen USB-Stick oder das Telefon kopieren und während der Messung vom Radio abspielen.',
    'inputTools.signals.name.sweep': 'Sweep-Programm für das Radio',
    'inputTools.signals.name.preflightTone': 'Pegelton 1 kHz',
    'inputTools.signals.name.pink': 'Rosa Rauschen, 10 Minuten',
    'inputTools.signals.name.lr': 'Links/rechts-Erkennung',
    'inputTools.signals.name.polarity': 'Polaritätsimpulse',
    'inputTools.signals.name.pinkShort': 'Rosa Rauschen, 60-s-Schleife',
    'inputTools.signals.level': '{{level}} dBFS',
    'inputTools.signals.seconds': '{{seconds}} s',
    'inputTools.signals.minutes': '{{minutes}}:{{seconds}} min',
    'inputTools.signals.writing': 'Wird geschrieben… {{percent}} %',
    'inputTools.signals.busy': 'Es wird gerade eine andere Datei geschrieben.',
    'inputTools.signals.saved': 'Gespeichert als {{name}}',
    'inputTools.signals.cancelled': 'Abgebrochen — {{name}} wurde nicht geschrieben.',
    'inputTools.signals.failed': '{{name}} konnte nicht geschrieben werden: {{error}}',
    'inputTools.rew.title': 'REW-EQ-IMPORT',
    'inputTools.rew.outputChannel': 'Ausgangskanal',
    'inputTools.rew.inputChannel': 'Eingangskanal',
    'inputTools.rew.outputName': 'CH {{number}} — {{label}}',
    'inputTools.rew.overwrite': 'Alle überschreiben',
    'inputTools.rew.append': 'In leere Plätze anhängen ({{count}} frei)',
    'inputTools.rew.overwriteButton': 'ÜBERSCHREIBEN',
    'inputTools.rew.appendButton': 'ANHÄNGEN',
    'inputTools.rew.applied': '{{count}} übernommen',
    'inputTools.rew.unknownType': 'Zeile {{row}}: unbekannter Filtertyp „{{type}}“',
    'inputTools.rew.missingColumns': 'Zeile {{row}}: Spalten für Frequenz/Verstärkung/Q fehlen',
    'inputTools.rew.nonNumeric': 'Zeile {{row}}: keine Zahlenwerte',
    'inputTools.rew.refused': 'Die Tabelle wurde nicht importiert, weil einige Zeilen nicht lesbar sind:',
    'inputTools.rew.skippedSlots': '{{count}} Bänder übersprungen (das Gerät hat nur {{slots}} Plätze)',
    'inputTools.rew.skippedNoEmpty': '{{count}} Bänder übersprungen (keine leeren Plätze mehr)',
    'inputTools.rew.slotFailed': 'Platz {{slot}}: {{message}}',
    'inputTools.rew.slotReadback': 'Platz {{slot}}: der Verstärker hat das Band nicht wie geschrieben zurückgemeldet',
    'inputTools.rew.aborted': '{{message}}',
    'inputTools.rew.failed': 'Der Import ist fehlgeschlagen: {{message}}',
    'inputTools.rew.rolledBack': 'Der vorherige EQ des Kanals wurde wiederhergestellt.',
    'inputTools.rew.rollbackFailed': 'Der vorherige EQ konnte in den Plätzen {{slots}} nicht wiederhergestellt werden.',
    'inputTools.rew.disconnected': 'Die Verbindung zum Verstärker wurde während des Imports getrennt.',
    'inputTools.rew.connectionChanged': 'Die Verbindung zum Verstärker hat sich während des Imports geändert.',
    'inputTools.rew.presetChanged': 'Das Preset hat sich während des Imports geändert.',
    'inputMeasure.capture.cancelled': 'Die Eingangsmessung wurde abgebrochen.',
    'inputMeasure.capture.anotherRunning': 'Es läuft bereits eine andere Eingangsmessung.',
    'inputMeasure.capture.usbInUse':
      'USB Audio wird bereits verwendet. Live-RTA oder SPL-Meter beenden und erneut versuchen.',
    'inputMeasure.capture.noFrames': 'Von USB Audio sind keine FFT-Frames angekommen.',
    'inputMeasure.capture.fewFrames_one': 'Vor Ablauf der Zeit ist nur {{count}} FFT-Frame angekommen.',
    'inputMeasure.capture.fewFrames_other': 'Vor Ablauf der Zeit sind nur {{count}} FFT-Frames angekommen.',
    'inputMeasure.capture.failed': 'Die Eingangsmessung ist fehlgeschlagen: {{detail}}',
    'inputMeasure.capture.appBackground': 'Messung gestoppt: Die App ging während der Aufnahme in den Hintergrund.',
    'inputMeasure.capture.silentCapture': 'Messung gestoppt: Die USB-Audio-Aufnahme lieferte nur Stille.',
    'inputMeasure.capture.captureStopped':
      'Messung gestoppt: Die USB-Audio-Aufnahme wurde beendet (USB-Kabel getrennt oder Android hat die Aufnahme umgeleitet).',
    'inputMeasure.capture.linkLost': 'Die Verbindung zum Verstärker wurde unterbrochen.',
    'inputMeasure.capture.deadline.clippingCheck':
      'Die Übersteuerungsprüfung des Eingangs wurde nicht vor Ablauf der Messzeit fertig.',
    'inputMeasure.capture.deadline.availability':
      'Die Prüfung, ob USB Audio frei ist, wurde nicht vor Ablauf der Messzeit fertig.',
    'inputMeasure.capture.deadline.fftEnable':
      'Das Einschalten der USB-FFT wurde nicht vor Ablauf der Messzeit fertig.',
    'inputMeasure.capture.deadline.audioStart': 'Der Start von USB Audio wurde nicht vor Ablauf der Messzeit fertig.',
    'inputMeasure.capture.deadline.sampleRate':
      'Das Lesen der USB-Audio-Abtastrate wurde nicht vor Ablauf der Messzeit fertig.',
    'inputMeasure.issue.invalidSpectrum': 'Das aufgenommene Spektrum enthält nicht genug gültige Frequenzdaten.',
    'inputMeasure.issue.insufficientFrames': 'Vor dem Ende der Aufnahme sind zu wenige FFT-Frames angekommen.',
    'inputMeasure.issue.noSignal':
      'Es wurde kein brauchbares rosa Rauschen erkannt. Wiedergabe und Eingangsrouting prüfen.',
    'inputMeasure.issue.lowSnr': 'Der Signal-Rausch-Abstand ist für eine zuverlässige Korrektur zu gering.',
    'inputMeasure.issue.clipping':
      'Am Eingang wurde Übersteuerung erkannt. Die Lautstärke des Radios verringern und erneut messen.',
    'inputMeasure.issue.noPassband': 'Es konnte kein stabiler Durchlassbereich des Werkseingangs ermittelt werden.',
    'inputMeasure.issue.unstable':
      'Die Messung des rosa Rauschens hat sich nicht beruhigt ({{measured}} gegenüber {{limit}} dB Grenze{{frames}}). Wiedergabe gleichmäßig halten und erneut messen.',
    'inputMeasure.issue.noEstimate': 'keine Schätzung',
    'inputMeasure.issue.framesSuffix': ', {{count}} Frames',
    'inputTools.autoLin.title': 'EINGANG AUTOMATISCH LINEARISIEREN',
    'inputTools.autoLin.open': 'Auto-EQ',
    'inputTools.autoLin.target': 'Zielkurve',
    'inputTools.autoLin.flatTarget': 'Linear',
    'inputTools.autoLin.moreTargets': 'Weitere Zielkurven folgen bald',
    'inputTools.autoLin.bands': 'Zu schreibende Bänder',
    'inputTools.autoLin.duration': 'Aufnahmedauer',
    'inputTools.autoLin.maxBoost': 'Maximale Anhebung',
    'inputTools.autoLin.maxCut': 'Maximale Absenkung',
    'inputTools.autoLin.range': 'Bereich',
    'inputTools.autoLin.summary': 'Ziel: {{target}} · {{bands}} Bänder · {{seconds}} s',
    'inputTools.autoLin.start': 'START',
    'inputTools.autoLin.rerun': 'ERNEUT MESSEN',
    'inputTools.autoLin.stop': 'STOPP',
    'inputTools.autoLin.apply': 'ÜBERNEHMEN',
    'inputTools.autoLin.applying': 'WIRD ÜBERNOMMEN…',
    'inputTools.autoLin.back': 'ZURÜCK',
    'inputTools.autoLin.clearApply': 'LÖSCHEN & ÜBERNEHMEN',
    'inputTools.autoLin.clearTitle': 'Vorhandene EQ-Bänder werden gelöscht',
    'inputTools.autoLin.clearBody': '{{count}} aktive Bänder auf {{channel}} werden durch die Korrektur ersetzt.',
    'inputTools.autoLin.restoreClose': 'DATEI GESTOPPT — WIEDERHERSTELLEN & SCHLIESSEN',
    'inputTools.autoLin.stopFirst': 'Zuerst die Datei mit dem rosa Rauschen stoppen',
    'inputTools.autoLin.noCorrection': 'Keine Korrektur nötig — das Signal liegt innerhalb der Toleranz.',
    'inputTools.autoLin.preparing': 'Eine neutrale Eingangs-EQ-Messung wird vorbereitet...',
    'inputTools.autoLin.capturing': '{{seconds}} s rosa Rauschen vom Werksradio werden aufgenommen...',
    'inputTools.autoLin.computing': 'Signal wird geprüft und eine durchlassbereichssichere Korrektur berechnet...',
    'inputTools.autoLin.found': '{{count}} Korrekturbänder innerhalb von {{low}}–{{high}} Hz gefunden.',
    'inputTools.autoLin.flat': 'Der erkannte Durchlassbereich {{low}}–{{high}} Hz ist bereits linear.',
    'inputTools.autoLin.applied':
      '{{count}} Bänder auf {{channel}} übernommen und geprüft. Datei stoppen, sicher schließen, dann das Preset speichern.',
    'inputTools.autoLin.cleared':
      'Eingangs-EQ auf {{channel}} gelöscht und geprüft. Datei stoppen, sicher schließen, dann das Preset speichern.',
    'inputTools.autoLin.writeFailed': 'Schreiben fehlgeschlagen. {{error}}',
    'inputTools.autoLin.stopping': 'Messung wird gestoppt und der vorherige Eingangs-EQ wiederhergestellt...',
    'inputTools.autoLin.stoppingMuted': 'Messung wird gestoppt, die Lautsprecherausgänge bleiben stummgeschaltet...',
    'inputTools.autoLin.stopPlayback':
      'Die Wiedergabe des rosa Rauschens stoppen, bevor die Lautsprecherausgänge wiederhergestellt werden.',
    'inputTools.autoLin.restoreFailed': 'Der vorherige Gerätezustand konnte nicht wiederhergestellt werden: {{error}}',
    'inputTools.autoLin.analogOnly': 'Die automatische Linearisierung ist nur für analoge Eingänge verfügbar.',
    'inputTools.autoLin.invalid': 'Die Eingangsmessung ist ungültig.',
    'inputTools.autoLin.issues': 'Die Eingangsmessung ist ungültig.',
    'inputTools.autoLin.measureFailed': 'Die Eingangsmessung ist fehlgeschlagen.',
    'inputTools.autoLin.snapshotShort': 'Die Sicherung des Eingangs-EQ lieferte nur {{read}} von {{total}} Bändern.',
    'inputTools.autoLin.guard.disconnected':
      'Die Verbindung zum DSP wurde {{phase}} getrennt. Es wurden keine Auto-EQ-Daten für den Eingang geschrieben.',
    'inputTools.autoLin.guard.identity':
      'Die Identität des DSP ist {{phase}} nicht verfügbar. Es wurden keine Auto-EQ-Daten für den Eingang geschrieben.',
    'inputTools.autoLin.guard.changed':
      'Die Verbindung zum DSP hat sich {{phase}} geändert. In die neue Sitzung wurden keine Auto-EQ-Daten für den Eingang geschrieben.',
    'inputTools.autoLin.guard.preset':
      'Das Preset wurde während der automatischen Linearisierung gewechselt. Zu Preset {{slot}} zurückkehren oder sicher schließen.',
    'inputTools.autoLin.phase.before': 'vor dem Schritt „{{step}}“',
    'inputTools.autoLin.phase.after': 'nach dem Schritt „{{step}}“',
    'inputTools.autoLin.step.start': 'Eingangs-Auto-EQ starten',
    'inputTools.autoLin.step.reuseSnapshot': 'Sicherung wiederverwenden',
    'inputTools.autoLin.step.safetyMute': 'Lautsprecher sicherheitshalber stummschalten',
    'inputTools.autoLin.step.prepareSnapshot': 'Sicherung des Eingangs-EQ vorbereiten',
    'inputTools.autoLin.step.routingSnapshot': 'RTA-Routing sichern',
    'inputTools.autoLin.step.confirmMute': 'Stummschaltung bestätigen',
    'inputTools.autoLin.step.bypassEq': 'Eingangs-EQ überbrücken',
    'inputTools.autoLin.step.routeCapture': 'Spektrumaufnahme des Eingangs routen',
    'inputTools.autoLin.step.releaseMonitor': 'passiven Eingangsmonitor freigeben',
    'inputTools.autoLin.step.startCapture': 'Spektrumaufnahme starten',
    'inputTools.autoLin.step.completeCapture': 'Spektrumaufnahme abschließen',
    'inputTools.autoLin.step.publishPreview': 'Vorschau anzeigen',
    'inputTools.autoLin.step.apply': 'Eingangs-Auto-EQ übernehmen',
    'inputTools.autoLin.step.writeBands': 'Eingangs-EQ-Bänder schreiben',
    'inputTools.autoLin.step.enableCorrection': 'Eingangs-EQ-Korrektur einschalten',
    'inputTools.autoLin.step.restoreState': 'Zustand wiederherstellen',
    'inputTools.autoLin.step.restoreBands': 'Eingangs-EQ-Bänder wiederherstellen',
    'inputTools.autoLin.step.restoreBypass': 'Überbrückung des Eingangs-EQ wiederherstellen',
    'inputTools.autoLin.step.restoreRouting': 'RTA-Routing wiederherstellen',
    'inputTools.autoLin.step.restoreMute': 'Stummschaltung wiederherstellen',
    'inputTools.autoLin.reason.digital': 'Auto-EQ braucht einen analogen Eingang; dieser Eingang ist digital.',
    'inputTools.autoLin.reason.chainSlave':
      'Auto-EQ ist auf einem Kettenteilnehmer nicht verfügbar: sein USB-Audio ist nicht erreichbar.',
    'inputTools.autoLin.reason.unavailable':
      'Auto-EQ braucht den per Kabel verbundenen Verstärker und das USB-Audio der Desktop-App.',
    'rtaSuite.testSignals.lrDescription':
      'Piept zuerst links, dann rechts: prüfen, dass jede Seite dort spielt, wo sie soll.',
    'rtaSuite.testSignals.polarityDescription':
      'Bassimpulse auf einem Kanal: jeder Tieftöner sollte sich bei jedem Impuls nach außen bewegen.',
    'wizard.sensitivity.sub.setup': 'EINRICHTUNG',
    'wizard.sensitivity.sub.level': 'PEGEL',
    'wizard.sensitivity.sub.manual': 'PEGEL MANUELL',
    'wizard.sensitivity.automatic': 'AUTOMATISCH',
    'wizard.sensitivity.automaticDesc':
      'Spielen Sie die Rosa-Rauschen-Datei im Radio ab; jeder Eingang wird in zwei Durchgängen gemessen und auf Spitzen um −3 dBFS eingestellt.',
    'wizard.sensitivity.manual': 'MANUELL',
    'wizard.sensitivity.manualDesc':
      'Stellen Sie die Empfindlichkeit jedes Eingangs selbst ein und beobachten Sie dabei die Eingangsanzeigen.',
    'wizard.sensitivity.manualInfo':
      'Spielen Sie die Rosa-Rauschen-Datei im Radio ab und stellen Sie jede Empfindlichkeit so ein, dass die Anzeige um −3 dBFS liegt, ohne dass die Clip-Lampe leuchtet.',
    'wizard.sensitivity.skip': 'KALIBRIERUNG ÜBERSPRINGEN',
    'wizard.sensitivity.skipDesc':
      'Pegel-, Eingangs-EQ- und Zeitkalibrierung überspringen und mit dem Routing fortfahren.',
    'wizard.sensitivity.autoInfo':
      'Stellen Sie das Radio auf etwa drei Viertel der Lautstärke, spielen Sie die Rosa-Rauschen-Datei ab und drücken Sie START. Alle Lautsprecherausgänge bleiben stumm; jeder Eingang wird bei −12 dB gemessen, angepasst und überprüft.',
    'wizard.sensitivity.notMeasured': 'nicht gemessen',
    'wizard.sensitivity.start': 'START',
    'wizard.sensitivity.stop': 'STOPP',
    'wizard.sensitivity.restart': 'NEU STARTEN',
    'wizard.sensitivity.nextLabel': 'WEITER',
    'wizard.sensitivity.verdict.noSignal': 'KEIN SIGNAL',
    'wizard.sensitivity.verdict.clip': 'ÜBERSTEUERT',
    'wizard.sensitivity.verdict.tooHot': 'ZU HEISS',
    'wizard.sensitivity.verdict.tooLow': 'ZU NIEDRIG',
    'wizard.sensitivity.verdict.ok': 'OK',
    'wizard.sensitivity.status.restoring': 'Eingänge werden wiederhergestellt …',
    'wizard.sensitivity.status.preparing': 'Eingänge werden vorbereitet …',
    'wizard.sensitivity.status.pass1': 'DURCHGANG 1/2',
    'wizard.sensitivity.status.adjusting': 'ANPASSUNG',
    'wizard.sensitivity.status.pass2': 'DURCHGANG 2/2',
    'wizard.sensitivity.status.correcting': 'KORREKTUR',
    'wizard.sensitivity.status.measuring': 'Messung läuft …',
    'wizard.sensitivity.status.awaitingNext':
      'Test beendet. Drücken Sie {{next}}, um die Eingänge wiederherzustellen und diese Werte zu übernehmen.',
    'wizard.sensitivity.status.awaitingNextInvalid':
      'Nicht jeder Eingang ist OK. Passen Sie das Radio an und drücken Sie NEU STARTEN, oder drücken Sie {{next}}, um die Eingänge wiederherzustellen.',
    'wizard.sensitivity.status.retryHeld':
      'Die Überprüfung ist fehlgeschlagen; die Ausgänge bleiben stumm. Drücken Sie NEU STARTEN für einen neuen Versuch oder {{next}}, um die Eingänge wiederherzustellen.',
    'wizard.sensitivity.status.stoppedHeld':
      'Gestoppt; die Ausgänge bleiben stumm. Drücken Sie START für eine neue Messung oder {{next}}, um die Eingänge wiederherzustellen.',
    'wizard.sensitivity.status.incomplete': 'Die Eingänge sind wiederhergestellt, aber nicht jeder Eingang ist OK.',
    'wizard.sensitivity.status.complete': 'Kalibrierung abgeschlossen.',
    'wizard.sensitivity.status.idle': 'Bereit. Starten Sie die Rosa-Rauschen-Datei und drücken Sie dann START.',
    'wizard.sensitivity.clipped':
      '{{channels}} übersteuert selbst bei {{limit}} dB. Verringern Sie die Lautstärke des Radios und drücken Sie NEU STARTEN.',
    'wizard.sensitivity.allSilent':
      'Kein Eingang hat ein Signal erhalten. Prüfen Sie, ob die Datei läuft und die Lautstärke aufgedreht ist.',
    'wizard.sensitivity.noSignal': 'Kein Signal an {{channels}}.',
    'wizard.sensitivity.markNotConnected': '{{channels}} ALS NICHT ANGESCHLOSSEN MARKIEREN',
    'wizard.sensitivity.tooHot':
      '{{channels}} bleibt bei der geringsten Empfindlichkeit zu heiß. Verringern Sie die Lautstärke des Radios.',
    'wizard.sensitivity.tooLow':
      '{{channels}} bleibt bei der höchsten Empfindlichkeit zu niedrig. Erhöhen Sie die Lautstärke des Radios.',
    'wizard.sensitivity.done':
      'Jeder Eingang ist kalibriert und die vorübergehenden Einstellungen sind wiederhergestellt.',
    'wizard.sensitivity.error': 'Kalibrierung fehlgeschlagen:',
    'wizard.sensitivity.error.no-channels': 'Kein angeschlossener Eingang zum Messen.',
    'wizard.sensitivity.error.not-prepared':
      'Die Eingänge wurden nicht vorbereitet. Drücken Sie zuerst {{next}}, um sie wiederherzustellen.',
    'wizard.sensitivity.error.prepare-failed':
      'Die Eingänge konnten nicht vorbereitet werden. Drücken Sie {{next}}, um sie wiederherzustellen.',
    'wizard.sensitivity.error.verify-failed':
      'Die Messung konnte nicht überprüft werden. Drücken Sie NEU STARTEN oder {{next}}.',
    'wizard.sensitivity.error.restore-failed':
      'Der vorherige Eingangszustand konnte nicht wiederhergestellt werden; die Ausgänge bleiben stumm, bis das gelingt. Drücken Sie {{next}} für einen neuen Versuch.',
    'inputCal.detail.presetChanged': 'Das Preset am Verstärker hat sich geändert (erwartet: Preset {{slot}}).',
    'inputCal.detail.presetCheck': 'Das aktive Preset konnte nicht überprüft werden.',
    'inputCal.detail.readback': 'Der Verstärker hat die geschriebenen Eingangswerte nicht zurückgelesen.',
    'inputCal.detail.noSnapshot': 'Der gesicherte Eingangszustand ist nicht verfügbar.',
    'wizard.calibrationModal.action': 'KALIBRIERUNG',
    'wizard.calibrationModal.title': 'PCM1865-Empfindlichkeit mit dem Messablauf des Assistenten kalibrieren',
    'wizard.calibrationModal.header': 'DSP-STEUERUNG',
    'wizard.calibrationModal.kicker': 'KALIBRIERUNG',
    'wizard.calibrationModal.apply': 'ÜBERNEHMEN',
    'wizard.calibrationModal.skipDesc':
      'Die Kalibrierung ohne Messung schließen. Die Eingangsempfindlichkeit bleibt unverändert.',
    'wizard.calibrationModal.applyFailed': 'Die Eingangskalibrierung konnte nicht übernommen werden: {{error}}',
    'wizard.calibrationModal.closeLocked': 'Schließen während der geschützten Kalibrierung nicht möglich',
    'wizard.calibrationModal.source': 'Quelle: {{source}}',
    'parameterRta.noSignalError':
      'Es kam kein gültiges RTA-Signal an. Prüfen Sie die Quelle und starten Sie Rosa Rauschen.',
    'parameterRta.spatial.channelUnavailable': 'Ausgangskanal {{channel}} steht für die Messung nicht zur Verfügung.',
    'parameterRta.spatial.changedWhilePreparing':
      'Die Abstimmung des Ausgangs hat sich während der Vorbereitung der Bewegungsmessung geändert. Es wurde kein Signal gestartet.',
    'parameterRta.spatial.notIsolated':
      'Der gewählte Ausgang konnte nicht sicher allein geschaltet werden. Es wurde keine Messung gespeichert.',
    'parameterRta.spatial.changedDuring':
      'Die Ausgangsauswahl oder -abstimmung hat sich während der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'parameterRta.spatial.tooFewBlocks':
      'Die 30-Sekunden-Raummessung hat nur {{blocks}} verwertbare FFT-Blöcke erhalten (Minimum {{minimum}}).',
    'parameterRta.spatial.channelChanged':
      'Der Ausgangskanal hat sich während der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'parameterRta.spatial.changedBeforeSave':
      'Der Ausgangskanal hat sich geändert, bevor die Messung gespeichert werden konnte. Messen Sie vor Auto EQ erneut.',
    'rtaSuite.errors.transfer.unprotectedTweeter':
      '{{speaker}} braucht einen aktiven Hochpass bei 1000 Hz oder darüber, bevor Rosa Rauschen darüber abgespielt werden darf.',
    'rtaSuite.errors.transfer.unprotectedTweeterOutput':
      'Ausgang {{channel}} ist ein Hochtöner und braucht einen aktiven Hochpass bei 1000 Hz oder darüber, bevor Rosa Rauschen darüber abgespielt werden darf.',
    'parameterRta.toolbar.label': 'Bewegungsmessung',
    'parameterRta.toolbar.start': '30-Sekunden-Bewegungsmessung starten',
    'parameterRta.toolbar.stop': 'Bewegungsmessung abbrechen',
    'parameterRta.toolbar.running': '{{seconds}} s · {{frames}} Frames',
    'parameterRta.toolbar.idle': '{{seconds}} s MOVE',
    'parameterRta.toolbar.error': 'FEHLER',
    'parameterRta.toolbar.wait': 'WARTEN',
    'parameterRta.toolbar.waitText': 'Warte auf ein gültiges Spektrum…',
    'parameterRta.toolbar.ready': 'BEREIT',
    'parameterRta.toolbar.readyText': 'Messung abgeschlossen – AUTO EQ ist jetzt bereit.',
    'parameterRta.toolbar.noCapture': 'MIC/USB',
    'parameterRta.toolbar.noCaptureText':
      'Die 30-Sekunden-Bewegungsmessung braucht das ZUNO MIC und eine USB-Verbindung zur Desktop-App.',
    'parameterRta.toolbar.autoEq': 'AUTO EQ',
    'parameterRta.toolbar.autoEqNeedsMeasurement':
      'Führen Sie zuerst eine 30-Sekunden-Bewegungsmessung dieses Ausgangs durch.',
    'parameterRta.spatialCaptureHint':
      'Rosa Rauschen läuft nur auf diesem Ausgang. Bewegen Sie das Mikrofon langsam um die Hörposition, bis der Countdown endet.',
    'parameterRta.outputAutoEq.title': 'AUSGANG AUTO EQ',
    'parameterRta.outputAutoEq.output': 'CH {{number}} – {{label}}',
    'parameterRta.outputAutoEqExplanation':
      'Auto EQ berechnet bis zu 10 parametrische Bänder, die diesen Ausgang innerhalb seines Frequenzweichen-Durchlassbereichs glätten. Sie kommen nur in freie EQ-Plätze; vorhandene Bänder bleiben unberührt. Während die Bänder geschrieben und zurückgelesen werden, sind alle Ausgänge stumm.',
    'parameterRta.outputAutoEq.loading': 'Ausgangs-EQ wird gelesen…',
    'parameterRta.outputAutoEq.preview': 'KORREKTURVORSCHAU',
    'parameterRta.outputAutoEq.range': 'Bereich {{low}} – {{high}} Hz',
    'parameterRta.outputAutoEq.freeSlots': 'Freie Plätze {{free}} / 30',
    'parameterRta.outputAutoEq.newBands': 'Neue Bänder {{count}}',
    'parameterRta.outputAutoEq.rms': 'RMS-Abweichung {{before}} → {{after}} dB',
    'parameterRta.outputAutoEq.max': 'Max. Abweichung {{before}} → {{after}} dB',
    'parameterRta.outputAutoEq.slot': 'Platz',
    'parameterRta.outputAutoEq.freq': 'Freq.',
    'parameterRta.outputAutoEq.gain': 'Verst.',
    'parameterRta.outputAutoEq.q': 'Q',
    'parameterRta.outputAutoEq.guard':
      'Kein Filtersatz hat die Sicherheitsprüfung gegen Verschlechterung bestanden. Es wird nichts geschrieben.',
    'parameterRta.outputAutoEq.noCorrection': 'Im sicheren Durchlassbereich ist keine Korrektur nötig.',
    'parameterRta.outputAutoEq.applied':
      'AUTO EQ wurde auf CH {{channel}} angewendet. Führen Sie eine neue 30-Sekunden-Bewegungsmessung durch, bevor Sie AUTO EQ erneut ausführen.',
    'parameterRta.outputAutoEq.cancel': 'ABBRECHEN',
    'parameterRta.outputAutoEq.close': 'SCHLIESSEN',
    'parameterRta.outputAutoEq.apply': 'AUF CH {{channel}} ANWENDEN',
    'parameterRta.outputAutoEq.applying': 'WIRD ANGEWENDET…',
    'parameterRta.outputAutoEq.closeRefused':
      'Auto EQ wird geschrieben. Der Dialog schließt sich, wenn das Schreiben beendet ist.',
    'parameterRta.outputAutoEqCallbackWarning':
      'Auto EQ wurde angewendet, aber die Seite konnte das Ergebnis nicht übernehmen: {{message}}',
    'parameterRta.outputAutoEqChannelUnavailable': 'Der Ausgangskanal dieser Messung ist nicht mehr verfügbar.',
    'parameterRta.outputAutoEqCrossoverChanged':
      'Die Frequenzweiche des Ausgangs hat sich nach der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'parameterRta.outputAutoEqDifferentPreset':
      'Diese Messung stammt aus einem anderen Preset. Kehren Sie zu diesem Preset zurück oder messen Sie erneut.',
    'parameterRta.outputAutoEq.noSignature': 'Die Messung enthält keine genaue Signatur des Ausgangskanals.',
    'parameterRta.outputAutoEq.signatureChanged':
      'Der Ausgangskanal hat sich nach der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'parameterRta.outputAutoEq.check.missing': 'Die gewählte 30-Sekunden-Messung ist nicht mehr verfügbar.',
    'parameterRta.outputAutoEq.check.noChannel': 'Es wurde kein gültiger Ausgangskanal gewählt.',
    'parameterRta.outputAutoEq.check.noContext': 'Der DSP-/Preset-Kontext fehlt.',
    'parameterRta.outputAutoEq.check.notParameterRta': 'Auto EQ braucht eine RTA-Messung der Ausgangsparameter.',
    'parameterRta.outputAutoEq.check.otherContext': 'Diese Messung gehört zu einem anderen DSP oder Preset.',
    'parameterRta.outputAutoEq.check.otherChannel': 'Diese Messung gehört zu einem anderen Ausgangskanal.',
    'parameterRta.outputAutoEq.check.notAcoustic': 'Auto EQ braucht eine akustische Messung mit dem ZUNO MIC.',
    'parameterRta.outputAutoEq.check.otherReference': 'Die Mikrofonmessung war nicht auf diesen Ausgangskanal bezogen.',
    'parameterRta.outputAutoEq.check.notSpatial':
      'Führen Sie eine neue 30-Sekunden-Bewegungsmessung durch, bevor Sie Auto EQ ausführen.',
    'parameterRta.outputAutoEq.check.notCanonical': 'Die Messung ist keine kanonische Bandenergie-Basis für Auto EQ.',
    'parameterRta.outputAutoEq.check.invalidResponse': 'Die Messung enthält keinen gültigen Frequenzgang.',
    'parameterRta.outputAutoEq.check.gridNotIncreasing': 'Das Frequenzraster der Messung steigt nicht streng an.',
    'parameterRta.outputAutoEq.plan.bypassedWithFilters':
      'Dieser Ausgang hat gespeicherte Filter, während sein EQ umgangen ist. Auto EQ würde auch diese ungemessenen Filter aktivieren. Klären Sie den Bypass-Zustand und messen Sie erneut.',
    'parameterRta.outputAutoEq.plan.tooFewBuckets': 'Die Auto-EQ-Basis enthält zu wenige verwertbare Frequenzbereiche.',
    'parameterRta.outputAutoEq.plan.noSafeRange':
      'Es ließ sich kein sicherer, weichengerechter Korrekturbereich ableiten.',
    'parameterRta.outputAutoEq.plan.allSlotsOccupied':
      'Alle 30 Ausgangs-EQ-Plätze sind belegt. Vorhandene Filter blieben unberührt.',
    'parameterRta.outputAutoEq.plan.noFreeSlot': 'Es ist kein freier Ausgangs-EQ-Platz verfügbar.',
    'parameterRta.outputAutoEq.noStrict': 'Diese Verbindung unterstützt keine geprüften Ausgangs-EQ-Transaktionen.',
    'parameterRta.outputAutoEq.presetChanged.beforeReading':
      'Das Preset hat sich vor dem Lesen für Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'parameterRta.outputAutoEq.presetChanged.beforeApplying':
      'Das Preset hat sich vor dem Anwenden von Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'parameterRta.outputAutoEq.presetChanged.whileApplying':
      'Das Preset hat sich während des Anwendens von Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'parameterRta.outputAutoEq.presetChanged.afterApplying':
      'Das Preset hat sich nach dem Anwenden von Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'parameterRta.outputAutoEq.deviceChanged.beforeApplying':
      'Die DSP-Verbindung hat sich vor dem Anwenden von Ausgang Auto EQ geändert. Messen Sie am aktiven Gerät erneut.',
    'parameterRta.outputAutoEq.deviceChanged.whileApplying':
      'Die DSP-Verbindung hat sich während des Anwendens von Ausgang Auto EQ geändert. Messen Sie am aktiven Gerät erneut.',
    'parameterRta.outputAutoEq.deviceChanged.afterApplying':
      'Die DSP-Verbindung hat sich nach dem Anwenden von Ausgang Auto EQ geändert. Messen Sie am aktiven Gerät erneut.',
    'parameterRta.outputAutoEq.crossoverChangedOpen':
      'Die Frequenzweiche des Ausgangs hat sich geändert, während Auto EQ offen war. Messen Sie vor dem Anwenden erneut.',
    'parameterRta.outputAutoEq.noBands': 'Es gibt keine Auto-EQ-Bänder zum Anwenden.',
    'parameterRta.outputAutoEq.snapshotChanged':
      'Der Ausgangs-EQ hat sich geändert, während Auto EQ offen war. Schließen Sie den Dialog und verwenden Sie eine neue Messung.',
    'parameterRta.outputAutoEq.slotNotNeutral': 'Ausgangs-EQ-Platz {{slot}} ist nicht mehr neutral oder frei.',
    'parameterRta.outputAutoEq.readback.bypassStayed': 'Der Ausgangs-EQ-Bypass blieb auf Kanal {{channel}} aktiv.',
    'parameterRta.outputAutoEq.readback.otherBypass':
      'Das Rücklesen des Ausgangs-EQ-Bypass zeigt einen geänderten anderen Ausgangskanal.',
    'parameterRta.outputAutoEq.readback.slotFailed':
      'Rücklesen des Ausgangs-EQ fehlgeschlagen auf Kanal {{channel}}, Platz {{slot}}.',
    'parameterRta.outputAutoEq.readback.otherSlot':
      'Vorhandener Ausgangs-EQ-Platz {{slot}} hat sich unerwartet geändert.',
    'parameterRta.outputAutoEq.rollbackMismatch':
      'Das Rücklesen nach dem Zurücksetzen des Ausgangs-EQ entsprach nicht dem ursprünglichen Zustand.',
    'parameterRta.outputAutoEq.rollbackFailed':
      'Schreiben des Ausgangs-EQ fehlgeschlagen, und auch das Zurücksetzen ist fehlgeschlagen: {{message}}',
    'parameterRta.outputAutoEq.rolledBack':
      'Schreiben des Ausgangs-EQ fehlgeschlagen; der ursprüngliche EQ wurde wiederhergestellt: {{message}}',
    'parameterRta.outputAutoEq.muteUnconfirmed':
      'Auto EQ wurde angewendet, aber der ursprüngliche Stummschaltzustand der Ausgänge ließ sich nicht bestätigen: {{message}}',
  },
});

export const INPUT_TOOLS_TEXT_KEY_GROUPS = textKeyGroups(texts);
export default texts;
