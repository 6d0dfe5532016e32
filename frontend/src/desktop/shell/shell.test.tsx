// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { createUiTranslator } from '@/i18n';
import { registerFamilyPlugin, unregisterFamilyPlugin } from '@/sessions';
import { FIRMWARE_INCOMPATIBLE_EVENT } from '@/desktop/connection/controller';
import { clearRebootWindow, expectReboot } from '@/desktop/deviceSession/rebootWindow';
import { popoverShift } from './DeviceInfoPopover';
import { FirmwareRefusalDialog } from './FirmwareRefusalDialog';
import { PowerOffOverlay, shutdownReasonKey } from './overlays';
import { effectiveSlotName, slotLabelText, splitSlots } from './presetSlots';
import { refusalText, updaterHelps } from './refusalText';
import { statusFields } from './statusFields';
import { showsActualLevel } from './VolumePanel';
import { isWindowsTitleBarShown } from './WindowsTitleBar';

const t = createUiTranslator('en');
const tr = (k: string, p?: Record<string, unknown>) => t.t(k, p ?? {}) as string;

describe('preset memories', () => {
  const slots = (n: number, active: number) =>
    Array.from({ length: n }, (_, index) => ({ index, active: index === active, filled: true }));

  it('shows slots 1, 2, 3 and the active fifth of six, the others in the overflow', () => {
    const { visible, overflow } = splitSlots(slots(6, 4));
    expect(visible.map((s) => s.index + 1)).toEqual([1, 2, 3, 5]);
    expect(overflow.map((s) => s.index + 1)).toEqual([4, 6]);
    expect(splitSlots(slots(6, 1)).visible.map((s) => s.index + 1)).toEqual([1, 2, 3, 4]);
    expect(splitSlots(slots(4, 3)).overflow).toEqual([]);
  });

  it('counts the default name of a slot as none', () => {
    expect(effectiveSlotName('PRESET 2', 1)).toBeNull();
    expect(effectiveSlotName('preset 3', 1)).toBe('preset 3');
    expect(effectiveSlotName('  ', 0)).toBeNull();
    expect(slotLabelText('2', 'Club', false, tr)).toBe('M2 · Club');
    expect(slotLabelText('2', null, true, tr)).toBe('M2 (empty)');
  });
});

describe('panel values', () => {
  it('hides the actual level within 0.05 dB', () => {
    expect(showsActualLevel(-20, -20.05)).toBe(false);
    expect(showsActualLevel(-20, -20.1)).toBe(true);
    expect(showsActualLevel(-20, null)).toBe(false);
  });

  it('derives the status icons from telemetry', () => {
    const fields = statusFields(
      ['temperature', 'supplyVoltage', 'currentSense'],
      {
        temperatureCelsius: 44.2,
        temperatureSensorFault: false,
        supplyVoltage: null,
        currentSense: false,
        remoteTrigger: false,
        inputPresent: false,
        outputActive: false,
      },
      true,
      (k) => tr(k),
    );
    expect(fields.map((f) => [f.id, f.active, f.warning, f.value])).toEqual([
      ['temperature', true, false, '44.2 °C'],
      ['supplyVoltage', false, false, null],
      ['currentSense', false, false, 'No fault'],
      ['connection', true, false, 'Connected'],
    ]);
    const fault = statusFields(
      ['currentSense'],
      {
        temperatureCelsius: null,
        temperatureSensorFault: true,
        supplyVoltage: 13.8,
        currentSense: true,
        remoteTrigger: true,
        inputPresent: true,
        outputActive: true,
      },
      false,
      (k) => tr(k),
    );
    expect(fault.map((f) => [f.id, f.active, f.warning, f.value])).toEqual([
      ['currentSense', true, true, 'Fault active'],
      ['connection', false, false, null],
    ]);
    const german = statusFields(
      ['temperature', 'supplyVoltage'],
      {
        temperatureCelsius: 44.2,
        temperatureSensorFault: false,
        supplyVoltage: 13.8,
        currentSense: false,
        remoteTrigger: false,
        inputPresent: false,
        outputActive: false,
      },
      true,
      (k) => tr(k),
      'de',
    );
    expect(german.map((f) => f.value).slice(0, 2)).toEqual(['44,2 °C', '13,8 V']);
  });

  it('words refusals and offers the updater only on serial links', () => {
    const refusal = { kind: 'stable', required: '26.9.5', message: 'm', firmware: '26.9.3' };
    expect(refusalText(refusal, true, tr)).toBe(
      'Firmware 26.9.3 must be updated to 26.9.5 before this app can work with the amplifier. A firmware update needs the amplifier’s own USB connection.',
    );
    expect(updaterHelps(refusal, false)).toBe(false);
    expect(updaterHelps(refusal, true)).toBe(true);
    expect(updaterHelps({ ...refusal, kind: 'noApprovedFirmware' }, true)).toBe(false);
  });

  it('keeps a popover 12 px inside the window and shows the Windows title bar only on Windows', () => {
    expect(popoverShift(4, 200, 1000)).toBe(8);
    expect(popoverShift(900, 200, 1000)).toBe(-112);
    expect(popoverShift(100, 200, 1000)).toBe(0);
    expect(isWindowsTitleBarShown('Mozilla/5.0 (Windows NT 10.0)', 'session-a-1')).toBe(true);
    expect(isWindowsTitleBarShown('Mozilla/5.0 (Windows NT 10.0)', 'debug')).toBe(false);
    expect(isWindowsTitleBarShown('Mozilla/5.0 (X11; Linux x86_64)', 'main')).toBe(false);
    expect([
      shutdownReasonKey({ reason: 'reboot' }),
      shutdownReasonKey({ reason: 'fault' }),
      shutdownReasonKey({ reason: 'bogus' }),
    ]).toEqual(['shutdown.reason.reboot', 'shutdown.reason.fault', 'shutdown.reason.unknown']);
  });
});

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

