// @vitest-environment jsdom
/**
 * The compact remote firmware sheet on a fake catalogue: offline with a
 * cached manifest, a manifest error without one, the legacy dev list for an
 * internal channel without builds, a release that needs a newer app, a
 * bootloader-only cache entry, and USE downloading a release and handing it
 * back before the sheet closes; German channel names.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import type { CachedFirmwareEntry, RemoteFirmwareManifest } from '@/firmware';
import type { RemotePanelSource } from '@/devices/zuno/qz/firmware/remoteCatalogue';
import { RemoteFirmwareSheet } from './RemoteFirmwareSheet';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const manifest: RemoteFirmwareManifest = {
  schemaVersion: 1,
  models: {
    QZ_GRAND: {
      channels: {
        stable: [
          { version: '26.9.2', releasedAt: '2026-09-01', firmware: { url: 'a.dsp', size: 3000, sha256: 'aa' } },
          { version: '26.12.0', minGuiVersion: '99.0.0', firmware: { url: 'c.dsp', size: 3000, sha256: 'cc' } },
          {
            version: '26.10.1',
            protocolVersion: 7,
            bundle: { url: 'b.zip', size: 2048, sha256: 'bb' },
            notes: 'Faster boot',
          },
        ],
        dev: [{ version: '26.11.0-dev', firmware: { url: 'd.dsp', size: 10, sha256: 'dd' } }],
      },
    },
  },
};
const entry = (version: string, kind: CachedFirmwareEntry['kind'], model = 'QZ_GRAND'): CachedFirmwareEntry => ({
  model,
  channel: 'stable',
  version,
  kind,
  size: 3000,
  sha256: 'x',
  cachedAtEpochSecs: 1,
});

function fakeSource(over: Partial<RemotePanelSource> = {}) {
  const cached: CachedFirmwareEntry[] = [entry('26.9.2', 'firmware'), entry('26.8.0', 'bootloader')];
  const source: RemotePanelSource = {
    loadCachedManifest: async () => manifest,
    loadRemoteManifest: async () => {
      throw new Error('offline');
    },
    listCached: async () => [...cached, entry('1.0.0', 'firmware', 'MORE_X')],
    download: vi.fn(async (_m, model, channel, e, onProgress) => {
      onProgress('bundle', false);
      cached.push({ ...entry(e.version, 'bundle', model), channel });
      onProgress('bundle', true);
    }),
    loadCached: vi.fn(async (_model: string, _channel: string, version: string) => ({
      model: 'QZ_GRAND',
      channel: 'stable',
      version,
      firmware: new Uint8Array([1, 2]),
      bootloader: null,
    })),
    deleteCached: vi.fn(async () => undefined),
    ...over,
  };
  return source;
}

const sheet = (source: RemotePanelSource, onSelected = vi.fn(), onClose = vi.fn()) =>
  render(
    <RemoteFirmwareSheet
      open
      onClose={onClose}
      onSelected={onSelected}
      isFlashing={false}
      deviceName="QZ Grand"
      source={source}
    />,
  );

describe('the compact remote firmware sheet', () => {
  it('lists the cached manifest offline, marks what needs a newer app and offers only usable cache entries', async () => {
    sheet(fakeSource());
    await screen.findByText('OFFLINE · using cached manifest');
    expect(screen.queryByText(/Manifest error/)).toBeNull();
    await screen.findByText('Versions (3)');
    const cards = [...document.querySelectorAll('[data-version]')].map((n) => n.getAttribute('data-version'));
    expect(cards).toEqual(['26.12.0', '26.10.1', '26.9.2']);
    const newer = document.querySelector('[data-version="26.12.0"]') as HTMLElement;
    expect(within(newer).getByText(/Requires .* 99\.0\.0 or newer\./)).toBeTruthy();
    expect((within(newer).getByRole('button', { name: 'USE' }) as HTMLButtonElement).disabled).toBe(true);
    const bundled = document.querySelector('[data-version="26.10.1"]') as HTMLElement;
    expect(within(bundled).getByText('2.0 KB · proto 7')).toBeTruthy();
    expect(within(bundled).getByText('Faster boot')).toBeTruthy();
    await waitFor(() =>
      expect(
        within(document.querySelector('[data-version="26.9.2"]') as HTMLElement).getByText(/CACHED$/),
      ).toBeTruthy(),
    );
    // Cached QZ versions only; the bootloader-only one cannot be used.
    const usable = document.querySelector('[data-cached="26.9.2"]') as HTMLElement;
    const bootOnly = document.querySelector('[data-cached="26.8.0"]') as HTMLElement;
    expect(within(usable).getByRole('button', { name: 'USE' })).toBeTruthy();
    expect(within(bootOnly).queryByRole('button', { name: 'USE' })).toBeNull();
    expect(document.querySelector('[data-cached="1.0.0"]')).toBeNull();
    expect(within(usable).getByText('QZ GRAND · STABLE · 2.9 KB')).toBeTruthy();
  });

  it('shows the manifest error when there is no cached copy either', async () => {
    sheet(fakeSource({ loadCachedManifest: async () => null }));
    await screen.findByText('Manifest error: offline');
  });

  it('lists the legacy dev builds for the internal channel, with its note, in German too', async () => {
    await act(() => i18n.changeLanguage('de'));
    sheet(fakeSource());
    await screen.findByText('Versionen (3)');
    fireEvent.click(screen.getByRole('button', { name: 'INTERNAL' }));
    await screen.findByText('Es sind keine internen Builds veröffentlicht — angezeigt werden die alten Dev-Builds.');
    expect(screen.getByText('v26.11.0-dev')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'INTERNAL' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('downloads a release on USE, hands it to the page and closes', async () => {
    const source = fakeSource();
    const onSelected = vi.fn();
    const onClose = vi.fn();
    sheet(source, onSelected, onClose);
    await screen.findByText('Versions (3)');
    const card = document.querySelector('[data-version="26.10.1"]') as HTMLElement;
    fireEvent.click(within(card).getByRole('button', { name: 'USE' }));
    await waitFor(() => expect(onSelected).toHaveBeenCalledTimes(1));
    expect(source.download).toHaveBeenCalledWith(
      manifest,
      'QZ_GRAND',
      'stable',
      expect.objectContaining({ version: '26.10.1' }),
      expect.any(Function),
    );
    expect(onSelected.mock.calls[0][0]).toMatchObject({
      label: 'ZUNO_QZ_GRAND_v26.10.1.dsp',
      version: '26.10.1',
      channel: 'stable',
    });
    expect(onClose).toHaveBeenCalled();
    // A cached release is loaded, not downloaded again.
    const cachedCard = document.querySelector('[data-version="26.9.2"]') as HTMLElement;
    fireEvent.click(within(cachedCard).getByRole('button', { name: 'USE' }));
    await waitFor(() => expect(onSelected).toHaveBeenCalledTimes(2));
    expect(source.download).toHaveBeenCalledTimes(1);
  });
});
