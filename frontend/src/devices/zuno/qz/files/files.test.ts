/**
 * The QZ file codecs against reference files made by fixtures/make_golden.py
 * (Python's JSON, CRC and AES-GCM from the file layouts), the parse rules of
 * the layouts, and the table of files that must be refused.
 */
import { describe, expect, it } from 'vitest';
import { BridgeMode, ChannelGroup, CrossoverType, InputSpeakerType, InputType, SpeakerType } from '@/catalog';
import golden from './fixtures/golden.json';
import {
  canonicalizeBackupForIntegrity,
  computeBackupIntegrity,
  parseBackupFile,
  serializeBackup,
  type BackupFile,
} from './backupFile';
import { crc16Xmodem, levelCodeToDb, levelDbToCode, sensitivityCodeToValue } from './codeTables';
import { decryptPreset, encryptPreset } from './envelope';
import {
  FileCheckError,
  MAX_BACKUP_FILE_BYTES,
  MAX_PRESET_FILE_BYTES,
  checkSize,
  createSlotBackupAdapter,
  recogniseSlotBackup,
  type PresetStoreModel,
} from '@/models';
import { DEFAULT_PRESET_FILE_KEY, presetFileKeyText, setPresetFileKey } from './fileKey';
import { fromPresetFile, parsePresetFile, toPresetFile, type PresetFile } from './presetFile';

const hex = (h: string): Uint8Array => Uint8Array.from(h.match(/../g) ?? [], (b) => parseInt(b, 16));
const utf8 = (s: string): Uint8Array => new TextEncoder().encode(s);
const refusal = async (p: Promise<unknown> | (() => unknown)): Promise<FileCheckError> => {
  try {
    await (typeof p === 'function' ? p() : p);
  } catch (error) {
    expect(error).toBeInstanceOf(FileCheckError);
    return error as FileCheckError;
  }
  throw new Error('expected a refusal');
};

