// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { logoUploadSnapshot } from '@/devices/zuno/qz/remote/bootLogo';
import type { NorProgress } from '@/devices/zuno/qz/remote/rcClient';
import { dragCorner, fitOutput, moveCrop, squareCrop } from './CropDialog';
import { uploadPercent } from './LogoCard';
import { applyPanelNotice, isPanelBootloader, pullRateEntry, RcTab } from './RcTab';
import { groupsOnPanel } from './panelHooks';

vi.mock('@/firmware', () => ({ checkDisplayFirmware: async () => ({ status: 'current', version: '26.06.01' }) }));

afterEach(cleanup);

describe('RC tab rules', () => {
  it.each([
    ['5', 20],
    ['', 20],
    ['abc', 20],
    ['1234', 1230],
    ['99999', 2000],
    ['45', 50],
  ])('pull rate entry %j → %d', (text, value) => {
    expect(pullRateEntry(text)).toBe(value);
  });

  it.each([
    { rc: { fwVersion: 'BL1.2', caps: 0 }, bl: true },
    { rc: { fwVersion: '26.06.01', caps: 0x80000000 }, bl: true },
    { rc: { fwVersion: '26.06.01', caps: 0xffff }, bl: false },
  ])('$rc.fwVersion / $rc.caps → bootloader $bl', ({ rc, bl }) => {
    expect(isPanelBootloader(rc)).toBe(bl);
  });

  it('applies panel notices by their byte width', () => {
    const s = { brightness: 80, idleTimeoutSec: 30, encoderReverse: false, powerPullRateMs: 50 };
    expect(applyPanelNotice(s, 1, [42]).brightness).toBe(42);
    expect(applyPanelNotice(s, 2, [0x2c, 0x01]).idleTimeoutSec).toBe(300);
    expect(applyPanelNotice(s, 3, [1]).encoderReverse).toBe(true);
    expect(applyPanelNotice(s, 11, [0xe8, 0x03]).powerPullRateMs).toBe(1000);
    expect(applyPanelNotice(s, 11, [0xe8])).toBe(s);
    expect(applyPanelNotice(s, 99, [1])).toBe(s);
  });

  it.each<[NorProgress, number]>([
    [{ phase: 'erasing', bytesWritten: 0, totalBytes: 100 }, 0],
    [{ phase: 'writing', bytesWritten: 50, totalBytes: 100 }, 49],
    [{ phase: 'writing', bytesWritten: 100, totalBytes: 100 }, 98],
    [{ phase: 'verifying', bytesWritten: 100, totalBytes: 100 }, 99],
  ])('upload progress %o → %d %', (p, percent) => {
    expect(uploadPercent(p)).toBe(percent);
  });
});

describe('crop frame', () => {
  it('starts with the largest square and fits outputs into 240 × 240', () => {
    expect(squareCrop(400, 200)).toEqual({ x: 100, y: 0, w: 200, h: 200 });
    expect(fitOutput({ x: 0, y: 0, w: 400, h: 200 })).toEqual({ w: 240, h: 120 });
    expect(fitOutput({ x: 0, y: 0, w: 4, h: 8 })).toEqual({ w: 120, h: 240 });
  });

  it('moves within the picture and resizes by a corner to no less than 4 pixels', () => {
    const c = { x: 10, y: 10, w: 20, h: 20 };
    expect(moveCrop(c, 500, -500, 100, 100)).toEqual({ x: 80, y: 0, w: 20, h: 20 });
    expect(dragCorner(c, 2, 60, 40, 100, 100, null)).toEqual({ x: 10, y: 10, w: 50, h: 30 });
    expect(dragCorner(c, 0, 29, 29, 100, 100, null)).toEqual({ x: 26, y: 26, w: 4, h: 4 });
    expect(dragCorner(c, 2, 60, 90, 100, 100, 1)).toEqual({ x: 10, y: 10, w: 50, h: 50 });
  });
});

/** A QZ engine as the RC tab reads it, with a panel client under the test's control. */
function fakeEngine(rc: { connected: boolean; fwVersion: string; caps: number }, client: object) {
  return {
    getState: () => ({ rc, speakerGroupConfig: [] }),
    getController: () => ({ rc: client }),
    on: () => () => undefined,
    isBle: false,
    queue: { runExclusiveBulkTransfer: (_label: string, work: () => Promise<unknown>) => work() },
  } as unknown as DSP;
}

