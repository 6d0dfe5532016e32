/** Texts of the input measurement tools: test-signal files and the REW EQ table import. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'inputTools.signals.title': 'Test signals for the head unit',
    'inputTools.signals.hint':
      'Save a file, copy it to a USB stick or phone and play it from the head unit while you measure.',
    'inputTools.signals.name.sweep': 'Head-unit sweep program',
    'inputTools.signals.name.preflightTone': '1 kHz level tone',
    'inputTools.signals.name.pink': 'Pink noise, 10 minutes',
    'inputTools.signals.name.lr': 'Left/right identification',
    'inputTools.signals.name.polarity': 'Polarity pulses',
    'inputTools.signals.name.pinkShort': 'Pink noise, 60 s loop',
    'inputTools.signals.level': '{{level}} dBFS',
    'inputTools.signals.seconds': '{{seconds}} s',
    'inputTools.signals.minutes': '{{minutes}}:{{seconds}} min',
    'inputTools.signals.writing': 'Writing… {{percent}} %',
    'inputTools.signals.busy': 'Another file is being written.',
    'inputTools.signals.saved': 'Saved as {{name}}',
    'inputTools.signals.cancelled': 'Cancelled — {{name}} was not written.',
    'inputTools.signals.failed': 'Could not write {{name}}: {{error}}',
    'rtaSuite.testSignals.lrDescription':
      'Beeps on the left channel, then on the right: check that each side plays where it should.',
    'rtaSuite.testSignals.polarityDescription':
      'Bass pulses on one channel: every woofer should move outward with each pulse.',
  },
  de: {
    'inputTools.signals.title': 'Testsignale für das Radio',
    'inputTools.signals.hint':
      'Datei speichern, auf einen USB-Stick oder das Telefon kopieren und während der Messung vom Radio abspielen.',
    'inputTools.signals.name.sweep': 'Sweep-Programm für das Radio',
    'inputTools.signals.name.preflightTone': 'Pegelton 1 kHz',
    'inputTools.signals.name.pink': 'Rosa Rauschen, 10 Minuten',
    'inputTools.signals.name.lr': 'Links/rechts-Erkennung',
    'inputTools.signals.name.polarity': 'Polaritätsimpulse',
    'inputTools.signals.name.pinkShort': 'Rosa Rauschen, 60-s-Schleife',
    'inputTools.signals.level': '{{level}} dBFS',
    'inputTools.signals.seconds': '{{seconds}} s',
    'inputTools.signals.minutes': '{{minutes}}:{{seconds}} min',
    'inputTools.signals.writing': 'Wird geschrieben… {{percent}} %',
    'inputTools.signals.busy': 'Es wird gerade eine andere Datei geschrieben.',
    'inputTools.signals.saved': 'Gespeichert als {{name}}',
    'inputTools.signals.cancelled': 'Abgebrochen — {{name}} wurde nicht geschrieben.',
    'inputTools.signals.failed': '{{name}} konnte nicht geschrieben werden: {{error}}',
    'rtaSuite.testSignals.lrDescription':
      'Piept zuerst links, dann rechts: prüfen, dass jede Seite dort spielt, wo sie soll.',
    'rtaSuite.testSignals.polarityDescription':
      'Bassimpulse auf einem Kanal: jeder Tieftöner sollte sich bei jedem Impuls nach außen bewegen.',
  },
});

export const INPUT_TOOLS_TEXT_KEY_GROUPS = textKeyGroups(texts);
export default texts;
