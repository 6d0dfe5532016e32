import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { pickAutoConnect } from './autoConnect';
import {
  filterDemoCards,
  familyCounts,
  groupDemoCards,
  showsFamilyFilter,
  showsSearch,
  type DemoCard,
} from './demoCards';
import { isDebugConsolePassword } from './debugPassword';
import { ownerOf, ownershipMap, PendingOpens } from './ownership';
import { BLANK_PROBE, type DeviceProbe } from './probes';
import { hidRowStatus, probeErrorText, handshakeRowStatus, serialRowSubtitle } from './rows';
import {
  readLauncherSettings,
  sanitizeLauncherSettings,
  setLauncherSettingsStorage,
  updateLauncherSettings,
} from './settings';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';

// Generic code reads the family's firmware limits and launcher probe from the registry.
beforeAll(() => registerFakeFamily());

const probe = (p: Partial<DeviceProbe>): DeviceProbe => ({ ...BLANK_PROBE, family: DeviceFamily.QZ, ...p });

afterEach(() => setLauncherSettingsStorage(undefined));

describe('launcher settings', () => {
  it('merges stored values over the defaults, keeping only values of the right type', () => {
    const values = new Map<string, string>([
      ['zuno-launcher-settings-v2', JSON.stringify({ autoConnect: 'yes', preferredTransport: 'bluetooth', extra: 1 })],
    ]);
    setLauncherSettingsStorage({ getItem: (k) => values.get(k) ?? null, setItem: (k, v) => void values.set(k, v) });
    expect(readLauncherSettings()).toEqual({
      hideLauncherOnOpen: true,
      autoConnect: false,
      preferredTransport: 'bluetooth',
    });
    updateLauncherSettings({ autoConnect: true, preferredTransport: 'wifi' as never });
    expect(JSON.parse(values.get('zuno-launcher-settings-v2')!)).toEqual({
      hideLauncherOnOpen: true,
      autoConnect: true,
      preferredTransport: 'bluetooth',
    });
    values.set('zuno-launcher-settings-v2', '{not json');
    setLauncherSettingsStorage({ getItem: (k) => values.get(k) ?? null, setItem: () => undefined });
    expect(readLauncherSettings().autoConnect).toBe(false);
    expect(sanitizeLauncherSettings(null)).toEqual({});
  });
});

describe('launcher rows', () => {
  it.each([
    [undefined, true, 'launcher.probe.identifying', 'launcher.probe.identifyingSub', 'muted'],
    [undefined, false, 'launcher.probe.unavailable', 'launcher.probe.handshakeRequired', 'muted'],
    [
      probe({ updateRequired: true, fwVersion: '26.9.0', requiredVersion: '26.9.2' }),
      false,
      'launcher.probe.updateRequired',
      'launcher.probe.fwUpdateRequiredTo',
      'warn',
    ],
    [
      probe({ updateRequired: true }),
      false,
      'launcher.probe.updateRequired',
      'launcher.probe.fwUpdateRequired',
      'warn',
    ],
    [
      probe({ noApprovedFirmware: true, fwVersion: '26.9.0' }),
      false,
      'launcher.probe.noApprovedFirmware',
      'launcher.probe.noApprovedFirmwareFw',
      'warn',
    ],
    [
      probe({ appUpdateRequired: true, fwVersion: '99.1' }),
      false,
      'launcher.probe.appUpdateRequired',
      'launcher.probe.appUpdateRequiredFw',
      'warn',
    ],
    [
      probe({ errorMessage: 'Request timed out' }),
      false,
      'launcher.probe.unavailable',
      'launcher.probe.handshakeFailed',
      'error',
    ],
  ])('shows %o (probing %s) as %s / %s', (p, probing, action, subtitle, tone) => {
    const status = handshakeRowStatus(p, probing);
    expect([status.action?.key, status.subtitle.key, status.tone]).toEqual([action, subtitle, tone]);
  });

  it('shows a connectable amplifier by serial number and firmware', () => {
    expect(handshakeRowStatus(probe({ connectable: true, serial: 42, fwVersion: '26.9.3' }), false)).toEqual({
      action: null,
      subtitle: { text: 'S/N 00042  -  FW 26.9.3' },
      tone: 'ok',
    });
    expect(serialRowSubtitle(undefined, false, { id: '/dev/x', vid: 0x1d50, pid: null }, true)).toBe('1D50:----');
    expect(
      serialRowSubtitle(probe({ serial: 3, fwVersion: '1.2' }), false, { id: '/dev/x', vid: null, pid: null }, true),
    ).toBe('S/N 00003  ·  FW 1.2');
  });

  it('explains why a device cannot be opened', () => {
    const t = (k: string, p?: Record<string, unknown>) => (p ? `${k}(${Object.values(p).join(',')})` : k);
    expect(probeErrorText(probe({ updateRequired: true, errorMessage: 'old' }), true, t)).toBe(
      'launcher.probe.errUpdateRequired(old) launcher.probe.errUpdateNeedsOwnUsb',
    );
    expect(probeErrorText(probe({ noApprovedFirmware: true, fwVersion: '26.9.0' }), false, t)).toBe(
      'launcher.probe.errNoApprovedFirmware(26.9.0,26.9.2)',
    );
    expect(probeErrorText(undefined, false, t)).toBe('launcher.probe.errNoHandshake');
  });
});

