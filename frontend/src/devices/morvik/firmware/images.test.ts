import { describe, expect, it } from 'vitest';
import { caught, caughtAsync, file, zip, zipWithPoisonedEntries, unreadFiles } from '@/firmware/testing/images';
import {
  MorvikFirmwareFileError,
  checkMorvikFirmwareImage,
  morvikFirmwareFromFile,
  morvikFirmwareFromZip,
} from './images';

describe('bounded intake', () => {
  it('inflates only firmware entries, and none larger than the family takes', () => {
    const notes = { 'notes.txt': 1000, 'docs/manual.pdf': 60 * 1024 };
    expect(morvikFirmwareFromZip(zipWithPoisonedEntries(notes, { 'm.bin': new Uint8Array(256) }))).toHaveLength(256);
    expect(caught(() => morvikFirmwareFromZip(zipWithPoisonedEntries({ 'm.rom': 9_000_000 }, {}))).message).toBe(
      'Morvik firmware file is too large (9000000 B > 8388608 B).',
    );
  });

  it('checks the size of a picked file before reading it', async () => {
    const unread = unreadFiles();
    const error = await caughtAsync(() => morvikFirmwareFromFile(unread.file('mcu.bin', 20_000_000)));
    expect(error.message).toContain('Morvik firmware file is too large (20000000 B > 16777216 B).');
    expect(unread.reads()).toBe(0);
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
