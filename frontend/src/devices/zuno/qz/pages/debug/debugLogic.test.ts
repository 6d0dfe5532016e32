import { describe, expect, it } from 'vitest';
import type { CommandLogEntry } from '@/devices/commandLog';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { RC_NOR_FONT_MAX_SIZE } from '@/devices/zuno/qz/protocol/constants';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import {
  LOG_TYPE_CHIPS,
  LOG_TYPES_HIDDEN_AT_FIRST,
  typedLogEntries,
  a2bModeLine,
  a2dpText,
  btTabOffered,
  debugStateRows,
  eventEntries,
  inventoryLine,
  logLineText,
  exportLineText,
  mfgValues,
  namesCommand,
  parseSerial,
  pollLabel,
  protocolEntries,
  railBand,
  rtaBars,
  rtaExplanation,
  sizeText,
  stateText,
  uploadPercent,
  visibleWindow,
  FAMILY_SLUGS,
} from './debugLogic';
import { offeredTabs } from './DebugPanel';
import { checkFontFileSize, parseFontImage, readFontFile } from './fontImage';

const at = (h: number, m: number, s: number, ms: number) => new Date(2026, 0, 1, h, m, s, ms).getTime();
const entry = (over: Partial<CommandLogEntry>): CommandLogEntry => ({
  id: 0,
  time: at(9, 5, 7, 42),
  type: 'tx',
  label: '→ Version',
  detail: '',
  family: 'qz',
  ...over,
});

describe('log lines', () => {
  it.each([
    ['plain', entry({}), '09:05:07.042 [QZ] TX → Version'],
    ['with detail', entry({ type: 'rx', detail: 'seq=4' }), '09:05:07.042 [QZ] RX → Version | seq=4'],
    [
      'with payload',
      entry({ type: 'ntf', detail: 'x', payload: [0, 0xab, 7] }),
      '09:05:07.042 [QZ] NTF → Version | x | 00 ab 07',
    ],
    ['without family', entry({ family: '', payload: [255] }), '09:05:07.042 TX → Version | ff'],
  ])('%s', (_, e, text) => {
    expect(logLineText(e)).toBe(text);
  });

  it.each([
    ['plain', entry({}), '09:05:07.042  TX  → Version'],
    ['an event with detail', entry({ type: 'event', detail: 'seq=4' }), '09:05:07.042  EVT  → Version  seq=4'],
    [
      'with payload',
      entry({ type: 'semantic', detail: 'x', payload: [0, 0xab, 7] }),
      '09:05:07.042  SEM  → Version  x  | 00 ab 07',
    ],
    [
      'an error without detail',
      entry({ type: 'error', family: '', payload: [255] }),
      '09:05:07.042  ERR  → Version  | ff',
    ],
  ])('exported: %s', (_, e, text) => {
    expect(exportLineText(e)).toBe(text);
  });

  const log = [
    entry({ id: 1, type: 'tx', label: 'Version' }),
    entry({ id: 2, type: 'ntf', label: 'VolumeChanged' }),
    entry({ id: 3, type: 'semantic', label: 'setOutputLevel' }),
    entry({ id: 4, type: 'event', label: 'stateLoaded' }),
    entry({ id: 5, type: 'rx', label: 'get', detail: 'MorvikVolume', family: 'morvik' }),
    entry({ id: 6, type: 'error', label: 'boom', family: 'Whatever' }),
  ];
  const all = { text: '', families: new Set(FAMILY_SLUGS), showNtf: true, showSemantic: true };
  it.each([
    ['everything but events', all, [1, 2, 3, 5, 6]],
    ['text over label and detail, any case', { ...all, text: 'morvikvol' }, [5]],
    ['NTF and SEM off', { ...all, showNtf: false, showSemantic: false }, [1, 5, 6]],
    ['unknown families count as system', { ...all, families: new Set(['system' as const]) }, [6]],
  ])('protocol filter: %s', (_, filter, ids) => {
    expect(protocolEntries(log, filter).map((e) => e.id)).toEqual(ids);
  });

  const withPayload = [...log, entry({ id: 7, type: 'rx', label: 'x', payload: [0xab, 0x0c] })];
  it.each([
    ['events hidden at first', new Set(LOG_TYPES_HIDDEN_AT_FIRST), '', [1, 2, 3, 5, 6, 7]],
    ['every type shown', new Set<string>(), '', [1, 2, 3, 4, 5, 6, 7]],
    ['TX and ERR hidden', new Set(['tx', 'error']), '', [2, 3, 4, 5, 7]],
    ['filter over the hex payload', new Set<string>(), 'AB 0C', [7]],
    ['filter over the detail', new Set<string>(), 'morvikvol', [5]],
  ])('log by type chips: %s', (_, hidden, text, ids) => {
    expect(typedLogEntries(withPayload, { text, hidden }).map((e) => e.id)).toEqual(ids);
  });
  it('has one chip per entry type, in order', () => {
    expect(LOG_TYPE_CHIPS.map(([, label]) => label)).toEqual(['TX', 'RX', 'NTF', 'EVT', 'SEM', 'ERR']);
  });

  it('lists only engine events in the EVENTS tab', () => {
    expect(eventEntries(log, 'STATE').map((e) => e.id)).toEqual([4]);
    expect(eventEntries(log, 'nothing')).toEqual([]);
  });

  it('shows the state without meters, filtered line by line', () => {
    const state = { selectedPreset: 2, inputMeters: [1], outputMeters: [2], metersL: 3, metersR: 4, nested: { a: 1 } };
    expect(stateText(state, '')).toBe(JSON.stringify({ selectedPreset: 2, nested: { a: 1 } }, null, 2));
    expect(stateText(state, 'PRESET')).toBe('  "selectedPreset": 2,');
  });
});

