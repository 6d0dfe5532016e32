/** Texts of the routing matrix editor and the ROUTING panel every family's routing page shows. */
import { defineTexts } from '@/i18n/table';

const en = {
  'app.routingMatrix.title': 'ROUTING',
  'routing.noMatrix': 'This device has no routing matrix.',
  'routing.shapeUnsupported': 'Routing shape “{{shape}}” not supported by this view yet.',
  'app.routingMatrix.weight': 'Weight in %',
  'app.routingMatrix.remove': 'Remove',
  'routing.axisInput': 'INPUT CHANNEL',
  'routing.axisOutput': 'OUTPUT CHANNEL',
  'routing.groupAnalog': 'ANALOG',
  'routing.groupDigital': 'DIGITAL',
  'routing.groupA2b': 'A2B',
  'routing.groupSym': 'SYM',
  'app.routingMatrix.sumExceeds': 'Signal sum exceeds 100 %',
  'app.routingMatrix.analogSum': 'Analog: {{sum}} %',
  'app.routingMatrix.digitalSum': 'Digital: {{sum}} %',
  'routing.fix': 'FIX',
  'routing.fixedForwarding': 'Automatic forwarding',
  'routing.fixedForwardingHint':
    'Fixed stereo forwarding to a downstream device when connected. Local output routing, level, filters and delay do not change this path.',
  'routing.matrixHint': 'Click a cell to assign 100%. Click the value to edit. Click × to remove.',
  'app.routingMatrix.reset': 'RESET ROUTING',
  'routing.resetConfirmTitle': 'Clear the whole routing?',
  'routing.resetConfirmBody':
    'Every output loses its sources (all weights to 0 %), and the system stays silent until you route again.',
  'app.routingMatrix.scene': 'SCENE {{n}}',
  'app.routingMatrix.cancel': 'CANCEL',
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
  'app.routingMatrix.title': 'ROUTING',
  'routing.noMatrix': 'Dieses Gerät hat keine Routing-Matrix.',
  'routing.shapeUnsupported': 'Routing-Form „{{shape}}“ wird von dieser Ansicht noch nicht unterstützt.',
  'app.routingMatrix.weight': 'Anteil in %',
  'app.routingMatrix.remove': 'Entfernen',
  'routing.axisInput': 'EINGANGSKANAL',
  'routing.axisOutput': 'AUSGANGSKANAL',
  'routing.groupAnalog': 'ANALOG',
  'routing.groupDigital': 'DIGITAL',
  'routing.groupA2b': 'A2B',
  'routing.groupSym': 'SYM',
  'app.routingMatrix.sumExceeds': 'Signalsumme über 100 %',
  'app.routingMatrix.analogSum': 'Analog: {{sum}} %',
  'app.routingMatrix.digitalSum': 'Digital: {{sum}} %',
  'routing.fix': 'KORRIGIEREN',
  'routing.fixedForwarding': 'Automatische Weiterleitung',
  'routing.fixedForwardingHint':
    'Feste Stereo-Weiterleitung an ein nachgeschaltetes Gerät, wenn verbunden. Lokales Routing, Pegel, Filter und Verzögerung ändern diesen Weg nicht.',
  'routing.matrixHint': 'Klick auf eine Zelle setzt 100%. Klick auf den Wert zum Bearbeiten. Klick auf × entfernt ihn.',
  'app.routingMatrix.reset': 'ROUTING ZURÜCKSETZEN',
  'routing.resetConfirmTitle': 'Das ganze Routing löschen?',
  'routing.resetConfirmBody':
    'Jeder Ausgang verliert seine Quellen (alle Anteile auf 0 %), und das System bleibt stumm, bis Sie neu routen.',
  'app.routingMatrix.scene': 'SZENE {{n}}',
  'app.routingMatrix.cancel': 'ABBRECHEN',
};

export default defineTexts<Key>({ en, de });
