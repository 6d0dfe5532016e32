/** Texts of the compact EQ page's analyser overlay, phase trace, volume-dependent EQ and parallel pairs. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'app.mobile.eqRta.toggle': 'RTA',
    'app.mobile.eqRta.settings': 'RTA settings',
    'app.mobile.eqRta.sheetTitle': 'RTA settings for {{channel}}',
    'app.mobile.eqRta.average': 'Time average',
    'app.mobile.eqRta.offset': 'Display offset',
    'app.mobile.eqRta.offsetDown': 'Display offset −1 dB',
    'app.mobile.eqRta.offsetUp': 'Display offset +1 dB',
    'app.mobile.eqRta.offsetZero': 'Display offset to 0 dB',
    'app.mobile.eqRta.noCurves': 'HOLD stores electrical comparison curves here.',
    'mobile.eq.rtaOverlayLevel': 'Overlay {{level}} dBFS · passband on 0 dB',
    'app.mobile.eqRta.slave':
      "The slave's RTA cannot be read through the A2B chain: the master does not pass its RTA data on.",
    'mobile.inputTuning.rtaAnalogOnly': 'RTA on analog inputs only (firmware).',
    'app.mobile.eqRta.usbSource':
      "The RTA source is set to USB: the EQ overlay reads the amplifier's own RTA over the protocol link only.",
    'app.mobile.eqEdit.traceFreq': 'FREQ',
    'app.mobile.eqEdit.tracePhase': 'PHASE',
    'mobile.graph.traces': 'Traces',
    'app.mobile.eqEdit.phaseUnavailable': "This device's EQ model gives no phase.",
    'app.mobile.eqEdit.phaseAxis': 'Phase (°)',
    'mobile.eqTab.volumeEq': 'VOLUME EQ',
    'mobile.tuning.bridgeMode': 'Parallel Mode',
    'mobile.tuning.bridgeModeHint':
      'In parallel mode both outputs of a pair drive one speaker together. The primary output carries the settings; the other one follows it.',
    'mobile.tuning.primaryCh': 'Primary CH {{ch}}',
    'mobile.tuning.bridge': 'Parallel',
    'app.mobile.output.split': 'SPLIT',
    'mobile.output.parallelInactive': 'Parallel not active',
    'mobile.output.parallelInactiveHint':
      'the preset keeps this pair in parallel, but this amplifier does not run it. SPLIT clears it.',
    'mobile.output.parallelInactiveWith': 'PARALLEL NOT ACTIVE → CH {{ch}}',
    'app.mobile.output.parallelRefusedModel': 'This amplifier cannot run {{pair}} in parallel.',
    'app.mobile.output.parallelRefusedA2b': '{{pair}} feeds the A2B bus on this master and cannot run in parallel.',
    'app.mobile.output.parallelRefusedTypes': 'Parallel needs the same speaker on both outputs of {{pair}}.',
    'mobile.output.parallelWizardHint':
      'Parallel is possible on: {{pairs}}. Which speaker each output drives is set in the setup wizard.',
    'mobile.output.parallelNone': 'No output pair of this amplifier can run in parallel.',
    'app.mobile.output.wizardMissing': 'The setup wizard is not part of this app yet.',
    'app.mobile.output.parallelFailed': 'Parallel switch failed: {{message}}',
    'mobile.output.parallelOnTitle': 'Run {{a}} + {{b}} in parallel?',
    'mobile.output.parallelOnMessage':
      '{{slave}} follows {{primary}}: both outputs drive the same speaker, and the settings of {{primary}} apply to both.',
    'mobile.output.parallelOnMessageLinked':
      '{{slave}} follows {{primary}}: both outputs drive the same speaker, and the settings of {{primary}} apply to both. The EQ link of the pair ends.',
    'mobile.output.parallelOnConfirm': 'RUN IN PARALLEL',
    'mobile.output.parallelOffTitle': 'Split {{a}} + {{b}} into two channels?',
    'mobile.output.parallelOffMessage':
      '{{slave}} becomes an output of its own again, with no speaker assigned. {{primary}} keeps its speaker and settings.',
  },
  de: {
    'app.mobile.eqRta.toggle': 'RTA',
    'app.mobile.eqRta.settings': 'RTA-Einstellungen',
    'app.mobile.eqRta.sheetTitle': 'RTA-Einstellungen für {{channel}}',
    'app.mobile.eqRta.average': 'Zeitmittelung',
    'app.mobile.eqRta.offset': 'Anzeigeversatz',
    'app.mobile.eqRta.offsetDown': 'Anzeigeversatz −1 dB',
    'app.mobile.eqRta.offsetUp': 'Anzeigeversatz +1 dB',
    'app.mobile.eqRta.offsetZero': 'Anzeigeversatz auf 0 dB',
    'app.mobile.eqRta.noCurves': 'HOLD legt hier elektrische Vergleichskurven ab.',
    'mobile.eq.rtaOverlayLevel': 'Overlay {{level}} dBFS · Durchlassbereich auf 0 dB',
    'app.mobile.eqRta.slave':
      'Das RTA des Slaves lässt sich nicht über die A2B-Kette lesen: Der Master reicht seine RTA-Daten nicht weiter.',
    'mobile.inputTuning.rtaAnalogOnly': 'RTA nur an analogen Eingängen (Firmware).',
    'app.mobile.eqRta.usbSource':
      'Als RTA-Quelle ist USB eingestellt: Das EQ-Overlay liest das RTA des Verstärkers nur über die Protokollverbindung.',
    'app.mobile.eqEdit.traceFreq': 'FREQUENZGANG',
    'app.mobile.eqEdit.tracePhase': 'PHASE',
    'mobile.graph.traces': 'Kurven',
    'app.mobile.eqEdit.phaseUnavailable': 'Das EQ-Modell dieses Geräts liefert keine Phase.',
    'app.mobile.eqEdit.phaseAxis': 'Phase (°)',
    'mobile.eqTab.volumeEq': 'LAUTSTÄRKE-EQ',
    'mobile.tuning.bridgeMode': 'Parallelbetrieb',
    'mobile.tuning.bridgeModeHint':
      'Im Parallelbetrieb treiben beide Ausgänge eines Paars gemeinsam einen Lautsprecher. Der primäre Ausgang trägt die Einstellungen, der andere folgt ihm.',
    'mobile.tuning.primaryCh': 'Primär CH {{ch}}',
    'mobile.tuning.bridge': 'Parallel',
    'app.mobile.output.split': 'TRENNEN',
    'mobile.output.parallelInactive': 'Parallel nicht aktiv',
    'mobile.output.parallelInactiveHint':
      'Das Preset hält dieses Paar parallel, aber dieser Verstärker betreibt es nicht so. TRENNEN hebt es auf.',
    'mobile.output.parallelInactiveWith': 'PARALLEL NICHT AKTIV → CH {{ch}}',
    'app.mobile.output.parallelRefusedModel': 'Dieser Verstärker kann {{pair}} nicht parallel betreiben.',
    'app.mobile.output.parallelRefusedA2b':
      '{{pair}} speist auf diesem Master den A2B-Bus und kann nicht parallel laufen.',
    'app.mobile.output.parallelRefusedTypes':
      'Parallelbetrieb braucht an beiden Ausgängen von {{pair}} denselben Lautsprecher.',
    'mobile.output.parallelWizardHint':
      'Parallel möglich an: {{pairs}}. Welchen Lautsprecher ein Ausgang treibt, legt der Einrichtungsassistent fest.',
    'mobile.output.parallelNone': 'Kein Ausgangspaar dieses Verstärkers kann parallel laufen.',
    'app.mobile.output.wizardMissing': 'Der Einrichtungsassistent ist noch nicht Teil dieser App.',
    'app.mobile.output.parallelFailed': 'Umschalten auf Parallelbetrieb fehlgeschlagen: {{message}}',
    'mobile.output.parallelOnTitle': '{{a}} + {{b}} parallel betreiben?',
    'mobile.output.parallelOnMessage':
      '{{slave}} folgt {{primary}}: Beide Ausgänge treiben denselben Lautsprecher, die Einstellungen von {{primary}} gelten für beide.',
    'mobile.output.parallelOnMessageLinked':
      '{{slave}} folgt {{primary}}: Beide Ausgänge treiben denselben Lautsprecher, die Einstellungen von {{primary}} gelten für beide. Die EQ-Kopplung des Paars endet.',
    'mobile.output.parallelOnConfirm': 'PARALLEL BETREIBEN',
    'mobile.output.parallelOffTitle': '{{a}} + {{b}} in zwei Kanäle trennen?',
    'mobile.output.parallelOffMessage':
      '{{slave}} wird wieder ein eigener Ausgang, ohne zugeordneten Lautsprecher. {{primary}} behält Lautsprecher und Einstellungen.',
  },
});

export const COMPACT_EQ_TEXT_KEY_GROUPS = textKeyGroups(texts);
export default texts;
