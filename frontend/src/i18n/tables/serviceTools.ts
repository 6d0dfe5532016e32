/** Texts of the developer service tools: the register inspector and the hardware test center. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const table = defineTexts({
  en: {
    'app.serviceTools.inspector.title': 'Inspector',
    'app.serviceTools.inspector.titleFamily': 'Inspector — {{family}}',
    'app.serviceTools.inspector.subtitle': '{{device}} · {{count}} fields',
    'app.serviceTools.inspector.connectedDevice': 'Connected device',
    'app.serviceTools.inspector.noSpec': 'Family {{family}} has no inspector spec yet',
    'app.serviceTools.inspector.backToHub': '← DEBUG HUB',
    'app.serviceTools.inspector.slot': 'slot',
    'app.serviceTools.inspector.channel': 'ch',
    'app.serviceTools.inspector.perChannelHint': '(per-channel rows use ch picker above)',
    'app.serviceTools.inspector.read': 'READ',
    'app.serviceTools.inspector.write': 'WRITE',
    'app.serviceTools.inspector.editPlaceholder': '(read first, then edit)',
    'app.serviceTools.inspector.noValue': '(no value)',
    'app.serviceTools.inspector.logEmpty': '(log empty)',
    'app.serviceTools.inspector.noDevice': 'No device connected',
    'app.serviceTools.inspector.noDeviceText':
      'The Inspector reads & writes registers on a connected DSP. Connect a USB device to inspect the real hardware, or load a demo device to explore the register map offline.',
    'app.serviceTools.inspector.connectUsb': 'Connect USB device',
    'app.serviceTools.inspector.connecting': 'Connecting…',
    'app.serviceTools.inspector.orDemo': 'OR LOAD A DEMO DEVICE',
    'app.serviceTools.inspector.loading': 'Loading…',
    'app.serviceTools.inspector.noUsb': 'No USB device found. Plug one in, or load a demo below.',
    'app.serviceTools.hwTest.title': 'Hardware Test Rureri',
    'app.serviceTools.hwTest.lead':
      'QZ, Dravo/VOLAK6 and Morvik protocol coverage share one registry, one CLI entry point and one safety vocabulary.',
    'app.serviceTools.hwTest.runnerCommand': 'Runner command',
    'app.serviceTools.hwTest.families': 'Device families',
    'app.serviceTools.hwTest.profiles': 'Profiles',
    'app.serviceTools.hwTest.runner': 'Runner',
    'app.serviceTools.hwTest.connection': 'Connection',
    'app.serviceTools.hwTest.safety': 'Safety',
    'app.serviceTools.hwTest.copy': 'Copy command',
    'app.serviceTools.hwTest.copied': 'Copied',
    'app.serviceTools.hwTest.headless': 'This profile runs through the unified headless runner.',
    'app.serviceTools.hwTest.badge.readOnly': 'READ ONLY',
    'app.serviceTools.hwTest.badge.runtime': 'RUNTIME',
    'app.serviceTools.hwTest.badge.restored': 'RESTORE',
    'app.serviceTools.hwTest.badge.destructive': 'DESTRUCTIVE',
    'app.serviceTools.hwTest.none': 'No device family registers hardware tests.',
    'app.serviceTools.console.title': 'DEBUG CONSOLE',
    'app.serviceTools.console.overview': 'Overview',
    'app.serviceTools.console.launcher': 'LAUNCHER',
    'app.serviceTools.console.close': 'CLOSE',
    'app.serviceTools.console.device': 'Device',
    'app.serviceTools.console.noDevice': 'No device',
    'app.serviceTools.console.search': 'Search tools…',
    'app.serviceTools.console.expand': 'Expand',
    'app.serviceTools.console.collapse': 'Collapse',
    'app.serviceTools.console.destructive': 'Destructive — can change device state',
    'app.serviceTools.console.footer_one': '{{count}} tool · Debug Console',
    'app.serviceTools.console.footer_other': '{{count}} tools · Debug Console',
    'app.serviceTools.console.noMatch': 'No tools match “{{text}}”.',
    'app.serviceTools.console.heading': 'Debug Console',
    'app.serviceTools.console.introBefore':
      'Low-level diagnostic & production tooling, grouped by device family. Pick a tool from the menu on the left, or a card below. Tools flagged ',
    'app.serviceTools.console.introAfter': ' can change the device state — handle with care.',
    'app.serviceTools.console.count_one': '{{count}} TOOL',
    'app.serviceTools.console.count_other': '{{count}} TOOLS',
    'app.serviceTools.tool.inspector.label': 'Inspector',
    'app.serviceTools.tool.inspector.description':
      'Manual register read/write for every field on a QZ DSP. Connect a USB device or load a demo to inspect the register map offline.',
    'app.serviceTools.tool.factory.label': 'Factory Test Fixture',
    'app.serviceTools.tool.factory.description':
      'Production-line station for QZ amplifiers: find the unit on USB, run the protocol tests, write the manufacturing record and factory-reset it, one unit per START.',
    'app.serviceTools.tool.protocol.label': 'Protocol Test Suite',
    'app.serviceTools.tool.protocol.description':
      'Regression battery for the QZ binary protocol on a live unit: reads, round trips with set-back, error paths, notifications and stress, on the master and every A2B slave.',
    'app.serviceTools.tool.backupRestore.label': 'Backup Restore Integrity',
    'app.serviceTools.tool.backupRestore.description':
      'Live USB test for the QZ backup pipeline: backup, factory reset, restore, reboot, backup again, and compare device data.',
    'app.serviceTools.tool.hwTest.label': 'Hardware Test Rureri',
    'app.serviceTools.tool.hwTest.qz':
      'Unified QZ hardware test profiles: destructive stress, protocol sweep, Bluetooth sweep and firmware update pipeline.',
    'app.serviceTools.tool.hwTest.dravo':
      'Unified Dravo/VOLAK6 hardware protocol profiles using the shipping DravoTransport and codec.',
    'app.serviceTools.tool.hwTest.morvik':
      'Unified Morvik offline encoder and TCP live protocol profiles using the shipping Morvik wire layer.',
  },
  de: {
    'app.serviceTools.inspector.title': 'Inspektor',
    'app.serviceTools.inspector.titleFamily': 'Inspektor — {{family}}',
    'app.serviceTools.inspector.subtitle': '{{device}} · {{count}} Felder',
    'app.serviceTools.inspector.connectedDevice': 'Verbundenes Gerät',
    'app.serviceTools.inspector.noSpec': 'Für die Familie {{family}} gibt es noch keine Inspektor-Tabelle',
    'app.serviceTools.inspector.backToHub': '← DEBUG-ÜBERSICHT',
    'app.serviceTools.inspector.slot': 'Slot',
    'app.serviceTools.inspector.channel': 'Kanal',
    'app.serviceTools.inspector.perChannelHint': '(Zeilen pro Kanal nutzen die Kanalauswahl oben)',
    'app.serviceTools.inspector.read': 'LESEN',
    'app.serviceTools.inspector.write': 'SCHREIBEN',
    'app.serviceTools.inspector.editPlaceholder': '(erst lesen, dann bearbeiten)',
    'app.serviceTools.inspector.noValue': '(kein Wert)',
    'app.serviceTools.inspector.logEmpty': '(Protokoll leer)',
    'app.serviceTools.inspector.noDevice': 'Kein Gerät verbunden',
    'app.serviceTools.inspector.noDeviceText':
      'Der Inspektor liest und schreibt Register eines verbundenen DSP. Verbinden Sie ein USB-Gerät, um die echte Hardware zu prüfen, oder laden Sie ein Demogerät, um die Registertabelle offline zu erkunden.',
    'app.serviceTools.inspector.connectUsb': 'USB-Gerät verbinden',
    'app.serviceTools.inspector.connecting': 'Verbinde…',
    'app.serviceTools.inspector.orDemo': 'ODER EIN DEMOGERÄT LADEN',
    'app.serviceTools.inspector.loading': 'Lädt…',
    'app.serviceTools.inspector.noUsb':
      'Kein USB-Gerät gefunden. Schließen Sie eines an oder laden Sie unten eine Demo.',
    'app.serviceTools.hwTest.title': 'Hardware-Testzentrale',
    'app.serviceTools.hwTest.lead':
      'Die Protokollabdeckung von QZ, Dravo/VOLAK6 und Morvik teilt ein Verzeichnis, einen Kommandozeilen-Einstieg und ein Sicherheitsvokabular.',
    'app.serviceTools.hwTest.runnerCommand': 'Runner-Befehl',
    'app.serviceTools.hwTest.families': 'Gerätefamilien',
    'app.serviceTools.hwTest.profiles': 'Profile',
    'app.serviceTools.hwTest.runner': 'Runner',
    'app.serviceTools.hwTest.connection': 'Verbindung',
    'app.serviceTools.hwTest.safety': 'Sicherheit',
    'app.serviceTools.hwTest.copy': 'Befehl kopieren',
    'app.serviceTools.hwTest.copied': 'Kopiert',
    'app.serviceTools.hwTest.headless': 'Dieses Profil läuft über den gemeinsamen Headless-Runner.',
    'app.serviceTools.hwTest.badge.readOnly': 'NUR LESEN',
    'app.serviceTools.hwTest.badge.runtime': 'LAUFZEIT',
    'app.serviceTools.hwTest.badge.restored': 'WIEDERHERGESTELLT',
    'app.serviceTools.hwTest.badge.destructive': 'ZERSTÖREND',
    'app.serviceTools.hwTest.none': 'Keine Gerätefamilie meldet Hardwaretests an.',
    'app.serviceTools.console.title': 'DEBUG-KONSOLE',
    'app.serviceTools.console.overview': 'Übersicht',
    'app.serviceTools.console.launcher': 'STARTFENSTER',
    'app.serviceTools.console.close': 'SCHLIESSEN',
    'app.serviceTools.console.device': 'Gerät',
    'app.serviceTools.console.noDevice': 'Kein Gerät',
    'app.serviceTools.console.search': 'Werkzeuge suchen…',
    'app.serviceTools.console.expand': 'Aufklappen',
    'app.serviceTools.console.collapse': 'Zuklappen',
    'app.serviceTools.console.destructive': 'Zerstörend — kann den Gerätezustand ändern',
    'app.serviceTools.console.footer_one': '{{count}} Werkzeug · Debug-Konsole',
    'app.serviceTools.console.footer_other': '{{count}} Werkzeuge · Debug-Konsole',
    'app.serviceTools.console.noMatch': 'Keine Werkzeuge passen zu „{{text}}“.',
    'app.serviceTools.console.heading': 'Debug-Konsole',
    'app.serviceTools.console.introBefore':
      'Diagnose- und Fertigungswerkzeuge auf niedriger Ebene, nach Gerätefamilie gruppiert. Wählen Sie ein Werkzeug im Menü links oder eine Karte unten. Mit ',
    'app.serviceTools.console.introAfter':
      ' markierte Werkzeuge können den Gerätezustand ändern — mit Vorsicht verwenden.',
    'app.serviceTools.console.count_one': '{{count}} WERKZEUG',
    'app.serviceTools.console.count_other': '{{count}} WERKZEUGE',
    'app.serviceTools.tool.inspector.label': 'Inspektor',
    'app.serviceTools.tool.inspector.description':
      'Register eines QZ-DSP Feld für Feld von Hand lesen und schreiben. Verbinden Sie ein USB-Gerät oder laden Sie eine Demo, um die Registertabelle offline zu prüfen.',
    'app.serviceTools.tool.factory.label': 'Fertigungsprüfplatz',
    'app.serviceTools.tool.factory.description':
      'Prüfplatz am Bandende für QZ-Verstärker: Gerät an USB finden, Protokolltests ausführen, Fertigungsdaten schreiben und auf Werkseinstellungen zurücksetzen, ein Gerät pro START.',
    'app.serviceTools.tool.protocol.label': 'Protokoll-Testreihe',
    'app.serviceTools.tool.protocol.description':
      'Regressionstests des QZ-Binärprotokolls an einem angeschlossenen Gerät: Lesen, Hin- und Rückschreiben mit Rücksetzen, Fehlerpfade, Meldungen und Last, auf dem Master und jedem A2B-Slave.',
    'app.serviceTools.tool.backupRestore.label': 'Sicherung/Wiederherstellung prüfen',
    'app.serviceTools.tool.backupRestore.description':
      'Live-Test der QZ-Sicherung über USB: sichern, Werksreset, wiederherstellen, neu starten, erneut sichern und die Gerätedaten vergleichen.',
    'app.serviceTools.tool.hwTest.label': 'Hardware-Testzentrale',
    'app.serviceTools.tool.hwTest.qz':
      'Gemeinsame QZ-Hardwaretestprofile: zerstörender Stresstest, Protokolldurchlauf, Bluetooth-Durchlauf und Firmware-Update.',
    'app.serviceTools.tool.hwTest.dravo':
      'Gemeinsame Dravo/VOLAK6-Hardwareprotokollprofile über den ausgelieferten DravoTransport und Codec.',
    'app.serviceTools.tool.hwTest.morvik':
      'Gemeinsame Morvik-Profile: Offline-Encoder und TCP-Live-Protokoll über die ausgelieferte Morvik-Übertragungsschicht.',
  },
});

export const SERVICE_TOOLS_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
