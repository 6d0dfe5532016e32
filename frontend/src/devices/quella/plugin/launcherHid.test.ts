import { describe, expect, it, vi } from 'vitest';
import { openDemoQuellaLink } from '@/devices/quella/links/openers';
import type { QuellaSimulatorOptions } from '@/devices/quella/sim/simulator';
import {
  hostLauncherHidDeps,
  identifyLauncherQuellaHid,
  listLauncherQuellaHid,
  webHidLauncherDeps,
  type LauncherHidDeps,
} from './launcherHid';

const DEVICE = { path: '/dev/hidraw3', product: 'Quella A5', manufacturer: 'JWX', vid: 0x0525, pid: 0xffff };

/** The launcher's deps over a simulated processor; `answer` replaces its answers when given. */
function deps(
  options: QuellaSimulatorOptions,
  answer?: (text: string) => string,
): LauncherHidDeps & { closed: number } {
  const out = {
    closed: 0,
    list: async () => [],
    open: async () => {
      const link = await openDemoQuellaLink(options);
      return {
        ...link,
        link: answer ? { request: async (text: string) => answer(text) } : link.link,
        close: async () => void out.closed++,
      };
    },
  };
  return out;
}

describe('the launcher’s Quella USB-HID identification', () => {
  it.each([
    [
      'an open processor',
      deps({ model: 'Quella A5' }),
      { model: 'Quella A5', fwVersion: '1.4.0', fwBuild: 10021, locked: false, error: null },
    ],
    [
      'a processor with a password',
      deps({ model: 'Quella A5', password: 'abcdefgh' }),
      { locked: true, error: 'password required' },
    ],
    [
      'a device of an unknown type',
      deps({ model: 'Quella A5' }, (text) =>
        text.includes('checkPassword')
          ? `${text.split('::')[0]}::empty`
          : `${text.split('::')[0]}::X9,S/N 1,1.0.0,,1.0.0,1`,
      ),
      { label: 'X9', locked: false, error: 'unknown model "X9"' },
    ],
    [
      'a device that answers no field list',
      deps({ model: 'Quella A5' }, (text) =>
        text.includes('checkPassword') ? `${text.split('::')[0]}::empty` : `${text.split('::')[0]}::hello`,
      ),
      { locked: false, error: 'devInfo answered "hello"' },
    ],
  ])('%s', async (_what, d, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await identifyLauncherQuellaHid(DEVICE, d)).toMatchObject(expected);
    expect(d.closed).toBe(1);
  });

  it('fills in the product and maker a device does not name', async () => {
    const list = async () => [
      { path: 'a', product: null, manufacturer: null, vid: 0x0525, pid: 0xffff },
      { path: 'b', product: 'Quella A7', manufacturer: 'Maker', vid: 0x0525, pid: 0xffff },
    ];
    expect(await listLauncherQuellaHid({ list, open: async () => Promise.reject(new Error('unused')) })).toEqual([
      { path: 'a', product: 'JWX Quella DSP', manufacturer: 'JWX', vid: 0x0525, pid: 0xffff },
      { path: 'b', product: 'Quella A7', manufacturer: 'Maker', vid: 0x0525, pid: 0xffff },
    ]);
  });

  it.each([
    ['the host’s list', hostLauncherHidDeps, '[Quella] HID scan failed:'],
    ['the browser’s granted list', webHidLauncherDeps, '[Quella] WebHID scan failed:'],
  ])('a failure of %s is logged and lists nothing', async (_what, d, tag) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    // No host bridge here, and a WebHID whose listing fails.
    const hid = { requestDevice: async () => [], getDevices: () => Promise.reject(new Error('gone')) };
    vi.stubGlobal('navigator', { hid });
    try {
      expect(await listLauncherQuellaHid(d)).toEqual([]);
      expect(warn.mock.calls.map(([first]) => first)).toEqual([tag]);
    } finally {
      vi.unstubAllGlobals();
      warn.mockRestore();
    }
  });
});