describe('power-off overlay', () => {
  const handlers = new Set<(e: unknown) => void>();
  const engine = { on: (_e: string, h: (e: unknown) => void) => (handlers.add(h), () => handlers.delete(h)) };

  beforeEach(() => {
    vi.useFakeTimers();
    registerFamilyPlugin({
      key: DeviceFamily.Morvik,
      descriptor: getFamilyDescriptor(DeviceFamily.Morvik),
      engine: { current: () => engine, connectionEvents: [], capabilityEvents: [], semantics: {} },
      connection: { createController: () => null },
    });
  });

  afterEach(() => {
    cleanup();
    unregisterFamilyPlugin(DeviceFamily.Morvik);
    clearRebootWindow();
    vi.useRealTimers();
  });

  const mount = (path: string) =>
    render(
      <I18nextProvider i18n={t}>
        <MemoryRouter initialEntries={[path]}>
          <PowerOffOverlay />
          <Routes>
            <Route path="*" element={<Where />} />
          </Routes>
        </MemoryRouter>
      </I18nextProvider>,
    );
  const shutdown = (reason: string) => act(() => handlers.forEach((h) => h({ reason })));

  it('shows the reason and returns to "/" two seconds later', async () => {
    mount('/qz/app');
    shutdown('remoteOff');
    expect(screen.getByRole('status').textContent).toBe('Device powering off…Trigger / Klemme-30 off');
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(screen.getByTestId('where').textContent).toBe('/qz/app');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByTestId('where').textContent).toBe('/');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('only hides on "/"', async () => {
    mount('/');
    shutdown('user');
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByTestId('where').textContent).toBe('/');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('stays on the page while a flow expects the device to reboot', async () => {
    mount('/qz/app');
    expectReboot(60000);
    shutdown('reboot');
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(screen.getByTestId('where').textContent).toBe('/qz/app');
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('firmware refusal dialog', () => {
  afterEach(cleanup);

  const open = (link: 'serial' | 'bluetooth') => {
    render(
      <I18nextProvider i18n={t}>
        <MemoryRouter>
          <FirmwareRefusalDialog />
        </MemoryRouter>
      </I18nextProvider>,
    );
    act(() => {
      window.dispatchEvent(
        new CustomEvent(FIRMWARE_INCOMPATIBLE_EVENT, {
          detail: {
            message: 'm',
            link,
            refusal: { kind: 'floor', required: '26.9.2', message: 'm', firmware: '26.9.1' },
          },
        }),
      );
    });
  };

  it('adds the own-USB note over Bluetooth and shows no updater button', () => {
    open('bluetooth');
    expect(screen.getByRole('alertdialog').textContent).toContain(
      'A firmware update needs the amplifier’s own USB connection.',
    );
    expect(screen.queryByRole('button', { name: 'Open the firmware updater' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Back to start' })).toBeTruthy();
  });

  it('offers the updater on a serial link', () => {
    open('serial');
    expect(screen.getByRole('button', { name: 'Open the firmware updater' })).toBeTruthy();
    expect(screen.getByRole('alertdialog').textContent).not.toContain('own USB');
  });
});

describe('numbers in the user language', () => {
  it.each([
    [-20, 1, 'en', '-20.0'],
    [-20, 1, 'de', '-20,0'],
    [12345.678, 2, 'de', '12345,68'],
    [0.5, 0, 'en', '1'],
  ])('%d with %i decimals in %s reads %s', async (value, decimals, language, text) => {
    const { formatFixed } = await import('@/ui/numberFormat');
    expect(formatFixed(value, decimals, language).replace('\u2212', '-')).toBe(text);
  });
});
