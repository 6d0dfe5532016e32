/** Texts of the phone's USB work: the firmware update (phases, the run's questions and results, the saved backup) and the wizard's input measurements. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'mobile.wizard.inputMeasure.permissionDenied':
      "Android did not allow this app to record audio, which the QZ's USB audio input needs. Nothing was changed on the amplifier. Allow it in Android's settings for this app (Permissions → Microphone) and start the measurement again.",
    'app.mobile.wizard.inputMeasure.phaseFloor':
      'This firmware cannot set the polarity per input: an inverted input is shown but not corrected.',
    'mobile.wizard.inputTiming.polarityNotCorrected':
      'Detected inverted polarity relative to the reference input — not corrected: this firmware cannot set the polarity per input.',
    'mobile.wizard.inputEq.signalHint':
      'The speaker outputs stay muted while the inputs are measured. Play the pink noise from the head unit at a normal listening level; the amplifier gets its own input EQ back after every run.',
    'app.mobile.wizard.inputEq.captureLength': 'Capture length',
    'app.mobile.wizard.inputEq.lr': 'L/R',
    'app.mobile.wizard.inputEq.link.auto': 'Auto',
    'app.mobile.wizard.inputEq.link.linked': 'Linked',
    'app.mobile.wizard.inputEq.link.separate': 'Separate',
    'app.mobile.wizard.inputEq.linkHint':
      'Auto corrects both sides of a pair with one set of bands when they differ by at most {{limit}} dB.',
    'app.mobile.wizard.inputEq.stage.preparing': 'Preparing the amplifier…',
    'app.mobile.wizard.inputEq.stage.running': 'Measuring input pair {{pair}} of {{pairs}}…',
    'app.mobile.wizard.inputEq.stage.restoring': 'Restoring the amplifier…',
    'app.mobile.wizard.inputEq.stage.awaitingNext': 'Measured. NEXT takes the input EQ.',
    'app.mobile.wizard.inputEq.stage.complete': 'Complete',
    'app.mobile.wizard.inputEq.stage.manual': 'Edited by hand',
    'mobile.wizard.inputEq.draftReady_one': 'Input EQ for {{count}} input is ready; FINISH saves it.',
    'mobile.wizard.inputEq.draftReady_other': 'Input EQ for {{count}} inputs is ready; FINISH saves it.',
    'app.mobile.wizard.inputEq.noInputs':
      'No connected analog input was selected. Go back to Analog Config or skip this optional step.',
    'app.mobile.wizard.inputEq.incomplete':
      'At least one connected input was not measured and verified successfully. Correct the channel error and run the complete measurement again, or skip this optional step.',
    'app.mobile.wizard.inputEq.status.pending': 'Waiting',
    'app.mobile.wizard.inputEq.status.baseline': 'Measuring',
    'app.mobile.wizard.inputEq.status.applying': 'Correcting',
    'app.mobile.wizard.inputEq.status.verified': 'Verified',
    'app.mobile.wizard.inputEq.status.bestEffort': 'Accepted',
    'app.mobile.wizard.inputEq.status.manual': 'Manual',
    'app.mobile.wizard.inputEq.status.error': 'Error',
    'app.mobile.wizard.inputEq.graphEmpty': 'Start the pink-noise measurement to see the response and EQ live.',
    'app.mobile.wizard.inputEq.passband': 'Usable OEM band: {{low}}-{{high}} Hz',
    'app.mobile.wizard.inputEq.flatness': 'Flatness: {{before}} dB → {{after}} dB',
    'app.mobile.wizard.inputEq.baselineFlatness': 'Baseline flatness: {{value}} dB',
    'app.mobile.wizard.inputEq.linkForced': 'L/R linked (forced, difference {{difference}} dB)',
    'app.mobile.wizard.inputEq.linked': 'L/R linked (difference {{difference}} dB)',
    'app.mobile.wizard.inputEq.separate': 'L/R separate (difference {{difference}} dB)',
    'app.mobile.wizard.inputEq.settings': 'INPUT EQ SETTINGS',
    'mobile.mcu.phaseIdle': 'Idle',
    'mobile.mcu.phaseConnecting': 'Connecting',
    'mobile.mcu.phaseBackup': 'Backup',
    'mobile.mcu.phaseFlashBootloader': 'Flash bootloader',
    'mobile.mcu.phaseEnterBootloader': 'Enter bootloader',
    'mobile.mcu.phaseWaitBootloader': 'Wait for bootloader',
    'mobile.mcu.phaseFlashFirmware': 'Flash firmware',
    'mobile.mcu.phaseWaitReboot': 'Wait for reboot',
    'mobile.mcu.phaseRestore': 'Restore settings',
    'mobile.mcu.phaseVerify': 'Verify settings',
    'mobile.mcu.phaseSuccess': 'Success',
    'mobile.mcu.phaseError': 'Error',
    'mobile.mcu.usbDevice': 'Amplifier (USB)',
    'mobile.mcu.file': 'Firmware file',
    'mobile.mcu.options': 'Options',
    'mobile.mcu.progress': 'Progress',
    'app.mobile.mcu.row.installed': 'INSTALLED',
    'mobile.mcu.sourceFile': 'FILE',
    'mobile.mcu.firmwareLabel': 'FIRMWARE',
    'mobile.mcu.bootloader': 'BOOTLOADER',
    'mobile.mcu.phase': 'PHASE',
    'mobile.mcu.statusLabel': 'STATUS',
    'mobile.mcu.pickFile': 'PICK FILE (.dsp / .btl / .zip)',
    'mobile.mcu.changeFile': 'CHANGE FILE',
    'app.mobile.mcu.getLatest': 'GET LATEST',
    'mobile.mcu.remoteFirmware': 'FIRMWARE ARCHIVE',
    'mobile.mcu.checkingLatest': 'Checking for the latest {{channel}} firmware…',
    'mobile.mcu.updateRequiredHintVersion':
      'The app opens this amp only with firmware {{version}} or newer. The update is selected below.',
    'mobile.mcu.updateRequiredHint':
      "This amp's firmware is older than this app supports. Install the update below — the app opens the amp only after it.",
    'mobile.mcu.backupRestore': 'WITH BACKUP',
    'mobile.mcu.flashOnly': 'WITHOUT BACKUP',
    'mobile.mcu.hintBackup': 'Settings are backed up before the update and restored automatically afterwards.',
    'mobile.mcu.hintFlash':
      'No backup before the update, no restore afterwards. For factory rework or an amplifier in a known-bad state.',
    'mobile.mcu.startUpdate': 'START UPDATE',
    'app.mobile.mcu.stop': 'STOP',
    'app.mobile.mcu.cancel': 'CANCEL',
    'mobile.mcu.exportBackup': 'EXPORT',
    'mobile.mcu.clearResult': 'CLEAR',
    'mobile.mcu.reconnectNow': 'RECONNECT',
    'mobile.mcu.saveRunRecord': 'SAVE DIAGNOSTIC RECORD',
    'mobile.mcu.runRecordSaved': 'Diagnostic record saved.',
    'app.mobile.mcu.confirm.title': 'Update the firmware?',
    'app.mobile.mcu.confirm.ifStops': 'If the update stops: leave the cable plugged in and tap START UPDATE again.',
    'mobile.mcu.confirmBackupStays': 'The backup stays saved in the app.',
    'mobile.mcu.confirmForeground': 'Keep the app in the foreground until the update has finished.',
    'mobile.mcu.checkingPeers': 'Checking for other connected tuners…',
    'mobile.mcu.lookingForDevice': 'Looking for the amp…',
    'app.mobile.mcu.raw': '{{text}}',
    'mobile.mcu.lockPeerHost':
      'Another tuner is connected ({{hosts}}). The firmware update is blocked until it disconnects.',
    'mobile.mcu.recoveryNeedsFirmware':
      'Recovery mode needs a firmware image (.dsp) — a bootloader file alone cannot bring the amp back.',
    'mobile.mcu.usbPermissionDenied':
      "Android did not allow access to the amp's USB port. Allow the USB permission when Android asks, then try again.",
    'mobile.mcu.bootloaderNotFound':
      'The bootloader did not show up on USB. Unplug and re-plug the USB-C cable, then try again.',
    'app.mobile.mcu.err.cancelled': 'Update cancelled by user',
    'mobile.mcu.stuckInBootloader':
      'The amp did not boot the new firmware — it is still in bootloader mode. Tap START UPDATE to flash it again; your settings backup stays saved in the app.',
    'mobile.mcu.restoreReconnectFailed':
      'Could not reconnect to the amp after flashing — settings were not restored. Your backup stays saved in the app; use RESTORE SAVED BACKUP.',
    'mobile.mcu.verifyReconnectFailed': 'Could not reconnect to the amp after the restore reboot.',
    'mobile.mcu.identityDeclined':
      'Restore not started — the connected amp is not the one the backup was taken from. The backup stays saved in the app.',
    'mobile.mcu.blCrcMismatch': 'Bootloader update failed: CRC mismatch',
    'mobile.mcu.blEraseFailed': 'Bootloader update failed: flash erase failed',
    'mobile.mcu.blProgramFailed': 'Bootloader update failed: flash program failed',
    'mobile.mcu.blVerifyFailed': 'Bootloader update failed: verification failed',
    'mobile.mcu.blCommitFailed': 'Bootloader commit failed ({{code}})',
    'mobile.mcu.success': 'Firmware updated successfully. The device has rebooted into the new firmware.',
    'mobile.mcu.returnHint': 'Reconnect from the start screen so the app pairs with the new firmware.',
    'app.mobile.mcu.result.restorePending':
      'The firmware is running again. The settings backup saved in the app is not restored yet — tap RESTORE SAVED BACKUP.',
    'mobile.mcu.cancelledMidFlash':
      'Update cancelled during flashing — the amp now has NO firmware and is waiting in recovery mode. Tap START UPDATE to complete the update; do not unplug it expecting it to work.',
    'mobile.mcu.cancelledAfterFlash':
      'Update cancelled after flashing — the new firmware is installed, but your settings were not (fully) restored. Use RESTORE SAVED BACKUP below.',
    'mobile.mcu.cancelledInBootloader':
      "Cancelled before any data was written — the amp's settings are unchanged. It may stay in bootloader mode for about a minute before it starts its firmware again; the backup stays saved in the app.",
    'app.mobile.mcu.result.restoreFailed':
      'Firmware updated, but settings could not be restored: {{error}} — your backup is saved in the app; use RESTORE SAVED BACKUP below to retry.',
    'app.mobile.mcu.result.notBack':
      'The amp did not come back on USB after flashing — check that it runs the new firmware before relying on it.',
    'mobile.mcu.flashInterrupted':
      'The firmware transfer was interrupted — the amp now has NO firmware and is waiting in recovery mode. Tap START UPDATE to complete the update. Do not unplug or move the USB-C cable while flashing.',
    'app.mobile.mcu.result.backupStaysNote':
      'Your settings backup stays saved in the app — once the firmware runs again, tap RESTORE SAVED BACKUP.',
    'mobile.mcu.restoreFailedLostConnection':
      'Firmware updated, but the connection dropped before the settings could be restored. Your backup is saved in the app — tap RESTORE SAVED BACKUP.',
    'mobile.mcu.restoreMismatchHint': 'The backup stays saved in the app — use RESTORE SAVED BACKUP to write it again.',
    'mobile.mcu.replaceTitle': 'Replace the saved backup?',
    'mobile.mcu.replaceMsg':
      'The app still keeps an unrestored settings backup of another amp (serial {{oldSerial}}). This update stores the backup of the connected amp (serial {{newSerial}}) in its place. Export the saved backup first if you still need it.',
    'mobile.mcu.replaceConfirm': 'REPLACE AND UPDATE',
    'mobile.mcu.keptChoiceTitle': 'Unrestored backup of this amp',
    'mobile.mcu.keptChoiceMsg':
      'The app keeps a settings backup of this amp (serial {{serial}}) from {{date}} that was never restored.',
    'mobile.mcu.keptChoiceErased':
      'An update after that backup erased the amp. Unless it was tuned again since, it now holds only default settings, and the saved backup is the copy to restore.',
    'mobile.mcu.keptChoiceQuestion':
      'Which settings should the amp get back after this update? Choosing its current settings replaces the saved backup — export it first if you might still need it.',
    'mobile.mcu.keptChoiceCurrent': 'CURRENT SETTINGS',
    'mobile.mcu.keptChoiceKept': 'SAVED BACKUP',
    'mobile.mcu.backupFailedTitle': 'Backup failed',
    'app.mobile.mcu.ask.backupFailedText':
      'Could not create a backup of your DSP settings. If you continue, all settings (EQ, crossovers, delays, routing) will be lost after the firmware update.',
    'mobile.mcu.flashWithoutBackup': 'FLASH WITHOUT BACKUP',
    'mobile.mcu.identityTitle': 'Backup of another amp',
    'mobile.mcu.identityMsg':
      "This backup was taken from the amp with serial {{backupSerial}}, but the connected amp reports serial {{deviceSerial}}. Restoring it replaces this amp's settings with the tuning of another car. The saved backup stays in the app for its own amp.",
    'mobile.mcu.identityConfirm': 'RESTORE ANYWAY',
    'mobile.mcu.savedBackupTitle': 'Saved backup',
    'mobile.mcu.savedBackupText': 'An unrestored settings backup from {{date}} is saved in the app.',
    'mobile.mcu.savedBackupSerial': 'It was taken from the amp with serial {{serial}}.',
    'mobile.mcu.savedBackupHint':
      "If the last update was interrupted before the restore, write it back now — the amp's serial number is checked first.",
    'mobile.mcu.restoreSaved': 'RESTORE SAVED BACKUP',
    'mobile.mcu.restoreNeedsFirmware': 'Available once the amp runs its firmware again — tap START UPDATE first.',
    'mobile.mcu.restoreNeedsDevice': 'Connect the amp over USB to restore the backup.',
    'mobile.mcu.discardBackup': 'DISCARD',
    'mobile.mcu.discardTitle': 'Discard the saved backup?',
    'mobile.mcu.discardMsg':
      "This deletes the settings backup kept in the app. While it is unrestored it may be the only copy of this car's tuning — export it first if you might still need it.",
    'mobile.mcu.exported': 'Backup file saved.',
    'mobile.mcu.exportFailed': 'Export failed: {{error}}',
    'app.mobile.mcu.saved.none': 'No backup is saved in the app.',
    'app.mobile.mcu.saved.restored': 'Settings restored from the saved backup.',
    'app.mobile.mcu.saved.verifyFailed': 'The restored settings could not be read back: {{error}}',
    'mobile.mcu.savedBackupKeptOtherAmp':
      'The saved backup stays in the app: it was taken from the amp with serial {{serial}}, not from this one.',
    'mobile.mcu.restoreSavedCancelled': 'Restore cancelled — the backup stays saved in the app.',
    'mobile.mcu.restoreSavedFailed': 'Restore failed: {{error}} — the backup stays saved in the app.',
  },
  de: {
    'mobile.wizard.inputMeasure.permissionDenied':
      'Android hat dieser App die Audioaufnahme nicht erlaubt, die der USB-Audioeingang des QZ braucht. Am Verstärker wurde nichts geändert. Erlauben Sie sie in den Android-Einstellungen dieser App (Berechtigungen → Mikrofon) und starten Sie die Messung erneut.',
    'app.mobile.wizard.inputMeasure.phaseFloor':
      'Diese Firmware kann die Polarität nicht je Eingang setzen: Ein verpolter Eingang wird angezeigt, aber nicht korrigiert.',
    'mobile.wizard.inputTiming.polarityNotCorrected':
      'Verpolung gegenüber dem Referenzeingang erkannt — nicht korrigiert: Diese Firmware kann die Polarität nicht je Eingang setzen.',
    'mobile.wizard.inputEq.signalHint':
      'Die Lautsprecherausgänge bleiben stumm, während die Eingänge gemessen werden. Spielen Sie das rosa Rauschen am Radio in normaler Lautstärke ab; nach jeder Messung erhält der Verstärker seinen eigenen Eingangs-EQ zurück.',
    'app.mobile.wizard.inputEq.captureLength': 'Aufnahmedauer',
    'app.mobile.wizard.inputEq.lr': 'L/R',
    'app.mobile.wizard.inputEq.link.auto': 'Auto',
    'app.mobile.wizard.inputEq.link.linked': 'Gekoppelt',
    'app.mobile.wizard.inputEq.link.separate': 'Getrennt',
    'app.mobile.wizard.inputEq.linkHint':
      'Auto korrigiert beide Seiten eines Paars mit denselben Bändern, wenn sie höchstens {{limit}} dB voneinander abweichen.',
    'app.mobile.wizard.inputEq.stage.preparing': 'Verstärker wird vorbereitet…',
    'app.mobile.wizard.inputEq.stage.running': 'Eingangspaar {{pair}} von {{pairs}} wird gemessen…',
    'app.mobile.wizard.inputEq.stage.restoring': 'Verstärker wird zurückgesetzt…',
    'app.mobile.wizard.inputEq.stage.awaitingNext': 'Gemessen. WEITER übernimmt den Eingangs-EQ.',
    'app.mobile.wizard.inputEq.stage.complete': 'Fertig',
    'app.mobile.wizard.inputEq.stage.manual': 'Von Hand bearbeitet',
    'mobile.wizard.inputEq.draftReady_one':
      'Eingangs-EQ für {{count}} Eingang ist bereit; FERTIGSTELLEN speichert ihn.',
    'mobile.wizard.inputEq.draftReady_other':
      'Eingangs-EQ für {{count}} Eingänge ist bereit; FERTIGSTELLEN speichert ihn.',
    'app.mobile.wizard.inputEq.noInputs':
      'Es wurde kein angeschlossener Analogeingang gewählt. Gehen Sie zurück zur Analog-Konfiguration oder überspringen Sie diesen optionalen Schritt.',
    'app.mobile.wizard.inputEq.incomplete':
      'Mindestens ein angeschlossener Eingang wurde nicht erfolgreich gemessen und geprüft. Beheben Sie den Fehler des Kanals und führen Sie die vollständige Messung erneut aus, oder überspringen Sie diesen optionalen Schritt.',
    'app.mobile.wizard.inputEq.status.pending': 'Wartet',
    'app.mobile.wizard.inputEq.status.baseline': 'Misst',
    'app.mobile.wizard.inputEq.status.applying': 'Korrigiert',
    'app.mobile.wizard.inputEq.status.verified': 'Geprüft',
    'app.mobile.wizard.inputEq.status.bestEffort': 'Übernommen',
    'app.mobile.wizard.inputEq.status.manual': 'Manuell',
    'app.mobile.wizard.inputEq.status.error': 'Fehler',
    'app.mobile.wizard.inputEq.graphEmpty':
      'Starten Sie die Messung mit rosa Rauschen, um Frequenzgang und EQ live zu sehen.',
    'app.mobile.wizard.inputEq.passband': 'Nutzbares OEM-Band: {{low}}-{{high}} Hz',
    'app.mobile.wizard.inputEq.flatness': 'Welligkeit: {{before}} dB → {{after}} dB',
    'app.mobile.wizard.inputEq.baselineFlatness': 'Welligkeit vorher: {{value}} dB',
    'app.mobile.wizard.inputEq.linkForced': 'L/R gekoppelt (erzwungen, Abweichung {{difference}} dB)',
    'app.mobile.wizard.inputEq.linked': 'L/R gekoppelt (Abweichung {{difference}} dB)',
    'app.mobile.wizard.inputEq.separate': 'L/R getrennt (Abweichung {{difference}} dB)',
    'app.mobile.wizard.inputEq.settings': 'EINGANGS-EQ-EINSTELLUNGEN',
    'mobile.mcu.phaseIdle': 'Bereit',
    'mobile.mcu.phaseConnecting': 'Verbinden',
    'mobile.mcu.phaseBackup': 'Sicherung',
    'mobile.mcu.phaseFlashBootloader': 'Bootloader flashen',
    'mobile.mcu.phaseEnterBootloader': 'Bootloader starten',
    'mobile.mcu.phaseWaitBootloader': 'Auf Bootloader warten',
    'mobile.mcu.phaseFlashFirmware': 'Firmware flashen',
    'mobile.mcu.phaseWaitReboot': 'Auf Neustart warten',
    'mobile.mcu.phaseRestore': 'Einstellungen wiederherstellen',
    'mobile.mcu.phaseVerify': 'Einstellungen prüfen',
    'mobile.mcu.phaseSuccess': 'Erfolgreich',
    'mobile.mcu.phaseError': 'Fehler',
    'mobile.mcu.usbDevice': 'Verstärker (USB)',
    'mobile.mcu.file': 'Firmware-Datei',
    'mobile.mcu.options': 'Optionen',
    'mobile.mcu.progress': 'Fortschritt',
    'app.mobile.mcu.row.installed': 'INSTALLIERT',
    'mobile.mcu.sourceFile': 'DATEI',
    'mobile.mcu.firmwareLabel': 'FIRMWARE',
    'mobile.mcu.bootloader': 'BOOTLOADER',
    'mobile.mcu.phase': 'PHASE',
    'mobile.mcu.statusLabel': 'STATUS',
    'mobile.mcu.pickFile': 'DATEI WÄHLEN (.dsp / .btl / .zip)',
    'mobile.mcu.changeFile': 'DATEI WECHSELN',
    'app.mobile.mcu.getLatest': 'NEUESTE LADEN',
    'mobile.mcu.remoteFirmware': 'FIRMWARE-ARCHIV',
    'mobile.mcu.checkingLatest': 'Suche nach der neuesten {{channel}}-Firmware…',
    'mobile.mcu.updateRequiredHintVersion':
      'Die App öffnet diesen Verstärker nur mit Firmware {{version}} oder neuer. Das Update ist unten ausgewählt.',
    'mobile.mcu.updateRequiredHint':
      'Die Firmware dieses Verstärkers ist älter, als diese App unterstützt. Installiere unten das Update — erst danach öffnet die App den Verstärker.',
    'mobile.mcu.backupRestore': 'MIT SICHERUNG',
    'mobile.mcu.flashOnly': 'OHNE SICHERUNG',
    'mobile.mcu.hintBackup':
      'Die Einstellungen werden vor dem Update gesichert und danach automatisch wiederhergestellt.',
    'mobile.mcu.hintFlash':
      'Keine Sicherung vor dem Update, keine Wiederherstellung danach. Für Werksarbeiten oder einen Verstärker in bekannt fehlerhaftem Zustand.',
    'mobile.mcu.startUpdate': 'UPDATE STARTEN',
    'app.mobile.mcu.stop': 'STOPP',
    'app.mobile.mcu.cancel': 'ABBRECHEN',
    'mobile.mcu.exportBackup': 'EXPORTIEREN',
    'mobile.mcu.clearResult': 'ZURÜCKSETZEN',
    'mobile.mcu.reconnectNow': 'NEU VERBINDEN',
    'mobile.mcu.saveRunRecord': 'DIAGNOSEPROTOKOLL SPEICHERN',
    'mobile.mcu.runRecordSaved': 'Diagnoseprotokoll gespeichert.',
    'app.mobile.mcu.confirm.title': 'Firmware aktualisieren?',
    'app.mobile.mcu.confirm.ifStops':
      'Falls das Update stoppt: Lass das Kabel eingesteckt und tippe erneut auf UPDATE STARTEN.',
    'mobile.mcu.confirmBackupStays': 'Die Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.confirmForeground': 'Lass die App im Vordergrund, bis das Update abgeschlossen ist.',
    'mobile.mcu.checkingPeers': 'Suche nach anderen verbundenen Tunern…',
    'mobile.mcu.lookingForDevice': 'Suche den Verstärker…',
    'app.mobile.mcu.raw': '{{text}}',
    'mobile.mcu.lockPeerHost':
      'Ein anderer Tuner ist verbunden ({{hosts}}). Das Firmware-Update ist gesperrt, bis er die Verbindung trennt.',
    'mobile.mcu.recoveryNeedsFirmware':
      'Der Wiederherstellungsmodus braucht ein Firmware-Image (.dsp) — eine Bootloader-Datei allein bringt den Verstärker nicht zurück.',
    'mobile.mcu.usbPermissionDenied':
      'Android hat den Zugriff auf den USB-Anschluss des Verstärkers nicht erlaubt. Erlaube die USB-Berechtigung, wenn Android fragt, und versuche es erneut.',
    'mobile.mcu.bootloaderNotFound':
      'Der Bootloader ist nicht am USB erschienen. Zieh das USB-C-Kabel ab, steck es wieder ein und versuche es erneut.',
    'app.mobile.mcu.err.cancelled': 'Update vom Benutzer abgebrochen',
    'mobile.mcu.stuckInBootloader':
      'Der Verstärker hat die neue Firmware nicht gestartet — er ist noch im Bootloader-Modus. Tippe auf UPDATE STARTEN, um erneut zu flashen; deine Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.restoreReconnectFailed':
      'Nach dem Flashen war keine Verbindung zum Verstärker möglich — die Einstellungen wurden nicht wiederhergestellt. Deine Sicherung bleibt in der App; nutze GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.verifyReconnectFailed':
      'Nach dem Neustart der Wiederherstellung war keine Verbindung zum Verstärker möglich.',
    'mobile.mcu.identityDeclined':
      'Wiederherstellung nicht gestartet — der verbundene Verstärker ist nicht der, von dem die Sicherung stammt. Die Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.blCrcMismatch': 'Bootloader-Update fehlgeschlagen: CRC stimmt nicht',
    'mobile.mcu.blEraseFailed': 'Bootloader-Update fehlgeschlagen: Flash-Löschen fehlgeschlagen',
    'mobile.mcu.blProgramFailed': 'Bootloader-Update fehlgeschlagen: Flash-Schreiben fehlgeschlagen',
    'mobile.mcu.blVerifyFailed': 'Bootloader-Update fehlgeschlagen: Prüfung fehlgeschlagen',
    'mobile.mcu.blCommitFailed': 'Bootloader-Übernahme fehlgeschlagen ({{code}})',
    'mobile.mcu.success': 'Firmware erfolgreich aktualisiert. Das Gerät wurde mit der neuen Firmware neu gestartet.',
    'mobile.mcu.returnHint':
      'Verbinde dich über den Startbildschirm neu, damit sich die App mit der neuen Firmware koppelt.',
    'app.mobile.mcu.result.restorePending':
      'Die Firmware läuft wieder. Die in der App gespeicherte Sicherung ist noch nicht wiederhergestellt — tippe auf GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.cancelledMidFlash':
      'Update während des Flashens abgebrochen — der Verstärker hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Tippe auf UPDATE STARTEN, um das Update abzuschließen; zieh ihn nicht ab in der Erwartung, dass er funktioniert.',
    'mobile.mcu.cancelledAfterFlash':
      'Update nach dem Flashen abgebrochen — die neue Firmware ist installiert, aber deine Einstellungen wurden nicht (vollständig) wiederhergestellt. Nutze unten GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.cancelledInBootloader':
      'Abgebrochen, bevor Daten geschrieben wurden — die Einstellungen des Verstärkers sind unverändert. Er kann etwa eine Minute im Bootloader-Modus bleiben, bevor er seine Firmware wieder startet; die Sicherung bleibt in der App gespeichert.',
    'app.mobile.mcu.result.restoreFailed':
      'Firmware aktualisiert, aber die Einstellungen konnten nicht wiederhergestellt werden: {{error}} — deine Sicherung ist in der App gespeichert; nutze unten GESPEICHERTE SICHERUNG WIEDERHERSTELLEN für einen neuen Versuch.',
    'app.mobile.mcu.result.notBack':
      'Der Verstärker ist nach dem Flashen nicht am USB zurückgekommen — prüfe, ob er die neue Firmware ausführt, bevor du dich darauf verlässt.',
    'mobile.mcu.flashInterrupted':
      'Die Firmware-Übertragung wurde unterbrochen — der Verstärker hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Tippe auf UPDATE STARTEN, um das Update abzuschließen. Zieh oder bewege das USB-C-Kabel während des Flashens nicht.',
    'app.mobile.mcu.result.backupStaysNote':
      'Deine Sicherung bleibt in der App gespeichert — sobald die Firmware wieder läuft, tippe auf GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.restoreFailedLostConnection':
      'Firmware aktualisiert, aber die Verbindung brach ab, bevor die Einstellungen wiederhergestellt werden konnten. Deine Sicherung ist in der App gespeichert — tippe auf GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.restoreMismatchHint':
      'Die Sicherung bleibt in der App gespeichert — nutze GESPEICHERTE SICHERUNG WIEDERHERSTELLEN, um sie erneut zu schreiben.',
    'mobile.mcu.replaceTitle': 'Gespeicherte Sicherung ersetzen?',
    'mobile.mcu.replaceMsg':
      'Die App hat noch eine nicht wiederhergestellte Sicherung eines anderen Verstärkers (Seriennummer {{oldSerial}}). Dieses Update speichert stattdessen die Sicherung des verbundenen Verstärkers (Seriennummer {{newSerial}}). Exportiere die gespeicherte Sicherung zuerst, falls du sie noch brauchst.',
    'mobile.mcu.replaceConfirm': 'ERSETZEN UND AKTUALISIEREN',
    'mobile.mcu.keptChoiceTitle': 'Nicht wiederhergestellte Sicherung dieses Verstärkers',
    'mobile.mcu.keptChoiceMsg':
      'Die App hat eine Sicherung dieses Verstärkers (Seriennummer {{serial}}) vom {{date}}, die nie wiederhergestellt wurde.',
    'mobile.mcu.keptChoiceErased':
      'Ein Update nach dieser Sicherung hat den Verstärker gelöscht. Sofern er seitdem nicht neu abgestimmt wurde, hat er jetzt nur Standardeinstellungen, und die gespeicherte Sicherung ist die Kopie, die zurückgehört.',
    'mobile.mcu.keptChoiceQuestion':
      'Welche Einstellungen soll der Verstärker nach diesem Update zurückbekommen? Die aktuellen Einstellungen ersetzen die gespeicherte Sicherung — exportiere sie zuerst, falls du sie noch brauchen könntest.',
    'mobile.mcu.keptChoiceCurrent': 'AKTUELLE EINSTELLUNGEN',
    'mobile.mcu.keptChoiceKept': 'GESPEICHERTE SICHERUNG',
    'mobile.mcu.backupFailedTitle': 'Sicherung fehlgeschlagen',
    'app.mobile.mcu.ask.backupFailedText':
      'Die DSP-Einstellungen konnten nicht gesichert werden. Wenn du fortfährst, gehen nach dem Firmware-Update alle Einstellungen (EQ, Frequenzweichen, Laufzeiten, Routing) verloren.',
    'mobile.mcu.flashWithoutBackup': 'OHNE SICHERUNG FLASHEN',
    'mobile.mcu.identityTitle': 'Sicherung eines anderen Verstärkers',
    'mobile.mcu.identityMsg':
      'Diese Sicherung stammt vom Verstärker mit der Seriennummer {{backupSerial}}, der verbundene Verstärker meldet aber {{deviceSerial}}. Die Wiederherstellung ersetzt seine Einstellungen durch die Abstimmung eines anderen Autos. Die gespeicherte Sicherung bleibt für ihren eigenen Verstärker in der App.',
    'mobile.mcu.identityConfirm': 'TROTZDEM WIEDERHERSTELLEN',
    'mobile.mcu.savedBackupTitle': 'Gespeicherte Sicherung',
    'mobile.mcu.savedBackupText': 'In der App ist eine nicht wiederhergestellte Sicherung vom {{date}} gespeichert.',
    'mobile.mcu.savedBackupSerial': 'Sie stammt vom Verstärker mit der Seriennummer {{serial}}.',
    'mobile.mcu.savedBackupHint':
      'Wurde das letzte Update vor der Wiederherstellung unterbrochen, schreibe sie jetzt zurück — zuerst wird die Seriennummer des Verstärkers geprüft.',
    'mobile.mcu.restoreSaved': 'GESPEICHERTE SICHERUNG WIEDERHERSTELLEN',
    'mobile.mcu.restoreNeedsFirmware':
      'Verfügbar, sobald der Verstärker wieder seine Firmware ausführt — tippe zuerst auf UPDATE STARTEN.',
    'mobile.mcu.restoreNeedsDevice': 'Verbinde den Verstärker per USB, um die Sicherung wiederherzustellen.',
    'mobile.mcu.discardBackup': 'VERWERFEN',
    'mobile.mcu.discardTitle': 'Gespeicherte Sicherung verwerfen?',
    'mobile.mcu.discardMsg':
      'Das löscht die in der App gespeicherte Sicherung. Solange sie nicht wiederhergestellt ist, kann sie die einzige Kopie der Abstimmung dieses Autos sein — exportiere sie zuerst, falls du sie noch brauchen könntest.',
    'mobile.mcu.exported': 'Sicherungsdatei gespeichert.',
    'mobile.mcu.exportFailed': 'Export fehlgeschlagen: {{error}}',
    'app.mobile.mcu.saved.none': 'In der App ist keine Sicherung gespeichert.',
    'app.mobile.mcu.saved.restored': 'Einstellungen aus der gespeicherten Sicherung wiederhergestellt.',
    'app.mobile.mcu.saved.verifyFailed':
      'Die wiederhergestellten Einstellungen konnten nicht zurückgelesen werden: {{error}}',
    'mobile.mcu.savedBackupKeptOtherAmp':
      'Die gespeicherte Sicherung bleibt in der App: Sie stammt vom Verstärker mit der Seriennummer {{serial}}, nicht von diesem.',
    'mobile.mcu.restoreSavedCancelled': 'Wiederherstellung abgebrochen — die Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.restoreSavedFailed':
      'Wiederherstellung fehlgeschlagen: {{error}} — die Sicherung bleibt in der App gespeichert.',
  },
});

export const COMPACT_MCU_TEXT_KEY_GROUPS = textKeyGroups(texts);
export default texts;
