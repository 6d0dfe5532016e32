/** Texts of the factory test fixture. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const table = defineTexts({
  en: {
    'app.factoryTest.heading': 'FACTORY TEST FIXTURE',
    'app.factoryTest.pickSuite': 'Pick a test suite',
    'app.factoryTest.stepCount_one': '{{count}} step',
    'app.factoryTest.stepCount_other': '{{count}} steps',
    'factoryTest.suite.standalone': 'Single QZ amp. Auto-scan, run tests, factory reset.',
    'factoryTest.suite.a2b':
      "Provision N slaves + master, then test the whole chain. Every node's presets are backed up before the tests and restored and read back afterwards; a restore that fails fails the run.",
    'factoryTest.suite.btDiag':
      'Connect via BLE and run the protocol tests for an installed amp. They change live values and settings for a moment and set them back; every restore is read back, and one that does not land fails the test and names what was left changed. Master volume goes briefly down to 0 and up to -10.5 dB at most (or the level already set). No preset is saved or reset, no DSP reset.',
    'app.factoryTest.subtitle': '{{suite}}  ·  Unit #{{unit}}',
    'app.factoryTest.openWindow': 'OPEN THE FACTORY WINDOW',
    'app.factoryTest.openWindowFailed': 'The factory window could not be opened: {{error}}',
    'app.factoryTest.ready': 'Ready — click ▶ START to begin',
    'app.factoryTest.queued_one': '{{count}} step queued',
    'app.factoryTest.queued_other': '{{count}} steps queued',
    'app.factoryTest.pass': 'PASS',
    'app.factoryTest.allComplete_one': 'all {{count}} step complete',
    'app.factoryTest.allComplete_other': 'all {{count}} steps complete',
    'app.factoryTest.fail': 'FAIL',
    'app.factoryTest.stuckAt': 'stuck at "{{step}}": {{error}}',
    'app.factoryTest.running': 'Running',
    'app.factoryTest.waiting': 'Waiting for input',
    'app.factoryTest.initialising': 'Initialising…',
    'app.factoryTest.counts': '{{passed}} passed · {{failed}} failed · {{pending}} pending',
    'app.factoryTest.start': '▶ START',
    'app.factoryTest.nextUnit': '▶ NEXT UNIT',
    'app.factoryTest.cancel': 'CANCEL',
    'app.factoryTest.suites': '← SUITES',
    'app.factoryTest.copyLog': 'copy log',
    'app.factoryTest.copyErrorLog': 'copy error + log',
    'app.factoryTest.copied': '✓ copied',
    'app.factoryTest.inputRequired': 'INPUT REQUIRED',
    'app.factoryTest.scannerPlaceholder': 'Scanner input lands here…',
    'app.factoryTest.noCancel': 'NO / CANCEL',
    'app.factoryTest.okYes': 'OK / YES',
    'app.factoryTest.promptCancel': 'CANCEL',
    'app.factoryTest.submit': 'SUBMIT',
    'app.factoryTest.closeRefused': 'The window stays open until the unit under test has finished or been cancelled.',
    'app.factoryTest.leaveWarning':
      'A factory test is changing the amplifier. Leaving now can leave it half-programmed.',
  },
  de: {
    'app.factoryTest.heading': 'FERTIGUNGSPRÜFPLATZ',
    'app.factoryTest.pickSuite': 'Testreihe wählen',
    'app.factoryTest.stepCount_one': '{{count}} Schritt',
    'app.factoryTest.stepCount_other': '{{count}} Schritte',
    'factoryTest.suite.standalone': 'Einzelner QZ-Verstärker. Automatische Suche, Tests ausführen, Werksreset.',
    'factoryTest.suite.a2b':
      'N Slaves und den Master einrichten, dann die ganze Kette testen. Die Presets jedes Knotens werden vor den Tests gesichert und danach zurückgeschrieben und zurückgelesen; eine Wiederherstellung, die misslingt, lässt den Lauf fehlschlagen.',
    'factoryTest.suite.btDiag':
      'Über BLE verbinden und die Protokolltests an einem eingebauten Verstärker ausführen. Sie ändern Live-Werte und Einstellungen kurz und setzen sie zurück; jede Wiederherstellung wird zurückgelesen, und eine, die nicht greift, lässt den Test fehlschlagen und nennt, was verändert blieb. Die Master-Lautstärke geht kurz bis auf 0 herunter und höchstens bis -10,5 dB herauf (oder auf den schon eingestellten Pegel). Kein Preset wird gespeichert oder zurückgesetzt, kein DSP-Reset.',
    'app.factoryTest.subtitle': '{{suite}}  ·  Gerät Nr. {{unit}}',
    'app.factoryTest.openWindow': 'PRÜFPLATZ-FENSTER ÖFFNEN',
    'app.factoryTest.openWindowFailed': 'Das Prüfplatz-Fenster ließ sich nicht öffnen: {{error}}',
    'app.factoryTest.ready': 'Bereit — ▶ START klicken, um zu beginnen',
    'app.factoryTest.queued_one': '{{count}} Schritt wartet',
    'app.factoryTest.queued_other': '{{count}} Schritte warten',
    'app.factoryTest.pass': 'BESTANDEN',
    'app.factoryTest.allComplete_one': '{{count}} Schritt abgeschlossen',
    'app.factoryTest.allComplete_other': 'alle {{count}} Schritte abgeschlossen',
    'app.factoryTest.fail': 'FEHLER',
    'app.factoryTest.stuckAt': 'hängen geblieben bei „{{step}}“: {{error}}',
    'app.factoryTest.running': 'Läuft',
    'app.factoryTest.waiting': 'Wartet auf Eingabe',
    'app.factoryTest.initialising': 'Wird vorbereitet…',
    'app.factoryTest.counts': '{{passed}} bestanden · {{failed}} fehlgeschlagen · {{pending}} ausstehend',
    'app.factoryTest.start': '▶ START',
    'app.factoryTest.nextUnit': '▶ NÄCHSTES GERÄT',
    'app.factoryTest.cancel': 'ABBRECHEN',
    'app.factoryTest.suites': '← TESTREIHEN',
    'app.factoryTest.copyLog': 'Protokoll kopieren',
    'app.factoryTest.copyErrorLog': 'Fehler + Protokoll kopieren',
    'app.factoryTest.copied': '✓ kopiert',
    'app.factoryTest.inputRequired': 'EINGABE ERFORDERLICH',
    'app.factoryTest.scannerPlaceholder': 'Hier landet die Scannereingabe…',
    'app.factoryTest.noCancel': 'NEIN / ABBRECHEN',
    'app.factoryTest.okYes': 'OK / JA',
    'app.factoryTest.promptCancel': 'ABBRECHEN',
    'app.factoryTest.submit': 'ÜBERNEHMEN',
    'app.factoryTest.closeRefused':
      'Das Fenster bleibt offen, bis das geprüfte Gerät fertig ist oder der Test abgebrochen wurde.',
    'app.factoryTest.leaveWarning':
      'Ein Fertigungstest verändert gerade den Verstärker. Wer jetzt geht, kann ihn halb programmiert zurücklassen.',
  },
});

export const FACTORY_TEST_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
