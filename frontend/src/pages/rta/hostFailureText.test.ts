/**
 * Host failures shown on the measurement pages read in the user's language:
 * the host's English text stays the error's message (its logs and the
 * assistant read it), while the notice shows the mapped key's text.
 */
import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { createStandbyAudioService, hostFailure } from '@/platform';
import { dictionaryEnglishWords, findEnglish, LITERALS } from '@/testing/englishText.mjs';
import { loadedTextResources } from '@/i18n';
import { startFailure } from './analyzerRun';

const en = createUiTranslator('en');
const de = createUiTranslator('de');
const germanTable = Object.values((loadedTextResources().de as { translation: Record<string, string> }).translation);

describe('host failure texts', () => {
  const cases: [string, string, string][] = [
    [
      'Failed to enumerate audio devices: Connection refused',
      'The audio inputs could not be read: The sound server refused the connection.',
      'Die Audioeingänge konnten nicht gelesen werden: Der Soundserver hat die Verbindung abgelehnt.',
    ],
    [
      'Failed to enumerate audio devices: Timed out connecting to the audio server',
      'The audio inputs could not be read: The sound server did not answer in time.',
      'Die Audioeingänge konnten nicht gelesen werden: Der Soundserver hat nicht rechtzeitig geantwortet.',
    ],
    [
      'Failed to enumerate output devices: Access denied',
      'The audio outputs could not be read: Access was denied.',
      'Die Audioausgänge konnten nicht gelesen werden: Der Zugriff wurde verweigert.',
    ],
    [
      'Timed out listing audio devices',
      'The sound server did not list its devices in time.',
      'Der Soundserver hat seine Geräte nicht rechtzeitig aufgelistet.',
    ],
    [
      'Audio device not found: USB Mic',
      'The audio input “USB Mic” is not there.',
      'Der Audioeingang „USB Mic“ ist nicht vorhanden.',
    ],
    [
      'Failed to build audio stream: Quantum flux',
      'The audio stream could not be opened: The system reports “Quantum flux”.',
      'Der Audiostream konnte nicht geöffnet werden: Das System meldet „Quantum flux“.',
    ],
    [
      'Signal generator stop was not acknowledged within 5 seconds',
      'The test signal did not confirm that it stopped.',
      'Das Testsignal hat sein Ende nicht bestätigt.',
    ],
  ];

  it.each(cases)('%s', (host, english, german) => {
    for (const raw of [host, new Error(host)]) {
      const error = hostFailure(raw);
      expect(error.message).toBe(host);
      expect(describeError(error, en)).toBe(english);
      expect(describeError(error, de)).toBe(german);
    }
  });

  it('leaves an unknown text and an already keyed error as they are', () => {
    const plain = hostFailure('Preset slot 3 is locked');
    expect(plain).not.toHaveProperty('i18nKey');
    expect(describeError(plain, de)).toBe('Preset slot 3 is locked');
    const keyed = Object.assign(new Error('x'), { i18nKey: 'app.hostFailure.listTimeout' });
    expect(hostFailure(keyed)).toBe(keyed);
  });

  it('no mapped German text holds an English word, except a detail the system names', () => {
    const words = dictionaryEnglishWords(germanTable);
    const shown = cases.slice(0, -2).map(([host]) => describeError(hostFailure(host), de));
    expect(findEnglish(shown, words, LITERALS)).toEqual([]);
  });

  it('a busy device is told as busy, in the user language', () => {
    const error = startFailure(hostFailure('Failed to start audio stream: Device or resource busy'));
    expect(describeError(error, de)).toBe(
      'Der Audioeingang ist belegt: Der Audiostream konnte nicht geöffnet werden: Das Gerät wird von einem anderen Programm genutzt.',
    );
    expect(createStandbyAudioService()).toBeTruthy();
  });
});
