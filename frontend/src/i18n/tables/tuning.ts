/** Texts of the tuning layer: curve files, trial writes and read-back. */
import { defineTexts } from '@/i18n/table';

/** The keys of this table, for the manifest. */
export const TUNING_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'tuning.curveFile.errors': [
    'tooLarge',
    'binary',
    'missingColumn',
    'notANumber',
    'nonPositiveFrequency',
    'descending',
    'duplicate',
    'unexpectedText',
    'tooManyPoints',
    'phaseColumn',
    'empty',
  ],
  rtaSuite: ['errors.dspNotConnected', 'errors.presetChanged'],
  'rtaSuite.errors.readback': [
    'processingConnectionUnsupported',
    'processingControllerUnsupported',
    'processingPresetChangedBefore',
    'processingPresetChangedDuring',
    'channelMissing',
  ],
  'rtaSuite.errors.preset': ['restoreReadbackMismatch', 'saveFailed', 'unmuteAfterSaveFailed'],
  'rtaSuite.errors.apply': [
    'captureActive',
    'trialOtherDevice',
    'trialTargetChanged',
    'ownershipConflict',
    'ownershipChanged',
    'eqCapacity',
    'invalidLevel',
    'delayOutOfRange',
  ],
  'rtaSuite.errors.apply.deviceChanged': [
    'connection',
    'model',
    'serial',
    'node',
    'deviceModel',
    'preset',
    'connectionGeneration',
    'other',
  ],
  'rtaSuite.errors.eq': ['levelTargetMissing', 'rollbackUnavailable'],
  'rtaSuite.errors.preset.saveReason': ['noActiveSlot', 'disconnected', 'noSave'],
  'rtaSuite.errors.sweep': ['alreadyRunning'],
  'rtaSuite.errors.monitor': ['ownerReleased'],
  'rtaSuite.errors.resources': ['owned', 'leaseEnded'],
});

