/**
 * The page's release choices over a fake cache: the automatic choice with
 * and without a catalogue, GET LATEST with its two failures.
 */
import { describe, expect, it } from 'vitest';
import { chooseAutomatically, getLatestQzFirmware, NOTHING_PUBLISHED, refusedImageOf } from './latestFirmware';
import type { QzFirmwareSource } from './latestFirmware';
import type { LoadedQzFirmware } from './releases';
import { qzTestImage as qzImage } from '@/firmware/testing/images';

const release = (version: string, firmware = qzImage()): LoadedQzFirmware => ({
  model: 'QZ_GRAND',
  channel: 'stable',
  version,
  firmware,
  bootloader: null,
});

/** A catalogue of one published version and a cache that fills when asked. */
function fakeSource(opts: { catalogue: boolean; published: string | null; cached: boolean; image?: Uint8Array }) {
  const calls: string[] = [];
  let cached = opts.cached;
  const newer = (current?: string | null) =>
    opts.published !== null && (!current || opts.published.localeCompare(current, undefined, { numeric: true }) > 0);
  const source: QzFirmwareSource = {
    catalogueConfigured: () => opts.catalogue,
    async loadLatestFromCache(q) {
      calls.push('load');
      return cached && newer(q.currentVersion) ? release(opts.published!, opts.image) : null;
    },
    async ensureLatestCached(q) {
      calls.push('ensure');
      if (!newer(q.currentVersion)) return { status: q.currentVersion ? 'current' : 'none', source: 'remote' };
      const was = cached;
      cached = true;
      return { status: was ? 'cached' : 'downloaded', version: opts.published!, source: 'remote' };
    },
    async latestPublishedVersion() {
      calls.push('published');
      return opts.published;
    },
    async loadRequired() {
      return null;
    },
  };
  return { source, calls };
}

describe('automatic choice', () => {
  it.each([
    // catalogue, published, cached, installed, running download → result, calls
    [false, '26.10.0', true, '26.9.2', false, 'release 26.10.0', ['load']],
    [false, '26.10.0', false, '26.9.2', false, 'none', ['load']],
    [true, '26.10.0', false, '26.9.2', false, 'release 26.10.0', ['load', 'ensure', 'load']],
    [true, '26.10.0', false, '26.9.2', true, 'none', ['load', 'published']],
    [true, '26.10.0', false, '26.10.0', false, 'up-to-date 26.10.0', ['load', 'ensure', 'published']],
    [true, null, false, '26.9.2', false, 'none', ['load', 'ensure', 'published']],
    [true, '26.10.0', false, null, false, 'release 26.10.0', ['load', 'ensure', 'load']],
  ])(
    'catalogue %s, published %s, cached %s, installed %s, downloading %s → %s',
    async (catalogue, published, cached, installed, running, want, calls) => {
      const fake = fakeSource({ catalogue, published, cached });
      const choice = await chooseAutomatically(fake.source, 'QZ_GRAND', installed, () => running);
      const got =
        choice.kind === 'release'
          ? `release ${choice.release.version}`
          : choice.kind === 'up-to-date'
            ? `up-to-date ${choice.version}`
            : 'none';
      expect(got).toBe(want);
      expect(fake.calls).toEqual(calls);
      if (choice.kind === 'release') expect(choice.release.label).toBe('ZUNO_QZ_GRAND_v26.10.0.dsp');
    },
  );
});

describe('GET LATEST', () => {
  it('downloads and checks the newest release', async () => {
    const fake = fakeSource({ catalogue: true, published: '26.10.0', cached: false });
    const got = await getLatestQzFirmware(fake.source, null);
    expect(got.version).toBe('26.10.0');
    expect(fake.calls).toEqual(['ensure', 'load']);
  });

  it('fails when nothing is published', async () => {
    const fake = fakeSource({ catalogue: true, published: null, cached: false });
    await expect(getLatestQzFirmware(fake.source, null)).rejects.toThrow(NOTHING_PUBLISHED);
  });

  it('refuses an image that fails the firmware check', async () => {
    const fake = fakeSource({ catalogue: true, published: '26.10.0', cached: true, image: new Uint8Array(16) });
    const error = await getLatestQzFirmware(fake.source, null).catch((e: unknown) => e);
    expect(refusedImageOf(error)?.name).toBe('QzFirmwareFileError');
  });
});
