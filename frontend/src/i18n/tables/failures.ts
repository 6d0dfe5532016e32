/**
 * Texts of the notices that report a failed action of the launcher, the
 * session window, the shell's panels and the generic pages (each carries the
 * error's own text as `{{message}}`), and of what an action still lacks.
 */
import { defineTexts } from '@/i18n/table';

export const FAILURE_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  failure: [
    'connect',
    'scan',
    'demo',
    'openWindow',
    'portList',
    'networkList',
    'presetSave',
    'presetDelete',
    'presetSelect',
    'eqWrite',
    'eqReset',
    'eqRead',
    'pairSplit',
    'needHostAndPort',
    'needPort',
    'btStatus',
    'btPairing',
    'btDisconnect',
    'btPinLock',
    'btClear',
  ],
});

export default defineTexts({
  en: {
    'failure.connect': 'Connecting failed: {{message}}',
    'failure.scan': 'The search for devices failed: {{message}}',
    'failure.demo': 'The demo could not be started: {{message}}',
    'failure.openWindow': 'The window could not be opened: {{message}}',
    'failure.portList': 'The serial ports could not be listed: {{message}}',
    'failure.networkList': 'The Wi-Fi networks could not be listed: {{message}}',
    'failure.presetSave': 'Saving preset {{slot}} failed: {{message}}',
    'failure.presetDelete': 'Deleting preset {{slot}} failed: {{message}}',
    'failure.presetSelect': 'Switching to preset {{slot}} failed: {{message}}',
    'failure.eqWrite': 'EQ band {{band}} was not written: {{message}}',
    'failure.eqReset': 'EQ band {{band}} was not reset: {{message}}',
    'failure.eqRead': 'The EQ could not be read: {{message}}',
    'failure.pairSplit': '{{pair}} could not be split: {{message}}',
    'failure.needHostAndPort': 'Host and port are required.',
    'failure.needPort': 'Pick a port first.',
    'failure.btStatus': 'The Bluetooth status could not be read: {{message}}',
    'failure.btPairing': 'Pairing mode could not be switched: {{message}}',
    'failure.btDisconnect': 'The phones could not be disconnected: {{message}}',
    'failure.btPinLock': 'The PIN lock could not be changed: {{message}}',
    'failure.btClear': 'The paired phones could not be forgotten: {{message}}',
  },
  de: {
    'failure.connect': 'Verbinden fehlgeschlagen: {{message}}',
    'failure.scan': 'Die Suche nach Geräten ist fehlgeschlagen: {{message}}',
    'failure.demo': 'Die Demo konnte nicht gestartet werden: {{message}}',
    'failure.openWindow': 'Das Fenster konnte nicht geöffnet werden: {{message}}',
    'failure.portList': 'Die seriellen Anschlüsse konnten nicht gelesen werden: {{message}}',
    'failure.networkList': 'Die WLAN-Netze konnten nicht gelesen werden: {{message}}',
    'failure.presetSave': 'Speichern von Preset {{slot}} fehlgeschlagen: {{message}}',
    'failure.presetDelete': 'Löschen von Preset {{slot}} fehlgeschlagen: {{message}}',
    'failure.presetSelect': 'Wechsel zu Preset {{slot}} fehlgeschlagen: {{message}}',
    'failure.eqWrite': 'EQ-Band {{band}} wurde nicht geschrieben: {{message}}',
    'failure.eqReset': 'EQ-Band {{band}} wurde nicht zurückgesetzt: {{message}}',
    'failure.eqRead': 'Der EQ konnte nicht gelesen werden: {{message}}',
    'failure.pairSplit': '{{pair}} konnte nicht getrennt werden: {{message}}',
    'failure.needHostAndPort': 'Host und Port sind nötig.',
    'failure.needPort': 'Bitte zuerst einen Anschluss wählen.',
    'failure.btStatus': 'Der Bluetooth-Status konnte nicht gelesen werden: {{message}}',
    'failure.btPairing': 'Der Kopplungsmodus konnte nicht umgeschaltet werden: {{message}}',
    'failure.btDisconnect': 'Die Telefone konnten nicht getrennt werden: {{message}}',
    'failure.btPinLock': 'Die PIN-Sperre konnte nicht geändert werden: {{message}}',
    'failure.btClear': 'Die gekoppelten Telefone konnten nicht vergessen werden: {{message}}',
  },
});
