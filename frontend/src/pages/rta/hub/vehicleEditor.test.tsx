// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createVehicleProfileStore } from '@/measurement';
import { VehicleEditor } from './VehicleEditor';
import { VehicleProfilePage } from './VehicleProfilePage';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

function memoryStorage() {
  const mem = new Map<string, string>();
  return { getItem: (k: string) => mem.get(k) ?? null, setItem: (k: string, v: string) => void mem.set(k, v) };
}

const speakers = [
  { outputIndexes: [0], speakerType: 'woofer-left' },
  { outputIndexes: [1], speakerType: 'tweeter-left' },
];

function editor(store = createVehicleProfileStore(memoryStorage())) {
  const saved: string[] = [];
  render(
    <VehicleEditor
      store={store}
      editing={null}
      speakers={speakers}
      newId={() => 'v1'}
      onSaved={(p) => saved.push(p.name)}
    />,
  );
  return { store, saved };
}

const option = (id: string) =>
  Array.from((screen.getByTestId('vehicle-preset') as HTMLSelectElement).options).find((o) => o.value === id)!;

describe('vehicle editor', () => {
  it('names each brand preset with its driver sizes, and describes the chosen one; German too', async () => {
    editor();
    expect(option('bmw-underseat-3way').textContent).toBe(
      'BMW · 3-way with under-seat woofer · Under-seat woofer (BMW/MB) / 10 cm / 28 mm',
    );
    expect(option('porsche-door-3way').title).toBe('Woofer and midrange in the door, tweeter in the A-pillar');
    expect(screen.getByTestId('vehicle-preset-hint').textContent).toContain('A brand preset fills in');
    expect((screen.getByTestId('vehicle-name') as HTMLInputElement).placeholder).toBe('e.g. BMW 3 Series Touring');
    fireEvent.change(screen.getByTestId('vehicle-preset'), { target: { value: 'vw-door-3way' } });
    expect(screen.getByTestId('vehicle-preset-hint').textContent).toBe('Woofer, midrange and tweeter in the door');
    expect(screen.getByRole('status').textContent).toBe('Brand preset “VW · 3-way door system” loaded.');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(option('vw-door-3way').textContent).toBe('VW · 3-Wege-Türsystem · 16 cm / 10 cm / 25 mm');
    expect(screen.getByTestId('vehicle-preset-hint').textContent).toBe('Tief-, Mittel- und Hochtöner in der Tür');
  });

  it('stores the woofer timing-sweep switch with the workshop settings', () => {
    const { store, saved } = editor();
    fireEvent.change(screen.getByTestId('vehicle-name'), { target: { value: 'Golf 8' } });
    const sweeps = screen.getByLabelText('Timing sweeps of the woofer without low-pass') as HTMLInputElement;
    expect(sweeps.checked).toBe(true);
    fireEvent.click(sweeps);
    fireEvent.click(screen.getByTestId('vehicle-save'));
    expect(saved).toEqual(['Golf 8']);
    expect(store.getActiveVehicleProfile()?.workshop.lpOffWooferTimingSweeps).toBe(false);
  });

  it('shows a failed save as a notice in the user’s language and keeps the draft', async () => {
    const store = createVehicleProfileStore(memoryStorage());
    const failing = {
      ...store,
      saveVehicleProfile: () => {
        throw new Error('storage full');
      },
    };
    const { saved } = editor(failing);
    await act(async () => void (await i18n.changeLanguage('de')));
    fireEvent.change(screen.getByTestId('vehicle-name'), { target: { value: 'Golf 8' } });
    fireEvent.click(screen.getByTestId('vehicle-save'));
    expect(screen.getByRole('alert').textContent).toBe('Das Fahrzeug konnte nicht gespeichert werden: storage full');
    expect(saved).toEqual([]);
    expect((screen.getByTestId('vehicle-name') as HTMLInputElement).value).toBe('Golf 8');
  });

  it('confirms a save on the vehicle page', () => {
    render(<VehicleProfilePage store={createVehicleProfileStore(memoryStorage())} />);
    expect(screen.queryByTestId('vehicle-saved')).toBeNull();
    fireEvent.change(screen.getByTestId('vehicle-name'), { target: { value: 'Golf 8' } });
    fireEvent.click(screen.getByTestId('vehicle-save'));
    expect(screen.getByTestId('vehicle-saved').textContent).toBe('Vehicle saved.');
  });
});
