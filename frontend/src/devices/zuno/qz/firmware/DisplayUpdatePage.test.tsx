// @vitest-environment jsdom
/**
 * The display update page inside the window frame every session window has,
 * flashing the simulated panel behind the simulated amplifier: a whole update
 * with window closes refused while it runs, a cut transfer, a panel that never
 * answers, a refused image, a cancel at every step, and the German texts.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import { RootFrame } from '@/desktop/RootFrame';
import { SimRcPanel } from '@/devices/zuno/qz/sim/simPanel';
import { RcOtaSubCmd } from '@/devices/zuno/qz/protocol/constants';
import { decodeNotification } from '@/devices/zuno/qz/protocol/notifications';
import { NtfCmd } from '@/devices/zuno/qz/protocol/constants';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { quietWireTimers, type QuietWireTimers } from '@/devices/zuno/qz/testing/quietWireTimers';
import { DISPLAY_OTA_TIMING, DisplayOtaClient } from '@/devices/zuno/qz/remote/displayOta';
import DisplayUpdatePage, { runEnd, type DisplayUpdateEngine } from './DisplayUpdatePage';
import CompactDisplayUpdatePage from '@/devices/zuno/qz/compact/CompactDisplayUpdatePage';
import { flashLockHeld } from '@/compact';

const FAST = { ...DISPLAY_OTA_TIMING, replyMs: 60, beginMs: 100, commitMs: 100, enterBlPauseMs: 5 };

let rig: QzRig;
let panel: SimRcPanel;
let ota: DisplayOtaClient;
let deadlines: QuietWireTimers;
let bridge: FakeHostBridge;
let criticalOpen: number;
let bulkActive: number;
let wireDelayMs: number;

const bytes = (n: number): Uint8Array<ArrayBuffer> => Uint8Array.from({ length: n }, (_, i) => (i * 11 + 5) & 0xff);
function file(name: string, data: Uint8Array<ArrayBuffer>): File {
  // jsdom's File has no arrayBuffer().
  return Object.assign(new File([data], name), { arrayBuffer: async () => data.slice().buffer });
}

/** The QZ engine as the page reads it: the amplifier's link held by the rig, the panel's state record decoded. */
function engine(connected = true): DisplayUpdateEngine {
  return {
    getState: () => {
      const rc = decodeNotification(NtfCmd.RCState, Uint8Array.from(panel.stateRecord())) as unknown as {
        connected: boolean;
        fwVersion: string;
        caps: number;
      };
      return { connected, rc: { connected: rc.connected, fwVersion: rc.fwVersion, caps: rc.caps } };
    },
    getController: () => ({ displayOta: ota }),
    on: () => () => undefined,
    queue: {
      runExclusiveBulkTransfer: async (_label, work) => {
        bulkActive++;
        try {
          return await work();
        } finally {
          bulkActive--;
        }
      },
    },
  };
}

