import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import {
  connectTargetKey,
  connectTargetLabel,
  decodeConnectTarget,
  deviceBadge,
  encodeConnectTarget,
  type ConnectTarget,
} from './connectTarget';

// Demo options travel only under the keys the registered families' demo links understand.
let unregister: Array<() => void> = [];
beforeAll(() => {
  unregister = [
    registerFakeFamily({ demo: { optionKeys: ['qzModel', 'qzSlaves'] } }),
    registerFakeFamily({ demo: { optionKeys: ['morvikVariant'] } }, DeviceFamily.Morvik),
  ];
});
afterAll(() => unregister.forEach((u) => u()));

describe('connect targets in a session window query', () => {
  const cases: Array<[ConnectTarget, string, string, string]> = [
    [
      { kind: 'serial', port: '/dev/ttyACM0', family: DeviceFamily.QZ, name: 'QZ Grand' },
      'kind=serial&port=%2Fdev%2FttyACM0&family=qz&name=QZ+Grand',
      '/dev/ttyACM0',
      'QZ Grand',
    ],
    [{ kind: 'serial', port: '/dev/ttyUSB1' }, 'kind=serial&port=%2Fdev%2FttyUSB1', '/dev/ttyUSB1', '/dev/ttyUSB1'],
    [
      { kind: 'manual', port: 'COM3', family: DeviceFamily.Dravo },
      'kind=manual&port=COM3&family=dravo',
      'COM3',
      'VOLA K6 · COM3',
    ],
    [
      { kind: 'bluetooth', deviceId: 'AA:BB', name: 'QZ BT' },
      'kind=bluetooth&device=AA%3ABB&name=QZ+BT',
      'AA:BB',
      'QZ BT',
    ],
    [
      { kind: 'wifi', host: '10.10.10.254', port: 3333 },
      'kind=wifi&host=10.10.10.254&port=3333',
      '10.10.10.254:3333',
      '10.10.10.254:3333',
    ],
    [{ kind: 'hid', path: '' }, 'kind=hid&path=', '', 'USB-HID'],
    [
      { kind: 'hid', path: '/dev/hidraw3', family: DeviceFamily.Quella, name: 'A5' },
      'kind=hid&path=%2Fdev%2Fhidraw3&family=quella&name=A5',
      '/dev/hidraw3',
      'A5',
    ],
    [{ kind: 'familyBle', deviceId: 'X1' }, 'kind=familyBle&device=X1', 'X1', 'X1'],
    [
      { kind: 'familyBle', deviceId: 'X1', family: DeviceFamily.Quella },
      'kind=familyBle&device=X1&family=quella',
      'X1',
      'X1',
    ],
    [
      { kind: 'demo', family: DeviceFamily.QZ, options: { qzModel: 'QZ_GRAND', qzSlaves: ['QZ_COMPACT'] } },
      'kind=demo&family=qz&demo=%7B%22qzModel%22%3A%22QZ_GRAND%22%2C%22qzSlaves%22%3A%5B%22QZ_COMPACT%22%5D%7D',
      'demo:qz',
      'Demo QZ',
    ],
    [
      { kind: 'linked', owner: 'session-a', view: 'chain' },
      'kind=linked&owner=session-a&view=chain',
      'linked:session-a',
      'A2B chain',
    ],
    [
      { kind: 'linked', owner: 'session-a', endpointId: 'e2', view: 'dsp' },
      'kind=linked&owner=session-a&endpoint=e2&view=dsp',
      'linked:session-a',
      'Linked · session-a',
    ],
  ];

  it.each(cases)('encodes, decodes, keys and labels %j', (target, query, key, label) => {
    expect(encodeConnectTarget(target).toString()).toBe(query);
    expect(decodeConnectTarget(query)).toEqual(target);
    expect(connectTargetKey(target)).toBe(key);
    expect(connectTargetLabel(target)).toBe(label);
  });

  it.each([
    'kind=wifi&host=h&port=0',
    'kind=wifi&host=h&port=65536',
    'kind=wifi&host=h&port=abc',
    'kind=wifi&host=h&port=12.5',
    'kind=teleport&port=1',
    'kind=manual&port=COM1&family=sony',
    'kind=demo&family=nope',
    'kind=serial',
    '',
  ])('refuses %s', (query) => {
    expect(decodeConnectTarget(query)).toBeNull();
  });

  it('reads families in any case, hid without a path, and any other view as dsp', () => {
    expect(decodeConnectTarget('kind=manual&port=p&family=QZ')).toEqual({
      kind: 'manual',
      port: 'p',
      family: DeviceFamily.QZ,
    });
    expect(decodeConnectTarget('kind=hid')).toEqual({ kind: 'hid', path: '' });
    expect(decodeConnectTarget('kind=linked&owner=o&view=whatever')).toMatchObject({ view: 'dsp' });
  });

  it('keeps only known, non-null demo options and slave lists of texts', () => {
    const q =
      'kind=demo&family=morvik&demo=' +
      encodeURIComponent(JSON.stringify({ morvikVariant: 'kavi', qzSlaves: [1], evil: 'x', dravoType: null }));
    expect(decodeConnectTarget(q)).toEqual({
      kind: 'demo',
      family: DeviceFamily.Morvik,
      options: { morvikVariant: 'kavi' },
    });
    expect(decodeConnectTarget('kind=demo&family=qz&demo=%7Bbroken')).toEqual({
      kind: 'demo',
      family: DeviceFamily.QZ,
      options: {},
    });
  });

  it('badges show family and transport in the family colour', () => {
    expect(deviceBadge(DeviceFamily.QZ, 'bt')).toEqual({ label: 'QZ BT', color: '#38bdf8' });
    expect(deviceBadge(DeviceFamily.Quella, 'hid')).toEqual({ label: 'QUELLA USB', color: '#f59e0b' });
    expect(deviceBadge(DeviceFamily.Unknown, 'usb').label).toBe('?');
  });
});
