import { zipSync } from 'fflate';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  DisplayFirmwareFileError,
  MorvikFirmwareFileError,
  QzFirmwareFileError,
  checkDisplayFirmwareImage,
  checkMorvikFirmwareImage,
  checkQzBootloaderImage,
  checkQzFirmwareImage,
  displayFirmwareFromFile,
  displayFirmwareFromZip,
  displayZipEntryScore,
  fileTypeOf,
  morvikFirmwareFromFile,
  morvikFirmwareFromZip,
  qzFirmwareFileErrorText,
  qzFirmwareFromFile,
  qzFirmwareFromZip,
  type PickedFile,
} from './imageChecks';
import { qzBootloader, qzImage } from './testing/fakeFirmwareHost';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';

// Generic code reads the family's firmware limits and launcher probe from the registry.
beforeAll(() => registerFakeFamily());

function withVectors(size: number, sp: number, reset: number): Uint8Array {
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, sp, true);
  view.setUint32(4, reset, true);
  return bytes;
}

function file(name: string, bytes: Uint8Array) {
  return { name, size: bytes.length, arrayBuffer: async () => bytes.slice().buffer };
}

/**
 * A ZIP whose entries hold deflate data that cannot be inflated (an invalid
 * block type), each stating `size` bytes, beside the given good entries: any
 * attempt to inflate one fails, so a read that succeeds never touched them.
 */
