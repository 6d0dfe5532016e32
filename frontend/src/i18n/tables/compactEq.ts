/** Texts of the compact EQ page's analyser overlay, phase trace, volume-dependent EQ and parallel pairs. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'mobile.eqRta.toggle': 'RTA',
    'mobile.eqRta.settings': 'RTA settings',
    'mobile.eqRta.sheetTitle': 'RTA settings for {{channel}}',
    'mobile.eqRta.average': 'Time average',
    'mobile.eqRta.offset': 'Display offset',
    'mobile.eqRta.offsetDown': 'Display offset −1 dB',
    'mobile.eqRta.offsetUp': 'Display offset +1 dB',
    'mobile.eqRta.offsetZero': 'Display offset to 0 dB',
    'mobile.eqRta.noCurves': 'HOLD stores electrical comparison curves here.',
    'mobile.eqRta.overlayLevel': 'Overlay {{level}} dBFS · passband on 0 dB',
    'mobile.eqRta.slave':
      "The slave's RTA cannot be read through the A2B chain: the master does not pass its RTA data on.",
    'mobile.eqRta.inputRange': 'RTA on analog inputs only (firmware).',
    'mobile.eqRta.usbSource':
      "The RTA source is set to USB: the EQ overlay reads the amplifier's own RTA over the protocol link only.",
    'mobile.eqEdit.traceFreq': 'FREQ',
    'mobile.eqEdit.tracePhase': 'PHASE',
    'mobile.eqEdit.traces': 'Traces',
    'mobile.eqEdit.phaseUnavailable': "This device's EQ model gives no phase.",
    'mobile.eqEdit.phaseAxis': 'Phase (°)',
    'mobile.eqEdit.extension': 'VOLUME EQ',
  },
  de: {
    'mobile.eqRta.toggle': 'RTA',
    'mobile.eqRta.settings': 'RTA-Einstellungen',
    'mobile.eqRta.sheetTitle': 'RTA-Einstellungen für {{channel}}',
    'mobile.eqRta.average': 'Zeitmittelung',
    'mobile.eqRta.offset': 'Anzeigeversatz',
    'mobile.eqRta.offsetDown': 'Anzeigeversatz −1 dB',
    'mobile.eqRta.offsetUp': 'Anzeigeversatz +1 dB',
    'mobile.eqRta.offsetZero': 'Anzeigeversatz auf 0 dB',
    'mobile.eqRta.noCurves': 'HOLD legt hier elektrische Vergleichskurven ab.',
    'mobile.eqRta.overlayLevel': 'Overlay {{level}} dBFS · Durchlassbereich auf 0 dB',
    'mobile.eqRta.slave':
      'Das RTA des Slaves lässt sich nicht über die A2B-Kette lesen: Der Master reicht seine RTA-Daten nicht weiter.',
    'mobile.eqRta.inputRange': 'RTA nur an analogen Eingängen (Firmware).',
    'mobile.eqRta.usbSource':
      'Als RTA-Quelle ist USB eingestellt: Das EQ-Overlay liest das RTA des Verstärkers nur über die Protokollverbindung.',
    'mobile.eqEdit.traceFreq': 'FREQ',
    'mobile.eqEdit.tracePhase': 'PHASE',
    'mobile.eqEdit.traces': 'Kurven',
    'mobile.eqEdit.phaseUnavailable': 'Das EQ-Modell dieses Geräts liefert keine Phase.',
    'mobile.eqEdit.phaseAxis': 'Phase (°)',
    'mobile.eqEdit.extension': 'LAUTSTÄRKE-EQ',
  },
});

export const COMPACT_EQ_TEXT_KEY_GROUPS = textKeyGroups(texts);
export default texts;
