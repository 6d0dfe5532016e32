// @vitest-environment jsdom
import { cleanup, render, screen, waitFor, fireEvent } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, DeviceModel } from '@/catalog';
import {
  type DeviceFirmwareRefusal,
  addEndpoint,
  getActiveEndpointId,
  openSession,
  resetSessionsForTests,
} from '@/sessions';
import { createUiTranslator } from '@/i18n';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { encodeConnectTarget, type ConnectTarget } from '@/desktop/connectTarget';
import type { ConnectionController } from '@/desktop/connection/controller';
import { setLinkBridgeFactory } from './linkBridge';
import { SessionPage } from './SessionPage';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';

// A demo target's options travel under the keys the family's demo link understands.
let unregister: () => void = () => undefined;
beforeAll(() => {
  unregister = registerFakeFamily({ demo: { optionKeys: ['qzModel', 'qzSlaves'] } });
});
afterAll(() => unregister());

const t = createUiTranslator('en');

afterEach(() => {
  cleanup();
  setHostBridge(null);
  setLinkBridgeFactory(null);
  vi.restoreAllMocks();
});

function Where() {
  const { pathname } = useLocation();
  return <div data-testid="where">{pathname}</div>;
}

function renderAt(
  query: string,
  controller: Partial<ConnectionController>,
  lastRefusal: () => DeviceFirmwareRefusal | null = () => null,
) {
  return render(
    <I18nextProvider i18n={t}>
      <MemoryRouter initialEntries={[`/session${query}`]}>
        <Routes>
          <Route
            path="/session"
            element={<SessionPage controller={controller as ConnectionController} lastRefusal={lastRefusal} />}
          />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </I18nextProvider>,
  );
}

const q = (target: ConnectTarget) => `?${encodeConnectTarget(target).toString()}`;
const refusal: DeviceFirmwareRefusal = {
  kind: 'floor',
  required: '26.9.2',
  message: 'Firmware 26.9.1 is too old. Minimum required: 26.9.2. Please update the DSP firmware.',
  firmware: '26.9.1',
  model: DeviceModel.QZ_GRAND,
};

describe('session page', () => {
  it('shows the bad-target alert and only the way back without a query', () => {
    renderAt('', {});
    expect(screen.getByRole('alert').textContent).toBe('This window was opened without a device.');
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['ZUNO', 'Back to launcher']);
  });

  it('explains old firmware over USB and offers the updater', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const connectPort = vi.fn(() => Promise.reject(new Error(refusal.message)));
    renderAt(
      q({ kind: 'serial', port: '/dev/ttyACM0', family: DeviceFamily.QZ, name: 'QZ Grand' }),
      { connectPort },
      () => refusal,
    );
    await screen.findByText('Connection failed');
    expect(screen.getByRole('alert').textContent).toBe(
      'QZ Grand: Firmware 26.9.1 must be updated to 26.9.2 before this app can work with the amplifier.',
    );
    expect(screen.getByRole('button', { name: 'Open the firmware updater' })).toBeTruthy();
    expect(connectPort).toHaveBeenCalledWith('/dev/ttyACM0', DeviceFamily.QZ);
  });

  it('adds the own-USB note over Bluetooth and offers no updater', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderAt(
      q({ kind: 'bluetooth', deviceId: 'AA:BB', name: 'QZ Grand' }),
      { connectQzBle: () => Promise.reject(new Error(refusal.message)) },
      () => refusal,
    );
    await screen.findByText('Connection failed');
    expect(screen.getByRole('alert').textContent).toMatch(
      /to 26\.9\.2 before .* A firmware update needs the amplifier’s own USB connection\.$/,
    );
    expect(screen.queryByRole('button', { name: 'Open the firmware updater' })).toBeNull();
  });

  it('connects again with the same target on retry', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const connectDemo = vi.fn().mockRejectedValueOnce(new Error('link busy')).mockResolvedValueOnce({});
    renderAt(q({ kind: 'demo', family: DeviceFamily.QZ, options: { qzModel: 'qz_compact' } }), { connectDemo });
    await screen.findByText('Demo QZ: link busy');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/app'));
    expect(connectDemo.mock.calls).toEqual([
      [DeviceFamily.QZ, { qzModel: 'qz_compact' }],
      [DeviceFamily.QZ, { qzModel: 'qz_compact' }],
    ]);
  });

  it('lands a linked chain view on "/chain" and names the window after the target', async () => {
    const bridge = new FakeHostBridge('session-x-2', { 'plugin:window|set_title': null });
    setHostBridge(bridge);
    const lent = { attach: vi.fn(), connection: {} };
    setLinkBridgeFactory(() => lent as never);
    const connectLinked = vi.fn(async () => ({}));
    renderAt(q({ kind: 'linked', owner: 'session-x-1', view: 'chain', name: 'A2B CHAIN' }), { connectLinked });
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/chain'));
    expect(connectLinked).toHaveBeenCalledWith(lent);
    expect(bridge.callsOf('plugin:window|set_title')[0].args).toEqual({
      label: 'session-x-2',
      title: 'ZUNO Zudevar Azizur — A2B CHAIN',
    });
  });

  it('shows the slave a chain chip was opened for, though this window names its session differently', async () => {
    const bridge = new FakeHostBridge('session-x-3', { 'plugin:window|set_title': null });
    setHostBridge(bridge);
    setLinkBridgeFactory(() => ({ attach: vi.fn(), connection: {} }) as never);
    resetSessionsForTests();
    const connectLinked = vi.fn(async () => {
      openSession({ sessionId: 'qz:linked:usb', family: DeviceFamily.QZ, transport: 'usb', handle: 'linked:usb' });
      addEndpoint('qz:linked:usb', { role: 'master', displayName: 'QZ Grand · Master', connected: true, engine: null });
      // The slave joins the chain only after the link is up.
      setTimeout(
        () =>
          addEndpoint('qz:linked:usb', {
            role: 'slave',
            displayName: 'QZ Compact · Slave',
            connected: true,
            engine: null,
          }),
        20,
      );
      return {};
    });
    const target = {
      kind: 'linked',
      owner: 'session-x-1',
      view: 'dsp',
      endpointId: 'qz:demo:1:slave',
      name: 'QZ Compact · Slave',
    };
    renderAt(q(target as ConnectTarget), { connectLinked });
    await waitFor(() => expect(getActiveEndpointId()).toBe('qz:linked:usb:slave'));
    await waitFor(() =>
      expect(bridge.callsOf('plugin:window|set_title').at(-1)?.args).toEqual({
        label: 'session-x-3',
        title: 'ZUNO Zudevar Azizur — QZ Compact · Slave',
      }),
    );
    resetSessionsForTests();
  });
});
