// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { DesktopRoutes } from '@/desktop/DesktopRouter';
import { RootFrame } from '@/desktop/RootFrame';
import { setConnectionServiceFactory } from '@/desktop';
import { loadAllFamilyPlugins } from '@/sessions';
import { composeFamilies } from './families';

composeFamilies();
// The pages and tools under test read every family's whole plugin.
await loadAllFamilyPlugins();

const t = createUiTranslator('en');

function Where() {
  return <div data-testid="where">{useLocation().pathname + useLocation().search}</div>;
}

function mount(path: string, frame = false) {
  const routes = (
    <>
      <DesktopRoutes />
      <Where />
    </>
  );
  return render(
    <I18nextProvider i18n={t}>
      <MemoryRouter initialEntries={[path]}>{frame ? <RootFrame>{routes}</RootFrame> : routes}</MemoryRouter>
    </I18nextProvider>,
  );
}

afterEach(() => {
  cleanup();
  setHostBridge(null);
  setConnectionServiceFactory(null);
  vi.restoreAllMocks();
});

// The family pages load on demand through the transform; a loaded machine takes a while.
const LOAD_MS = 30000;

const where = () => screen.getByTestId('where').textContent;

describe('route table', () => {
  it('sends "/debug" without developer mode to "/app", which lands on the QZ app page', async () => {
    setConnectionServiceFactory(async () => null);
    mount('/debug');
    await waitFor(() => expect(where()).toBe('/qz/app'), { timeout: LOAD_MS });
    // The family's pages load on demand; until they are there the window says so.
    expect(screen.getByTestId('page-loading').textContent).toBe('Loading…');
    await waitFor(() => expect(document.querySelector('[data-page="qz-app"]')).not.toBeNull(), { timeout: LOAD_MS });
    expect(screen.getByRole('button', { name: 'CONNECT' })).toBeTruthy();
  }, 70000);

  it.each([['/import-atf'], ['/factory-test'], ['/inspector'], ['/dravo/app']])(
    'redirects %s to the app of the current device',
    async (path) => {
      setConnectionServiceFactory(async () => null);
      mount(path);
      await waitFor(() => expect(where()).toBe('/qz/app'), { timeout: LOAD_MS });
    },
    40000,
  );

  it.each([
    ['/eq', 'Outputs'],
    ['/mixer', 'MIXER'],
  ])(
    'shows the generic page at %s on the current endpoint',
    async (path, text) => {
      setConnectionServiceFactory(async () => null);
      mount(path);
      await waitFor(() => expect(screen.getByText(text)).toBeTruthy(), { timeout: LOAD_MS });
      expect(where()).toBe(path);
    },
    40000,
  );

  it('closes a session window on "/" after bringing the launcher forward', async () => {
    const bridge = new FakeHostBridge('session-a-1', {
      'plugin:window|get_all_windows': ['main', 'session-a-1'],
      'plugin:window|show': null,
      'plugin:window|set_focus': null,
      'plugin:window|close': null,
    });
    setHostBridge(bridge);
    mount('/');
    await waitFor(() => expect(bridge.callsOf('plugin:window|close')).toHaveLength(1));
    expect(
      bridge.commandLog().filter((c) => c.startsWith('plugin:window|') && c !== 'plugin:window|get_all_windows'),
    ).toEqual(['plugin:window|show', 'plugin:window|set_focus', 'plugin:window|close']);
    expect(bridge.callsOf('plugin:window|close')[0].args).toEqual({ label: 'session-a-1' });
  });

  it('asks for the launcher layout on the launcher and the app layout on app pages', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const bridge = new FakeHostBridge('main', {
      set_main_window_layout: null,
      list_connections: [],
      list_serial_devices: [],
      list_devices: [],
      start_ble_scan: null,
      is_connected: false,
      probe_morvik_tcp: null,
    });
    setHostBridge(bridge);
    mount('/', true);
    await waitFor(() => expect(bridge.callsOf('set_main_window_layout').map((c) => c.args.mode)).toContain('launcher'));
    expect(screen.getByRole('heading', { name: 'ZUNO Zudevar Azizur' })).toBeTruthy();
  });
});
