/** Texts of the firmware update pages: the QZ update with backup, flash, restore and verification, the Morvik MCU update, and the unsaved-preset guard. */
import { defineTexts } from '@/i18n/table';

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
    'app.backup.unsaved.bodyLeave':
      'This ends the session with the amplifier. Unsaved changes to preset {{n}} are lost.',
    'app.backup.unsaved.choicesLeave':
      'SAVE stores preset {{n}} on the amplifier and then ends the session. DISCARD ends it without the changes; they are lost.',
    'backup.unsaved.saving': 'Saving preset {{n}}…',
    'firmware.title': 'FIRMWARE',
    'firmware.heading': 'UPDATE',
    'firmware.unavailable': 'UNAVAILABLE',
    'app.firmware.chooseDevice': 'WHICH DEVICE?',
    'app.firmware.demoDevice':
      'The demo amplifier is simulated and has no firmware to update. Connect a real amplifier by USB to update it.',
    'app.firmware.chooseDeviceText': 'Choose the kind of device whose firmware you want to update.',
    'firmware.unavailableMsg':
      'This device does not use the xmodem bootloader flow this page implements. A family-specific update path will land in a later phase.',
    'app.firmware.menu': 'FIRMWARE',
    'firmware.selectFile': 'SELECT FILE',
    'firmware.flash': 'FLASH',
    'app.firmware.cancel': 'CANCEL',
    'firmware.cancelling': 'Cancelling...',
    'firmware.back': 'BACK',
    'firmware.connecting': 'Connecting to device...',
    'firmware.backingUp': 'Creating backup...',
    'firmware.flashingBootloader': 'Flashing bootloader...',
    'firmware.enteringBootloader': 'Entering bootloader mode...',
    'firmware.waitingBootloader': 'Waiting for bootloader...',
    'firmware.flashingFirmware': 'Flashing firmware...',
    'firmware.waitingReboot': 'Waiting for device to reboot...',
    'firmware.restoring': 'Restoring settings...',
    'firmware.restoreRetrying': 'Connection dropped — reconnecting to restore settings...',
    'app.firmware.restoreStep': 'Restoring settings... {{step}}',
    'firmware.verifying': 'Verifying restored settings...',
    'app.firmware.verifyingStep': 'Verifying restored settings... {{step}}',
    'app.firmware.eta': 'about {{time}} left',
    'firmware.descBoth': 'Bootloader + Firmware update',
    'firmware.descBootloader': 'Bootloader update (.btl)',
    'firmware.descFirmware': 'Firmware update (.dsp)',
    'firmware.installed': 'Installed: v{{version}}',
    'firmware.downgradeNote':
      'The selected firmware v{{version}} is older than the installed v{{installed}} — this update would be a downgrade.',
    'firmware.skipBackupRestore': 'Skip backup & restore',
    'firmware.skipBackupRestoreHint': 'Flashes firmware only — existing DSP settings are not preserved.',
    'firmware.deviceFound': 'DSP connected',
    'firmware.noDeviceFound': 'No DSP found — make sure device is powered on',
    'firmware.recoveryHeading': 'Recovery mode',
    'firmware.confirmNoBackupState': 'Recovery mode · no backup possible',
    'firmware.recoveryHeadingKept':
      'Device is in bootloader/recovery mode — FLASH installs the firmware; the settings backup of the interrupted update is kept and can be restored afterwards',
    'firmware.confirmNoBackupMsg': 'Device is in bootloader/recovery mode — flashing will skip backup & restore',
    'firmware.confirmTitle': 'START THE FIRMWARE UPDATE?',
    'firmware.confirmNoBackupTitle': 'UPDATE WITHOUT A BACKUP?',
    'firmware.installedVersion': 'INSTALLED',
    'firmware.newImage': 'NEW',
    'firmware.older': 'older',
    'app.firmware.withoutBackupTitle': 'Without backup',
    'app.firmware.withoutBackupText':
      "The update erases every preset and the amp's EQ, crossovers, delays and routing. They are not restored afterwards.",
    'firmware.downgradeState': 'Downgrade',
    'firmware.downgradeConfirmMsg':
      'The selected firmware is older than the installed one. Only continue if that is intended.',
    'app.firmware.keepPower': 'Do not disconnect power or the USB cable during the update.',
    'app.firmware.ifStops': 'If the update stops: leave the cable plugged in and click FLASH again.',
    'firmware.confirmBackupStays': 'The settings backup stays safe on this computer.',
    'firmware.confirmYes': 'START UPDATE',
    'firmware.flashAnyway': 'FLASH ANYWAY',
    'firmware.flashWithoutBackup': 'Flash Without Backup',
    'firmware.backupFailedTitle': 'Backup Failed',
    'firmware.backupFailedMsg':
      'Could not create a backup of your DSP settings. If you continue, all settings (EQ, crossovers, delays, routing) will be lost after the firmware update.',
    'app.firmware.notStored': 'The backup could not be written to disk',
    'firmware.success': 'Update successful',
    'firmware.restorePendingAfterRecovery':
      'The firmware is running again. The settings of the interrupted update are not restored yet — click Retry restore to write your backup back. Flashing this device again also keeps the backup and restores it after the flash.',
    'firmware.verified':
      'Settings verified: {{presets}} preset(s) and the global settings on the amp match the backup.',
    'firmware.verifiedOtherAmp':
      'The backup was made on another amp (serial {{from}}, this amp is {{to}}); identity fields are not compared.',
    'firmware.verifiedInfo':
      '({{count}} runtime value(s) such as volume or mute differ, which is expected after the reboot.)',
    'firmware.verifyFailed': 'Settings were restored, but the amp could not be read back to verify them: {{error}}',
    'firmware.flashInterrupted':
      'The firmware transfer was interrupted — the device now has NO firmware and is waiting in recovery mode. Click FLASH to complete the update. Do not unplug or move the USB cable while flashing.',
    'firmware.restoreKeptForRecovery':
      'Your settings backup is kept — once the firmware runs again, click Retry restore.',
    'firmware.restoreFailedLostConnection':
      'Firmware updated, but the DSP connection dropped before settings could be restored. Your backup is saved below — click Retry restore or import it later.',
    'firmware.cancelledMidFlash':
      'Update cancelled during flashing — the device now has NO firmware and is waiting in recovery mode. Click FLASH to complete the update; do not unplug the device expecting it to work.',
    'firmware.cancelledAfterFlash':
      'Update cancelled after flashing — the new firmware is installed, but your settings were not (fully) restored. Import the backup below manually.',
    'app.firmware.restoreFailed': 'Firmware updated, but settings could not be restored: {{error}}',
    'firmware.restoreMismatchTitle':
      'Firmware updated and settings restored, but {{count}} setting(s) on the amp differ from the backup ({{presets}} of {{total}} preset(s) match):',
    'firmware.restoreMismatchMore': '…and {{count}} more',
    'firmware.restoreMismatchHint':
      'Click Retry restore to write the backup again, or import the backup file below manually.',
    'firmware.stuckInBootloader':
      'The device did not boot the new firmware — it is still in bootloader mode. Flash the firmware again; your settings backup is safe on disk.',
    'firmware.bootVerifyFailed':
      'The device did not re-enumerate after flashing — verify it is running the new firmware before relying on it.',
    'firmware.bootloaderEntryFailed':
      'The device did not enter bootloader mode (it is still running its firmware) — no data was changed. Please try again.',
    'firmware.reconnectFailed': 'Device did not reconnect after bootloader entry',
    'firmware.restoreReconnectFailed':
      'Could not reconnect to device after flashing — settings were not restored. Reconnect and import the backup manually.',
    'app.firmware.restoreOtherDevice': 'The connected amp is not the amp of the backup — settings were not restored.',
    'firmware.btlSkippedInRecovery':
      'The bootloader part was skipped: the device is in recovery mode. Flash it again after the device boots to also update the bootloader.',
    'firmware.versionMismatchWarning':
      'Expected firmware {{expected}} but the device reports {{actual}} after the update. The flash may not have applied — please verify before relying on this device.',
    'firmware.retryRestore': 'Retry restore',
    'firmware.retryRestoreNeedsFirmware': 'Available once the device runs its firmware again — click FLASH first.',
    'firmware.retryRestoreNeedsDevice': 'Connect the device to restore your settings.',
    'firmware.backupSavedAt': 'Settings backup saved at',
    'firmware.copyPath': 'Copy',
    'firmware.copied': 'Copied',
    'app.firmware.closeRefused': 'A firmware update is running. The window stays open until it has finished.',
    'app.firmware.leaveWarning': 'A firmware update is running. Leaving now can leave the amplifier without firmware.',
    'app.firmware.peerBlocked':
      'Another tuner is connected ({{labels}}). Firmware update is blocked until they disconnect.',
    'firmware.error': 'Update failed',
    'app.firmware.noImage': 'Select a firmware file first.',
    'app.firmware.noDevice': 'Connect the amplifier by USB first.',
    'app.firmware.checkingPeers': 'Checking for other connected tuners…',
    'firmware.downloadLatest': 'GET LATEST',
    'firmware.downloadLatestBusy': 'DOWNLOADING...',
    'firmware.downloadLatestFailed': 'Download failed: {{msg}}',
    'firmware.downloadLatestEmpty': 'No firmware is published for this device.',
    'app.firmware.noCatalogue': 'No firmware catalogue is configured in this build.',
    'firmware.requiredHint':
      'This app opens the amplifier only with firmware {{version}} or newer. The update is selected.',
    'firmware.cachedStableReady': '{{channel}} firmware v{{version}} is already downloaded and can be flashed offline.',
    'firmware.alreadyCurrent': 'Installed firmware v{{version}} is up to date.',
    'firmware.remoteShortcutHint': 'for remote firmware',
    'app.firmware.keyCtrl': 'Ctrl',
    'app.firmware.keyShift': 'Shift',
    'firmware.remoteTitle': 'Remote firmware',
    'firmware.remoteOffline': 'OFFLINE · using cached manifest',
    'firmware.remoteOnline': 'ONLINE',
    'app.firmware.remote.close': 'Close',
    'app.firmware.remote.closeButton': 'Close',
    'firmware.refresh': 'Refresh',
    'firmware.refreshing': 'Refreshing…',
    'firmware.remoteRefreshHint': 'Fetch the latest manifest from the server',
    'firmware.remoteManifestError': 'Manifest error',
    'firmware.remoteAvailable': 'Available',
    'firmware.remoteFetchedAt': 'fetched {{when}}',
    'app.firmware.remote.cachedCopy': 'cached copy',
    'firmware.remoteLoading': 'Loading manifest…',
    'firmware.remoteEmptyPp': 'No QZ firmware published on {{channel}}.',
    'app.firmware.remote.channelLegacy': 'Internal (legacy)',
    'firmware.remoteIsBundle': 'ZIP BUNDLE',
    'firmware.remoteHasBootloader': '+ bootloader',
    'firmware.remoteCached': 'CACHED',
    'firmware.remoteGuiUpdateRequired': 'GUI UPDATE REQUIRED',
    'firmware.remoteDownload': 'DOWNLOAD',
    'firmware.remoteDownloading': 'Downloading…',
    'firmware.remoteDownloadingZip': 'Downloading bundle…',
    'firmware.remoteDownloadingBl': 'Downloading bootloader…',
    'firmware.remoteUse': 'USE',
    'firmware.remoteReDownload': 'Re-download and use',
    'firmware.remoteDelete': 'Delete from cache',
    'firmware.remoteCachedTitle': 'Currently cached',
    'app.firmware.remote.availableOffline': 'available offline',
    'firmware.remoteNoCache': 'No firmware downloaded yet.',
    'firmware.remoteCachedAt': 'cached {{when}}',
    'firmware.remoteFooterHint': "Downloads are kept in this app's data folder and stay available offline.",
    'firmware.fileErr.tooSmall': 'This file is too small to be a QZ firmware image.',
    'firmware.fileErr.tooLarge':
      'This file is too large to be a QZ firmware image ({{sizeKb}} KB, at most {{maxKb}} KB).',
    'firmware.fileErr.notPpImage':
      'This is not a QZ firmware image: the start of the file (its vector table) is invalid. Pick the .dsp file of a release.',
    'firmware.fileErr.intelHex': 'Intel HEX files cannot be flashed. Pick the binary .dsp firmware file.',
    'firmware.fileErr.unsupportedType': 'Unsupported file type {{ext}}. Pick a .dsp, .bin, .fw, .btl or .zip file.',
    'firmware.fileErr.noType': 'This file has no file type. Pick a .dsp, .bin, .fw, .btl or .zip file.',
    'firmware.fileErr.zipMultipleFirmware':
      'The ZIP contains more than one QZ firmware image: {{files}}. Pick a ZIP with a single one.',
    'firmware.fileErr.zipMultipleBootloader':
      'The ZIP contains more than one QZ bootloader image: {{files}}. Pick a ZIP with a single one.',
    'firmware.fileErr.zipEmpty':
      'The ZIP contains neither a firmware file (.dsp, .bin, .fw) nor a bootloader file (.btl).',
    'morvikUpdate.title': 'MCU UPDATE',
    'morvikUpdate.backupWarning':
      'Back up your current settings first. An MCU update can lose settings. Export them to a file; after the update you can load the file back with IMPORT in the file manager. Memories A and B are not in the file, only what is set right now.',
    'morvikUpdate.backupExport': 'Export settings',
    'morvikUpdate.backupExporting': 'Exporting…',
    'morvikUpdate.backupDone': 'Settings exported.',
    'morvikUpdate.backupFailed': 'Export failed: {{error}}',
    'morvikUpdate.manualHint':
      "The whole procedure, including the update password, is described in the manual: ZUNO's printed MCU update instructions (Morvik_S2_MCU_Update_Android.pdf / Morvik_S2_MCU_Update_Apple.pdf).",
    'morvikUpdate.device': 'Device',
    'morvikUpdate.connected': 'connected',
    'app.morvikFw.connectedMcu': 'connected · MCU {{v}}',
    'morvikUpdate.disconnected': 'not connected',
    'morvikUpdate.release': 'Release',
    'morvikUpdate.checking': 'checking…',
    'morvikUpdate.updateAvailable': 'v{{v}} available',
    'morvikUpdate.checkFailed': 'could not check',
    'morvikUpdate.upToDate': 'up to date',
    'morvikUpdate.useRelease': 'Use v{{v}}',
    'morvikUpdate.loading': 'Loading…',
    'app.morvikFw.releaseGone': 'The release is no longer in the cache — check again.',
    'morvikUpdate.image': 'Image',
    'morvikUpdate.noImage': 'none selected',
    'morvikUpdate.progress': 'Progress',
    'morvikUpdate.pick': 'Select image…',
    'morvikUpdate.flash': 'Flash',
    'morvikUpdate.abort': 'Abort',
    'morvikUpdate.unknown': '(unknown)',
    'app.morvikFw.tooLarge':
      'The image is {{bytes}} B: more than the {{max}} B (65,536 chunks of 128 B) that the transfer can number. It is not flashed.',
    'app.morvikFw.unlistedWarning':
      'This image is not in the release list. Flash it only if you know where it comes from and its SHA-256 is the one you expect.',
    'app.firmware.image.sha256': 'SHA-256: {{hash}}',
    'app.firmware.image.listed': 'Matches release v{{version}} ({{channel}}) of the release list.',
    'app.firmware.image.mismatch':
      'Does not match release v{{version}} of the release list (expected SHA-256 {{expected}}).',
    'app.firmware.image.unlisted': 'Not in the release list.',
    'app.firmware.image.noList': 'No release list to compare with.',
    'app.firmware.image.refused':
      'The image claims release v{{version}} but differs from it (expected SHA-256 {{expected}}). It is not flashed.',
    'app.firmware.boot.otherAmp':
      'Another amp answered after the flash (serial {{found}}, the flashed amp is {{expected}}). Check which amp is connected and that it runs the new firmware.',
    'morvikUpdate.confirmTitle': 'Flash MCU firmware?',
    'morvikUpdate.confirmBody':
      "{{file}} ({{bytes}} B, {{chunks}} chunks) will be written to the amp's MCU, replacing firmware {{current}}.",
    'morvikUpdate.confirmWarning':
      "This cannot be undone and there is no rollback. If the transfer is interrupted — power, WiFi, or the app closing — the amp stays in update mode and waits. Just start the update again and do not cut its power. Only if a second attempt fails too, cut the amp's power briefly and write it again. Do not start this unless you can leave it alone until it finishes.",
    'morvikUpdate.inFlight':
      'Keep the amp powered and stay on its WiFi network. If the transfer is interrupted, the amp stays in update mode and waits: just start the update again. Only if a second attempt fails too, cut its power briefly.',
    'morvikUpdate.done':
      'Image transferred. The amp now writes it and restarts on its own, which takes about 20 to 30 seconds. Reconnect afterwards, and check all of its settings before you play music through it again.',
    'morvikUpdate.restorePending':
      'The update clears the LED colours and switches the remote control off. Both were saved and will be written back as soon as the amp answers again.',
    'morvikUpdate.restoreDone': 'Restored: {{list}}',
    'morvikUpdate.restoreFailed': 'Could not restore: {{list}}',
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
    'app.backup.unsaved.bodyLeave':
      'Damit endet die Sitzung mit dem Verstärker. Nicht gespeicherte Änderungen an Preset {{n}} gehen verloren.',
    'app.backup.unsaved.choicesLeave':
      'SPEICHERN legt Preset {{n}} im Verstärker ab und beendet dann die Sitzung. VERWERFEN beendet sie ohne die Änderungen; sie gehen verloren.',
    'backup.unsaved.saving': 'Preset {{n}} wird gespeichert…',
    'firmware.title': 'FIRMWARE',
    'firmware.heading': 'UPDATE',
    'firmware.unavailable': 'NICHT VERFÜGBAR',
    'app.firmware.chooseDevice': 'WELCHES GERÄT?',
    'app.firmware.demoDevice':
      'Der Demo-Verstärker ist simuliert und hat keine Firmware zum Aktualisieren. Schließen Sie einen echten Verstärker per USB an, um ihn zu aktualisieren.',
    'app.firmware.chooseDeviceText': 'Wählen Sie die Art des Geräts, dessen Firmware Sie aktualisieren möchten.',
    'firmware.unavailableMsg':
      'Dieses Gerät nutzt nicht den XMODEM-Bootloader-Ablauf dieser Seite. Ein eigener Update-Weg für diese Gerätefamilie folgt in einer späteren Phase.',
    'app.firmware.menu': 'FIRMWARE',
    'firmware.selectFile': 'DATEI WÄHLEN',
    'firmware.flash': 'FLASHEN',
    'app.firmware.cancel': 'ABBRECHEN',
    'firmware.cancelling': 'Wird abgebrochen...',
    'firmware.back': 'ZURÜCK',
    'firmware.connecting': 'Verbindung zum Gerät wird hergestellt...',
    'firmware.backingUp': 'Sicherung wird erstellt...',
    'firmware.flashingBootloader': 'Bootloader wird geschrieben...',
    'firmware.enteringBootloader': 'Bootloader-Modus wird gestartet...',
    'firmware.waitingBootloader': 'Warte auf den Bootloader...',
    'firmware.flashingFirmware': 'Firmware wird geschrieben...',
    'firmware.waitingReboot': 'Warte auf den Neustart des Geräts...',
    'firmware.restoring': 'Einstellungen werden wiederhergestellt...',
    'firmware.restoreRetrying': 'Verbindung abgebrochen — neue Verbindung, um die Einstellungen wiederherzustellen...',
    'app.firmware.restoreStep': 'Einstellungen werden wiederhergestellt... {{step}}',
    'firmware.verifying': 'Wiederhergestellte Einstellungen werden geprüft...',
    'app.firmware.verifyingStep': 'Wiederhergestellte Einstellungen werden geprüft... {{step}}',
    'app.firmware.eta': 'noch etwa {{time}}',
    'firmware.descBoth': 'Bootloader- und Firmware-Update',
    'firmware.descBootloader': 'Bootloader-Update (.btl)',
    'firmware.descFirmware': 'Firmware-Update (.dsp)',
    'firmware.installed': 'Installiert: v{{version}}',
    'firmware.downgradeNote':
      'Die gewählte Firmware v{{version}} ist älter als die installierte v{{installed}} — dieses Update wäre ein Downgrade.',
    'firmware.skipBackupRestore': 'Sicherung und Wiederherstellung überspringen',
    'firmware.skipBackupRestoreHint':
      'Schreibt nur die Firmware — die vorhandenen DSP-Einstellungen bleiben nicht erhalten.',
    'firmware.deviceFound': 'DSP verbunden',
    'firmware.noDeviceFound': 'Kein DSP gefunden — ist das Gerät eingeschaltet?',
    'firmware.recoveryHeading': 'Wiederherstellungsmodus',
    'firmware.confirmNoBackupState': 'Wiederherstellungsmodus · keine Sicherung möglich',
    'firmware.recoveryHeadingKept':
      'Das Gerät ist im Bootloader-/Wiederherstellungsmodus — FLASHEN installiert die Firmware; die Sicherung des unterbrochenen Updates bleibt erhalten und kann danach wiederhergestellt werden',
    'firmware.confirmNoBackupMsg':
      'Das Gerät ist im Bootloader-/Wiederherstellungsmodus — beim Flashen entfallen Sicherung und Wiederherstellung',
    'firmware.confirmTitle': 'FIRMWARE-UPDATE STARTEN?',
    'firmware.confirmNoBackupTitle': 'UPDATE OHNE SICHERUNG?',
    'firmware.installedVersion': 'INSTALLIERT',
    'firmware.newImage': 'NEU',
    'firmware.older': 'älter',
    'app.firmware.withoutBackupTitle': 'Ohne Sicherung',
    'app.firmware.withoutBackupText':
      'Das Update löscht jedes Preset sowie EQ, Frequenzweichen, Laufzeiten und Routing des Verstärkers. Sie werden danach nicht wiederhergestellt.',
    'firmware.downgradeState': 'Downgrade',
    'firmware.downgradeConfirmMsg':
      'Die gewählte Firmware ist älter als die installierte. Fahren Sie nur fort, wenn das beabsichtigt ist.',
    'app.firmware.keepPower': 'Trennen Sie während des Updates weder die Stromversorgung noch das USB-Kabel.',
    'app.firmware.ifStops': 'Falls das Update stehen bleibt: Kabel gesteckt lassen und erneut FLASHEN klicken.',
    'firmware.confirmBackupStays': 'Die Sicherung der Einstellungen bleibt sicher auf diesem Computer.',
    'firmware.confirmYes': 'UPDATE STARTEN',
    'firmware.flashAnyway': 'TROTZDEM FLASHEN',
    'firmware.flashWithoutBackup': 'Ohne Sicherung flashen',
    'firmware.backupFailedTitle': 'Sicherung fehlgeschlagen',
    'firmware.backupFailedMsg':
      'Die DSP-Einstellungen konnten nicht gesichert werden. Wenn Sie fortfahren, gehen nach dem Firmware-Update alle Einstellungen (EQ, Frequenzweichen, Laufzeiten, Routing) verloren.',
    'app.firmware.notStored': 'Die Sicherung konnte nicht auf die Festplatte geschrieben werden',
    'firmware.success': 'Update erfolgreich',
    'firmware.restorePendingAfterRecovery':
      'Die Firmware läuft wieder. Die Einstellungen des unterbrochenen Updates sind noch nicht wiederhergestellt — klicken Sie auf Erneut wiederherstellen, um Ihre Sicherung zurückzuschreiben. Auch ein erneutes Flashen dieses Geräts behält die Sicherung und stellt sie danach wieder her.',
    'firmware.verified':
      'Einstellungen geprüft: {{presets}} Preset(s) und die globalen Einstellungen des Verstärkers stimmen mit der Sicherung überein.',
    'firmware.verifiedOtherAmp':
      'Die Sicherung stammt von einem anderen Verstärker (Seriennummer {{from}}, dieser Verstärker hat {{to}}); Identitätsfelder werden nicht verglichen.',
    'firmware.verifiedInfo':
      '({{count}} Laufzeitwert(e) wie Lautstärke oder Stummschaltung weichen ab; das ist nach dem Neustart zu erwarten.)',
    'firmware.verifyFailed':
      'Die Einstellungen wurden wiederhergestellt, aber der Verstärker konnte zur Prüfung nicht zurückgelesen werden: {{error}}',
    'firmware.flashInterrupted':
      'Die Firmware-Übertragung wurde unterbrochen — das Gerät hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Klicken Sie auf FLASHEN, um das Update abzuschließen. Ziehen oder bewegen Sie das USB-Kabel beim Flashen nicht.',
    'firmware.restoreKeptForRecovery':
      'Ihre Sicherung bleibt erhalten — sobald die Firmware wieder läuft, klicken Sie auf Erneut wiederherstellen.',
    'firmware.restoreFailedLostConnection':
      'Firmware aktualisiert, aber die DSP-Verbindung brach ab, bevor die Einstellungen wiederhergestellt werden konnten. Ihre Sicherung ist unten gespeichert — klicken Sie auf Erneut wiederherstellen oder importieren Sie sie später.',
    'firmware.cancelledMidFlash':
      'Update während des Flashens abgebrochen — das Gerät hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Klicken Sie auf FLASHEN, um das Update abzuschließen; ein Abstecken macht das Gerät nicht wieder funktionsfähig.',
    'firmware.cancelledAfterFlash':
      'Update nach dem Flashen abgebrochen — die neue Firmware ist installiert, aber Ihre Einstellungen wurden nicht (vollständig) wiederhergestellt. Importieren Sie die Sicherung unten von Hand.',
    'app.firmware.restoreFailed':
      'Firmware aktualisiert, aber die Einstellungen konnten nicht wiederhergestellt werden: {{error}}',
    'firmware.restoreMismatchTitle':
      'Firmware aktualisiert und Einstellungen wiederhergestellt, aber {{count}} Einstellung(en) im Verstärker weichen von der Sicherung ab ({{presets}} von {{total}} Preset(s) stimmen überein):',
    'firmware.restoreMismatchMore': '…und {{count}} weitere',
    'firmware.restoreMismatchHint':
      'Klicken Sie auf Erneut wiederherstellen, um die Sicherung noch einmal zu schreiben, oder importieren Sie die Sicherungsdatei unten von Hand.',
    'firmware.stuckInBootloader':
      'Das Gerät hat die neue Firmware nicht gestartet — es ist noch im Bootloader-Modus. Flashen Sie die Firmware erneut; Ihre Sicherung liegt sicher auf der Festplatte.',
    'firmware.bootVerifyFailed':
      'Das Gerät hat sich nach dem Flashen nicht neu angemeldet — prüfen Sie, ob die neue Firmware läuft, bevor Sie sich darauf verlassen.',
    'firmware.bootloaderEntryFailed':
      'Das Gerät ist nicht in den Bootloader-Modus gewechselt (es läuft noch seine Firmware) — es wurden keine Daten geändert. Bitte versuchen Sie es erneut.',
    'firmware.reconnectFailed': 'Das Gerät hat sich nach dem Start des Bootloaders nicht wieder gemeldet',
    'firmware.restoreReconnectFailed':
      'Nach dem Flashen kam keine Verbindung zum Gerät zustande — die Einstellungen wurden nicht wiederhergestellt. Verbinden Sie es neu und importieren Sie die Sicherung von Hand.',
    'app.firmware.restoreOtherDevice':
      'Der angeschlossene Verstärker ist nicht der Verstärker der Sicherung — die Einstellungen wurden nicht wiederhergestellt.',
    'firmware.btlSkippedInRecovery':
      'Der Bootloader-Teil wurde übersprungen: Das Gerät ist im Wiederherstellungsmodus. Flashen Sie erneut, sobald das Gerät gestartet ist, um auch den Bootloader zu aktualisieren.',
    'firmware.versionMismatchWarning':
      'Erwartet war Firmware {{expected}}, das Gerät meldet nach dem Update aber {{actual}}. Das Flashen hat womöglich nicht gewirkt — bitte prüfen Sie das, bevor Sie sich auf das Gerät verlassen.',
    'firmware.retryRestore': 'Erneut wiederherstellen',
    'firmware.retryRestoreNeedsFirmware':
      'Verfügbar, sobald das Gerät wieder seine Firmware ausführt — klicken Sie zuerst auf FLASHEN.',
    'firmware.retryRestoreNeedsDevice': 'Schließen Sie das Gerät an, um Ihre Einstellungen wiederherzustellen.',
    'firmware.backupSavedAt': 'Sicherung der Einstellungen gespeichert unter',
    'firmware.copyPath': 'Kopieren',
    'firmware.copied': 'Kopiert',
    'app.firmware.closeRefused': 'Ein Firmware-Update läuft. Das Fenster bleibt offen, bis es abgeschlossen ist.',
    'app.firmware.leaveWarning':
      'Ein Firmware-Update läuft. Wenn Sie jetzt gehen, kann der Verstärker ohne Firmware bleiben.',
    'app.firmware.peerBlocked':
      'Ein anderes Tuning-Programm ist verbunden ({{labels}}). Das Firmware-Update ist gesperrt, bis es getrennt ist.',
    'firmware.error': 'Update fehlgeschlagen',
    'app.firmware.noImage': 'Wählen Sie zuerst eine Firmware-Datei.',
    'app.firmware.noDevice': 'Schließen Sie zuerst den Verstärker per USB an.',
    'app.firmware.checkingPeers': 'Suche nach weiteren verbundenen Tunern…',
    'firmware.downloadLatest': 'NEUESTE LADEN',
    'firmware.downloadLatestBusy': 'WIRD GELADEN...',
    'firmware.downloadLatestFailed': 'Download fehlgeschlagen: {{msg}}',
    'firmware.downloadLatestEmpty': 'Für dieses Gerät ist keine Firmware veröffentlicht.',
    'app.firmware.noCatalogue': 'In diesem Build ist kein Firmware-Katalog eingerichtet.',
    'firmware.requiredHint':
      'Diese App öffnet den Verstärker nur mit Firmware {{version}} oder neuer. Das Update ist ausgewählt.',
    'firmware.cachedStableReady':
      '{{channel}}-Firmware v{{version}} ist bereits heruntergeladen und kann offline geflasht werden.',
    'firmware.alreadyCurrent': 'Die installierte Firmware v{{version}} ist aktuell.',
    'firmware.remoteShortcutHint': 'für Remote-Firmware',
    'app.firmware.keyCtrl': 'Strg',
    'app.firmware.keyShift': 'Umschalt',
    'firmware.remoteTitle': 'Remote-Firmware',
    'firmware.remoteOffline': 'OFFLINE · zwischengespeichertes Manifest',
    'firmware.remoteOnline': 'ONLINE',
    'app.firmware.remote.close': 'Schließen',
    'app.firmware.remote.closeButton': 'Schließen',
    'firmware.refresh': 'Aktualisieren',
    'firmware.refreshing': 'Wird aktualisiert…',
    'firmware.remoteRefreshHint': 'Das neueste Manifest vom Server holen',
    'firmware.remoteManifestError': 'Manifest-Fehler',
    'firmware.remoteAvailable': 'Verfügbar',
    'firmware.remoteFetchedAt': 'geholt {{when}}',
    'app.firmware.remote.cachedCopy': 'zwischengespeicherte Kopie',
    'firmware.remoteLoading': 'Manifest wird geladen…',
    'firmware.remoteEmptyPp': 'Auf {{channel}} ist keine QZ-Firmware veröffentlicht.',
    'app.firmware.remote.channelLegacy': 'Intern (alt)',
    'firmware.remoteIsBundle': 'ZIP-PAKET',
    'firmware.remoteHasBootloader': '+ Bootloader',
    'firmware.remoteCached': 'GESPEICHERT',
    'firmware.remoteGuiUpdateRequired': 'APP-UPDATE NÖTIG',
    'firmware.remoteDownload': 'HERUNTERLADEN',
    'firmware.remoteDownloading': 'Wird heruntergeladen…',
    'firmware.remoteDownloadingZip': 'Paket wird heruntergeladen…',
    'firmware.remoteDownloadingBl': 'Bootloader wird heruntergeladen…',
    'firmware.remoteUse': 'VERWENDEN',
    'firmware.remoteReDownload': 'Neu herunterladen und verwenden',
    'firmware.remoteDelete': 'Aus dem Zwischenspeicher löschen',
    'firmware.remoteCachedTitle': 'Zwischengespeichert',
    'app.firmware.remote.availableOffline': 'offline verfügbar',
    'firmware.remoteNoCache': 'Noch keine Firmware heruntergeladen.',
    'firmware.remoteCachedAt': 'gespeichert {{when}}',
    'firmware.remoteFooterHint': 'Downloads liegen im Datenordner dieser App und bleiben offline verfügbar.',
    'firmware.fileErr.tooSmall': 'Diese Datei ist zu klein für ein QZ-Firmware-Abbild.',
    'firmware.fileErr.tooLarge':
      'Diese Datei ist zu groß für ein QZ-Firmware-Abbild ({{sizeKb}} KB, höchstens {{maxKb}} KB).',
    'firmware.fileErr.notPpImage':
      'Dies ist kein QZ-Firmware-Abbild: Der Anfang der Datei (ihre Vektortabelle) ist ungültig. Wählen Sie die .dsp-Datei einer veröffentlichten Version.',
    'firmware.fileErr.intelHex':
      'Intel-HEX-Dateien können nicht geflasht werden. Wählen Sie die binäre .dsp-Firmware-Datei.',
    'firmware.fileErr.unsupportedType':
      'Nicht unterstützter Dateityp {{ext}}. Wählen Sie eine .dsp-, .bin-, .fw-, .btl- oder .zip-Datei.',
    'firmware.fileErr.noType':
      'Diese Datei hat keinen Dateityp. Wählen Sie eine .dsp-, .bin-, .fw-, .btl- oder .zip-Datei.',
    'firmware.fileErr.zipMultipleFirmware':
      'Das ZIP enthält mehr als ein QZ-Firmware-Abbild: {{files}}. Wählen Sie ein ZIP mit nur einem.',
    'firmware.fileErr.zipMultipleBootloader':
      'Das ZIP enthält mehr als ein QZ-Bootloader-Abbild: {{files}}. Wählen Sie ein ZIP mit nur einem.',
    'firmware.fileErr.zipEmpty':
      'Das ZIP enthält weder eine Firmware-Datei (.dsp, .bin, .fw) noch eine Bootloader-Datei (.btl).',
    'morvikUpdate.title': 'MCU-UPDATE',
    'morvikUpdate.backupWarning':
      'Sichern Sie zuerst Ihre aktuellen Einstellungen. Ein MCU-Update kann Einstellungen löschen. Exportieren Sie sie in eine Datei; nach dem Update laden Sie die Datei mit IMPORT im Dateimanager zurück. Die Speicher A und B sind nicht in der Datei, nur die aktuelle Einstellung.',
    'morvikUpdate.backupExport': 'Einstellungen exportieren',
    'morvikUpdate.backupExporting': 'Wird exportiert…',
    'morvikUpdate.backupDone': 'Einstellungen exportiert.',
    'morvikUpdate.backupFailed': 'Export fehlgeschlagen: {{error}}',
    'morvikUpdate.manualHint':
      'Der ganze Ablauf samt Update-Passwort steht im Handbuch: ZUNOs gedruckte MCU-Update-Anleitung (Morvik_S2_MCU_Update_Android.pdf / Morvik_S2_MCU_Update_Apple.pdf).',
    'morvikUpdate.device': 'Gerät',
    'morvikUpdate.connected': 'verbunden',
    'app.morvikFw.connectedMcu': 'verbunden · MCU {{v}}',
    'morvikUpdate.disconnected': 'nicht verbunden',
    'morvikUpdate.release': 'Version',
    'morvikUpdate.checking': 'wird geprüft…',
    'morvikUpdate.updateAvailable': 'v{{v}} verfügbar',
    'morvikUpdate.checkFailed': 'Prüfung nicht möglich',
    'morvikUpdate.upToDate': 'aktuell',
    'morvikUpdate.useRelease': 'v{{v}} verwenden',
    'morvikUpdate.loading': 'Wird geladen…',
    'app.morvikFw.releaseGone': 'Die Version ist nicht mehr im Zwischenspeicher — prüfen Sie erneut.',
    'morvikUpdate.image': 'Firmware-Abbild',
    'morvikUpdate.noImage': 'keins gewählt',
    'morvikUpdate.progress': 'Fortschritt',
    'morvikUpdate.pick': 'Firmware-Datei wählen…',
    'morvikUpdate.flash': 'Flashen',
    'morvikUpdate.abort': 'Abbrechen',
    'morvikUpdate.unknown': '(unbekannt)',
    'app.morvikFw.tooLarge':
      'Das Abbild hat {{bytes}} B: mehr als die {{max}} B (65.536 Blöcke zu 128 B), die die Übertragung nummerieren kann. Es wird nicht geflasht.',
    'app.morvikFw.unlistedWarning':
      'Dieses Abbild steht nicht in der Versionsliste. Flashen Sie es nur, wenn Sie wissen, woher es stammt, und sein SHA-256 der erwartete ist.',
    'app.firmware.image.sha256': 'SHA-256: {{hash}}',
    'app.firmware.image.listed': 'Entspricht Version v{{version}} ({{channel}}) der Versionsliste.',
    'app.firmware.image.mismatch':
      'Entspricht nicht Version v{{version}} der Versionsliste (erwarteter SHA-256 {{expected}}).',
    'app.firmware.image.unlisted': 'Nicht in der Versionsliste.',
    'app.firmware.image.noList': 'Keine Versionsliste zum Vergleich vorhanden.',
    'app.firmware.image.refused':
      'Das Abbild gibt sich als Version v{{version}} aus, weicht aber davon ab (erwarteter SHA-256 {{expected}}). Es wird nicht geflasht.',
    'app.firmware.boot.otherAmp':
      'Nach dem Flashen hat sich ein anderer Verstärker gemeldet (Seriennummer {{found}}, geflasht wurde {{expected}}). Prüfen Sie, welcher Verstärker angeschlossen ist und ob er die neue Firmware ausführt.',
    'morvikUpdate.confirmTitle': 'MCU-Firmware flashen?',
    'morvikUpdate.confirmBody':
      '{{file}} ({{bytes}} B, {{chunks}} Blöcke) wird in die MCU des Verstärkers geschrieben und ersetzt Firmware {{current}}.',
    'morvikUpdate.confirmWarning':
      'Das lässt sich nicht rückgängig machen, es gibt kein Zurück. Bricht die Übertragung ab — Strom, WLAN oder das Schließen der App —, bleibt der Verstärker im Update-Modus und wartet. Starten Sie das Update einfach erneut und trennen Sie nicht den Strom. Erst wenn auch ein zweiter Versuch scheitert, trennen Sie den Verstärker kurz vom Strom und schreiben erneut. Starten Sie nur, wenn Sie ihn bis zum Ende in Ruhe lassen können.',
    'morvikUpdate.inFlight':
      'Lassen Sie den Verstärker eingeschaltet und bleiben Sie in seinem WLAN. Bricht die Übertragung ab, bleibt er im Update-Modus und wartet: Starten Sie das Update einfach erneut. Erst wenn auch ein zweiter Versuch scheitert, trennen Sie ihn kurz vom Strom.',
    'morvikUpdate.done':
      'Abbild übertragen. Der Verstärker schreibt es jetzt und startet von selbst neu; das dauert etwa 20 bis 30 Sekunden. Verbinden Sie sich danach neu und prüfen Sie alle Einstellungen, bevor Sie wieder Musik darüber spielen.',
    'morvikUpdate.restorePending':
      'Das Update löscht die LED-Farben und schaltet die Fernbedienung ab. Beides wurde gesichert und wird zurückgeschrieben, sobald der Verstärker wieder antwortet.',
    'morvikUpdate.restoreDone': 'Wiederhergestellt: {{list}}',
    'morvikUpdate.restoreFailed': 'Nicht wiederhergestellt: {{list}}',
  },
});