describe('drawn rows of the log lists', () => {
  it.each([
    ['the top', 1000, 0, 180, { start: 0, end: 20 }],
    ['the middle', 1000, 1800, 180, { start: 90, end: 120 }],
    ['the end', 1000, 18000, 180, { start: 990, end: 1000 }],
    ['a short list', 5, 0, 600, { start: 0, end: 5 }],
    ['an empty list', 0, 0, 600, { start: 0, end: 0 }],
  ])('%s', (_, count, top, height, window) => {
    expect(visibleWindow(count, top, height, 18, 10)).toEqual(window);
  });
});

describe('service readings', () => {
  it.each([
    ['master', 1, 'MASTER (1 slave)'],
    ['master', 3, 'MASTER (3 slaves)'],
    ['master', 0, 'MASTER (0 slaves)'],
    ['slave', null, 'SLAVE'],
    ['standalone', null, 'STANDALONE'],
  ])('A2B mode %s with %s', (role, slaves, line) => {
    expect(a2bModeLine(role, slaves)).toBe(line);
  });

  it('writes inventory bytes as two upper-case hex digits', () => {
    const node = { vendor: 0xad, product: 2, version: 0x1f, capability: 0 };
    expect(inventoryLine(node, i18n.getFixedT('en'))).toBe('vendor=0xAD · product=0x02 · ver=0x1F · cap=0x00');
    expect(inventoryLine(node, i18n.getFixedT('de'))).toBe(
      'Hersteller=0xAD · Produkt=0x02 · Version=0x1F · Fähigkeiten=0x00',
    );
  });

  it.each([
    ['a GET time-out with class and code', new Error('Timeout waiting for response to 0x008e (seqId=3)'), 0x8e, true],
    ['the short form', new Error('failed 0x08e'), 0x8e, true],
    ['a SET with class 1', new Error('Timeout waiting for response to 0x01f4 (seqId=9)'), 0xf4, true],
    ['a bare low byte', 'error 0xf4', 0xf4, true],
    ['another command', new Error('Timeout waiting for response to 0x008d (seqId=3)'), 0x8e, false],
    ['a large number', new Error('crc 0x1f48e'), 0x8e, false],
  ])('names a command: %s', (_, error, code, named) => {
    expect(namesCommand(error, code)).toBe(named);
  });

  it('turns the simulated amplifier debug state into rows', () => {
    const raw = new Uint8Array([18, 0, 7, 255, 144, 0, 0, 1]);
    const rows = debugStateRows({
      raw,
      psStatus: 18,
      psTest: 0,
      psThreshold: 7,
      psPrevThreshold: 255,
      volTemp: 144,
      psHoldVoltage: 0,
      devicePoweredDown: 0,
      gpFlashPending: 1,
    });
    expect(Object.fromEntries(rows.map((r) => [r.key, r.value]))).toEqual({
      psRail: '18 V (0x12)',
      psTest: '0 (auto)',
      threshold: '0x07 (7)',
      prevThreshold: '0xFF (sentinel)',
      holdVoltage: '0 V',
      volTemp: '144 (0x90)',
      poweredDown: 'no',
      flashPending: 'YES',
      raw: '12 00 07 ff 90 00 00 01',
    });
    expect(debugStateRows({ raw, psTest: 3, a2bAsrcLock: 1 }).map((r) => r.value)).toEqual([
      '3 (forced)',
      'LOCKED',
      '12 00 07 ff 90 00 00 01',
    ]);
  });

  it.each([
    [11.9, 'low'],
    [12, 'normal'],
    [18, 'high'],
    [25, 'veryHigh'],
    [35, 'over'],
  ])('rail %s V is %s', (v, band) => {
    expect(railBand(v)).toBe(band);
  });

  it.each([
    [250, '250 ms'],
    [500, '500 ms'],
    [1000, '1 s'],
    [5000, '5 s'],
  ])('poll %s', (ms, label) => {
    expect(pollLabel(ms)).toBe(label);
  });

  const form = { deviceId: 2, hwRev: 3, prodYear: 26, prodMonth: 12, serial: '4242' };
  it.each([
    ['a good form', form, { ok: true, values: [2, 3, 26, 12, 4242] }],
    ['serial 65535', { ...form, serial: '65535' }, { ok: true, values: [2, 3, 26, 12, 65535] }],
    ['serial 65536', { ...form, serial: '65536' }, { ok: false, field: 'serial' }],
    ['a serial with a sign', { ...form, serial: '-1' }, { ok: false, field: 'serial' }],
    ['a decimal serial', { ...form, serial: '12.5' }, { ok: false, field: 'serial' }],
    ['month 0', { ...form, prodMonth: 0 }, { ok: false, field: 'prodMonth' }],
    ['year 100', { ...form, prodYear: 100 }, { ok: false, field: 'prodYear' }],
    ['device id 3', { ...form, deviceId: 3 }, { ok: false, field: 'deviceId' }],
    ['hardware revision 256', { ...form, hwRev: 256 }, { ok: false, field: 'hwRev' }],
  ])('manufacturing data: %s', (_, f, result) => {
    expect(mfgValues(f)).toEqual(result);
  });

  it('reads a serial of digits only', () => {
    expect(parseSerial(' 00042 ')).toBe(42);
    expect(parseSerial('0x10')).toBeNull();
    expect(parseSerial('')).toBeNull();
  });
});

