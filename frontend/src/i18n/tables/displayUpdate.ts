/** Texts of the remote panel's display firmware update page. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const en = {
  'displayUpdate.title': 'DISPLAY UPDATE',
  'displayUpdate.heading': 'Remote control display firmware',
  'displayUpdate.ampConnected': 'Amp connected',
  'displayUpdate.ampMissing': 'Amp not connected — connect the QZ amp first',
  'displayUpdate.panelVersion': 'Display firmware: v{{version}}',
  'displayUpdate.panelBootloader': 'The display waits in its bootloader.',
  'displayUpdate.panelMissing': 'The amp reports no remote control panel.',
  'displayUpdate.fileSection': 'DISPLAY FIRMWARE (.bin / .zip)',
  'displayUpdate.selectFile': 'SELECT FILE',
  'displayUpdate.fileLine': '{{name}} · {{size}}',
  'displayUpdate.fileInner': '{{name}} (from {{archive}}) · {{size}}',
  'displayUpdate.cached': '{{channel}} display firmware v{{version}} is already downloaded and can be flashed offline.',
  'displayUpdate.noImage': 'Select a display firmware file first.',
  'displayUpdate.error.unsupported-type': 'Only .bin or .zip files are supported',
  'displayUpdate.error.empty': 'Firmware file is empty',
  'displayUpdate.error.odd-size': 'Firmware size is odd — rebuild with an even length',
  'displayUpdate.error.too-large': 'Firmware image is too large for the display app slot',
  'displayUpdate.error.zip-no-firmware': 'ZIP contains no Remote Control firmware .bin file',
  'displayUpdate.error.zip-ambiguous': 'ZIP contains multiple possible firmware .bin files: {{files}}',
  'displayUpdate.flash': 'FLASH DISPLAY',
  'displayUpdate.confirmTitle': 'Update display firmware?',
  'displayUpdate.confirmText':
    "The display will reboot into its bootloader and accept the new image over the amp's UART. The amp's own firmware is not touched. Don't unplug the amp until the process finishes.",
  'displayUpdate.confirmYes': 'YES, FLASH',
  'displayUpdate.cancel': 'CANCEL',
  'displayUpdate.cancelling': 'CANCELLING…',
  'displayUpdate.back': 'BACK',
  'displayUpdate.enteringBl': 'Entering display bootloader...',
  'displayUpdate.flashing': 'Flashing display...',
  'displayUpdate.percent': '{{percent}} %',
  'displayUpdate.success': 'Display firmware updated',
  'displayUpdate.failed': 'Display update failed',
  'displayUpdate.cancelled': 'Display update cancelled',
  'displayUpdate.noClient': 'The amp connection offers no display update channel. Reconnect the amp and try again.',
  'displayUpdate.state.unchanged': "The display's firmware was not changed.",
  'displayUpdate.state.unchangedInBootloader':
    "The display's firmware was not changed, but the display waits in its bootloader. Flash again to bring it back.",
  'displayUpdate.state.noAnswer':
    "The display did not answer. Check the remote panel's cable at the amp, then try again. Its firmware was not changed.",
  'displayUpdate.state.interrupted':
    'The transfer was interrupted: the display waits in its bootloader without a working firmware. Keep the amp powered and flash again.',
  'displayUpdate.state.refused':
    'The display refused the image. It waits in its bootloader without a working firmware: flash a good image.',
  'displayUpdate.state.cancelledInBootloader':
    'The display waits in its bootloader without a working firmware. Flash again to finish the update.',
  'displayUpdate.closeRefused': 'A display update is running. The window stays open until it has finished.',
  'displayUpdate.leaveWarning':
    'A display firmware update is running. Leaving now can leave the display without firmware.',
};

type Key = keyof typeof en;

const de: Record<Key, string> = {
  'displayUpdate.title': 'DISPLAY-UPDATE',
  'displayUpdate.heading': 'Display-Firmware der Fernbedienung',
  'displayUpdate.ampConnected': 'Verstärker verbunden',
  'displayUpdate.ampMissing': 'Verstärker nicht verbunden — zuerst den QZ-Verstärker verbinden',
  'displayUpdate.panelVersion': 'Display-Firmware: v{{version}}',
  'displayUpdate.panelBootloader': 'Das Display wartet in seinem Bootloader.',
  'displayUpdate.panelMissing': 'Der Verstärker meldet keine Fernbedienung.',
  'displayUpdate.fileSection': 'DISPLAY-FIRMWARE (.bin / .zip)',
  'displayUpdate.selectFile': 'DATEI WÄHLEN',
  'displayUpdate.fileLine': '{{name}} · {{size}}',
  'displayUpdate.fileInner': '{{name}} (aus {{archive}}) · {{size}}',
  'displayUpdate.cached':
    '{{channel}}-Display-Firmware v{{version}} ist bereits geladen und kann offline geflasht werden.',
  'displayUpdate.noImage': 'Zuerst eine Display-Firmware-Datei wählen.',
  'displayUpdate.error.unsupported-type': 'Nur .bin- oder .zip-Dateien werden unterstützt',
  'displayUpdate.error.empty': 'Die Firmware-Datei ist leer',
  'displayUpdate.error.odd-size': 'Die Firmware-Größe ist ungerade — mit gerader Länge neu erstellen',
  'displayUpdate.error.too-large': 'Das Firmware-Image ist zu groß für den App-Bereich des Displays',
  'displayUpdate.error.zip-no-firmware': 'Das ZIP enthält keine .bin-Datei mit Fernbedienungs-Firmware',
  'displayUpdate.error.zip-ambiguous': 'Das ZIP enthält mehrere mögliche Firmware-.bin-Dateien: {{files}}',
  'displayUpdate.flash': 'DISPLAY FLASHEN',
  'displayUpdate.confirmTitle': 'Display-Firmware aktualisieren?',
  'displayUpdate.confirmText':
    'Das Display startet in seinen Bootloader neu und nimmt das neue Image über den UART des Verstärkers an. Die Firmware des Verstärkers selbst bleibt unberührt. Den Verstärker nicht abziehen, bis der Vorgang abgeschlossen ist.',
  'displayUpdate.confirmYes': 'JA, FLASHEN',
  'displayUpdate.cancel': 'ABBRECHEN',
  'displayUpdate.cancelling': 'WIRD ABGEBROCHEN…',
  'displayUpdate.back': 'ZURÜCK',
  'displayUpdate.enteringBl': 'Display-Bootloader wird gestartet...',
  'displayUpdate.flashing': 'Display wird geflasht...',
  'displayUpdate.percent': '{{percent}} %',
  'displayUpdate.success': 'Display-Firmware aktualisiert',
  'displayUpdate.failed': 'Display-Update fehlgeschlagen',
  'displayUpdate.cancelled': 'Display-Update abgebrochen',
  'displayUpdate.noClient':
    'Die Verbindung zum Verstärker bietet keinen Kanal für das Display-Update. Den Verstärker neu verbinden und erneut versuchen.',
  'displayUpdate.state.unchanged': 'Die Firmware des Displays wurde nicht verändert.',
  'displayUpdate.state.unchangedInBootloader':
    'Die Firmware des Displays wurde nicht verändert, aber das Display wartet in seinem Bootloader. Erneut flashen, um es zurückzuholen.',
  'displayUpdate.state.noAnswer':
    'Das Display hat nicht geantwortet. Das Kabel der Fernbedienung am Verstärker prüfen und erneut versuchen. Seine Firmware wurde nicht verändert.',
  'displayUpdate.state.interrupted':
    'Die Übertragung wurde unterbrochen: Das Display wartet ohne funktionierende Firmware in seinem Bootloader. Den Verstärker eingeschaltet lassen und erneut flashen.',
  'displayUpdate.state.refused':
    'Das Display hat das Image abgelehnt. Es wartet ohne funktionierende Firmware in seinem Bootloader: ein fehlerfreies Image flashen.',
  'displayUpdate.state.cancelledInBootloader':
    'Das Display wartet ohne funktionierende Firmware in seinem Bootloader. Erneut flashen, um das Update abzuschließen.',
  'displayUpdate.closeRefused': 'Ein Display-Update läuft. Das Fenster bleibt offen, bis es abgeschlossen ist.',
  'displayUpdate.leaveWarning':
    'Ein Display-Firmware-Update läuft. Wer jetzt geht, lässt das Display womöglich ohne Firmware zurück.',
};

const table = defineTexts<Key>({ en, de });

/** The key groups of this table (prefix → last segments). */
export const DISPLAY_UPDATE_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
