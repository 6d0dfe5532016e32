/** Texts of the developer service tools: the register inspector. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const table = defineTexts({
  en: {
    'serviceTools.inspector.title': 'Inspector',
    'serviceTools.inspector.titleFamily': 'Inspector — {{family}}',
    'serviceTools.inspector.subtitle': '{{device}} · {{count}} fields',
    'serviceTools.inspector.connectedDevice': 'Connected device',
    'serviceTools.inspector.noSpec': 'Family {{family}} has no inspector spec yet',
    'serviceTools.inspector.backToHub': '← DEBUG HUB',
    'serviceTools.inspector.slot': 'slot',
    'serviceTools.inspector.channel': 'ch',
    'serviceTools.inspector.perChannelHint': '(per-channel rows use ch picker above)',
    'serviceTools.inspector.read': 'READ',
    'serviceTools.inspector.write': 'WRITE',
    'serviceTools.inspector.editPlaceholder': '(read first, then edit)',
    'serviceTools.inspector.noValue': '(no value)',
    'serviceTools.inspector.logEmpty': '(log empty)',
    'serviceTools.inspector.noDevice': 'No device connected',
    'serviceTools.inspector.noDeviceText':
      'The Inspector reads & writes registers on a connected DSP. Connect a USB device to inspect the real hardware, or load a demo device to explore the register map offline.',
    'serviceTools.inspector.connectUsb': 'Connect USB device',
    'serviceTools.inspector.connecting': 'Connecting…',
    'serviceTools.inspector.orDemo': 'OR LOAD A DEMO DEVICE',
    'serviceTools.inspector.loading': 'Loading…',
    'serviceTools.inspector.noUsb': 'No USB device found. Plug one in, or load a demo below.',
  },
  de: {
    'serviceTools.inspector.title': 'Inspektor',
    'serviceTools.inspector.titleFamily': 'Inspektor — {{family}}',
    'serviceTools.inspector.subtitle': '{{device}} · {{count}} Felder',
    'serviceTools.inspector.connectedDevice': 'Verbundenes Gerät',
    'serviceTools.inspector.noSpec': 'Für die Familie {{family}} gibt es noch keine Inspektor-Tabelle',
    'serviceTools.inspector.backToHub': '← DEBUG-ÜBERSICHT',
    'serviceTools.inspector.slot': 'Slot',
    'serviceTools.inspector.channel': 'Kanal',
    'serviceTools.inspector.perChannelHint': '(Zeilen pro Kanal nutzen die Kanalauswahl oben)',
    'serviceTools.inspector.read': 'LESEN',
    'serviceTools.inspector.write': 'SCHREIBEN',
    'serviceTools.inspector.editPlaceholder': '(erst lesen, dann bearbeiten)',
    'serviceTools.inspector.noValue': '(kein Wert)',
    'serviceTools.inspector.logEmpty': '(Protokoll leer)',
    'serviceTools.inspector.noDevice': 'Kein Gerät verbunden',
    'serviceTools.inspector.noDeviceText':
      'Der Inspektor liest und schreibt Register eines verbundenen DSP. Verbinden Sie ein USB-Gerät, um die echte Hardware zu prüfen, oder laden Sie ein Demogerät, um die Registertabelle offline zu erkunden.',
    'serviceTools.inspector.connectUsb': 'USB-Gerät verbinden',
    'serviceTools.inspector.connecting': 'Verbinde…',
    'serviceTools.inspector.orDemo': 'ODER EIN DEMOGERÄT LADEN',
    'serviceTools.inspector.loading': 'Lädt…',
    'serviceTools.inspector.noUsb': 'Kein USB-Gerät gefunden. Schließen Sie eines an oder laden Sie unten eine Demo.',
  },
});

export const SERVICE_TOOLS_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