describe('golden files', () => {
  it('CRC-16/XMODEM has the reference check value', () => {
    expect(crc16Xmodem(utf8(golden.crcCheck.text))).toBe(golden.crcCheck.value);
    expect(golden.crcCheck.value).toBe(0x31c3);
  });

  it('encrypts the reference preset to the reference envelope and reads it back', async () => {
    const iv = hex(golden.preset.ivHex);
    const bytes = await encryptPreset(golden.preset.plaintext, { iv: () => iv });
    expect(Array.from(bytes)).toEqual(Array.from(hex(golden.preset.envelopeHex)));
    expect(await decryptPreset(hex(golden.preset.envelopeHex))).toBe(golden.preset.plaintext);
  });

  it('reads the reference preset into the engine model', async () => {
    const file = parsePresetFile(await decryptPreset(hex(golden.preset.envelopeHex)));
    expect(file).toMatchObject({
      version: 1,
      deviceModel: 2,
      presetSlot: 1,
      presetName: 'Gölden',
      presetVolume: 110,
      usbHostVolumeDisabled: true,
    });
    const {
      outputChannels: [out],
      inputChannels: [analog, digital],
      routingMatrix,
    } = fromPresetFile(file);
    expect(out).toMatchObject({
      speakerType: SpeakerType.TweeterFL,
      outputLevel: -3.5,
      phase: 180,
      delay: 48,
      delayGroup: ChannelGroup.Group1,
      bridged: BridgeMode.None,
    });
    expect(out.hpf).toEqual({ freq: 3000, slope: 24, filterType: CrossoverType.LinkwitzRiley, q: 0.7, bypass: false });
    expect(out.eqBands).toHaveLength(30);
    expect(out.eqBands[1]).toMatchObject({ freq: 32, gain: -2.5, q: 2, mode: 'LowShelf' });
    expect(out.eqBands[29]).toMatchObject({ freq: 20000, gain: 0, q: 4.3 });
    expect(analog).toMatchObject({
      inputType: InputType.Analog,
      signalType: InputSpeakerType.MidrangeL,
      sensitivity: 5,
      attenuation: 0,
    });
    expect(analog.eqBands.map((b) => b.freq)).toEqual([36, 90, 225, 560, 1400, 4000, 12500]);
    expect(digital).toMatchObject({
      inputType: InputType.Digital,
      signalType: InputSpeakerType.DigitalL,
      attenuation: -6,
      mute: true,
    });
    expect(routingMatrix).toEqual([[100, 0]]);
  });

  it('writes the reference preset record from the engine model, key for key', () => {
    const file = JSON.parse(golden.preset.plaintext) as PresetFile;
    const channels = fromPresetFile(file);
    const again = toPresetFile(channels.outputChannels, channels.inputChannels, channels.routingMatrix, {
      model: 2,
      slot: 1,
      name: 'Gölden',
      exportedAt: file.exportedAt,
      presetVolume: 110,
      usbHostVolumeDisabled: true,
    });
    // The engine always carries every band; the reference lists two, the rest are defaults.
    again.outputs[0].eqBands = again.outputs[0].eqBands.slice(0, 2);
    again.inputs.forEach((i) => (i.eqBands = []));
    expect(JSON.stringify(again, null, 2)).toBe(golden.preset.plaintext);
  });

  it('computes the reference integrity over the canonical form and serialises the reference backup', () => {
    const doc = golden.backup.document as unknown as BackupFile;
    expect(JSON.stringify(canonicalizeBackupForIntegrity(doc))).toBe(golden.backup.canonical);
    expect(computeBackupIntegrity(doc)).toEqual({ algo: 'crc16-ccitt', value: golden.backup.integrity });
    expect(serializeBackup(doc)).toBe(golden.backup.fileText);
    expect(parseBackupFile(golden.backup.fileText).presets[1].preset?.presetName).toBe('Gölden');
  });

  it('writes the reference slot backup and recognises it for its family only', async () => {
    const bytes = golden.slotBackup.slotBytes.map((b) => Uint8Array.from(b));
    const store = {
      capabilities: { erase: false, export: true, import: true, emptySlots: true },
      list: () => [
        { index: 0, filled: true, active: true, label: 'A' },
        { index: 1, filled: false, active: false },
        { index: 2, filled: true, active: false },
      ],
      export: async (slot: number) => ({ data: bytes[slot === 0 ? 0 : 1], suggestedName: '', mimeType: '' }),
      subscribe: () => () => undefined,
    } as unknown as PresetStoreModel;
    const adapter = createSlotBackupAdapter({
      store,
      family: 'Dravo',
      model: () => 'VOLA K6',
      connected: () => true,
      now: () => new Date('2026-01-02T03:04:05.678Z'),
    });
    const file = await adapter.exportBackup();
    expect(new TextDecoder().decode(file?.data)).toBe(golden.slotBackup.fileText);
    expect(file?.suggestedName).toBe('dravo-backup-2026-01-02.zunoslot1');
    expect(recogniseSlotBackup(utf8(golden.slotBackup.fileText), 'Dravo')?.slots).toHaveLength(2);
    expect(recogniseSlotBackup(utf8(golden.slotBackup.fileText), 'QZ')).toBeNull();
  });
});

