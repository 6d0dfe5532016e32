/** Texts of the remote panel's display firmware update page. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const en = {
  'displayFirmware.title': 'DISPLAY UPDATE',
  'app.displayUpdate.heading': 'Remote control display firmware',
  'displayFirmware.dspConnected': 'Amp connected',
  'displayFirmware.dspNotConnected': 'Amp not connected — connect the QZ amp first',
  'app.displayUpdate.panelVersion': 'Display firmware: v{{version}}',
  'app.displayUpdate.panelBootloader': 'The display waits in its bootloader.',
  'app.displayUpdate.panelMissing': 'The amp reports no remote control panel.',
  'displayFirmware.file': 'DISPLAY FIRMWARE (.bin / .zip)',
  'displayFirmware.selectFile': 'SELECT FILE',
  'app.displayUpdate.fileLine': '{{name}} · {{size}}',
  'app.displayUpdate.fileInner': '{{name}} (from {{archive}}) · {{size}}',
  'displayFirmware.cachedStableReady':
    '{{channel}} display firmware v{{version}} is already downloaded and can be flashed offline.',
  'app.displayUpdate.noImage': 'Select a display firmware file first.',
  'displayFirmware.errBinOnly': 'Only .bin or .zip files are supported',
  'displayFirmware.errEmpty': 'Firmware file is empty',
  'displayFirmware.errOddSize': 'Firmware size is odd — rebuild with an even length',
  'displayFirmware.errTooLarge': 'Firmware image is too large for the display app slot',
  'displayFirmware.errZipNoFirmware': 'ZIP contains no Remote Control firmware .bin file',
  'displayFirmware.errZipAmbiguous': 'ZIP contains multiple possible firmware .bin files: {{files}}',
  'displayFirmware.flash': 'FLASH DISPLAY',
  'displayFirmware.confirmTitle': 'Update display firmware?',
  'displayFirmware.confirmMsg':
    "The display will reboot into its bootloader and accept the new image over the amp's UART. The amp's own firmware is not touched. Don't unplug the amp until the process finishes.",
  'displayFirmware.confirmYes': 'YES, FLASH',
  'app.displayUpdate.cancel': 'CANCEL',
  'app.displayUpdate.cancelling': 'CANCELLING…',
  'displayFirmware.back': 'BACK',
  'displayFirmware.enteringBootloader': 'Entering display bootloader...',
  'displayFirmware.flashing': 'Flashing display...',
  'app.displayUpdate.percent': '{{percent}} %',
  'displayFirmware.success': 'Display firmware updated',
  'app.displayUpdate.failed': 'Display update failed',
  'app.displayUpdate.cancelled': 'Display update cancelled',
  'app.displayUpdate.noClient': 'The amp connection offers no display update channel. Reconnect the amp and try again.',
  'app.displayUpdate.state.unchanged': "The display's firmware was not changed.",
  'app.displayUpdate.state.unchangedInBootloader':
    "The display's firmware was not changed, but the display waits in its bootloader. Flash again to bring it back.",
  'app.displayUpdate.state.noAnswer':
    "The display did not answer. Check the remote panel's cable at the amp, then try again. Its firmware was not changed.",
  'app.displayUpdate.state.interrupted':
    'The transfer was interrupted: the display waits in its bootloader without a working firmware. Keep the amp powered and flash again.',
  'app.displayUpdate.state.refused':
    'The display refused the image. It waits in its bootloader without a working firmware: flash a good image.',
  'app.displayUpdate.state.cancelledInBootloader':
    'The display waits in its bootloader without a working firmware. Flash again to finish the update.',
  'app.displayUpdate.closeRefused': 'A display update is running. The window stays open until it has finished.',
  'app.displayUpdate.leaveWarning':
    'A display firmware update is running. Leaving now can leave the display without firmware.',
};

type Key = keyof typeof en;

const de: Record<Key, string> = {
  'displayFirmware.title': 'DISPLAY-UPDATE',
  'app.displayUpdate.heading': 'Display-Firmware der Fernbedienung',
  'displayFirmware.dspConnected': 'Verstärker verbunden',
  'displayFirmware.dspNotConnected': 'Verstärker nicht verbunden — zuerst den QZ-Verstärker verbinden',
  'app.displayUpdate.panelVersion': 'Display-Firmware: v{{version}}',
  'app.displayUpdate.panelBootloader': 'Das Display wartet in seinem Bootloader.',
  'app.displayUpdate.panelMissing': 'Der Verstärker meldet keine Fernbedienung.',
  'displayFirmware.file': 'DISPLAY-FIRMWARE (.bin / .zip)',
  'displayFirmware.selectFile': 'DATEI WÄHLEN',
  'app.displayUpdate.fileLine': '{{name}} · {{size}}',
  'app.displayUpdate.fileInner': '{{name}} (aus {{archive}}) · {{size}}',
  'displayFirmware.cachedStableReady':
    '{{channel}}-Display-Firmware v{{version}} ist bereits geladen und kann offline geflasht werden.',
  'app.displayUpdate.noImage': 'Zuerst eine Display-Firmware-Datei wählen.',
  'displayFirmware.errBinOnly': 'Nur .bin- oder .zip-Dateien werden unterstützt',
  'displayFirmware.errEmpty': 'Die Firmware-Datei ist leer',
  'displayFirmware.errOddSize': 'Die Firmware-Größe ist ungerade — mit gerader Länge neu erstellen',
  'displayFirmware.errTooLarge': 'Das Firmware-Image ist zu groß für den App-Bereich des Displays',
  'displayFirmware.errZipNoFirmware': 'Das ZIP enthält keine .bin-Datei mit Fernbedienungs-Firmware',
  'displayFirmware.errZipAmbiguous': 'Das ZIP enthält mehrere mögliche Firmware-.bin-Dateien: {{files}}',
  'displayFirmware.flash': 'DISPLAY FLASHEN',
  'displayFirmware.confirmTitle': 'Display-Firmware aktualisieren?',
  'displayFirmware.confirmMsg':
    'Das Display startet in seinen Bootloader neu und nimmt das neue Image über den UART des Verstärkers an. Die Firmware des Verstärkers selbst bleibt unberührt. Den Verstärker nicht abziehen, bis der Vorgang abgeschlossen ist.',
  'displayFirmware.confirmYes': 'JA, FLASHEN',
  'app.displayUpdate.cancel': 'ABBRECHEN',
  'app.displayUpdate.cancelling': 'WIRD ABGEBROCHEN…',
  'displayFirmware.back': 'ZURÜCK',
  'displayFirmware.enteringBootloader': 'Display-Bootloader wird gestartet...',
  'displayFirmware.flashing': 'Display wird geflasht...',
  'app.displayUpdate.percent': '{{percent}} %',
  'displayFirmware.success': 'Display-Firmware aktualisiert',
  'app.displayUpdate.failed': 'Display-Update fehlgeschlagen',
  'app.displayUpdate.cancelled': 'Display-Update abgebrochen',
  'app.displayUpdate.noClient':
    'Die Verbindung zum Verstärker bietet keinen Kanal für das Display-Update. Den Verstärker neu verbinden und erneut versuchen.',
  'app.displayUpdate.state.unchanged': 'Die Firmware des Displays wurde nicht verändert.',
  'app.displayUpdate.state.unchangedInBootloader':
    'Die Firmware des Displays wurde nicht verändert, aber das Display wartet in seinem Bootloader. Erneut flashen, um es zurückzuholen.',
  'app.displayUpdate.state.noAnswer':
    'Das Display hat nicht geantwortet. Das Kabel der Fernbedienung am Verstärker prüfen und erneut versuchen. Seine Firmware wurde nicht verändert.',
  'app.displayUpdate.state.interrupted':
    'Die Übertragung wurde unterbrochen: Das Display wartet ohne funktionierende Firmware in seinem Bootloader. Den Verstärker eingeschaltet lassen und erneut flashen.',
  'app.displayUpdate.state.refused':
    'Das Display hat das Image abgelehnt. Es wartet ohne funktionierende Firmware in seinem Bootloader: ein fehlerfreies Image flashen.',
  'app.displayUpdate.state.cancelledInBootloader':
    'Das Display wartet ohne funktionierende Firmware in seinem Bootloader. Erneut flashen, um das Update abzuschließen.',
  'app.displayUpdate.closeRefused': 'Ein Display-Update läuft. Das Fenster bleibt offen, bis es abgeschlossen ist.',
  'app.displayUpdate.leaveWarning':
    'Ein Display-Firmware-Update läuft. Wer jetzt geht, lässt das Display womöglich ohne Firmware zurück.',
};

const table = defineTexts<Key>({ en, de });

/** The key groups of this table (prefix → last segments). */
export const DISPLAY_UPDATE_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
