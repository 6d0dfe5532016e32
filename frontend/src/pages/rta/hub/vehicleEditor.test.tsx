// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createVehicleProfileStore, newVehicleProfile, type VehicleProfile } from '@/measurement';

type Obj = Record<string, unknown>;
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
    expect(screen.getByRole('status').textContent).toBe(
      'Brand preset “VW · 3-way door system” loaded. The preset was mapped onto the outputs of the connected DSP.',
    );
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

const CAR = ['TweeterFL', 'TweeterFR', 'MidrangeFL', 'MidrangeFR', 'WooferFL', 'WooferFR', 'SubFront', 'SubRear'];
const carSpeakers = (types: readonly string[]) =>
  types.map((type, i) => ({ outputIndexes: [i], speakerType: type, label: type }));

function connectedEditor(types: readonly string[], editing: VehicleProfile | null = null, connected = true) {
  const store = createVehicleProfileStore(memoryStorage());
  render(
    <VehicleEditor
      store={store}
      editing={editing}
      speakers={carSpeakers(types)}
      connected={connected}
      newId={() => 'v1'}
      onSaved={() => undefined}
    />,
  );
  return store;
}

const setLanguage = async (lang: string) => act(async () => void (await i18n.changeLanguage(lang)));
const choose = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const saveAs = (name: string) => {
  fireEvent.change(screen.getByTestId('vehicle-name'), { target: { value: name } });
  fireEvent.click(screen.getByTestId('vehicle-save'));
};