function zipWithPoisonedEntries(poisoned: Record<string, number>, good: Record<string, Uint8Array>): Uint8Array {
  const entries: Record<string, Uint8Array> = { ...good };
  // Incompressible content, so that the stated sizes stay within the inflater's own ratio limit.
  let seed = 1;
  const noise = Uint8Array.from({ length: 20_000 }, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
  for (const name of Object.keys(poisoned)) entries[name] = noise;
  const bytes = zipSync(entries, { level: 6 });
  const view = new DataView(bytes.buffer);
  const decoder = new TextDecoder();
  for (let at = 0; view.getUint32(at, true) === 0x04034b50;) {
    const compressed = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extra = view.getUint16(at + 28, true);
    const name = decoder.decode(bytes.subarray(at + 30, at + 30 + nameLength));
    const data = at + 30 + nameLength + extra;
    if (name in poisoned) {
      bytes.fill(0xff, data, data + compressed);
      view.setUint32(at + 22, poisoned[name], true);
    }
    at = data + compressed;
  }
  // The central directory states the sizes the reader trusts.
  for (let at = bytes.length - 22 - 1; at >= 0; at--) {
    if (view.getUint32(at, true) !== 0x02014b50) continue;
    const nameLength = view.getUint16(at + 28, true);
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    if (name in poisoned) view.setUint32(at + 24, poisoned[name], true);
  }
  return bytes;
}

function zip(entries: Record<string, Uint8Array>): Uint8Array {
  return zipSync(entries);
}

function caught(fn: () => unknown): {
  code?: string;
  message: string;
  name: string;
  params?: unknown;
  details?: unknown;
} {
  try {
    fn();
  } catch (error) {
    return error as never;
  }
  throw new Error('expected a failure');
}

async function caughtAsync(fn: () => Promise<unknown>) {
  try {
    await fn();
  } catch (error) {
    return error as { code?: string; message: string; name: string; params?: Record<string, unknown> };
  }
  throw new Error('expected a failure');
}

/** A fake translator that shows the key, the English default and the values. */
const t = (key: string, values: Record<string, unknown> = {}) => {
  const { defaultValue, ...rest } = values;
  let text = String(defaultValue ?? key);
  for (const [k, v] of Object.entries(rest)) text = text.replace(`{{${k}}}`, String(v));
  return `${key}|${text}`;
};

describe('QZ image check', () => {
  it.each([
    ['exactly 160 KiB', withVectors(163_840, 0x20004000, 0x4001), null],
    ['one byte more', withVectors(163_841, 0x20004000, 0x4001), 'tooLarge'],
    ['seven bytes', new Uint8Array(7), 'tooSmall'],
    ['SP at the RAM start', withVectors(1024, 536_870_912, 0x4001), null],
    ['SP at the RAM end', withVectors(1024, 537_133_056, 0x4001), null],
    ['SP above RAM', withVectors(1024, 537_133_057, 0x4001), 'badStackPointer'],
    ['SP below RAM', withVectors(1024, 536_870_911, 0x4001), 'badStackPointer'],
    ['even reset vector 0x4000', withVectors(1024, 0x20004000, 0x4000), 'badResetVector'],
    ['reset vector 0x4001', withVectors(1024, 0x20004000, 0x4001), null],
    ['reset vector 0x3FFF', withVectors(1024, 0x20004000, 0x3fff), 'badResetVector'],
    ['reset vector 0x40001', withVectors(1024, 0x20004000, 0x40001), 'badResetVector'],
    ['reset vector 0x3FFFF', withVectors(1024, 0x20004000, 0x3ffff), null],
  ])('%s', (_, bytes, code) => {
    if (code === null) expect(() => checkQzFirmwareImage(bytes)).not.toThrow();
    else expect(caught(() => checkQzFirmwareImage(bytes)).code).toBe(code);
  });

  it('states the size in the too-large failure and its UI text', () => {
    const error = caught(() => checkQzFirmwareImage(withVectors(163_841, 0x20004000, 0x4001)));
    expect(error.name).toBe('QzFirmwareFileError');
    expect(error.message).toBe('Firmware file is too large (163841 bytes > 163840); this is not a QZ firmware image');
    expect(error.params).toEqual({ size: 163_841, max: 163_840 });
    expect(qzFirmwareFileErrorText(error, t)).toBe(
      'firmware.fileErr.tooLarge|This file is too large to be a QZ firmware image (161 KB, at most 160 KB).',
    );
  });
});

describe('QZ bootloader check', () => {
  it.each([
    ['a valid 8 KiB image', qzBootloader(8192), null],
    ['exactly 16 KiB', qzBootloader(16_384), null],
    ['one byte over 16 KiB', qzBootloader(16_385), 'bootloaderTooLarge'],
    ['a main image', qzImage(16_384), 'badBootloaderVector'],
    ['zeros', new Uint8Array(4096), 'badBootloaderVector'],
    ['too small', new Uint8Array(4), 'bootloaderTooSmall'],
    ['an even reset vector', withVectors(4096, 0x20002000, 0x100), 'badBootloaderVector'],
    ['the last odd reset vector below the app region', withVectors(4096, 0x20002000, 0x3fff), null],
    ['a reset vector at the app region start', withVectors(4096, 0x20002000, 0x4000), 'badBootloaderVector'],
    ['a reset vector just inside the app region', withVectors(4096, 0x20002000, 0x4001), 'badBootloaderVector'],
    ['SP just above RAM', withVectors(4096, 537_133_057, 0x101), 'badBootloaderVector'],
  ])('%s', (_, bytes, code) => {
    if (code === null) expect(() => checkQzBootloaderImage(bytes)).not.toThrow();
    else expect(caught(() => checkQzBootloaderImage(bytes)).code).toBe(code);
  });
});

describe('QZ file and ZIP intake', () => {
  const image = qzImage(2048);
  const bootloader = qzBootloader();

  it.each([
    ['FIRMWARE.DSP', 'dsp'],
    ['dir.v2/app', ''],
    ['C:\\fw\\x.Bin', 'bin'],
    ['a.tar.gz', 'gz'],
  ])('reads the type of %s', (name, type) => {
    expect(fileTypeOf(name)).toBe(type);
  });

  it('takes images by type, whatever the case', async () => {
    expect(await qzFirmwareFromFile(file('FIRMWARE.DSP', image))).toEqual({ firmware: image, bootloader: null });
    expect(await qzFirmwareFromFile(file('x.fw', image))).toEqual({ firmware: image, bootloader: null });
    expect(await qzFirmwareFromFile(file('boot.btl', bootloader))).toEqual({ firmware: null, bootloader });
  });

  it.each([
    [
      'firmware.hex',
      'intelHex',
      'firmware.fileErr.intelHex|Intel HEX files cannot be flashed. Pick the binary .dsp firmware file.',
    ],
    [
      'notes.txt',
      'unsupportedType',
      'firmware.fileErr.unsupportedType|Unsupported file type .txt. Pick a .dsp, .bin, .fw, .btl or .zip file.',
    ],
    [
      'firmware',
      'unsupportedType',
      'firmware.fileErr.noType|This file has no file type. Pick a .dsp, .bin, .fw, .btl or .zip file.',
    ],
    [
      'bad.btl',
      'badBootloaderVector',
      'firmware.fileErr.notQzBootloader|This is not a QZ bootloader image: it is too large for the bootloader region or its vector table is invalid.',
    ],
  ])('refuses %s', async (name, code, text) => {
    const error = await caughtAsync(() => qzFirmwareFromFile(file(name, image)));
    expect(error.code).toBe(code);
    expect(qzFirmwareFileErrorText(error, t)).toBe(text);
  });

  it('names the missing type in the message', async () => {
    expect((await caughtAsync(() => qzFirmwareFromFile(file('firmware', image)))).message).toBe(
      'Unsupported file type: .unknown',
    );
  });

  it('returns both images of a release ZIP, in any folder', () => {
    expect(qzFirmwareFromZip(zip({ 'release/app.dsp': image, 'release/boot.btl': bootloader }))).toEqual({
      firmware: image,
      bootloader,
    });
    expect(qzFirmwareFromZip(zip({ 'boot.btl': bootloader, 'readme.txt': new Uint8Array(3) }))).toEqual({
      firmware: null,
      bootloader,
    });
  });

  it('accepts a ZIP made by the macOS Finder', () => {
    const finder = zip({
      'release/': new Uint8Array(0),
      'release/app.dsp': image,
      '__MACOSX/release/._app.dsp': new Uint8Array([0, 5, 22, 7]),
      'release/.DS_Store': new Uint8Array(8),
    });
    expect(qzFirmwareFromZip(finder)).toEqual({ firmware: image, bootloader: null });
  });

  it.each([
    [{ 'a.fw': image, 'b.fw': image }, 'zipMultipleFirmware', 'ZIP contains multiple QZ firmware images: a.fw, b.fw'],
    [
      { 'a.btl': bootloader, 'b/c.btl': bootloader },
      'zipMultipleBootloader',
      'ZIP contains multiple QZ bootloader images: a.btl, b/c.btl',
    ],
    [{ 'readme.txt': new Uint8Array(3) }, 'zipEmpty', 'ZIP contains no .dsp/.bin/.fw or .btl files'],
    [{ 'x.dsp': new Uint8Array(4) }, 'tooSmall', 'Firmware file is too small to be a QZ firmware image'],
    [
      { 'x.dsp': image, 'x.btl': qzImage(512) },
      'badBootloaderVector',
      'Bootloader file rejected: invalid vector table; this is not a QZ bootloader image',
    ],
  ])('refuses ZIP %#', (entries, code, message) => {
    const error = caught(() => qzFirmwareFromZip(zip(entries)));
    expect(error.code).toBe(code);
    expect(error.message).toBe(message);
  });

  it('names both images of a two-image ZIP in the UI text', () => {
    const error = caught(() => qzFirmwareFromZip(zip({ 'a.fw': image, 'b.fw': image })));
    expect(qzFirmwareFileErrorText(error, t)).toBe(
      'firmware.fileErr.zipMultipleFirmware|The ZIP contains more than one QZ firmware image: a.fw, b.fw. Pick a ZIP with a single one.',
    );
  });

  it('reports an unreadable archive', () => {
    expect(caught(() => qzFirmwareFromZip(new Uint8Array([0x50, 0x4b, 3, 4, 1, 2]))).code).toBe('zipUnreadable');
  });

  it('gives no UI text for other errors and the code for unknown ones', () => {
    expect(qzFirmwareFileErrorText(new Error('x'), t)).toBeNull();
    expect(qzFirmwareFileErrorText(new QzFirmwareFileError('zipUnreadable', 'x'), t)).toBe('zipUnreadable');
    expect(qzFirmwareFileErrorText(new QzFirmwareFileError('badStackPointer', 'x'), t)).toMatch(
      /^firmware\.fileErr\.notQzImage\|This is not a QZ firmware image/,
    );
  });
});

describe('display firmware', () => {
  const even = (n: number) => new Uint8Array(n).fill(7);

  it.each([
    [237_568, null],
    [237_567, 'odd-size'],
    [237_570, 'too-large'],
    [0, 'empty'],
    [2, null],
  ])('an image of %d bytes', (size, code) => {
    if (code === null) expect(() => checkDisplayFirmwareImage(even(size))).not.toThrow();
    else expect(caught(() => checkDisplayFirmwareImage(even(size))).code).toBe(code);
  });

  it('explains a too-large image', () => {
    const error = caught(() => checkDisplayFirmwareImage(even(237_570)));
    expect(error).toBeInstanceOf(DisplayFirmwareFileError);
    expect(error.message).toBe('Firmware image is too large (237570 > 237568)');
    expect(error.details).toEqual({ size: 237_570, maxSize: 237_568 });
  });

  it.each([
    ['firmware.bin', 141],
    ['display_bl.bin', 0],
    ['bootloader.bin', 0],
    ['pkg/BTL-main.bin', 0],
    ['blink.bin', 1],
    ['remote-control/rc/app.bin', 61],
    ['zuno_rc_v1.bin', 81],
    ['firmware.hex', 0],
    ['dir/', 0],
  ])('scores %s', (name, score) => {
    expect(displayZipEntryScore(name)).toBe(score);
  });

  it('chooses firmware.bin over a bootloader', () => {
    const result = displayFirmwareFromZip(zip({ 'firmware.bin': even(100), 'display_bl.bin': even(50) }), 'rc.zip');
    expect(result).toEqual({ firmware: even(100), sourceName: 'firmware.bin', archiveName: 'rc.zip' });
  });

  it('refuses two equally likely images and a ZIP without one', () => {
    const ambiguous = caught(() => displayFirmwareFromZip(zip({ 'b.bin': even(2), 'a.bin': even(2) })));
    expect(ambiguous.code).toBe('zip-ambiguous');
    expect(ambiguous.details).toEqual({ archiveName: 'firmware.zip', candidates: ['a.bin', 'b.bin'] });
    const none = caught(() => displayFirmwareFromZip(zip({ 'boot_bl.bin': even(2) }), 'x.zip'));
    expect(none.code).toBe('zip-no-firmware');
    expect(none.message).toBe('ZIP contains no Remote Control firmware .bin file');
  });

  it('ignores the Finder copies of a ZIP', () => {
    const result = displayFirmwareFromZip(
      zip({ 'rc/display.bin': even(10), '__MACOSX/rc/._display.bin': even(4) }),
      'rc.zip',
    );
    expect(result.sourceName).toBe('rc/display.bin');
  });

  it('takes .bin and .zip files only', async () => {
    expect(await displayFirmwareFromFile(file('panel.bin', even(8)))).toEqual({
      firmware: even(8),
      sourceName: 'panel.bin',
      archiveName: null,
    });
    expect((await displayFirmwareFromFile(file('p.zip', zip({ 'firmware.bin': even(4) })))).archiveName).toBe('p.zip');
    const error = await caughtAsync(() => displayFirmwareFromFile(file('panel', even(8))));
    expect(error.message).toBe('Unsupported display firmware file type: .unknown');
  });
});

describe('bounded intake', () => {
  const image = qzImage(2048);

  it('inflates only firmware entries, and none larger than the family takes', async () => {
    // Entries that are no firmware are never inflated, however large they say they are.
    const notes = { 'notes.txt': 1000, 'docs/manual.pdf': 60 * 1024 };
    const pair = qzFirmwareFromZip(zipWithPoisonedEntries(notes, { 'fw.dsp': image }));
    expect(pair.firmware).toEqual(image);
    expect(morvikFirmwareFromZip(zipWithPoisonedEntries(notes, { 'm.bin': new Uint8Array(256) }))).toHaveLength(256);
    expect(
      displayFirmwareFromZip(zipWithPoisonedEntries(notes, { 'firmware.bin': new Uint8Array(64) })).firmware,
    ).toHaveLength(64);
    // A firmware entry stating more than the largest image is refused before it is inflated.
    const big = caught(() => qzFirmwareFromZip(zipWithPoisonedEntries({ 'huge.dsp': 16_000_000 }, {})));
    expect([big.code, big.message]).toEqual([
      'tooLarge',
      'Firmware file is too large (16000000 bytes > 163840); this is not a QZ firmware image',
    ]);
    expect(caught(() => displayFirmwareFromZip(zipWithPoisonedEntries({ 'firmware.bin': 300_000 }, {}))).code).toBe(
      'too-large',
    );
    expect(caught(() => morvikFirmwareFromZip(zipWithPoisonedEntries({ 'm.rom': 9_000_000 }, {}))).message).toBe(
      'Morvik firmware file is too large (9000000 B > 8388608 B).',
    );
  });

  it('checks the size of a picked file before reading it', async () => {
    let reads = 0;
    const huge = (name: string, size: number) => ({
      name,
      size,
      arrayBuffer: async () => {
        reads++;
        return new ArrayBuffer(0);
      },
    });
    for (const [read, name, size, message] of [
      [qzFirmwareFromFile, 'fw.dsp', 163_841, 'Firmware file is too large (163841 bytes > 163840)'],
      [qzFirmwareFromFile, 'fw.zip', 20_000_000, 'Firmware file is too large (20000000 bytes > 16777216)'],
      [qzFirmwareFromFile, 'boot.btl', 1_000_000, 'Bootloader file is too large (1000000 bytes'],
      [displayFirmwareFromFile, 'rc.bin', 237_569, 'Firmware image is too large (237569 > 237568)'],
      [displayFirmwareFromFile, 'rc.zip', 20_000_000, 'Firmware image is too large (20000000 > 16777216)'],
      [morvikFirmwareFromFile, 'mcu.bin', 20_000_000, 'Morvik firmware file is too large (20000000 B > 16777216 B).'],
    ] as const) {
      const error = await caughtAsync(() => (read as (f: PickedFile) => Promise<unknown>)(huge(name, size)));
      expect(error.message).toContain(message);
    }
    expect(reads).toBe(0);
  });
});

describe('Morvik firmware', () => {
  it('wants whole 128-byte chunks', () => {
    expect(() => checkMorvikFirmwareImage(new Uint8Array(128_000))).not.toThrow();
    const error = caught(() => checkMorvikFirmwareImage(new Uint8Array(128_001)));
    expect(error).toBeInstanceOf(MorvikFirmwareFileError);
    expect(error.name).toBe('MorvikFirmwareFileError');
    expect(error.message).toMatch(
      /^Morvik firmware image is 128001 B, which is not a whole number of 128 B chunks \(1 B left over\)\./,
    );
    expect(caught(() => checkMorvikFirmwareImage(new Uint8Array(0))).message).toBe('Morvik firmware image is empty.');
  });

  it('reads exactly one image from a ZIP, skipping Finder entries', () => {
    const image = new Uint8Array(384).fill(3);
    expect(
      morvikFirmwareFromZip(zip({ 'mcu.rom': image, '__MACOSX/._mcu.rom': new Uint8Array(4), '.hidden.bin': image })),
    ).toEqual(image);
    expect(caught(() => morvikFirmwareFromZip(zip({ 'a.bin': image, 'b.rom': image }))).message).toBe(
      'ZIP contains 2 firmware images (a.bin, b.rom); it must contain exactly one.',
    );
    expect(caught(() => morvikFirmwareFromZip(zip({ 'a.txt': image }))).message).toBe(
      'ZIP contains no .bin/.rom Morvik firmware image.',
    );
  });

  it('judges a file by its content, not its name', async () => {
    const image = new Uint8Array(256).fill(9);
    expect(await morvikFirmwareFromFile(file('x.zip', image))).toEqual(image);
    expect(await morvikFirmwareFromFile(file('x.bin', zip({ 'm.bin': image })))).toEqual(image);
  });
});
