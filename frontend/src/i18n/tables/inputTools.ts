/** Texts of the input measurement tools: test-signal files and the REW EQ table import. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'app.inputTools.signals.title': 'Test signals for the head unit',
    'app.inputTools.signals.hint':
      'Save a file, copy it to a USB stick or phone and play it from the head unit while you measure.',
    'app.inputTools.signals.name.sweep': 'Head-unit sweep program',
    'app.inputTools.signals.name.preflightTone': '1 kHz level tone',
    'app.inputTools.signals.name.pink': 'Pink noise, 10 minutes',
    'app.inputTools.signals.name.lr': 'Left/right identification',
    'app.inputTools.signals.name.polarity': 'Polarity pulses',
    'app.inputTools.signals.name.pinkShort': 'Pink noise, 60 s loop',
    'app.inputTools.signals.level': '{{level}} dBFS',
    'app.inputTools.signals.seconds': '{{seconds}} s',
    'app.inputTools.signals.minutes': '{{minutes}}:{{seconds}} min',
    'app.inputTools.signals.writing': 'Writing… {{percent}} %',
    'app.inputTools.signals.busy': 'Another file is being written.',
    'app.inputTools.signals.notBuiltHere': 'Longer than 60 s: not built on a phone or tablet.',
    'app.inputTools.signals.downloadPage': 'Download it from the ZUNO download page.',
    'app.inputTools.signals.saved': 'Saved as {{name}}',
    'app.inputTools.signals.cancelled': 'Cancelled — {{name}} was not written.',
    'app.inputTools.signals.failed': 'Could not write {{name}}: {{error}}',
    'rew.title': 'REW EQ IMPORT',
    'rew.outputChannel': 'Output Channel',
    'rew.inputChannel': 'Input Channel',
    'app.inputTools.rew.outputName': 'CH {{number}} — {{label}}',
    'rew.overwrite': 'Overwrite all',
    'rew.append': 'Append to empty slots ({{count}} free)',
    'rew.overwriteBtn': 'OVERWRITE',
    'rew.appendBtn': 'APPEND',
    'rew.applied': '{{count}} applied',
    'app.inputTools.rew.unknownType': 'Row {{row}}: unknown filter type "{{type}}"',
    'app.inputTools.rew.missingColumns': 'Row {{row}}: missing freq/gain/Q columns',
    'app.inputTools.rew.nonNumeric': 'Row {{row}}: non-numeric values',
    'app.inputTools.rew.refused': 'The table was not imported because some rows could not be read:',
    'app.inputTools.rew.skippedSlots': '{{count}} bands skipped (device has only {{slots}} slots)',
    'app.inputTools.rew.skippedNoEmpty': '{{count}} bands skipped (no empty slots left)',
    'app.inputTools.rew.slotFailed': 'Slot {{slot}}: {{message}}',
    'app.inputTools.rew.slotReadback': 'Slot {{slot}}: the amplifier did not report the band back as written',
    'app.inputTools.rew.aborted': '{{message}}',
    'app.inputTools.rew.failed': 'The import failed: {{message}}',
    'app.inputTools.rew.rolledBack': "The channel's previous EQ was restored.",
    'app.inputTools.rew.rollbackFailed': 'The previous EQ could not be restored in slots {{slots}}.',
    'app.inputTools.rew.disconnected': 'The amplifier disconnected during the import.',
    'app.inputTools.rew.connectionChanged': "The amplifier's connection changed during the import.",
    'app.inputTools.rew.presetChanged': 'The preset changed during the import.',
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
    'inputMeasure.issue.frames': ', {{count}} frames',
    'autoLinearize.title': 'AUTO-LINEARIZE INPUT',
    'app.inputTools.autoLin.open': 'Auto EQ',
    'autoLinearize.targetCurve': 'Target curve',
    'autoLinearize.targetFlat': 'Flat',
    'autoLinearize.moreTargets': 'More target curves coming soon',
    'autoLinearize.bandsToWrite': 'Bands to write',
    'autoLinearize.captureDuration': 'Capture duration',
    'autoLinearize.maxBoost': 'Maximum boost',
    'autoLinearize.maxCut': 'Maximum cut',
    'autoLinearize.range': 'Range',
    'autoLinearize.settingsSummary': 'Target: {{target}} · {{bands}} bands · {{seconds}}s',
    'autoLinearize.start': 'START',
    'autoLinearize.rerun': 'RE-RUN',
    'autoLinearize.stop': 'STOP',
    'autoLinearize.apply': 'APPLY',
    'app.inputTools.autoLin.applying': 'APPLYING…',
    'autoLinearize.back': 'BACK',
    'autoLinearize.clearApply': 'CLEAR & APPLY',
    'autoLinearize.clearTitle': 'Existing EQ bands will be cleared',
    'app.inputTools.autoLin.clearBody': '{{count}} active bands on {{channel}} are replaced by the correction.',
    'autoLinearize.fileStopped': 'FILE STOPPED — RESTORE & CLOSE',
    'app.inputTools.autoLin.stopFirst': 'Stop the pink-noise file first',
    'autoLinearize.noCorrection': 'No correction needed — signal is within tolerance.',
    'autoLinearize.status.preparing': 'Preparing a neutral input-EQ measurement...',
    'autoLinearize.status.capturing': 'Capturing {{seconds}}s of OEM pink noise...',
    'autoLinearize.status.computing': 'Validating signal and computing passband-safe correction...',
    'app.inputTools.autoLin.found': 'Found {{count}} correction bands inside {{low}}–{{high}} Hz.',
    'autoLinearize.status.alreadyFlat': 'The detected {{low}}–{{high}} Hz passband is already flat.',
    'app.inputTools.autoLin.applied':
      'Applied and verified {{count}} bands on {{channel}}. Stop the file, close safely, then Save Preset.',
    'autoLinearize.status.cleared':
      'Cleared and verified the input EQ on {{channel}}. Stop the file, close safely, then Save Preset.',
    'autoLinearize.error.writeFailed': 'Write failed. {{error}}',
    'autoLinearize.status.stopping': 'Stopping measurement and restoring the previous input EQ...',
    'autoLinearize.status.stoppingMuted': 'Stopping measurement while speaker outputs remain muted...',
    'autoLinearize.status.stopPlayback': 'Stop pink-noise playback before restoring the speaker outputs.',
    'autoLinearize.error.restoreFailed': 'Could not restore the previous device state: {{error}}',
    'autoLinearize.error.analogOnly': 'Auto-linearization is available for analog inputs only.',
    'autoLinearize.error.invalid': 'Input measurement is invalid.',
    'app.inputTools.autoLin.issues': 'Input measurement is invalid.',
    'app.inputTools.autoLin.measureFailed': 'Input measurement failed.',
    'autoLinearize.error.snapshotShort': 'Input EQ snapshot returned only {{read}} of {{total}} bands.',
    'autoLinearize.error.disconnected': 'The DSP disconnected {{phase}}. No input Auto EQ data was written.',
    'autoLinearize.error.identityUnavailable':
      'The DSP identity is unavailable {{phase}}. No input Auto EQ data was written.',
    'autoLinearize.error.connectionChanged':
      'The DSP connection changed {{phase}}. No input Auto EQ data was written to the new session.',
    'autoLinearize.error.presetChanged':
      'Preset changed during input auto-linearization. Return to preset {{slot}} or close safely.',
    'autoLinearize.phase.before': 'before {{step}}',
    'autoLinearize.phase.after': 'after {{step}}',
    'autoLinearize.step.startAutoEq': 'starting input Auto EQ',
    'autoLinearize.step.reuseSnapshot': 'reusing the input Auto EQ snapshot',
    'autoLinearize.step.applySafetyMute': 'applying the speaker safety mute',
    'autoLinearize.step.prepareSnapshot': 'preparing the input Auto EQ snapshot',
    'autoLinearize.step.rtaRoutingSnapshot': 'reading the RTA routing snapshot',
    'autoLinearize.step.confirmSafetyMute': 'confirming the speaker safety mute',
    'autoLinearize.step.bypassInputEq': 'bypassing the input EQ',
    'autoLinearize.step.routeCapture': 'routing the input spectrum capture',
    'autoLinearize.step.releaseMonitor': 'releasing the passive input monitor',
    'autoLinearize.step.startCapture': 'starting the input spectrum capture',
    'autoLinearize.step.completeCapture': 'completing the input spectrum capture',
    'autoLinearize.step.publishPreview': 'publishing the input Auto EQ preview',
    'autoLinearize.step.applyAutoEq': 'applying input Auto EQ',
    'autoLinearize.step.writeBands': 'writing the input EQ bands',
    'autoLinearize.step.enableCorrection': 'enabling the input EQ correction',
    'autoLinearize.step.restoreState': 'restoring input Auto EQ state',
    'autoLinearize.step.restoreBands': 'restoring the input EQ bands',
    'autoLinearize.step.restoreBypass': 'restoring the input EQ bypass',
    'autoLinearize.step.restoreRouting': 'restoring the RTA routing',
    'autoLinearize.step.restoreMute': 'restoring the speaker mute',
    'app.inputTools.autoLin.reason.digital': 'Auto EQ needs an analog input; this input is digital.',
    'app.inputTools.autoLin.reason.chainSlave':
      'Auto EQ is not available on a chain slave: its USB audio cannot be reached.',
    'app.inputTools.autoLin.reason.unavailable':
      "Auto EQ needs the amplifier connected by cable and the desktop app's USB audio.",
    'app.rtaSuite.testSignals.bundleBadge': '{{types}} SIGNAL TYPES / {{files}} FILES',
    'rtaSuite.testSignals.bundleZip': 'SAVE ALL AS ZIP',
    'app.rtaSuite.testSignals.bundleNeedsDesktop': 'Saving all files at once needs the desktop application.',
    'rtaSuite.testSignals.bundleFolder': 'SAVE ALL INTO A FOLDER',
    'app.rtaSuite.testSignals.folderHint':
      'Choose the folder with the first file; each further file is proposed in that folder for you to confirm.',
    'app.rtaSuite.testSignals.folderSaved': '{{saved}} of {{total}} files saved in {{folder}}',
    'rtaSuite.testSignals.lrDescription':
      'Beeps on the left channel, then on the right: check that each side plays where it should.',
    'rtaSuite.testSignals.polarityDescription':
      'Bass pulses on one channel: every woofer should move outward with each pulse.',
    'wizard.sensitivity.titleSetup': 'SETUP',
    'wizard.sensitivity.titleManual': 'LEVEL MANUAL',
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
    'app.wizard.sensitivity.notMeasured': 'not measured',
    'wizard.sensitivity.start': 'START',
    'wizard.sensitivity.stop': 'STOP',
    'wizard.sensitivity.restart': 'RESTART',
    'app.wizard.sensitivity.nextLabel': 'NEXT',
    'wizard.sensitivity.level.noSignal': 'NO SIGNAL',
    'wizard.sensitivity.level.clip': 'CLIP',
    'wizard.sensitivity.level.tooHot': 'TOO HOT',
    'wizard.sensitivity.level.tooLow': 'TOO LOW',
    'wizard.sensitivity.level.ok': 'OK',
    'wizard.sensitivity.status.restoring': 'Restoring the inputs…',
    'wizard.sensitivity.status.preparing': 'Preparing the inputs…',
    'wizard.sensitivity.status.pass1': 'PASS 1/2',
    'wizard.sensitivity.status.adjusting': 'ADJUSTING',
    'wizard.sensitivity.status.pass2': 'PASS 2/2',
    'wizard.sensitivity.status.correcting': 'CORRECTING',
    'app.wizard.sensitivity.status.measuring': 'Measuring…',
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
    'app.wizard.sensitivity.clipped':
      '{{channels}} clipped even at {{limit}} dB. Lower the head-unit volume and press RESTART.',
    'wizard.sensitivity.allSilent': 'No input received a signal. Check that the file plays and the volume is up.',
    'wizard.sensitivity.noSignal': 'No signal on {{channels}}.',
    'wizard.sensitivity.markNotConnected': 'MARK {{channels}} NOT CONNECTED',
    'app.wizard.sensitivity.tooHot':
      '{{channels}} stays too hot at the lowest sensitivity. Lower the head-unit volume.',
    'app.wizard.sensitivity.tooLow':
      '{{channels}} stays too low at the highest sensitivity. Raise the head-unit volume.',
    'wizard.sensitivity.done': 'Every input is calibrated and the temporary settings are restored.',
    'app.wizard.sensitivity.error': 'Calibration failed:',
    'wizard.sensitivity.error.no-channels': 'No connected input to measure.',
    'wizard.sensitivity.error.not-prepared': 'The inputs were not prepared. Press {{next}} to restore them first.',
    'wizard.sensitivity.error.prepare-failed': 'The inputs could not be prepared. Press {{next}} to restore them.',
    'wizard.sensitivity.error.verify-failed': 'The measurement could not be verified. Press RESTART or {{next}}.',
    'wizard.sensitivity.error.restore-failed':
      'The previous input state could not be restored; the outputs stay muted until it is. Press {{next}} to try again.',
    'app.inputCal.detail.presetChanged': 'The preset on the amplifier changed (expected preset {{slot}}).',
    'app.inputCal.detail.presetCheck': 'The active preset could not be verified.',
    'app.inputCal.detail.readback': 'The amplifier did not read back the written input values.',
    'app.inputCal.detail.noSnapshot': 'The saved input state is unavailable.',
    'app.wizard.calibrationModal.action': 'CALIBRATION',
    'app.wizard.calibrationModal.title': 'Calibrate PCM1865 sensitivity using the wizard measurement flow',
    'app.wizard.calibrationModal.header': 'DSP CONTROL',
    'app.wizard.calibrationModal.kicker': 'CALIBRATION',
    'app.wizard.calibrationModal.apply': 'APPLY',
    'wizard.calibrationModal.skipDesc':
      'Close the calibration without measuring. The input sensitivity stays as it is.',
    'wizard.calibrationModal.applyFailed': 'Could not apply input calibration: {{error}}',
    'wizard.calibrationModal.closeLocked': 'Close unavailable during protected calibration',
    'app.wizard.calibrationModal.source': 'Source: {{source}}',
    'parameterRta.noSignalError': 'No valid RTA signal arrived. Check the source and start pink noise.',
    'parameterRta.signalLostError': 'The RTA signal was lost during the capture. No curve was saved.',
    'parameterRta.frequencyGridChangedError': 'The frequency grid changed during the capture. No curve was saved.',
    'parameterRta.sourceUnavailableError': 'The RTA source is no longer available. No curve was saved.',
    'parameterRta.savedSpatialName': '{{seconds}}s SPATIAL · {{channel}} · {{time}}',
    'parameterRta.savedHoldName': 'HOLD · {{channel}} · {{time}}',
    'parameterRta.toggleLive': 'LIVE',
    'app.parameterRta.live.on': 'Hide the live RTA of this channel',
    'app.parameterRta.live.off': 'Show the live RTA of this channel',
    'app.parameterRta.live.unavailable':
      'This amplifier gives no RTA for this channel while it is not connected over the serial link.',
    'parameterRta.hold': 'HOLD',
    'app.parameterRta.live.holdHint': 'Saves the current live curve to the measured curves.',
    'app.parameterRta.live.holdNeedsCurve': 'HOLD needs a live curve: switch LIVE on and wait for the signal.',
    'app.parameterRta.live.waiting': 'Waiting for the RTA of {{channel}}…',
    'app.parameterRta.live.plot': 'Live RTA of {{channel}}',
    'app.parameterRta.live.held': 'Saved as a measured curve.',
    'parameterRta.average': 'Averaging',
    'parameterRta.frames': '{{count}} frames',
    'parameterRta.displayOffset': 'Offset (dB)',
    'parameterRta.liveSource': 'Source',
    'app.parameterRta.live.sourceChannel': 'Channel',
    'parameterRta.sourceMic': 'ZUNO MIC',
    'app.parameterRta.live.micUnavailable':
      'The built-in microphone needs the desktop application’s audio and an output.',
    'app.parameterRta.live.usbUnavailable':
      'The USB analyser needs the desktop application’s audio. Choose the serial source under RTA SOURCE in the service tools.',
    'parameterRta.spatialCapture': 'Spatial capture',
    'app.parameterRta.live.seconds': '{{count}} s',
    'app.parameterRta.live.spatial': 'SPATIAL',
    'app.parameterRta.live.spatialHint':
      'Averages every live curve for {{seconds}} s while you move the microphone, then saves the curve.',
    'app.parameterRta.live.spatialCancel': 'CANCEL',
    'parameterRta.captureProgress': 'Spatial capture {{percent}} %',
    'app.parameterRta.live.spatialDone': 'Spatial capture saved as a measured curve.',
    'app.parameterRta.live.sourceFailed': 'The live RTA could not start: {{error}}',
    'parameterRta.outputSpatialUnavailable': 'Output channel {{channel}} is not available for measurement.',
    'app.parameterRta.spatial.changedWhilePreparing':
      'The output tuning changed while the moving measurement was preparing. No signal was started.',
    'app.parameterRta.spatial.notIsolated':
      'The selected output could not be isolated safely. No measurement was saved.',
    'app.parameterRta.spatial.changedDuring':
      'The output selection or tuning changed during the moving measurement. Measure again before Auto EQ.',
    'app.parameterRta.spatial.tooFewBlocks':
      'The 30-second spatial capture received only {{blocks}} usable FFT blocks (minimum {{minimum}}).',
    'app.parameterRta.spatial.channelChanged':
      'The output channel changed during the moving measurement. Measure again before Auto EQ.',
    'app.parameterRta.spatial.changedBeforeSave':
      'The output channel changed before the measurement could be saved. Measure again before Auto EQ.',
    'rtaSuite.errors.transfer.unprotectedTweeter':
      '{{speaker}} needs an active high-pass at 1000 Hz or above before pink noise may play through it.',
    'rtaSuite.errors.transfer.unprotectedTweeterOutput':
      'Output {{channel}} is a tweeter and needs an active high-pass at 1000 Hz or above before pink noise may play through it.',
    'app.parameterRta.toolbar.label': 'Moving measurement',
    'app.parameterRta.toolbar.start': 'Start the 30-second moving measurement',
    'app.parameterRta.toolbar.stop': 'Cancel the moving measurement',
    'app.parameterRta.toolbar.running': '{{seconds}}s · {{frames}} frames',
    'app.parameterRta.toolbar.idle': '{{seconds}}s MOVE',
    'parameterRta.errorShort': 'ERROR',
    'parameterRta.waitShort': 'WAIT',
    'parameterRta.waitingForSignal': 'Waiting for a valid spectrum…',
    'parameterRta.readyShort': 'READY',
    'parameterRta.outputCaptureReady': 'Measurement complete – AUTO EQ is now ready.',
    'app.parameterRta.toolbar.noCapture': 'MIC/USB',
    'app.parameterRta.toolbar.noCaptureText':
      'The 30-second moving measurement requires ZUNO MIC and a USB connection to the desktop app.',
    'parameterRta.autoEq': 'AUTO EQ',
    'parameterRta.outputAutoEqNeedsMeasurement': 'Complete a 30-second moving measurement of this output first.',
    'parameterRta.openSettings': 'RTA settings',
    'app.parameterRta.panel.title': 'RTA',
    'parameterRta.outputDomain': 'output comparison',
    'app.parameterRta.panel.spatialLabel': 'AUTO-EQ MEASUREMENT · ZUNO MIC · {{seconds}} s',
    'app.parameterRta.panel.move': 'MOVE',
    'parameterRta.cancel': 'CANCEL',
    'app.parameterRta.panel.curves': 'MEASURED CURVES ({{count}})',
    'parameterRta.noOutputMeasurements': 'No output curves stored yet. A moving measurement adds one.',
    'parameterRta.showMeasurement': 'Show {{name}}',
    'parameterRta.hideMeasurement': 'Hide {{name}}',
    'parameterRta.remove': 'Remove {{name}}',
    'parameterRta.renameMeasurement': 'Name of the curve',
    'parameterRta.inputDomain': 'electrical input',
    'parameterRta.noInputMeasurements': 'No input curves stored yet. HOLD adds the live curve.',
    'parameterRta.smoothing': 'Smoothing',
    'parameterRta.smoothingNative': 'Native',
    'parameterRta.resetOffset': '0 dB',
    'parameterRta.inputAnalysisHint':
      "Electrical DSP input tap: the head unit's signal as the amplifier receives it, in native 1/3-octave bands.",
    'parameterRta.electricalHint': 'Electrical DSP tap. Firmware bands have a native 1/3-octave resolution.',
    'parameterRta.digitalInputUnsupported': 'The RTA analyses analog inputs only; this input is digital.',
    'app.parameterRta.input': 'IN {{number}} – {{label}}',
    'parameterRta.spatialCaptureHint':
      'Pink noise plays on this output only. Move the microphone slowly around the listening position until the countdown ends.',
    'parameterRta.outputAutoEqTitle': 'OUTPUT AUTO EQ',
    'parameterRta.outputAutoEqOutput': 'CH {{number}} – {{label}}',
    'parameterRta.outputAutoEqExplanation':
      'Auto EQ fits up to 10 parametric bands that flatten this output inside its crossover passband. They go into free EQ slots only; existing bands stay untouched. All outputs are muted while the bands are written and read back.',
    'parameterRta.outputAutoEqLoading': 'Reading the output EQ…',
    'parameterRta.outputAutoEqPreview': 'CORRECTION PREVIEW',
    'app.parameterRta.outputAutoEq.range': 'Range {{low}} – {{high}} Hz',
    'parameterRta.outputAutoEqFreeSlots': 'Free slots {{free}} / 30',
    'parameterRta.outputAutoEqNewBands': 'New bands {{count}}',
    'parameterRta.outputAutoEqRmsDeviation': 'RMS deviation {{before}} → {{after}} dB',
    'parameterRta.outputAutoEqMaxDeviation': 'Max. deviation {{before}} → {{after}} dB',
    'parameterRta.outputAutoEqSlot': 'Slot',
    'parameterRta.outputAutoEqFrequency': 'Freq',
    'parameterRta.outputAutoEqGain': 'Gain',
    'app.parameterRta.outputAutoEq.q': 'Q',
    'app.parameterRta.outputAutoEq.guard': 'No filter set passed the safety regression check. Nothing will be written.',
    'parameterRta.outputAutoEqNoCorrection': 'No correction is needed inside the safe passband.',
    'parameterRta.outputAutoEqApplied':
      'AUTO EQ was applied to CH {{channel}}. Complete a new 30-second moving measurement before running AUTO EQ again.',
    'parameterRta.outputAutoEqCancel': 'CANCEL',
    'parameterRta.outputAutoEqClose': 'CLOSE',
    'parameterRta.outputAutoEqApplyChannel': 'APPLY TO CH {{channel}}',
    'parameterRta.outputAutoEqApplying': 'APPLYING…',
    'app.parameterRta.outputAutoEq.closeRefused':
      'Auto EQ is being written. The dialog closes when the write has ended.',
    'parameterRta.outputAutoEqCallbackWarning':
      'Auto EQ was applied, but the page could not take the result over: {{message}}',
    'parameterRta.outputAutoEqChannelUnavailable': 'The output channel of this measurement is no longer available.',
    'parameterRta.outputAutoEqCrossoverChanged':
      'The output crossover changed after the moving measurement. Measure again before Auto EQ.',
    'parameterRta.outputAutoEqDifferentPreset':
      'This measurement was taken in another preset. Return to that preset or measure again.',
    'app.parameterRta.outputAutoEq.noSignature': 'The measurement does not contain an exact output-channel signature.',
    'app.parameterRta.outputAutoEq.signatureChanged':
      'The output channel changed after the moving measurement. Measure again before Auto EQ.',
    'app.parameterRta.outputAutoEq.check.missing': 'The selected 30-second measurement is no longer available.',
    'app.parameterRta.outputAutoEq.check.noChannel': 'No valid output channel was selected.',
    'app.parameterRta.outputAutoEq.check.noContext': 'The DSP/preset context is missing.',
    'app.parameterRta.outputAutoEq.check.notParameterRta': 'Auto EQ requires an Output Parameters RTA measurement.',
    'app.parameterRta.outputAutoEq.check.otherContext': 'This measurement belongs to a different DSP or preset.',
    'app.parameterRta.outputAutoEq.check.otherChannel': 'This measurement belongs to a different output channel.',
    'app.parameterRta.outputAutoEq.check.notAcoustic': 'Auto EQ requires an acoustic ZUNO MIC measurement.',
    'app.parameterRta.outputAutoEq.check.otherReference':
      'The microphone measurement was not referenced to this output channel.',
    'app.parameterRta.outputAutoEq.check.notSpatial':
      'Complete a new 30-second moving measurement before running Auto EQ.',
    'app.parameterRta.outputAutoEq.check.notCanonical': 'The measurement is not a canonical band-energy Auto-EQ basis.',
    'app.parameterRta.outputAutoEq.check.invalidResponse':
      'The measurement does not contain a valid frequency response.',
    'app.parameterRta.outputAutoEq.check.gridNotIncreasing':
      'The measurement frequency grid is not strictly increasing.',
    'app.parameterRta.outputAutoEq.plan.bypassedWithFilters':
      'This output has stored filters while its EQ is bypassed. Enabling Auto EQ would also activate those unmeasured filters. Resolve the bypass state and measure again.',
    'app.parameterRta.outputAutoEq.plan.tooFewBuckets': 'Auto-EQ basis contains too few usable frequency buckets.',
    'app.parameterRta.outputAutoEq.plan.noSafeRange': 'No safe crossover-aware correction range could be derived.',
    'app.parameterRta.outputAutoEq.plan.allSlotsOccupied':
      'All 30 output-EQ slots are occupied. Existing filters were left untouched.',
    'app.parameterRta.outputAutoEq.plan.noFreeSlot': 'No free output-EQ slot is available.',
    'app.parameterRta.outputAutoEq.noStrict': 'This connection does not support strict output-EQ transactions.',
    'app.parameterRta.outputAutoEq.presetChanged.beforeReading':
      'Preset changed before reading Output Auto EQ. Return to preset {{slot}} and measure again.',
    'app.parameterRta.outputAutoEq.presetChanged.beforeApplying':
      'Preset changed before applying Output Auto EQ. Return to preset {{slot}} and measure again.',
    'app.parameterRta.outputAutoEq.presetChanged.whileApplying':
      'Preset changed while applying Output Auto EQ. Return to preset {{slot}} and measure again.',
    'app.parameterRta.outputAutoEq.presetChanged.afterApplying':
      'Preset changed after applying Output Auto EQ. Return to preset {{slot}} and measure again.',
    'app.parameterRta.outputAutoEq.deviceChanged.beforeApplying':
      'DSP connection changed before applying Output Auto EQ. Measure again on the active device.',
    'app.parameterRta.outputAutoEq.deviceChanged.whileApplying':
      'DSP connection changed while applying Output Auto EQ. Measure again on the active device.',
    'app.parameterRta.outputAutoEq.deviceChanged.afterApplying':
      'DSP connection changed after applying Output Auto EQ. Measure again on the active device.',
    'app.parameterRta.outputAutoEq.crossoverChangedOpen':
      'The output crossover changed while Auto EQ was open. Measure again before applying.',
    'app.parameterRta.outputAutoEq.noBands': 'There are no Auto-EQ bands to apply.',
    'app.parameterRta.outputAutoEq.snapshotChanged':
      'The output EQ changed while Auto EQ was open. Close it and use a new measurement.',
    'app.parameterRta.outputAutoEq.slotNotNeutral': 'Output EQ slot {{slot}} is no longer neutral or free.',
    'app.parameterRta.outputAutoEq.readback.bypassStayed': 'Output EQ bypass stayed active on channel {{channel}}.',
    'app.parameterRta.outputAutoEq.readback.otherBypass': 'Output EQ bypass readback changed another output channel.',
    'app.parameterRta.outputAutoEq.readback.slotFailed':
      'Output EQ readback failed on channel {{channel}}, slot {{slot}}.',
    'app.parameterRta.outputAutoEq.readback.otherSlot': 'Existing output EQ slot {{slot}} changed unexpectedly.',
    'app.parameterRta.outputAutoEq.rollbackMismatch': 'Output EQ rollback readback did not match the original state.',
    'app.parameterRta.outputAutoEq.rollbackFailed': 'Output EQ write failed and rollback also failed: {{message}}',
    'app.parameterRta.outputAutoEq.rolledBack': 'Output EQ write failed; the original EQ was restored: {{message}}',
    'app.parameterRta.outputAutoEq.muteUnconfirmed':
      'Auto EQ was applied, but the original output mute state could not be confirmed: {{message}}',
  },
  de: {
    'app.inputTools.signals.title': 'Testsignale für das Radio',
    'app.inputTools.signals.hint':
      'Datei speichern, auf einen USB-Stick oder das Telefon kopieren und während der Messung vom Radio abspielen.',
    'app.inputTools.signals.name.sweep': 'Sweep-Programm für das Radio',
    'app.inputTools.signals.name.preflightTone': 'Pegelton 1 kHz',
    'app.inputTools.signals.name.pink': 'Rosa Rauschen, 10 Minuten',
    'app.inputTools.signals.name.lr': 'Links/rechts-Erkennung',
    'app.inputTools.signals.name.polarity': 'Polaritätsimpulse',
    'app.inputTools.signals.name.pinkShort': 'Rosa Rauschen, 60-s-Schleife',
    'app.inputTools.signals.level': '{{level}} dBFS',
    'app.inputTools.signals.seconds': '{{seconds}} s',
    'app.inputTools.signals.minutes': '{{minutes}}:{{seconds}} min',
    'app.inputTools.signals.writing': 'Wird geschrieben… {{percent}} %',
    'app.inputTools.signals.busy': 'Es wird gerade eine andere Datei geschrieben.',
    'app.inputTools.signals.notBuiltHere': 'Länger als 60 s: wird auf Telefon oder Tablet nicht erstellt.',
    'app.inputTools.signals.downloadPage': 'Laden Sie die Datei von der ZUNO-Downloadseite.',
    'app.inputTools.signals.saved': 'Gespeichert als {{name}}',
    'app.inputTools.signals.cancelled': 'Abgebrochen — {{name}} wurde nicht geschrieben.',
    'app.inputTools.signals.failed': '{{name}} konnte nicht geschrieben werden: {{error}}',
    'rew.title': 'REW-EQ-IMPORT',
    'rew.outputChannel': 'Ausgangskanal',
    'rew.inputChannel': 'Eingangskanal',
    'app.inputTools.rew.outputName': 'CH {{number}} — {{label}}',
    'rew.overwrite': 'Alle überschreiben',
    'rew.append': 'In leere Plätze anhängen ({{count}} frei)',
    'rew.overwriteBtn': 'ÜBERSCHREIBEN',
    'rew.appendBtn': 'ANHÄNGEN',
    'rew.applied': '{{count}} übernommen',
    'app.inputTools.rew.unknownType': 'Zeile {{row}}: unbekannter Filtertyp „{{type}}“',
    'app.inputTools.rew.missingColumns': 'Zeile {{row}}: Spalten für Frequenz/Verstärkung/Q fehlen',
    'app.inputTools.rew.nonNumeric': 'Zeile {{row}}: keine Zahlenwerte',
    'app.inputTools.rew.refused': 'Die Tabelle wurde nicht importiert, weil einige Zeilen nicht lesbar sind:',
    'app.inputTools.rew.skippedSlots': '{{count}} Bänder übersprungen (das Gerät hat nur {{slots}} Plätze)',
    'app.inputTools.rew.skippedNoEmpty': '{{count}} Bänder übersprungen (keine leeren Plätze mehr)',
    'app.inputTools.rew.slotFailed': 'Platz {{slot}}: {{message}}',
    'app.inputTools.rew.slotReadback':
      'Platz {{slot}}: der Verstärker hat das Band nicht wie geschrieben zurückgemeldet',
    'app.inputTools.rew.aborted': '{{message}}',
    'app.inputTools.rew.failed': 'Der Import ist fehlgeschlagen: {{message}}',
    'app.inputTools.rew.rolledBack': 'Der vorherige EQ des Kanals wurde wiederhergestellt.',
    'app.inputTools.rew.rollbackFailed':
      'Der vorherige EQ konnte in den Plätzen {{slots}} nicht wiederhergestellt werden.',
    'app.inputTools.rew.disconnected': 'Die Verbindung zum Verstärker wurde während des Imports getrennt.',
    'app.inputTools.rew.connectionChanged': 'Die Verbindung zum Verstärker hat sich während des Imports geändert.',
    'app.inputTools.rew.presetChanged': 'Das Preset hat sich während des Imports geändert.',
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
    'inputMeasure.issue.frames': ', {{count}} Frames',
    'autoLinearize.title': 'EINGANG AUTOMATISCH LINEARISIEREN',
    'app.inputTools.autoLin.open': 'Auto-EQ',
    'autoLinearize.targetCurve': 'Zielkurve',
    'autoLinearize.targetFlat': 'Linear',
    'autoLinearize.moreTargets': 'Weitere Zielkurven folgen bald',
    'autoLinearize.bandsToWrite': 'Zu schreibende Bänder',
    'autoLinearize.captureDuration': 'Aufnahmedauer',
    'autoLinearize.maxBoost': 'Maximale Anhebung',
    'autoLinearize.maxCut': 'Maximale Absenkung',
    'autoLinearize.range': 'Bereich',
    'autoLinearize.settingsSummary': 'Ziel: {{target}} · {{bands}} Bänder · {{seconds}} s',
    'autoLinearize.start': 'START',
    'autoLinearize.rerun': 'ERNEUT MESSEN',
    'autoLinearize.stop': 'STOPP',
    'autoLinearize.apply': 'ÜBERNEHMEN',
    'app.inputTools.autoLin.applying': 'WIRD ÜBERNOMMEN…',
    'autoLinearize.back': 'ZURÜCK',
    'autoLinearize.clearApply': 'LÖSCHEN & ÜBERNEHMEN',
    'autoLinearize.clearTitle': 'Vorhandene EQ-Bänder werden gelöscht',
    'app.inputTools.autoLin.clearBody': '{{count}} aktive Bänder auf {{channel}} werden durch die Korrektur ersetzt.',
    'autoLinearize.fileStopped': 'DATEI GESTOPPT — WIEDERHERSTELLEN & SCHLIESSEN',
    'app.inputTools.autoLin.stopFirst': 'Zuerst die Datei mit dem rosa Rauschen stoppen',
    'autoLinearize.noCorrection': 'Keine Korrektur nötig — das Signal liegt innerhalb der Toleranz.',
    'autoLinearize.status.preparing': 'Eine neutrale Eingangs-EQ-Messung wird vorbereitet...',
    'autoLinearize.status.capturing': '{{seconds}} s rosa Rauschen vom Werksradio werden aufgenommen...',
    'autoLinearize.status.computing': 'Signal wird geprüft und eine durchlassbereichssichere Korrektur berechnet...',
    'app.inputTools.autoLin.found': '{{count}} Korrekturbänder innerhalb von {{low}}–{{high}} Hz gefunden.',
    'autoLinearize.status.alreadyFlat': 'Der erkannte Durchlassbereich {{low}}–{{high}} Hz ist bereits linear.',
    'app.inputTools.autoLin.applied':
      '{{count}} Bänder auf {{channel}} übernommen und geprüft. Datei stoppen, sicher schließen, dann das Preset speichern.',
    'autoLinearize.status.cleared':
      'Eingangs-EQ auf {{channel}} gelöscht und geprüft. Datei stoppen, sicher schließen, dann das Preset speichern.',
    'autoLinearize.error.writeFailed': 'Schreiben fehlgeschlagen. {{error}}',
    'autoLinearize.status.stopping': 'Messung wird gestoppt und der vorherige Eingangs-EQ wiederhergestellt...',
    'autoLinearize.status.stoppingMuted': 'Messung wird gestoppt, die Lautsprecherausgänge bleiben stummgeschaltet...',
    'autoLinearize.status.stopPlayback':
      'Die Wiedergabe des rosa Rauschens stoppen, bevor die Lautsprecherausgänge wiederhergestellt werden.',
    'autoLinearize.error.restoreFailed': 'Der vorherige Gerätezustand konnte nicht wiederhergestellt werden: {{error}}',
    'autoLinearize.error.analogOnly': 'Die automatische Linearisierung ist nur für analoge Eingänge verfügbar.',
    'autoLinearize.error.invalid': 'Die Eingangsmessung ist ungültig.',
    'app.inputTools.autoLin.issues': 'Die Eingangsmessung ist ungültig.',
    'app.inputTools.autoLin.measureFailed': 'Die Eingangsmessung ist fehlgeschlagen.',
    'autoLinearize.error.snapshotShort': 'Die Sicherung des Eingangs-EQ lieferte nur {{read}} von {{total}} Bändern.',
    'autoLinearize.error.disconnected':
      'Die Verbindung zum DSP wurde {{phase}} getrennt. Es wurden keine Auto-EQ-Daten für den Eingang geschrieben.',
    'autoLinearize.error.identityUnavailable':
      'Die Identität des DSP ist {{phase}} nicht verfügbar. Es wurden keine Auto-EQ-Daten für den Eingang geschrieben.',
    'autoLinearize.error.connectionChanged':
      'Die Verbindung zum DSP hat sich {{phase}} geändert. In die neue Sitzung wurden keine Auto-EQ-Daten für den Eingang geschrieben.',
    'autoLinearize.error.presetChanged':
      'Das Preset wurde während der automatischen Linearisierung gewechselt. Zu Preset {{slot}} zurückkehren oder sicher schließen.',
    'autoLinearize.phase.before': 'vor dem Schritt „{{step}}“',
    'autoLinearize.phase.after': 'nach dem Schritt „{{step}}“',
    'autoLinearize.step.startAutoEq': 'Eingangs-Auto-EQ starten',
    'autoLinearize.step.reuseSnapshot': 'Sicherung wiederverwenden',
    'autoLinearize.step.applySafetyMute': 'Lautsprecher sicherheitshalber stummschalten',
    'autoLinearize.step.prepareSnapshot': 'Sicherung des Eingangs-EQ vorbereiten',
    'autoLinearize.step.rtaRoutingSnapshot': 'RTA-Routing sichern',
    'autoLinearize.step.confirmSafetyMute': 'Stummschaltung bestätigen',
    'autoLinearize.step.bypassInputEq': 'Eingangs-EQ überbrücken',
    'autoLinearize.step.routeCapture': 'Spektrumaufnahme des Eingangs routen',
    'autoLinearize.step.releaseMonitor': 'passiven Eingangsmonitor freigeben',
    'autoLinearize.step.startCapture': 'Spektrumaufnahme starten',
    'autoLinearize.step.completeCapture': 'Spektrumaufnahme abschließen',
    'autoLinearize.step.publishPreview': 'Vorschau anzeigen',
    'autoLinearize.step.applyAutoEq': 'Eingangs-Auto-EQ übernehmen',
    'autoLinearize.step.writeBands': 'Eingangs-EQ-Bänder schreiben',
    'autoLinearize.step.enableCorrection': 'Eingangs-EQ-Korrektur einschalten',
    'autoLinearize.step.restoreState': 'Zustand wiederherstellen',
    'autoLinearize.step.restoreBands': 'Eingangs-EQ-Bänder wiederherstellen',
    'autoLinearize.step.restoreBypass': 'Überbrückung des Eingangs-EQ wiederherstellen',
    'autoLinearize.step.restoreRouting': 'RTA-Routing wiederherstellen',
    'autoLinearize.step.restoreMute': 'Stummschaltung wiederherstellen',
    'app.inputTools.autoLin.reason.digital': 'Auto-EQ braucht einen analogen Eingang; dieser Eingang ist digital.',
    'app.inputTools.autoLin.reason.chainSlave':
      'Auto-EQ ist auf einem Kettenteilnehmer nicht verfügbar: sein USB-Audio ist nicht erreichbar.',
    'app.inputTools.autoLin.reason.unavailable':
      'Auto-EQ braucht den per Kabel verbundenen Verstärker und das USB-Audio der Desktop-App.',
    'app.rtaSuite.testSignals.bundleBadge': '{{types}} SIGNALTYPEN / {{files}} DATEIEN',
    'rtaSuite.testSignals.bundleZip': 'ALLE ALS ZIP SPEICHERN',
    'app.rtaSuite.testSignals.bundleNeedsDesktop':
      'Alle Dateien auf einmal zu speichern braucht die Desktop-Anwendung.',
    'rtaSuite.testSignals.bundleFolder': 'ALLE IN EINEN ORDNER SPEICHERN',
    'app.rtaSuite.testSignals.folderHint':
      'Wählen Sie den Ordner mit der ersten Datei; jede weitere Datei wird in diesem Ordner zur Bestätigung vorgeschlagen.',
    'app.rtaSuite.testSignals.folderSaved': '{{saved}} von {{total}} Dateien gespeichert in {{folder}}',
    'rtaSuite.testSignals.lrDescription':
      'Piept zuerst links, dann rechts: prüfen, dass jede Seite dort spielt, wo sie soll.',
    'rtaSuite.testSignals.polarityDescription':
      'Bassimpulse auf einem Kanal: jeder Tieftöner sollte sich bei jedem Impuls nach außen bewegen.',
    'wizard.sensitivity.titleSetup': 'EINRICHTUNG',
    'wizard.sensitivity.titleManual': 'PEGEL MANUELL',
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
    'app.wizard.sensitivity.notMeasured': 'nicht gemessen',
    'wizard.sensitivity.start': 'START',
    'wizard.sensitivity.stop': 'STOPP',
    'wizard.sensitivity.restart': 'NEU STARTEN',
    'app.wizard.sensitivity.nextLabel': 'WEITER',
    'wizard.sensitivity.level.noSignal': 'KEIN SIGNAL',
    'wizard.sensitivity.level.clip': 'ÜBERSTEUERT',
    'wizard.sensitivity.level.tooHot': 'ZU HEISS',
    'wizard.sensitivity.level.tooLow': 'ZU NIEDRIG',
    'wizard.sensitivity.level.ok': 'OK',
    'wizard.sensitivity.status.restoring': 'Eingänge werden wiederhergestellt …',
    'wizard.sensitivity.status.preparing': 'Eingänge werden vorbereitet …',
    'wizard.sensitivity.status.pass1': 'DURCHGANG 1/2',
    'wizard.sensitivity.status.adjusting': 'ANPASSUNG',
    'wizard.sensitivity.status.pass2': 'DURCHGANG 2/2',
    'wizard.sensitivity.status.correcting': 'KORREKTUR',
    'app.wizard.sensitivity.status.measuring': 'Messung läuft …',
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
    'app.wizard.sensitivity.clipped':
      '{{channels}} übersteuert selbst bei {{limit}} dB. Verringern Sie die Lautstärke des Radios und drücken Sie NEU STARTEN.',
    'wizard.sensitivity.allSilent':
      'Kein Eingang hat ein Signal erhalten. Prüfen Sie, ob die Datei läuft und die Lautstärke aufgedreht ist.',
    'wizard.sensitivity.noSignal': 'Kein Signal an {{channels}}.',
    'wizard.sensitivity.markNotConnected': '{{channels}} ALS NICHT ANGESCHLOSSEN MARKIEREN',
    'app.wizard.sensitivity.tooHot':
      '{{channels}} bleibt bei der geringsten Empfindlichkeit zu heiß. Verringern Sie die Lautstärke des Radios.',
    'app.wizard.sensitivity.tooLow':
      '{{channels}} bleibt bei der höchsten Empfindlichkeit zu niedrig. Erhöhen Sie die Lautstärke des Radios.',
    'wizard.sensitivity.done':
      'Jeder Eingang ist kalibriert und die vorübergehenden Einstellungen sind wiederhergestellt.',
    'app.wizard.sensitivity.error': 'Kalibrierung fehlgeschlagen:',
    'wizard.sensitivity.error.no-channels': 'Kein angeschlossener Eingang zum Messen.',
    'wizard.sensitivity.error.not-prepared':
      'Die Eingänge wurden nicht vorbereitet. Drücken Sie zuerst {{next}}, um sie wiederherzustellen.',
    'wizard.sensitivity.error.prepare-failed':
      'Die Eingänge konnten nicht vorbereitet werden. Drücken Sie {{next}}, um sie wiederherzustellen.',
    'wizard.sensitivity.error.verify-failed':
      'Die Messung konnte nicht überprüft werden. Drücken Sie NEU STARTEN oder {{next}}.',
    'wizard.sensitivity.error.restore-failed':
      'Der vorherige Eingangszustand konnte nicht wiederhergestellt werden; die Ausgänge bleiben stumm, bis das gelingt. Drücken Sie {{next}} für einen neuen Versuch.',
    'app.inputCal.detail.presetChanged': 'Das Preset am Verstärker hat sich geändert (erwartet: Preset {{slot}}).',
    'app.inputCal.detail.presetCheck': 'Das aktive Preset konnte nicht überprüft werden.',
    'app.inputCal.detail.readback': 'Der Verstärker hat die geschriebenen Eingangswerte nicht zurückgelesen.',
    'app.inputCal.detail.noSnapshot': 'Der gesicherte Eingangszustand ist nicht verfügbar.',
    'app.wizard.calibrationModal.action': 'KALIBRIERUNG',
    'app.wizard.calibrationModal.title': 'PCM1865-Empfindlichkeit mit dem Messablauf des Assistenten kalibrieren',
    'app.wizard.calibrationModal.header': 'DSP-STEUERUNG',
    'app.wizard.calibrationModal.kicker': 'KALIBRIERUNG',
    'app.wizard.calibrationModal.apply': 'ÜBERNEHMEN',
    'wizard.calibrationModal.skipDesc':
      'Die Kalibrierung ohne Messung schließen. Die Eingangsempfindlichkeit bleibt unverändert.',
    'wizard.calibrationModal.applyFailed': 'Die Eingangskalibrierung konnte nicht übernommen werden: {{error}}',
    'wizard.calibrationModal.closeLocked': 'Schließen während der geschützten Kalibrierung nicht möglich',
    'app.wizard.calibrationModal.source': 'Quelle: {{source}}',
    'parameterRta.noSignalError':
      'Es kam kein gültiges RTA-Signal an. Prüfen Sie die Quelle und starten Sie Rosa Rauschen.',
    'parameterRta.signalLostError':
      'Das RTA-Signal ging während der Aufnahme verloren. Es wurde keine Kurve gespeichert.',
    'parameterRta.frequencyGridChangedError':
      'Das Frequenzraster hat sich während der Aufnahme geändert. Es wurde keine Kurve gespeichert.',
    'parameterRta.sourceUnavailableError': 'Die RTA-Quelle ist nicht mehr verfügbar. Es wurde keine Kurve gespeichert.',
    'parameterRta.savedSpatialName': '{{seconds}}s RAUM · {{channel}} · {{time}}',
    'parameterRta.savedHoldName': 'HOLD · {{channel}} · {{time}}',
    'parameterRta.toggleLive': 'LIVE',
    'app.parameterRta.live.on': 'Live-RTA dieses Kanals ausblenden',
    'app.parameterRta.live.off': 'Live-RTA dieses Kanals einblenden',
    'app.parameterRta.live.unavailable':
      'Dieser Verstärker liefert für diesen Kanal kein RTA, solange er nicht über die serielle Verbindung verbunden ist.',
    'parameterRta.hold': 'HOLD',
    'app.parameterRta.live.holdHint': 'Speichert die aktuelle Live-Kurve bei den gemessenen Kurven.',
    'app.parameterRta.live.holdNeedsCurve':
      'HOLD braucht eine Live-Kurve: Schalten Sie LIVE ein und warten Sie auf das Signal.',
    'app.parameterRta.live.waiting': 'Warte auf das RTA von {{channel}}…',
    'app.parameterRta.live.plot': 'Live-RTA von {{channel}}',
    'app.parameterRta.live.held': 'Als gemessene Kurve gespeichert.',
    'parameterRta.average': 'Mittelung',
    'parameterRta.frames': '{{count}} Frames',
    'parameterRta.displayOffset': 'Versatz (dB)',
    'parameterRta.liveSource': 'Quelle',
    'app.parameterRta.live.sourceChannel': 'Kanal',
    'parameterRta.sourceMic': 'ZUNO MIC',
    'app.parameterRta.live.micUnavailable':
      'Das eingebaute Mikrofon braucht das Audio der Desktop-Anwendung und einen Ausgang.',
    'app.parameterRta.live.usbUnavailable':
      'Der USB-Analysator braucht das Audio der Desktop-Anwendung. Wählen Sie in den Service-Werkzeugen unter RTA-QUELLE die serielle Quelle.',
    'parameterRta.spatialCapture': 'Räumliche Messung',
    'app.parameterRta.live.seconds': '{{count}} s',
    'app.parameterRta.live.spatial': 'RAUM',
    'app.parameterRta.live.spatialHint':
      'Mittelt {{seconds}} s lang jede Live-Kurve, während Sie das Mikrofon bewegen, und speichert dann die Kurve.',
    'app.parameterRta.live.spatialCancel': 'ABBRECHEN',
    'parameterRta.captureProgress': 'Räumliche Messung {{percent}} %',
    'app.parameterRta.live.spatialDone': 'Räumliche Messung als gemessene Kurve gespeichert.',
    'app.parameterRta.live.sourceFailed': 'Das Live-RTA konnte nicht starten: {{error}}',
    'parameterRta.outputSpatialUnavailable': 'Ausgangskanal {{channel}} steht für die Messung nicht zur Verfügung.',
    'app.parameterRta.spatial.changedWhilePreparing':
      'Die Abstimmung des Ausgangs hat sich während der Vorbereitung der Bewegungsmessung geändert. Es wurde kein Signal gestartet.',
    'app.parameterRta.spatial.notIsolated':
      'Der gewählte Ausgang konnte nicht sicher allein geschaltet werden. Es wurde keine Messung gespeichert.',
    'app.parameterRta.spatial.changedDuring':
      'Die Ausgangsauswahl oder -abstimmung hat sich während der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'app.parameterRta.spatial.tooFewBlocks':
      'Die 30-Sekunden-Raummessung hat nur {{blocks}} verwertbare FFT-Blöcke erhalten (Minimum {{minimum}}).',
    'app.parameterRta.spatial.channelChanged':
      'Der Ausgangskanal hat sich während der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'app.parameterRta.spatial.changedBeforeSave':
      'Der Ausgangskanal hat sich geändert, bevor die Messung gespeichert werden konnte. Messen Sie vor Auto EQ erneut.',
    'rtaSuite.errors.transfer.unprotectedTweeter':
      '{{speaker}} braucht einen aktiven Hochpass bei 1000 Hz oder darüber, bevor Rosa Rauschen darüber abgespielt werden darf.',
    'rtaSuite.errors.transfer.unprotectedTweeterOutput':
      'Ausgang {{channel}} ist ein Hochtöner und braucht einen aktiven Hochpass bei 1000 Hz oder darüber, bevor Rosa Rauschen darüber abgespielt werden darf.',
    'app.parameterRta.toolbar.label': 'Bewegungsmessung',
    'app.parameterRta.toolbar.start': '30-Sekunden-Bewegungsmessung starten',
    'app.parameterRta.toolbar.stop': 'Bewegungsmessung abbrechen',
    'app.parameterRta.toolbar.running': '{{seconds}} s · {{frames}} Frames',
    'app.parameterRta.toolbar.idle': '{{seconds}} s MOVE',
    'parameterRta.errorShort': 'FEHLER',
    'parameterRta.waitShort': 'WARTEN',
    'parameterRta.waitingForSignal': 'Warte auf ein gültiges Spektrum…',
    'parameterRta.readyShort': 'BEREIT',
    'parameterRta.outputCaptureReady': 'Messung abgeschlossen – AUTO EQ ist jetzt bereit.',
    'app.parameterRta.toolbar.noCapture': 'MIC/USB',
    'app.parameterRta.toolbar.noCaptureText':
      'Die 30-Sekunden-Bewegungsmessung braucht das ZUNO MIC und eine USB-Verbindung zur Desktop-App.',
    'parameterRta.autoEq': 'AUTO EQ',
    'parameterRta.outputAutoEqNeedsMeasurement':
      'Führen Sie zuerst eine 30-Sekunden-Bewegungsmessung dieses Ausgangs durch.',
    'parameterRta.openSettings': 'RTA-Einstellungen',
    'app.parameterRta.panel.title': 'RTA',
    'parameterRta.outputDomain': 'Ausgangsvergleich',
    'app.parameterRta.panel.spatialLabel': 'AUTO-EQ-MESSUNG · ZUNO MIC · {{seconds}} s',
    'app.parameterRta.panel.move': 'MOVE',
    'parameterRta.cancel': 'ABBRECHEN',
    'app.parameterRta.panel.curves': 'GEMESSENE KURVEN ({{count}})',
    'parameterRta.noOutputMeasurements':
      'Noch keine Ausgangskurven gespeichert. Eine Bewegungsmessung fügt eine hinzu.',
    'parameterRta.showMeasurement': '{{name}} zeigen',
    'parameterRta.hideMeasurement': '{{name}} ausblenden',
    'parameterRta.remove': '{{name}} entfernen',
    'parameterRta.renameMeasurement': 'Name der Kurve',
    'parameterRta.inputDomain': 'elektrischer Eingang',
    'parameterRta.noInputMeasurements': 'Noch keine Eingangskurven gespeichert. HOLD fügt die Live-Kurve hinzu.',
    'parameterRta.smoothing': 'Glättung',
    'parameterRta.smoothingNative': 'Nativ',
    'parameterRta.resetOffset': '0 dB',
    'parameterRta.inputAnalysisHint':
      'Elektrischer DSP-Eingangsabgriff: das Signal des Radios, wie der Verstärker es empfängt, in nativen Terzbändern.',
    'parameterRta.electricalHint': 'Elektrischer DSP-Abgriff. Die Firmware-Bänder haben eine native Terzauflösung.',
    'parameterRta.digitalInputUnsupported': 'Das RTA analysiert nur analoge Eingänge; dieser Eingang ist digital.',
    'app.parameterRta.input': 'IN {{number}} – {{label}}',
    'parameterRta.spatialCaptureHint':
      'Rosa Rauschen läuft nur auf diesem Ausgang. Bewegen Sie das Mikrofon langsam um die Hörposition, bis der Countdown endet.',
    'parameterRta.outputAutoEqTitle': 'AUSGANG AUTO EQ',
    'parameterRta.outputAutoEqOutput': 'CH {{number}} – {{label}}',
    'parameterRta.outputAutoEqExplanation':
      'Auto EQ berechnet bis zu 10 parametrische Bänder, die diesen Ausgang innerhalb seines Frequenzweichen-Durchlassbereichs glätten. Sie kommen nur in freie EQ-Plätze; vorhandene Bänder bleiben unberührt. Während die Bänder geschrieben und zurückgelesen werden, sind alle Ausgänge stumm.',
    'parameterRta.outputAutoEqLoading': 'Ausgangs-EQ wird gelesen…',
    'parameterRta.outputAutoEqPreview': 'KORREKTURVORSCHAU',
    'app.parameterRta.outputAutoEq.range': 'Bereich {{low}} – {{high}} Hz',
    'parameterRta.outputAutoEqFreeSlots': 'Freie Plätze {{free}} / 30',
    'parameterRta.outputAutoEqNewBands': 'Neue Bänder {{count}}',
    'parameterRta.outputAutoEqRmsDeviation': 'RMS-Abweichung {{before}} → {{after}} dB',
    'parameterRta.outputAutoEqMaxDeviation': 'Max. Abweichung {{before}} → {{after}} dB',
    'parameterRta.outputAutoEqSlot': 'Platz',
    'parameterRta.outputAutoEqFrequency': 'Freq.',
    'parameterRta.outputAutoEqGain': 'Verst.',
    'app.parameterRta.outputAutoEq.q': 'Q',
    'app.parameterRta.outputAutoEq.guard':
      'Kein Filtersatz hat die Sicherheitsprüfung gegen Verschlechterung bestanden. Es wird nichts geschrieben.',
    'parameterRta.outputAutoEqNoCorrection': 'Im sicheren Durchlassbereich ist keine Korrektur nötig.',
    'parameterRta.outputAutoEqApplied':
      'AUTO EQ wurde auf CH {{channel}} angewendet. Führen Sie eine neue 30-Sekunden-Bewegungsmessung durch, bevor Sie AUTO EQ erneut ausführen.',
    'parameterRta.outputAutoEqCancel': 'ABBRECHEN',
    'parameterRta.outputAutoEqClose': 'SCHLIESSEN',
    'parameterRta.outputAutoEqApplyChannel': 'AUF CH {{channel}} ANWENDEN',
    'parameterRta.outputAutoEqApplying': 'WIRD ANGEWENDET…',
    'app.parameterRta.outputAutoEq.closeRefused':
      'Auto EQ wird geschrieben. Der Dialog schließt sich, wenn das Schreiben beendet ist.',
    'parameterRta.outputAutoEqCallbackWarning':
      'Auto EQ wurde angewendet, aber die Seite konnte das Ergebnis nicht übernehmen: {{message}}',
    'parameterRta.outputAutoEqChannelUnavailable': 'Der Ausgangskanal dieser Messung ist nicht mehr verfügbar.',
    'parameterRta.outputAutoEqCrossoverChanged':
      'Die Frequenzweiche des Ausgangs hat sich nach der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'parameterRta.outputAutoEqDifferentPreset':
      'Diese Messung stammt aus einem anderen Preset. Kehren Sie zu diesem Preset zurück oder messen Sie erneut.',
    'app.parameterRta.outputAutoEq.noSignature': 'Die Messung enthält keine genaue Signatur des Ausgangskanals.',
    'app.parameterRta.outputAutoEq.signatureChanged':
      'Der Ausgangskanal hat sich nach der Bewegungsmessung geändert. Messen Sie vor Auto EQ erneut.',
    'app.parameterRta.outputAutoEq.check.missing': 'Die gewählte 30-Sekunden-Messung ist nicht mehr verfügbar.',
    'app.parameterRta.outputAutoEq.check.noChannel': 'Es wurde kein gültiger Ausgangskanal gewählt.',
    'app.parameterRta.outputAutoEq.check.noContext': 'Der DSP-/Preset-Kontext fehlt.',
    'app.parameterRta.outputAutoEq.check.notParameterRta': 'Auto EQ braucht eine RTA-Messung der Ausgangsparameter.',
    'app.parameterRta.outputAutoEq.check.otherContext': 'Diese Messung gehört zu einem anderen DSP oder Preset.',
    'app.parameterRta.outputAutoEq.check.otherChannel': 'Diese Messung gehört zu einem anderen Ausgangskanal.',
    'app.parameterRta.outputAutoEq.check.notAcoustic': 'Auto EQ braucht eine akustische Messung mit dem ZUNO MIC.',
    'app.parameterRta.outputAutoEq.check.otherReference':
      'Die Mikrofonmessung war nicht auf diesen Ausgangskanal bezogen.',
    'app.parameterRta.outputAutoEq.check.notSpatial':
      'Führen Sie eine neue 30-Sekunden-Bewegungsmessung durch, bevor Sie Auto EQ ausführen.',
    'app.parameterRta.outputAutoEq.check.notCanonical':
      'Die Messung ist keine kanonische Bandenergie-Basis für Auto EQ.',
    'app.parameterRta.outputAutoEq.check.invalidResponse': 'Die Messung enthält keinen gültigen Frequenzgang.',
    'app.parameterRta.outputAutoEq.check.gridNotIncreasing': 'Das Frequenzraster der Messung steigt nicht streng an.',
    'app.parameterRta.outputAutoEq.plan.bypassedWithFilters':
      'Dieser Ausgang hat gespeicherte Filter, während sein EQ umgangen ist. Auto EQ würde auch diese ungemessenen Filter aktivieren. Klären Sie den Bypass-Zustand und messen Sie erneut.',
    'app.parameterRta.outputAutoEq.plan.tooFewBuckets':
      'Die Auto-EQ-Basis enthält zu wenige verwertbare Frequenzbereiche.',
    'app.parameterRta.outputAutoEq.plan.noSafeRange':
      'Es ließ sich kein sicherer, weichengerechter Korrekturbereich ableiten.',
    'app.parameterRta.outputAutoEq.plan.allSlotsOccupied':
      'Alle 30 Ausgangs-EQ-Plätze sind belegt. Vorhandene Filter blieben unberührt.',
    'app.parameterRta.outputAutoEq.plan.noFreeSlot': 'Es ist kein freier Ausgangs-EQ-Platz verfügbar.',
    'app.parameterRta.outputAutoEq.noStrict': 'Diese Verbindung unterstützt keine geprüften Ausgangs-EQ-Transaktionen.',
    'app.parameterRta.outputAutoEq.presetChanged.beforeReading':
      'Das Preset hat sich vor dem Lesen für Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'app.parameterRta.outputAutoEq.presetChanged.beforeApplying':
      'Das Preset hat sich vor dem Anwenden von Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'app.parameterRta.outputAutoEq.presetChanged.whileApplying':
      'Das Preset hat sich während des Anwendens von Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'app.parameterRta.outputAutoEq.presetChanged.afterApplying':
      'Das Preset hat sich nach dem Anwenden von Ausgang Auto EQ geändert. Kehren Sie zu Preset {{slot}} zurück und messen Sie erneut.',
    'app.parameterRta.outputAutoEq.deviceChanged.beforeApplying':
      'Die DSP-Verbindung hat sich vor dem Anwenden von Ausgang Auto EQ geändert. Messen Sie am aktiven Gerät erneut.',
    'app.parameterRta.outputAutoEq.deviceChanged.whileApplying':
      'Die DSP-Verbindung hat sich während des Anwendens von Ausgang Auto EQ geändert. Messen Sie am aktiven Gerät erneut.',
    'app.parameterRta.outputAutoEq.deviceChanged.afterApplying':
      'Die DSP-Verbindung hat sich nach dem Anwenden von Ausgang Auto EQ geändert. Messen Sie am aktiven Gerät erneut.',
    'app.parameterRta.outputAutoEq.crossoverChangedOpen':
      'Die Frequenzweiche des Ausgangs hat sich geändert, während Auto EQ offen war. Messen Sie vor dem Anwenden erneut.',
    'app.parameterRta.outputAutoEq.noBands': 'Es gibt keine Auto-EQ-Bänder zum Anwenden.',
    'app.parameterRta.outputAutoEq.snapshotChanged':
      'Der Ausgangs-EQ hat sich geändert, während Auto EQ offen war. Schließen Sie den Dialog und verwenden Sie eine neue Messung.',
    'app.parameterRta.outputAutoEq.slotNotNeutral': 'Ausgangs-EQ-Platz {{slot}} ist nicht mehr neutral oder frei.',
    'app.parameterRta.outputAutoEq.readback.bypassStayed': 'Der Ausgangs-EQ-Bypass blieb auf Kanal {{channel}} aktiv.',
    'app.parameterRta.outputAutoEq.readback.otherBypass':
      'Das Rücklesen des Ausgangs-EQ-Bypass zeigt einen geänderten anderen Ausgangskanal.',
    'app.parameterRta.outputAutoEq.readback.slotFailed':
      'Rücklesen des Ausgangs-EQ fehlgeschlagen auf Kanal {{channel}}, Platz {{slot}}.',
    'app.parameterRta.outputAutoEq.readback.otherSlot':
      'Vorhandener Ausgangs-EQ-Platz {{slot}} hat sich unerwartet geändert.',
    'app.parameterRta.outputAutoEq.rollbackMismatch':
      'Das Rücklesen nach dem Zurücksetzen des Ausgangs-EQ entsprach nicht dem ursprünglichen Zustand.',
    'app.parameterRta.outputAutoEq.rollbackFailed':
      'Schreiben des Ausgangs-EQ fehlgeschlagen, und auch das Zurücksetzen ist fehlgeschlagen: {{message}}',
    'app.parameterRta.outputAutoEq.rolledBack':
      'Schreiben des Ausgangs-EQ fehlgeschlagen; der ursprüngliche EQ wurde wiederhergestellt: {{message}}',
    'app.parameterRta.outputAutoEq.muteUnconfirmed':
      'Auto EQ wurde angewendet, aber der ursprüngliche Stummschaltzustand der Ausgänge ließ sich nicht bestätigen: {{message}}',
  },
});

export const INPUT_TOOLS_TEXT_KEY_GROUPS = textKeyGroups(texts);
export default texts;
