import { describe, expect, it } from 'vitest';
import type { ChannelDescriptor } from '@/models';
import { observable } from '@/compact/state/observable';
import type { CompactConnection } from '@/compact/state/uiStore';
import { memoryKeyValueStorage } from '@/platform';
import {
  createConnectionGenerations,
  dismissUsbHint,
  USB_ALWAYS_OPEN_HINT_KEY,
  usbHintDismissed,
  usbHintKey,
  usbMediaWarning,
} from './usbMedia';

const inputs: ChannelDescriptor[] = [
  { index: 0, enabled: true, label: 'IN 1', subtype: 'analog' },
  { index: 1, enabled: true, label: 'IN 2', subtype: 'analog' },
  { index: 2, enabled: true, label: 'SPDIF', subtype: 'digital' },
];
const fromDigital = [
  [100, 0, 0],
  [0, 0, 40],
];
const analogOnly = [
  [100, 0, 0],
  [0, 100, 0],
];

describe('USB media warning', () => {
  it.each([
    ['USB, not forced, digital routed', { link: 'usb', force: 0, matrix: fromDigital }, true],
    ['USB, forced to USB', { link: 'usb', force: 4, matrix: fromDigital }, true],
    ['USB, force unknown', { link: 'usb', force: null, matrix: fromDigital }, true],
    ['USB, forced to optical', { link: 'usb', force: 2, matrix: fromDigital }, false],
    ['Bluetooth link', { link: 'ble', force: 0, matrix: fromDigital }, false],
    ['digital input not routed', { link: 'usb', force: 0, matrix: analogOnly }, false],
    ['no digital input', { link: 'usb', force: 0, matrix: fromDigital, inputs: inputs.slice(0, 2) }, false],
    ['columns mapped to other inputs', { link: 'usb', force: 0, matrix: fromDigital, columnInputs: [0, 1, 0] }, false],
    [
      'mapped column of the digital input',
      { link: 'usb', force: 0, matrix: analogOnly, columnInputs: [2, 1, 0] },
      true,
    ],
  ] as const)('%s', (_name, over, shown) => {
    expect(usbMediaWarning({ inputs, ...over })).toBe(shown);
  });

  it('stays dismissed for the connection it was dismissed in', () => {
    const state = observable<{ connection: CompactConnection }>({ connection: 'connected' });
    const generations = createConnectionGenerations(state);
    generations.dismiss();
    expect(generations.dismissed()).toBe(true);
    state.set({ connection: 'reconnecting' });
    expect(generations.dismissed()).toBe(true);
    state.set({ connection: 'connected' });
    expect(generations.dismissed()).toBe(false);
    expect(generations.current()).toBe(2);
  });
});

describe('USB "always open" tip', () => {
  it('is dismissed per amplifier in a stored list, and an unreadable list counts as empty', () => {
    const storage = memoryKeyValueStorage();
    const a = usbHintKey({ vendorId: 7504, productId: 148, serial: 'A1' });
    const b = usbHintKey({ vendorId: 7504, productId: 148, serial: '' });
    expect(a).toBe('7504:148:A1');
    expect(usbHintDismissed(storage, a)).toBe(false);
    dismissUsbHint(storage, a);
    dismissUsbHint(storage, a);
    expect(JSON.parse(storage.getItem(USB_ALWAYS_OPEN_HINT_KEY)!)).toEqual(['7504:148:A1']);
    expect(usbHintDismissed(storage, a)).toBe(true);
    expect(usbHintDismissed(storage, b)).toBe(false);
    storage.setItem(USB_ALWAYS_OPEN_HINT_KEY, '{broken');
    expect(usbHintDismissed(storage, a)).toBe(false);
    dismissUsbHint(storage, b);
    expect(JSON.parse(storage.getItem(USB_ALWAYS_OPEN_HINT_KEY)!)).toEqual(['7504:148:']);
  });
});