describe('preset layout rules', () => {
  const v1 = (extra: Record<string, unknown> = {}) =>
    JSON.stringify({ version: 1, outputs: [], inputs: [], routing: [], ...extra });

  it.each([
    ['{}', 'Unknown preset format'],
    ['[1]', 'Invalid preset file'],
    ['{"version": 2, "outputs": []}', 'Preset version 2 is newer than supported (v1). Please update the software.'],
    ['{"version": 1, "outputs": {}}', 'Missing channel data'],
    ['{"version": 1, "outputs": [], "inputs": []}', 'Missing routing matrix'],
    ['{"version": 1', 'The file ends early (truncated)'],
    ['nonsense', 'Invalid JSON'],
  ])('%s → %s', (text, message) => expect(() => parsePresetFile(text)).toThrow(message));

  it('converts the older layout with its defaults', () => {
    const file = parsePresetFile('{"outputChannels": []}');
    expect(file).toMatchObject({
      version: 1,
      deviceModel: 2,
      presetSlot: 0,
      presetName: 'Imported Preset',
      outputs: [],
      inputs: [],
    });
    const old = parsePresetFile(
      JSON.stringify({
        outputChannels: [
          null,
          { speakerType: 'WooferFL', bridged: 'First', hpf: { filterType: 'Bessel' }, eqBands: [{ mode: 'Notch' }] },
        ],
        routingMatrix: [[1], 'x'],
      }),
    );
    expect(old.outputs).toHaveLength(1);
    expect(old.outputs[0]).toMatchObject({
      speakerType: 20,
      bridged: 1,
      hpf: { freq: 0, slope: 0, filterType: 4, q: 0.7, bypass: false },
      eqBands: [{ freq: 0, gain: 0, q: 0.7, mode: 9 }],
    });
    expect(old.routing).toEqual([[1], []]);
  });

  it('takes the first 30 output bands and fills inputs up to 7', () => {
    const bands = (n: number) => Array.from({ length: n }, (_, i) => ({ freq: 100 + i, gain: 1, q: 1, mode: 0 }));
    const ch = fromPresetFile(
      parsePresetFile(v1({ outputs: [{ eqBands: bands(35) }], inputs: [{ inputType: 1, eqBands: bands(5) }] })),
    );
    expect(ch.outputChannels[0].eqBands.map((b) => b.freq)).toEqual(bands(30).map((b) => b.freq));
    expect(ch.inputChannels[0].eqBands.slice(5).map((b) => [b.freq, b.gain, b.q])).toEqual([
      [4000, 0, 4.3],
      [12500, 0, 4.3],
    ]);
  });

  it('reads an analog input with attenuation 20 and no sensitivity as sensitivity 12, attenuation 0', () => {
    const ch = fromPresetFile(parsePresetFile(v1({ inputs: [{ inputType: 0, attenuation: 20 }] })));
    expect(ch.inputChannels[0]).toMatchObject({ sensitivity: 12, attenuation: 0 });
  });

  it('drops only the optional keys that break their rule', () => {
    const color = Array.from({ length: 65 }, () => [1, 2, 3]);
    const file = parsePresetFile(
      v1({
        speakerGroupColor: color,
        speakerGroupLevel: [1, 2],
        presetVolume: 145,
        presetVolumeMode: 2,
        sourceDetect: [{}],
        volReactiveEq: [{ curveId: 1 }],
        volReactiveCurves: [],
      }),
    );
    expect(file).not.toHaveProperty('speakerGroupColor');
    expect(file).not.toHaveProperty('presetVolume');
    expect(file).not.toHaveProperty('sourceDetect');
    expect(file).not.toHaveProperty('volReactiveEq');
    expect(file).not.toHaveProperty('volReactiveCurves');
    expect(file).toMatchObject({ speakerGroupLevel: [1, 2], presetVolumeMode: 2 });
  });

  it('never lets a value that is not a number or out of range reach the engine model', () => {
    const ch = fromPresetFile(
      parsePresetFile(
        v1({ outputs: [{ outputLevel: 'loud', delay: 99999, hpf: { freq: -5, q: null } }], routing: [[500, 'x']] }),
      ),
    );
    expect(ch.outputChannels[0]).toMatchObject({ outputLevel: 0, delay: 1300, hpf: { freq: 0, q: 0.7 } });
    expect(ch.routingMatrix).toEqual([[100, 0]]);
  });

  it('converts levels and sensitivities', () => {
    expect([levelCodeToDb(0), levelCodeToDb(120), levelCodeToDb(144)]).toEqual([-60, 0, 12]);
    expect([levelDbToCode(-0.25), levelDbToCode(0.25)]).toEqual([120, 121]);
    expect(sensitivityCodeToValue(20)).toBe(12);
  });
});

describe('backup integrity', () => {
  const text = golden.backup.fileText;
  it('survives reordering, reindenting and a changed export time', () => {
    const doc = JSON.parse(text) as Record<string, unknown>;
    const reordered = Object.fromEntries(Object.entries({ ...doc, exportedAt: '2030-01-01T00:00:00.000Z' }).reverse());
    expect(() => parseBackupFile(JSON.stringify(reordered))).not.toThrow();
  });
  it('breaks when any value changes, even a name', () => {
    expect(() => parseBackupFile(text.replace('"ZÜNO"', '"ZUNO"'))).toThrow(
      'Backup file failed its integrity check (checksum mismatch) — the file is corrupted',
    );
  });
  it('is not checked for another algorithm', () => {
    expect(() => parseBackupFile(text.replace('"crc16-ccitt"', '"md5"').replace('"ZÜNO"', '"ZUNO"'))).not.toThrow();
  });
});

