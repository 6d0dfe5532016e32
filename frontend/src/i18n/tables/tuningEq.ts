/** Texts of the channel EQ solve that the left/right match runs per speaker. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'app.rtaSuite.errors.eq.recordArrays': '{{label}} must contain frequency and magnitude arrays',
    'app.rtaSuite.errors.eq.recordGrid': '{{label}} has an invalid frequency grid',
    'app.rtaSuite.errors.eq.recordNonFinite': '{{label}} contains non-finite measurement data',
    'app.rtaSuite.errors.eq.recordOrder': '{{label}} frequencies must be strictly increasing',
    'rtaSuite.errors.eq.protectionNotReady': 'Measurement protection is not ready for equalization',
    'rtaSuite.errors.eq.tooFewBins': 'Too few bins inside the trusted EQ window',
    'app.rtaSuite.errors.eq.invalidCorrection': 'The wanted EQ change is not on the measurement grid',
    'rtaSuite.errors.eq.protectionUnproven': 'EQ measurement does not prove the required DSP measurement protection',
    'rtaSuite.errors.eq.protectionSnapshotMissing': 'Protected measurement has no complete DSP crossover snapshot',
    'rtaSuite.errors.eq.protectionSnapshotIncomplete': 'Protected measurement has an incomplete DSP crossover snapshot',
    'rtaSuite.errors.eq.protectionMismatch': 'Captured measurement protection does not match the safety plan',
    'rtaSuite.errors.eq.protectionNoWindow': 'Measurement protection has no trusted correction window',
    'app.rtaSuite.errors.eq.coherenceGrid': 'coherence and reliability must be on the same grid ({{n}} vs {{m}})',
    'rtaSuite.errors.eq.micCalibrationMissing': 'Automatic measurement has no microphone calibration provenance',
    'rtaSuite.errors.eq.micCalibrationChanged': 'Microphone calibration changed after the measurement capture',
    'rtaSuite.errors.eq.cutOnlyExceedsLimit': 'EQ cut-only response exceeds the allowed boost limit',
    'rtaSuite.errors.eq.boostNotConstrainable': 'EQ positive filters could not be constrained safely',
    'rtaSuite.errors.eq.existingHardwareUnsafe': 'Existing hardware EQ violates boost safety: {{reason}}',
    'rtaSuite.errors.eq.existingHardwareHeadroom': 'Existing hardware EQ exceeds the total boost limit',
    'rtaSuite.errors.eq.solverUnsafe': 'Solver proposed unsafe EQ at {{freq}} Hz: {{reason}}',
    'rtaSuite.errors.eq.cleanupUnsafe': 'Transition cleanup proposed unsafe EQ at {{freq}} Hz: {{reason}}',
    'rtaSuite.errors.eq.permissionReason.outside-trusted-correction-window': 'outside the trusted correction range',
    'rtaSuite.errors.eq.permissionReason.outside-trusted-boost-window':
      'a boost outside the range where boosts are allowed',
  },
  de: {
    'app.rtaSuite.errors.eq.recordArrays': '{{label}} muss Frequenz- und Pegellisten enthalten',
    'app.rtaSuite.errors.eq.recordGrid': '{{label}} hat ein ungültiges Frequenzraster',
    'app.rtaSuite.errors.eq.recordNonFinite': '{{label}} enthält ungültige (nicht endliche) Messwerte',
    'app.rtaSuite.errors.eq.recordOrder': 'Die Frequenzen von {{label}} müssen streng ansteigen',
    'rtaSuite.errors.eq.protectionNotReady': 'Der Messschutz ist für die Entzerrung nicht bereit',
    'rtaSuite.errors.eq.tooFewBins': 'Zu wenige Messpunkte im vertrauenswürdigen EQ-Bereich',
    'app.rtaSuite.errors.eq.invalidCorrection': 'Die gewünschte EQ-Änderung liegt nicht auf dem Messraster',
    'rtaSuite.errors.eq.protectionUnproven': 'Die EQ-Messung belegt den nötigen DSP-Messschutz nicht',
    'rtaSuite.errors.eq.protectionSnapshotMissing':
      'Die geschützte Messung hat keinen vollständigen DSP-Frequenzweichen-Stand',
    'rtaSuite.errors.eq.protectionSnapshotIncomplete':
      'Die geschützte Messung hat einen unvollständigen DSP-Frequenzweichen-Stand',
    'rtaSuite.errors.eq.protectionMismatch': 'Der aufgezeichnete Messschutz passt nicht zum Sicherheitsplan',
    'rtaSuite.errors.eq.protectionNoWindow': 'Der Messschutz hat keinen vertrauenswürdigen Korrekturbereich',
    'app.rtaSuite.errors.eq.coherenceGrid':
      'Kohärenz und Zuverlässigkeit müssen auf demselben Raster liegen ({{n}} gegenüber {{m}})',
    'rtaSuite.errors.eq.micCalibrationMissing':
      'Bei der automatischen Messung fehlt die Herkunft der Mikrofonkalibrierung',
    'rtaSuite.errors.eq.micCalibrationChanged': 'Die Mikrofonkalibrierung wurde nach der Messung geändert',
    'rtaSuite.errors.eq.cutOnlyExceedsLimit':
      'Die EQ-Antwort überschreitet in Nur-Absenk-Bereichen die erlaubte Anhebung',
    'rtaSuite.errors.eq.boostNotConstrainable': 'Die anhebenden EQ-Filter ließen sich nicht sicher begrenzen',
    'rtaSuite.errors.eq.existingHardwareUnsafe': 'Der vorhandene Hardware-EQ verletzt die Anhebungsgrenzen: {{reason}}',
    'rtaSuite.errors.eq.existingHardwareHeadroom':
      'Der vorhandene Hardware-EQ überschreitet die gesamte Anhebungsgrenze',
    'rtaSuite.errors.eq.solverUnsafe': 'Der Solver schlug bei {{freq}} Hz einen unsicheren EQ vor: {{reason}}',
    'rtaSuite.errors.eq.cleanupUnsafe':
      'Die Übergangsbereinigung schlug bei {{freq}} Hz einen unsicheren EQ vor: {{reason}}',
    'rtaSuite.errors.eq.permissionReason.outside-trusted-correction-window':
      'außerhalb des vertrauenswürdigen Korrekturbereichs',
    'rtaSuite.errors.eq.permissionReason.outside-trusted-boost-window':
      'eine Anhebung außerhalb des Bereichs, in dem Anhebungen erlaubt sind',
  },
});
