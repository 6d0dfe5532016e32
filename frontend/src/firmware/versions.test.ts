import { describe, expect, it } from 'vitest';
import { compareVersions } from '@/catalog';
import {
  compareDottedVersion,
  compareFirmwareVersion,
  dottedToMcuVersion,
  firmwareChannelLabel,
  firmwareVersions,
  mcuVersionToDotted,
  normalizeFirmwareChannel,
  normalizeRcFirmwareVersion,
  sortVersions,
} from './versions';

describe('compareDottedVersion', () => {
  it.each([
    ['26.10.0', '26.9.9', 1],
    ['26.9.2', '26.9.2', 0],
    ['1.2', '1.2.0', 0],
    ['26.9.1', '26.9.2', -1],
    ['26.9.2-rc1', '26.9.2', 0],
    ['x.1', '0.1', 0],
    ['100.0.0', '99.99.99', 1],
  ])('%s vs %s', (a, b, sign) => {
    expect(Math.sign(compareDottedVersion(a, b))).toBe(sign);
  });

  it('is the catalogue comparison, kept in one place', () => {
    expect(compareDottedVersion).toBe(compareVersions);
  });

  it('sorts ascending and keeps the order of equal versions', () => {
    const entries = [
      { version: '26.10.0', tag: 'a' },
      { version: '26.9.2', tag: 'b' },
      { version: '26.9.2.0', tag: 'c' },
      { version: '1.0', tag: 'd' },
    ];
    expect(sortVersions(entries).map((e) => e.tag)).toEqual(['d', 'b', 'c', 'a']);
    expect(entries[0].tag).toBe('a');
  });
});

describe('firmware version functions', () => {
  it('compares to -1, 0 or 1 and treats a missing version as equal', () => {
    expect(compareFirmwareVersion('26.10.0', '26.9.9')).toBe(1);
    expect(compareFirmwareVersion('26.9.1', '26.9.2')).toBe(-1);
    expect(compareFirmwareVersion('', '26.9.2')).toBe(0);
    expect(compareFirmwareVersion('26.9.2', null)).toBe(0);
    expect(firmwareVersions.compareFirmwareVersion).toBe(compareFirmwareVersion);
  });

  it.each([
    ['v26.09.03', '26.9.3'],
    ['000100', '0.1.0'],
    ['26.9.3', null],
    ['BL260903', null],
    ['', null],
    [null, null],
    ['RC 26-10-02 build', '26.10.2'],
    ['2609031', null],
  ])('normalises the panel version %s', (text, expected) => {
    expect(normalizeRcFirmwareVersion(text)).toBe(expected);
  });
});

describe('MCU version byte', () => {
  it.each([
    [123, '12.3.0'],
    [7, '0.7.0'],
    [0, '0.0.0'],
    [255, '25.5.0'],
    [256, null],
    [1.5, null],
    [-1, null],
    ['12', null],
  ])('byte %s gives %s', (byte, dotted) => {
    expect(mcuVersionToDotted(byte)).toBe(dotted);
  });

  it.each([
    ['25.5.9', 255],
    ['12.3', 123],
    [' 0.7.0 ', 7],
    ['25.6', null],
    ['3.10', null],
    ['3', null],
    ['a.1', null],
    ['-1.2', null],
  ])('dotted %s gives %s', (text, byte) => {
    expect(dottedToMcuVersion(text)).toBe(byte);
  });
});

describe('release channels', () => {
  it.each([
    [' Beta ', 'beta', 'Beta'],
    ['INTERNAL', 'internal', 'Internal'],
    ['dev', 'internal', 'Internal'],
    ['stable', 'stable', 'Stable'],
    ['nightly', 'stable', 'Stable'],
    [undefined, 'stable', 'Stable'],
  ])('%s is %s', (text, channel, label) => {
    expect(normalizeFirmwareChannel(text)).toBe(channel);
    expect(firmwareChannelLabel(normalizeFirmwareChannel(text))).toBe(label);
  });
});
