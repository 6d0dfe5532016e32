/** Texts of the tuning layer: curve files, trial writes and read-back. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'app.tuning.curveFile.errors.tooLarge': 'The file is too large for a curve file (more than {{limit}} bytes).',
    'app.tuning.curveFile.errors.binary': 'Line {{line}}: the file is not a text file.',
    'app.tuning.curveFile.errors.missingColumn': 'Line {{line}}: the level column is missing.',
    'app.tuning.curveFile.errors.notANumber': 'Line {{line}}: a value is not a number.',
    'app.tuning.curveFile.errors.nonPositiveFrequency': 'Line {{line}}: the frequency must be above 0 Hz.',
    'app.tuning.curveFile.errors.descending':
      'Line {{line}}: the frequency {{frequency}} Hz is lower than the one before; frequencies must rise.',
    'app.tuning.curveFile.errors.duplicate': 'Line {{line}}: the frequency {{frequency}} Hz appears twice.',
    'app.tuning.curveFile.errors.unexpectedText': 'Line {{line}}: text where a frequency and a level were expected.',
    'app.tuning.curveFile.errors.tooManyPoints': 'Line {{line}}: the file has more than {{limit}} points.',
    'app.tuning.curveFile.errors.phaseColumn':
      'Line {{line}}: the phase column starts or stops in the middle of the file.',
    'app.tuning.curveFile.errors.empty': 'The file holds no frequency points.',
    'rtaSuite.errors.dspNotConnected': 'The DSP is not connected.',
    'rtaSuite.errors.presetChanged': 'Device preset changed (expected preset {{slot}}).',
    'rtaSuite.errors.readback.processingConnectionUnsupported':
      'This connection does not support strict output-processing readback.',
    'rtaSuite.errors.readback.processingControllerUnsupported':
      'Controller does not support strict output-processing readback',
    'rtaSuite.errors.readback.processingPresetChangedBefore':
      'Preset changed before output-processing readback (expected {{slot}}).',
    'rtaSuite.errors.readback.processingPresetChangedDuring':
      'Preset changed during output-processing readback (expected {{slot}}).',
    'rtaSuite.errors.readback.channelMissing': 'Output channel {{channel}} is missing from hardware readback.',
    'rtaSuite.errors.preset.restoreReadbackMismatch': 'Preset restore readback mismatch',
    'rtaSuite.errors.apply.captureActive': 'RTA trial refused: measurement {{holder}} owns the DSP',
    'rtaSuite.errors.apply.trialOtherDevice': 'RTA trial belongs to a different DSP or preset',
    'rtaSuite.errors.apply.trialTargetChanged': 'RTA trial target changed',
    'rtaSuite.errors.apply.ownershipConflict': 'RTA channel {{channel}} is owned by another temporary apply',
    'rtaSuite.errors.apply.ownershipChanged': 'RTA trial ownership changed',
    'rtaSuite.errors.apply.eqCapacity':
      'Cannot apply crossover solution to channel {{channel}}: {{count}} EQ band(s) did not fit',
    'app.rtaSuite.errors.apply.invalidLevel': 'RTA level trial refused: {{value}} is not a level in dB',
    'app.rtaSuite.errors.eq.applyNeedsChannel': 'Auto EQ apply needs at least one channel',
    'rtaSuite.errors.pipeline.impulseNeedsSweep': 'Impulse timing needs at least one sweep with an impulse response',
    'app.rtaSuite.targetCurve.off': 'Off',
    'app.rtaSuite.targetCurve.flat': 'Flat',
    'app.rtaSuite.targetCurve.freeField': 'Free-field',
    'app.rtaSuite.errors.solver.aborted': 'The calculation was cancelled.',
    'rtaSuite.guided.solve.failed': 'The calculation failed.',
    'app.rtaSuite.errors.solver.unknownTask': 'Unknown calculation: {{name}}',
    'app.rtaSuite.errors.pipeline.delayBeyondRange':
      'Output {{channel}} would need a delay of {{required}} ms; the device holds at most {{max}} ms. Check the measurement of that output.',
    'rtaSuite.errors.pipeline.phaseNeedsSweeps': 'Phase calc needs at least two sweeps with phase',
    'rtaSuite.errors.pipeline.phaseNeedsSpeakers': 'Phase calc needs at least two speakers',
    'rtaSuite.errors.pipeline.subPhaseNeedsImpulse':
      'Sub phase needs the impulse timing solution it attaches the sub to',
    'rtaSuite.errors.pipeline.selectSpeaker': 'Select at least one speaker',
    'app.rtaSuite.errors.pipeline.writeTimingNeedsSolution': 'Write timing needs a solved channel list',
    'rtaSuite.errors.pipeline.writeCrossoverNeedsFilters': 'Write crossover needs planned or solved filters',
    'rtaSuite.errors.pipeline.writeEqNeedsProposal': 'Write EQ needs a solved EQ proposal',
    'rtaSuite.errors.preset.saveNeedsSpeaker': 'Preset save needs at least one speaker',
    'rtaSuite.errors.pipeline.polarityNeedsHandoffs': 'Polarity check needs the written handoffs',
    'rtaSuite.errors.pipeline.polarityNeedsTiming': 'Polarity check needs the written timing solution',
    'rtaSuite.errors.pipeline.lrNeedsStereoWedeln': 'L/R match needs a full left and right Wedeln',
    'rtaSuite.errors.pipeline.lrNeedsSides': 'L/R match needs at least one left and one right speaker',
    'rtaSuite.errors.preset.restoreNeedsSnapshot': 'Preset restore needs a saved snapshot',
    'rtaSuite.errors.pipeline.lrAnalysisFailed': 'L/R match analysis failed: {{reason}}',
    'rtaSuite.errors.pipeline.lrNoBand': 'L/R match found no speaker band that can take residual EQ',
    'rtaSuite.guided.stereoReason.missing-stereo-system-record': 'the left or the right whole-system take is missing',
    'rtaSuite.guided.stereoReason.no-measured-usable-band': 'one side has no usable measured band',
    'rtaSuite.guided.stereoReason.no-common-usable-band': 'left and right share no usable band',
    'rtaSuite.guided.stereoReason.unknown-target-curve': 'the target curve is unknown',
    'rtaSuite.guided.stereoReason.unknown': 'unknown reason ({{reason}})',
    'app.rtaSuite.errors.apply.delayOutOfRange':
      'Delay of {{value, number(minimumFractionDigits: 3; maximumFractionDigits: 3)}} ms refused: the output holds 0 to {{max, number(minimumFractionDigits: 3; maximumFractionDigits: 3)}} ms, and a shortened delay would give a wrong timing',
    'rtaSuite.errors.apply.deviceChanged.connection': 'The DSP connection changed.',
    'rtaSuite.errors.apply.deviceChanged.model': 'The DSP model changed.',
    'rtaSuite.errors.apply.deviceChanged.serial': 'A different DSP is connected (serial number changed).',
    'rtaSuite.errors.apply.deviceChanged.node': 'The DSP node changed.',
    'rtaSuite.errors.apply.deviceChanged.deviceModel': 'The device model changed.',
    'rtaSuite.errors.apply.deviceChanged.preset': 'The DSP preset changed.',
    'rtaSuite.errors.apply.deviceChanged.connectionGeneration':
      'The DSP connection was re-established in the meantime.',
    'rtaSuite.errors.apply.deviceChanged.other': 'The DSP or its preset changed.',
    'rtaSuite.errors.eq.levelTargetMissing':
      '{{label}}: a level change of {{change, number(signDisplay: exceptZero; minimumFractionDigits: 1; maximumFractionDigits: 1)}} dB has no absolute output-level target; solve again before writing',
    'rtaSuite.errors.eq.rollbackUnavailable':
      'OUT {{output}}: the output state before the write cannot be read, so the write could not be rolled back',
    'rtaSuite.errors.preset.saveFailed': 'Preset save failed: {{reason}}',
    'rtaSuite.errors.preset.saveReason.no-active-slot': 'no active preset slot',
    'rtaSuite.errors.preset.saveReason.disconnected': 'the DSP is not connected',
    'rtaSuite.errors.preset.saveReason.no-save': 'the device cannot save presets',
    'app.rtaSuite.errors.sweep.alreadyRunning': 'A sweep is already running',
    'app.rtaSuite.errors.monitor.ownerReleased': 'Host audio monitor owner was released',
    'app.rtaSuite.errors.resources.owned': 'Measurement resources are already owned by {{owner}}',
    'app.rtaSuite.errors.resources.leaseEnded': 'The measurement resources of {{owner}} were already released',
  },
  de: {
    'app.tuning.curveFile.errors.tooLarge': 'Die Datei ist für eine Kurvendatei zu groß (mehr als {{limit}} Byte).',
    'app.tuning.curveFile.errors.binary': 'Zeile {{line}}: Die Datei ist keine Textdatei.',
    'app.tuning.curveFile.errors.missingColumn': 'Zeile {{line}}: Die Pegelspalte fehlt.',
    'app.tuning.curveFile.errors.notANumber': 'Zeile {{line}}: Ein Wert ist keine Zahl.',
    'app.tuning.curveFile.errors.nonPositiveFrequency': 'Zeile {{line}}: Die Frequenz muss über 0 Hz liegen.',
    'app.tuning.curveFile.errors.descending':
      'Zeile {{line}}: Die Frequenz {{frequency}} Hz ist kleiner als die vorige; die Frequenzen müssen steigen.',
    'app.tuning.curveFile.errors.duplicate': 'Zeile {{line}}: Die Frequenz {{frequency}} Hz kommt doppelt vor.',
    'app.tuning.curveFile.errors.unexpectedText': 'Zeile {{line}}: Text, wo Frequenz und Pegel erwartet wurden.',
    'app.tuning.curveFile.errors.tooManyPoints': 'Zeile {{line}}: Die Datei hat mehr als {{limit}} Punkte.',
    'app.tuning.curveFile.errors.phaseColumn':
      'Zeile {{line}}: Die Phasenspalte beginnt oder endet mitten in der Datei.',
    'app.tuning.curveFile.errors.empty': 'Die Datei enthält keine Frequenzpunkte.',
    'rtaSuite.errors.dspNotConnected': 'Der DSP ist nicht verbunden.',
    'rtaSuite.errors.presetChanged': 'Das Geräte-Preset hat sich geändert (erwartet: Preset {{slot}}).',
    'rtaSuite.errors.readback.processingConnectionUnsupported':
      'Diese Verbindung unterstützt kein strenges Zurücklesen der Ausgangsbearbeitung.',
    'rtaSuite.errors.readback.processingControllerUnsupported':
      'Der Controller unterstützt kein strenges Zurücklesen der Ausgangsbearbeitung',
    'rtaSuite.errors.readback.processingPresetChangedBefore':
      'Das Preset hat sich vor dem Zurücklesen der Ausgangsbearbeitung geändert (erwartet: {{slot}}).',
    'rtaSuite.errors.readback.processingPresetChangedDuring':
      'Das Preset hat sich während des Zurücklesens der Ausgangsbearbeitung geändert (erwartet: {{slot}}).',
    'rtaSuite.errors.readback.channelMissing': 'Ausgang {{channel}} fehlt in den zurückgelesenen Daten.',
    'rtaSuite.errors.preset.restoreReadbackMismatch':
      'Zurückgelesene Werte stimmen nach dem Wiederherstellen des Presets nicht überein',
    'rtaSuite.errors.apply.captureActive': 'RTA-Versuch abgelehnt: Die Messung {{holder}} belegt den DSP',
    'rtaSuite.errors.apply.trialOtherDevice': 'Der RTA-Versuch gehört zu einem anderen DSP oder Preset',
    'rtaSuite.errors.apply.trialTargetChanged': 'Das Ziel des RTA-Versuchs hat sich geändert',
    'rtaSuite.errors.apply.ownershipConflict': 'RTA-Kanal {{channel}} gehört zu einer anderen vorläufigen Anwendung',
    'rtaSuite.errors.apply.ownershipChanged': 'Die Zuordnung des RTA-Versuchs hat sich geändert',
    'rtaSuite.errors.apply.eqCapacity':
      'Die Weichenlösung passt nicht auf Kanal {{channel}}: {{count}} EQ-Band/Bänder fanden keinen Platz',
    'app.rtaSuite.errors.apply.invalidLevel': 'RTA-Pegelversuch abgelehnt: {{value}} ist kein Pegel in dB',
    'app.rtaSuite.errors.eq.applyNeedsChannel': 'Auto-EQ braucht mindestens einen Kanal zum Schreiben',
    'rtaSuite.errors.pipeline.impulseNeedsSweep': 'Das Impuls-Timing braucht mindestens einen Sweep mit Impulsantwort',
    'app.rtaSuite.targetCurve.off': 'Aus',
    'app.rtaSuite.targetCurve.flat': 'Linear',
    'app.rtaSuite.targetCurve.freeField': 'Freifeld',
    'app.rtaSuite.errors.solver.aborted': 'Die Berechnung wurde abgebrochen.',
    'rtaSuite.guided.solve.failed': 'Die Berechnung ist fehlgeschlagen.',
    'app.rtaSuite.errors.solver.unknownTask': 'Unbekannte Berechnung: {{name}}',
    'app.rtaSuite.errors.pipeline.delayBeyondRange':
      'Ausgang {{channel}} bräuchte eine Verzögerung von {{required}} ms; das Gerät erlaubt höchstens {{max}} ms. Bitte die Messung dieses Ausgangs prüfen.',
    'rtaSuite.errors.pipeline.phaseNeedsSweeps': 'Die Phasenberechnung braucht mindestens zwei Sweeps mit Phase',
    'rtaSuite.errors.pipeline.phaseNeedsSpeakers': 'Die Phasenberechnung braucht mindestens zwei Lautsprecher',
    'rtaSuite.errors.pipeline.subPhaseNeedsImpulse':
      'Die Subwoofer-Phase braucht die Impuls-Timing-Lösung, an die sie den Subwoofer anhängt',
    'rtaSuite.errors.pipeline.selectSpeaker': 'Mindestens einen Lautsprecher auswählen',
    'app.rtaSuite.errors.pipeline.writeTimingNeedsSolution': 'Timing schreiben braucht eine gelöste Kanalliste',
    'rtaSuite.errors.pipeline.writeCrossoverNeedsFilters':
      'Frequenzweiche schreiben braucht geplante oder gelöste Filter',
    'rtaSuite.errors.pipeline.writeEqNeedsProposal': 'EQ schreiben braucht einen gelösten EQ-Vorschlag',
    'rtaSuite.errors.preset.saveNeedsSpeaker': 'Preset speichern braucht mindestens einen Lautsprecher',
    'rtaSuite.errors.pipeline.polarityNeedsHandoffs': 'Die Polaritätsprüfung braucht die geschriebenen Übergänge',
    'rtaSuite.errors.pipeline.polarityNeedsTiming': 'Die Polaritätsprüfung braucht die geschriebene Timing-Lösung',
    'rtaSuite.errors.pipeline.lrNeedsStereoWedeln':
      'Der L/R-Abgleich braucht je einen vollständigen Wedeln links und rechts',
    'rtaSuite.errors.pipeline.lrNeedsSides':
      'Der L/R-Abgleich braucht mindestens einen linken und einen rechten Lautsprecher',
    'rtaSuite.errors.preset.restoreNeedsSnapshot': 'Preset wiederherstellen braucht einen gespeicherten Stand',
    'rtaSuite.errors.pipeline.lrAnalysisFailed': 'L/R-Abgleich fehlgeschlagen: {{reason}}',
    'rtaSuite.errors.pipeline.lrNoBand': 'Der L/R-Abgleich fand kein Lautsprecherband, das Rest-EQ aufnehmen kann',
    'rtaSuite.guided.stereoReason.missing-stereo-system-record': 'die linke oder die rechte Gesamtmessung fehlt',
    'rtaSuite.guided.stereoReason.no-measured-usable-band': 'eine Seite hat kein nutzbares gemessenes Band',
    'rtaSuite.guided.stereoReason.no-common-usable-band': 'links und rechts haben kein gemeinsames nutzbares Band',
    'rtaSuite.guided.stereoReason.unknown-target-curve': 'die Zielkurve ist unbekannt',
    'rtaSuite.guided.stereoReason.unknown': 'unbekannter Grund ({{reason}})',
    'app.rtaSuite.errors.apply.delayOutOfRange':
      'Verzögerung von {{value, number(minimumFractionDigits: 3; maximumFractionDigits: 3)}} ms abgelehnt: der Ausgang fasst 0 bis {{max, number(minimumFractionDigits: 3; maximumFractionDigits: 3)}} ms, und eine gekürzte Verzögerung ergäbe ein falsches Timing',
    'rtaSuite.errors.apply.deviceChanged.connection': 'Die DSP-Verbindung hat sich geändert.',
    'rtaSuite.errors.apply.deviceChanged.model': 'Das DSP-Modell hat sich geändert.',
    'rtaSuite.errors.apply.deviceChanged.serial': 'Ein anderer DSP ist verbunden (Seriennummer geändert).',
    'rtaSuite.errors.apply.deviceChanged.node': 'Der DSP-Knoten hat sich geändert.',
    'rtaSuite.errors.apply.deviceChanged.deviceModel': 'Das Gerätemodell hat sich geändert.',
    'rtaSuite.errors.apply.deviceChanged.preset': 'Das DSP-Preset hat sich geändert.',
    'rtaSuite.errors.apply.deviceChanged.connectionGeneration':
      'Die DSP-Verbindung wurde zwischenzeitlich neu aufgebaut.',
    'rtaSuite.errors.apply.deviceChanged.other': 'Der DSP oder sein Preset hat sich geändert.',
    'rtaSuite.errors.eq.levelTargetMissing':
      '{{label}}: Für die Pegeländerung von {{change, number(signDisplay: exceptZero; minimumFractionDigits: 1; maximumFractionDigits: 1)}} dB fehlt ein absoluter Ausgangspegel; bitte vor dem Schreiben neu berechnen',
    'rtaSuite.errors.eq.rollbackUnavailable':
      'OUT {{output}}: Der Zustand des Ausgangs vor dem Schreiben ist nicht lesbar, daher ließe sich das Schreiben nicht rückgängig machen',
    'rtaSuite.errors.preset.saveFailed': 'Speichern des Presets fehlgeschlagen: {{reason}}',
    'rtaSuite.errors.preset.saveReason.no-active-slot': 'kein aktiver Preset-Speicherplatz',
    'rtaSuite.errors.preset.saveReason.disconnected': 'der DSP ist nicht verbunden',
    'rtaSuite.errors.preset.saveReason.no-save': 'das Gerät kann keine Presets speichern',
    'app.rtaSuite.errors.sweep.alreadyRunning': 'Es läuft bereits ein Sweep',
    'app.rtaSuite.errors.monitor.ownerReleased': 'Der Nutzer des Audio-Monitors wurde bereits freigegeben',
    'app.rtaSuite.errors.resources.owned': 'Die Messressourcen sind bereits belegt: {{owner}}',
    'app.rtaSuite.errors.resources.leaseEnded': 'Die Messressourcen von {{owner}} wurden bereits freigegeben',
  },
});
