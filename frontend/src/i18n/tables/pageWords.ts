/**
 * Short words of the desktop and device pages that were written into the
 * pages as English capitals: volume modes, the digital-input force, the
 * Bluetooth states, the theme names and the chain's channel words.
 */
import { defineTexts, textKeyGroups } from '@/i18n/table';

const en = {
  'settings.volModePreset': 'PRESET',
  'app.pageWords.bt.status.off': 'OFF',
  'app.pageWords.bt.status.waiting': 'WAITING',
  'app.pageWords.bt.status.connecting': 'CONNECTING…',
  'app.pageWords.bt.status.streaming': 'STREAMING',
  'app.pageWords.bt.status.paused': 'PAUSED',
  'app.pageWords.bt.status.ffwd': 'FFWD',
  'app.pageWords.bt.status.rew': 'REW',
  'app.pageWords.bt.status.paired': 'PAIRED',
  'app.pageWords.bt.track.stopped': 'STOPPED',
  'app.pageWords.bt.track.playing': 'PLAYING',
  'app.pageWords.bt.track.paused': 'PAUSED',
  'app.pageWords.bt.track.seekFwd': 'SEEK FWD',
  'app.pageWords.bt.track.seekRew': 'SEEK REW',
  'app.pageWords.bt.disconnect': 'DISCONNECT',
  'app.pageWords.theme.dark': 'DARK',
  'app.pageWords.theme.morvik': 'MORVIK',
  'app.pageWords.theme.midnight': 'MIDNIGHT',
  'app.pageWords.theme.vapor': 'VAPOR',
  'app.pageWords.theme.ember': 'EMBER',
  'app.pageWords.theme.light': 'LIGHT',
  'app.pageWords.backupIncomplete': 'Backup incomplete — slots not read: {{slots}} ({{reason}}). No file was written.',
};

type Key = keyof typeof en;

const de: Record<Key, string> = {
  'settings.volModePreset': 'PRESET',
  'app.pageWords.bt.status.off': 'AUS',
  'app.pageWords.bt.status.waiting': 'WARTET',
  'app.pageWords.bt.status.connecting': 'VERBINDET…',
  'app.pageWords.bt.status.streaming': 'WIEDERGABE',
  'app.pageWords.bt.status.paused': 'PAUSIERT',
  'app.pageWords.bt.status.ffwd': 'VORSPULEN',
  'app.pageWords.bt.status.rew': 'ZURÜCKSPULEN',
  'app.pageWords.bt.status.paired': 'GEKOPPELT',
  'app.pageWords.bt.track.stopped': 'GESTOPPT',
  'app.pageWords.bt.track.playing': 'WIEDERGABE',
  'app.pageWords.bt.track.paused': 'PAUSIERT',
  'app.pageWords.bt.track.seekFwd': 'SUCHLAUF VOR',
  'app.pageWords.bt.track.seekRew': 'SUCHLAUF ZURÜCK',
  'app.pageWords.bt.disconnect': 'TRENNEN',
  'app.pageWords.theme.dark': 'DUNKEL',
  'app.pageWords.theme.morvik': 'MORVIK',
  'app.pageWords.theme.midnight': 'MITTERNACHT',
  'app.pageWords.theme.vapor': 'DUNST',
  'app.pageWords.theme.ember': 'GLUT',
  'app.pageWords.theme.light': 'HELL',
  'app.pageWords.backupIncomplete':
    'Sicherung unvollständig — nicht gelesene Speicherplätze: {{slots}} ({{reason}}). Es wurde keine Datei geschrieben.',
};

const table = defineTexts<Key>({ en, de });

/** The key groups of this table (prefix → last segments). */
export const PAGE_WORDS_TEXT_KEY_GROUPS = textKeyGroups(table);

export default table;
