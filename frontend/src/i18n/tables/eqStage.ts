/** Texts of the EQ stage: validation, the channel step, the preview, operator edits and the check after writing. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const TEXTS = defineTexts({
  en: {
    'rtaSuite.errors.pipeline.eqNeedsMeasurement': 'Auto EQ needs at least one spatial measurement',
    'rtaSuite.errors.pipeline.eqNeedsProtectedMeasurement': 'Auto EQ needs a protected Wedeln measurement',
    'rtaSuite.errors.eq.unknownTargetCurve': 'Unknown target curve: {{id}}',
    'rtaSuite.errors.pipeline.eqCumulativeUnsafeFor': 'Cumulative hardware EQ is unsafe for {{label}}: {{reason}}',
    'rtaSuite.errors.pipeline.eqCumulativeUnsafe': 'Cumulative hardware EQ is unsafe: {{reason}}',
    'app.rtaSuite.errors.eqStage.previewNoBasis': 'EQ proposal has no reproducible measurement basis',
    'app.rtaSuite.errors.eqStage.previewTargetGrid': 'EQ proposal target does not match the measurement grid',
    'app.rtaSuite.errors.eqStage.previewNoBins': 'EQ preview has no bins inside the trusted window',
    'rtaSuite.errors.eq.filterBudget': 'Output EQ exceeds the {{count, number}}-filter budget',
    'app.rtaSuite.errors.eqStage.edit.baselineChanged':
      'Filter {{freq, number}} Hz {{gain, number}} dB was written before this stage and must stay unchanged',
    'app.rtaSuite.errors.eqStage.edit.bandBoostCap':
      'Edited EQ boosts {{freq, number}} Hz by +{{gain, number}} dB; one band may boost at most +{{limit, number}} dB here',
    'app.rtaSuite.errors.eqStage.edit.noBoostBand':
      'Edited EQ boosts {{freq, number}} Hz into {{low, number}}–{{high, number}} Hz, where the solver allows cuts only',
    'app.rtaSuite.errors.eqStage.edit.combinedCap':
      'Edited EQ peak {{peak, number}} dB plus level +{{level, number}} dB is {{total, number}} dB; this speaker type allows {{limit, number}} dB',
    'app.rtaSuite.errors.eqStage.edit.chainBudget':
      'Edited EQ lifts {{freq, number}} Hz by {{peak, number}} dB; the EQ may boost at most {{limit, number}} dB in total',
    'rtaSuite.errors.eq.editedUnsafe': 'Edited EQ is unsafe at {{freq, number}} Hz: {{reason}}',
    'rtaSuite.errors.eq.editedBoostUnsafe': 'Edited EQ violates boost safety: {{reason}}',
    'app.rtaSuite.errors.eqStage.validateChannel': 'EQ validation measurements do not belong to the same channel',
    'rtaSuite.errors.eq.micCalibrationValidationMismatch':
      'EQ validation must use the same microphone calibration as the solve',
    'rtaSuite.errors.eq.storedProposalBoostUnsafe': 'Stored EQ proposal violates boost safety: {{reason}}',
    'rtaSuite.errors.eq.validationProtectionMismatch':
      'EQ validation measurement protection does not match the pre-EQ capture',
    'rtaSuite.errors.eq.validationCrossoverChanged':
      'EQ validation crossover differs from the pre-EQ protection snapshot',
    'rtaSuite.errors.eq.validationTooFewBins': 'Too few bins inside the EQ validation window',
  },
  de: {
    'rtaSuite.errors.pipeline.eqNeedsMeasurement': 'Auto-EQ braucht mindestens eine räumliche Messung',
    'rtaSuite.errors.pipeline.eqNeedsProtectedMeasurement': 'Auto-EQ braucht eine geschützte Wedeln-Messung',
    'rtaSuite.errors.eq.unknownTargetCurve': 'Unbekannte Zielkurve: {{id}}',
    'rtaSuite.errors.pipeline.eqCumulativeUnsafeFor': 'Der gesamte Hardware-EQ ist für {{label}} unsicher: {{reason}}',
    'rtaSuite.errors.pipeline.eqCumulativeUnsafe': 'Der gesamte Hardware-EQ ist unsicher: {{reason}}',
    'app.rtaSuite.errors.eqStage.previewNoBasis': 'Der EQ-Vorschlag hat keine nachvollziehbare Messgrundlage',
    'app.rtaSuite.errors.eqStage.previewTargetGrid': 'Das Ziel des EQ-Vorschlags passt nicht zum Messraster',
    'app.rtaSuite.errors.eqStage.previewNoBins': 'Die EQ-Vorschau hat keine Messpunkte im vertrauenswürdigen Bereich',
    'rtaSuite.errors.eq.filterBudget': 'Der Ausgangs-EQ überschreitet das Budget von {{count, number}} Filtern',
    'app.rtaSuite.errors.eqStage.edit.baselineChanged':
      'Der Filter {{freq, number}} Hz {{gain, number}} dB wurde vor diesem Schritt geschrieben und muss unverändert bleiben',
    'app.rtaSuite.errors.eqStage.edit.bandBoostCap':
      'Der bearbeitete EQ hebt {{freq, number}} Hz um +{{gain, number}} dB an; ein Band darf hier höchstens +{{limit, number}} dB anheben',
    'app.rtaSuite.errors.eqStage.edit.noBoostBand':
      'Der bearbeitete EQ hebt {{freq, number}} Hz in {{low, number}}–{{high, number}} Hz an, wo der Solver nur Absenkungen erlaubt',
    'app.rtaSuite.errors.eqStage.edit.combinedCap':
      'Die EQ-Spitze von {{peak, number}} dB plus Pegel +{{level, number}} dB ergibt {{total, number}} dB; dieser Lautsprechertyp erlaubt {{limit, number}} dB',
    'app.rtaSuite.errors.eqStage.edit.chainBudget':
      'Der bearbeitete EQ hebt {{freq, number}} Hz um {{peak, number}} dB an; der EQ darf insgesamt höchstens {{limit, number}} dB anheben',
    'rtaSuite.errors.eq.editedUnsafe': 'Der bearbeitete EQ ist bei {{freq, number}} Hz unsicher: {{reason}}',
    'rtaSuite.errors.eq.editedBoostUnsafe': 'Der bearbeitete EQ verletzt die Anhebungsgrenzen: {{reason}}',
    'app.rtaSuite.errors.eqStage.validateChannel': 'Die Messungen der EQ-Prüfung gehören nicht zum selben Kanal',
    'rtaSuite.errors.eq.micCalibrationValidationMismatch':
      'Die EQ-Prüfung muss dieselbe Mikrofonkalibrierung verwenden wie die Berechnung',
    'rtaSuite.errors.eq.storedProposalBoostUnsafe':
      'Der gespeicherte EQ-Vorschlag verletzt die Anhebungsgrenzen: {{reason}}',
    'rtaSuite.errors.eq.validationProtectionMismatch':
      'Der Messschutz der Prüfmessung passt nicht zur Messung vor dem EQ',
    'rtaSuite.errors.eq.validationCrossoverChanged':
      'Die Frequenzweiche der Prüfmessung weicht vom Schutz-Schnappschuss vor dem EQ ab',
    'rtaSuite.errors.eq.validationTooFewBins': 'Zu wenige Messpunkte im Bereich der EQ-Prüfung',
  },
});

export default TEXTS;

/** The keys of this table as prefix groups. */
export const EQ_STAGE_TEXT_KEY_GROUPS = textKeyGroups(TEXTS);
