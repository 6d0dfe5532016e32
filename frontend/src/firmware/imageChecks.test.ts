import { describe, expect, it } from 'vitest';
import {
  DisplayFirmwareFileError,
  checkDisplayFirmwareImage,
  displayFirmwareFromFile,
  displayFirmwareFromZip,
  displayZipEntryScore,
} from './imageChecks';
import { caught, caughtAsync, file, zip, zipWithPoisonedEntries, unreadFiles } from './testing/zipFixtures';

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
  it('inflates only firmware entries, and none larger than the panel takes', () => {
    const notes = { 'notes.txt': 1000, 'docs/manual.pdf': 60 * 1024 };
    expect(
      displayFirmwareFromZip(zipWithPoisonedEntries(notes, { 'firmware.bin': new Uint8Array(64) })).firmware,
    ).toHaveLength(64);
    expect(caught(() => displayFirmwareFromZip(zipWithPoisonedEntries({ 'firmware.bin': 300_000 }, {}))).code).toBe(
      'too-large',
    );
  });

  it('checks the size of a picked file before reading it', async () => {
    const unread = unreadFiles();
    for (const [name, size, message] of [
      ['rc.bin', 237_569, 'Firmware image is too large (237569 > 237568)'],
      ['rc.zip', 20_000_000, 'Firmware image is too large (20000000 > 16777216)'],
    ] as const) {
      const error = await caughtAsync(() => displayFirmwareFromFile(unread.file(name, size)));
      expect(error.message).toContain(message);
    }
    expect(unread.reads()).toBe(0);
  });
});
