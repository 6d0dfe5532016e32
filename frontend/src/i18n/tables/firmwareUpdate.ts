/** Texts of the firmware update pages: the QZ update with backup, flash, restore and verification, the Morvik MCU update, and the unsaved-preset guard. */
import { defineTexts } from '@/i18n/table';

export const FIRMWARE_UPDATE_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'backup.unsaved': ['body', 'bodyUpdate', 'bodyRestore', 'choices', 'choicesUpdate', 'choicesRestore', 'saving'],
  firmware: [
    'title',
    'subtitle',
    'unavailable',
    'unavailableText',
    'menu',
    'selectFile',
    'flash',
    'cancel',
    'cancelling',
    'back',
    'connecting',
    'backingUp',
    'flashingBtl',
    'enteringBootloader',
    'waitingBootloader',
    'flashingFw',
    'waitingReboot',
    'restoring',
    'restoreRetrying',
    'restoreStep',
    'verifying',
    'verifyingStep',
    'eta',
    'descBoth',
    'descBtl',
    'descFw',
    'installed',
    'downgradeNote',
    'skip',
    'skipHint',
    'deviceConnected',
    'deviceMissing',
    'recoveryTitle',
    'recoveryTitleNoBackup',
    'recoveryText',
    'recoveryTextNoBackup',
    'confirmTitle',
    'confirmTitleNoBackup',
    'confirmInstalled',
    'confirmNew',
    'older',
    'withoutBackupTitle',
    'withoutBackupText',
    'downgradeTitle',
    'downgradeText',
    'keepPower',
    'ifStops',
    'backupStays',
    'startUpdate',
    'flashAnyway',
    'flashWithoutBackup',
    'backupFailedTitle',
    'backupFailedText',
    'notStored',
    'success',
    'restorePendingNote',
    'verified',
    'otherAmp',
    'runtimeInfo',
    'verifyFailed',
    'transferInterrupted',
    'keptBackupNote',
    'restoreLostConnection',
    'cancelledDuringFlash',
    'cancelledAfterFlash',
    'restoreFailed',
    'restoreMismatch',
    'mismatchMore',
    'mismatchHint',
    'stuckInBootloader',
    'notReenumerated',
    'bootloaderEntryFailed',
    'reconnectFailed',
    'restoreReconnectFailed',
    'restoreOtherDevice',
    'btlSkippedInRecovery',
    'versionMismatchWarning',
    'retryRestore',
    'retryFlashFirst',
    'retryConnect',
    'backupSavedAt',
    'copy',
    'copied',
    'closeRefused',
    'leaveWarning',
    'peerBlocked',
    'updateFailed',
    'noImage',
    'noDevice',
  ],
  'firmware.fileErr': [
    'tooSmall',
    'tooLarge',
    'notQzImage',
    'intelHex',
    'unsupportedType',
    'noType',
    'zipMultipleFirmware',
    'zipMultipleBootloader',
    'zipEmpty',
  ],
  morvikFw: [
    'subtitle',
    'backupNote',
    'export',
    'exporting',
    'exported',
    'exportFailed',
    'manualHint',
    'device',
    'connected',
    'connectedMcu',
    'notConnected',
    'release',
    'checking',
    'available',
    'checkFailed',
    'upToDate',
    'useRelease',
    'loading',
    'releaseGone',
    'image',
    'noneSelected',
    'progress',
    'selectImage',
    'flash',
    'abort',
    'unknown',
    'confirmTitle',
    'confirmText',
    'confirmWarning',
    'flashingNote',
    'doneNote',
    'lightsPending',
    'restored',
    'notRestored',
  ],
});