describe('RTA source, sizes and Bluetooth', () => {
  it.each([
    ['auto', false, 'auto'],
    ['usb', true, 'usbOverBle'],
    ['usb', false, 'usb'],
    ['serial', true, 'serial'],
  ] as const)('%s over BLE %s explains %s', (choice, ble, text) => {
    expect(rtaExplanation(choice, ble)).toBe(text);
  });

  it('takes the louder side per band within −90 … 0 dB', () => {
    expect(rtaBars([-10, -100, 5], [-20, -95])).toEqual([-10, -90, 0]);
  });

  it.each([
    [1023, '1023 B'],
    [1536, '1.5 KiB'],
    [RC_NOR_FONT_MAX_SIZE, '1.50 MiB'],
  ])('%s bytes read %s', (n, text) => {
    expect(sizeText(n, 'en')).toBe(text);
  });

  it('writes sizes with a decimal comma in German', () => {
    expect(sizeText(1536, 'de')).toBe('1,5 KiB');
  });

  it.each([
    [{ phase: 'erasing', bytesWritten: 0, totalBytes: 100 }, 0],
    [{ phase: 'writing', bytesWritten: 50, totalBytes: 100 }, 49],
    [{ phase: 'writing', bytesWritten: 100, totalBytes: 100 }, 98],
    [{ phase: 'verifying', bytesWritten: 100, totalBytes: 100 }, 99],
  ] as const)('upload progress %o', (p, percent) => {
    expect(uploadPercent(p)).toBe(percent);
  });

  it.each([
    [null, false],
    [2, false],
    [3, true],
    [5, true],
    [6, false],
  ])('A2DP %s offers the BT tab: %s', (a2dp, offered) => {
    expect(btTabOffered(a2dp)).toBe(offered);
    expect(offeredTabs(true, a2dp).includes('BT')).toBe(offered);
  });

  it('offers QZ and BT only with a connected amplifier', () => {
    expect(offeredTabs(false, 4)).toEqual(['PROTOCOL', 'EVENTS', 'STATE', 'FEATURES']);
    expect(a2dpText(4)).toBe('ACTIVE (4)');
    expect(a2dpText(0)).toBe('OFF (0)');
  });
});

