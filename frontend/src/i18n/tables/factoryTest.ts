/** Texts of the factory test fixture. */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const table = defineTexts({
  en: {
    'factoryTest.heading': 'FACTORY TEST FIXTURE',
    'factoryTest.pickSuite': 'Pick a test suite',
    'factoryTest.stepCount_one': '{{count}} step',
    'factoryTest.stepCount_other': '{{count}} steps',
    'factoryTest.suite.standalone': 'Single QZ amp. Auto-scan, run tests, factory reset.',
    'factoryTest.suite.a2b':
      "Provision N slaves + master, then test the whole chain. Every node's presets are backed up before the tests and restored and read back afterwards; a restore that fails fails the run.",
    'factoryTest.suite.btDiag':
      'Connect via BLE and run the protocol tests for an installed amp. They change live values and settings for a moment and set them back; every restore is read back, and one that does not land fails the test and names what was left changed. Master volume goes briefly down to 0 and up to -10.5 dB at most (or the level already set). No preset is saved or reset, no DSP reset.',
    'factoryTest.subtitle': '{{suite}}  ·  Unit #{{unit}}',
    'factoryTest.ready': 'Ready — click ▶ START to begin',
    'factoryTest.queued_one': '{{count}} step queued',
    'factoryTest.queued_other': '{{count}} steps queued',
    'factoryTest.pass': 'PASS',
    'factoryTest.allComplete_one': 'all {{count}} step complete',
    'factoryTest.allComplete_other': 'all {{count}} steps complete',
    'factoryTest.fail': 'FAIL',
    'factoryTest.stuckAt': 'stuck at "{{step}}": {{error}}',
    'factoryTest.running': 'Running',
    'factoryTest.waiting': 'Waiting for input',
    'factoryTest.initialising': 'Initialising…',
    'factoryTest.counts': '{{passed}} passed · {{failed}} failed · {{pending}} pending',
    'factoryTest.start': '▶ START',
    'factoryTest.nextUnit': '▶ NEXT UNIT',
    'factoryTest.cancel': 'CANCEL',
    'factoryTest.suites': '← SUITES',
    'factoryTest.copyLog': 'copy log',
    'factoryTest.copyErrorLog': 'copy error + log',
    'factoryTest.copied': '✓ copied',
    'factoryTest.inputRequired': 'INPUT REQUIRED',
    'factoryTest.scannerPlaceholder': 'Scanner input lands here…',
    'factoryTest.noCancel': 'NO / CANCEL',
    'factoryTest.okYes': 'OK / YES',
    'factoryTest.promptCancel': 'CANCEL',
    'factoryTest.submit': 'SUBMIT',
    'factoryTest.closeRefused': 'The window stays open until the unit under test has finished or been cancelled.',
    'factoryTest.leaveWarning': 'A factory test is changing the amplifier. Leaving now can leave it half-programmed.',
  },
  de: {
    'factoryTest.heading': 'FERTIGUNGSPRÜFPLATZ',
    'factoryTest.pickSuite': 'Testreihe wählen',
    'factoryTest.stepCount_one': '{{count}} Schritt',
    'factoryTest.stepCount_other': '{{count}} Schritte',
    'factoryTest.suite.standalone': 'Einzelner QZ-Verstärker. Automatische Suche, Tests ausführen, Werksreset.',
    'factoryTest.suite.a2b':
      'N Slaves und den Master einrichten, dann die ganze Kette testen. Die Presets jedes Knotens werden vor den Tests gesichert und danach zurückgeschrieben und zurückgelesen; eine Wiederherstellung, die misslingt, lässt den Lauf fehlschlagen.',
    'factoryTest.suite.btDiag':
      'Über BLE verbinden und die Protokolltests an einem eingebauten Verstärker ausführen. Sie ändern Live-Werte und Einstellungen kurz und setzen sie zurück; jede Wiederherstellung wird zurückgelesen, und eine, die nicht greift, lässt den Test fehlschlagen und nennt, was verändert blieb. Die Master-Lautstärke geht kurz bis auf 0 herunter und höchstens bis -10,5 dB herauf (oder auf den schon eingestellten Pegel). Kein Preset wird gespeichert oder zurückgesetzt, kein DSP-Reset.',
    'factoryTest.subtitle': '{{suite}}  ·  Gerät Nr. {{unit}}',
    'factoryTest.ready': 'Bereit — ▶ START klicken, um zu beginnen',
    'factoryTest.queued_one': '{{count}} Schritt wartet',
    'factoryTest.queued_other': '{{count}} Schritte warten',
    'factoryTest.pass': 'BESTANDEN',
    'factoryTest.allComplete_one': '{{count}} Schritt abgeschlossen',
    'factoryTest.allComplete_other': 'alle {{count}} Schritte abgeschlossen',
    'factoryTest.fail': 'FEHLER',
    'factoryTest.stuckAt': 'hängen geblieben bei „{{step}}“: {{error}}',
    'factoryTest.running': 'Läuft',
    'factoryTest.waiting': 'Wartet auf Eingabe',
    'factoryTest.initialising': 'Wird vorbereitet…',
    'factoryTest.counts': '{{passed}} bestanden · {{failed}} fehlgeschlagen · {{pending}} ausstehend',
    'factoryTest.start': '▶ START',
    'factoryTest.nextUnit': '▶ NÄCHSTES GERÄT',
    'factoryTest.cancel': 'ABBRECHEN',
    'factoryTest.suites': '← TESTREIHEN',
    'factoryTest.copyLog': 'Protokoll kopieren',
    'factoryTest.copyErrorLog': 'Fehler + Protokoll kopieren',
    'factoryTest.copied': '✓ kopiert',
    'factoryTest.inputRequired': 'EINGABE ERFORDERLICH',
    'factoryTest.scannerPlaceholder': 'Hier landet die Scannereingabe…',
    'factoryTest.noCancel': 'NEIN / ABBRECHEN',
    'factoryTest.okYes': 'OK / JA',
    'factoryTest.promptCancel': 'ABBRECHEN',
    'factoryTest.submit': 'ÜBERNEHMEN',
    'factoryTest.closeRefused':
      'Das Fenster bleibt offen, bis das geprüfte Gerät fertig ist oder der Test abgebrochen wurde.',
    'factoryTest.leaveWarning':
      'Ein Fertigungstest verändert gerade den Verstärker. Wer jetzt geht, kann ihn halb programmiert zurücklassen.',
  },
});

export const FACTORY_TEST_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
