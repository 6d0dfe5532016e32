/**
 * Failure texts of the platform, the launcher, the links between windows, the family modules, the
 * firmware cache and the measurement and tuning helpers: what a notice shows for an error that carries
 * one of these keys (its English message stays for the log).
 */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    // Quella
    'app.quella.errors.requestTooLong': 'The command is too long for the processor; nothing was sent.',
    // Platform
    'app.updater.errors.noShell': 'Updates need the desktop application.',
    'app.platform.errors.noStorage': 'This window cannot store settings.',
    'app.platform.errors.downloadAndroidOnly': 'Saving into the Download folder is only possible on Android.',
    'app.platform.errors.saveBothFailed':
      '“{{fileName}}” could not be saved, neither in the Download folder ({{download}}) nor in Documents ({{documents}}).',
    'app.platform.errors.noHost': 'This needs the desktop application.',
    'app.platform.errors.windowCreate': 'The window could not be opened ({{detail}}).',
    'app.platform.errors.noSignalService': 'The test signal generator is not available in this build.',
    // Firmware
    'app.firmware.errors.cacheFailed': 'The firmware cache of this window could not be read or written.',
    'app.firmware.errors.noPresetStore': 'This device cannot save its preset here.',
    'app.firmware.errors.noAnswer': 'The device did not answer in time.',
    // Launcher, start and links between windows
    'app.compact.errors.noConnectionService': 'No connection service is available on this device.',
    'app.launcher.errors.identifyTimeout':
      'The Bluetooth device {{device}} did not identify itself within {{seconds, number}} s.',
    'app.linkBridge.errors.unavailable': 'Using a device of another window is not available in this build.',
    'app.linkBridge.errors.refused': 'The window that holds the device refused to share it.',
    'app.linkBridge.errors.closed': 'The window that holds the device ended the shared connection.',
    'app.linkBridge.errors.noAnswer':
      'The window that holds the device does not answer. Is the device still connected?',
    // Device families
    'app.families.errors.noModule': 'This build cannot work with {{family}} devices.',
    'app.families.errors.noController': 'This build cannot talk to {{family}} devices of protocol version {{version}}.',
    'app.families.errors.linksUnavailable': 'The {{family}} connections are not available in this build.',
    // Measurement and tuning
    'app.measurement.errors.bandReadback':
      'EQ slot {{slot}}: the amplifier did not report the band back as it was written.',
    'app.measurement.errors.workspaceStore': 'The measurement workspace could not be read or stored in this window.',
    'app.measurement.errors.workspaceBlocked':
      'The measurement workspace is in use by another window; close it and try again.',
    'app.measurement.errors.needsDesktop': 'Saving the test signals needs the desktop application.',
    'app.measurement.errors.signalWriter': 'The test signal file could not be written.',
    'app.measurement.errors.targetChanged':
      'The device or its preset changed during the operation; the operation was stopped.',
    'app.measurement.errors.writeFailed': 'A write to the device failed.',
    'app.tuning.errors.notifyFailed': 'The applied values could not be shown ({{detail}}).',
    'app.models.errors.presetChangedBeforePartner':
      'The preset changed before the linked channel was written (expected preset {{preset}}).',
    'app.models.errors.noDevice': 'No device connected.',
    'app.models.errors.cannotImport': '{{family}} devices cannot import presets.',
  },
  de: {
    // Quella
    'app.quella.errors.requestTooLong': 'Der Befehl ist zu lang für den Prozessor; es wurde nichts gesendet.',
    // Platform
    'app.updater.errors.noShell': 'Updates benötigen die Desktop-Anwendung.',
    'app.platform.errors.noStorage': 'Dieses Fenster kann keine Einstellungen speichern.',
    'app.platform.errors.downloadAndroidOnly': 'Speichern im Download-Ordner ist nur unter Android möglich.',
    'app.platform.errors.saveBothFailed':
      '„{{fileName}}“ konnte weder im Download-Ordner ({{download}}) noch unter Dokumente ({{documents}}) gespeichert werden.',
    'app.platform.errors.noHost': 'Dafür wird die Desktop-Anwendung benötigt.',
    'app.platform.errors.windowCreate': 'Das Fenster konnte nicht geöffnet werden ({{detail}}).',
    'app.platform.errors.noSignalService': 'Der Testsignalgenerator ist in dieser Version nicht verfügbar.',
    // Firmware
    'app.firmware.errors.cacheFailed':
      'Der Firmware-Zwischenspeicher dieses Fensters konnte nicht gelesen oder geschrieben werden.',
    'app.firmware.errors.noPresetStore': 'Dieses Gerät kann sein Preset hier nicht speichern.',
    'app.firmware.errors.noAnswer': 'Das Gerät hat nicht rechtzeitig geantwortet.',
    // Launcher, start and links between windows
    'app.compact.errors.noConnectionService': 'Auf diesem Gerät ist kein Verbindungsdienst verfügbar.',
    'app.launcher.errors.identifyTimeout':
      'Das Bluetooth-Gerät {{device}} hat sich nicht innerhalb von {{seconds, number}} s zu erkennen gegeben.',
    'app.linkBridge.errors.unavailable':
      'Das Gerät eines anderen Fensters zu nutzen ist in dieser Version nicht verfügbar.',
    'app.linkBridge.errors.refused': 'Das Fenster mit dem Gerät hat die gemeinsame Nutzung abgelehnt.',
    'app.linkBridge.errors.closed': 'Das Fenster mit dem Gerät hat die gemeinsame Verbindung beendet.',
    'app.linkBridge.errors.noAnswer': 'Das Fenster mit dem Gerät antwortet nicht. Ist das Gerät noch verbunden?',
    // Device families
    'app.families.errors.noModule': 'Diese Version kann nicht mit {{family}}-Geräten arbeiten.',
    'app.families.errors.noController':
      'Diese Version kann nicht mit {{family}}-Geräten der Protokollversion {{version}} kommunizieren.',
    'app.families.errors.linksUnavailable': 'Die {{family}}-Verbindungen sind in dieser Version nicht verfügbar.',
    // Measurement and tuning
    'app.measurement.errors.bandReadback':
      'EQ-Platz {{slot}}: Der Verstärker hat das Band nicht so zurückgemeldet, wie es geschrieben wurde.',
    'app.measurement.errors.workspaceStore':
      'Der Messarbeitsbereich konnte in diesem Fenster nicht gelesen oder gespeichert werden.',
    'app.measurement.errors.workspaceBlocked':
      'Der Messarbeitsbereich wird von einem anderen Fenster genutzt; schließen Sie es und versuchen Sie es erneut.',
    'app.measurement.errors.needsDesktop': 'Zum Speichern der Testsignale wird die Desktop-Anwendung benötigt.',
    'app.measurement.errors.signalWriter': 'Die Testsignaldatei konnte nicht geschrieben werden.',
    'app.measurement.errors.targetChanged':
      'Das Gerät oder sein Preset hat sich während des Vorgangs geändert; der Vorgang wurde abgebrochen.',
    'app.measurement.errors.writeFailed': 'Ein Schreibvorgang zum Gerät ist fehlgeschlagen.',
    'app.tuning.errors.notifyFailed': 'Die übernommenen Werte konnten nicht angezeigt werden ({{detail}}).',
    'app.models.errors.presetChangedBeforePartner':
      'Das Preset hat sich geändert, bevor der gekoppelte Kanal geschrieben wurde (erwartet: Preset {{preset}}).',
    'app.models.errors.noDevice': 'Kein Gerät verbunden.',
    'app.models.errors.cannotImport': '{{family}}-Geräte können keine Presets importieren.',
  },
});
