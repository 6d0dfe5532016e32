// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { createUiTranslator } from '@/i18n';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { encodeConnectTarget, type ConnectTarget } from '@/desktop/connectTarget';
import { planAfterLoad, rememberSessionTarget, rememberedSessionTarget, ReloadedSessionGuard } from './reloadedSession';

afterEach(() => {
  cleanup();
  setHostBridge(null);
  sessionStorage.clear();
});

const serial: ConnectTarget = { kind: 'serial', port: '/dev/ttyACM0', family: DeviceFamily.QZ, name: 'QZ Grand' };
const demo: ConnectTarget = { kind: 'demo', family: DeviceFamily.QZ, options: { qzModel: 'qz_grand' } };
const remembered = (t: ConnectTarget) => ({ query: encodeConnectTarget(t).toString(), target: t });

describe('a reloaded session window', () => {
  it.each([
    ['the launcher', 'launcher', '/', false, remembered(serial), 'none'],
    ['a session page still connecting', 'session', '/session', false, remembered(serial), 'none'],
    ['a session that is still open', 'session', '/qz/app', true, remembered(serial), 'none'],
    ['a USB amplifier', 'session', '/qz/app', false, remembered(serial), 'reattach'],
    ['a demo amplifier', 'session', '/qz/app', false, remembered(demo), 'ended'],
    ['a window that never connected', 'session', '/qz/app', false, null, 'ended'],
  ] as const)('on %s: %s', (_what, role, pathname, sessionsOpen, target, plan) => {
    expect(planAfterLoad({ role, pathname, sessionsOpen, remembered: target }).kind).toBe(plan);
  });

  function Where() {
    const { pathname, search } = useLocation();
    return <p data-testid="where">{pathname + search}</p>;
  }

  const mount = () =>
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <MemoryRouter initialEntries={['/qz/app']}>
          <ReloadedSessionGuard />
          <Routes>
            <Route path="*" element={<Where />} />
          </Routes>
        </MemoryRouter>
      </I18nextProvider>,
    );

  it('re-attaches to its USB amplifier through the session page', async () => {
    setHostBridge(new FakeHostBridge('session-a-1'));
    rememberSessionTarget(`?${encodeConnectTarget(serial).toString()}`);
    expect(rememberedSessionTarget()?.target).toEqual(serial);
    mount();
    await waitFor(() =>
      expect(screen.getByTestId('where').textContent).toBe(`/session?${encodeConnectTarget(serial).toString()}`),
    );
  });

  it('says that a demo session ended and starts the demo again on request', async () => {
    setHostBridge(new FakeHostBridge('session-a-1'));
    rememberSessionTarget(encodeConnectTarget(demo).toString());
    mount();
    expect(await screen.findByText('Session ended')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toMatch(/^The reload ended the demo session/);
    expect(screen.getAllByRole('button', { name: 'Back to launcher' }).length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole('button', { name: 'Start the demo again' }));
    expect(screen.getByTestId('where').textContent).toBe(`/session?${encodeConnectTarget(demo).toString()}`);
    expect(screen.queryByText('Session ended')).toBeNull();
  });
});
