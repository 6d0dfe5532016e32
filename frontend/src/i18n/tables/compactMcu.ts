/** Texts of the phone's USB work: the firmware update (phases, the run's questions and results, the saved backup) and the wizard's input measurements. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const texts = defineTexts({
  en: {
    'mobile.wizard.inputMeasure.permissionDenied':
      "Android did not allow this app to record audio, which the QZ's USB audio input needs. Nothing was changed on the amplifier. Allow it in Android's settings for this app (Permissions → Microphone) and start the measurement again.",
    'mobile.wizard.inputMeasure.phaseFloor':
      'This firmware cannot set the polarity per input: an inverted input is shown but not corrected.',
    'mobile.wizard.inputMeasure.polarityNotCorrected':
      'Detected inverted polarity relative to the reference input — not corrected: this firmware cannot set the polarity per input.',
    'mobile.wizard.inputEq.safety':
      'The speaker outputs stay muted while the inputs are measured. Play the pink noise from the head unit at a normal listening level; the amplifier gets its own input EQ back after every run.',
    'mobile.wizard.inputEq.captureLength': 'Capture length',
    'mobile.wizard.inputEq.lr': 'L/R',
    'mobile.wizard.inputEq.link.auto': 'Auto',
    'mobile.wizard.inputEq.link.linked': 'Linked',
    'mobile.wizard.inputEq.link.separate': 'Separate',
    'mobile.wizard.inputEq.linkHint':
      'Auto corrects both sides of a pair with one set of bands when they differ by at most {{limit}} dB.',
    'mobile.wizard.inputEq.stage.preparing': 'Preparing the amplifier…',
    'mobile.wizard.inputEq.stage.running': 'Measuring input pair {{pair}} of {{pairs}}…',
    'mobile.wizard.inputEq.stage.restoring': 'Restoring the amplifier…',
    'mobile.wizard.inputEq.stage.awaitingNext': 'Measured. NEXT takes the input EQ.',
    'mobile.wizard.inputEq.stage.complete': 'Complete',
    'mobile.wizard.inputEq.stage.manual': 'Edited by hand',
    'mobile.wizard.inputEq.ready_one': 'Input EQ for {{count}} input is ready; FINISH saves it.',
    'mobile.wizard.inputEq.ready_other': 'Input EQ for {{count}} inputs is ready; FINISH saves it.',
    'mobile.wizard.inputEq.noInputs':
      'No connected analog input was selected. Go back to Analog Config or skip this optional step.',
    'mobile.wizard.inputEq.incomplete':
      'At least one connected input was not measured and verified successfully. Correct the channel error and run the complete measurement again, or skip this optional step.',
    'mobile.wizard.inputEq.status.pending': 'Waiting',
    'mobile.wizard.inputEq.status.baseline': 'Measuring',
    'mobile.wizard.inputEq.status.applying': 'Correcting',
    'mobile.wizard.inputEq.status.verified': 'Verified',
    'mobile.wizard.inputEq.status.bestEffort': 'Accepted',
    'mobile.wizard.inputEq.status.manual': 'Manual',
    'mobile.wizard.inputEq.status.error': 'Error',
    'mobile.wizard.inputEq.graphEmpty': 'Start the pink-noise measurement to see the response and EQ live.',
    'mobile.wizard.inputEq.passband': 'Usable OEM band: {{low}}-{{high}} Hz',
    'mobile.wizard.inputEq.flatness': 'Flatness: {{before}} dB → {{after}} dB',
    'mobile.wizard.inputEq.baselineFlatness': 'Baseline flatness: {{value}} dB',
    'mobile.wizard.inputEq.linkForced': 'L/R linked (forced, difference {{difference}} dB)',
    'mobile.wizard.inputEq.linked': 'L/R linked (difference {{difference}} dB)',
    'mobile.wizard.inputEq.separate': 'L/R separate (difference {{difference}} dB)',
    'mobile.wizard.inputEq.settings': 'INPUT EQ SETTINGS',
    'mobile.mcu.phase.idle': 'Idle',
    'mobile.mcu.phase.connecting': 'Connecting',
    'mobile.mcu.phase.backing_up': 'Backup',
    'mobile.mcu.phase.flashing_btl': 'Flash bootloader',
    'mobile.mcu.phase.entering_bootloader': 'Enter bootloader',
    'mobile.mcu.phase.waiting_bootloader': 'Wait for bootloader',
    'mobile.mcu.phase.flashing_fw': 'Flash firmware',
    'mobile.mcu.phase.waiting_reboot': 'Wait for reboot',
    'mobile.mcu.phase.restoring': 'Restore settings',
    'mobile.mcu.phase.verifying': 'Verify settings',
    'mobile.mcu.phase.success': 'Success',
    'mobile.mcu.phase.error': 'Error',
    'mobile.mcu.card.device': 'Amplifier (USB)',
    'mobile.mcu.card.file': 'Firmware file',
    'mobile.mcu.card.options': 'Options',
    'mobile.mcu.card.progress': 'Progress',
    'mobile.mcu.row.installed': 'INSTALLED',
    'mobile.mcu.row.file': 'FILE',
    'mobile.mcu.row.firmware': 'FIRMWARE',
    'mobile.mcu.row.bootloader': 'BOOTLOADER',
    'mobile.mcu.row.phase': 'PHASE',
    'mobile.mcu.row.status': 'STATUS',
    'mobile.mcu.pickFile': 'PICK FILE (.dsp / .btl / .zip)',
    'mobile.mcu.changeFile': 'CHANGE FILE',
    'mobile.mcu.getLatest': 'GET LATEST',
    'mobile.mcu.archive': 'FIRMWARE ARCHIVE',
    'mobile.mcu.checkingLatest': 'Checking for the latest {{channel}} firmware…',
    'mobile.mcu.requiredVersion':
      'The app opens this amp only with firmware {{version}} or newer. The update is selected below.',
    'mobile.mcu.requiredOlder':
      "This amp's firmware is older than this app supports. Install the update below — the app opens the amp only after it.",
    'mobile.mcu.withBackup': 'WITH BACKUP',
    'mobile.mcu.withoutBackup': 'WITHOUT BACKUP',
    'mobile.mcu.withBackupHint': 'Settings are backed up before the update and restored automatically afterwards.',
    'mobile.mcu.withoutBackupHint':
      'No backup before the update, no restore afterwards. For factory rework or an amplifier in a known-bad state.',
    'mobile.mcu.start': 'START UPDATE',
    'mobile.mcu.stop': 'STOP',
    'mobile.mcu.cancel': 'CANCEL',
    'mobile.mcu.export': 'EXPORT',
    'mobile.mcu.clear': 'CLEAR',
    'mobile.mcu.reconnect': 'RECONNECT',
    'mobile.mcu.saveRecord': 'SAVE DIAGNOSTIC RECORD',
    'mobile.mcu.recordSaved': 'Diagnostic record saved.',
    'mobile.mcu.confirm.title': 'Update the firmware?',
    'mobile.mcu.confirm.ifStops': 'If the update stops: leave the cable plugged in and tap START UPDATE again.',
    'mobile.mcu.confirm.backupStays': 'The backup stays saved in the app.',
    'mobile.mcu.confirm.foreground': 'Keep the app in the foreground until the update has finished.',
    'mobile.mcu.status.peerCheck': 'Checking for other connected tuners…',
    'mobile.mcu.status.looking': 'Looking for the amp…',
    'mobile.mcu.raw': '{{text}}',
    'mobile.mcu.err.peerBlocked':
      'Another tuner is connected ({{hosts}}). The firmware update is blocked until it disconnects.',
    'mobile.mcu.err.recoveryNeedsFirmware':
      'Recovery mode needs a firmware image (.dsp) — a bootloader file alone cannot bring the amp back.',
    'mobile.mcu.err.usbPermission':
      "Android did not allow access to the amp's USB port. Allow the USB permission when Android asks, then try again.",
    'mobile.mcu.err.bootloaderMissing':
      'The bootloader did not show up on USB. Unplug and re-plug the USB-C cable, then try again.',
    'mobile.mcu.err.cancelled': 'Update cancelled by user',
    'mobile.mcu.err.stuck':
      'The amp did not boot the new firmware — it is still in bootloader mode. Tap START UPDATE to flash it again; your settings backup stays saved in the app.',
    'mobile.mcu.err.restoreReconnect':
      'Could not reconnect to the amp after flashing — settings were not restored. Your backup stays saved in the app; use RESTORE SAVED BACKUP.',
    'mobile.mcu.err.verifyReconnect': 'Could not reconnect to the amp after the restore reboot.',
    'mobile.mcu.err.restoreDeclined':
      'Restore not started — the connected amp is not the one the backup was taken from. The backup stays saved in the app.',
    'mobile.mcu.err.btl1': 'Bootloader update failed: CRC mismatch',
    'mobile.mcu.err.btl2': 'Bootloader update failed: flash erase failed',
    'mobile.mcu.err.btl3': 'Bootloader update failed: flash program failed',
    'mobile.mcu.err.btl4': 'Bootloader update failed: verification failed',
    'mobile.mcu.err.btlCommit': 'Bootloader commit failed ({{code}})',
    'mobile.mcu.result.success': 'Firmware updated successfully. The device has rebooted into the new firmware.',
    'mobile.mcu.result.reconnectHint': 'Reconnect from the start screen so the app pairs with the new firmware.',
    'mobile.mcu.result.restorePending':
      'The firmware is running again. The settings backup saved in the app is not restored yet — tap RESTORE SAVED BACKUP.',
    'mobile.mcu.result.cancelledDuring':
      'Update cancelled during flashing — the amp now has NO firmware and is waiting in recovery mode. Tap START UPDATE to complete the update; do not unplug it expecting it to work.',
    'mobile.mcu.result.cancelledAfter':
      'Update cancelled after flashing — the new firmware is installed, but your settings were not (fully) restored. Use RESTORE SAVED BACKUP below.',
    'mobile.mcu.result.cancelledBeforeData':
      "Cancelled before any data was written — the amp's settings are unchanged. It may stay in bootloader mode for about a minute before it starts its firmware again; the backup stays saved in the app.",
    'mobile.mcu.result.restoreFailed':
      'Firmware updated, but settings could not be restored: {{error}} — your backup is saved in the app; use RESTORE SAVED BACKUP below to retry.',
    'mobile.mcu.result.notBack':
      'The amp did not come back on USB after flashing — check that it runs the new firmware before relying on it.',
    'mobile.mcu.result.transferInterrupted':
      'The firmware transfer was interrupted — the amp now has NO firmware and is waiting in recovery mode. Tap START UPDATE to complete the update. Do not unplug or move the USB-C cable while flashing.',
    'mobile.mcu.result.backupStaysNote':
      'Your settings backup stays saved in the app — once the firmware runs again, tap RESTORE SAVED BACKUP.',
    'mobile.mcu.result.restoreLost':
      'Firmware updated, but the connection dropped before the settings could be restored. Your backup is saved in the app — tap RESTORE SAVED BACKUP.',
    'mobile.mcu.result.mismatchTail': 'The backup stays saved in the app — use RESTORE SAVED BACKUP to write it again.',
    'mobile.mcu.ask.replaceTitle': 'Replace the saved backup?',
    'mobile.mcu.ask.replaceText':
      'The app still keeps an unrestored settings backup of another amp (serial {{oldSerial}}). This update stores the backup of the connected amp (serial {{newSerial}}) in its place. Export the saved backup first if you still need it.',
    'mobile.mcu.ask.replace': 'REPLACE AND UPDATE',
    'mobile.mcu.ask.unrestoredTitle': 'Unrestored backup of this amp',
    'mobile.mcu.ask.unrestoredText':
      'The app keeps a settings backup of this amp (serial {{serial}}) from {{date}} that was never restored.',
    'mobile.mcu.ask.unrestoredErased':
      'An update after that backup erased the amp. Unless it was tuned again since, it now holds only default settings, and the saved backup is the copy to restore.',
    'mobile.mcu.ask.unrestoredWhich':
      'Which settings should the amp get back after this update? Choosing its current settings replaces the saved backup — export it first if you might still need it.',
    'mobile.mcu.ask.current': 'CURRENT SETTINGS',
    'mobile.mcu.ask.saved': 'SAVED BACKUP',
    'mobile.mcu.ask.backupFailedTitle': 'Backup failed',
    'mobile.mcu.ask.backupFailedText':
      'Could not create a backup of your DSP settings. If you continue, all settings (EQ, crossovers, delays, routing) will be lost after the firmware update.',
    'mobile.mcu.ask.flashWithout': 'FLASH WITHOUT BACKUP',
    'mobile.mcu.ask.otherAmpTitle': 'Backup of another amp',
    'mobile.mcu.ask.otherAmpText':
      "This backup was taken from the amp with serial {{backupSerial}}, but the connected amp reports serial {{deviceSerial}}. Restoring it replaces this amp's settings with the tuning of another car. The saved backup stays in the app for its own amp.",
    'mobile.mcu.ask.restoreAnyway': 'RESTORE ANYWAY',
    'mobile.mcu.saved.title': 'Saved backup',
    'mobile.mcu.saved.text': 'An unrestored settings backup from {{date}} is saved in the app.',
    'mobile.mcu.saved.serial': 'It was taken from the amp with serial {{serial}}.',
    'mobile.mcu.saved.hint':
      "If the last update was interrupted before the restore, write it back now — the amp's serial number is checked first.",
    'mobile.mcu.saved.restore': 'RESTORE SAVED BACKUP',
    'mobile.mcu.saved.flashFirst': 'Available once the amp runs its firmware again — tap START UPDATE first.',
    'mobile.mcu.saved.connect': 'Connect the amp over USB to restore the backup.',
    'mobile.mcu.saved.discard': 'DISCARD',
    'mobile.mcu.saved.discardTitle': 'Discard the saved backup?',
    'mobile.mcu.saved.discardText':
      "This deletes the settings backup kept in the app. While it is unrestored it may be the only copy of this car's tuning — export it first if you might still need it.",
    'mobile.mcu.saved.exported': 'Backup file saved.',
    'mobile.mcu.saved.exportFailed': 'Export failed: {{error}}',
    'mobile.mcu.saved.none': 'No backup is saved in the app.',
    'mobile.mcu.saved.restored': 'Settings restored from the saved backup.',
    'mobile.mcu.saved.verifyFailed': 'The restored settings could not be read back: {{error}}',
    'mobile.mcu.saved.keptForItsAmp':
      'The saved backup stays in the app: it was taken from the amp with serial {{serial}}, not from this one.',
    'mobile.mcu.saved.cancelled': 'Restore cancelled — the backup stays saved in the app.',
    'mobile.mcu.saved.failed': 'Restore failed: {{error}} — the backup stays saved in the app.',
  },
  de: {
    'mobile.wizard.inputMeasure.permissionDenied':
      'Android hat dieser App die Audioaufnahme nicht erlaubt, die der USB-Audioeingang des QZ braucht. Am Verstärker wurde nichts geändert. Erlauben Sie sie in den Android-Einstellungen dieser App (Berechtigungen → Mikrofon) und starten Sie die Messung erneut.',
    'mobile.wizard.inputMeasure.phaseFloor':
      'Diese Firmware kann die Polarität nicht je Eingang setzen: Ein verpolter Eingang wird angezeigt, aber nicht korrigiert.',
    'mobile.wizard.inputMeasure.polarityNotCorrected':
      'Verpolung gegenüber dem Referenzeingang erkannt — nicht korrigiert: Diese Firmware kann die Polarität nicht je Eingang setzen.',
    'mobile.wizard.inputEq.safety':
      'Die Lautsprecherausgänge bleiben stumm, während die Eingänge gemessen werden. Spielen Sie das rosa Rauschen am Radio in normaler Lautstärke ab; nach jeder Messung erhält der Verstärker seinen eigenen Eingangs-EQ zurück.',
    'mobile.wizard.inputEq.captureLength': 'Aufnahmedauer',
    'mobile.wizard.inputEq.lr': 'L/R',
    'mobile.wizard.inputEq.link.auto': 'Auto',
    'mobile.wizard.inputEq.link.linked': 'Gekoppelt',
    'mobile.wizard.inputEq.link.separate': 'Getrennt',
    'mobile.wizard.inputEq.linkHint':
      'Auto korrigiert beide Seiten eines Paars mit denselben Bändern, wenn sie höchstens {{limit}} dB voneinander abweichen.',
    'mobile.wizard.inputEq.stage.preparing': 'Verstärker wird vorbereitet…',
    'mobile.wizard.inputEq.stage.running': 'Eingangspaar {{pair}} von {{pairs}} wird gemessen…',
    'mobile.wizard.inputEq.stage.restoring': 'Verstärker wird zurückgesetzt…',
    'mobile.wizard.inputEq.stage.awaitingNext': 'Gemessen. WEITER übernimmt den Eingangs-EQ.',
    'mobile.wizard.inputEq.stage.complete': 'Fertig',
    'mobile.wizard.inputEq.stage.manual': 'Von Hand bearbeitet',
    'mobile.wizard.inputEq.ready_one': 'Eingangs-EQ für {{count}} Eingang ist bereit; FERTIGSTELLEN speichert ihn.',
    'mobile.wizard.inputEq.ready_other': 'Eingangs-EQ für {{count}} Eingänge ist bereit; FERTIGSTELLEN speichert ihn.',
    'mobile.wizard.inputEq.noInputs':
      'Es wurde kein angeschlossener Analogeingang gewählt. Gehen Sie zurück zur Analog-Konfiguration oder überspringen Sie diesen optionalen Schritt.',
    'mobile.wizard.inputEq.incomplete':
      'Mindestens ein angeschlossener Eingang wurde nicht erfolgreich gemessen und geprüft. Beheben Sie den Fehler des Kanals und führen Sie die vollständige Messung erneut aus, oder überspringen Sie diesen optionalen Schritt.',
    'mobile.wizard.inputEq.status.pending': 'Wartet',
    'mobile.wizard.inputEq.status.baseline': 'Misst',
    'mobile.wizard.inputEq.status.applying': 'Korrigiert',
    'mobile.wizard.inputEq.status.verified': 'Geprüft',
    'mobile.wizard.inputEq.status.bestEffort': 'Übernommen',
    'mobile.wizard.inputEq.status.manual': 'Manuell',
    'mobile.wizard.inputEq.status.error': 'Fehler',
    'mobile.wizard.inputEq.graphEmpty':
      'Starten Sie die Messung mit rosa Rauschen, um Frequenzgang und EQ live zu sehen.',
    'mobile.wizard.inputEq.passband': 'Nutzbares OEM-Band: {{low}}-{{high}} Hz',
    'mobile.wizard.inputEq.flatness': 'Welligkeit: {{before}} dB → {{after}} dB',
    'mobile.wizard.inputEq.baselineFlatness': 'Welligkeit vorher: {{value}} dB',
    'mobile.wizard.inputEq.linkForced': 'L/R gekoppelt (erzwungen, Abweichung {{difference}} dB)',
    'mobile.wizard.inputEq.linked': 'L/R gekoppelt (Abweichung {{difference}} dB)',
    'mobile.wizard.inputEq.separate': 'L/R getrennt (Abweichung {{difference}} dB)',
    'mobile.wizard.inputEq.settings': 'EINGANGS-EQ-EINSTELLUNGEN',
    'mobile.mcu.phase.idle': 'Bereit',
    'mobile.mcu.phase.connecting': 'Verbinden',
    'mobile.mcu.phase.backing_up': 'Sicherung',
    'mobile.mcu.phase.flashing_btl': 'Bootloader flashen',
    'mobile.mcu.phase.entering_bootloader': 'Bootloader starten',
    'mobile.mcu.phase.waiting_bootloader': 'Auf Bootloader warten',
    'mobile.mcu.phase.flashing_fw': 'Firmware flashen',
    'mobile.mcu.phase.waiting_reboot': 'Auf Neustart warten',
    'mobile.mcu.phase.restoring': 'Einstellungen wiederherstellen',
    'mobile.mcu.phase.verifying': 'Einstellungen prüfen',
    'mobile.mcu.phase.success': 'Erfolgreich',
    'mobile.mcu.phase.error': 'Fehler',
    'mobile.mcu.card.device': 'Verstärker (USB)',
    'mobile.mcu.card.file': 'Firmware-Datei',
    'mobile.mcu.card.options': 'Optionen',
    'mobile.mcu.card.progress': 'Fortschritt',
    'mobile.mcu.row.installed': 'INSTALLIERT',
    'mobile.mcu.row.file': 'DATEI',
    'mobile.mcu.row.firmware': 'FIRMWARE',
    'mobile.mcu.row.bootloader': 'BOOTLOADER',
    'mobile.mcu.row.phase': 'PHASE',
    'mobile.mcu.row.status': 'STATUS',
    'mobile.mcu.pickFile': 'DATEI WÄHLEN (.dsp / .btl / .zip)',
    'mobile.mcu.changeFile': 'DATEI WECHSELN',
    'mobile.mcu.getLatest': 'NEUESTE LADEN',
    'mobile.mcu.archive': 'FIRMWARE-ARCHIV',
    'mobile.mcu.checkingLatest': 'Suche nach der neuesten {{channel}}-Firmware…',
    'mobile.mcu.requiredVersion':
      'Die App öffnet diesen Verstärker nur mit Firmware {{version}} oder neuer. Das Update ist unten ausgewählt.',
    'mobile.mcu.requiredOlder':
      'Die Firmware dieses Verstärkers ist älter, als diese App unterstützt. Installiere unten das Update — erst danach öffnet die App den Verstärker.',
    'mobile.mcu.withBackup': 'MIT SICHERUNG',
    'mobile.mcu.withoutBackup': 'OHNE SICHERUNG',
    'mobile.mcu.withBackupHint':
      'Die Einstellungen werden vor dem Update gesichert und danach automatisch wiederhergestellt.',
    'mobile.mcu.withoutBackupHint':
      'Keine Sicherung vor dem Update, keine Wiederherstellung danach. Für Werksarbeiten oder einen Verstärker in bekannt fehlerhaftem Zustand.',
    'mobile.mcu.start': 'UPDATE STARTEN',
    'mobile.mcu.stop': 'STOPP',
    'mobile.mcu.cancel': 'ABBRECHEN',
    'mobile.mcu.export': 'EXPORTIEREN',
    'mobile.mcu.clear': 'ZURÜCKSETZEN',
    'mobile.mcu.reconnect': 'NEU VERBINDEN',
    'mobile.mcu.saveRecord': 'DIAGNOSEPROTOKOLL SPEICHERN',
    'mobile.mcu.recordSaved': 'Diagnoseprotokoll gespeichert.',
    'mobile.mcu.confirm.title': 'Firmware aktualisieren?',
    'mobile.mcu.confirm.ifStops':
      'Falls das Update stoppt: Lass das Kabel eingesteckt und tippe erneut auf UPDATE STARTEN.',
    'mobile.mcu.confirm.backupStays': 'Die Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.confirm.foreground': 'Lass die App im Vordergrund, bis das Update abgeschlossen ist.',
    'mobile.mcu.status.peerCheck': 'Suche nach anderen verbundenen Tunern…',
    'mobile.mcu.status.looking': 'Suche den Verstärker…',
    'mobile.mcu.raw': '{{text}}',
    'mobile.mcu.err.peerBlocked':
      'Ein anderer Tuner ist verbunden ({{hosts}}). Das Firmware-Update ist gesperrt, bis er die Verbindung trennt.',
    'mobile.mcu.err.recoveryNeedsFirmware':
      'Der Wiederherstellungsmodus braucht ein Firmware-Image (.dsp) — eine Bootloader-Datei allein bringt den Verstärker nicht zurück.',
    'mobile.mcu.err.usbPermission':
      'Android hat den Zugriff auf den USB-Anschluss des Verstärkers nicht erlaubt. Erlaube die USB-Berechtigung, wenn Android fragt, und versuche es erneut.',
    'mobile.mcu.err.bootloaderMissing':
      'Der Bootloader ist nicht am USB erschienen. Zieh das USB-C-Kabel ab, steck es wieder ein und versuche es erneut.',
    'mobile.mcu.err.cancelled': 'Update vom Benutzer abgebrochen',
    'mobile.mcu.err.stuck':
      'Der Verstärker hat die neue Firmware nicht gestartet — er ist noch im Bootloader-Modus. Tippe auf UPDATE STARTEN, um erneut zu flashen; deine Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.err.restoreReconnect':
      'Nach dem Flashen war keine Verbindung zum Verstärker möglich — die Einstellungen wurden nicht wiederhergestellt. Deine Sicherung bleibt in der App; nutze GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.err.verifyReconnect':
      'Nach dem Neustart der Wiederherstellung war keine Verbindung zum Verstärker möglich.',
    'mobile.mcu.err.restoreDeclined':
      'Wiederherstellung nicht gestartet — der verbundene Verstärker ist nicht der, von dem die Sicherung stammt. Die Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.err.btl1': 'Bootloader-Update fehlgeschlagen: CRC stimmt nicht',
    'mobile.mcu.err.btl2': 'Bootloader-Update fehlgeschlagen: Flash-Löschen fehlgeschlagen',
    'mobile.mcu.err.btl3': 'Bootloader-Update fehlgeschlagen: Flash-Schreiben fehlgeschlagen',
    'mobile.mcu.err.btl4': 'Bootloader-Update fehlgeschlagen: Prüfung fehlgeschlagen',
    'mobile.mcu.err.btlCommit': 'Bootloader-Übernahme fehlgeschlagen ({{code}})',
    'mobile.mcu.result.success':
      'Firmware erfolgreich aktualisiert. Das Gerät wurde mit der neuen Firmware neu gestartet.',
    'mobile.mcu.result.reconnectHint':
      'Verbinde dich über den Startbildschirm neu, damit sich die App mit der neuen Firmware koppelt.',
    'mobile.mcu.result.restorePending':
      'Die Firmware läuft wieder. Die in der App gespeicherte Sicherung ist noch nicht wiederhergestellt — tippe auf GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.result.cancelledDuring':
      'Update während des Flashens abgebrochen — der Verstärker hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Tippe auf UPDATE STARTEN, um das Update abzuschließen; zieh ihn nicht ab in der Erwartung, dass er funktioniert.',
    'mobile.mcu.result.cancelledAfter':
      'Update nach dem Flashen abgebrochen — die neue Firmware ist installiert, aber deine Einstellungen wurden nicht (vollständig) wiederhergestellt. Nutze unten GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.result.cancelledBeforeData':
      'Abgebrochen, bevor Daten geschrieben wurden — die Einstellungen des Verstärkers sind unverändert. Er kann etwa eine Minute im Bootloader-Modus bleiben, bevor er seine Firmware wieder startet; die Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.result.restoreFailed':
      'Firmware aktualisiert, aber die Einstellungen konnten nicht wiederhergestellt werden: {{error}} — deine Sicherung ist in der App gespeichert; nutze unten GESPEICHERTE SICHERUNG WIEDERHERSTELLEN für einen neuen Versuch.',
    'mobile.mcu.result.notBack':
      'Der Verstärker ist nach dem Flashen nicht am USB zurückgekommen — prüfe, ob er die neue Firmware ausführt, bevor du dich darauf verlässt.',
    'mobile.mcu.result.transferInterrupted':
      'Die Firmware-Übertragung wurde unterbrochen — der Verstärker hat jetzt KEINE Firmware und wartet im Wiederherstellungsmodus. Tippe auf UPDATE STARTEN, um das Update abzuschließen. Zieh oder bewege das USB-C-Kabel während des Flashens nicht.',
    'mobile.mcu.result.backupStaysNote':
      'Deine Sicherung bleibt in der App gespeichert — sobald die Firmware wieder läuft, tippe auf GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.result.restoreLost':
      'Firmware aktualisiert, aber die Verbindung brach ab, bevor die Einstellungen wiederhergestellt werden konnten. Deine Sicherung ist in der App gespeichert — tippe auf GESPEICHERTE SICHERUNG WIEDERHERSTELLEN.',
    'mobile.mcu.result.mismatchTail':
      'Die Sicherung bleibt in der App gespeichert — nutze GESPEICHERTE SICHERUNG WIEDERHERSTELLEN, um sie erneut zu schreiben.',
    'mobile.mcu.ask.replaceTitle': 'Gespeicherte Sicherung ersetzen?',
    'mobile.mcu.ask.replaceText':
      'Die App hat noch eine nicht wiederhergestellte Sicherung eines anderen Verstärkers (Seriennummer {{oldSerial}}). Dieses Update speichert stattdessen die Sicherung des verbundenen Verstärkers (Seriennummer {{newSerial}}). Exportiere die gespeicherte Sicherung zuerst, falls du sie noch brauchst.',
    'mobile.mcu.ask.replace': 'ERSETZEN UND AKTUALISIEREN',
    'mobile.mcu.ask.unrestoredTitle': 'Nicht wiederhergestellte Sicherung dieses Verstärkers',
    'mobile.mcu.ask.unrestoredText':
      'Die App hat eine Sicherung dieses Verstärkers (Seriennummer {{serial}}) vom {{date}}, die nie wiederhergestellt wurde.',
    'mobile.mcu.ask.unrestoredErased':
      'Ein Update nach dieser Sicherung hat den Verstärker gelöscht. Sofern er seitdem nicht neu abgestimmt wurde, hat er jetzt nur Standardeinstellungen, und die gespeicherte Sicherung ist die Kopie, die zurückgehört.',
    'mobile.mcu.ask.unrestoredWhich':
      'Welche Einstellungen soll der Verstärker nach diesem Update zurückbekommen? Die aktuellen Einstellungen ersetzen die gespeicherte Sicherung — exportiere sie zuerst, falls du sie noch brauchen könntest.',
    'mobile.mcu.ask.current': 'AKTUELLE EINSTELLUNGEN',
    'mobile.mcu.ask.saved': 'GESPEICHERTE SICHERUNG',
    'mobile.mcu.ask.backupFailedTitle': 'Sicherung fehlgeschlagen',
    'mobile.mcu.ask.backupFailedText':
      'Die DSP-Einstellungen konnten nicht gesichert werden. Wenn du fortfährst, gehen nach dem Firmware-Update alle Einstellungen (EQ, Frequenzweichen, Laufzeiten, Routing) verloren.',
    'mobile.mcu.ask.flashWithout': 'OHNE SICHERUNG FLASHEN',
    'mobile.mcu.ask.otherAmpTitle': 'Sicherung eines anderen Verstärkers',
    'mobile.mcu.ask.otherAmpText':
      'Diese Sicherung stammt vom Verstärker mit der Seriennummer {{backupSerial}}, der verbundene Verstärker meldet aber {{deviceSerial}}. Die Wiederherstellung ersetzt seine Einstellungen durch die Abstimmung eines anderen Autos. Die gespeicherte Sicherung bleibt für ihren eigenen Verstärker in der App.',
    'mobile.mcu.ask.restoreAnyway': 'TROTZDEM WIEDERHERSTELLEN',
    'mobile.mcu.saved.title': 'Gespeicherte Sicherung',
    'mobile.mcu.saved.text': 'In der App ist eine nicht wiederhergestellte Sicherung vom {{date}} gespeichert.',
    'mobile.mcu.saved.serial': 'Sie stammt vom Verstärker mit der Seriennummer {{serial}}.',
    'mobile.mcu.saved.hint':
      'Wurde das letzte Update vor der Wiederherstellung unterbrochen, schreibe sie jetzt zurück — zuerst wird die Seriennummer des Verstärkers geprüft.',
    'mobile.mcu.saved.restore': 'GESPEICHERTE SICHERUNG WIEDERHERSTELLEN',
    'mobile.mcu.saved.flashFirst':
      'Verfügbar, sobald der Verstärker wieder seine Firmware ausführt — tippe zuerst auf UPDATE STARTEN.',
    'mobile.mcu.saved.connect': 'Verbinde den Verstärker per USB, um die Sicherung wiederherzustellen.',
    'mobile.mcu.saved.discard': 'VERWERFEN',
    'mobile.mcu.saved.discardTitle': 'Gespeicherte Sicherung verwerfen?',
    'mobile.mcu.saved.discardText':
      'Das löscht die in der App gespeicherte Sicherung. Solange sie nicht wiederhergestellt ist, kann sie die einzige Kopie der Abstimmung dieses Autos sein — exportiere sie zuerst, falls du sie noch brauchen könntest.',
    'mobile.mcu.saved.exported': 'Sicherungsdatei gespeichert.',
    'mobile.mcu.saved.exportFailed': 'Export fehlgeschlagen: {{error}}',
    'mobile.mcu.saved.none': 'In der App ist keine Sicherung gespeichert.',
    'mobile.mcu.saved.restored': 'Einstellungen aus der gespeicherten Sicherung wiederhergestellt.',
    'mobile.mcu.saved.verifyFailed':
      'Die wiederhergestellten Einstellungen konnten nicht zurückgelesen werden: {{error}}',
    'mobile.mcu.saved.keptForItsAmp':
      'Die gespeicherte Sicherung bleibt in der App: Sie stammt vom Verstärker mit der Seriennummer {{serial}}, nicht von diesem.',
    'mobile.mcu.saved.cancelled': 'Wiederherstellung abgebrochen — die Sicherung bleibt in der App gespeichert.',
    'mobile.mcu.saved.failed':
      'Wiederherstellung fehlgeschlagen: {{error}} — die Sicherung bleibt in der App gespeichert.',
  },
});

export const COMPACT_MCU_TEXT_KEY_GROUPS = textKeyGroups(texts);
export default texts;
