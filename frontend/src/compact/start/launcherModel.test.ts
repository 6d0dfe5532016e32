import { describe, expect, it } from 'vitest';
import { memoryKeyValueStorage } from '@/platform';
import {
  BlePinCancelledError,
  ConnectInProgressError,
  FirmwareGateError,
  LinkOpenError,
} from '@/compact/transport/errors';
import { deviceKeyOf } from '@/compact/transport/transport';
import { subnetVerdict } from '@/compact/app/overlays/subnet';
import { cleanPin, firmwareUpdateTarget } from '@/compact/app/overlays/Overlays';
import { createFakeNative } from '@/compact/native/fakeRegistry';
import { installNativeRegistry, nativeRegistry } from '@/compact/native/plugins';
import { accessPointOf } from './accessPoint';
import { portOf } from './ConnectPage';
import { stepGain } from './HomePage';
import {
  issueOfError,
  orderRows,
  pickAutoCandidate,
  readLauncherSettings,
  signalDots,
  writeLauncherSettings,
} from './launcherModel';

describe('launcher rules', () => {
  it('turns connect failures into the row texts of their class', () => {
    const cases: [unknown, string, string | null, boolean][] = [
      [
        new LinkOpenError('ble', new Error('gatt')),
        'mobile.launcher.err.bluetooth',
        'mobile.launcher.err.bluetoothHint',
        true,
      ],
      [new LinkOpenError('usb', new Error('busy')), 'mobile.launcher.err.usb', 'mobile.launcher.err.usbHint', true],
      [
        new LinkOpenError('wifi', new Error('refused')),
        'mobile.launcher.err.link',
        'mobile.launcher.err.linkHint',
        true,
      ],
      [new ConnectInProgressError(), 'mobile.launcher.err.busy', 'mobile.launcher.err.busyHint', false],
      [new Error('timeout'), 'mobile.launcher.err.handshake', 'mobile.launcher.err.handshakeHint', true],
      [new BlePinCancelledError(), 'mobile.launcher.pinCancelled', null, true],
    ];
    for (const [error, message, hint, detail] of cases) {
      const issue = issueOfError(error, 'RETRY', '26.9.2');
      expect([issue.message.key, issue.hint?.key ?? null, issue.detail !== null]).toEqual([message, hint, detail]);
      if (issue.hint) expect(issue.hint.params).toEqual({ action: 'RETRY' });
    }
  });

  it('names below-floor firmware with the minimum, short without an answer and long after one', () => {
    const refusal = { kind: 'floor' as const, required: '26.9.2', message: 'old', firmware: '26.1.0', model: 1 };
    const quiet = issueOfError(
      new FirmwareGateError('old', { kind: 'firmware', firmware: '26.1.0', refusal }),
      'X',
      '26.9.2',
    );
    expect(quiet).toMatchObject({
      kind: 'firmwareUpdate',
      message: { key: 'mobile.launcher.fwOld', params: { fw: '26.1.0', min: '26.9.2' } },
    });
    const answered = issueOfError(
      new FirmwareGateError('old', { kind: 'firmware', firmware: '26.1.0', refusal, decision: 'cancel' }),
      'X',
      '26.9.2',
    );
    expect(answered.message.key).toBe('mobile.launcher.fwOldNotOpened');
    const app = issueOfError(new FirmwareGateError('newer than supported', { kind: 'app' }), 'X', '26.9.2');
    expect(app).toMatchObject({ kind: 'appUpdate', message: { params: { msg: 'newer than supported' } } });
  });

  it('uses the family texts for a device that does not answer the link request', () => {
    const texts = { message: { key: 'fam.taken' }, hint: { key: 'fam.takenHint' } };
    expect(issueOfError(new Error('no answer'), 'RETRY', '', texts)).toMatchObject({
      failure: 'unanswered',
      message: { key: 'fam.taken' },
      hint: { key: 'fam.takenHint', params: { action: 'RETRY' } },
    });
  });

  it('draws signal dots by RSSI', () => {
    expect([-40, -55, -56, -70, -71, -85, -86, null].map(signalDots)).toEqual([4, 4, 3, 3, 2, 2, 1, 0]);
  });

  it('orders the rows by the preferred link and picks the automatic candidate', () => {
    expect(orderRows({ network: ['n'], ble: ['b'], usb: ['u'] }, 'usb')).toEqual(['n', 'u', 'b']);
    expect(orderRows({ network: ['n'], ble: ['b'], usb: ['u'] }, 'bluetooth')).toEqual(['n', 'b', 'u']);
    const both = { usb: 'U', ble: 'B' };
    expect(pickAutoCandidate({ ...both, usbDone: true, bleDone: false }, 'usb')).toEqual({ kind: 'usb', device: 'U' });
    expect(pickAutoCandidate({ ...both, usbDone: true, bleDone: false }, 'bluetooth')).toBeNull();
    expect(pickAutoCandidate({ ...both, usbDone: true, bleDone: true }, 'bluetooth')).toEqual({
      kind: 'ble',
      device: 'B',
    });
    expect(pickAutoCandidate({ usb: null, ble: 'B', usbDone: true, bleDone: true }, 'usb')).toEqual({
      kind: 'ble',
      device: 'B',
    });
  });

  it('keeps the settings as the merge of stored and new values, ignoring invalid fields', () => {
    const storage = memoryKeyValueStorage();
    storage.setItem('zuno-mobile-launcher-settings', '{"autoConnect":"yes","preferredTransport":"bluetooth"}');
    expect(readLauncherSettings(storage)).toEqual({ autoConnect: false, preferredTransport: 'bluetooth' });
    writeLauncherSettings(storage, { autoConnect: true });
    expect(JSON.parse(storage.getItem('zuno-mobile-launcher-settings')!)).toEqual({
      autoConnect: true,
      preferredTransport: 'bluetooth',
    });
  });

  it('reads the access point from its setting, else the family endpoint', () => {
    const storage = memoryKeyValueStorage();
    const fallback = { host: '10.10.10.254', port: 3333 };
    expect(accessPointOf(storage, fallback)).toEqual(fallback);
    storage.setItem('zuno-mobile-access-point', '127.0.0.1:40111');
    expect(accessPointOf(storage, fallback)).toEqual({ host: '127.0.0.1', port: 40111 });
    storage.setItem('zuno-mobile-access-point', 'x y:0');
    expect(accessPointOf(storage, fallback)).toEqual(fallback);
  });

  it('takes only digits as a port, and only digits up to six as a PIN', () => {
    expect(['3333', ' 80 ', 'abc', '12a', ''].map(portOf)).toEqual([3333, 80, 0, 0, 0]);
    expect(['12ab34', '1234567', ''].map(cleanPin)).toEqual(['1234', '123456', '']);
  });

  it('steps gains by the step, rounded and kept in range', () => {
    expect(stepGain(-20.3, 1, 1, -80, 0)).toBe(-19);
    expect(stepGain(-0.4, 1, 1, -80, 0)).toBe(0);
    expect(stepGain(-3, 0.5, -1, -80, 0)).toBe(-3.5);
  });

  it('keys devices by family, transport and target', () => {
    expect(deviceKeyOf({ family: 'amp', transport: 'ble', bleDeviceId: 'AA' })).toBe('amp:ble:AA');
    expect(deviceKeyOf({ family: 'amp', transport: 'demo', demo: { model: 'G', slaves: ['C', 'C'] } })).toBe(
      'amp:demo:demo:G:C+C',
    );
    expect(firmwareUpdateTarget('QZ G')).toBe('/mcu-update?from=launcher&reason=update-required&model=QZ%20G');
  });
});

describe('Wi-Fi subnet check', () => {
  it.each([
    ['10.10.10.254', ['10.10.10.3'], 'same'],
    ['10.10.10.254', ['192.168.1.4'], 'wrong'],
    ['192.168.1.9', ['192.168.1.4'], 'unknown'],
    ['10.10.10.254', [], 'unknown'],
  ])('amplifier %s, phone %j → %s', async (host, addresses, verdict) => {
    const fake = createFakeNative();
    fake.localAddresses = addresses;
    installNativeRegistry(fake.registry);
    try {
      expect(await subnetVerdict(host, nativeRegistry)).toBe(verdict);
    } finally {
      installNativeRegistry();
    }
  });

  it('is unknown outside the native shell', async () => {
    expect(await subnetVerdict('10.10.10.254', nativeRegistry)).toBe('unknown');
  });
});
