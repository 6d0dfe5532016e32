/**
 * Texts of the workspace's channel editor, its microphone calibration switch,
 * the trials badge and summary of the library, the display settings'
 * sections and hints, the inspector's labels and the simulated measurements.
 */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'rtaWorkspace.tools.channel': 'Channel',
    'rtaWorkspace.channel.title': 'Channel {{channel}}',
    'rtaWorkspace.channel.subtitle': 'Real device edits — not a temporary trial',
    'rtaWorkspace.channel.unavailable': 'Connect an amplifier to edit its outputs here.',
    'rtaWorkspace.channel.basics': 'Level, delay and polarity',
    'rtaWorkspace.channel.level': 'Level',
    'rtaWorkspace.channel.delay': 'Delay',
    'rtaWorkspace.channel.delayHint': '{{samples}} of max {{max}} samples (96 kHz grid)',
    'rtaWorkspace.channel.polarity': 'Polarity',
    'rtaWorkspace.channel.mute': 'Mute',
    'rtaWorkspace.channel.muted': 'Muted',
    'rtaWorkspace.channel.unmuted': 'Open',
    'rtaWorkspace.channel.xoverHint': 'Shown for reference — the crossover is set in the crossover editor.',
    'rtaWorkspace.channel.eq': 'EQ — {{active}} of {{total}} slots active',
    'rtaWorkspace.channel.eqHint':
      'Each change is written to the amplifier at once; filter types without gain are written with 0 dB.',
    'rtaWorkspace.channel.clearBand': 'Clear',
    'rtaWorkspace.channel.trialWarning':
      'A trial filter set is live on this output. Edits here change the amplifier directly; reverting the trial puts back what the output held before it.',
    'app.rtaWorkspace.channel.writeFailed': 'The amplifier did not take the change: {{error}}',
    'app.rtaWorkspace.channel.noLevel': 'This amplifier takes no output level writes from here.',
    'app.rtaWorkspace.channel.samplesUnit': 'samples',
    'app.rtaWorkspace.channel.crossover': 'Crossover',
    'app.rtaWorkspace.channel.otherMode': 'Other type',

    'rtaWorkspace.settings.subtitle': 'How the workspace draws its measurements.',
    'rtaWorkspace.settings.curves': 'Curves',
    'rtaWorkspace.settings.smoothingHint':
      'Fractional-octave smoothing of the level curves; FDW smooths with a frequency-dependent window.',
    'rtaWorkspace.settings.targetOff': 'Off',
    'rtaWorkspace.settings.targetHint': 'The target curve is laid onto the first plotted curve.',
    'rtaWorkspace.settings.micCal': 'Microphone calibration',
    'rtaWorkspace.settings.micCalHint':
      'Adds the correction of “{{name}}” to measured curves and to exported curves (not to simulated or imported ones).',
    'app.rtaWorkspace.settings.micCalNone': 'No microphone calibration is selected in the AUDIO tab.',
    'rtaWorkspace.settings.timeOriginHint':
      'Where time zero lies in the ETC and step views: at the impulse peak, at the loopback peak or at the start of the capture.',
    'rtaWorkspace.settings.freqRange': 'Frequency range',
    'rtaWorkspace.settings.timeRange': 'Time range (ms)',
    'rtaWorkspace.settings.valueRange': 'Value range',
    'rtaWorkspace.settings.look': 'Look',

    'rtaWorkspace.inspector.isolate': 'Show only this',
    'rtaWorkspace.inspector.speaker': 'Speaker',
    'rtaWorkspace.inspector.kind': 'Kind',
    'rtaWorkspace.inspector.data': 'Data',
    'rtaWorkspace.inspector.positions': '{{positions}} positions',
    'rtaWorkspace.inspector.fromMeasurement': 'made by a guided measurement',
    'rtaWorkspace.inspector.samples': '{{n}} samples',
    'rtaWorkspace.inspector.liveEq': 'Live EQ',

    'rtaWorkspace.apply.revertAll': 'Revert all',
    'rtaWorkspace.apply.temporaryHint':
      'Trials are temporary changes on the amplifier: reverting puts back what the outputs held before.',
    'rtaWorkspace.apply.skipped': 'Bands without a free EQ slot were skipped: {{n}}',
    'rtaWorkspace.apply.activeHint': 'A trial of the workspace is live on this output.',
    'rtaWorkspace.apply.activeCount': 'Trials live on outputs: {{n}}',
    'rtaWorkspace.apply.revertFailed': 'The trials could not be reverted: {{error}}',

    'rtaWorkspace.top.plotted': '{{n}} plotted',

    'rtaWorkspace.dev.label': 'Simulation',
    'rtaWorkspace.dev.sweepHint': 'Simulates a measurement of the selected output in a three-way car.',
    'rtaWorkspace.dev.allHint': 'Simulates a sweep of every speaker; the time origin becomes absolute.',
    'rtaWorkspace.dev.note': 'Simulated (DEV) — not a real measurement',
  },
  de: {
    'rtaWorkspace.tools.channel': 'Kanal',
    'rtaWorkspace.channel.title': 'Kanal {{channel}}',
    'rtaWorkspace.channel.subtitle': 'Echte Änderungen am Gerät — kein vorübergehender Test',
    'rtaWorkspace.channel.unavailable': 'Verbinden Sie einen Verstärker, um seine Ausgänge hier zu bearbeiten.',
    'rtaWorkspace.channel.basics': 'Pegel, Verzögerung und Polarität',
    'rtaWorkspace.channel.level': 'Pegel',
    'rtaWorkspace.channel.delay': 'Verzögerung',
    'rtaWorkspace.channel.delayHint': '{{samples}} von höchstens {{max}} Samples (96-kHz-Raster)',
    'rtaWorkspace.channel.polarity': 'Polarität',
    'rtaWorkspace.channel.mute': 'Stummschaltung',
    'rtaWorkspace.channel.muted': 'Stumm',
    'rtaWorkspace.channel.unmuted': 'Offen',
    'rtaWorkspace.channel.xoverHint': 'Nur zur Ansicht — die Frequenzweiche stellen Sie im Weichen-Editor ein.',
    'rtaWorkspace.channel.eq': 'EQ — {{active}} von {{total}} Bändern aktiv',
    'rtaWorkspace.channel.eqHint':
      'Jede Änderung wird sofort in den Verstärker geschrieben; Filtertypen ohne Verstärkung werden mit 0 dB geschrieben.',
    'rtaWorkspace.channel.clearBand': 'Leeren',
    'rtaWorkspace.channel.trialWarning':
      'Auf diesem Ausgang läuft ein Test-Filtersatz. Änderungen hier ändern den Verstärker direkt; das Zurücknehmen des Tests stellt wieder her, was der Ausgang davor hatte.',
    'app.rtaWorkspace.channel.writeFailed': 'Der Verstärker hat die Änderung nicht übernommen: {{error}}',
    'app.rtaWorkspace.channel.noLevel': 'Dieser Verstärker nimmt von hier keine Ausgangspegel an.',
    'app.rtaWorkspace.channel.samplesUnit': 'Samples',
    'app.rtaWorkspace.channel.crossover': 'Frequenzweiche',
    'app.rtaWorkspace.channel.otherMode': 'Anderer Typ',

    'rtaWorkspace.settings.subtitle': 'Wie der Arbeitsbereich seine Messungen darstellt.',
    'rtaWorkspace.settings.curves': 'Kurven',
    'rtaWorkspace.settings.smoothingHint':
      'Glättung der Pegelkurven in Oktavbruchteilen; FDW glättet mit einem frequenzabhängigen Fenster.',
    'rtaWorkspace.settings.targetOff': 'Aus',
    'rtaWorkspace.settings.targetHint': 'Die Zielkurve wird auf die erste gezeigte Kurve gelegt.',
    'rtaWorkspace.settings.micCal': 'Mikrofonkalibrierung',
    'rtaWorkspace.settings.micCalHint':
      'Addiert die Korrektur von „{{name}}“ zu gemessenen und exportierten Kurven (nicht zu simulierten oder importierten).',
    'app.rtaWorkspace.settings.micCalNone': 'Im Reiter AUDIO ist keine Mikrofonkalibrierung gewählt.',
    'rtaWorkspace.settings.timeOriginHint':
      'Wo in ETC und Sprungantwort die Zeit null liegt: an der Impulsspitze, an der Loopback-Spitze oder am Anfang der Aufnahme.',
    'rtaWorkspace.settings.freqRange': 'Frequenzbereich',
    'rtaWorkspace.settings.timeRange': 'Zeitbereich (ms)',
    'rtaWorkspace.settings.valueRange': 'Wertebereich',
    'rtaWorkspace.settings.look': 'Darstellung',

    'rtaWorkspace.inspector.isolate': 'Nur diese zeigen',
    'rtaWorkspace.inspector.speaker': 'Lautsprecher',
    'rtaWorkspace.inspector.kind': 'Art',
    'rtaWorkspace.inspector.data': 'Daten',
    'rtaWorkspace.inspector.positions': '{{positions}} Positionen',
    'rtaWorkspace.inspector.fromMeasurement': 'aus einer geführten Messung',
    'rtaWorkspace.inspector.samples': '{{n}} Samples',
    'rtaWorkspace.inspector.liveEq': 'Aktiver EQ',

    'rtaWorkspace.apply.revertAll': 'Alle zurücknehmen',
    'rtaWorkspace.apply.temporaryHint':
      'Tests sind vorübergehende Änderungen am Verstärker: Zurücknehmen stellt wieder her, was die Ausgänge davor hatten.',
    'rtaWorkspace.apply.skipped': 'Bänder ohne freien EQ-Platz wurden übersprungen: {{n}}',
    'rtaWorkspace.apply.activeHint': 'Auf diesem Ausgang läuft ein Test des Arbeitsbereichs.',
    'rtaWorkspace.apply.activeCount': 'Tests aktiv auf Ausgängen: {{n}}',
    'rtaWorkspace.apply.revertFailed': 'Die Tests konnten nicht zurückgenommen werden: {{error}}',

    'rtaWorkspace.top.plotted': '{{n}} gezeigt',

    'rtaWorkspace.dev.label': 'Simulation',
    'rtaWorkspace.dev.sweepHint': 'Simuliert eine Messung des gewählten Ausgangs in einem Dreiwege-Auto.',
    'rtaWorkspace.dev.allHint': 'Simuliert einen Sweep jedes Lautsprechers; der Zeitnullpunkt wird absolut.',
    'rtaWorkspace.dev.note': 'Simuliert (Entwicklung) — keine echte Messung',
  },
});
