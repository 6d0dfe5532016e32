import { beforeAll, describe, expect, it } from 'vitest';
import { fileTypeOf } from '@/firmware';
import {
  caught,
  caughtAsync,
  file,
  qzBootloader,
  qzImage,
  t,
  withVectors,
  zip,
  zipWithPoisonedEntries,
  unreadFiles,
} from '@/firmware/testing/images';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import {
  QzFirmwareFileError,
  checkQzBootloaderImage,
  checkQzFirmwareImage,
  qzFirmwareFileErrorText,
  qzFirmwareFromFile,
  qzFirmwareFromZip,
} from './images';

beforeAll(() => registerFakeFamily());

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
      /^firmware\.fileErr\.notPpImage\|This is not a QZ firmware image/,
    );
  });
});

describe('bounded intake', () => {
  const image = qzImage(2048);

  it('inflates only firmware entries, and none larger than the family takes', () => {
    const notes = { 'notes.txt': 1000, 'docs/manual.pdf': 60 * 1024 };
    const pair = qzFirmwareFromZip(zipWithPoisonedEntries(notes, { 'fw.dsp': image }));
    expect(pair.firmware).toEqual(image);
    const big = caught(() => qzFirmwareFromZip(zipWithPoisonedEntries({ 'huge.dsp': 16_000_000 }, {})));
    expect([big.code, big.message]).toEqual([
      'tooLarge',
      'Firmware file is too large (16000000 bytes > 163840); this is not a QZ firmware image',
    ]);
  });

  it('checks the size of a picked file before reading it', async () => {
    const unread = unreadFiles();
    for (const [name, size, message] of [
      ['fw.dsp', 163_841, 'Firmware file is too large (163841 bytes > 163840)'],
      ['fw.zip', 20_000_000, 'Firmware file is too large (20000000 bytes > 16777216)'],
      ['boot.btl', 1_000_000, 'Bootloader file is too large (1000000 bytes'],
    ] as const) {
      const error = await caughtAsync(() => qzFirmwareFromFile(unread.file(name, size)));
      expect(error.message).toContain(message);
    }
    expect(unread.reads()).toBe(0);
  });
});