describe('the preset file key', () => {
  it('is a setting with the shipped default; a file made with another key is refused', async () => {
    expect(presetFileKeyText(null)).toBe(DEFAULT_PRESET_FILE_KEY);
    expect(presetFileKeyText({ getItem: () => 'short' })).toBe(DEFAULT_PRESET_FILE_KEY);
    const other = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345';
    expect(presetFileKeyText({ getItem: () => other })).toBe(other);
    setPresetFileKey(other);
    try {
      const bytes = await encryptPreset('{"version":1}');
      setPresetFileKey(null);
      expect((await refusal(decryptPreset(bytes))).reason).toBe('undecryptable');
    } finally {
      setPresetFileKey(null);
    }
  });
});

/** Every kind of bad file and the reason it is refused with. */
describe('bad files', () => {
  const envelope = hex(golden.preset.envelopeHex);
  const flipped = envelope.slice();
  flipped[40] ^= 0x01;
  const wrongKey = async () =>
    encryptPreset(golden.preset.plaintext, { key: utf8('ABCDEFGHIJKLMNOPQRSTUVWXYZ012345') });
  const future = JSON.stringify({ ...JSON.parse(golden.backup.fileText), version: 3 });
  const readPreset = async (bytes: Uint8Array) => parsePresetFile(await decryptPreset(bytes));
  const readBackup = async (bytes: Uint8Array) => {
    checkSize(bytes, MAX_BACKUP_FILE_BYTES);
    return parseBackupFile(new TextDecoder().decode(bytes));
  };

  it.each([
    ['preset: magic and IV only', () => readPreset(envelope.slice(0, 16)), 'truncated'],
    ['preset: cut in the middle', () => readPreset(envelope.slice(0, envelope.length - 40)), 'undecryptable'],
    ['preset: one bit flipped', () => readPreset(flipped), 'undecryptable'],
    ['preset: another key', async () => readPreset(await wrongKey()), 'undecryptable'],
    ['preset: future version', () => readPreset(utf8('{"version": 7, "outputs": []}')), 'futureVersion'],
    [
      'preset: oversized',
      async () => checkSize(new Uint8Array(MAX_PRESET_FILE_BYTES + 1), MAX_PRESET_FILE_BYTES),
      'oversized',
    ],
    ['preset: nested too deeply', () => readPreset(utf8('['.repeat(100) + ']'.repeat(100))), 'tooDeep'],
    ['backup: truncated', () => readBackup(utf8(golden.backup.fileText.slice(0, 300))), 'truncated'],
    [
      'backup: corrupted value',
      () => readBackup(utf8(golden.backup.fileText.replace('"26.9.3"', '"26.9.4"'))),
      'corrupted',
    ],
    [
      'backup: slot without channels',
      () =>
        readBackup(
          utf8('{"type":"vuvuzo","version":1,"global":{},"presets":[{"occupied":true,"preset":{"presetSlot":2}}]}'),
        ),
      'corrupted',
    ],
    ['backup: future version', () => readBackup(utf8(future)), 'futureVersion'],
    ['backup: not a backup', () => readBackup(utf8('{"type":"other"}')), 'notBackup'],
    ['backup: oversized', () => readBackup(new Uint8Array(MAX_BACKUP_FILE_BYTES + 1)), 'oversized'],
    ['backup: empty', () => readBackup(new Uint8Array(0)), 'empty'],
  ])('%s', async (_name, read, reason) => {
    expect((await refusal(read)).reason).toBe(reason);
  });
});

describe('preset channels from a file', () => {
  it('reads no more rows and columns than an amplifier can have', () => {
    const routing: number[][] = Array.from({ length: 20000 }, () => []);
    routing.push(new Array<number>(20000).fill(0));
    const channels = fromPresetFile({ outputs: [], inputs: [], routing } as unknown as Parameters<
      typeof fromPresetFile
    >[0]);
    expect(channels.routingMatrix).toHaveLength(64);
    expect(channels.routingMatrix[0]).toHaveLength(0);
  });
});
