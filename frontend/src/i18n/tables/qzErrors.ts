/** Failures of the QZ amplifier stack: link, reliable Bluetooth transfer, command queue, firmware, backups, boot logo, wizard. */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'app.qz.errors.connectionLost': 'The connection to the amplifier was lost.',
    'app.qz.errors.busyRetry': 'The amplifier is busy; try again in a moment.',
    'app.qz.errors.busyPartial':
      'The amplifier was busy and may have applied part of the command; it was not sent again.',
    'app.qz.errors.nodeDetached': 'The amplifier {{node}} left the chain; the request was aborted.',
    'app.qz.errors.unknownCommand':
      'The amplifier’s firmware does not know command {{command}}; the firmware is too old for this feature.',
    'app.qz.errors.deviceStatus': 'The amplifier refused the command (status {{status}}).',
    'app.qz.errors.unexpectedResponse': 'Unexpected response for {{command}}: got {{got}}',
    'app.qz.errors.responseTimeout': 'Timeout waiting for response to {{command}} (seqId={{seqId}})',
    'app.qz.errors.ble.innerFrame': 'Invalid inner QZ frame',
    'app.qz.errors.ble.serialized': 'Reliable BLE calls must be serialized',
    'app.qz.errors.ble.frameTooLarge': 'Reliable BLE frame exceeds {{max}} bytes',
    'app.qz.errors.ble.idsExhausted': 'Reliable BLE transfer IDs exhausted; reconnect required',
    'app.qz.errors.ble.transferFailed': 'Reliable BLE transfer failed: {{message}}',
    'app.qz.errors.ble.disconnected': 'Bluetooth disconnected during reliable transfer; outcome may be unknown',
    'app.qz.errors.ble.noSequence': 'No usable reliable BLE outer sequence ID',
    'app.qz.errors.ble.badCapabilities': 'Malformed reliable BLE capability response',
    'app.qz.errors.ble.nonce': 'Reliable BLE session nonce mismatch; reconnect required',
    'app.qz.errors.ble.badLimits': 'Invalid reliable BLE capability limits',
    'app.qz.errors.ble.progressOffset': 'Unexpected reliable BLE progress offset',
    'app.qz.errors.ble.badProgress': 'Malformed reliable BLE progress response',
    'app.qz.errors.ble.receiverBusy': 'Reliable BLE receiver busy',
    'app.qz.errors.ble.rejected': 'Reliable BLE rejected transfer {{id}} (status {{status}}); reconnect required',
    'app.qz.errors.ble.retriesExhausted': 'Reliable BLE retries exhausted; reconnect required, outcome may be unknown',
    'app.qz.errors.ble.responseTimeout': 'Reliable BLE response timeout',
    'app.qz.errors.ble.sessionChanged': 'Bluetooth session changed during reliable transfer; outcome may be unknown',
    'app.qz.errors.ble.writeIncomplete': 'Bluetooth write did not complete; reconnect required, outcome may be unknown',
    'app.qz.errors.queue.notConnected': 'Cannot start {{label}}: DSP is not connected',
    'app.qz.errors.queue.groupBuilding': 'Cannot start {{label}}: another hardware write group is being built',
    'app.qz.errors.queue.abortedReconnect': 'Queue aborted by disconnect/reconnect',
    'app.qz.errors.queue.groupEnded': '"{{label}}" ended before its command ran',
    'app.qz.errors.queue.watchdog': 'Queue watchdog: command "{{label}}" did not settle within {{ms}}ms',
    'app.qz.errors.queue.writeFailed': 'DSP write failed: {{message}}',
    'app.qz.errors.queue.bulkActive': 'Cannot {{label}}: another bulk transfer is active',
    'app.qz.errors.queue.cleared': 'Queue cleared',
    'app.qz.errors.queue.notSent': 'The amplifier is not connected; “{{label}}” was not sent.',
    'app.qz.errors.queue.precedingDropped': '“{{label}}” was dropped together with “{{boundary}}”, queued ahead of it.',
    'app.qz.errors.queue.cancelled': '“{{label}}” was cancelled before it was sent.',
    'app.qz.errors.sim.noBluetooth': 'The simulated USB amplifier has no Bluetooth link.',
    'app.qz.errors.sim.noWifi': 'The simulated USB amplifier has no Wi-Fi link.',
    'app.qz.errors.sim.bluetoothOnly': 'This simulated amplifier is reached over Bluetooth.',
    'app.qz.errors.flash.noService': 'Connection service not available',
    'app.qz.errors.flash.noDevice': 'No ZUNO device found',
    'app.qz.errors.flash.backupCancelled': 'Backup cancelled by user',
    'app.qz.errors.flash.restoreCancelled': 'Restore cancelled by user',
    'app.qz.errors.flash.notConnected': 'Failed to write data: Not connected to any device',
    'app.qz.errors.flash.restoreFailed': 'Restore failed',
    'app.qz.errors.flash.rebootReconnect': 'Could not reconnect to the device after the restore reboot.',
    'app.qz.errors.flash.bundleNoFirmware': 'Cached firmware bundle has no .dsp entry',
    'app.qz.errors.bootloader.tooLarge': 'Bootloader binary too large: {{size}} > {{max}}',
    'app.qz.errors.bootloader.programFailed': 'BL DATA chunk {{chunk}}/{{chunks}}: flash program failed',
    'app.qz.errors.bootloader.chunkFailed': 'BL DATA chunk {{chunk}}/{{chunks}}: failed (status={{status}})',
  },
  de: {
    'app.qz.errors.connectionLost': 'Die Verbindung zum Verstärker wurde unterbrochen.',
    'app.qz.errors.busyRetry': 'Der Verstärker ist beschäftigt; versuchen Sie es gleich noch einmal.',
    'app.qz.errors.busyPartial':
      'Der Verstärker war beschäftigt und hat den Befehl womöglich teilweise ausgeführt; er wurde nicht erneut gesendet.',
    'app.qz.errors.nodeDetached': 'Der Verstärker {{node}} hat die Kette verlassen; die Anfrage wurde abgebrochen.',
    'app.qz.errors.unknownCommand':
      'Die Firmware des Verstärkers kennt den Befehl {{command}} nicht; sie ist für diese Funktion zu alt.',
    'app.qz.errors.deviceStatus': 'Der Verstärker hat den Befehl abgelehnt (Status {{status}}).',
    'app.qz.errors.unexpectedResponse': 'Unerwartete Antwort auf {{command}}: {{got}}',
    'app.qz.errors.responseTimeout':
      'Der Verstärker hat nicht rechtzeitig geantwortet (Befehl {{command}}, Nummer {{seqId}}).',
    'app.qz.errors.ble.innerFrame': 'Ungültiger innerer Befehlsrahmen.',
    'app.qz.errors.ble.serialized': 'Gesicherte Bluetooth-Übertragungen müssen nacheinander laufen.',
    'app.qz.errors.ble.frameTooLarge':
      'Der Befehlsrahmen ist länger als {{max, number}} Byte für die gesicherte Bluetooth-Übertragung.',
    'app.qz.errors.ble.idsExhausted':
      'Die Übertragungsnummern der Bluetooth-Verbindung sind aufgebraucht; bitte neu verbinden.',
    'app.qz.errors.ble.transferFailed': 'Die gesicherte Bluetooth-Übertragung ist fehlgeschlagen: {{message}}',
    'app.qz.errors.ble.disconnected':
      'Bluetooth wurde während der Übertragung getrennt; ob der Befehl ausgeführt wurde, ist unbekannt.',
    'app.qz.errors.ble.noSequence': 'Keine freie Folgenummer für die gesicherte Bluetooth-Übertragung.',
    'app.qz.errors.ble.badCapabilities': 'Ungültige Antwort des Verstärkers auf die Abfrage der Bluetooth-Übertragung.',
    'app.qz.errors.ble.nonce': 'Die Bluetooth-Sitzung passt nicht mehr; bitte neu verbinden.',
    'app.qz.errors.ble.badLimits': 'Der Verstärker meldet ungültige Grenzen der Bluetooth-Übertragung.',
    'app.qz.errors.ble.progressOffset': 'Unerwarteter Fortschritt der Bluetooth-Übertragung.',
    'app.qz.errors.ble.badProgress': 'Ungültige Fortschrittsmeldung der Bluetooth-Übertragung.',
    'app.qz.errors.ble.receiverBusy': 'Der Bluetooth-Empfänger des Verstärkers ist beschäftigt.',
    'app.qz.errors.ble.rejected':
      'Der Verstärker hat die Bluetooth-Übertragung {{id}} abgelehnt (Status {{status}}); bitte neu verbinden.',
    'app.qz.errors.ble.retriesExhausted':
      'Die Bluetooth-Übertragung ist auch nach Wiederholungen fehlgeschlagen; bitte neu verbinden. Ob der Befehl ausgeführt wurde, ist unbekannt.',
    'app.qz.errors.ble.responseTimeout': 'Der Verstärker hat über Bluetooth nicht rechtzeitig geantwortet.',
    'app.qz.errors.ble.sessionChanged':
      'Die Bluetooth-Sitzung hat während der Übertragung gewechselt; ob der Befehl ausgeführt wurde, ist unbekannt.',
    'app.qz.errors.ble.writeIncomplete':
      'Das Senden über Bluetooth wurde nicht abgeschlossen; bitte neu verbinden. Ob der Befehl ausgeführt wurde, ist unbekannt.',
    'app.qz.errors.queue.notConnected': '„{{label}}“ kann nicht starten: Der Verstärker ist nicht verbunden.',
    'app.qz.errors.queue.groupBuilding':
      '„{{label}}“ kann nicht starten: Eine andere Schreibgruppe wird gerade zusammengestellt.',
    'app.qz.errors.queue.abortedReconnect': 'Die Befehlsfolge wurde durch Trennen oder Neuverbinden abgebrochen.',
    'app.qz.errors.queue.groupEnded': '„{{label}}“ endete, bevor dieser Befehl lief.',
    'app.qz.errors.queue.watchdog': 'Der Befehl „{{label}}“ wurde nicht innerhalb von {{ms, number}} ms abgeschlossen.',
    'app.qz.errors.queue.writeFailed': 'Der Verstärker hat den Wert nicht übernommen: {{message}}',
    'app.qz.errors.queue.bulkActive': '„{{label}}“ ist nicht möglich: Eine andere große Übertragung läuft.',
    'app.qz.errors.queue.cleared': 'Die Befehlsfolge wurde geleert.',
    'app.qz.errors.queue.notSent': 'Der Verstärker ist nicht verbunden; „{{label}}“ wurde nicht gesendet.',
    'app.qz.errors.queue.precedingDropped':
      '„{{label}}“ wurde zusammen mit dem davor eingereihten „{{boundary}}“ verworfen.',
    'app.qz.errors.queue.cancelled': '„{{label}}“ wurde vor dem Senden abgebrochen.',
    'app.qz.errors.sim.noBluetooth': 'Der simulierte USB-Verstärker hat keine Bluetooth-Verbindung.',
    'app.qz.errors.sim.noWifi': 'Der simulierte USB-Verstärker hat keine WLAN-Verbindung.',
    'app.qz.errors.sim.bluetoothOnly': 'Dieser simulierte Verstärker wird über Bluetooth erreicht.',
    'app.qz.errors.flash.noService': 'Der Verbindungsdienst ist nicht verfügbar.',
    'app.qz.errors.flash.noDevice': 'Kein ZUNO-Gerät gefunden.',
    'app.qz.errors.flash.backupCancelled': 'Sicherung vom Benutzer abgebrochen.',
    'app.qz.errors.flash.restoreCancelled': 'Wiederherstellung vom Benutzer abgebrochen.',
    'app.qz.errors.flash.notConnected': 'Senden nicht möglich: Es ist kein Gerät verbunden.',
    'app.qz.errors.flash.restoreFailed': 'Die Wiederherstellung ist fehlgeschlagen.',
    'app.qz.errors.flash.rebootReconnect':
      'Nach dem Neustart der Wiederherstellung ließ sich das Gerät nicht wieder verbinden.',
    'app.qz.errors.flash.bundleNoFirmware': 'Das gespeicherte Firmware-Paket enthält keine Firmware-Datei (.dsp).',
    'app.qz.errors.bootloader.tooLarge':
      'Die Bootloader-Datei ist zu groß ({{size, number}} Byte, höchstens {{max, number}} Byte).',
    'app.qz.errors.bootloader.programFailed':
      'Bootloader-Block {{chunk, number}} von {{chunks, number}}: Der Flash-Speicher ließ sich nicht beschreiben.',
    'app.qz.errors.bootloader.chunkFailed':
      'Bootloader-Block {{chunk, number}} von {{chunks, number}} ist fehlgeschlagen (Status {{status}}).',
  },
});
