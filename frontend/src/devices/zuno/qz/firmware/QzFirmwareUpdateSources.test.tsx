// @vitest-environment jsdom
/**
 * The update page's image sources and its peer-host block, against the
 * simulated USB amplifier and a fake release cache: GET LATEST, the image
 * the firmware gate requires, the automatic cached choice, the remote
 * firmware panel, and another tuner blocking FLASH.
 */
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { SimulatedQzUsb } from '@/devices/zuno/qz/sim/simUsb';
import { HOST_CLIENT_BLE, HOST_CLIENT_USB } from '@/devices/zuno/qz/protocol/constants';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import type { QzFirmwareSource } from './latestFirmware';
import type { RemotePanelSource } from './RemoteFirmwarePanel';
import type { LoadedQzFirmware } from './releases';
import { qzTestImage } from '@/firmware/testing/images';
import { OPERATOR_FIRMWARE_MENU_KEY, type RemoteFirmwareManifest } from '@/firmware';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import { QZ_FLASH_TIMING, type QzFlashTiming } from './flashSteps';
import QzFirmwareUpdatePage from './QzFirmwareUpdatePage';

const FAST: QzFlashTiming = { ...QZ_FLASH_TIMING, settleMs: 1, scanIntervalMs: 20 };

let usb: SimulatedQzUsb;

const loaded = (version: string, firmware = qzTestImage()): LoadedQzFirmware => ({
  model: 'QZ_GRAND',
  channel: 'stable',
  version,
  firmware,
  bootloader: null,
});

/** A release cache that answers from fixed values and counts what it was asked. */
function source(over: Partial<QzFirmwareSource> = {}): QzFirmwareSource & { asked: string[] } {
  const asked: string[] = [];
  return {
    asked,
    catalogueConfigured: () => true,
    loadLatestFromCache: async () => (asked.push('cache'), null),
    ensureLatestCached: async () => (asked.push('ensure'), { status: 'none', source: 'remote' }),
    latestPublishedVersion: async () => null,
    loadRequired: async () => (asked.push('required'), null),
    ...over,
  };
}

function Where() {
  return <output data-testid="where">{useLocation().search}</output>;
}

