/**
 * Failures of the firmware tools that an update or a cache read shows reach
 * the user in German: each carries its text key, and its English words stay
 * the message for the log.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { failureOf } from '@/testing';
import { indexedDbFirmwareStore } from './webCache';
import { XmodemPortAdapter } from './xmodem/portAdapter';

/** Timers that run a time-out at once. */
const expiring = {
  setTimeout: (run: () => void) => (queueMicrotask(run), 0) as unknown as ReturnType<typeof setTimeout>,
  clearTimeout: () => undefined,
};

/** A factory whose open fails without the browser naming an error. */
const failingFactory = {
  open() {
    const request = { error: null } as unknown as IDBOpenDBRequest;
    queueMicrotask(() => request.onerror?.(new Event('error')));
    return request;
  },
} as unknown as IDBFactory;

const CASES: Array<[string, () => unknown, string, string]> = [
  [
    'a device that sends no byte during a transfer',
    () =>
      new XmodemPortAdapter(
        { on: () => undefined, off: () => undefined, write: async () => undefined },
        expiring,
      ).readByte(1000),
    'Das Gerät hat nicht rechtzeitig geantwortet.',
    'readByte timeout after 1000ms',
  ],
  [
    'a firmware cache the page cannot open',
    () => indexedDbFirmwareStore(failingFactory).readManifest(),
    'Der Firmware-Zwischenspeicher dieses Fensters konnte nicht gelesen oder geschrieben werden.',
    'IndexedDB open failed',
  ],
];

describe('firmware failures in German', () => {
  beforeAll(() => i18n.changeLanguage('de'));
  afterAll(() => i18n.changeLanguage('en'));

  it.each(CASES)('%s', async (_case, run, german, english) => {
    const error = await failureOf(run);
    expect(describeError(error)).toBe(german);
    expect((error as Error).message).toBe(english);
  });
});