export default defineTexts({
  en: {
    'tuning.curveFile.errors.tooLarge': 'The file is too large for a curve file (more than {{limit}} bytes).',
    'tuning.curveFile.errors.binary': 'Line {{line}}: the file is not a text file.',
    'tuning.curveFile.errors.missingColumn': 'Line {{line}}: the level column is missing.',
    'tuning.curveFile.errors.notANumber': 'Line {{line}}: a value is not a number.',
    'tuning.curveFile.errors.nonPositiveFrequency': 'Line {{line}}: the frequency must be above 0 Hz.',
    'tuning.curveFile.errors.descending':
      'Line {{line}}: the frequency {{frequency}} Hz is lower than the one before; frequencies must rise.',
    'tuning.curveFile.errors.duplicate': 'Line {{line}}: the frequency {{frequency}} Hz appears twice.',
    'tuning.curveFile.errors.unexpectedText': 'Line {{line}}: text where a frequency and a level were expected.',
    'tuning.curveFile.errors.tooManyPoints': 'Line {{line}}: the file has more than {{limit}} points.',
    'tuning.curveFile.errors.phaseColumn': 'Line {{line}}: the phase column starts or stops in the middle of the file.',
    'tuning.curveFile.errors.empty': 'The file holds no frequency points.',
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
    'rtaSuite.errors.apply.invalidLevel': 'RTA level trial refused: {{value}} is not a level in dB',
    'rtaSuite.errors.apply.delayOutOfRange':
      'Delay of {{value}} ms refused: the output holds 0 to {{max}} ms, and a shortened delay would give a wrong timing',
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
      '{{label}}: a level change of {{change}} dB has no absolute output-level target; solve again before writing',
    'rtaSuite.errors.eq.rollbackUnavailable':
      'OUT {{output}}: the output state before the write cannot be read, so the write could not be rolled back',
    'rtaSuite.errors.preset.saveFailed': 'Preset save failed: {{reason}}',
    'rtaSuite.errors.preset.saveReason.noActiveSlot': 'no active preset slot',
    'rtaSuite.errors.preset.saveReason.disconnected': 'the DSP is not connected',
    'rtaSuite.errors.preset.saveReason.noSave': 'the device cannot save presets',
    'rtaSuite.errors.preset.unmuteAfterSaveFailed':
      'The preset was saved, but the outputs could not be unmuted: {{detail}}',
    'rtaSuite.errors.sweep.alreadyRunning': 'A sweep is already running',
    'rtaSuite.errors.monitor.ownerReleased': 'Host audio monitor owner was released',
    'rtaSuite.errors.resources.owned': 'Measurement resources are already owned by {{owner}}',
    'rtaSuite.errors.resources.leaseEnded': 'The measurement resources of {{owner}} were already released',
  },
  de: {
    'tuning.curveFile.errors.tooLarge': 'Die Datei ist für eine Kurvendatei zu groß (mehr als {{limit}} Byte).',
    'tuning.curveFile.errors.binary': 'Zeile {{line}}: Die Datei ist keine Textdatei.',
    'tuning.curveFile.errors.missingColumn': 'Zeile {{line}}: Die Pegelspalte fehlt.',
    'tuning.curveFile.errors.notANumber': 'Zeile {{line}}: Ein Wert ist keine Zahl.',
    'tuning.curveFile.errors.nonPositiveFrequency': 'Zeile {{line}}: Die Frequenz muss über 0 Hz liegen.',
    'tuning.curveFile.errors.descending':
      'Zeile {{line}}: Die Frequenz {{frequency}} Hz ist kleiner als die vorige; die Frequenzen müssen steigen.',
    'tuning.curveFile.errors.duplicate': 'Zeile {{line}}: Die Frequenz {{frequency}} Hz kommt doppelt vor.',
    'tuning.curveFile.errors.unexpectedText': 'Zeile {{line}}: Text, wo Frequenz und Pegel erwartet wurden.',
    'tuning.curveFile.errors.tooManyPoints': 'Zeile {{line}}: Die Datei hat mehr als {{limit}} Punkte.',
    'tuning.curveFile.errors.phaseColumn': 'Zeile {{line}}: Die Phasenspalte beginnt oder endet mitten in der Datei.',
    'tuning.curveFile.errors.empty': 'Die Datei enthält keine Frequenzpunkte.',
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
    'rtaSuite.errors.apply.invalidLevel': 'RTA-Pegelversuch abgelehnt: {{value}} ist kein Pegel in dB',
    'rtaSuite.errors.apply.delayOutOfRange':
      'Verzögerung von {{value}} ms abgelehnt: der Ausgang fasst 0 bis {{max}} ms, und eine gekürzte Verzögerung ergäbe ein falsches Timing',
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
      '{{label}}: Für die Pegeländerung von {{change}} dB fehlt ein absoluter Ausgangspegel; bitte vor dem Schreiben neu berechnen',
    'rtaSuite.errors.eq.rollbackUnavailable':
      'OUT {{output}}: Der Zustand des Ausgangs vor dem Schreiben ist nicht lesbar, daher ließe sich das Schreiben nicht rückgängig machen',
    'rtaSuite.errors.preset.saveFailed': 'Speichern des Presets fehlgeschlagen: {{reason}}',
    'rtaSuite.errors.preset.saveReason.noActiveSlot': 'kein aktiver Preset-Speicherplatz',
    'rtaSuite.errors.preset.saveReason.disconnected': 'der DSP ist nicht verbunden',
    'rtaSuite.errors.preset.saveReason.noSave': 'das Gerät kann keine Presets speichern',
    'rtaSuite.errors.preset.unmuteAfterSaveFailed':
      'Das Preset wurde gespeichert, aber die Ausgänge ließen sich nicht entstummen: {{detail}}',
    'rtaSuite.errors.sweep.alreadyRunning': 'Es läuft bereits ein Sweep',
    'rtaSuite.errors.monitor.ownerReleased': 'Der Nutzer des Audio-Monitors wurde bereits freigegeben',
    'rtaSuite.errors.resources.owned': 'Die Messressourcen gehören bereits {{owner}}',
    'rtaSuite.errors.resources.leaseEnded': 'Die Messressourcen von {{owner}} wurden bereits freigegeben',
  },
});