beforeEach(async () => {
  for (const level of ['info', 'warn', 'log', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
  panel = new SimRcPanel();
  rig = await openQzRig({ panel });
  wireDelayMs = 0;
  const raw = rig.proto.sendRaw.bind(rig.proto);
  rig.proto.sendRaw = async (b) => {
    if (wireDelayMs > 0) await new Promise((r) => setTimeout(r, wireDelayMs));
    return raw(b);
  };
  // The short deadlines pass only for a message the panel leaves unanswered.
  deadlines = quietWireTimers(rig, panel);
  ota = new DisplayOtaClient(rig.proto, deadlines, FAST);
  criticalOpen = 0;
  bulkActive = 0;
  bridge = new FakeHostBridge('session-display-1', {
    begin_critical_operation: () => {
      criticalOpen++;
      return null;
    },
    end_critical_operation: () => {
      criticalOpen--;
      return null;
    },
  });
  setHostBridge(bridge);
});

afterEach(async () => {
  cleanup();
  ota.dispose();
  deadlines.dispose();
  await closeQzRig(rig);
  setHostBridge(null);
  await i18n.changeLanguage('en');
  vi.restoreAllMocks();
});

function renderPage(eng: DisplayUpdateEngine = engine()) {
  return render(
    <MemoryRouter initialEntries={['/display-update']}>
      <RootFrame>
        <Routes>
          <Route path="/display-update" element={<DisplayUpdatePage engine={eng} loadCached={async () => null} />} />
          <Route path="/app" element={<p>app page</p>} />
        </Routes>
      </RootFrame>
    </MemoryRouter>,
  );
}

async function pick(name: string, data: Uint8Array<ArrayBuffer>) {
  fireEvent.change(screen.getByTestId('display-file'), { target: { files: [file(name, data)] } });
}

async function startFlash(flashLabel = 'FLASH DISPLAY', yesLabel = 'YES, FLASH') {
  const flash = screen.getByRole('button', { name: flashLabel });
  await waitFor(() => expect((flash as HTMLButtonElement).disabled).toBe(false));
  fireEvent.click(flash);
  fireEvent.click(await screen.findByRole('button', { name: yesLabel }));
}

describe('display update page', () => {
  it('flashes the panel; window closes while it runs are refused, a second one too', async () => {
    wireDelayMs = 3;
    renderPage();
    expect(screen.getByTestId('display-amp').textContent).toBe('Amp connected');
    expect(screen.getByTestId('display-panel').textContent).toBe('Display firmware: v26.6.1');
    await pick('ZUNO_RC_26.10.0.bin', bytes(4000));
    expect((await screen.findByTestId('display-image')).textContent).toBe('ZUNO_RC_26.10.0.bin · 3.9 KB');
    await startFlash();
    await screen.findByText('Flashing display...', {}, { timeout: 5000 });
    await waitFor(() => expect(criticalOpen).toBe(1));
    expect(bulkActive).toBe(1);
    await waitFor(() => expect(bridge.listenerCount('window:close-requested')).toBeGreaterThan(0));
    act(() => bridge.pushEvent('window:close-requested', {}));
    expect(await screen.findByText(/A display update is running/)).toBeTruthy();
    act(() => bridge.pushEvent('window:close-requested', {}));
    await new Promise((r) => setTimeout(r, 30));
    expect(bridge.calls.some((c) => /destroy|close/.test(c.command))).toBe(false);
    expect((screen.getByRole('button', { name: 'BACK' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'SELECT FILE' }) as HTMLButtonElement).disabled).toBe(true);

    await screen.findByText('Display firmware updated', {}, { timeout: 20000 });
    expect(Array.from(panel.installedImage ?? [])).toEqual(Array.from(bytes(4000)));
    await waitFor(() => expect(criticalOpen).toBe(0));
    expect(bulkActive).toBe(0);
    // Once it has finished the window may close again: the frame's guard goes on to destroy it.
    act(() => bridge.pushEvent('window:close-requested', {}));
    await waitFor(() => expect(bridge.calls.some((c) => /destroy/.test(c.command))).toBe(true));
  }, 30000);

  it('a transfer cut off half-way says the display waits in its bootloader; flashing again recovers it', async () => {
    panel.otaFaults = { silentFromChunk: 3 };
    renderPage();
    await pick('rc.bin', bytes(400));
    await startFlash();
    await screen.findByText('Display update failed', {}, { timeout: 10000 });
    expect(screen.getByText(/^sub=0x02 seq=0x[0-9a-f]+ timeout after 60ms$/)).toBeTruthy();
    expect(screen.getByText(/The transfer was interrupted/)).toBeTruthy();
    expect(panel.displayMode).toBe('bootloader');
    await waitFor(() => expect(criticalOpen).toBe(0));
    expect(screen.getByTestId('display-panel').textContent).toBe('The display waits in its bootloader.');
    panel.otaFaults = {};
    await startFlash();
    await screen.findByText('Display firmware updated', {}, { timeout: 10000 });
    expect(panel.displayMode).toBe('application');
  }, 30000);

  it('a panel that never answers, and an image the panel refuses, end in a stated state', async () => {
    panel.otaFaults = { silent: true };
    renderPage();
    await pick('rc.bin', bytes(80));
    await startFlash();
    await screen.findByText('Display update failed', {}, { timeout: 10000 });
    expect(screen.getByText(/The display did not answer/)).toBeTruthy();
    panel.otaFaults = { corruptChunk: 1 };
    await startFlash();
    await screen.findByText('COMMIT failed: CrcMismatch (0x04)', {}, { timeout: 10000 });
    expect(screen.getByText(/The display refused the image/)).toBeTruthy();
  }, 30000);

  it('refuses a bad file by its reason and needs a connected amp', async () => {
    renderPage(engine(false));
    expect(screen.getByTestId('display-amp').textContent).toBe('Amp not connected — connect the QZ amp first');
    await pick('rc.bin', bytes(41));
    expect(await screen.findByText('Firmware size is odd — rebuild with an even length')).toBeTruthy();
    await pick('rc.hex', bytes(40));
    expect(await screen.findByText('Only .bin or .zip files are supported')).toBeTruthy();
    await pick('rc.bin', bytes(40));
    await screen.findByTestId('display-image');
    expect((screen.getByRole('button', { name: 'FLASH DISPLAY' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('cancels at every step: in the question, while entering the bootloader, while flashing', async () => {
    renderPage();
    await pick('rc.bin', bytes(4000));
    // The question: nothing is sent.
    await screen.findByTestId('display-image');
    fireEvent.click(screen.getByRole('button', { name: 'FLASH DISPLAY' }));
    await screen.findByText('Update display firmware?');
    fireEvent.click(screen.getByText('CANCEL', { selector: 'button' }));
    expect(screen.queryByText('Update display firmware?')).toBeNull();
    expect(panel.otaLog).toEqual([]);

    // Entering the bootloader: the panel is slow to answer; the cancel stops before Begin.
    wireDelayMs = 40;
    await startFlash();
    await screen.findByText('Entering display bootloader...');
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    await screen.findByText('Display update cancelled', {}, { timeout: 5000 });
    expect(panel.otaLog).not.toContain(RcOtaSubCmd.Begin);
    // The window's critical operation ends with the render that shows the end.
    await waitFor(() => expect(criticalOpen).toBe(0));

    // Flashing: the cancel sends Abort and states the bootloader.
    wireDelayMs = 2;
    await startFlash();
    await screen.findByText('Flashing display...', {}, { timeout: 5000 });
    await waitFor(() => expect(panel.otaLog.filter((s) => s === RcOtaSubCmd.Data).length).toBeGreaterThan(3));
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    await screen.findByText('Display update cancelled', {}, { timeout: 5000 });
    expect(screen.getByText(/waits in its bootloader without a working firmware/)).toBeTruthy();
    expect(panel.otaLog.at(-1)).toBe(RcOtaSubCmd.Abort);
    expect(panel.installedImage).toBeNull();
    await waitFor(() => expect(criticalOpen).toBe(0));
    expect(bulkActive).toBe(0);
  }, 30000);

  it('runs in German', async () => {
    await i18n.changeLanguage('de');
    renderPage();
    expect(screen.getByTestId('display-amp').textContent).toBe('Verstärker verbunden');
    await pick('rc.bin', bytes(80));
    await startFlash('DISPLAY FLASHEN', 'JA, FLASHEN');
    await screen.findByText('Display-Firmware aktualisiert', {}, { timeout: 10000 });
  });
});

describe('the compact display update page in the window frame', () => {
  function renderCompact(eng: DisplayUpdateEngine = engine()) {
    return render(
      <MemoryRouter initialEntries={['/display-update']}>
        <RootFrame>
          <Routes>
            <Route path="/display-update" element={<CompactDisplayUpdatePage engine={eng} />} />
            <Route path="/rc" element={<p>rc page</p>} />
          </Routes>
        </RootFrame>
      </MemoryRouter>,
    );
  }
  const pickCompact = (name: string, data: Uint8Array<ArrayBuffer>) =>
    fireEvent.change(document.querySelector('input[data-display-file]')!, { target: { files: [file(name, data)] } });

  it('holds the flash lock and refuses window closes while it flashes, a second close too', async () => {
    wireDelayMs = 3;
    renderCompact();
    expect(screen.getByText('Firmware 26.6.1')).toBeTruthy();
    expect(screen.getByText('Pick a display firmware file or get the latest first.')).toBeTruthy();
    pickCompact('ZUNO_RC_26.10.0.bin', bytes(4000));
    await screen.findByText('ZUNO_RC_26.10.0.bin');
    expect(screen.getByText('3.9 KB')).toBeTruthy();
    await startFlash();
    await screen.findByText('Flashing display...', {}, { timeout: 5000 });
    // The page takes the lock and the window's critical operation with the render that shows the run.
    await waitFor(() => expect(flashLockHeld()).toBe(true));
    await waitFor(() => expect(criticalOpen).toBe(1));
    expect(bulkActive).toBe(1);
    // No way back while it runs: the nav's back button is gone, BACK is disabled.
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    expect((screen.getByRole('button', { name: 'BACK' }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(bridge.listenerCount('window:close-requested')).toBeGreaterThan(0));
    act(() => bridge.pushEvent('window:close-requested', {}));
    expect(await screen.findByText(/A display update is running/)).toBeTruthy();
    act(() => bridge.pushEvent('window:close-requested', {}));
    await new Promise((r) => setTimeout(r, 30));
    expect(bridge.calls.some((c) => /destroy|close/.test(c.command))).toBe(false);

    await screen.findByText('Display firmware updated', {}, { timeout: 20000 });
    expect(screen.getByText('100 %')).toBeTruthy();
    expect(Array.from(panel.installedImage ?? [])).toEqual(Array.from(bytes(4000)));
    await waitFor(() => expect([criticalOpen, flashLockHeld()]).toEqual([0, false]));
    act(() => bridge.pushEvent('window:close-requested', {}));
    await waitFor(() => expect(bridge.calls.some((c) => /destroy/.test(c.command))).toBe(true));
  }, 30000);

  it('cancels in the question, while entering the bootloader and while flashing; a panel already in its bootloader gets no enter command', async () => {
    renderCompact();
    pickCompact('rc.bin', bytes(4000));
    await screen.findByText('rc.bin');
    fireEvent.click(screen.getByRole('button', { name: 'FLASH DISPLAY' }));
    await screen.findByText('Update display firmware?');
    fireEvent.click(screen.getByText('CANCEL', { selector: 'button' }));
    expect(screen.queryByText('Update display firmware?')).toBeNull();
    expect(panel.otaLog).toEqual([]);

    wireDelayMs = 40;
    await startFlash();
    await screen.findByText('Entering display bootloader...');
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    await screen.findByText('Display update cancelled', {}, { timeout: 5000 });
    expect(panel.otaLog).not.toContain(RcOtaSubCmd.Begin);
    await waitFor(() => expect([criticalOpen, flashLockHeld()]).toEqual([0, false]));

    wireDelayMs = 2;
    await startFlash();
    await screen.findByText('Flashing display...', {}, { timeout: 5000 });
    await waitFor(() => expect(panel.otaLog.filter((s) => s === RcOtaSubCmd.Data).length).toBeGreaterThan(3));
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    await screen.findByText('Display update cancelled', {}, { timeout: 5000 });
    expect(screen.getByText(/waits in its bootloader without a working firmware/)).toBeTruthy();
    expect(panel.displayMode).toBe('bootloader');
    expect(panel.installedImage).toBeNull();
    // The image stays chosen: flashing again finds the bootloader by its ping.
    panel.otaLog.length = 0;
    await startFlash();
    await screen.findByText('Display firmware updated', {}, { timeout: 20000 });
    expect(panel.otaLog).not.toContain(RcOtaSubCmd.EnterBl);
    expect(panel.displayMode).toBe('application');
    expect(bulkActive).toBe(0);
  }, 40000);

  it('runs in German and refuses an odd image before anything is sent', async () => {
    await i18n.changeLanguage('de');
    renderCompact(engine(false));
    expect(screen.getByText('Verstärker nicht verbunden')).toBeTruthy();
    expect(screen.getByText('Verbinden Sie zuerst den Verstärker — das Display wird über ihn geflasht.')).toBeTruthy();
    pickCompact('rc.bin', bytes(41));
    expect(await screen.findByText('Die Firmware-Größe ist ungerade — mit gerader Länge neu erstellen')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'DISPLAY FLASHEN' }) as HTMLButtonElement).disabled).toBe(true);
    expect(panel.otaLog).toEqual([]);
  });
});

describe('the state a run leaves the display in', () => {
  const abort = Object.assign(new Error('x'), { name: 'AbortError' });
  it.each([
    { error: abort, at: { inBootloader: false, written: false }, key: 'app.displayUpdate.state.unchanged' },
    { error: abort, at: { inBootloader: true, written: false }, key: 'app.displayUpdate.state.unchangedInBootloader' },
    { error: abort, at: { inBootloader: true, written: true }, key: 'app.displayUpdate.state.cancelledInBootloader' },
    {
      error: new Error('sub=0x10 seq=0x01 timeout after 2500ms'),
      at: { inBootloader: false, written: false },
      key: 'app.displayUpdate.state.noAnswer',
    },
  ])('$key', ({ error, at, key }) => {
    expect(runEnd(error, at).stateKey).toBe(key);
  });
});
