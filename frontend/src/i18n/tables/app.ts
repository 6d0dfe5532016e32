/**
 * Texts of the pages that were written into the source: the error panel,
 * the window buttons, axis switches, labels of the compact preferences and
 * home card, the raw-command tools, and failures the host reports for the
 * firmware downloads and the assistant.
 */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const en = {
  'app.errorBoundary.title': 'Something went wrong',
  'app.window.minimize': 'Minimize',
  'app.window.maximize': 'Maximize',
  'app.window.restore': 'Restore',
  'app.axis.scale': 'Frequency axis',
  'app.axis.log': 'LOG',
  'app.axis.lin': 'LIN',
  'app.home.analogIn': 'ANALOG IN',
  'app.home.digitalIn': 'DIGITAL IN',
  'app.home.outputs': 'OUTPUTS',
  'app.inputDelay.title': 'INPUT DELAY',
  'app.inputDelay.none': 'This device does not expose a per-input delay.',
  'app.inputDelay.noInputs': 'No analog inputs available.',
  'app.debug.pageTitle': 'Debug · {{page}}',
  'app.debug.stateUnsupported': '{{command}} is not supported by this firmware.',
  'app.rta.fast': 'FAST',
  'app.rta.slow': 'SLOW',
  'app.sourceDetect.threshold': 'THRESHOLD',
  'app.sourceDetect.hold': 'HOLD',
  'app.sourceDetect.decay': 'DECAY',
  'app.raw.send': 'SEND',
  'app.raw.request': 'REQUEST',
  'app.mixer.stereoPair': 'stereo pair',
  'app.mixer.muxSelect': 'MUX select',
  'app.audio.channels': '({{count}} ch)',
  'app.eqPreview.label': '{{channel}} EQ preview',
  'app.firmware.device': 'Device',
  'settings.usbHostVolume': 'USB HOST VOLUME',
  'settings.force': 'FORCE',
  'settings.priority': 'PRIORITY',
  'settings.none': 'NONE',
  'settings.volModeRemember': 'REMEMBER',
  'settings.volModeFixed': 'FIXED',
  'chain.mute': 'MUTE',
};

type Key = keyof typeof en;

const de: Record<Key, string> = {
  'app.errorBoundary.title': 'Ein Fehler ist aufgetreten',
  'app.window.minimize': 'Minimieren',
  'app.window.maximize': 'Maximieren',
  'app.window.restore': 'Wiederherstellen',
  'app.axis.scale': 'Frequenzachse',
  'app.axis.log': 'LOG',
  'app.axis.lin': 'LIN',
  'app.home.analogIn': 'ANALOGEINGÄNGE',
  'app.home.digitalIn': 'DIGITALEINGÄNGE',
  'app.home.outputs': 'AUSGÄNGE',
  'app.inputDelay.title': 'EINGANGSVERZÖGERUNG',
  'app.inputDelay.none': 'Dieses Gerät bietet keine Verzögerung je Eingang.',
  'app.inputDelay.noInputs': 'Keine Analogeingänge verfügbar.',
  'app.debug.pageTitle': 'Diagnose · {{page}}',
  'app.debug.stateUnsupported': '{{command}} wird von dieser Firmware nicht unterstützt.',
  'app.rta.fast': 'SCHNELL',
  'app.rta.slow': 'LANGSAM',
  'app.sourceDetect.threshold': 'SCHWELLE',
  'app.sourceDetect.hold': 'HALTEZEIT',
  'app.sourceDetect.decay': 'ABKLINGEN',
  'app.raw.send': 'SENDEN',
  'app.raw.request': 'ANFRAGEN',
  'app.mixer.stereoPair': 'Stereopaar',
  'app.mixer.muxSelect': 'MUX-Auswahl',
  'app.audio.channels': '({{count}} Kan.)',
  'app.eqPreview.label': 'EQ-Vorschau {{channel}}',
  'app.firmware.device': 'Gerät',
  'settings.usbHostVolume': 'USB-HOST-LAUTSTÄRKE',
  'settings.force': 'ERZWINGEN',
  'settings.priority': 'PRIORITÄT',
  'settings.none': 'KEINE',
  'settings.volModeRemember': 'MERKEN',
  'settings.volModeFixed': 'FEST',
  'chain.mute': 'STUMM',
};

const table = defineTexts<Key>({ en, de });

/** The key groups of this table (prefix → last segments). */
export const APP_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
