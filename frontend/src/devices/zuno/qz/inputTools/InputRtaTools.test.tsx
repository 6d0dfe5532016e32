// @vitest-environment jsdom
/**
 * The RTA toolbar of the QZ INPUT page on the simulated amplifier, in
 * German: LIVE and the settings panel for an analog input, the reason for a
 * digital input and for a chain slave, and the settings kept per direction.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceRole, InputType } from '@/catalog';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { i18n } from '@/i18n';
import { MeasurementStore, configureMeasurementServices } from '@/tuning';
import { InputRtaTools } from './InputRtaTools';

let rig: EngineRig;
let closeEndpoint: () => void;
let restoreServices: () => void;

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  closeEndpoint = openQzTestEndpoint(undefined, rig.engine).close;
  const store = new MeasurementStore();
  restoreServices = configureMeasurementServices({ store: () => store, stopSharedMonitor: () => Promise.resolve() });
  rig.engine.getState().inputChannels.forEach((c, i) => (c.inputType = i < 4 ? InputType.Analog : InputType.Digital));
  await i18n.changeLanguage('de');
});

afterEach(async () => {
  cleanup();
  restoreServices();
  closeEndpoint();
  await closeEngineRig(rig);
  vi.useRealTimers();
  await i18n.changeLanguage('en');
});

const click = (testId: string) => act(async () => void fireEvent.click(screen.getByTestId(testId)));

describe('input page RTA toolbar', () => {
  it('offers LIVE and the settings of the analog input; the panel keeps smoothing and offset for the inputs', async () => {
    render(<InputRtaTools channel={1} />);
    expect((screen.getByTestId('parameter-rta-live-toggle') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByTestId('parameter-rta-move')).toBeNull();
    expect(screen.queryByTestId('parameter-rta-autoeq')).toBeNull();
    await click('parameter-rta-cog');
    const panel = screen.getByTestId('parameter-rta-panel');
    expect(panel.textContent).toContain('elektrischer Eingang');
    expect(panel.textContent).toContain('Noch keine Eingangskurven gespeichert.');
    expect(screen.getByTestId('parameter-rta-panel-hint').textContent).toContain('Eingangsabgriff');
    expect(screen.queryByTestId('parameter-rta-panel-move')).toBeNull();
    const smoothing = screen.getByTestId('parameter-rta-smoothing') as HTMLSelectElement;
    expect([...smoothing.options].map((o) => o.textContent)).toEqual(['Nativ', '1/6', '1/3', '1/1']);
    await act(async () => void fireEvent.change(smoothing, { target: { value: '1/1' } }));
    await click('parameter-rta-offset-up');
    await click('parameter-rta-offset-up');
    await click('parameter-rta-offset-down');
    expect(screen.getByTestId('parameter-rta-offset').textContent).toBe('1,0');
    const stored = JSON.parse(localStorage.getItem('revedi.parameter-rta-settings.v1')!);
    expect(stored.in).toMatchObject({ smoothing: '1/1', offsetDb: 1 });
    expect(stored.out).toBeUndefined();
    await click('parameter-rta-offset-reset');
    expect(screen.getByTestId('parameter-rta-offset').textContent).toBe('0,0');
    expect((screen.getByTestId('parameter-rta-offset-reset') as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['a digital input', 5, () => undefined, 'Das RTA analysiert nur analoge Eingänge; dieser Eingang ist digital.'],
    [
      'a chain slave',
      1,
      () => void (rig.engine.getState().role = DeviceRole.Slave),
      'Dieser Verstärker ist ein A2B-Slave: Der Master reicht seine RTA-Daten nicht weiter.',
    ],
  ])('says why %s has no RTA', (_, channel, arrange, reason) => {
    arrange();
    render(<InputRtaTools channel={channel} />);
    expect(screen.getByTestId('parameter-rta-unavailable').textContent).toBe(reason);
    expect(screen.queryByTestId('parameter-rta-live-toggle')).toBeNull();
  });
});
