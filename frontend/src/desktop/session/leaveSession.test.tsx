// @vitest-environment jsdom
/**
 * Leaving a device's pages: "Back to launcher" in a session window with an
 * unsaved preset asks first and closes the window only after SAVE or DISCARD;
 * BACK from the firmware update goes to the device's pages, never closing the
 * session window.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { DeviceFamily } from '@/catalog';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { addEndpoint, openSession, resetSessionsForTests, setActiveEndpoint } from '@/sessions';
import { PendingPage } from '@/desktop/routePages';
import { connectionController } from '@/desktop/connection/controller';
import { Sidebar } from '@/desktop/shell/Sidebar';
import { devicePagesRoute } from './leaveSession';

let unregister: () => void = () => undefined;
let bridge: FakeHostBridge;
const saved: number[] = [];
let dirty = true;

beforeEach(() => {
  saved.length = 0;
  dirty = true;
  unregister = registerFakeFamily({
    engine: {
      semantics: {
        createDeviceInfo: () =>
          ({ get: () => ({ connected: true, model: 'QZ Grand' }), subscribe: () => () => undefined }) as never,
        createDirtyStateModel: () => ({
          supportsDirtyCheck: () => true,
          supportsAutosave: () => false,
          isDirty: () => dirty,
          subscribe: () => () => undefined,
        }),
        createPresetStore: () =>
          ({
            activeSlot: () => 2,
            save: async (slot: number) => {
              saved.push(slot);
              dirty = false;
            },
          }) as never,
      },
    },
  });
  openSession({ sessionId: 's1', family: DeviceFamily.QZ, transport: 'demo', handle: 'demo:qz', status: 'connected' });
  const endpoint = addEndpoint('s1', { role: 'master', connected: true, hydrated: true, engine: {} as never });
  setActiveEndpoint(endpoint!.endpointId);
  bridge = new FakeHostBridge('session-a-1', {
    'plugin:window|get_all_windows': ['main', 'session-a-1'],
    'plugin:window|close': null,
    'plugin:window|show': null,
    'plugin:window|set_focus': null,
  });
  setHostBridge(bridge);
});

afterEach(() => {
  cleanup();
  setHostBridge(null);
  resetSessionsForTests();
  unregister();
  vi.restoreAllMocks();
});

const closed = () => bridge.calls.some((c) => c.command === 'plugin:window|close');

describe('leaving a session', () => {
  it('asks before "Back to launcher" ends a session with an unsaved preset', async () => {
    render(
      <MemoryRouter>
        <PendingPage titleKey="app.pending.displayUpdate" />
      </MemoryRouter>,
    );
    const back = screen.getByRole('button', { name: 'Back to launcher' });
    await act(async () => fireEvent.click(back));
    expect(await screen.findByText(/Unsaved changes to preset 3 are lost/)).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'CANCEL' }).at(-1)!);
    await act(async () => undefined);
    expect(closed()).toBe(false);

    await act(async () => fireEvent.click(back));
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'SAVE' })));
    await waitFor(() => expect(closed()).toBe(true));
    expect(saved).toEqual([2]);
  });

  it('asks before the sidebar’s CONNECTED button disconnects a device with an unsaved preset', async () => {
    const disconnect = vi.spyOn(connectionController, 'disconnectDevice').mockResolvedValue(undefined);
    render(
      <MemoryRouter>
        <Sidebar selected="output" onSelect={() => undefined} entries={[]} />
      </MemoryRouter>,
    );
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'CONNECTED' })));
    expect(await screen.findByText(/Unsaved changes to preset 3 are lost/)).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'CANCEL' }).at(-1)!);
    await act(async () => undefined);
    expect(disconnect).not.toHaveBeenCalled();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'CONNECTED' })));
    await act(async () => fireEvent.click(await screen.findByRole('button', { name: 'DISCARD' })));
    expect(disconnect).toHaveBeenCalledTimes(1);
    expect(saved).toEqual([]);
  });

  it('closes at once when nothing is unsaved', async () => {
    dirty = false;
    render(
      <MemoryRouter>
        <PendingPage titleKey="app.pending.displayUpdate" />
      </MemoryRouter>,
    );
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Back to launcher' })));
    await waitFor(() => expect(closed()).toBe(true));
    expect(screen.queryByText(/UNSAVED CHANGES/)).toBeNull();
  });

  it.each([
    ['tool', true, null, '/'],
    ['launcher', false, null, '/'],
    ['session', true, { query: 'kind=demo&family=qz' }, '/app'],
    ['session', false, { query: 'kind=demo&family=qz' }, '/session?kind=demo&family=qz'],
    ['session', false, null, '/app'],
  ])('BACK from a %s window (device connected %s, remembered %j) goes to %s', (role, connected, remembered, route) => {
    expect(devicePagesRoute(role, connected, remembered)).toBe(route);
  });
});
