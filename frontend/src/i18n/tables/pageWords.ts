/**
 * Short words of the desktop and device pages that were written into the
 * pages as English capitals: volume modes, the digital-input force, the
 * Bluetooth states, the theme names and the chain's channel words.
 */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const en = {
  'pageWords.volumeMode.preset': 'PRESET',
  'pageWords.volumeMode.remember': 'REMEMBER',
  'pageWords.digital.force': 'FORCE',
  'pageWords.bt.status.off': 'OFF',
  'pageWords.bt.status.waiting': 'WAITING',
  'pageWords.bt.status.connecting': 'CONNECTING…',
  'pageWords.bt.status.streaming': 'STREAMING',
  'pageWords.bt.status.paused': 'PAUSED',
  'pageWords.bt.status.ffwd': 'FFWD',
  'pageWords.bt.status.rew': 'REW',
  'pageWords.bt.status.paired': 'PAIRED',
  'pageWords.bt.track.stopped': 'STOPPED',
  'pageWords.bt.track.playing': 'PLAYING',
  'pageWords.bt.track.paused': 'PAUSED',
  'pageWords.bt.track.seekFwd': 'SEEK FWD',
  'pageWords.bt.track.seekRew': 'SEEK REW',
  'pageWords.bt.disconnect': 'DISCONNECT',
  'pageWords.theme.dark': 'DARK',
  'pageWords.theme.morvik': 'MORVIK',
  'pageWords.theme.midnight': 'MIDNIGHT',
  'pageWords.theme.vapor': 'VAPOR',
  'pageWords.theme.ember': 'EMBER',
  'pageWords.theme.light': 'LIGHT',
  'pageWords.backupIncomplete': 'Backup incomplete — slots not read: {{slots}} ({{reason}}). No file was written.',
};

type Key = keyof typeof en;

const de: Record<Key, string> = {
  'pageWords.volumeMode.preset': 'PRESET',
  'pageWords.volumeMode.remember': 'MERKEN',
  'pageWords.digital.force': 'ERZWINGEN',
  'pageWords.bt.status.off': 'AUS',
  'pageWords.bt.status.waiting': 'WARTET',
  'pageWords.bt.status.connecting': 'VERBINDET…',
  'pageWords.bt.status.streaming': 'WIEDERGABE',
  'pageWords.bt.status.paused': 'PAUSIERT',
  'pageWords.bt.status.ffwd': 'VORSPULEN',
  'pageWords.bt.status.rew': 'ZURÜCKSPULEN',
  'pageWords.bt.status.paired': 'GEKOPPELT',
  'pageWords.bt.track.stopped': 'GESTOPPT',
  'pageWords.bt.track.playing': 'WIEDERGABE',
  'pageWords.bt.track.paused': 'PAUSIERT',
  'pageWords.bt.track.seekFwd': 'SUCHLAUF VOR',
  'pageWords.bt.track.seekRew': 'SUCHLAUF ZURÜCK',
  'pageWords.bt.disconnect': 'TRENNEN',
  'pageWords.theme.dark': 'DUNKEL',
  'pageWords.theme.morvik': 'MORVIK',
  'pageWords.theme.midnight': 'MITTERNACHT',
  'pageWords.theme.vapor': 'DUNST',
  'pageWords.theme.ember': 'GLUT',
  'pageWords.theme.light': 'HELL',
  'pageWords.backupIncomplete':
    'Sicherung unvollständig — nicht gelesene Speicherplätze: {{slots}} ({{reason}}). Es wurde keine Datei geschrieben.',
};

const table = defineTexts<Key>({ en, de });

/** The key groups of this table (prefix → last segments). */
export const PAGE_WORDS_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
