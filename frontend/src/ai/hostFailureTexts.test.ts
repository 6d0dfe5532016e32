/**
 * The host's failure texts of the firmware downloads and of the assistant's
 * relay and agents read in the user's language; the host's English text stays
 * the error's message.
 */
import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { aiErrorText } from './errorText';
import { RemoteFirmwareError } from '@/firmware';
import { hostFailure } from '@/platform';

const en = createUiTranslator('en');
const de = createUiTranslator('de');
const URL = 'https://fw.example/m.php';

describe('firmware and assistant host failures', () => {
  const cases: [string, string][] = [
    [
      `HTTP 404 Not Found fetching manifest from ${URL}`,
      `HTTP-Fehler 404 Not Found beim Abruf des Manifests von ${URL}`,
    ],
    [`HTTP 503 downloading ${URL}`, `HTTP-Fehler 503 beim Herunterladen von ${URL}`],
    ['HTTP fetch failed: Timeout was reached', 'Der HTTP-Abruf ist fehlgeschlagen: Timeout was reached'],
    ['Size mismatch: got 10, expected 12', 'Die Größe stimmt nicht: erhalten 10, erwartet 12.'],
    [
      `SHA-256 mismatch: got ${'a'.repeat(64)}, expected ${'b'.repeat(64)}`,
      `Die SHA-256-Prüfsumme stimmt nicht: erhalten ${'a'.repeat(64)}, erwartet ${'b'.repeat(64)}.`,
    ],
    [
      'Missing expected SHA-256: firmware is only cached when its checksum is known',
      'Die erwartete SHA-256-Prüfsumme fehlt: Firmware wird nur mit bekannter Prüfsumme zwischengespeichert.',
    ],
    ['Not cached: QZ_GRAND/stable/v1.2.3', 'Nicht zwischengespeichert: QZ_GRAND/stable/v1.2.3'],
    [
      "failed to spawn 'claude': No such file or directory",
      '„claude“ konnte nicht gestartet werden: No such file or directory',
    ],
    [
      'request refused: https://evil.example is not a configured AI provider endpoint',
      'Anfrage abgelehnt: https://evil.example ist kein eingerichteter Endpunkt eines KI-Anbieters.',
    ],
  ];

  it.each(cases)('%s', (text, german) => {
    const error = hostFailure(new Error(text));
    expect(error.message).toBe(text);
    expect(describeError(error, en)).toBe(text);
    expect(describeError(error, de)).toBe(german);
  });

  it('shows the assistant’s host failures in German and other texts as they came', () => {
    expect(aiErrorText('request failed: the HTTP client could not be created', de.t)).toBe(
      'Anfrage fehlgeschlagen: Der HTTP-Client konnte nicht angelegt werden.',
    );
    expect(aiErrorText('invalid x-api-key', de.t)).toBe('invalid x-api-key');
  });

  it('keeps a firmware failure’s key, so that it is shown in the language of the moment', async () => {
    const t = createUiTranslator('en');
    const error = RemoteFirmwareError.keyed('app.firmware.sizeMismatch', { url: URL, expected: '12', got: '10' });
    expect(error).toBeInstanceOf(RemoteFirmwareError);
    expect(error.message).toBe(`Size mismatch for ${URL}: expected 12, got 10`);
    await t.changeLanguage('de');
    expect(describeError(error, t)).toBe(`Die Größe von ${URL} stimmt nicht: erwartet 12, erhalten 10.`);
  });
});
