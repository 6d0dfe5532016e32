// @vitest-environment jsdom
import { QUIET_ENGINE } from '@/sessions/testing/fakeFamily';
import { cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { installLoadedQzFamily } from '@/devices/zuno/qz/plugin/heavy';
import { qzSession } from '@/devices/zuno/qz/controller/qzSession';
import { createUiTranslator } from '@/i18n';
import {
  EndpointProvider,
  registerFamilyPlugin,
  unregisterFamilyPlugin,
  addEndpoint,
  openSession,
  resetSessionsForTests,
} from '@/sessions';
import { ConnectionController, InputDelayPanel } from '@/desktop';

installLoadedQzFamily();

const t = createUiTranslator('en');

afterEach(() => {
  cleanup();
  qzSession.disconnect();
  resetSessionsForTests();
  vi.restoreAllMocks();
});

const panel = <InputDelayPanel channelName={(i) => `Input ${i + 1}`} />;

describe('input-delay panel', () => {
  it('lists the enabled analog inputs of a connected amplifier', async () => {
    for (const level of ['log', 'info', 'warn', 'debug'] as const)
      vi.spyOn(console, level).mockImplementation(() => undefined);
    await new ConnectionController({ getService: async () => null }).connectDemo(DeviceFamily.QZ, {
      qzModel: 'qz_compact',
    });
    render(<I18nextProvider i18n={t}>{panel}</I18nextProvider>);
    expect(screen.getByRole('heading', { name: 'INPUT DELAY' })).toBeTruthy();
    expect(screen.getAllByText('Input 1').length).toBeGreaterThan(0);
    expect(screen.queryByText('No analog inputs available.')).toBeNull();
  });

  it('says so when the device has no per-input delay', () => {
    registerFamilyPlugin({
      key: DeviceFamily.Morvik,
      descriptor: getFamilyDescriptor(DeviceFamily.Morvik),
      engine: {
        current: () => QUIET_ENGINE,
        connectionEvents: [],
        capabilityEvents: [],
        semantics: { createDelayModel: () => ({ availableScopes: ['per-output'] }) as never },
      },
      connection: { createController: () => null },
    });
    try {
      openSession({ sessionId: 'morvik:x', family: DeviceFamily.Morvik, transport: 'wifi', handle: 'x' });
      const endpoint = addEndpoint('morvik:x', {
        role: 'device',
        engine: QUIET_ENGINE,
        connected: true,
        hydrated: true,
      })!;
      render(
        <I18nextProvider i18n={t}>
          <EndpointProvider endpointId={endpoint.endpointId}>{panel}</EndpointProvider>
        </I18nextProvider>,
      );
      expect(screen.getByText('This device does not expose a per-input delay.')).toBeTruthy();
    } finally {
      unregisterFamilyPlugin(DeviceFamily.Morvik);
    }
  });
});
