/** Texts of the measurement captures of the guided run: routines, runner, spatial capture and simulator hand-off. */
import { defineTexts } from '@/i18n/table';

const TEXTS = defineTexts({
  en: {
    'rtaSuite.errors.capture.virtualGroupAckTimeout': 'The virtual ZUNO LAB simulator did not confirm the group sum.',
    'rtaSuite.errors.capture.virtualProcessingAckTimeout':
      'The virtual ZUNO LAB simulator did not confirm the processing generation.',
    'rtaSuite.errors.capture.signalStopUnconfirmed':
      'RTA cleanup could not confirm the signal generator stopped: {{detail}}',
    'rtaSuite.errors.capture.fftStopUnconfirmed': 'RTA cleanup could not confirm the FFT stream stopped: {{detail}}',
    'rtaSuite.errors.capture.audioStopUnconfirmed':
      'RTA cleanup could not confirm the audio capture stopped: {{detail}}',
    'rtaSuite.errors.capture.noCrossoverState': 'Output {{output}} has no complete crossover state.',
    'rtaSuite.errors.capture.noPolarityState': 'Output {{output}} has no state to toggle the polarity of.',
    'rtaSuite.errors.capture.bindingChanged': 'The DSP or preset was changed during the measurement.',
    'rtaSuite.errors.capture.restoreFailed': 'The measurement could not restore the amplifier: {{detail}}',
    'rtaSuite.errors.capture.wedelnNoSpectrum':
      'No plausible Wedeln spectrum received. Check the microphone, loopback and playback.',
    'rtaSuite.errors.capture.wedelnTooFewBlocks': 'The Wedeln capture delivered too few usable FFT blocks.',
    'rtaSuite.errors.capture.wedelnSingleBlock': 'The microphone delivered only a single usable signal block.',
    'rtaSuite.errors.capture.wedelnNoiseFloor': 'The Wedeln capture lies entirely in the noise floor.',
    'rtaSuite.errors.capture.wedelnFlat': 'The Wedeln spectrum is almost flat or contains only interference.',
    'rtaSuite.errors.capture.sweepIncomplete': 'The sweep did not deliver a complete frequency/phase measurement.',
    'rtaSuite.errors.capture.sweepNoiseFloor':
      'The sweep lies entirely in the noise floor; no usable microphone signal detected.',
    'rtaSuite.errors.capture.sweepLowSnr': 'The sweep has too little distance to the noise and reflection floor.',
    'rtaSuite.guided.error.captureCancelled': 'Measurement was cancelled',
    'rtaWorkspace.capture.alreadyRunning': 'A capture is already running.',
    'rtaSuite.errors.capture.bindingMismatch':
      'The connected DSP or preset is not the one this measurement was planned for.',
    'rtaSuite.errors.capture.speakerMissing': 'No speaker is assigned to output {{channel}}.',
    'rtaSuite.errors.capture.noWedelnSignal': 'The Wedeln capture received no usable microphone signal.',
    'rtaSuite.errors.capture.noSweepSignal': 'The sweep returned no measurement.',
    'rtaSuite.errors.capture.timingCancelled': 'The sweep was cancelled.',
    'rtaSuite.errors.capture.oemUnsupported': 'This platform does not support the OEM radio sequence.',
    'rtaSuite.errors.capture.sweepSourceUnsupported': 'Sweeps need the PC or the head unit as the signal source.',
    'rtaSuite.errors.capture.oemDriftTooLarge':
      'The head unit clock drifted by {{drift}} ms during the sequence (limit {{limit}} ms).',
    'rtaSuite.errors.capture.oemDriftOutOfWindow': 'The clock-drift correction moves the impulse out of its window.',
    'rtaSuite.errors.capture.oemNoSegments': 'The OEM radio sequence needs at least one measurement segment.',
    'rtaSuite.errors.capture.oemSegmentNoOutput': 'OEM segment {{segment}} has no valid output.',
    'rtaSuite.errors.capture.oemSourceRequired': 'The OEM radio sequence needs the head unit as the signal source.',
    'rtaSuite.errors.capture.oemNoSegmentsPlanned': 'No segment of the OEM radio sequence is planned.',
    'rtaSuite.errors.capture.oemSegmentSpeakerMissing': 'OEM segment {{segment}} has no speaker on its output.',
    'rtaSuite.errors.capture.oemSegmentCount':
      'The head unit sequence returned {{received}} segments instead of {{expected}}.',
    'rtaSuite.errors.capture.oemNoTimeAnchor':
      'OEM segment {{segment}} has no time anchor: neither an arrival nor an emit reference was found.',
    'rtaWorkspace.capture.oemReferenceName': '{{prefix}} {{label}} (reference)',
    'rtaWorkspace.capture.oemSequenceNote': 'Measured in the head unit sweep sequence',
    'rtaSuite.guided.captureName.oemTiming': 'Head unit timing',
    'rtaSuite.guided.captureName.oemFinal': 'Head unit final check',
    'rtaSuite.guided.error.oemNoNonSubwoofer':
      'The head unit sequence needs a speaker other than a subwoofer as its timing reference.',
    'rtaSuite.guided.error.oemNoTarget': 'The head unit sequence has no speaker of this run to measure.',
    'rtaSuite.guided.error.oemSequenceNoTargets': 'The head unit sequence returned no measurement of a speaker.',
    'rtaSuite.guided.error.oemMeasurementMissing': 'The head unit sequence returned no measurement of {{label}}.',
    'app.rtaSuite.guided.error.flattenUnsupported':
      'This amplifier cannot prepare its outputs for a guided measurement.',
    'app.rtaSuite.guided.error.flattenFailed': 'The outputs could not be prepared for the measurement: {{detail}}',
    'app.rtaSuite.guided.error.flattenRestoreFailed':
      'The outputs could not be put back as they were before the measurement: {{detail}}',
    'rtaSuite.guided.error.outputsMuted': 'Selected outputs are muted: {{list}}. Unmute them before measuring.',
    'rtaSuite.guided.channel.withIndex': 'Output {{index}}',
    'rtaSuite.guided.loopback.unproven':
      'The electrical loopback carries no signal. Connect the loopback cable and check the loopback channel.',
    'rtaSuite.errors.flow.loopbackNoSafePlan': 'No speaker can safely play the loopback test sweep.',
    'rtaSuite.guided.capture.retry': 'Capture not usable (attempt {{attempt}} of {{limit}}): {{detail}}',
    'rtaSuite.guided.capture.implausible': 'The measurement looked implausible.',
    'rtaSuite.guided.error.captureNoResult': 'The capture returned no result.',
    'rtaSuite.guided.captureName.preEq': '{{label}} before EQ',
    'rtaSuite.guided.captureName.postEq': '{{label}} after EQ',
    'rtaSuite.guided.error.newRunRestorePending':
      'The previous run is still restoring the amplifier. Wait until it has finished and try again.',
    'rtaSuite.guided.error.newRunRestoreFailed': 'The previous run could not restore the amplifier: {{message}}',
    'rtaSuite.guided.error.recipeInvalid': 'The measurement recipe cannot run: {{reasons}}',
  },
  de: {
    'rtaSuite.errors.capture.virtualGroupAckTimeout':
      'Der virtuelle ZUNO-LAB-Simulator hat die Gruppensumme nicht bestätigt.',
    'rtaSuite.errors.capture.virtualProcessingAckTimeout':
      'Der virtuelle ZUNO-LAB-Simulator hat die Verarbeitungsgeneration nicht bestätigt.',
    'rtaSuite.errors.capture.signalStopUnconfirmed':
      'Die RTA-Aufräumung konnte nicht bestätigen, dass der Signalgenerator gestoppt ist: {{detail}}',
    'rtaSuite.errors.capture.fftStopUnconfirmed':
      'Die RTA-Aufräumung konnte nicht bestätigen, dass der FFT-Datenstrom gestoppt ist: {{detail}}',
    'rtaSuite.errors.capture.audioStopUnconfirmed':
      'Die RTA-Aufräumung konnte nicht bestätigen, dass die Audioaufnahme gestoppt ist: {{detail}}',
    'rtaSuite.errors.capture.noCrossoverState': 'Ausgang {{output}} hat keinen vollständigen Frequenzweichen-Zustand.',
    'rtaSuite.errors.capture.noPolarityState':
      'Ausgang {{output}} hat keinen Zustand, dessen Polarität umgekehrt werden kann.',
    'rtaSuite.errors.capture.bindingChanged': 'DSP oder Preset wurden während der Messung gewechselt.',
    'rtaSuite.errors.capture.restoreFailed': 'Die Messung konnte den Verstärker nicht wiederherstellen: {{detail}}',
    'rtaSuite.errors.capture.wedelnNoSpectrum':
      'Kein plausibles Wedel-Spektrum empfangen. Mikrofon, Loopback und Wiedergabe prüfen.',
    'rtaSuite.errors.capture.wedelnTooFewBlocks': 'Die Wedel-Messung lieferte zu wenige brauchbare FFT-Blöcke.',
    'rtaSuite.errors.capture.wedelnSingleBlock': 'Das Mikrofon lieferte nur einen einzigen brauchbaren Signalblock.',
    'rtaSuite.errors.capture.wedelnNoiseFloor': 'Die Wedel-Messung liegt vollständig im Grundrauschen.',
    'rtaSuite.errors.capture.wedelnFlat': 'Das Wedel-Spektrum ist nahezu flach oder enthält nur Störungen.',
    'rtaSuite.errors.capture.sweepIncomplete': 'Der Sweep lieferte keine vollständige Frequenz-/Phasenmessung.',
    'rtaSuite.errors.capture.sweepNoiseFloor':
      'Der Sweep liegt vollständig im Grundrauschen; kein brauchbares Mikrofonsignal erkannt.',
    'rtaSuite.errors.capture.sweepLowSnr': 'Der Sweep hat zu wenig Abstand zum Rausch- und Reflexionsboden.',
    'rtaSuite.guided.error.captureCancelled': 'Die Messung wurde abgebrochen',
    'rtaWorkspace.capture.alreadyRunning': 'Es läuft bereits eine Messung.',
    'rtaSuite.errors.capture.bindingMismatch':
      'Der verbundene DSP oder das Preset ist nicht der, für den diese Messung geplant wurde.',
    'rtaSuite.errors.capture.speakerMissing': 'Ausgang {{channel}} ist kein Lautsprecher zugewiesen.',
    'rtaSuite.errors.capture.noWedelnSignal': 'Die Wedel-Messung hat kein brauchbares Mikrofonsignal empfangen.',
    'rtaSuite.errors.capture.noSweepSignal': 'Der Sweep hat keine Messung geliefert.',
    'rtaSuite.errors.capture.timingCancelled': 'Der Sweep wurde abgebrochen.',
    'rtaSuite.errors.capture.oemUnsupported': 'Diese Plattform unterstützt die OEM-Radio-Sequenz nicht.',
    'rtaSuite.errors.capture.sweepSourceUnsupported': 'Sweeps brauchen den PC oder das Radio als Signalquelle.',
    'rtaSuite.errors.capture.oemDriftTooLarge':
      'Die Uhr des Radios ist während der Sequenz um {{drift}} ms abgewichen (Grenze {{limit}} ms).',
    'rtaSuite.errors.capture.oemDriftOutOfWindow': 'Die Uhrenkorrektur schiebt den Impuls aus seinem Fenster.',
    'rtaSuite.errors.capture.oemNoSegments': 'Die OEM-Radio-Sequenz braucht mindestens ein Messsegment.',
    'rtaSuite.errors.capture.oemSegmentNoOutput': 'OEM-Segment {{segment}} hat keinen gültigen Ausgang.',
    'rtaSuite.errors.capture.oemSourceRequired': 'Die OEM-Radio-Sequenz braucht das Radio als Signalquelle.',
    'rtaSuite.errors.capture.oemNoSegmentsPlanned': 'Es ist kein Segment der OEM-Radio-Sequenz geplant.',
    'rtaSuite.errors.capture.oemSegmentSpeakerMissing':
      'OEM-Segment {{segment}} hat keinen Lautsprecher an seinem Ausgang.',
    'rtaSuite.errors.capture.oemSegmentCount': 'Die Radio-Sequenz lieferte {{received}} Segmente statt {{expected}}.',
    'rtaSuite.errors.capture.oemNoTimeAnchor':
      'OEM-Segment {{segment}} hat keinen Zeitbezug: weder eine Ankunft noch ein Sendebezug wurde gefunden.',
    'rtaWorkspace.capture.oemReferenceName': '{{prefix}} {{label}} (Referenz)',
    'rtaWorkspace.capture.oemSequenceNote': 'In der Sweep-Sequenz des Radios gemessen',
    'rtaSuite.guided.captureName.oemTiming': 'Radio-Laufzeit',
    'rtaSuite.guided.captureName.oemFinal': 'Radio-Endkontrolle',
    'rtaSuite.guided.error.oemNoNonSubwoofer':
      'Die Radio-Sequenz braucht einen Lautsprecher, der kein Subwoofer ist, als Laufzeitreferenz.',
    'rtaSuite.guided.error.oemNoTarget': 'Die Radio-Sequenz hat keinen Lautsprecher dieser Messung zu messen.',
    'rtaSuite.guided.error.oemSequenceNoTargets': 'Die Radio-Sequenz lieferte keine Messung eines Lautsprechers.',
    'rtaSuite.guided.error.oemMeasurementMissing': 'Die Radio-Sequenz lieferte keine Messung von {{label}}.',
    'app.rtaSuite.guided.error.flattenUnsupported':
      'Dieser Verstärker kann seine Ausgänge nicht für eine geführte Messung vorbereiten.',
    'app.rtaSuite.guided.error.flattenFailed':
      'Die Ausgänge konnten nicht für die Messung vorbereitet werden: {{detail}}',
    'app.rtaSuite.guided.error.flattenRestoreFailed':
      'Die Ausgänge konnten nicht wie vor der Messung wiederhergestellt werden: {{detail}}',
    'rtaSuite.guided.error.outputsMuted':
      'Ausgewählte Ausgänge sind stummgeschaltet: {{list}}. Vor dem Messen die Stummschaltung aufheben.',
    'rtaSuite.guided.channel.withIndex': 'Ausgang {{index}}',
    'rtaSuite.guided.loopback.unproven':
      'Der elektrische Loopback führt kein Signal. Loopback-Kabel anschließen und den Loopback-Kanal prüfen.',
    'rtaSuite.errors.flow.loopbackNoSafePlan': 'Kein Lautsprecher kann den Loopback-Testsweep sicher wiedergeben.',
    'rtaSuite.guided.capture.retry': 'Messung nicht brauchbar (Versuch {{attempt}} von {{limit}}): {{detail}}',
    'rtaSuite.guided.capture.implausible': 'Die Messung wirkte unplausibel.',
    'rtaSuite.guided.error.captureNoResult': 'Die Messung hat kein Ergebnis geliefert.',
    'rtaSuite.guided.captureName.preEq': '{{label}} vor EQ',
    'rtaSuite.guided.captureName.postEq': '{{label}} nach EQ',
    'rtaSuite.guided.error.newRunRestorePending':
      'Der vorige Durchlauf stellt den Verstärker noch wieder her. Warten, bis er fertig ist, und erneut versuchen.',
    'rtaSuite.guided.error.newRunRestoreFailed':
      'Der vorige Durchlauf konnte den Verstärker nicht wiederherstellen: {{message}}',
    'rtaSuite.guided.error.recipeInvalid': 'Das Messrezept kann nicht laufen: {{reasons}}',
  },
});

export default TEXTS;

/** The keys of this table as prefix groups. */
export const GUIDED_CAPTURE_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze(
  Object.keys(TEXTS.en).reduce<Record<string, string[]>>((groups, key) => {
    const cut = key.lastIndexOf('.');
    (groups[key.slice(0, cut)] ??= []).push(key.slice(cut + 1));
    return groups;
  }, {}),
);
