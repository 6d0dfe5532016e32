/**
 * Texts of the notices that carry failures of background device work to the
 * pages: pair links, partner EQ bypass, aborted preset work, held-back
 * unmutes, dropped parallel pairs, refused writes and pending input restores.
 */
import { defineTexts } from '@/i18n/table';

export default defineTexts({
  en: {
    'pairLink.failed': 'Linking failed – the pair stays unlinked.',
    'pairLink.reason.bridged': 'A pair in parallel mode is one channel and cannot be linked.',
    'pairLink.reason.presetLoading': 'The preset is still loading – try again in a moment.',
    'pairLink.reason.presetChanged': 'The preset changed while the pair was being linked.',
    'pairLink.reason.writeFailed': 'The amplifier did not take the copied settings.',
    'eqBypass.partnerFailed': 'The linked channel did not take the EQ bypass; the first channel was put back.',
    'eqBypass.partnerFailedNotRestored':
      'The linked channel did not take the EQ bypass, and the first channel could not be put back.',
    'presetAbort.wizard':
      'Wizard stopped: preset {{slot}} was loaded on another device, e.g. the RC panel. The remaining values were not written and nothing was saved.',
    'presetAbort.import':
      'Import stopped: preset {{slot}} was loaded on another device, e.g. the RC panel. The remaining values were not written and nothing was saved.',
    'presetAbort.write':
      'Writing stopped: preset {{slot}} was loaded on another device, e.g. the RC panel. The remaining values were not written.',
    'presetAbort.load':
      'Loading preset {{target}} stopped: preset {{slot}} was loaded on another device, e.g. the RC panel.',
    'presetAbort.edits':
      'Preset {{slot}} was reloaded on another device, e.g. the RC panel. Unsaved changes were discarded.',
    'presetAbort.editsSwitched':
      'Preset {{target}} was loaded on another device, e.g. the RC panel. Unsaved changes to preset {{slot}} were discarded.',
    'heldUnmute.notice':
      'The amplifier stays muted while another app is connected ({{peers}}). It is unmuted when that app leaves.',
    'heldUnmute.failed':
      'The amplifier could not be unmuted after the other app left. It is unmuted at the next connect.',
    'hostPeers.unknown': 'unknown tuner',
    'hostPeers.saveRefused': 'Not saved: {{peers}} is connected. Saving works once the other tuner has disconnected.',
    'parallelPairs.dropped': 'Parallel mode was switched off for {{pairs}}: this amplifier does not allow it there.',
    'parallelPairs.droppedEntry': '{{pair}} (preset {{slot}})',
    'inputRestorePending.notice':
      'The amplifier inputs still have the temporary measurement settings; they are put back at the next connect.',
    'inputRestorePending.failed': 'Putting them back failed: {{reason}}',
    'inputRestorePending.reason.readback': 'the amplifier reported other values than were written.',
    'inputRestorePending.reason.preset': 'another preset is active on the amplifier.',
    'inputRestorePending.reason.link': 'the amplifier is not connected.',
    'inputRestorePending.reason.device': 'the amplifier did not take the values.',
    'app.muteRestore.failed':
      'The input calibration was left, and the speaker mute from before could not be restored ({{error}}). Check the mute before you play music.',
    'app.deviceWrite.refused': 'The amplifier refused a change ({{label}}); the value it holds is shown again.',
    'app.deviceWrite.inputMuteUnsupported':
      "Input {{n}} was not muted: this amplifier's firmware has no per-input mute.",
    'app.writeRefusal.device': '{{control}}: the amplifier refused the change; the value it holds is shown again.',
    'app.writeRefusal.notConnected': '{{control}}: not written – no amplifier is connected.',
    'app.writeRefusal.unsupported': '{{control}}: not written – this channel has no such setting.',
    'app.writeRefusal.failed': '{{control}}: the change was not written.',
    'app.writeRefusal.detail': '{{text}} ({{detail}})',
  },
  de: {
    'pairLink.failed': 'Koppeln fehlgeschlagen – das Paar bleibt getrennt.',
    'pairLink.reason.bridged': 'Ein Paar im Parallelbetrieb ist ein Kanal und kann nicht gekoppelt werden.',
    'pairLink.reason.presetLoading': 'Das Preset wird noch geladen – bitte gleich noch einmal versuchen.',
    'pairLink.reason.presetChanged': 'Das Preset hat sich beim Koppeln des Paars geändert.',
    'pairLink.reason.writeFailed': 'Der Verstärker hat die kopierten Einstellungen nicht übernommen.',
    'eqBypass.partnerFailed':
      'Der gekoppelte Kanal hat den EQ-Bypass nicht übernommen; der erste Kanal wurde zurückgesetzt.',
    'eqBypass.partnerFailedNotRestored':
      'Der gekoppelte Kanal hat den EQ-Bypass nicht übernommen, und der erste Kanal konnte nicht zurückgesetzt werden.',
    'presetAbort.wizard':
      'Assistent abgebrochen: Preset {{slot}} wurde auf einem anderen Gerät geladen, z. B. am RC-Panel. Die restlichen Werte wurden nicht geschrieben und nichts wurde gespeichert.',
    'presetAbort.import':
      'Import abgebrochen: Preset {{slot}} wurde auf einem anderen Gerät geladen, z. B. am RC-Panel. Die restlichen Werte wurden nicht geschrieben und nichts wurde gespeichert.',
    'presetAbort.write':
      'Schreiben abgebrochen: Preset {{slot}} wurde auf einem anderen Gerät geladen, z. B. am RC-Panel. Die restlichen Werte wurden nicht geschrieben.',
    'presetAbort.load':
      'Laden von Preset {{target}} abgebrochen: Preset {{slot}} wurde auf einem anderen Gerät geladen, z. B. am RC-Panel.',
    'presetAbort.edits':
      'Preset {{slot}} wurde auf einem anderen Gerät neu geladen, z. B. am RC-Panel. Ungespeicherte Änderungen wurden verworfen.',
    'presetAbort.editsSwitched':
      'Preset {{target}} wurde auf einem anderen Gerät geladen, z. B. am RC-Panel. Ungespeicherte Änderungen an Preset {{slot}} wurden verworfen.',
    'heldUnmute.notice':
      'Der Verstärker bleibt stumm, solange eine andere App verbunden ist ({{peers}}). Er wird freigegeben, sobald sie sich trennt.',
    'heldUnmute.failed':
      'Der Verstärker konnte nach dem Trennen der anderen App nicht freigegeben werden. Das geschieht beim nächsten Verbinden.',
    'hostPeers.unknown': 'unbekannter Tuner',
    'hostPeers.saveRefused':
      'Nicht gespeichert: {{peers}} ist verbunden. Speichern geht wieder, sobald sich der andere Tuner getrennt hat.',
    'parallelPairs.dropped':
      'Der Parallelbetrieb wurde für {{pairs}} ausgeschaltet: Dieser Verstärker erlaubt ihn dort nicht.',
    'parallelPairs.droppedEntry': '{{pair}} (Preset {{slot}})',
    'inputRestorePending.notice':
      'Die Verstärkereingänge haben noch die vorübergehenden Messeinstellungen; sie werden beim nächsten Verbinden zurückgesetzt.',
    'inputRestorePending.failed': 'Das Zurücksetzen ist fehlgeschlagen: {{reason}}',
    'inputRestorePending.reason.readback': 'Der Verstärker meldet andere Werte als geschrieben.',
    'inputRestorePending.reason.preset': 'Auf dem Verstärker ist ein anderes Preset aktiv.',
    'inputRestorePending.reason.link': 'Der Verstärker ist nicht verbunden.',
    'inputRestorePending.reason.device': 'Der Verstärker hat die Werte nicht übernommen.',
    'app.muteRestore.failed':
      'Die Eingangskalibrierung wurde verlassen, und die vorherige Stummschaltung der Lautsprecher ließ sich nicht wiederherstellen ({{error}}). Prüfen Sie die Stummschaltung, bevor Sie Musik abspielen.',
    'app.deviceWrite.refused':
      'Der Verstärker hat eine Änderung abgelehnt ({{label}}); der Wert, den er hält, wird wieder angezeigt.',
    'app.deviceWrite.inputMuteUnsupported':
      'Eingang {{n}} wurde nicht stummgeschaltet: Die Firmware dieses Verstärkers kennt keine Stummschaltung je Eingang.',
    'app.writeRefusal.device':
      '{{control}}: Der Verstärker hat die Änderung abgelehnt; der Wert, den er hält, wird wieder angezeigt.',
    'app.writeRefusal.notConnected': '{{control}}: nicht geschrieben – es ist kein Verstärker verbunden.',
    'app.writeRefusal.unsupported': '{{control}}: nicht geschrieben – dieser Kanal hat diese Einstellung nicht.',
    'app.writeRefusal.failed': '{{control}}: Die Änderung wurde nicht geschrieben.',
    'app.writeRefusal.detail': '{{text}} ({{detail}})',
  },
});
