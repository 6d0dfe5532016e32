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
    'app.qz.errors.deviceStatus': 'The amplifier refused the command with status {{status}}.',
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
    'app.qz.errors.backup.notConnected': 'Cannot create a backup: no amplifier is connected',
    'app.qz.errors.backup.bulkActive': 'Cannot create backup: another bulk transfer is active',
    'app.qz.errors.backup.occupancyUnknown':
      'Cannot create a backup: preset slot occupancy could not be read from the device during connect — reconnect and try again',
    'app.qz.errors.restore.notConnected': 'Cannot restore a backup: no amplifier is connected',
    'app.qz.errors.logo.rgbaLength': 'RGBA data length must be divisible by four',
    'app.qz.errors.logo.tooLargeForPanel': 'Boot logo exceeds the 512 KB asset partition',
    'app.qz.errors.logo.sideRange': 'Boot logo must be 1..{{max}} x 1..{{max}} px',
    'app.qz.errors.logo.pixelBytes': 'Boot logo pixel data: expected {{expected}} bytes, got {{got}}',
    'app.qz.errors.logo.frameCount': 'Animated boot logo must contain 2..{{max}} frames',
    'app.qz.errors.logo.frameBytes': 'Animated boot-logo frame must contain {{bytes}} bytes',
    'app.qz.errors.logo.emptyFile': 'Select a non-empty image file',
    'app.qz.errors.logo.fileTooLarge': 'Boot logo source image is larger than 10 MB',
    'app.qz.errors.logo.notImage': 'Boot logo must be an image file',
    'app.qz.errors.logo.badSize': 'Boot logo has invalid dimensions',
    'app.qz.errors.logo.sourceTooLarge': 'Boot logo source is too large (maximum {{side}} px per side / {{mp}} MP)',
    'app.qz.errors.logo.animatedWebp': 'Animated WebP is not supported. Convert it to an animated GIF before upload.',
    'app.qz.errors.logo.gifSize': 'GIF dimensions must not exceed {{max}} x {{max}} px',
    'app.qz.errors.logo.gifComplex': 'GIF is too complex (maximum {{frames}} frames / {{mp}} MP decoded patches)',
    'app.qz.errors.logo.gifFrames': 'GIF must contain at least two frames',
    'app.qz.errors.logo.gifUndecodable': 'The selected GIF could not be decoded',
    'app.qz.errors.logo.gifImageFrames': 'GIF must contain at least two image frames',
    'app.qz.errors.logo.noGifCanvas': 'This platform cannot prepare animated GIFs',
    'app.qz.errors.logo.unsupported': 'The selected file is not a supported image',
    'app.qz.errors.logo.noCanvas': 'This platform cannot prepare the boot logo',
    'app.qz.errors.wizard.readBack':
      'The amplifier holds different values after the save ({{differences}}). The preset is saved as the amplifier shows it now.',
    'app.qz.errors.wizard.a2bRole': 'The A2B role could not be written: {{message}}',
    'app.qz.errors.wizard.linkLostBeforeRole':
      'The link to the amplifier was lost before the A2B role was written. The configuration is saved, the role is not — reconnect and press FINISH again.',
    'app.qz.errors.wizard.notMuted': 'The speaker outputs are not muted.',
    'app.qz.errors.micReleaseTimeout': 'microphone release timed out',
    'app.qz.errors.inputEq.bandReadback': 'input EQ band {{band}} did not read back as written',
    'app.qz.errors.capture.outputRestore': 'Output {{output}} did not read back as restored',
    'app.qz.errors.capture.eqRestore': 'Output {{output}} EQ did not read back as restored',
    'app.qz.errors.eq.noBand': 'No EQ band {{band}} on {{kind}} {{channel}}',
    'app.qz.errors.pin.sixDigits': 'The PIN lock needs a PIN of six digits; nothing was written',
    'app.qz.errors.files.unknownBackup': 'Unknown backup format',
    'app.qz.errors.queue.writeGroupBuilding': 'Cannot start {{label}}: another write group is being built',
    'app.qz.errors.queue.abortedByReconnect': 'Queue aborted by reconnect',
    'app.qz.errors.queue.abortedByFailedAttach': 'Queue aborted by failed attach',
    'app.qz.errors.queue.abortedByDisconnect': 'Queue aborted by disconnect',
    'app.qz.errors.target.model': 'A different amplifier model is connected; the measurement was stopped.',
    'app.qz.errors.target.serial': 'A different amplifier is connected; the measurement was stopped.',
    'app.qz.errors.target.preset': 'The preset changed during the measurement (expected preset {{slot}}).',
    'app.qz.errors.target.devicePreset':
      'The amplifier switched its preset during the measurement (expected preset {{slot}}).',
    'app.qz.errors.target.eqBypassed': 'The output EQ is bypassed although the measurement reset it.',
    'app.qz.errors.target.protectionOff': 'The protection crossover of the measurement is not active.',
    'app.qz.errors.target.crossoverIncomplete': 'The crossover could not be read back completely.',
    'app.qz.errors.target.protectionMismatch':
      'The protection crossover on output {{output}} does not read back as set.',
    'app.qz.errors.target.wizardModel': 'A different amplifier model is connected; the wizard stopped writing.',
    'app.qz.errors.target.wizardSerial': 'A different amplifier is connected; the wizard stopped writing.',
    'app.qz.errors.target.wizardPreset': 'The preset changed while the wizard was writing (expected preset {{slot}}).',
    'app.qz.errors.inputCal.prepareAttenuation': 'Input attenuation preparation readback did not match',
    'app.qz.errors.inputCal.prepareBypass': 'Input EQ bypass preparation readback did not match',
    'app.qz.errors.inputCal.restartAttenuation': 'Input attenuation restart readback did not match',
    'app.qz.errors.inputCal.restartBypass': 'Input EQ bypass restart readback did not match',
    'app.qz.errors.inputCal.noSnapshot': 'Input calibration snapshot is unavailable',
    'app.qz.errors.inputCal.loopAttenuation': 'Closed-loop input attenuation readback did not match',
    'app.qz.errors.inputCal.restoreAttenuation': 'Input attenuation restore readback did not match',
    'app.qz.errors.inputCal.restoreBypass': 'Input EQ bypass restore readback did not match',
    'app.qz.errors.inputCal.restoreMissed': 'The input restore did not land',
    'app.qz.errors.snapshot.presetBefore': 'Preset changed before input EQ snapshot (expected {{slot}})',
    'app.qz.errors.snapshot.devicePresetBefore': 'Device preset changed before input EQ snapshot (expected {{slot}})',
    'app.qz.errors.snapshot.presetDuring': 'Preset changed during input EQ snapshot (expected {{slot}})',
    'app.qz.errors.snapshot.devicePresetDuring': 'Device preset changed during input EQ snapshot (expected {{slot}})',
    'app.qz.errors.snapshot.incomplete': 'Incomplete input EQ snapshot for channel {{channel}}',
    'app.qz.errors.queue.clearedByRecall': 'Queue cleared by preset recall',
    'app.qz.errors.pairs.badChannel': 'Invalid bridge channel {{ch}}: Output_Bridged covers CH1..CH10',
    'app.qz.errors.pairs.notParallel': 'CH{{a}}+{{b}} cannot run in parallel on this unit (parallel pairs: {{list}})',
    'app.qz.errors.pairs.badSource': 'Cannot link {{kind}} pair CH{{a}}/CH{{b}} from CH{{from}}',
    'app.qz.errors.pairs.bridged':
      'Cannot link output pair CH{{a}}/CH{{b}}: a parallel pair is one channel and carries no link',
    'app.qz.errors.pairs.loading': 'Cannot link {{kind}} pair CH{{a}}/CH{{b}} while the preset is loading',
    'app.qz.errors.pairs.bypassIncomplete': 'EQ bypass readback is incomplete for CH{{ch}}',
    'app.qz.errors.pairs.presetChanged':
      'Preset changed while linking {{kind}} pair CH{{a}}/CH{{b}} (expected preset {{slot}})',
    'app.qz.errors.pairs.linkFailed':
      'Linking {{kind}} pair CH{{a}}/CH{{b}} failed, the pair stays unlinked: {{message}}',
    'app.qz.errors.engine.foreignLoad':
      'Another device loaded preset {{slot}} on the amplifier; the remaining values were not written.',
    'app.qz.errors.engine.noInputMute':
      'Input {{input}} was not muted: this amplifier’s firmware has no per-input mute.',
    'app.qz.errors.engine.noInputCrossover':
      'Input {{kind}} on input {{input}} refused: the amplifier has crossovers on its outputs only. Nothing was written.',
    'app.qz.errors.engine.presetChanged': 'The preset changed during the write (expected preset {{slot}}).',
    'app.qz.errors.engine.devicePresetChanged':
      'The amplifier switched its preset during the write (expected preset {{slot}}).',
    'app.qz.errors.engine.outputBypassReadback': 'Output EQ bypass readback failed for channel {{channel}}',
    'app.qz.errors.engine.inputBypassReadback': 'Input EQ bypass readback failed for channel {{channel}}',
    'app.qz.errors.engine.badOutput': 'Invalid output channel {{ch}}',
    'app.qz.errors.engine.badInput': 'Invalid input channel {{ch}}',
    'app.qz.errors.engine.outputBypassIncomplete': 'Output bypass readback is incomplete for channel {{channel}}',
    'app.qz.errors.engine.outputBypassFailed': 'Output bypass readback failed for channel {{channel}}',
    'app.qz.errors.engine.analogTypeReadback': 'Analog input type readback remained {{type}}',
    'app.qz.errors.engine.bandCount': 'Expected {{count}} input EQ bands for channel {{channel}}',
    'app.qz.errors.engine.inputEqReadback': 'Input EQ readback failed for channel {{channel}}, band {{band}}',
    'app.qz.errors.mic.badOutput': 'Invalid microphone feedback output {{channel}}',
    'app.qz.errors.mic.disconnected': 'Cannot acquire built-in microphone while disconnected',
    'app.qz.errors.mic.noEnable': 'Built-in microphone acquisition completed without an enable ACK',
    'app.qz.errors.mic.noRelease': 'Built-in microphone release could not be acknowledged',
    'app.qz.errors.mic.routeReadback': 'RTA routing readback did not match the requested route',
    'app.qz.errors.mic.routeDisconnected': 'Cannot set RTA routing while disconnected',
    'app.qz.errors.session.version': 'Invalid version response',
    'app.qz.errors.session.handshake': 'Invalid Handshake response',
    'app.qz.errors.session.eventSync': 'Invalid event sync response',
    'app.qz.errors.rc.rendererExport': 'RC renderer export missing: {{name}}',
    'app.qz.errors.rc.rendererMissing': 'createRcRenderer missing after script load',
    'app.qz.errors.rc.rendererLoad': 'Failed to load RC renderer script: {{script}}',
    'app.qz.errors.cmd.shortPayload': '{{name}} returned short payload ({{got}} < {{min}} B)',
    'app.qz.errors.cmd.valueCount': '{{name}} requires exactly {{count}} values (got {{got}})',
    'app.qz.errors.cmd.serialRange':
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got {{value}}, nothing was written',
    'app.qz.errors.cmd.unexpectedReply': '{{name}} failed: unexpected reply {{got}}',
    'app.qz.errors.cmd.sourceRange': 'SourceDetect: source out of range ({{source}})',
    'app.qz.errors.cmd.sourceConfig': 'SourceDetect: threshold/hold/decay must each be 4 bytes',
    'app.qz.errors.cmd.meterSource': 'Invalid level meter source: {{source}}',
    'app.qz.errors.cmd.pinDigits':
      'Bluetooth PIN must be exactly 6 digits (got {{got}} characters); nothing was written',
    'app.qz.errors.cmd.debugLogShort': 'Get_Debug_Log: reply too short ({{got}} bytes)',
    'app.qz.errors.cmd.a2bStateShort': 'Get_A2B_State returned a short payload',
    'app.qz.errors.cmd.shortResponse': 'short response ({{got}} B)',
    'app.qz.errors.cmd.shortReply': '{{name}}: short reply',
    'app.qz.errors.cmd.vrEntryRange': 'VolEqEntry: index out of range ({{index}})',
    'app.qz.errors.cmd.vrEntryInvalid': 'VolEqEntry: entry fails validation',
    'app.qz.errors.cmd.vrCurveRange': 'VolEqCurve: curveId out of range ({{id}})',
    'app.qz.errors.cmd.vrCurveInvalid': 'VolEqCurve: curve fails validation',
    'app.qz.errors.cmd.routingShort':
      'Get_Routing_All short reply ({{got}} < {{min}} B) — firmware likely predates the bulk command',
    'app.qz.errors.ota.replyShort': '{{label}} reply too short ({{got}}B)',
    'app.qz.errors.ota.failed': '{{label}} failed: {{status}} ({{code}})',
    'app.qz.errors.ota.timeout': 'sub={{sub}} seq={{seq}} timeout after {{ms}}ms',
    'app.qz.errors.ota.sendFailed': 'sendRaw failed: {{message}}',
    'app.qz.errors.ota.enterRefused': 'ENTER_BL refused: status={{status}}',
    'app.qz.errors.ota.notBootloader': 'PING reply too short ({{got}}B) — app is running, not bootloader',
    'app.qz.errors.ota.pingStatus': 'PING status={{status}}',
    'app.qz.errors.ota.empty': 'Firmware image is empty',
    'app.qz.errors.ota.tooLarge': 'Firmware too large: {{size}} > {{max}}',
    'app.qz.errors.ota.odd': 'Firmware length {{size}} is odd — pad to even byte count',
    'app.qz.errors.ota.unrecoverable': '{{label}} unrecoverable',
    'app.qz.errors.ota.cancelled': 'Display update cancelled',
  },
  de: {
    'app.qz.errors.connectionLost': 'Die Verbindung zum Verstärker wurde unterbrochen.',
    'app.qz.errors.busyRetry': 'Der Verstärker ist beschäftigt; versuchen Sie es gleich noch einmal.',
    'app.qz.errors.busyPartial':
      'Der Verstärker war beschäftigt und hat den Befehl womöglich teilweise ausgeführt; er wurde nicht erneut gesendet.',
    'app.qz.errors.nodeDetached': 'Der Verstärker {{node}} hat die Kette verlassen; die Anfrage wurde abgebrochen.',
    'app.qz.errors.unknownCommand':
      'Die Firmware des Verstärkers kennt den Befehl {{command}} nicht; sie ist für diese Funktion zu alt.',
    'app.qz.errors.deviceStatus': 'Der Verstärker hat den Befehl mit Status {{status}} abgelehnt.',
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
    'app.qz.errors.backup.notConnected': 'Keine Sicherung möglich: Es ist kein Verstärker verbunden.',
    'app.qz.errors.backup.bulkActive': 'Keine Sicherung möglich: Eine andere große Übertragung läuft.',
    'app.qz.errors.backup.occupancyUnknown':
      'Keine Sicherung möglich: Die Belegung der Presetplätze ließ sich beim Verbinden nicht lesen. Verbinden Sie neu und versuchen Sie es noch einmal.',
    'app.qz.errors.restore.notConnected': 'Keine Wiederherstellung möglich: Es ist kein Verstärker verbunden.',
    'app.qz.errors.logo.rgbaLength': 'Die Bilddaten sind unvollständig (RGBA-Länge nicht durch vier teilbar).',
    'app.qz.errors.logo.tooLargeForPanel': 'Das Startlogo passt nicht in den Speicherbereich des Displays (512 KB).',
    'app.qz.errors.logo.sideRange': 'Das Startlogo muss 1 bis {{max, number}} × 1 bis {{max, number}} Pixel groß sein.',
    'app.qz.errors.logo.pixelBytes':
      'Die Bilddaten des Startlogos haben {{got, number}} statt {{expected, number}} Byte.',
    'app.qz.errors.logo.frameCount': 'Ein animiertes Startlogo braucht 2 bis {{max, number}} Einzelbilder.',
    'app.qz.errors.logo.frameBytes': 'Jedes Einzelbild des animierten Startlogos muss {{bytes, number}} Byte haben.',
    'app.qz.errors.logo.emptyFile': 'Wählen Sie eine Bilddatei, die nicht leer ist.',
    'app.qz.errors.logo.fileTooLarge': 'Die Bilddatei für das Startlogo ist größer als 10 MB.',
    'app.qz.errors.logo.notImage': 'Das Startlogo muss eine Bilddatei sein.',
    'app.qz.errors.logo.badSize': 'Das Bild hat ungültige Abmessungen.',
    'app.qz.errors.logo.sourceTooLarge':
      'Das Bild ist zu groß (höchstens {{side, number}} Pixel je Seite und {{mp, number}} Megapixel).',
    'app.qz.errors.logo.animatedWebp':
      'Animierte WebP-Bilder werden nicht unterstützt. Wandeln Sie das Bild vor dem Hochladen in ein animiertes GIF um.',
    'app.qz.errors.logo.gifSize': 'Das GIF darf höchstens {{max, number}} × {{max, number}} Pixel groß sein.',
    'app.qz.errors.logo.gifComplex':
      'Das GIF ist zu aufwendig (höchstens {{frames, number}} Einzelbilder und {{mp, number}} Megapixel Bildfläche).',
    'app.qz.errors.logo.gifFrames': 'Das GIF muss mindestens zwei Einzelbilder enthalten.',
    'app.qz.errors.logo.gifUndecodable': 'Das gewählte GIF ließ sich nicht lesen.',
    'app.qz.errors.logo.gifImageFrames': 'Das GIF muss mindestens zwei Bilder enthalten.',
    'app.qz.errors.logo.noGifCanvas': 'Auf diesem System lassen sich animierte GIFs nicht aufbereiten.',
    'app.qz.errors.logo.unsupported': 'Die gewählte Datei ist kein unterstütztes Bild.',
    'app.qz.errors.logo.noCanvas': 'Auf diesem System lässt sich das Startlogo nicht aufbereiten.',
    'app.qz.errors.wizard.readBack':
      'Der Verstärker zeigt nach dem Speichern andere Werte ({{differences}}). Das Preset ist so gespeichert, wie der Verstärker es jetzt zeigt.',
    'app.qz.errors.wizard.a2bRole': 'Die A2B-Rolle ließ sich nicht schreiben: {{message}}',
    'app.qz.errors.wizard.linkLostBeforeRole':
      'Die Verbindung zum Verstärker brach ab, bevor die A2B-Rolle geschrieben wurde. Die Konfiguration ist gespeichert, die Rolle nicht – verbinden Sie neu und drücken Sie erneut FERTIGSTELLEN.',
    'app.qz.errors.wizard.notMuted': 'Die Lautsprecherausgänge sind nicht stummgeschaltet.',
    'app.qz.errors.micReleaseTimeout': 'Das Mikrofon wurde nicht rechtzeitig freigegeben.',
    'app.qz.errors.inputEq.bandReadback':
      'Das Eingangs-EQ-Band {{band}} las sich nicht so zurück, wie es geschrieben wurde.',
    'app.qz.errors.capture.outputRestore':
      'Ausgang {{output}} las sich nach dem Wiederherstellen nicht wie erwartet zurück.',
    'app.qz.errors.capture.eqRestore':
      'Der EQ von Ausgang {{output}} las sich nach dem Wiederherstellen nicht wie erwartet zurück.',
    'app.qz.errors.eq.noBand': 'Kein EQ-Band {{band}} auf {{kind}} {{channel}}.',
    'app.qz.errors.pin.sixDigits': 'Die PIN-Sperre braucht eine sechsstellige PIN; es wurde nichts geschrieben.',
    'app.qz.errors.files.unknownBackup': 'Unbekanntes Sicherungsformat.',
    'app.qz.errors.queue.writeGroupBuilding':
      '„{{label}}“ kann nicht starten: Eine andere Schreibgruppe wird gerade zusammengestellt.',
    'app.qz.errors.queue.abortedByReconnect': 'Die Befehlsfolge wurde durch das Neuverbinden abgebrochen.',
    'app.qz.errors.queue.abortedByFailedAttach':
      'Die Befehlsfolge wurde abgebrochen, weil die Verbindung zum Verstärker nicht aufgebaut werden konnte.',
    'app.qz.errors.queue.abortedByDisconnect': 'Die Befehlsfolge wurde durch das Trennen abgebrochen.',
    'app.qz.errors.target.model': 'Ein anderes Verstärkermodell ist verbunden; die Messung wurde beendet.',
    'app.qz.errors.target.serial': 'Ein anderer Verstärker ist verbunden; die Messung wurde beendet.',
    'app.qz.errors.target.preset': 'Das Preset hat während der Messung gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.target.devicePreset':
      'Der Verstärker hat während der Messung das Preset gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.target.eqBypassed': 'Der Ausgangs-EQ ist überbrückt, obwohl die Messung ihn zurückgesetzt hat.',
    'app.qz.errors.target.protectionOff': 'Die Schutzweiche der Messung ist nicht aktiv.',
    'app.qz.errors.target.crossoverIncomplete': 'Die Frequenzweiche ließ sich nicht vollständig zurücklesen.',
    'app.qz.errors.target.protectionMismatch':
      'Die Schutzweiche an Ausgang {{output}} liest sich nicht wie eingestellt zurück.',
    'app.qz.errors.target.wizardModel':
      'Ein anderes Verstärkermodell ist verbunden; der Assistent hat das Schreiben beendet.',
    'app.qz.errors.target.wizardSerial':
      'Ein anderer Verstärker ist verbunden; der Assistent hat das Schreiben beendet.',
    'app.qz.errors.target.wizardPreset':
      'Das Preset hat gewechselt, während der Assistent schrieb (erwartet: Preset {{slot}}).',
    'app.qz.errors.inputCal.prepareAttenuation':
      'Die Eingangsdämpfung las sich bei der Vorbereitung nicht wie geschrieben zurück.',
    'app.qz.errors.inputCal.prepareBypass':
      'Die Überbrückung des Eingangs-EQ las sich bei der Vorbereitung nicht wie geschrieben zurück.',
    'app.qz.errors.inputCal.restartAttenuation':
      'Die Eingangsdämpfung las sich beim Neustart nicht wie geschrieben zurück.',
    'app.qz.errors.inputCal.restartBypass':
      'Die Überbrückung des Eingangs-EQ las sich beim Neustart nicht wie geschrieben zurück.',
    'app.qz.errors.inputCal.noSnapshot': 'Der Ausgangszustand der Eingangskalibrierung ist nicht verfügbar.',
    'app.qz.errors.inputCal.loopAttenuation': 'Die geregelte Eingangsdämpfung las sich nicht wie geschrieben zurück.',
    'app.qz.errors.inputCal.restoreAttenuation':
      'Die Eingangsdämpfung las sich beim Wiederherstellen nicht wie geschrieben zurück.',
    'app.qz.errors.inputCal.restoreBypass':
      'Die Überbrückung des Eingangs-EQ las sich beim Wiederherstellen nicht wie geschrieben zurück.',
    'app.qz.errors.inputCal.restoreMissed': 'Die Eingänge ließen sich nicht wiederherstellen.',
    'app.qz.errors.snapshot.presetBefore':
      'Das Preset hat vor dem Lesen des Eingangs-EQ gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.snapshot.devicePresetBefore':
      'Der Verstärker hat vor dem Lesen des Eingangs-EQ das Preset gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.snapshot.presetDuring':
      'Das Preset hat beim Lesen des Eingangs-EQ gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.snapshot.devicePresetDuring':
      'Der Verstärker hat beim Lesen des Eingangs-EQ das Preset gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.snapshot.incomplete': 'Der Eingangs-EQ von Kanal {{channel}} ließ sich nicht vollständig lesen.',
    'app.qz.errors.queue.clearedByRecall': 'Die Befehlsfolge wurde durch das Laden eines Presets geleert.',
    'app.qz.errors.pairs.badChannel':
      'Ungültiger Kanal {{ch}} für ein Parallelpaar: Parallelpaare gibt es nur auf CH1 bis CH10.',
    'app.qz.errors.pairs.notParallel':
      'CH{{a}}+{{b}} kann auf diesem Gerät nicht parallel laufen (Parallelpaare: {{list}}).',
    'app.qz.errors.pairs.badSource': 'Das Paar CH{{a}}/CH{{b}} ({{kind}}) lässt sich nicht von CH{{from}} aus koppeln.',
    'app.qz.errors.pairs.bridged':
      'Das Ausgangspaar CH{{a}}/CH{{b}} lässt sich nicht koppeln: Ein Parallelpaar ist ein Kanal und trägt keine Kopplung.',
    'app.qz.errors.pairs.loading':
      'Das Paar CH{{a}}/CH{{b}} ({{kind}}) lässt sich nicht koppeln, solange das Preset lädt.',
    'app.qz.errors.pairs.bypassIncomplete': 'Die EQ-Überbrückung von CH{{ch}} ließ sich nicht vollständig zurücklesen.',
    'app.qz.errors.pairs.presetChanged':
      'Das Preset hat beim Koppeln des Paars CH{{a}}/CH{{b}} ({{kind}}) gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.pairs.linkFailed':
      'Das Koppeln des Paars CH{{a}}/CH{{b}} ({{kind}}) ist fehlgeschlagen; das Paar bleibt ungekoppelt: {{message}}',
    'app.qz.errors.engine.foreignLoad':
      'Ein anderes Gerät hat Preset {{slot}} auf dem Verstärker geladen; die übrigen Werte wurden nicht geschrieben.',
    'app.qz.errors.engine.noInputMute':
      'Eingang {{input}} wurde nicht stummgeschaltet: Die Firmware dieses Verstärkers kann Eingänge nicht einzeln stummschalten.',
    'app.qz.errors.engine.noInputCrossover':
      '{{kind}} an Eingang {{input}} abgelehnt: Der Verstärker hat Frequenzweichen nur an den Ausgängen. Es wurde nichts geschrieben.',
    'app.qz.errors.engine.presetChanged':
      'Das Preset hat während des Schreibens gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.engine.devicePresetChanged':
      'Der Verstärker hat während des Schreibens das Preset gewechselt (erwartet: Preset {{slot}}).',
    'app.qz.errors.engine.outputBypassReadback':
      'Die EQ-Überbrückung von Ausgang {{channel}} las sich nicht wie geschrieben zurück.',
    'app.qz.errors.engine.inputBypassReadback':
      'Die EQ-Überbrückung von Eingang {{channel}} las sich nicht wie geschrieben zurück.',
    'app.qz.errors.engine.badOutput': 'Ungültiger Ausgangskanal {{ch}}.',
    'app.qz.errors.engine.badInput': 'Ungültiger Eingangskanal {{ch}}.',
    'app.qz.errors.engine.outputBypassIncomplete':
      'Die Überbrückung von Ausgang {{channel}} ließ sich nicht vollständig zurücklesen.',
    'app.qz.errors.engine.outputBypassFailed':
      'Die Überbrückung von Ausgang {{channel}} las sich nicht wie geschrieben zurück.',
    'app.qz.errors.engine.analogTypeReadback': 'Der Typ der Analogeingänge blieb beim Zurücklesen {{type}}.',
    'app.qz.errors.engine.bandCount': 'Für Eingang {{channel}} werden {{count}} EQ-Bänder erwartet.',
    'app.qz.errors.engine.inputEqReadback':
      'Eingang {{channel}}, Band {{band}}: Der EQ las sich nicht wie geschrieben zurück.',
    'app.qz.errors.mic.badOutput': 'Ungültiger Ausgang {{channel}} für die Mikrofon-Rückführung.',
    'app.qz.errors.mic.disconnected': 'Das eingebaute Mikrofon ist ohne Verbindung zum Verstärker nicht verfügbar.',
    'app.qz.errors.mic.noEnable': 'Der Verstärker hat das Einschalten des eingebauten Mikrofons nicht bestätigt.',
    'app.qz.errors.mic.noRelease': 'Der Verstärker hat die Freigabe des eingebauten Mikrofons nicht bestätigt.',
    'app.qz.errors.mic.routeReadback': 'Die Messsignal-Zuordnung las sich nicht wie angefordert zurück.',
    'app.qz.errors.mic.routeDisconnected':
      'Die Messsignal-Zuordnung lässt sich ohne Verbindung zum Verstärker nicht setzen.',
    'app.qz.errors.session.version': 'Ungültige Antwort auf die Versionsabfrage.',
    'app.qz.errors.session.handshake': 'Ungültige Antwort auf den Verbindungsaufbau.',
    'app.qz.errors.session.eventSync': 'Ungültige Antwort auf den Ereignisabgleich.',
    'app.qz.errors.rc.rendererExport': 'Der Darstellung der Fernbedienung fehlt die Funktion {{name}}.',
    'app.qz.errors.rc.rendererMissing': 'Die Darstellung der Fernbedienung fehlt nach dem Laden des Skripts.',
    'app.qz.errors.rc.rendererLoad': 'Das Skript der Fernbedienungs-Darstellung ließ sich nicht laden: {{script}}',
    'app.qz.errors.cmd.shortPayload':
      '{{name}}: Die Antwort des Verstärkers ist zu kurz ({{got, number}} statt mindestens {{min, number}} Byte).',
    'app.qz.errors.cmd.valueCount': '{{name}} braucht genau {{count, number}} Werte (erhalten: {{got, number}}).',
    'app.qz.errors.cmd.serialRange':
      'Die Seriennummer muss eine ganze Zahl von 0 bis 65535 sein (das Feld hat 16 Bit); erhalten: {{value}}. Es wurde nichts geschrieben.',
    'app.qz.errors.cmd.unexpectedReply': '{{name}} ist fehlgeschlagen: unerwartete Antwort {{got}}.',
    'app.qz.errors.cmd.sourceRange': 'Signalerkennung: Quelle {{source}} liegt außerhalb des Bereichs.',
    'app.qz.errors.cmd.sourceConfig': 'Signalerkennung: Schwelle, Haltezeit und Abfall brauchen je 4 Byte.',
    'app.qz.errors.cmd.meterSource': 'Ungültige Quelle der Pegelanzeige: {{source}}.',
    'app.qz.errors.cmd.pinDigits':
      'Die Bluetooth-PIN muss genau sechs Ziffern haben (eingegeben: {{got, number}} Zeichen); es wurde nichts geschrieben.',
    'app.qz.errors.cmd.debugLogShort': 'Protokollabfrage: Die Antwort ist zu kurz ({{got, number}} Byte).',
    'app.qz.errors.cmd.a2bStateShort': 'Die Abfrage des A2B-Zustands lieferte eine zu kurze Antwort.',
    'app.qz.errors.cmd.shortResponse': 'Zu kurze Antwort ({{got, number}} Byte).',
    'app.qz.errors.cmd.shortReply': '{{name}}: zu kurze Antwort.',
    'app.qz.errors.cmd.vrEntryRange': 'Lautstärke-EQ: Eintrag {{index}} liegt außerhalb des Bereichs.',
    'app.qz.errors.cmd.vrEntryInvalid': 'Lautstärke-EQ: Der Eintrag ist ungültig.',
    'app.qz.errors.cmd.vrCurveRange': 'Lautstärke-EQ: Kurve {{id}} liegt außerhalb des Bereichs.',
    'app.qz.errors.cmd.vrCurveInvalid': 'Lautstärke-EQ: Die Kurve ist ungültig.',
    'app.qz.errors.cmd.routingShort':
      'Die Abfrage der Signalzuordnung lieferte zu wenig Daten ({{got, number}} statt {{min, number}} Byte); die Firmware kennt die Sammelabfrage vermutlich noch nicht.',
    'app.qz.errors.ota.replyShort': '{{label}}: Die Antwort des Displays ist zu kurz ({{got, number}} Byte).',
    'app.qz.errors.ota.failed': '{{label}} ist fehlgeschlagen: {{status}} ({{code}}).',
    'app.qz.errors.ota.timeout':
      'Das Display hat nicht innerhalb von {{ms, number}} ms geantwortet (Befehl {{sub}}, Nummer {{seq}}).',
    'app.qz.errors.ota.sendFailed': 'Senden an das Display fehlgeschlagen: {{message}}',
    'app.qz.errors.ota.enterRefused': 'Das Display hat den Wechsel in den Bootloader abgelehnt (Status {{status}}).',
    'app.qz.errors.ota.notBootloader':
      'Das Display antwortet zu kurz ({{got, number}} Byte): Es läuft noch die Anwendung, nicht der Bootloader.',
    'app.qz.errors.ota.pingStatus': 'Das Display meldet beim Verbindungstest Status {{status}}.',
    'app.qz.errors.ota.empty': 'Die Firmware-Datei ist leer.',
    'app.qz.errors.ota.tooLarge': 'Die Firmware ist zu groß ({{size, number}} Byte, höchstens {{max, number}} Byte).',
    'app.qz.errors.ota.odd':
      'Die Firmware hat eine ungerade Länge ({{size, number}} Byte); sie muss auf eine gerade Byte-Zahl aufgefüllt sein.',
    'app.qz.errors.ota.unrecoverable': '{{label}} ist endgültig fehlgeschlagen.',
    'app.qz.errors.ota.cancelled': 'Display-Update abgebrochen.',
  },
});
