// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import type { PageLoader } from '@/sessions';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { lazyPage } from './lazyPage';
import { DebugPage, familyPrefix } from './routePages';

const routes: PageLoader = async () => ({ default: () => null });
const profile = (id: string) => ({
  id,
  labelKey: id,
  descriptionKey: '',
  safety: 'read-only',
  transports: ['offline'],
});
const tests = (id: string, profiles: string[]) => ({
  id,
  label: id,
  shortLabel: id,
  summaryKey: '',
  connectionHintKey: '',
  safetyPolicyKey: '',
  profiles: profiles.map(profile),
});

let unregister: Array<() => void> = [];
afterEach(() => {
  cleanup();
  unregister.forEach((off) => off());
  unregister = [];
});

function Where() {
  const location = useLocation();
  return <output>{location.pathname + location.search}</output>;
}

describe('family routes', () => {
  it.each([
    ['the family that says so', { QZ: false, Dravo: true }, '/dravo'],
    ['else the first family with pages', { QZ: undefined, Dravo: undefined }, '/qz'],
  ] as const)('sends a family without a route of its own to %s', (_, fallback, prefix) => {
    unregister = [
      registerFakeFamily({ pages: { routes, fallback: fallback.QZ } }, DeviceFamily.QZ),
      registerFakeFamily({ pages: { routes, fallback: fallback.Dravo } }, DeviceFamily.Dravo),
    ];
    expect(familyPrefix(DeviceFamily.Unknown)).toBe(prefix);
    expect(familyPrefix(DeviceFamily.Morvik)).toBe('/morvik');
  });

  it('makes one lazy page per loader', () => {
    const other: PageLoader = async () => ({ default: () => null });
    expect(lazyPage(routes)).toBe(lazyPage(routes));
    expect(lazyPage(other)).not.toBe(lazyPage(routes));
  });

  it.each([
    [
      'the family whose hardware tests have a stress profile',
      [
        ['a', []],
        ['b', ['stress']],
      ],
      '/debug/hw-test?family=b&profile=stress',
    ],
    ['the debug page when no family has one', [['a', ['self-test']]], '/debug/hw-stress'],
  ] as const)('opens the stress debug route on %s', (_, families, where) => {
    const keys = [DeviceFamily.QZ, DeviceFamily.Dravo];
    unregister = families.map(([id, profiles], i) =>
      registerFakeFamily({ serviceTools: { hardwareTests: tests(id, [...profiles]) } }, keys[i]),
    );
    const { container } = render(
      <MemoryRouter initialEntries={['/debug/hw-stress']}>
        <Routes>
          <Route path="/debug/:page" element={<DebugPage />} />
          <Route path="/debug/hw-test" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>,
    );
    expect(container.querySelector('output')?.textContent).toBe(where);
  });
});
