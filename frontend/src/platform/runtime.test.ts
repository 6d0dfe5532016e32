import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from './host/fakeBridge';
import { setHostBridge } from './host/current';
import {
  canUseBrowserHardware,
  currentHostWindowLabel,
  hasWebSerial,
  isHostIpcError,
  isHostRuntime,
  isMobileBrowser,
  isNativeAppPlatform,
} from './runtime';

afterEach(() => {
  setHostBridge(null);
  vi.unstubAllGlobals();
});

function browser(nav: Record<string, unknown>, media: Record<string, boolean> = {}) {
  vi.stubGlobal('navigator', nav);
  vi.stubGlobal('window', { matchMedia: (query: string) => ({ matches: media[query] ?? false }) });
}

describe('platform tests', () => {
  it('knows the desktop application by its bridge', () => {
    expect(isHostRuntime()).toBe(false);
    expect(currentHostWindowLabel()).toBeNull();
    setHostBridge(new FakeHostBridge('tool-rta'));
    expect(isHostRuntime()).toBe(true);
    expect(currentHostWindowLabel()).toBe('tool-rta');
    setHostBridge(new FakeHostBridge(''));
    expect(currentHostWindowLabel()).toBeNull();
  });

  it('offers browser hardware only outside the desktop application', () => {
    browser({ serial: { requestPort: () => undefined } });
    expect(hasWebSerial()).toBe(true);
    expect(canUseBrowserHardware()).toBe(true);
    setHostBridge(new FakeHostBridge());
    expect(canUseBrowserHardware()).toBe(false);
    browser({ serial: {} });
    expect(hasWebSerial()).toBe(false);
    expect(isNativeAppPlatform()).toBe(false);
  });

  it.each([
    ['user-agent data says mobile', { userAgentData: { mobile: true }, userAgent: 'X11' }, {}, true],
    ['an Android phone', { userAgent: 'Mozilla/5.0 (Linux; Android 14)' }, {}, true],
    ['an iPad posing as a Mac', { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)', maxTouchPoints: 5 }, {}, true],
    ['a Mac without touch', { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X)', maxTouchPoints: 0 }, {}, false],
    [
      'a Windows touch laptop',
      { userAgent: 'Mozilla/5.0 (Windows NT 10.0)', maxTouchPoints: 10 },
      { '(pointer: coarse)': true, '(hover: none)': true },
      false,
    ],
    [
      'a coarse pointer without hover',
      { userAgent: 'Mozilla/5.0 (X11; Linux)', maxTouchPoints: 2 },
      { '(pointer: coarse)': true, '(hover: none)': true },
      true,
    ],
    [
      'a fine pointer',
      { userAgent: 'Mozilla/5.0 (X11; Linux)', maxTouchPoints: 2 },
      { '(pointer: coarse)': false, '(hover: none)': true },
      false,
    ],
  ])('isMobileBrowser for %s', (_name, nav, media, expected) => {
    browser(nav, media);
    expect(isMobileBrowser()).toBe(expected);
  });

  it('is never a mobile browser inside the desktop application', () => {
    browser({ userAgent: 'Android' });
    setHostBridge(new FakeHostBridge());
    expect(isMobileBrowser()).toBe(false);
  });

  it.each([
    [new Error("Cannot read properties of undefined (reading 'transformCallback')"), true],
    ['__ZUNO_HOST__ is not available: this page does not run in the desktop application', true],
    [{ message: 'window.__ZUNO_HOST__ missing' }, true],
    [new Error('Failed to write data: port closed'), false],
    [null, false],
  ])('isHostIpcError(%s) is %s', (error, expected) => {
    expect(isHostIpcError(error)).toBe(expected);
  });
});