describe('vehicle editor: the connected amplifier’s speakers', () => {
  it.each([
    {
      lang: 'en',
      steps: [
        [[], 'No speaker has a driver size yet.'],
        [[['woofer:front', '16cm']], '6 outputs still without a driver size'],
        [
          [
            ['tweeter:front', '25mm'],
            ['midrange:front', '8cm'],
            ['sub:subfront', '10in'],
          ],
          '1 output still without a driver size',
        ],
      ],
    },
    {
      lang: 'de',
      steps: [
        [[], 'Noch hat kein Lautsprecher eine Treibergröße.'],
        [[['woofer:front', '16cm']], 'Noch 6 Ausgänge ohne Treibergröße'],
        [
          [
            ['tweeter:front', '25mm'],
            ['midrange:front', '8cm'],
            ['sub:subfront', '10in'],
          ],
          'Noch 1 Ausgang ohne Treibergröße',
        ],
      ],
    },
  ] as const)('counts the outputs still without a size, one size per L/R pair ($lang)', async ({ lang, steps }) => {
    await setLanguage(lang);
    connectedEditor(CAR);
    for (const [sizes, text] of steps) {
      for (const [group, size] of sizes) choose(`vehicle-size-${group}`, size);
      expect(screen.getByTestId('vehicle-speakers-state').textContent).toBe(text);
    }
  });

  it('saves sizes per output, mounting per role, and the under-seat mounting an under-seat woofer implies', () => {
    const store = connectedEditor(CAR);
    choose('vehicle-size-woofer:front', 'underseat-bmw-mb');
    choose('vehicle-mounting-tweeter:front', 'apillar');
    expect((screen.getByTestId('vehicle-mounting-woofer:front') as HTMLSelectElement).value).toBe('underseat');
    saveAs('3er Touring');
    const saved = store.getActiveVehicleProfile()!;
    expect(saved.driverSizesByChannel).toEqual({ 4: 'underseat-bmw-mb', 5: 'underseat-bmw-mb' });
    expect(saved.mountingByRole).toEqual({ woofer: 'underseat', tweeter: 'apillar' });
  });

  it('maps a brand preset onto the connected outputs and says so', () => {
    const store = connectedEditor(CAR);
    choose('vehicle-preset', 'porsche-door-3way');
    expect(screen.getByTestId('vehicle-notice').textContent).toContain(
      'The preset was mapped onto the outputs of the connected DSP.',
    );
    expect((screen.getByTestId('vehicle-size-woofer:front') as HTMLSelectElement).value).toBe('20cm');
    saveAs('911');
    expect(store.getActiveVehicleProfile()!.driverSizesByChannel).toEqual({
      0: '28mm',
      1: '28mm',
      2: '8cm',
      3: '8cm',
      4: '20cm',
      5: '20cm',
    });
  });

  it.each([
    { answer: 'vehicle-mono-yes', mono: true, grouped: ['subfront+subrear'], groups: ['sub:front-rear-mono'] },
    { answer: 'vehicle-mono-later', mono: false, grouped: [], groups: ['sub:subfront', 'sub:subrear'] },
  ])('asks once whether front and rear sub are one mono sub ($answer)', ({ answer, mono, grouped, groups }) => {
    const store = connectedEditor(CAR);
    expect(screen.getByTestId('vehicle-mono-question').textContent).toContain('Yes, one mono sub');
    fireEvent.click(screen.getByTestId(answer));
    expect(screen.queryByTestId('vehicle-mono-question')).toBeNull();
    const subRows = Array.from(document.querySelectorAll('[data-testid^="vehicle-group-sub"]')).map((e) =>
      e.getAttribute('data-testid')!.replace('vehicle-group-', ''),
    );
    expect(subRows).toEqual(groups);
    saveAs('Passat');
    const saved = store.getActiveVehicleProfile()!;
    expect(saved.workshop.monoSubFrontRear).toBe(mono);
    expect(saved.groupedSubTypes).toEqual(grouped);
  });

  it('asks no mono-sub question without both a front and a rear sub', () => {
    connectedEditor(['WooferFL', 'WooferFR', 'SubMono']);
    expect(screen.queryByTestId('vehicle-mono-question')).toBeNull();
  });

  it.each([
    {
      lang: 'en',
      proposal: '2,200',
      rows: ['Woofer → Midrange L/R', 'Midrange → Tweeter L/R', 'SubMono → Woofer L/R'],
    },
    {
      lang: 'de',
      proposal: '2.200',
      rows: ['Woofer → Midrange L/R', 'Midrange → Tweeter L/R', 'SubMono → Woofer L/R'],
    },
  ])('keeps a workshop crossover per transition for both sides ($lang)', async ({ lang, proposal, rows }) => {
    await setLanguage(lang);
    const store = connectedEditor([
      'TweeterFL',
      'TweeterFR',
      'MidrangeFL',
      'MidrangeFR',
      'WooferFL',
      'WooferFR',
      'SubMono',
    ]);
    const rowEls = Array.from(document.querySelectorAll('[data-testid^="vehicle-xo-row-"]'));
    expect(rowEls.map((r) => r.querySelector('strong')!.textContent)).toEqual(rows);
    const input = screen.getByTestId('vehicle-xo-hz-2:0+3:1') as HTMLInputElement;
    expect(input.placeholder).toBe(proposal);
    fireEvent.change(input, { target: { value: '2500' } });
    saveAs('Golf');
    const guidance = store.getActiveVehicleProfile()!.preferredCrossovers.transitionGuidance as Record<string, Obj>;
    expect(Object.keys(guidance).sort()).toEqual(['2:0', '3:1']);
    expect(guidance['3:1']).toMatchObject({ source: 'operator', preferredHz: 2500, preferredHpHz: 2500 });
  });

  it('removes a workshop crossover when its field is cleared', () => {
    const store = connectedEditor(['MidrangeFL', 'MidrangeFR', 'TweeterFL', 'TweeterFR'], {
      ...newVehicleProfile('v9', 'Golf'),
      preferredCrossovers: {
        transitionGuidance: {
          '0:2': { strategy: 'range', source: 'operator', minHz: 2000, maxHz: 4000, preferredHz: 3000 },
          '1:3': { strategy: 'range', source: 'operator', minHz: 2000, maxHz: 4000, preferredHz: 3000 },
        },
      },
    });
    const input = screen.getByTestId('vehicle-xo-hz-0:2+1:3') as HTMLInputElement;
    expect(input.value).toBe('3000');
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.click(screen.getByTestId('vehicle-save'));
    expect(store.getActiveVehicleProfile()!.preferredCrossovers.transitionGuidance).toEqual({});
  });

  it.each([
    { lang: 'en', assign: 'Connect a DSP to assign its outputs.', xo: 'Connect the DSP to read its outputs.' },
    {
      lang: 'de',
      assign: 'Verbinden Sie einen DSP, um seine Ausgänge zuzuordnen.',
      xo: 'Verbinden Sie den DSP, um seine Ausgänge zu lesen.',
    },
  ])('tells why sizes and crossovers wait without a DSP ($lang)', async ({ lang, assign, xo }) => {
    await setLanguage(lang);
    connectedEditor(CAR, null, false);
    expect(screen.getByTestId('vehicle-speakers-state').textContent).toBe(assign);
    expect(screen.getByTestId('vehicle-workshop-xo').textContent).toContain(xo);
    expect(screen.queryByTestId('vehicle-mono-question')).toBeNull();
  });

  it.each([
    { lang: 'en', date: '11/03/2026, 02:05 PM', phase: 'complete' },
    { lang: 'de', date: '03.11.2026, 14:05', phase: 'vollständig' },
  ])('lists the runs saved for the car, newest first ($lang)', async ({ lang, date, phase }) => {
    await setLanguage(lang);
    connectedEditor(CAR, {
      ...newVehicleProfile('v2', 'Golf'),
      measurementRefs: [
        {
          runId: 'run-2',
          savedAt: new Date(2026, 10, 3, 14, 5).toISOString(),
          phase: 'complete',
          label: 'Final',
          archiveName: null,
        },
        { runId: 'run-1', savedAt: null, phase: 'complete', label: null, archiveName: 'golf.zuno-measurement.zip' },
      ],
    });
    const items = screen.getByTestId('vehicle-measurements').querySelectorAll('li');
    expect(Array.from(items).map((li) => li.querySelector('strong')!.textContent)).toEqual([
      'Final',
      'golf.zuno-measurement.zip',
    ]);
    expect(items[0].textContent).toContain(date);
    expect(items[0].textContent).toContain(phase);
  });
});

