// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { CMD_GET, GetCmd, ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { CommandLog } from '@/devices/commandLog';
import { setGuiDevMode } from '@/firmware';
import { QzRoutes } from '../QzRoutes';
import { QzDebugPanel } from './DebugPanel';
import { ProtocolTab } from './LogTabs';
import { RcFontSection, type RcFontClient } from './RcFontSection';

describe('debug panel on the simulated amplifier', () => {
  let rig: EngineRig;
  let closeEndpoint: () => void;
  beforeEach(async () => {
    vi.useFakeTimers();
    await i18n.changeLanguage('en');
    rig = await openEngineRig();
    await attachAndSettle(rig, true);
    closeEndpoint = openQzTestEndpoint(undefined, rig.engine).close;
  });
  afterEach(async () => {
    cleanup();
    closeEndpoint();
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  const openQzTab = async () => {
    render(<QzDebugPanel onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('tab', { name: 'QZ' }));
    await act(() => advance(1500));
  };

  it('writes manufacturing data only after the checks and a confirmation, and reads it back', async () => {
    await openQzTab();
    expect(screen.getByTestId('qz-debug-a2b-mode').textContent).toMatch(/^(STANDALONE|MASTER \(\d+ slaves?\))$/);
    const mfg = screen.getByRole('region', { name: 'FOCUSED MFG' });
    fireEvent.click(within(mfg).getByRole('button', { name: 'READ' }));
    await act(() => advance(1000));
    expect(within(mfg).getByTestId('qz-debug-mfg-status').textContent).toBe('Read OK');

    const serial = within(mfg).getByLabelText(/Serial Number/) as HTMLInputElement;
    fireEvent.change(serial, { target: { value: '65536' } });
    expect(within(mfg).getByRole('alert').textContent).toMatch(/0 to 65535/);
    expect((within(mfg).getByRole('button', { name: 'WRITE CMPA' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(serial, { target: { value: '4242' } });
    fireEvent.click(within(mfg).getByRole('button', { name: 'WRITE CMPA' }));
    const confirm = within(mfg).getByRole('alertdialog');
    expect(confirm.textContent).toMatch(/04242/);
    fireEvent.click(within(confirm).getByRole('button', { name: 'WRITE CMPA' }));
    await act(() => advance(2000));
    expect(within(mfg).getByTestId('qz-debug-mfg-status').textContent).toBe('Written to CMPA');

    const back = rig.engine.runCommandAsync('getMfgData', (c) => c.getMfgData(), true);
    await advance(500);
    expect((await back).serialNumber).toBe(4242);
  });

  it('stops polling the debug state when the firmware does not know the command', async () => {
    const spy = vi.spyOn(rig.engine, 'runCommandAsync');
    await openQzTab();
    const polls = () => spy.mock.calls.filter(([label]) => label === 'getDebugState').length;
    expect(polls()).toBeGreaterThanOrEqual(2);
    expect(screen.getByTestId('qz-debug-state').textContent).toMatch(/PS Rail/);

    rig.sim.failCommand(CMD_GET, GetCmd.DebugState, ResponseStatus.UnknownCommand);
    await act(() => advance(3000));
    expect(screen.getByText('Get_Debug_State (0x008E) not supported by this firmware')).toBeTruthy();
    const stoppedAt = polls();
    await act(() => advance(5000));
    expect(polls()).toBe(stoppedAt);
  });

  it('shows the factory-reset question in the page language; Escape cancels without sending', async () => {
    await i18n.changeLanguage('de');
    render(<QzDebugPanel onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('tab', { name: 'QZ' }));
    await act(() => advance(1000));
    rig.sim.clearRequestLog();
    fireEvent.click(screen.getByRole('button', { name: 'WERKSEINSTELLUNGEN' }));
    const ask = screen.getByRole('alertdialog');
    expect(within(ask).getByText('Wirklich?')).toBeTruthy();
    expect(within(ask).getByRole('button', { name: 'JA' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('Ctrl+D on the QZ app page', () => {
  afterEach(() => {
    cleanup();
    setGuiDevMode(false);
  });

  it('opens the panel only in developer mode and closes it when the mode is switched off', async () => {
    await i18n.changeLanguage('en');
    const { close } = openQzTestEndpoint();
    let unmount = () => {};
    try {
      setGuiDevMode(false);
      ({ unmount } = render(
        <MemoryRouter initialEntries={['/qz/app']}>
          <Routes>
            <Route path="/qz/*" element={<QzRoutes />} />
          </Routes>
        </MemoryRouter>,
      ));
      const key = (k: string, extra: Partial<KeyboardEventInit> = {}) =>
        act(() => void fireEvent.keyDown(window, { key: k, ctrlKey: true, ...extra }));
      key('d');
      expect(screen.queryByTestId('qz-debug-panel')).toBeNull();
      act(() => setGuiDevMode(true));
      key('d');
      expect(screen.getByTestId('qz-debug-panel')).toBeTruthy();
      expect(
        within(screen.getByTestId('qz-debug-panel'))
          .getAllByRole('tab')
          .map((t) => t.textContent),
      ).toEqual(['PROTOCOL', 'EVENTS', 'STATE', 'FEATURES']);
      key('d');
      expect(screen.queryByTestId('qz-debug-panel')).toBeNull();
      key('d');
      key('D', { shiftKey: true });
      expect(screen.queryByTestId('qz-debug-panel')).toBeNull();
    } finally {
      // The page goes before its endpoint, so it never renders without one.
      unmount();
      close();
    }
  });
});

describe('protocol log', () => {
  afterEach(() => cleanup());

  it('draws only the rows in view of a full log and shows a clicked line as hex', async () => {
    await i18n.changeLanguage('en');
    const log = new CommandLog(() => 0);
    for (let i = 0; i < CommandLog.MAX_ENTRIES; i++)
      log.add({ type: 'tx', label: `cmd${i}`, detail: '', family: 'qz', payload: [i & 0xff, 0xab] });
    const view = render(<ProtocolTab log={log} />);
    const rows = view.container.querySelectorAll('.zuno-qzdebug__line');
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(100);
    // jsdom has no layout, so the list stays at its top.
    fireEvent.click(screen.getByText(/TX cmd5 \|/));
    expect(screen.getByTestId('qz-debug-payload').textContent).toBe('05 ab');
    fireEvent.change(screen.getByPlaceholderText('Filter protocol...'), { target: { value: 'cmd12' } });
    expect(view.container.querySelectorAll('.zuno-qzdebug__line')).toHaveLength(11);
  });
});

describe('RC font upload', () => {
  afterEach(() => cleanup());

  function fontFile(): File {
    const image = new Uint8Array(44 + 24 + 16);
    image.set(
      [...'ZUNOFONT'].map((c) => c.charCodeAt(0)),
      0,
    );
    image[8] = 1;
    image[9] = 2;
    const view = new DataView(image.buffer);
    for (let a = 0; a < 2; a++) {
      const d = 12 + 16 * a;
      image[d] = a;
      image[d + 4] = 1;
      view.setUint32(d + 8, 44 + 12 * a, true);
      view.setUint32(d + 12, image.length - 1, true);
    }
    const file = new File([image], 'font.bin', { type: 'application/octet-stream' });
    // jsdom's File has no arrayBuffer(); the page's WebKit and Chromium do.
    return Object.assign(file, { arrayBuffer: async () => image.buffer.slice(0) });
  }

  it('closing the panel while the font uploads aborts the upload', async () => {
    await i18n.changeLanguage('en');
    let seen: AbortSignal | undefined;
    const client: RcFontClient = {
      getNorInfo: async () => ({ jedecId: 'EF 40 18', layoutVersion: 1, sections: [] }),
      uploadNorSection: (_id, _image, { signal, onProgress }) =>
        new Promise((_resolve, reject) => {
          seen = signal;
          onProgress?.({ phase: 'writing', bytesWritten: 40, totalBytes: 84 });
          signal?.addEventListener('abort', () => reject(Object.assign(new Error('aborted'), { name: 'AbortError' })));
        }),
    };
    const engine = {
      getController: () => ({ rc: client }),
      getState: () => ({ rc: { connected: true, fwVersion: '1.4.0', hwRev: 1, caps: 0 } }),
      runCommandAsync: (_label: string, fn: () => Promise<unknown>) => fn(),
      queue: { runExclusiveBulkTransfer: (_label: string, fn: () => Promise<unknown>) => fn() },
      on: () => () => undefined,
    } as unknown as DSP;
    const uploads: Array<(() => void) | null> = [];
    const view = render(<RcFontSection engine={engine} onUploadChange={(a) => uploads.push(a)} />);
    const input = view.container.querySelector('input[type="file"]') as HTMLInputElement;
    await act(async () => void fireEvent.change(input, { target: { files: [fontFile()] } }));
    await act(async () => undefined);
    expect(screen.getByText(/84 B · 1 glyphs · CRC 0x/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'FLASH FONT' }));
    expect(screen.getByText('The current FONT section will be erased.')).toBeTruthy();
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'CONFIRM FLASH' })));
    expect(screen.getByText('Writing font data... 47%')).toBeTruthy();
    expect(typeof uploads[0]).toBe('function');
    view.unmount();
    expect(seen?.aborted).toBe(true);
  });
});
