/** Failure texts of the device families and areas: what the pages show for an error that carries a key. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    // Dravo
    'app.dravo.errors.noDevice': 'No device connected.',
    'app.dravo.errors.noChain': 'This channel has no EQ chain.',
    'app.dravo.errors.unknownFilterType': 'The amplifier has no filter type “{{type}}”.',
    'app.dravo.errors.bandOutside': 'Band {{band}} lies outside the EQ chain.',
    'app.dravo.errors.badReply': 'The amplifier sent a reply to “{{register}}” that this program cannot read.',
    'app.dravo.errors.noReply': 'The amplifier did not answer.',
    'app.dravo.errors.fileUnreadable': 'The file could not be read.',
    'app.dravo.errors.notInteger': '“{{text}}” is not a whole number.',
    'app.dravo.errors.saveUnconfirmed':
      'Preset {{preset}} did not confirm the save in time; the preset may not be saved.',
    'app.dravo.errors.cannotImport': '{{family}} amplifiers cannot import presets.',
    'app.dravo.errors.notEncodable': 'The value cannot be sent to the amplifier; nothing was sent.',
    'app.dravo.errors.textRefused':
      'The text cannot be sent to the amplifier: quotes, “;” and control characters are not allowed.',
    'app.dravo.errors.lineTooLong': 'The value is too long to send to the amplifier; nothing was sent.',
    'app.dravo.errors.timeout': 'The amplifier did not answer in time.',
    'app.dravo.errors.notConfirmed': 'The amplifier did not confirm the change in time.',
    'app.dravo.errors.probeFailed': 'The port could not be used to identify the amplifier ({{detail}}).',
    'app.dravo.errors.crossoverFrequency': 'Enter a crossover frequency above zero.',
    // Morvik
    'app.morvik.errors.firmwareTooLarge':
      'The firmware file is too large ({{size, number}} B, at most {{max, number}} B).',
    'app.morvik.errors.zipUnreadable': 'ZIP archive cannot be read: {{detail}}',
    'app.morvik.errors.zipNoImage': 'ZIP contains no .bin/.rom Morvik firmware image.',
    'app.morvik.errors.zipManyImages':
      'ZIP contains {{count}} firmware images ({{names}}); it must contain exactly one.',
    'app.morvik.errors.imageEmpty': 'Morvik firmware image is empty.',
    'app.morvik.errors.imageNotWholeChunks':
      'Morvik firmware image is {{length}} B, which is not a whole number of {{chunk}} B chunks ({{remainder}} B left over). The amp is never told the image length, so a partial final chunk would be flashed either truncated or padded with bytes that are not in the file.',
    'app.morvik.errors.firmwareEmpty': 'Morvik firmware: the image is empty.',
    'app.morvik.errors.firmwareNotWholeChunks':
      'Morvik firmware: image is {{n}} B, which is not a whole number of 128 B chunks ({{rest}} B left over). Refusing to flash - the device is never told the image length, so a truncated or padded tail would be undetectable.',
    'app.morvik.errors.firmwareAborted': 'Morvik firmware: aborted by the operator.',
    'app.morvik.errors.firmwareStopped':
      'Morvik firmware: the device stopped responding while we were waiting for {{what}} ({{attempts}} attempts over {{seconds}} s). The amp may still be in update mode, where it waits for a new attempt - start the update again. Only if a second attempt fails too, power-cycle it.',
    // Connecting
    'app.connection.errors.otherFamily':
      'The device on {{port}} answers as a {{name}} DSP — pick {{name}}, or use automatic detection.',
    'app.connection.errors.pinCancelled': 'PIN entry cancelled — the amplifier was not opened.',
    'app.connection.errors.noNetworkFamily': 'No device family of this build is reached over the network.',
    'app.connection.errors.noLinkFamily': 'No device family of this build opens {{kind}} links itself.',
    'app.connection.errors.linkUnavailable': 'The {{family}} {{kind}} link is not available in this build.',
    'app.connection.errors.noDemo': '{{family}} has no demo device.',
    'app.connection.errors.notShareable': 'A {{family}} link cannot be shared between windows.',
    'app.connection.errors.noBleSerial': '{{family}} devices have no Bluetooth LE serial link.',
    'app.connection.errors.noTcp': 'This platform does not support TCP/WiFi.',
    'app.platform.errors.serialGone': 'The serial device is no longer available in the browser.',
    'app.platform.errors.bluetoothGone': 'The Bluetooth device is no longer available in the browser.',
    'app.platform.errors.bluetoothFailed': 'The Bluetooth connection failed.',
    'app.platform.errors.noTcpInBrowser':
      'Direct TCP connections are not available in browsers. Use the desktop app for WiFi.',
    'app.platform.errors.notConnected': 'The device is not connected.',
    'app.platform.errors.serialUnavailable': 'The serial connection cannot send right now.',
    'app.platform.errors.bluetoothUnavailable': 'The Bluetooth connection cannot send right now.',
    'app.platform.errors.bluetoothChanged': 'The Bluetooth connection changed while sending.',
    'app.demo.errors.noWifi': 'Demo mode does not offer WiFi/TCP for this family.',
    // Firmware transfer
    'app.firmware.errors.deviceCancelled': 'The device cancelled the transfer.',
    'app.firmware.errors.blockRefused': 'The device refused block {{block}} again and again.',
    'app.firmware.errors.blockUnanswered': 'The device did not answer block {{block}}.',
    'app.firmware.errors.emptyImage': 'The firmware file is empty.',
    'app.firmware.errors.transferStopped':
      'The transfer stopped after {{done}} of {{total}} blocks were acknowledged: {{reason}}',
    'app.demo.errors.notOpen': 'The demo connection is not open.',
    // Quella
    'app.quella.errors.timeout': 'The processor did not answer in time.',
    'app.quella.errors.linkLost': 'The connection to the processor was lost.',
    'app.quella.errors.linkFailed': 'The connection to the processor failed.',
    'app.quella.errors.damaged': 'The data from the processor arrived damaged. Try again.',
    'app.quella.errors.protocol': 'The processor answered in a way this program does not understand.',
    'app.quella.errors.noProcessor': 'No Quella processor is connected.',
    'app.quella.errors.noOutput': 'The processor has no output {{output}}.',
    'app.quella.errors.typeCommand': 'Type a command, e.g. getMainVolume?',
    'app.quella.errors.notAvailable': 'This setting is not available on this processor.',
    'app.quella.errors.noActivePreset': 'No preset is active, so there is nothing to rename.',
    'app.quella.errors.presetName': 'A preset name has 1 to 10 characters: letters A–Z, digits and “_”.',
    'app.quella.errors.presetUnsupported': 'This processor does not support this preset operation.',
    'app.quella.errors.refused': 'The processor refused the command.',
    'app.quella.errors.deviceGone': 'The USB device is no longer available.',
    'app.quella.errors.noDevice': 'No Quella processor was found.',
    'app.morvik.what.mute': 'the mute',
    'app.morvik.what.channelLevel': 'the level of CH{{channel}}',
    'app.morvik.what.inputLevel': 'input level {{input}}',
    'app.morvik.what.eqBand': 'EQ band {{band}} of CH{{channel}}',
    'app.morvik.what.masterVolume': 'the master volume',
    'app.morvik.what.subLevel': 'the subwoofer level',
    'app.morvik.what.externalRemote': 'the external remote',
  },
  de: {
    // Dravo
    'app.dravo.errors.noDevice': 'Kein Gerät verbunden.',
    'app.dravo.errors.noChain': 'Dieser Kanal hat keine EQ-Kette.',
    'app.dravo.errors.unknownFilterType': 'Der Verstärker kennt den Filtertyp „{{type}}“ nicht.',
    'app.dravo.errors.bandOutside': 'Band {{band}} liegt außerhalb der EQ-Kette.',
    'app.dravo.errors.badReply':
      'Der Verstärker hat auf „{{register}}“ eine Antwort gesendet, die dieses Programm nicht lesen kann.',
    'app.dravo.errors.noReply': 'Der Verstärker hat nicht geantwortet.',
    'app.dravo.errors.fileUnreadable': 'Die Datei konnte nicht gelesen werden.',
    'app.dravo.errors.notInteger': '„{{text}}“ ist keine ganze Zahl.',
    'app.dravo.errors.saveUnconfirmed':
      'Preset {{preset}} hat das Speichern nicht rechtzeitig bestätigt; das Preset ist möglicherweise nicht gespeichert.',
    'app.dravo.errors.cannotImport': '{{family}}-Verstärker können keine Presets importieren.',
    'app.dravo.errors.notEncodable': 'Der Wert kann nicht an den Verstärker gesendet werden; es wurde nichts gesendet.',
    'app.dravo.errors.textRefused':
      'Der Text kann nicht an den Verstärker gesendet werden: Anführungszeichen, „;“ und Steuerzeichen sind nicht erlaubt.',
    'app.dravo.errors.lineTooLong':
      'Der Wert ist zu lang, um ihn an den Verstärker zu senden; es wurde nichts gesendet.',
    'app.dravo.errors.timeout': 'Der Verstärker hat nicht rechtzeitig geantwortet.',
    'app.dravo.errors.notConfirmed': 'Der Verstärker hat die Änderung nicht rechtzeitig bestätigt.',
    'app.dravo.errors.crossoverFrequency': 'Geben Sie eine Übergangsfrequenz über null ein.',
    // Morvik
    'app.morvik.errors.firmwareTooLarge':
      'Die Firmware-Datei ist zu groß ({{size, number}} B, höchstens {{max, number}} B).',
    'app.morvik.errors.zipUnreadable': 'Das ZIP-Archiv kann nicht gelesen werden: {{detail}}',
    'app.morvik.errors.zipNoImage': 'Das ZIP-Archiv enthält kein Morvik-Firmware-Abbild (.bin oder .rom).',
    'app.morvik.errors.zipManyImages':
      'Das ZIP-Archiv enthält {{count}} Firmware-Abbilder ({{names}}); es darf genau eines enthalten.',
    'app.morvik.errors.imageEmpty': 'Das Morvik-Firmware-Abbild ist leer.',
    'app.morvik.errors.imageNotWholeChunks':
      'Das Morvik-Firmware-Abbild ist {{length}} B groß, keine ganze Zahl von {{chunk}}-B-Blöcken ({{remainder}} B bleiben übrig). Der Verstärker erfährt die Länge des Abbilds nie; ein unvollständiger letzter Block würde abgeschnitten oder mit Bytes aufgefüllt, die nicht in der Datei stehen.',
    'app.morvik.errors.firmwareEmpty': 'Morvik-Firmware: Das Abbild ist leer.',
    'app.morvik.errors.firmwareNotWholeChunks':
      'Morvik-Firmware: Das Abbild ist {{n}} B groß, keine ganze Zahl von 128-B-Blöcken ({{rest}} B bleiben übrig). Es wird nicht geflasht – das Gerät erfährt die Länge des Abbilds nie, ein abgeschnittenes oder aufgefülltes Ende bliebe unbemerkt.',
    'app.morvik.errors.firmwareAborted': 'Morvik-Firmware: vom Bediener abgebrochen.',
    'app.morvik.errors.firmwareStopped':
      'Morvik-Firmware: Das Gerät hat nicht mehr geantwortet, während auf {{what}} gewartet wurde ({{attempts}} Versuche in {{seconds}} s). Der Verstärker ist womöglich noch im Update-Modus und wartet auf einen neuen Versuch – starten Sie das Update erneut. Erst wenn auch ein zweiter Versuch scheitert, schalten Sie ihn aus und wieder ein.',
    // Connecting
    'app.connection.errors.otherFamily':
      'Das Gerät an {{port}} meldet sich als {{name}}-DSP — wählen Sie {{name}} oder die automatische Erkennung.',
    'app.connection.errors.pinCancelled': 'PIN-Eingabe abgebrochen — der Verstärker wurde nicht geöffnet.',
    'app.connection.errors.noNetworkFamily': 'Keine Gerätefamilie dieser Version wird über das Netzwerk erreicht.',
    'app.connection.errors.noLinkFamily': 'Keine Gerätefamilie dieser Version öffnet {{kind}}-Verbindungen selbst.',
    'app.connection.errors.linkUnavailable': 'Die {{kind}}-Verbindung für {{family}} gibt es in dieser Version nicht.',
    'app.connection.errors.noDemo': 'Für {{family}} gibt es kein Demogerät.',
    'app.connection.errors.notShareable': 'Eine {{family}}-Verbindung kann nicht zwischen Fenstern geteilt werden.',
    'app.connection.errors.noBleSerial': '{{family}}-Geräte haben keine serielle Bluetooth-LE-Verbindung.',
    'app.connection.errors.noTcp': 'Diese Plattform unterstützt kein TCP/WLAN.',
    'app.platform.errors.serialGone': 'Das serielle Gerät ist im Browser nicht mehr verfügbar.',
    'app.platform.errors.bluetoothGone': 'Das Bluetooth-Gerät ist im Browser nicht mehr verfügbar.',
    'app.platform.errors.bluetoothFailed': 'Die Bluetooth-Verbindung ist fehlgeschlagen.',
    'app.platform.errors.noTcpInBrowser':
      'Direkte TCP-Verbindungen sind im Browser nicht möglich. Verwenden Sie für WLAN die Desktop-Anwendung.',
    'app.platform.errors.notConnected': 'Das Gerät ist nicht verbunden.',
    'app.platform.errors.serialUnavailable': 'Die serielle Verbindung kann gerade nicht senden.',
    'app.platform.errors.bluetoothUnavailable': 'Die Bluetooth-Verbindung kann gerade nicht senden.',
    'app.platform.errors.bluetoothChanged': 'Die Bluetooth-Verbindung hat sich während des Sendens geändert.',
    'app.demo.errors.noWifi': 'Der Demomodus bietet für diese Familie kein WLAN/TCP.',
    // Firmware transfer
    'app.firmware.errors.deviceCancelled': 'Das Gerät hat die Übertragung abgebrochen.',
    'app.firmware.errors.blockRefused': 'Das Gerät hat Block {{block}} wiederholt abgelehnt.',
    'app.firmware.errors.blockUnanswered': 'Das Gerät hat auf Block {{block}} nicht geantwortet.',
    'app.firmware.errors.emptyImage': 'Die Firmware-Datei ist leer.',
    'app.firmware.errors.transferStopped':
      'Die Übertragung wurde nach {{done}} von {{total}} bestätigten Blöcken beendet: {{reason}}',
    'app.demo.errors.notOpen': 'Die Demoverbindung ist nicht geöffnet.',
    // Quella
    'app.quella.errors.timeout': 'Der Prozessor hat nicht rechtzeitig geantwortet.',
    'app.quella.errors.linkLost': 'Die Verbindung zum Prozessor wurde getrennt.',
    'app.quella.errors.linkFailed': 'Die Verbindung zum Prozessor ist fehlgeschlagen.',
    'app.quella.errors.damaged': 'Die Daten des Prozessors kamen beschädigt an. Versuchen Sie es erneut.',
    'app.quella.errors.protocol': 'Der Prozessor hat auf eine Weise geantwortet, die dieses Programm nicht versteht.',
    'app.quella.errors.noProcessor': 'Kein Quella-Prozessor verbunden.',
    'app.quella.errors.noOutput': 'Der Prozessor hat keinen Ausgang {{output}}.',
    'app.quella.errors.typeCommand': 'Geben Sie einen Befehl ein, z. B. getMainVolume?',
    'app.quella.errors.notAvailable': 'Diese Einstellung gibt es bei diesem Prozessor nicht.',
    'app.quella.errors.noActivePreset': 'Es ist kein Preset aktiv, das umbenannt werden könnte.',
    'app.quella.errors.presetName': 'Ein Presetname hat 1 bis 10 Zeichen: Buchstaben A–Z, Ziffern und „_“.',
    'app.quella.errors.presetUnsupported': 'Dieser Prozessor unterstützt diese Preset-Funktion nicht.',
    'app.quella.errors.refused': 'Der Prozessor hat den Befehl abgelehnt.',
    'app.quella.errors.deviceGone': 'Das USB-Gerät ist nicht mehr verfügbar.',
    'app.quella.errors.noDevice': 'Es wurde kein Quella-Prozessor gefunden.',
    'app.morvik.what.mute': 'die Stummschaltung',
    'app.morvik.what.channelLevel': 'den Pegel von CH{{channel}}',
    'app.morvik.what.inputLevel': 'den Eingangspegel {{input}}',
    'app.morvik.what.eqBand': 'EQ-Band {{band}} von CH{{channel}}',
    'app.morvik.what.masterVolume': 'die Gesamtlautstärke',
    'app.morvik.what.subLevel': 'den Subwoofer-Pegel',
    'app.morvik.what.externalRemote': 'die externe Fernbedienung',
    'app.dravo.errors.probeFailed':
      'Der Anschluss konnte nicht zur Erkennung des Verstärkers genutzt werden ({{detail}}).',
  },
});