describe('vehicle page: the vehicles of this computer', () => {
  const twoCars = () => {
    const store = createVehicleProfileStore(memoryStorage());
    store.saveVehicleProfile({
      ...newVehicleProfile('a', 'Audi A4'),
      measurementRefs: [{ runId: 'r1', savedAt: null, phase: 'complete', label: null, archiveName: null }],
    });
    store.saveVehicleProfile(newVehicleProfile('b', 'BMW 3er'));
    return store;
  };

  it.each([
    {
      lang: 'en',
      empty: 'No vehicle saved yet.',
      count: 'Measurements: 1',
      active: 'Active',
      deleted: 'Vehicle deleted.',
    },
    {
      lang: 'de',
      empty: 'Noch kein Fahrzeug gespeichert.',
      count: 'Messungen: 1',
      active: 'Aktiv',
      deleted: 'Fahrzeug gelöscht.',
    },
  ])('lists, switches and deletes vehicles ($lang)', async ({ lang, empty, count, active, deleted }) => {
    await setLanguage(lang);
    const store = twoCars();
    render(<VehicleProfilePage store={store} />);
    expect(screen.getByTestId('vehicle-fleet-a').textContent).toContain(count);
    expect(screen.getByTestId('vehicle-fleet-a').textContent).toContain(active);
    expect(screen.getByTestId('vehicle-fleet-b').textContent).not.toContain(active);
    fireEvent.click(screen.getByTestId('vehicle-fleet-b'));
    await waitFor(() => expect((screen.getByTestId('vehicle-name') as HTMLInputElement).value).toBe('BMW 3er'));
    expect(screen.getByTestId('vehicle-fleet-b').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByTestId('vehicle-delete'));
    await waitFor(() => expect(screen.queryByTestId('vehicle-fleet-b')).toBeNull());
    expect(screen.getByTestId('vehicle-deleted').textContent).toBe(deleted);
    expect(store.activeVehicleProfileId()).toBe('a');
    fireEvent.click(screen.getByTestId('vehicle-delete'));
    await waitFor(() => expect(screen.getByTestId('vehicle-fleet').textContent).toContain(empty));
    expect(screen.queryByTestId('vehicle-delete')).toBeNull();
  });

  it('starts a new vehicle next to the saved ones, then offers to continue to tuning', async () => {
    const store = twoCars();
    const continued: number[] = [];
    render(<VehicleProfilePage store={store} onContinue={() => continued.push(1)} />);
    fireEvent.click(screen.getByTestId('vehicle-new'));
    expect((screen.getByTestId('vehicle-name') as HTMLInputElement).value).toBe('');
    expect(screen.queryByTestId('vehicle-delete')).toBeNull();
    saveAs('Cupra Born');
    await waitFor(() => expect(screen.getByTestId('vehicle-fleet').textContent).toContain('Cupra Born'));
    expect(store.getActiveVehicleProfile()!.name).toBe('Cupra Born');
    fireEvent.click(screen.getByTestId('vehicle-continue'));
    expect(continued).toEqual([1]);
  });
});