describe('RC tab on a panel', () => {
  it('shows only the bootloader and firmware cards for a panel in its bootloader', async () => {
    const client = { isDisposed: false, getAllSettings: vi.fn(), onSettingsChanged: vi.fn(() => () => undefined) };
    const engine = fakeEngine({ connected: true, fwVersion: 'BL1.2', caps: 4 }, client);
    const { container } = render(
      <MemoryRouter>
        <RcTab engine={engine} />
      </MemoryRouter>,
    );
    await screen.findByText('The display is in bootloader mode. Flash a firmware to recover it.');
    const cards = [...container.querySelectorAll('[data-card]')].map((c) => c.getAttribute('data-card'));
    expect(cards).toEqual(['rc-panel', 'rc-firmware']);
    expect(screen.getByText('RC panel — bootloader')).toBeTruthy();
    expect(client.getAllSettings).not.toHaveBeenCalled();
  });

  it('turning touch gestures off disables TOUCH MUTE without changing it, and leaving aborts a logo upload', async () => {
    let signal: AbortSignal | undefined;
    const client = {
      isDisposed: false,
      getAllSettings: async () => ({
        brightness: 80,
        idleTimeoutSec: 30,
        encoderReverse: false,
        touchEnabled: true,
        touchMuteEnabled: true,
        clickMuteEnabled: false,
      }),
      onSettingsChanged: () => () => undefined,
      set: vi.fn(async (_name: string, value: unknown) => value),
      getArcConfig: async () => Uint8Array.of(0, 0, 1, 1, 1, 0, 0),
      getNorInfo: async () => ({
        ready: true,
        busy: false,
        layoutVersion: 1,
        jedecId: '',
        sections: [{ id: 2, formatVersion: 1, size: 500, crc16: 0 }],
      }),
      uploadNorSection: (_s: number, _b: Uint8Array, o: { signal: AbortSignal }) =>
        new Promise((_, reject) => {
          signal = o.signal;
          o.signal.addEventListener('abort', () =>
            reject(Object.assign(new Error('RC command cancelled'), { name: 'AbortError' })),
          );
        }),
    };
    const engine = fakeEngine({ connected: true, fwVersion: '26.06.01', caps: 0xffff }, client);
    const view = render(
      <MemoryRouter>
        <RcTab engine={engine} />
      </MemoryRouter>,
    );
    const touchMute = () => view.container.querySelector('[data-rc="touchMuteEnabled"] button') as HTMLButtonElement;
    await waitFor(() => expect(touchMute().disabled).toBe(false));
    const touchOff = view.container.querySelectorAll('[data-rc="touchEnabled"] button')[1];
    await act(async () => void fireEvent.click(touchOff));
    expect(client.set).toHaveBeenCalledWith('TouchEnabled', false);
    expect(touchMute().disabled).toBe(true);
    expect(touchMute().getAttribute('aria-pressed')).toBe('true');

    // Reset to the ZUNO logo, then leave the tab while it uploads.
    const logoButtons = await waitFor(() => {
      const b = screen.getByRole('button', { name: 'ZUNO LOGO' }) as HTMLButtonElement;
      expect(b.disabled).toBe(false);
      return b;
    });
    fireEvent.click(logoButtons);
    fireEvent.click(await screen.findByRole('button', { name: 'RESET LOGO' }));
    await waitFor(() => expect(signal).toBeDefined());
    view.unmount();
    expect(signal!.aborted).toBe(true);
    await waitFor(() => expect(logoUploadSnapshot(engine).stop?.reason).toBe('cancelled'));
    expect(logoUploadSnapshot(engine).stop?.restoresDefault).toBe(true);
  });

  it('a panel lost during an upload stops it as link lost and says so until OK', async () => {
    const rc = { connected: true, fwVersion: '26.06.01', caps: 0xffff };
    const client = {
      isDisposed: false,
      getAllSettings: async () => ({ brightness: 80, idleTimeoutSec: 30, encoderReverse: false }),
      onSettingsChanged: () => () => undefined,
      getArcConfig: async () => Uint8Array.of(),
      getNorInfo: async () => ({
        ready: true,
        busy: false,
        layoutVersion: 1,
        jedecId: '',
        sections: [{ id: 2, formatVersion: 1, size: 500, crc16: 0 }],
      }),
      uploadNorSection: (_s: number, _b: Uint8Array, o: { signal: AbortSignal }) =>
        new Promise((_, reject) => o.signal.addEventListener('abort', () => reject(new Error('RC command cancelled')))),
    };
    const engine = fakeEngine(rc, client);
    const tree = () => (
      <MemoryRouter>
        <RcTab engine={engine} />
      </MemoryRouter>
    );
    const view = render(tree());
    const reset = await waitFor(() => {
      const b = screen.getByRole('button', { name: 'ZUNO LOGO' }) as HTMLButtonElement;
      expect(b.disabled).toBe(false);
      return b;
    });
    fireEvent.click(reset);
    fireEvent.click(await screen.findByRole('button', { name: 'RESET LOGO' }));
    await waitFor(() => expect(logoUploadSnapshot(engine).uploading).toBe(true));
    rc.connected = false;
    view.rerender(tree());
    await waitFor(() => expect(logoUploadSnapshot(engine).stop?.reason).toBe('linkLost'));
    await screen.findByText(/The connection to the panel was lost during the startup-logo upload\./);
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(screen.queryByText(/connection to the panel was lost/)).toBeNull();
  });
});

describe('speaker groups on the panel', () => {
  it('are the groups whose configuration byte has flag value 2, as the amplifier stores "ON RC"', () => {
    // Group 0 shown, 1 carries another flag only, 2 both, 3 none.
    expect(groupsOnPanel([0x02, 0x04, 0x06, 0x00, 0x03]).map((g) => g.id)).toEqual([0, 2, 4]);
  });
});