function renderPage(props: Record<string, unknown>, entry = '/update') {
  return render(
    <MemoryRouter initialEntries={[entry]}>
      <Routes>
        <Route
          path="/update"
          element={
            <>
              <QzFirmwareUpdatePage service={usb} timing={FAST} {...props} />
              <Where />
            </>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  for (const level of ['info', 'warn', 'log', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
  usb = new SimulatedQzUsb({ random: seededRandom(5), rebootMs: 40 });
  setHostBridge(new FakeHostBridge('tool-update', {}));
});

afterEach(() => {
  cleanup();
  usb.dispose();
  setHostBridge(null);
  localStorage.clear();
  vi.restoreAllMocks();
});

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('GET LATEST', () => {
  it('is disabled with its reason when the build names no catalogue', async () => {
    const fake = source({ catalogueConfigured: () => false });
    renderPage({ firmwareSource: fake });
    await screen.findByText('DSP connected');
    expect(button('GET LATEST').disabled).toBe(true);
    expect(button('GET LATEST').title).toBe('No firmware catalogue is configured in this build.');
    // Without a catalogue the automatic choice reads only the cache.
    await waitFor(() => expect(fake.asked).toContain('cache'));
    expect(fake.asked).not.toContain('ensure');
  });

  it.each([
    ['a published release is selected', loaded('26.10.0'), null, 'ZUNO_QZ_GRAND_v26.10.0.dsp'],
    ['nothing published', null, null, 'Download failed: No firmware is published for this device.'],
    ['the catalogue fails', null, 'HTTP 503 fetching x', 'Download failed: HTTP 503 fetching x'],
    [
      'a refused image',
      loaded('26.10.0', new Uint8Array(3000)),
      null,
      'Download failed: This is not a QZ firmware image: the start of the file (its vector table) is invalid. Pick the .dsp file of a release.',
    ],
  ])('%s', async (_, release, failure, text) => {
    let asked = false;
    const fake = source({
      ensureLatestCached: async () => {
        if (failure) throw new Error(failure);
        asked = true;
        return { status: 'downloaded', source: 'remote' };
      },
      loadLatestFromCache: async () => (asked ? release : null),
    });
    renderPage({ firmwareSource: fake });
    await screen.findByText('DSP connected');
    fireEvent.click(button('GET LATEST'));
    expect(await screen.findByText(text)).toBeTruthy();
    if (text.startsWith('ZUNO_')) {
      expect(
        screen.getByText('Stable firmware v26.10.0 is already downloaded and can be flashed offline.'),
      ).toBeTruthy();
      await waitFor(() => expect(button('FLASH').disabled).toBe(false));
    }
  });
});

describe('image choice', () => {
  it('selects the required image for reason=update-required before the automatic choice looks', async () => {
    const fake = source({
      loadRequired: async (model) => {
        fake.asked.push(`required ${model}`);
        return loaded('26.10.0');
      },
    });
    renderPage({ firmwareSource: fake }, '/update?reason=update-required&model=QZ_GRAND');
    expect(await screen.findByText('ZUNO_QZ_GRAND_v26.10.0.dsp')).toBeTruthy();
    expect(
      screen.getByText('This app opens the amplifier only with firmware 26.10.0 or newer. The update is selected.'),
    ).toBeTruthy();
    expect(fake.asked[0]).toBe('required QZ_GRAND');
    expect(fake.asked).not.toContain('cache');
  });

  it('takes a cached release automatically once the device is seen', async () => {
    const fake = source({ loadLatestFromCache: async () => loaded('26.11.0') });
    renderPage({ firmwareSource: fake });
    expect(await screen.findByText('ZUNO_QZ_GRAND_v26.11.0.dsp')).toBeTruthy();
    expect(screen.getByText(/v26\.11\.0 is already downloaded/)).toBeTruthy();
  });
});

describe('remote firmware panel', () => {
  const manifest: RemoteFirmwareManifest = {
    schemaVersion: 1,
    models: {
      QZ_GRAND: {
        channels: {
          stable: [
            { version: '26.9.2', firmware: { url: 'a.dsp', size: 3000, sha256: 'aa' } },
            { version: '26.12.0', minGuiVersion: '99.0.0', firmware: { url: 'c.dsp', size: 3000, sha256: 'cc' } },
          ],
        },
      },
    },
  };

  it('opens once from remote=1 in operator mode, lists the cached manifest offline and hands a release to the page', async () => {
    localStorage.setItem(OPERATOR_FIRMWARE_MENU_KEY, '1');
    const panel: RemotePanelSource = {
      loadCachedManifest: async () => manifest,
      loadRemoteManifest: async () => {
        throw new Error('offline');
      },
      listCached: async () => [
        {
          model: 'QZ_GRAND',
          channel: 'stable',
          version: '26.9.2',
          kind: 'firmware',
          size: 3000,
          sha256: 'aa',
          cachedAtEpochSecs: 1,
        },
      ],
      download: vi.fn(),
      loadCached: async (_m, _c, version) => loaded(version),
      deleteCached: vi.fn(),
    };
    renderPage({ firmwareSource: source(), remoteSource: panel }, '/update?remote=1&reason=x');
    const dialog = await screen.findByRole('dialog', { name: 'Remote firmware' });
    expect(await screen.findByText('OFFLINE · using cached manifest')).toBeTruthy();
    expect(screen.queryByText(/Manifest error/)).toBeNull();
    // The release that needs a newer app cannot be downloaded.
    const newest = dialog.querySelector('[data-version="26.12.0"]')!;
    expect(newest.textContent).toContain('GUI UPDATE REQUIRED');
    expect((newest.querySelector('button') as HTMLButtonElement).disabled).toBe(true);
    const cachedRow = dialog.querySelector('[data-version="26.9.2"]')!;
    fireEvent.click([...cachedRow.querySelectorAll('button')].find((b) => b.textContent === 'USE')!);
    expect(await screen.findByText('ZUNO_QZ_GRAND_v26.9.2.dsp')).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Remote firmware' })).toBeNull();
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('?reason=x'));
  });

  it('stays closed outside operator mode', async () => {
    renderPage({ firmwareSource: source() }, '/update?remote=1');
    await screen.findByText('DSP connected');
    fireEvent.keyDown(window, { key: 'R', ctrlKey: true, shiftKey: true });
    expect(screen.queryByRole('dialog', { name: 'Remote firmware' })).toBeNull();
    expect(screen.queryByText('for remote firmware')).toBeNull();
  });
});

describe('another tuner', () => {
  it('blocks a start that races with a peer, keeps FLASH disabled until it leaves', async () => {
    renderPage({ firmwareSource: source({ loadLatestFromCache: async () => loaded('26.10.0') }) });
    await screen.findByText('ZUNO_QZ_GRAND_v26.10.0.dsp');
    await waitFor(() => expect(button('FLASH').disabled).toBe(false));
    // A phone connects over Bluetooth between the last look and the start.
    usb.device.setHostClients(HOST_CLIENT_USB | HOST_CLIENT_BLE);
    fireEvent.click(button('FLASH'));
    fireEvent.click(await screen.findByRole('button', { name: 'START UPDATE' }));
    const blocked = 'Another tuner is connected (Bluetooth). Firmware update is blocked until they disconnect.';
    await waitFor(() => expect(screen.getAllByText(blocked).length).toBeGreaterThan(0));
    expect(button('FLASH').disabled).toBe(true);
    expect(button('FLASH').title).toBe(blocked);
    expect(usb.events.some((e) => /bootloader|magic/i.test(e))).toBe(false);
    // The phone leaves: the next look finds no peer and FLASH comes back.
    usb.device.setHostClients(HOST_CLIENT_USB);
    await waitFor(() => expect(button('FLASH').disabled).toBe(false), { timeout: 8000 });
  }, 15000);
});