describe('auto-connect order, ownership and pending opens', () => {
  it('starts at the preferred transport', () => {
    const all = { port: 'usb', hid: 'hid', handshakeBle: 'bt', familyBle: 'fble', network: 'wifi' };
    expect(pickAutoConnect(all, 'usb')).toEqual({ kind: 'port', item: 'usb' });
    expect(pickAutoConnect(all, 'bluetooth')).toEqual({ kind: 'handshakeBle', item: 'bt' });
    expect(pickAutoConnect({ ...all, handshakeBle: null }, 'bluetooth')).toEqual({ kind: 'familyBle', item: 'fble' });
    expect(pickAutoConnect({ ...all, port: null, hid: null, handshakeBle: null, familyBle: null }, 'usb')).toEqual({
      kind: 'network',
      item: 'wifi',
    });
    expect(pickAutoConnect({ ...all, handshakeBle: null, familyBle: null }, 'bluetooth')).toEqual({
      kind: 'port',
      item: 'usb',
    });
    expect(
      pickAutoConnect({ port: null, hid: null, handshakeBle: null, familyBle: null, network: null }, 'usb'),
    ).toBeNull();
  });

  it('counts a pending open as owned until it expires or the host lists it', () => {
    let now = 0;
    const pending = new PendingOpens(() => now);
    pending.add('/dev/ttyACM0');
    const owners = ownershipMap(
      [
        { owner: 'main', handle: 'x' },
        { owner: 'session-a-1', handle: 'AA:BB' },
      ],
      'main',
    );
    expect([...owners]).toEqual([['AA:BB', 'session-a-1']]);
    expect(ownerOf('/dev/ttyACM0', owners, pending)).toBe('');
    now = 15000;
    expect(ownerOf('/dev/ttyACM0', owners, pending)).toBeNull();
  });
});

describe('debug console password', () => {
  it('accepts only the configured password', () => {
    expect(isDebugConsolePassword('Wplx%')).toBe(true);
    expect(isDebugConsolePassword('wplx%')).toBe(false);
    expect(isDebugConsolePassword('Wplx%x')).toBe(false);
    expect(isDebugConsolePassword('secret', 'secret')).toBe(true);
  });
});

describe('demo cards', () => {
  const cards = (qz: number, dravo: number): DemoCard[] => [
    ...Array.from({ length: qz }, (_, i) => ({
      id: `qz-${i}`,
      family: DeviceFamily.QZ,
      label: `QZ Model ${i}`,
      inputs: 1,
      outputs: 1,
      badge: '',
      connect: {},
    })),
    ...Array.from({ length: dravo }, (_, i) => ({
      id: `d-${i}`,
      family: DeviceFamily.Dravo,
      label: `K6 ${i}`,
      inputs: 1,
      outputs: 1,
      badge: '',
      connect: {},
    })),
  ];

  it('shows no filters for 7 cards of two families and the search field from 12 cards', () => {
    expect([showsFamilyFilter(cards(4, 3)), showsSearch(cards(4, 3))]).toEqual([false, false]);
    expect([showsFamilyFilter(cards(5, 3)), showsSearch(cards(5, 3))]).toEqual([true, false]);
    expect(showsSearch(cards(8, 4))).toBe(true);
    expect(showsFamilyFilter(cards(12, 0))).toBe(false);
  });

  it('filters by family and by letters and digits of label and family', () => {
    const all = cards(3, 2);
    expect(filterDemoCards(all, DeviceFamily.Dravo, '').map((c) => c.id)).toEqual(['d-0', 'd-1']);
    expect(filterDemoCards(all, null, 'qz-model 1').map((c) => c.id)).toEqual(['qz-1']);
    expect(filterDemoCards(all, null, 'VOLA').map((c) => c.id)).toEqual(['d-0', 'd-1']);
    expect(familyCounts(all)).toEqual([
      { family: DeviceFamily.QZ, label: 'QZ', count: 3 },
      { family: DeviceFamily.Dravo, label: 'VOLA K6', count: 2 },
    ]);
    expect(groupDemoCards(all).map((g) => g.cards.length)).toEqual([3, 2]);
  });
});

describe('USB-HID row status', () => {
  const probe = {
    model: 'Quella A5',
    label: 'JWX Quella A5',
    serial: '43501210100001',
    hwVersion: '1.0.0',
    fwVersion: '1.4.0',
    fwBuild: 10021,
    locked: false,
    error: null,
  };
  it.each([
    ['identifying', undefined, true, { key: 'launcher.probe.identifyingSub' }, 'muted'],
    ['not identified', undefined, false, { text: 'Quella A5' }, 'muted'],
    [
      'locked',
      { ...probe, locked: true, error: 'password required' },
      false,
      { key: 'launcher.probe.passwordRequired' },
      'warn',
    ],
    [
      'failed',
      { ...probe, error: 'devInfo answered "x"' },
      false,
      { text: 'Quella A5  ·  devInfo answered "x"' },
      'error',
    ],
    ['identified', probe, false, { text: 'S/N 43501210100001  ·  FW 1.4.0 (10021)' }, 'ok'],
    ['with its own "S/N"', { ...probe, serial: 'S/N 435' }, false, { text: 'S/N 435  ·  FW 1.4.0 (10021)' }, 'ok'],
    ['without a serial', { ...probe, serial: ' ' }, false, { text: 'S/N —  ·  FW 1.4.0 (10021)' }, 'ok'],
  ] as const)('%s', (_what, p, probing, subtitle, tone) => {
    expect(hidRowStatus(p, probing, 'Quella A5')).toEqual({ action: null, subtitle, tone });
  });
});
