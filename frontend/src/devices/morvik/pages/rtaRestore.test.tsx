// @vitest-environment jsdom
/**
 * The measurement page of a Morvik amplifier puts the output mutes back when
 * it is left. When the session closes while that restore still waits for the
 * amplifier's echo (the next demo starts), the restore fails and the notice
 * of every window says so in the user's language (outputs may stay muted),
 * never an unhandled rejection; a session that stays gets its outputs back.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { i18n } from '@/i18n';
import ModelRtaPage from '@/pages/rta/ModelRtaPage';
import { RestoreNotice } from '@/pages/rta/RestoreNotice';
import { registerFamilyPlugin, unregisterFamilyPlugin } from '@/sessions';
import { morvikEngine } from '../engine/morvikDsp';
import { morvikPlugin } from '../plugin/plugin';
import { MorvikParam } from '../protocol/params';
import { createDemoMorvikConnection, type DemoMorvikConnection } from '../sim/demoMorvikConnection';

// jsdom has no 2D canvas; the graphs draw nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

const OUTPUTS = 0x0f; // Kavi 90.3: four amplified outputs
const unhandled: unknown[] = [];
const onUnhandled = (reason: unknown) => void unhandled.push(reason);
let demo: DemoMorvikConnection;

beforeEach(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  unhandled.length = 0;
  process.on('unhandledRejection', onUnhandled);
  registerFamilyPlugin(morvikPlugin);
  demo = createDemoMorvikConnection(1, { random: () => 0 });
  await demo.connectWifi();
  await morvikPlugin.connection.session!.attach(demo, 'demo:morvik', { networkName: null });
  await waitFor(() => expect(morvikEngine.getController()!.state.dumpStep).toBe(4));
});

afterEach(async () => {
  cleanup();
  await morvikPlugin.connection.session!.detach();
  unregisterFamilyPlugin(DeviceFamily.Morvik);
  process.off('unhandledRejection', onUnhandled);
  await act(() => i18n.changeLanguage('en'));
  vi.restoreAllMocks();
});

const mutes = () => morvikEngine.getController()!.state.mutes.slice(0, 4);

/** Opens the measurement page, and mutes the outputs as a measurement does. */
async function measureWithOutputsMuted() {
  const page = render(
    <Suspense fallback={null}>
      <ModelRtaPage />
    </Suspense>,
  );
  await screen.findByTestId('rta-page');
  expect(mutes()).toEqual([false, false, false, false]);
  await act(() => morvikEngine.getController()!.setOutputMuting(OUTPUTS, true));
  expect(mutes()).toEqual([true, true, true, true]);
  return page;
}

/** Lets the unhandled-rejection check of Node run. */
const drain = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

describe('Morvik measurement page: output mutes when it is left', () => {
  it('a session that stays gets the outputs back as they were', async () => {
    render(<RestoreNotice />);
    const page = await measureWithOutputsMuted();
    page.unmount();
    await waitFor(() => expect(mutes()).toEqual([false, false, false, false]));
    await drain();
    expect(screen.queryByTestId('rta-restore-errors')).toBeNull();
    expect(unhandled).toEqual([]);
  });

  it('a session that closes while the restore waits for its echo tells the user, in German', async () => {
    await act(() => i18n.changeLanguage('de'));
    render(<RestoreNotice />);
    const page = await measureWithOutputsMuted();
    demo.device.ignore.add(MorvikParam.ChMuteState); // the echo of the restore is still out
    const before = demo.device.received.length;
    page.unmount();
    await waitFor(() =>
      expect(demo.device.received.slice(before).some((p) => p.id === MorvikParam.ChMuteState)).toBe(true),
    );
    await act(() => morvikPlugin.connection.session!.detach()); // the session closes: the next demo starts
    const notice = await screen.findByTestId('rta-restore-errors');
    expect(notice.querySelector('li')?.textContent).toBe('Zurücksetzen fehlgeschlagen: Stummschaltung der Ausgänge.');
    await drain();
    expect(unhandled).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: i18n.t('rtaFocus.dismiss') }));
    expect(screen.queryByTestId('rta-restore-errors')).toBeNull();
  });
});
