// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { HostWindows } from '@/platform';
import { FactoryWindowOffer } from './FactoryWindowOffer';
import type { WindowContext } from './windowFamilies';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

function debugWindow(create: (args: Record<string, unknown>) => unknown) {
  const bridge = new FakeHostBridge('debug', {
    'plugin:window|get_all_windows': () => ['main', 'debug'],
    'plugin:webview|create_webview_window': create,
  });
  const ctx: WindowContext = { bridge, label: 'debug', windows: new HostWindows(bridge) };
  return ctx;
}

describe('the factory window offer', () => {
  it.each([
    ['en', 'OPEN THE FACTORY WINDOW'],
    ['de', 'PRÜFPLATZ-FENSTER ÖFFNEN'],
  ])('opens the factory-test window from the debug window (%s), and is absent inside it', async (language, label) => {
    await i18n.changeLanguage(language);
    const created: Array<Record<string, unknown>> = [];
    const ctx = debugWindow((args) => (created.push(args), args.label));
    render(<FactoryWindowOffer ctx={ctx} />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    await waitFor(() => expect(created.map((a) => a.label)).toEqual(['factory-test']));
    expect(String(created[0].url)).toMatch(/#\/factory-test$/);
    cleanup();
    render(<FactoryWindowOffer ctx={{ ...ctx, label: 'factory-test' }} />);
    render(<FactoryWindowOffer ctx={null} />);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('tells the operator in German when the window cannot be opened', async () => {
    await i18n.changeLanguage('de');
    const ctx = debugWindow(() => {
      throw new Error('no display');
    });
    render(<FactoryWindowOffer ctx={ctx} />);
    fireEvent.click(screen.getByRole('button', { name: 'PRÜFPLATZ-FENSTER ÖFFNEN' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(/^Das Prüfplatz-Fenster ließ sich nicht öffnen: /);
  });
});