export default defineTexts({
  en: {
    'backup.unsaved.body':
      'The backup reloads every preset from the amplifier. Unsaved changes to preset {{n}} are lost in the process.',
    'backup.unsaved.bodyUpdate':
      'The update starts with a backup that reloads every preset from the amplifier. Unsaved changes to preset {{n}} are lost in the process.',
    'backup.unsaved.bodyRestore':
      'Restoring writes every preset and the device settings from the backup into the amplifier and reboots it. Unsaved changes to preset {{n}} are lost in the process.',
    'backup.unsaved.choices':
      'SAVE stores preset {{n}} and then creates the backup. DISCARD creates the backup without the changes; they are lost afterwards.',
    'backup.unsaved.choicesUpdate':
      'SAVE stores preset {{n}} and then goes on with the update. DISCARD goes on without the changes; they are lost with the update.',
    'backup.unsaved.choicesRestore':
      'SAVE stores preset {{n}} and then restores the backup; if the backup also holds preset {{n}}, it overwrites the stored version. DISCARD restores the backup without saving the changes.',
    'backup.unsaved.saving': 'Saving preset {{n}}…',
    'firmware.title': 'FIRMWARE',
    'firmware.subtitle': 'UPDATE',
    'firmware.unavailable': 'UNAVAILABLE',
    'firmware.unavailableText':
      'This device does not use the xmodem bootloader flow this page implements. A family-specific update path will land in a later phase.',
    'firmware.menu': 'FIRMWARE',
    'firmware.selectFile': 'SELECT FILE',
    'firmware.flash': 'FLASH',
    'firmware.cancel': 'CANCEL',
    'firmware.cancelling': 'Cancelling...',
    'firmware.back': 'BACK',
    'firmware.connecting': 'Connecting to device...',
    'firmware.backingUp': 'Creating backup...',
    'firmware.flashingBtl': 'Flashing bootloader...',
    'firmware.enteringBootloader': 'Entering bootloader mode...',
    'firmware.waitingBootloader': 'Waiting for bootloader...',
    'firmware.flashingFw': 'Flashing firmware...',
    'firmware.waitingReboot': 'Waiting for device to reboot...',
    'firmware.restoring': 'Restoring settings...',
    'firmware.restoreRetrying': 'Connection dropped — reconnecting to restore settings...',
    'firmware.restoreStep': 'Restoring settings... {{step}}',
    'firmware.verifying': 'Verifying restored settings...',
    'firmware.verifyingStep': 'Verifying restored settings... {{step}}',
    'firmware.eta': 'about {{time}} left',
    'firmware.descBoth': 'Bootloader + Firmware update',
    'firmware.descBtl': 'Bootloader update (.btl)',
    'firmware.descFw': 'Firmware update (.dsp)',
    'firmware.installed': 'Installed: v{{version}}',
    'firmware.downgradeNote':
      'The selected firmware v{{version}} is older than the installed v{{installed}} — this update would be a downgrade.',
    'firmware.skip': 'Skip backup & restore',
    'firmware.skipHint': 'Flashes firmware only — existing DSP settings are not preserved.',
    'firmware.deviceConnected': 'DSP connected',
    'firmware.deviceMissing': 'No DSP found — make sure device is powered on',
    'firmware.recoveryTitle': 'Recovery mode',
    'firmware.recoveryTitleNoBackup': 'Recovery mode · no backup possible',
    'firmware.recoveryText':
      'Device is in bootloader/recovery mode — FLASH installs the firmware; the settings backup of the interrupted update is kept and can be restored afterwards',
    'firmware.recoveryTextNoBackup': 'Device is in bootloader/recovery mode — flashing will skip backup & restore',
    'firmware.confirmTitle': 'START THE FIRMWARE UPDATE?',
    'firmware.confirmTitleNoBackup': 'UPDATE WITHOUT A BACKUP?',
    'firmware.confirmInstalled': 'INSTALLED',
    'firmware.confirmNew': 'NEW',
    'firmware.older': 'older',
    'firmware.withoutBackupTitle': 'Without backup',
    'firmware.withoutBackupText':
      "The update erases every preset and the amp's EQ, crossovers, delays and routing. They are not restored afterwards.",
    'firmware.downgradeTitle': 'Downgrade',
    'firmware.downgradeText':
      'The selected firmware is older than the installed one. Only continue if that is intended.',
    'firmware.keepPower': 'Do not disconnect power or the USB cable during the update.',
    'firmware.ifStops': 'If the update stops: leave the cable plugged in and click FLASH again.',
    'firmware.backupStays': 'The settings backup stays safe on this computer.',
    'firmware.startUpdate': 'START UPDATE',
    'firmware.flashAnyway': 'FLASH ANYWAY',
    'firmware.flashWithoutBackup': 'Flash Without Backup',
    'firmware.backupFailedTitle': 'Backup Failed',
    'firmware.backupFailedText':
      'Could not create a backup of your DSP settings. If you continue, all settings (EQ, crossovers, delays, routing) will be lost after the firmware update.',
    'firmware.notStored': 'The backup could not be written to disk',
    'firmware.success': 'Update successful',
    'firmware.restorePendingNote':
      'The firmware is running again. The settings of the interrupted update are not restored yet — click Retry restore to write your backup back. Flashing this device again also keeps the backup and restores it after the flash.',
    'firmware.verified':
      'Settings verified: {{presets}} preset(s) and the global settings on the amp match the backup.',
    'firmware.otherAmp':
      'The backup was made on another amp (serial {{from}}, this amp is {{to}}); identity fields are not compared.',
    'firmware.runtimeInfo':
      '({{count}} runtime value(s) such as volume or mute differ, which is expected after the reboot.)',
    'firmware.verifyFailed': 'Settings were restored, but the amp could not be read back to verify them: {{error}}',
    'firmware.transferInterrupted':
      'The firmware transfer was interrupted — the device now has NO firmware and is waiting in recovery mode. Click FLASH to complete the update. Do not unplug or move the USB cable while flashing.',
    'firmware.keptBackupNote': 'Your settings backup is kept — once the firmware runs again, click Retry restore.',
    'firmware.restoreLostConnection':
      'Firmware updated, but the DSP connection dropped before settings could be restored. Your backup is saved below — click Retry restore or import it later.',
    'firmware.cancelledDuringFlash':
      'Update cancelled during flashing — the device now has NO firmware and is waiting in recovery mode. Click FLASH to complete the update; do not unplug the device expecting it to work.',
    'firmware.cancelledAfterFlash':
      'Update cancelled after flashing — the new firmware is installed, but your settings were not (fully) restored. Import the backup below manually.',
    'firmware.restoreFailed': 'Firmware updated, but settings could not be restored: {{error}}',
    'firmware.restoreMismatch':
      'Firmware updated and settings restored, but {{count}} setting(s) on the amp differ from the backup ({{presets}} of {{total}} preset(s) match):',
    'firmware.mismatchMore': '…and {{count}} more',
    'firmware.mismatchHint': 'Click Retry restore to write the backup again, or import the backup file below manually.',
    'firmware.stuckInBootloader':
      'The device did not boot the new firmware — it is still in bootloader mode. Flash the firmware again; your settings backup is safe on disk.',
    'firmware.notReenumerated':
      'The device did not re-enumerate after flashing — verify it is running the new firmware before relying on it.',
    'firmware.bootloaderEntryFailed':
      'The device did not enter bootloader mode (it is still running its firmware) — no data was changed. Please try again.',
    'firmware.reconnectFailed': 'Device did not reconnect after bootloader entry',
    'firmware.restoreReconnectFailed':
      'Could not reconnect to device after flashing — settings were not restored. Reconnect and import the backup manually.',
    'firmware.restoreOtherDevice': 'The connected amp is not the amp of the backup — settings were not restored.',
    'firmware.btlSkippedInRecovery':
      'The bootloader part was skipped: the device is in recovery mode. Flash it again after the device boots to also update the bootloader.',
    'firmware.versionMismatchWarning':
      'Expected firmware {{expected}} but the device reports {{actual}} after the update. The flash may not have applied — please verify before relying on this device.',
    'firmware.retryRestore': 'Retry restore',
    'firmware.retryFlashFirst': 'Available once the device runs its firmware again — click FLASH first.',
    'firmware.retryConnect': 'Connect the device to restore your settings.',
    'firmware.backupSavedAt': 'Settings backup saved at',
    'firmware.copy': 'Copy',
    'firmware.copied': 'Copied',
    'firmware.closeRefused': 'A firmware update is running. The window stays open until it has finished.',
    'firmware.leaveWarning': 'A firmware update is running. Leaving now can leave the amplifier without firmware.',
    'firmware.peerBlocked':
      'Another tuner is connected ({{labels}}). Firmware update is blocked until they disconnect.',
    'firmware.updateFailed': 'Update failed',
    'firmware.noImage': 'Select a firmware file first.',
    'firmware.noDevice': 'Connect the amplifier by USB first.',
    'firmware.fileErr.tooSmall': 'This file is too small to be a QZ firmware image.',
    'firmware.fileErr.tooLarge':
      'This file is too large to be a QZ firmware image ({{sizeKb}} KB, at most {{maxKb}} KB).',
    'firmware.fileErr.notQzImage':
      'This is not a QZ firmware image: the start of the file (its vector table) is invalid. Pick the .dsp file of a release.',
    'firmware.fileErr.intelHex': 'Intel HEX files cannot be flashed. Pick the binary .dsp firmware file.',
    'firmware.fileErr.unsupportedType': 'Unsupported file type {{ext}}. Pick a .dsp, .btl or .zip file.',
    'firmware.fileErr.noType': 'This file has no file type. Pick a .dsp, .btl or .zip file.',
    'firmware.fileErr.zipMultipleFirmware':
      'The ZIP contains more than one QZ firmware image: {{files}}. Pick a ZIP with a single one.',
    'firmware.fileErr.zipMultipleBootloader':
      'The ZIP contains more than one QZ bootloader image: {{files}}. Pick a ZIP with a single one.',
    'firmware.fileErr.zipEmpty':
      'The ZIP contains neither a firmware file (.dsp, .bin, .fw) nor a bootloader file (.btl).',
    'morvikFw.subtitle': 'MCU UPDATE',
    'morvikFw.backupNote':
      'Back up your current settings first. An MCU update can lose settings. Export them to a file; after the update you can load the file back with IMPORT in the file manager. Memories A and B are not in the file, only what is set right now.',
    'morvikFw.export': 'Export settings',
    'morvikFw.exporting': 'Exporting…',
    'morvikFw.exported': 'Settings exported.',
    'morvikFw.exportFailed': 'Export failed: {{error}}',
    'morvikFw.manualHint':
      "The whole procedure, including the update password, is described in the manual: ZUNO's printed MCU update instructions (Morvik_S2_MCU_Update_Android.pdf / Morvik_S2_MCU_Update_Apple.pdf).",
    'morvikFw.device': 'Device',
    'morvikFw.connected': 'connected',
    'morvikFw.connectedMcu': 'connected · MCU {{v}}',
    'morvikFw.notConnected': 'not connected',
    'morvikFw.release': 'Release',
    'morvikFw.checking': 'checking…',
    'morvikFw.available': 'v{{v}} available',
    'morvikFw.checkFailed': 'could not check',
    'morvikFw.upToDate': 'up to date',
    'morvikFw.useRelease': 'Use v{{v}}',
    'morvikFw.loading': 'Loading…',
    'morvikFw.releaseGone': 'The release is no longer in the cache — check again.',
    'morvikFw.image': 'Image',
    'morvikFw.noneSelected': 'none selected',
    'morvikFw.progress': 'Progress',
    'morvikFw.selectImage': 'Select image…',
    'morvikFw.flash': 'Flash',
    'morvikFw.abort': 'Abort',
    'morvikFw.unknown': '(unknown)',
    'morvikFw.confirmTitle': 'Flash MCU firmware?',
    'morvikFw.confirmText':
      "{{file}} ({{bytes}} B, {{chunks}} chunks) will be written to the amp's MCU, replacing firmware {{current}}.",
    'morvikFw.confirmWarning':
      "This cannot be undone and there is no rollback. If the transfer is interrupted — power, WiFi, or the app closing — the amp stays in update mode and waits. Just start the update again and do not cut its power. Only if a second attempt fails too, cut the amp's power briefly and write it again. Do not start this unless you can leave it alone until it finishes.",
    'morvikFw.flashingNote':
      'Keep the amp powered and stay on its WiFi network. If the transfer is interrupted, the amp stays in update mode and waits: just start the update again. Only if a second attempt fails too, cut its power briefly.',
    'morvikFw.doneNote':
      'Image transferred. The amp now writes it and restarts on its own, which takes about 20 to 30 seconds. Reconnect afterwards, and check all of its settings before you play music through it again.',
    'morvikFw.lightsPending':
      'The update clears the LED colours and switches the remote control off. Both were saved and will be written back as soon as the amp answers again.',
    'morvikFw.restored': 'Restored: {{list}}',
    'morvikFw.notRestored': 'Could not restore: {{list}}',
  },
  de: {
    'backup.unsaved.body':
      'Die Sicherung lädt jedes Preset neu aus dem Verstärker. Ungespeicherte Änderungen an Preset {{n}} gehen dabei verloren.',
    'backup.unsaved.bodyUpdate':
      'Das Update beginnt mit einer Sicherung, die jedes Preset neu aus dem Verstärker lädt. Ungespeicherte Änderungen an Preset {{n}} gehen dabei verloren.',
    'backup.unsaved.bodyRestore':
      'Die Wiederherstellung schreibt jedes Preset und die Geräteeinstellungen aus der Sicherung in den Verstärker und startet ihn neu. Ungespeicherte Änderungen an Preset {{n}} gehen dabei verloren.',
    'backup.unsaved.choices':
      'SPEICHERN sichert Preset {{n}} und erstellt dann die Sicherung. VERWERFEN erstellt die Sicherung ohne die Änderungen; sie gehen danach verloren.',
    'backup.unsaved.choicesUpdate':
      'SPEICHERN sichert Preset {{n}} und fährt dann mit dem Update fort. VERWERFEN fährt ohne die Änderungen fort; sie gehen mit dem Update verloren.',
    'backup.unsaved.choicesRestore':
      'SPEICHERN sichert Preset {{n}} und stellt dann die Sicherung wieder her; enthält die Sicherung auch Preset {{n}}, überschreibt sie die gespeicherte Fassung. VERWERFEN stellt die Sicherung wieder her, ohne die Änderungen zu speichern.',
    'backup.unsaved.saving': 'Preset {{n}} wird gespeichert…',
    'firmware.title': 'FIRMWARE',
    'firmware.subtitle': 'UPDATE',
    'firmware.unavailable': 'NICHT VERFÜGBAR',
    'firmware.unavailableText':
      'Dieses Gerät nutzt nicht den XMODEM-Bootloader-Ablauf dieser Seite. Ein eigener Update-Weg für diese Gerätefamilie folgt in einer späteren Phase.',
    'firmware.menu': 'FIRMWARE',
    'firmware.selectFile': 'DATEI WÄHLEN',
    'firmware.flash': 'FLASHEN',
    'firmware.cancel': 'ABBRECHEN',
    'firmware.cancelling': 'Wird abgebrochen...',
    'firmware.back': 'ZURÜCK',
    'firmware.connecting': 'Verbindung zum Gerät wird hergestellt...',
    'firmware.backingUp': 'Sicherung wird erstellt...',
    'firmware.flashingBtl': 'Bootloader wird geschrieben...',
    'firmware.enteringBootloader': 'Bootloader-Modus wird gestartet...',
    'firmware.waitingBootloader': 'Warte auf den Bootloader...',
    'firmware.flashingFw': 'Firmware wird geschrieben...',
    'firmware.waitingReboot': 'Warte auf den Neustart des Geräts...',
    'firmware.restoring': 'Einstellungen werden wiederhergestellt...',
    'firmware.restoreRetrying': 'Verbindung abgebrochen — neue Verbindung, um die Einstellungen wiederherzustellen...',
    'firmware.restoreStep': 'Einstellungen werden wiederhergestellt... {{step}}',
    'firmware.verifying': 'Wiederhergestellte Einstellungen werden geprüft...',
    'firmware.verifyingStep': 'Wiederhergestellte Einstellungen werden geprüft... {{step}}',
    'firmware.eta': 'noch etwa {{time}}',
    'firmware.descBoth': 'Bootloader- und Firmware-Update',
    'firmware.descBtl': 'Bootloader-Update (.btl)',
    'firmware.descFw': 'Firmware-Update (.dsp)',
    'firmware.installed': 'Installiert: v{{version}}',
    'firmware.downgradeNote':
      'Die gewählte Firmware v{{version}} ist älter als die installierte v{{installed}} — dieses Update wäre ein Downgrade.',
    'firmware.skip': 'Sicherung und Wiederherstellung überspringen',
    'firmware.skipHint': 'Schreibt nur die Firmware — die vorhandenen DSP-Einstellungen bleiben nicht erhalten.',
    'firmware.deviceConnected': 'DSP verbunden',
    'firmware.deviceMissing': 'Kein DSP gefunden — ist das Gerät eingeschaltet?',
    'firmware.recoveryTitle': 'Wiederherstellungsmodus',
    'firmware.recoveryTitleNoBackup': 'Wiederherstellungsmodus · keine Sicherung möglich',
    'firmware.recoveryText':
      'Das Gerät ist im Bootloader-/Wiederherstellungsmodus — FLASHEN installiert die Firmware; die Sicherung des unterbrochenen Updates bleibt erhalten und kann danach wiederhergestellt werden',
    'firmware.recoveryTextNoBackup':
      'Das Gerät ist im Bootloader-/Wiederherstellungsmodus — beim Flashen entfallen Sicherung und Wiederherstellung',
    'firmware.confirmTitle': 'FIRMWARE-UPDATE STARTEN?',
    'firmware.confirmTitleNoBackup': 'UPDATE OHNE SICHERUNG?',
    'firmware.confirmInstalled': 'INSTALLIERT',
    'firmware.confirmNew': 'NEU',
    'firmware.older': 'älter',
    'firmware.withoutBackupTitle': 'Ohne Sicherung',
    'firmware.withoutBackupText':
      'Das Update löscht jedes Preset sowie EQ, Frequenzweichen, Laufzeiten und Routing des Verstärkers. Sie werden danach nicht wiederhergestellt.',
    'firmware.downgradeTitle': 'Downgrade',
    'firmware.downgradeText':
      'Die gewählte Firmware ist älter als die installierte. Fahren Sie nur fort, wenn das beabsichtigt ist.',
    'firmware.keepPower': 'Trennen Sie während des Updates weder die Stromversorgung noch das USB-Kabel.',
    'firmware.ifStops': 'Falls das Update stehen bleibt: Kabel gesteckt lassen und erneut FLASHEN klicken.',
    'firmware.backupStays': 'Die Sicherung der Einstellungen bleibt sicher auf diesem Computer.',
    'firmware.startUpdate': 'UPDATE STARTEN',
    'firmware.flashAnyway': 'TROTZDEM FLASHEN',
    'firmware.flashWithoutBackup': 'Ohne Sicherung flashen',
    'firmware.backupFailedTitle': 'Sicherung fehlgeschlagen',
    'firmware.backupFailedText':
      'Die DSP-Einstellungen konnten nicht gesichert werden. Wenn Sie fortfahren, gehen nach dem Firmware-Update alle Einstellungen (EQ, Frequenzweichen, Laufzeiten, Routing) verloren.',
    'firmware.notStored': 'Die Sicherung konnte nicht auf die Festplatte geschrieben werden',
    'firmware.success': 'Update erfolgreich',
    'firmware.restorePendingNote':
      'Die Firmware läuft wieder. Die Einstellungen des unterbrochenen Updates sind noch nicht wiederhergestellt — klicken Sie auf Erneut wiederherstellen, um Ihre Sicherung zurückzuschreiben. Auch ein erneutes Flashen dieses Geräts behält die Sicherung und stellt sie danach wieder her.',
    'firmware.verified':
      'Einstellungen geprüft: {{presets}} Preset(s) und die globalen Einstellungen des Verstärkers stimmen mit der Sicherung überein.',
    'firmware.otherAmp':
      'Die Sicherung stammt von einem anderen Verstärker (Seriennummer {{from}}, dieser Verstärker hat {{to}}); Identitätsfelder werden nicht verglichen.',
    'firmware.runtimeInfo':
      '({{count}} Laufzeitwert(e) wie Lautstärke oder Stummschaltung weichen ab; das ist nach dem Neustart zu erwarten.)',
    'firmware.verifyFailed':
      'Die Einstellungen wurden wiederhergestellt, aber der Verstärker konnte zur Prüfung nicht zurückgelesen werden: {{error}}',
    'firmware.transferInterrupted':
      'Die Firmware-Übertragung wurde unterbrochen — das Gerät hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Klicken Sie auf FLASHEN, um das Update abzuschließen. Ziehen oder bewegen Sie das USB-Kabel beim Flashen nicht.',
    'firmware.keptBackupNote':
      'Ihre Sicherung bleibt erhalten — sobald die Firmware wieder läuft, klicken Sie auf Erneut wiederherstellen.',
    'firmware.restoreLostConnection':
      'Firmware aktualisiert, aber die DSP-Verbindung brach ab, bevor die Einstellungen wiederhergestellt werden konnten. Ihre Sicherung ist unten gespeichert — klicken Sie auf Erneut wiederherstellen oder importieren Sie sie später.',
    'firmware.cancelledDuringFlash':
      'Update während des Flashens abgebrochen — das Gerät hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Klicken Sie auf FLASHEN, um das Update abzuschließen; ein Abstecken macht das Gerät nicht wieder funktionsfähig.',
    'firmware.cancelledAfterFlash':
      'Update nach dem Flashen abgebrochen — die neue Firmware ist installiert, aber Ihre Einstellungen wurden nicht (vollständig) wiederhergestellt. Importieren Sie die Sicherung unten von Hand.',
    'firmware.restoreFailed':
      'Firmware aktualisiert, aber die Einstellungen konnten nicht wiederhergestellt werden: {{error}}',
    'firmware.restoreMismatch':
      'Firmware aktualisiert und Einstellungen wiederhergestellt, aber {{count}} Einstellung(en) im Verstärker weichen von der Sicherung ab ({{presets}} von {{total}} Preset(s) stimmen überein):',
    'firmware.mismatchMore': '…und {{count}} weitere',
    'firmware.mismatchHint':
      'Klicken Sie auf Erneut wiederherstellen, um die Sicherung noch einmal zu schreiben, oder importieren Sie die Sicherungsdatei unten von Hand.',
    'firmware.stuckInBootloader':
      'Das Gerät hat die neue Firmware nicht gestartet — es ist noch im Bootloader-Modus. Flashen Sie die Firmware erneut; Ihre Sicherung liegt sicher auf der Festplatte.',
    'firmware.notReenumerated':
      'Das Gerät hat sich nach dem Flashen nicht neu angemeldet — prüfen Sie, ob die neue Firmware läuft, bevor Sie sich darauf verlassen.',
    'firmware.bootloaderEntryFailed':
      'Das Gerät ist nicht in den Bootloader-Modus gewechselt (es läuft noch seine Firmware) — es wurden keine Daten geändert. Bitte versuchen Sie es erneut.',
    'firmware.reconnectFailed': 'Das Gerät hat sich nach dem Start des Bootloaders nicht wieder gemeldet',
    'firmware.restoreReconnectFailed':
      'Nach dem Flashen kam keine Verbindung zum Gerät zustande — die Einstellungen wurden nicht wiederhergestellt. Verbinden Sie es neu und importieren Sie die Sicherung von Hand.',
    'firmware.restoreOtherDevice':
      'Der angeschlossene Verstärker ist nicht der Verstärker der Sicherung — die Einstellungen wurden nicht wiederhergestellt.',
    'firmware.btlSkippedInRecovery':
      'Der Bootloader-Teil wurde übersprungen: Das Gerät ist im Wiederherstellungsmodus. Flashen Sie erneut, sobald das Gerät gestartet ist, um auch den Bootloader zu aktualisieren.',
    'firmware.versionMismatchWarning':
      'Erwartet war Firmware {{expected}}, das Gerät meldet nach dem Update aber {{actual}}. Das Flashen hat womöglich nicht gewirkt — bitte prüfen Sie das, bevor Sie sich auf das Gerät verlassen.',
    'firmware.retryRestore': 'Erneut wiederherstellen',
    'firmware.retryFlashFirst':
      'Verfügbar, sobald das Gerät wieder seine Firmware ausführt — klicken Sie zuerst auf FLASHEN.',
    'firmware.retryConnect': 'Schließen Sie das Gerät an, um Ihre Einstellungen wiederherzustellen.',
    'firmware.backupSavedAt': 'Sicherung der Einstellungen gespeichert unter',
    'firmware.copy': 'Kopieren',
    'firmware.copied': 'Kopiert',
    'firmware.closeRefused': 'Ein Firmware-Update läuft. Das Fenster bleibt offen, bis es abgeschlossen ist.',
    'firmware.leaveWarning':
      'Ein Firmware-Update läuft. Wenn Sie jetzt gehen, kann der Verstärker ohne Firmware bleiben.',
    'firmware.peerBlocked':
      'Ein anderes Tuning-Programm ist verbunden ({{labels}}). Das Firmware-Update ist gesperrt, bis es getrennt ist.',
    'firmware.updateFailed': 'Update fehlgeschlagen',
    'firmware.noImage': 'Wählen Sie zuerst eine Firmware-Datei.',
    'firmware.noDevice': 'Schließen Sie zuerst den Verstärker per USB an.',
    'firmware.fileErr.tooSmall': 'Diese Datei ist zu klein für ein QZ-Firmware-Image.',
    'firmware.fileErr.tooLarge':
      'Diese Datei ist zu groß für ein QZ-Firmware-Image ({{sizeKb}} KB, höchstens {{maxKb}} KB).',
    'firmware.fileErr.notQzImage':
      'Dies ist kein QZ-Firmware-Image: Der Anfang der Datei (ihre Vektortabelle) ist ungültig. Wählen Sie die .dsp-Datei eines Release.',
    'firmware.fileErr.intelHex':
      'Intel-HEX-Dateien können nicht geflasht werden. Wählen Sie die binäre .dsp-Firmware-Datei.',
    'firmware.fileErr.unsupportedType':
      'Nicht unterstützter Dateityp {{ext}}. Wählen Sie eine .dsp-, .btl- oder .zip-Datei.',
    'firmware.fileErr.noType': 'Diese Datei hat keinen Dateityp. Wählen Sie eine .dsp-, .btl- oder .zip-Datei.',
    'firmware.fileErr.zipMultipleFirmware':
      'Das ZIP enthält mehr als ein QZ-Firmware-Image: {{files}}. Wählen Sie ein ZIP mit nur einem.',
    'firmware.fileErr.zipMultipleBootloader':
      'Das ZIP enthält mehr als ein QZ-Bootloader-Image: {{files}}. Wählen Sie ein ZIP mit nur einem.',
    'firmware.fileErr.zipEmpty':
      'Das ZIP enthält weder eine Firmware-Datei (.dsp, .bin, .fw) noch eine Bootloader-Datei (.btl).',
    'morvikFw.subtitle': 'MCU-UPDATE',
    'morvikFw.backupNote':
      'Sichern Sie zuerst Ihre aktuellen Einstellungen. Ein MCU-Update kann Einstellungen löschen. Exportieren Sie sie in eine Datei; nach dem Update laden Sie die Datei mit IMPORT im Dateimanager zurück. Die Speicher A und B sind nicht in der Datei, nur die aktuelle Einstellung.',
    'morvikFw.export': 'Einstellungen exportieren',
    'morvikFw.exporting': 'Wird exportiert…',
    'morvikFw.exported': 'Einstellungen exportiert.',
    'morvikFw.exportFailed': 'Export fehlgeschlagen: {{error}}',
    'morvikFw.manualHint':
      'Der ganze Ablauf samt Update-Passwort steht im Handbuch: ZUNOs gedruckte MCU-Update-Anleitung (Morvik_S2_MCU_Update_Android.pdf / Morvik_S2_MCU_Update_Apple.pdf).',
    'morvikFw.device': 'Gerät',
    'morvikFw.connected': 'verbunden',
    'morvikFw.connectedMcu': 'verbunden · MCU {{v}}',
    'morvikFw.notConnected': 'nicht verbunden',
    'morvikFw.release': 'Release',
    'morvikFw.checking': 'wird geprüft…',
    'morvikFw.available': 'v{{v}} verfügbar',
    'morvikFw.checkFailed': 'Prüfung nicht möglich',
    'morvikFw.upToDate': 'aktuell',
    'morvikFw.useRelease': 'v{{v}} verwenden',
    'morvikFw.loading': 'Wird geladen…',
    'morvikFw.releaseGone': 'Das Release ist nicht mehr im Zwischenspeicher — prüfen Sie erneut.',
    'morvikFw.image': 'Image',
    'morvikFw.noneSelected': 'keins gewählt',
    'morvikFw.progress': 'Fortschritt',
    'morvikFw.selectImage': 'Image wählen…',
    'morvikFw.flash': 'Flashen',
    'morvikFw.abort': 'Abbrechen',
    'morvikFw.unknown': '(unbekannt)',
    'morvikFw.confirmTitle': 'MCU-Firmware flashen?',
    'morvikFw.confirmText':
      '{{file}} ({{bytes}} B, {{chunks}} Blöcke) wird in die MCU des Verstärkers geschrieben und ersetzt Firmware {{current}}.',
    'morvikFw.confirmWarning':
      'Das lässt sich nicht rückgängig machen, es gibt kein Zurück. Bricht die Übertragung ab — Strom, WLAN oder das Schließen der App —, bleibt der Verstärker im Update-Modus und wartet. Starten Sie das Update einfach erneut und trennen Sie nicht den Strom. Erst wenn auch ein zweiter Versuch scheitert, trennen Sie den Verstärker kurz vom Strom und schreiben erneut. Starten Sie nur, wenn Sie ihn bis zum Ende in Ruhe lassen können.',
    'morvikFw.flashingNote':
      'Lassen Sie den Verstärker eingeschaltet und bleiben Sie in seinem WLAN. Bricht die Übertragung ab, bleibt er im Update-Modus und wartet: Starten Sie das Update einfach erneut. Erst wenn auch ein zweiter Versuch scheitert, trennen Sie ihn kurz vom Strom.',
    'morvikFw.doneNote':
      'Image übertragen. Der Verstärker schreibt es jetzt und startet von selbst neu; das dauert etwa 20 bis 30 Sekunden. Verbinden Sie sich danach neu und prüfen Sie alle Einstellungen, bevor Sie wieder Musik darüber spielen.',
    'morvikFw.lightsPending':
      'Das Update löscht die LED-Farben und schaltet die Fernbedienung ab. Beides wurde gesichert und wird zurückgeschrieben, sobald der Verstärker wieder antwortet.',
    'morvikFw.restored': 'Wiederhergestellt: {{list}}',
    'morvikFw.notRestored': 'Nicht wiederhergestellt: {{list}}',
  },
});