/** A font image laid out field by field: magic, version, faces, two descriptors, glyph tables. */
function fontImage(
  o: { version?: number; faces?: number; glyphs?: [number, number]; index1?: number; size?: number } = {},
) {
  const glyphs = o.glyphs ?? [3, 3];
  const size = o.size ?? 44 + 12 * (glyphs[0] + glyphs[1]) + 16;
  const image = new Uint8Array(size);
  image.set(
    [...'ZUNOFONT'].map((c) => c.charCodeAt(0)),
    0,
  );
  image[8] = o.version ?? 1;
  image[9] = o.faces ?? 2;
  let table = 44;
  for (let a = 0; a < 2; a++) {
    const d = 12 + 16 * a;
    image[d] = a === 1 ? (o.index1 ?? 1) : 0;
    image[d + 4] = glyphs[a] & 0xff;
    image[d + 5] = glyphs[a] >> 8;
    new DataView(image.buffer).setUint32(d + 8, table, true);
    new DataView(image.buffer).setUint32(d + 12, size - 1, true);
    table += 12 * glyphs[a];
  }
  return image;
}

describe('font image check', () => {
  it('accepts a well-formed image and reports its CRC-16', () => {
    const image = fontImage();
    expect(parseFontImage(image)).toEqual({
      bytes: image.length,
      version: 1,
      faceCount: 2,
      glyphCount: 3,
      crc16: crc16Xmodem(image),
    });
  });

  it.each([
    ['empty', new Uint8Array(0), 'Font image is empty'],
    ['too short', fontImage().subarray(0, 43), 'Not an ZUNOFONT image'],
    [
      'wrong magic',
      (() => {
        const i = fontImage();
        i[0] = 0x41;
        return i;
      })(),
      'Not an ZUNOFONT image',
    ],
    ['version 2', fontImage({ version: 2 }), 'Unsupported ZUNOFONT version 2'],
    ['three faces', fontImage({ faces: 3 }), 'ZUNOFONT must contain 2 faces, got 3'],
    ['wrong face index', fontImage({ index1: 0 }), 'Invalid ZUNOFONT face 1'],
    ['no glyphs', fontImage({ glyphs: [0, 3] }), 'Invalid ZUNOFONT face 0'],
    ['table outside', fontImage({ glyphs: [3, 3], size: 60 }), 'ZUNOFONT face 0 points outside the image'],
    ['different counts', fontImage({ glyphs: [3, 4] }), 'ZUNOFONT faces have different glyph counts'],
  ])('refuses %s', (_, image, text) => {
    expect(() => parseFontImage(image)).toThrow(text);
  });

  it('names a refusal in the language shown', () => {
    const refusal = (() => {
      try {
        parseFontImage(fontImage({ faces: 3 }));
      } catch (error) {
        return error;
      }
    })();
    expect(describeError(refusal, i18n.cloneInstance({ lng: 'de' }))).toBe(
      'ZUNOFONT muss 2 Schriftschnitte enthalten, enthält aber 3',
    );
  });

  it('refuses an oversized file before reading it', async () => {
    expect(() => checkFontFileSize(RC_NOR_FONT_MAX_SIZE + 1)).toThrow('Font image is too large: 1572865 > 1572864');
    let read = false;
    const file = {
      size: RC_NOR_FONT_MAX_SIZE + 1,
      arrayBuffer: async () => {
        read = true;
        return new ArrayBuffer(0);
      },
    };
    await expect(readFontFile(file)).rejects.toThrow('too large');
    expect(read).toBe(false);
  });
});
