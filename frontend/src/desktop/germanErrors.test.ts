/**
 * Failures of the platform, the links between windows and the family modules
 * that a desktop notice shows reach the user in German: each carries its
 * text key, and its English words stay the message for the log.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { failureOf } from '@/testing';
import { HostWindows, requireHostBridge, saveToDownloadFolder, setHostBridge } from '@/platform';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { familyLinkOpeners, requireFamilyLight, unregisterFamilyPlugin } from '@/sessions';
import { createLinkBridge, setLinkBridgeFactory } from './session/linkBridge';

const CASES: Array<[string, () => unknown, string, string]> = [
  [
    'a host call in a page outside the desktop application',
    () => requireHostBridge(),
    'Dafür wird die Desktop-Anwendung benötigt.',
    '__ZUNO_HOST__ is not available: this page does not run in the desktop application',
  ],
  [
    'a window the host does not open',
    () =>
      new HostWindows(
        new FakeHostBridge().fail('plugin:webview|create_webview_window', 'a window with label x already exists'),
      ).create('x', { url: 'index.html' }),
    'Das Fenster konnte nicht geöffnet werden (a window with label x already exists).',
    'window create failed: a window with label x already exists',
  ],
  [
    'a save into the Download folder off Android',
    () => saveToDownloadFolder(new Uint8Array(1), { defaultPath: 'a.bin' }),
    'Speichern im Download-Ordner ist nur unter Android möglich.',
    "Saving into the device's Download folder is implemented for Android only",
  ],
  [
    'a window linked to another window’s device in a build without the bridge',
    () => createLinkBridge('main'),
    'Das Gerät eines anderen Fensters zu nutzen ist in dieser Version nicht verfügbar.',
    'linking a window to another window’s device is not available in this build',
  ],
  [
    'a device of a family this build has no module for',
    () => requireFamilyLight(DeviceFamily.Dravo),
    'Diese Version kann nicht mit Dravo-Geräten arbeiten.',
    '[families] no module for family Dravo',
  ],
  [
    'the links of a family this build has no module for',
    () => familyLinkOpeners(DeviceFamily.Dravo),
    'Diese Version kann nicht mit Dravo-Geräten arbeiten.',
    '[families] no module for family Dravo',
  ],
];

describe('desktop failures in German', () => {
  beforeAll(async () => {
    setHostBridge(null);
    setLinkBridgeFactory(null);
    unregisterFamilyPlugin(DeviceFamily.Dravo);
    await i18n.changeLanguage('de');
  });
  afterAll(() => i18n.changeLanguage('en'));

  it.each(CASES)('%s', async (_case, run, german, english) => {
    const error = await failureOf(run);
    expect(describeError(error)).toBe(german);
    expect((error as Error).message).toBe(english);
  });
});
