/** Texts of the QZ app page: menu, preset guard and confirmations, Bluetooth question, file progress and notices. */
import { defineTexts } from '@/i18n/table';

/** The key groups of this table, listed in the manifest. */
export const QZ_APP_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  'qzApp.menu': ['input', 'output', 'signal', 'rta', 'settings', 'routing'],
  'qzApp.guard': ['title', 'text', 'questionTo', 'question'],
  'qzApp.confirm': [
    'resetTitle',
    'resetText',
    'resetConfirm',
    'reloadTitle',
    'reloadText',
    'reloadConfirm',
    'chainResetTitle',
    'chainResetText',
    'chainResetConfirm',
    'chainReloadTitle',
    'chainReloadText',
    'chainReloadConfirm',
  ],
  'qzApp.ble': ['title', 'text'],
  'qzApp.file': ['exporting', 'importing', 'filter'],
  'qzApp.page': ['pending'],
  'qzApp.parallel': ['notActive', 'explain', 'split', 'splitConfirm', 'splitText'],
  'qzApp.restore': ['now', 'running'],
  'qzApp.peers': ['connected'],
  'qzApp.lost': ['title', 'text', 'wait', 'back'],
});

export default defineTexts({
  en: {
    'qzApp.menu.input': 'INPUT',
    'qzApp.menu.output': 'OUTPUT',
    'qzApp.menu.signal': 'ROUTING',
    'qzApp.menu.rta': 'RTA',
    'qzApp.menu.settings': 'CONFIG',
    'qzApp.menu.routing': 'DEVICES',
    'qzApp.guard.title': 'UNSAVED CHANGES',
    'qzApp.guard.text': '{{name}} has unsaved changes.',
    'qzApp.guard.questionTo': 'Save before switching to {{target}}?',
    'qzApp.guard.question': 'Save before switching?',
    'qzApp.confirm.resetTitle': 'RESET PRESET',
    'qzApp.confirm.resetText':
      'Preset {{slot}} will be reset to factory defaults: filters, crossovers, delays and routing. Unsaved changes to it are lost. The reset counts as unsaved and is stored with the next save, autosave included; until then Ctrl+Shift+L reloads the stored one.',
    'qzApp.confirm.resetConfirm': 'RESET',
    'qzApp.confirm.reloadTitle': 'RELOAD PRESET',
    'qzApp.confirm.reloadText':
      'The unsaved changes to preset {{slot}} are lost. The stored preset is loaded from the amplifier.',
    'qzApp.confirm.reloadConfirm': 'RELOAD',
    'qzApp.confirm.chainResetTitle': 'RESET ALL DSPs',
    'qzApp.confirm.chainResetText':
      'The live preset of {{count}} amplifiers in the chain will be reset to factory defaults: filters, crossovers, delays and routing. The reset counts as unsaved and is stored with the next save, autosave included; until then Ctrl+Shift+L reloads the stored one.',
    'qzApp.confirm.chainResetConfirm': 'RESET ALL',
    'qzApp.confirm.chainReloadTitle': 'RELOAD ALL DSPs',
    'qzApp.confirm.chainReloadText':
      'Preset {{slot}} will be reloaded on all {{count}} amplifiers in the chain. Unsaved changes to it are lost. The stored preset is loaded from the amplifiers.',
    'qzApp.confirm.chainReloadConfirm': 'RELOAD ALL',
    'qzApp.ble.title': 'Bluetooth Device Found',
    'qzApp.ble.text': 'Connect to {{name}}?',
    'qzApp.file.exporting': 'Exporting preset...',
    'qzApp.file.importing': 'Importing preset...',
    'qzApp.file.filter': 'ZUNO Preset',
    'qzApp.page.pending': 'This page is not part of this build yet.',
    'qzApp.parallel.notActive': 'Parallel not active: {{pairs}}',
    'qzApp.parallel.explain':
      'Stored, but this unit does not run the pair in parallel: the two outputs do not play the same signal. If one speaker is wired to both outputs, disconnect one output before playing music, then split the pair.',
    'qzApp.parallel.split': 'SPLIT {{pair}}',
    'qzApp.parallel.splitConfirm': 'SPLIT',
    'qzApp.parallel.splitText':
      '{{slave}} is set to “not connected”; {{primary}} keeps its settings. If {{slave}} drives a speaker of its own, assign it in the Setup Wizard afterwards.',
    'qzApp.restore.now': 'RESTORE NOW',
    'qzApp.restore.running': 'RESTORING …',
    'qzApp.peers.connected':
      'Another tuner is connected ({{peers}}). Both can tune and switch presets. Saving, firmware update, factory reset and microphone measurement stay blocked while the other tuner is connected.',
    'qzApp.lost.title': 'CONNECTION LOST',
    'qzApp.lost.text': 'Connection to DSP was interrupted.',
    'qzApp.lost.wait': 'Waiting for reconnection...',
    'qzApp.lost.back': 'BACK TO START',
  },
  de: {
    'qzApp.menu.input': 'EINGANG',
    'qzApp.menu.output': 'AUSGANG',
    'qzApp.menu.signal': 'ROUTING',
    'qzApp.menu.rta': 'RTA',
    'qzApp.menu.settings': 'KONFIG',
    'qzApp.menu.routing': 'GERÄTE',
    'qzApp.guard.title': 'UNGESPEICHERTE ÄNDERUNGEN',
    'qzApp.guard.text': '{{name}} hat ungespeicherte Änderungen.',
    'qzApp.guard.questionTo': 'Vor dem Wechsel zu {{target}} speichern?',
    'qzApp.guard.question': 'Vor dem Wechsel speichern?',
    'qzApp.confirm.resetTitle': 'PRESET ZURÜCKSETZEN',
    'qzApp.confirm.resetText':
      'Preset {{slot}} wird auf Werkseinstellungen zurückgesetzt: Filter, Frequenzweichen, Verzögerungen und Routing. Ungespeicherte Änderungen daran gehen verloren. Das Zurücksetzen gilt als ungespeichert und wird mit dem nächsten Speichern übernommen, auch automatisch; bis dahin lädt Strg+Umschalt+L das gespeicherte Preset.',
    'qzApp.confirm.resetConfirm': 'ZURÜCKSETZEN',
    'qzApp.confirm.reloadTitle': 'PRESET NEU LADEN',
    'qzApp.confirm.reloadText':
      'Die ungespeicherten Änderungen an Preset {{slot}} gehen verloren. Das gespeicherte Preset wird vom Verstärker geladen.',
    'qzApp.confirm.reloadConfirm': 'NEU LADEN',
    'qzApp.confirm.chainResetTitle': 'ALLE DSPS ZURÜCKSETZEN',
    'qzApp.confirm.chainResetText':
      'Das aktive Preset von {{count}} Verstärkern der Kette wird auf Werkseinstellungen zurückgesetzt: Filter, Frequenzweichen, Verzögerungen und Routing. Das Zurücksetzen gilt als ungespeichert und wird mit dem nächsten Speichern übernommen, auch automatisch; bis dahin lädt Strg+Umschalt+L das gespeicherte Preset.',
    'qzApp.confirm.chainResetConfirm': 'ALLE ZURÜCKSETZEN',
    'qzApp.confirm.chainReloadTitle': 'ALLE DSPS NEU LADEN',
    'qzApp.confirm.chainReloadText':
      'Preset {{slot}} wird auf allen {{count}} Verstärkern der Kette neu geladen. Ungespeicherte Änderungen daran gehen verloren. Das gespeicherte Preset wird von den Verstärkern geladen.',
    'qzApp.confirm.chainReloadConfirm': 'ALLE NEU LADEN',
    'qzApp.ble.title': 'Bluetooth-Gerät gefunden',
    'qzApp.ble.text': 'Mit {{name}} verbinden?',
    'qzApp.file.exporting': 'Preset wird exportiert...',
    'qzApp.file.importing': 'Preset wird importiert...',
    'qzApp.file.filter': 'ZUNO-Preset',
    'qzApp.page.pending': 'Diese Seite ist in diesem Build noch nicht enthalten.',
    'qzApp.parallel.notActive': 'Parallelbetrieb nicht aktiv: {{pairs}}',
    'qzApp.parallel.explain':
      'Gespeichert, aber dieses Gerät betreibt das Paar nicht parallel: Die beiden Ausgänge spielen nicht dasselbe Signal. Ist ein Lautsprecher an beide Ausgänge angeschlossen, einen Ausgang vor dem Musikhören abklemmen und dann das Paar trennen.',
    'qzApp.parallel.split': 'TRENNEN {{pair}}',
    'qzApp.parallel.splitConfirm': 'TRENNEN',
    'qzApp.parallel.splitText':
      '{{slave}} wird auf „nicht angeschlossen“ gesetzt; {{primary}} behält seine Einstellungen. Treibt {{slave}} einen eigenen Lautsprecher, diesen danach im Setup-Assistenten zuweisen.',
    'qzApp.restore.now': 'JETZT WIEDERHERSTELLEN',
    'qzApp.restore.running': 'WIRD WIEDERHERGESTELLT …',
    'qzApp.peers.connected':
      'Ein weiterer Tuner ist verbunden ({{peers}}). Beide können abstimmen und Presets wechseln. Speichern, Firmware-Update, Werksreset und Mikrofonmessung bleiben gesperrt, solange der andere Tuner verbunden ist.',
    'qzApp.lost.title': 'VERBINDUNG VERLOREN',
    'qzApp.lost.text': 'Die Verbindung zum DSP wurde unterbrochen.',
    'qzApp.lost.wait': 'Warte auf Wiederverbindung...',
    'qzApp.lost.back': 'ZURÜCK ZUM START',
  },
});
