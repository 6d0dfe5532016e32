// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BLE_PIN_FAILED_EVENT, BLE_PIN_REQUEST_EVENT, requestBlePin, submitBlePin, verifyBlePin } from './blePin';
import { isOpenableUrl, openExternalUrl } from './openExternalUrl';
import { levelLinkedPartner, linkedPartner, pairFlags, pairRows } from './pairs';
import { panelLightSnapshot, writePanelLights } from './panelLights';
import {
  clearRebootWindow,
  expectReboot,
  isRebootWindowOpen,
  markRebootTimedOut,
  rebootDeadline,
  rebootWindowState,
  subscribeRebootWindow,
} from './rebootWindow';
import { findAppDevice, findBootloaderDevice, findExactAppDevice } from './usbFinders';
import { activeSlotOf, clearActiveSlotCache } from './activeSlot';

afterEach(() => {
  clearRebootWindow();
  vi.restoreAllMocks();
});

describe('Bluetooth PIN', () => {
  it('asks again after two wrong PINs and passes the right one', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const answers = ['111111', '222222', '691204'];
    const failed = vi.fn();
    window.addEventListener(BLE_PIN_FAILED_EVENT, failed);
    const onRequest = () => queueMicrotask(() => submitBlePin(answers.shift()!));
    window.addEventListener(BLE_PIN_REQUEST_EVENT, onRequest);
    const ok = await verifyBlePin({ getBlePIN: async () => ({ enabled: true, pin: '691204' }) });
    window.removeEventListener(BLE_PIN_REQUEST_EVENT, onRequest);
    window.removeEventListener(BLE_PIN_FAILED_EVENT, failed);
    expect(ok).toBe(true);
    expect(failed).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a cancelled entry fails', { enabled: true, pin: '123456' }, '', false],
    ['a disabled PIN passes', { enabled: false, pin: '123456' }, 'never asked', true],
  ])('%s', async (_name, setting, answer, expected) => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    expect(await verifyBlePin({ getBlePIN: async () => setting }, { ask: async () => answer })).toBe(expected);
  });

  it('passes when the firmware cannot report its PIN', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(await verifyBlePin({ getBlePIN: () => Promise.reject(new Error('unknown command')) })).toBe(true);
    expect(warn.mock.calls[0][0]).toBe('[DSP] BLE PIN check failed (firmware may not support it):');
    expect(await verifyBlePin({})).toBe(true);
  });

  it('resolves a request with the submitted text', async () => {
    const pending = requestBlePin();
    submitBlePin('654321');
    expect(await pending).toBe('654321');
  });
});

describe('expected-reboot window', () => {
  it('stays "waiting" after a negative length until cleared or marked, but is not open', () => {
    const states: string[] = [];
    const stop = subscribeRebootWindow((s) => states.push(s));
    expectReboot(-5000, 1000);
    expect(rebootWindowState()).toBe('waiting');
    expect(rebootDeadline()).toBe(1000);
    expect(isRebootWindowOpen(1000)).toBe(false);
    expectReboot(60000, 1000);
    expect(isRebootWindowOpen(60999)).toBe(true);
    expect(isRebootWindowOpen(61000)).toBe(false);
    markRebootTimedOut();
    clearRebootWindow();
    stop();
    expect(states).toEqual(['waiting', 'waiting', 'timedOut', 'idle']);
    expect(rebootDeadline()).toBe(0);
  });
});

describe('small helpers', () => {
  it('opens only http and https addresses with a host, without an opener', () => {
    const open = vi.fn();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(openExternalUrl('file:///etc/passwd', open)).toBe(false);
    expect(openExternalUrl('javascript:alert(1)', open)).toBe(false);
    expect(openExternalUrl('https://zuno.example/manual', open)).toBe(true);
    expect(open).toHaveBeenCalledWith('https://zuno.example/manual', '_blank', 'noopener,noreferrer');
    expect(isOpenableUrl('mailto:installer@zuno.example')).toBe(false);
  });

  it('finds the amplifier by its USB ids or name, and its boot loader', () => {
    const devices = [
      { name: 'ZUNO bootloader', vid: 0x1fc9, pid: 0x0094 },
      { name: 'ZUNO QZ', vid: 0x1d50, pid: 0x0094 },
      { name: 'zuno thing', vid: 1, pid: 2 },
    ];
    expect(findExactAppDevice(devices)).toBe(devices[1]);
    expect(findAppDevice([devices[0], devices[2]])).toBe(devices[2]);
    expect(findBootloaderDevice(devices)).toBe(devices[0]);
    expect(findExactAppDevice([devices[2]])).toBeNull();
  });

  it('builds pair rows and partners', () => {
    const channels = [0, 1, 2, 3, 4].map((channel) => ({
      channel,
      enabled: channel !== 3,
      bridged: channel === 0,
      subtype: 'analog',
    }));
    const rows = pairRows(channels, { supported: true, isLinked: (p) => p === 1, isLevelLinked: (p) => p === 0 });
    expect(rows.map((r) => [r.pair, r.complete, r.bridged, r.canLink, r.canUnlink, r.canLevelLink])).toEqual([
      [0, true, true, false, false, true],
      [1, false, false, false, true, false],
      [2, false, false, false, false, false],
    ]);
    expect(linkedPartner(3, rows)).toBe(2);
    expect(linkedPartner(0, rows)).toBeNull();
    expect(levelLinkedPartner(1, rows)).toBe(0);
    expect(pairFlags([0, 1, 3], (c) => c !== 1)).toEqual([false, false]);
    expect(pairFlags([2, 3])).toEqual([false, true]);
  });

  it('caches the active slot per node and answers 1 for a failed read', async () => {
    clearActiveSlotCache();
    const read = vi.fn(async () => 3);
    expect(await activeSlotOf({ nodeId: 2, getActiveSlot: read })).toBe(3);
    expect(await activeSlotOf({ nodeId: 2, getActiveSlot: read })).toBe(3);
    expect(read).toHaveBeenCalledTimes(1);
    expect(await activeSlotOf({ getActiveSlot: () => Promise.reject(new Error('x')) })).toBe(1);
  });

  it('keeps a panel-light snapshot only when there is something to restore, and reports each write', async () => {
    expect(panelLightSnapshot({ led1: { mainLevel: [0, 0, 0] }, extControl: false })).toBeNull();
    const snap = panelLightSnapshot({ led1: { mainLevel: [255, 0, 0] }, led2: { wifi: [0, 0, 9] }, extControl: true })!;
    const writer = {
      readPanelLights: async () => null,
      writeLed: vi.fn(async (item: string) => {
        if (item === 'LED wifi') throw new Error('busy');
      }),
      setExtControl: vi.fn(async () => undefined),
    };
    const report = await writePanelLights(writer, snap);
    expect(report).toEqual({
      written: ['LED main level', 'remote control'],
      failed: [{ item: 'LED wifi', message: 'busy' }],
    });
    const retry = await writePanelLights(writer, snap, new Set(['LED wifi']));
    expect(retry.written).toEqual([]);
    expect(writer.setExtControl).toHaveBeenCalledTimes(1);
  });
});
