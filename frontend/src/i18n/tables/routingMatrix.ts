/** Texts of the routing matrix editor and the ROUTING panel every family's routing page shows. */
import { defineTexts } from '@/i18n/table';

const en = {
  'routingMatrix.title': 'ROUTING',
  'routingMatrix.none': 'This device has no routing matrix.',
  'routingMatrix.shape': 'Routing shape “{{shape}}” not supported by this view yet.',
  'routingMatrix.weight': 'Weight in %',
  'routingMatrix.remove': 'Remove',
  'routingMatrix.inputAxis': 'INPUT CHANNEL',
  'routingMatrix.outputAxis': 'OUTPUT CHANNEL',
  'routingMatrix.group.analog': 'ANALOG',
  'routingMatrix.group.digital': 'DIGITAL',
  'routingMatrix.group.a2b': 'A2B',
  'routingMatrix.group.sym': 'SYM',
  'routingMatrix.sumExceeds': 'Signal sum exceeds 100 %',
  'routingMatrix.analogSum': 'Analog: {{sum}} %',
  'routingMatrix.digitalSum': 'Digital: {{sum}} %',
  'routingMatrix.fix': 'FIX',
  'routingMatrix.forwarding': 'Automatic forwarding',
  'routingMatrix.forwardingHint':
    'Fixed stereo forwarding to a downstream device when connected. Local output routing, level, filters and delay do not change this path.',
  'routingMatrix.hint': 'Click a cell to assign 100%. Click the value to edit. Click × to remove.',
  'routingMatrix.reset': 'RESET ROUTING',
  'routingMatrix.resetTitle': 'Clear the whole routing?',
  'routingMatrix.resetBody':
    'Every output loses its sources (all weights to 0 %), and the system stays silent until you route again.',
  'routingMatrix.scene': 'SCENE {{n}}',
  'routingMatrix.cancel': 'CANCEL',
};

type Key = keyof typeof en;

/** The key groups of this table (prefix → last segments). */
export const ROUTING_MATRIX_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze(
  Object.keys(en).reduce<Record<string, string[]>>((groups, key) => {
    const cut = key.lastIndexOf('.');
    (groups[key.slice(0, cut)] ??= []).push(key.slice(cut + 1));
    return groups;
  }, {}),
);

const de: Record<Key, string> = {
  'routingMatrix.title': 'ROUTING',
  'routingMatrix.none': 'Dieses Gerät hat keine Routing-Matrix.',
  'routingMatrix.shape': 'Routing-Form „{{shape}}“ wird von dieser Ansicht noch nicht unterstützt.',
  'routingMatrix.weight': 'Anteil in %',
  'routingMatrix.remove': 'Entfernen',
  'routingMatrix.inputAxis': 'EINGANGSKANAL',
  'routingMatrix.outputAxis': 'AUSGANGSKANAL',
  'routingMatrix.group.analog': 'ANALOG',
  'routingMatrix.group.digital': 'DIGITAL',
  'routingMatrix.group.a2b': 'A2B',
  'routingMatrix.group.sym': 'SYM',
  'routingMatrix.sumExceeds': 'Signalsumme über 100 %',
  'routingMatrix.analogSum': 'Analog: {{sum}} %',
  'routingMatrix.digitalSum': 'Digital: {{sum}} %',
  'routingMatrix.fix': 'KORRIGIEREN',
  'routingMatrix.forwarding': 'Automatische Weiterleitung',
  'routingMatrix.forwardingHint':
    'Feste Stereo-Weiterleitung an ein nachgeschaltetes Gerät, wenn verbunden. Lokales Routing, Pegel, Filter und Verzögerung ändern diesen Weg nicht.',
  'routingMatrix.hint': 'Klick auf eine Zelle setzt 100%. Klick auf den Wert zum Bearbeiten. Klick auf × entfernt ihn.',
  'routingMatrix.reset': 'ROUTING ZURÜCKSETZEN',
  'routingMatrix.resetTitle': 'Das ganze Routing löschen?',
  'routingMatrix.resetBody':
    'Jeder Ausgang verliert seine Quellen (alle Anteile auf 0 %), und das System bleibt stumm, bis Sie neu routen.',
  'routingMatrix.scene': 'SZENE {{n}}',
  'routingMatrix.cancel': 'ABBRECHEN',
};

export default defineTexts<Key>({ en, de });
