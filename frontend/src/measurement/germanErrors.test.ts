/**
 * Failures of the measurement helpers that a page shows (the test-signal
 * export, the stored workspace) reach the user in German: each carries its
 * text key, and its English words stay the message for the log.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { failureOf } from '@/testing';
import { indexedDbWorkspacePersistence } from './spine/workspacePersistence';
import { exportTestSignalBundle, exportTestSignalFolder } from './testSignals/bundle';

/** A factory whose open the browser answers as it says. */
function factory(answer: 'onerror' | 'onblocked'): IDBFactory {
  return {
    open() {
      const request = { error: null } as unknown as IDBOpenDBRequest;
      queueMicrotask(() => (request[answer] as ((e: Event) => void) | null)?.(new Event(answer)));
      return request;
    },
  } as unknown as IDBFactory;
}

const CASES: Array<[string, () => unknown, string, string]> = [
  [
    'the test-signal archive saved outside the desktop application',
    () => exportTestSignalBundle([], { bridge: null }),
    'Zum Speichern der Testsignale wird die Desktop-Anwendung benötigt.',
    'The test-signal bundle needs the desktop application.',
  ],
  [
    'the test-signal folder saved outside the desktop application',
    () => exportTestSignalFolder([], { bridge: null }),
    'Zum Speichern der Testsignale wird die Desktop-Anwendung benötigt.',
    'Saving the test signals into a folder needs the desktop application.',
  ],
  [
    'a workspace store the page cannot open',
    () => indexedDbWorkspacePersistence(factory('onerror')).load(),
    'Der Messarbeitsbereich konnte in diesem Fenster nicht gelesen oder gespeichert werden.',
    'IndexedDB could not be opened',
  ],
  [
    'a workspace store another window holds',
    () => indexedDbWorkspacePersistence(factory('onblocked')).load(),
    'Der Messarbeitsbereich wird von einem anderen Fenster genutzt; schließen Sie es und versuchen Sie es erneut.',
    'IndexedDB is blocked by another window',
  ],
];

describe('measurement failures in German', () => {
  beforeAll(() => i18n.changeLanguage('de'));
  afterAll(() => i18n.changeLanguage('en'));

  it.each(CASES)('%s', async (_case, run, german, english) => {
    const error = await failureOf(run);
    expect(describeError(error)).toBe(german);
    expect((error as Error).message).toBe(english);
  });
});
