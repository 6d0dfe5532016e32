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
