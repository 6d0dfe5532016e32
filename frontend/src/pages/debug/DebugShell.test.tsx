// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { i18n } from '@/i18n';
import type { DebugToolInfo, FamilyHardwareTests } from '@/sessions';
import { addEndpoint, openSession, resetSessionsForTests, setActiveEndpoint } from '@/sessions';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { DebugOverview, DebugShell } from './DebugShell';

const unregister: Array<() => void> = [];

afterEach(async () => {
  cleanup();
  resetSessionsForTests();
  for (const u of unregister.splice(0)) u();
  await i18n.changeLanguage('en');
});

const tool = (id: string, route: string, keywords: string[], destructive = false): DebugToolInfo => ({
  id,
  labelKey: id === 'inspector' ? 'app.serviceTools.tool.inspector.label' : 'app.serviceTools.tool.hwTest.label',
  descriptionKey:
    id === 'inspector'
      ? 'app.serviceTools.tool.inspector.description'
      : `app.serviceTools.tool.hwTest.${id.split('-')[0]}`,
  destructive,
  route,
  glyph: 'H',
  keywords,
});

const entry = (id: string, label: string): FamilyHardwareTests => ({
  id,
  label,
  shortLabel: id,
  summaryKey: '',
  connectionHintKey: '',
  safetyPolicyKey: '',
  profiles: [],
});

function registerTools() {
  unregister.push(
    registerFakeFamily(
      {
        serviceTools: {
          hardwareTests: entry('qz', 'ZUNO QZ'),
          debugTools: [
            tool('inspector', '/debug/inspector', ['register', 'cmpa-free']),
            tool('qz-hw-test', '/debug/hw-test?family=qz', ['hardware', 'stress'], true),
          ],
        },
      },
      DeviceFamily.QZ,
    ),
    registerFakeFamily(
      {
        serviceTools: {
          hardwareTests: entry('dravo', 'Dravo / VOLAK6'),
          debugTools: [tool('dravo-hw-test', '/debug/hw-test?family=dravo', ['hardware', 'ascii'])],
        },
      },
      DeviceFamily.Dravo,
    ),
    // A family without tools gets no category.
    registerFakeFamily({ serviceTools: { hardwareTests: entry('quella', 'JWX Quella') } }, DeviceFamily.Quella),
  );
}

function renderAt(at: string, handlers = { onMount: vi.fn(), onLauncher: vi.fn(), onClose: vi.fn() }) {
  registerTools();
  render(
    <MemoryRouter initialEntries={[at]}>
      <Routes>
        <Route
          path="/debug/*"
          element={
            <DebugShell {...handlers}>
              <DebugOverview />
            </DebugShell>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
  return handlers;
}

const categories = () => [...document.querySelectorAll('[data-category]')].map((c) => c.getAttribute('data-category'));
const links = () => [...document.querySelectorAll('nav [data-tool]')].map((c) => c.getAttribute('data-tool'));

describe('debug console', () => {
  it('lists the families with tools, counts them and shows the overview with no device', () => {
    const handlers = renderAt('/debug');
    expect(handlers.onMount).toHaveBeenCalledTimes(1);
    expect(categories()).toEqual(['qz', 'dravo']);
    expect(links()).toEqual(['inspector', 'qz-hw-test', 'dravo-hw-test']);
    expect(screen.getByText('3 tools · Debug Console')).toBeTruthy();
    expect(screen.getByText('No device')).toBeTruthy();
    expect(screen.getByText('Overview', { selector: '.zuno-debug__subtitle' })).toBeTruthy();
    expect(screen.getByText('2 TOOLS')).toBeTruthy();
    expect(screen.getByText('1 TOOL')).toBeTruthy();
    fireEvent.click(screen.getByText('LAUNCHER'));
    fireEvent.click(screen.getByText('CLOSE'));
    expect([handlers.onLauncher.mock.calls.length, handlers.onClose.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([
    ['ascii', ['dravo'], ['dravo-hw-test']],
    ['VOLAK6', ['dravo'], ['dravo-hw-test']],
    ['  REGISTER ', ['qz'], ['inspector']],
    ['hardware', ['qz', 'dravo'], ['qz-hw-test', 'dravo-hw-test']],
  ])('searching %j leaves %j with %j', (text, cats, tools) => {
    renderAt('/debug');
    fireEvent.change(screen.getByLabelText('Search tools…'), { target: { value: text } });
    expect(categories()).toEqual(cats);
    expect(links()).toEqual(tools);
  });

  it('says when nothing matches, and opens collapsed categories while searching', () => {
    renderAt('/debug');
    fireEvent.click(screen.getAllByTitle('Collapse')[0]!);
    expect(links()).toEqual(['dravo-hw-test']);
    expect(screen.getAllByTitle('Expand')).toHaveLength(1);
    fireEvent.change(screen.getByLabelText('Search tools…'), { target: { value: 'hardware' } });
    expect(links()).toEqual(['qz-hw-test', 'dravo-hw-test']);
    fireEvent.change(screen.getByLabelText('Search tools…'), { target: { value: 'zzz' } });
    expect(screen.getByText('No tools match “zzz”.')).toBeTruthy();
  });

  it('highlights the tool whose route and query match, not the first of its kind', () => {
    renderAt('/debug/hw-test?family=dravo&profile=protocol-sweep');
    expect(document.querySelector('nav .is-active')?.getAttribute('data-tool')).toBe('dravo-hw-test');
    expect(screen.getByText('Hardware Test Rureri', { selector: '.zuno-debug__subtitle' })).toBeTruthy();
  });

  it('names the connected device and its family (German)', async () => {
    await i18n.changeLanguage('de');
    registerTools();
    openSession({
      sessionId: 's',
      family: DeviceFamily.Dravo,
      transport: 'demo',
      handle: 'demo:x',
      status: 'connected',
    });
    const ep = addEndpoint('s', {
      role: 'device',
      connected: true,
      hydrated: true,
      engine: null,
      displayName: 'Bench',
    });
    setActiveEndpoint(ep!.endpointId);
    unregister.pop()?.();
    unregister.pop()?.();
    unregister.pop()?.();
    const handlers = { onMount: vi.fn(), onLauncher: vi.fn(), onClose: vi.fn() };
    act(() => void renderAt('/debug', handlers));
    expect(screen.getByText(`Bench · ${getFamilyDescriptor(DeviceFamily.Dravo).name}`)).toBeTruthy();
    expect(screen.getByText('3 Werkzeuge · Debug-Konsole')).toBeTruthy();
    expect(screen.getByLabelText('Werkzeuge suchen…')).toBeTruthy();
  });
});
