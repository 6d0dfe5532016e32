import { describe, expect, it } from 'vitest';
import {
  createVehicleProfileStore,
  learnPlanGuidance,
  newVehicleProfile,
  runSettingsToVehicleProfile,
  vehicleProfileToRunSettings,
  VEHICLE_PROFILES_KEY,
} from './vehicleProfiles';

function memoryStorage(initial: Record<string, string> = {}) {
  const mem = new Map(Object.entries(initial));
  return { mem, getItem: (k: string) => mem.get(k) ?? null, setItem: (k: string, v: string) => void mem.set(k, v) };
}

let ids = 0;
const options = { now: () => new Date('2026-03-01T10:00:00Z'), makeId: () => `gen-${++ids}` };

describe('vehicle profile store', () => {
  it('loads stored profiles normalised: nameless ones dropped, ids made, mountings and refs cleaned, sorted in German order', () => {
    const storage = memoryStorage({
      [VEHICLE_PROFILES_KEY]: JSON.stringify({
        activeProfileId: 'gone',
        profiles: [
          { id: 'z', name: '  Zoe  ', mountingByRole: { woofer: 'door', tweeter: 'roof' } },
          { id: 'n', name: '   ' },
          { id: 'null', name: 'Äffchen', measurementRefs: [{ runId: 'r1' }, { label: 'no run' }] },
          {
            name: 'Bora',
            workshop: { preferDeepMidrange: false },
            groupedSubTypes: ['SubFront+SubRear', 'subfront+subrear'],
          },
        ],
      }),
    });
    const store = createVehicleProfileStore(storage, options);
    const list = store.listVehicleProfiles();
    expect(list.map((p) => p.name)).toEqual(['Äffchen', 'Bora', 'Zoe']);
    expect(list[0].id).toMatch(/^gen-/);
    expect(list[0].measurementRefs).toEqual([
      { runId: 'r1', savedAt: null, phase: 'complete', label: null, archiveName: null },
    ]);
    expect(list[1].workshop).toEqual({
      subTimingLast: true,
      lpOffWooferTimingSweeps: true,
      preferDeepMidrange: false,
      eqStrategy: 'driver',
      monoSubFrontRear: true,
    });
    expect(list[1].groupedSubTypes).toEqual(['subfront+subrear']);
    expect(list[2].mountingByRole).toEqual({ woofer: 'door', tweeter: 'unknown' });
    // an unknown active id falls back to the first profile
    expect(store.activeVehicleProfileId()).toBe(list[0].id);
  });

  it('makes the first saved profile active, refuses a nameless one and notifies in a microtask', async () => {
    const storage = memoryStorage();
    const store = createVehicleProfileStore(storage, options);
    let heard = 0;
    const off = store.subscribeVehicleProfiles(() => (heard += 1));
    const golf = store.saveVehicleProfile(newVehicleProfile('golf', 'Golf'));
    expect(golf.updatedAt).toBe('2026-03-01T10:00:00.000Z');
    expect(store.activeVehicleProfileId()).toBe('golf');
    store.saveVehicleProfile(newVehicleProfile('astra', 'Astra'));
    expect(store.activeVehicleProfileId()).toBe('golf');
    expect(heard).toBe(0);
    await Promise.resolve();
    expect(heard).toBe(2);
    expect(() => store.saveVehicleProfile(newVehicleProfile('x', ' '))).toThrow('Give the vehicle a name.');
    expect(JSON.parse(storage.mem.get(VEHICLE_PROFILES_KEY)!).profiles.map((p: { id: string }) => p.id)).toEqual([
      'astra',
      'golf',
    ]);
    // an unknown id clears the choice, and the store's rule then takes the first profile
    store.setActiveVehicleProfile('nobody');
    expect(store.activeVehicleProfileId()).toBe('astra');
    store.setActiveVehicleProfile('golf');
    store.deleteVehicleProfile('golf');
    expect(store.activeVehicleProfileId()).toBe('astra');
    off();
  });

  it('keeps the newest 40 measurement references, one per run', () => {
    const store = createVehicleProfileStore(null, options);
    store.saveVehicleProfile(newVehicleProfile('v', 'Golf'));
    for (let i = 1; i <= 41; i += 1) store.addVehicleMeasurementRef('v', { runId: `run-${i}`, savedAt: `t${i}` });
    store.addVehicleMeasurementRef('v', { runId: 'run-30', phase: 'cancelled' });
    const refs = store.getVehicleProfile('v')!.measurementRefs;
    expect(refs).toHaveLength(40);
    expect(refs[0]).toMatchObject({ runId: 'run-30', phase: 'cancelled' });
    expect(refs.filter((r) => r.runId === 'run-30')).toHaveLength(1);
    expect(refs.some((r) => r.runId === 'run-1')).toBe(false);
    expect(refs.at(-1)!.runId).toBe('run-2');
  });

  it('keeps working in memory when storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    const store = createVehicleProfileStore(broken, options);
    store.saveVehicleProfile(newVehicleProfile('v', 'Golf'));
    expect(store.getActiveVehicleProfile()?.name).toBe('Golf');
  });

  it('turns a profile into run settings and a run draft back into the profile', () => {
    const profile = {
      ...newVehicleProfile('v', 'Golf'),
      preferredCrossovers: { front: 80 },
      learnedChoices: { targetCurveId: 'harman', targetCurveReplacedFrom: 'old', levelDbfs: -12, wedelnDurationS: 'x' },
      measurementRefs: [{ runId: 'r', savedAt: null, phase: 'complete', label: null, archiveName: null }],
    };
    const draft = vehicleProfileToRunSettings(profile);
    expect(draft).toMatchObject({
      vehicleProfileId: 'v',
      vehicleName: 'Golf',
      targetCurveId: 'harman',
      targetCurveReplacedFrom: 'old',
      levelDbfs: -12,
      crossover: { front: 80 },
      learnedCrossoverDecisions: {},
    });
    expect('wedelnDurationS' in draft).toBe(false);
    const back = runSettingsToVehicleProfile(profile, {
      vehicleName: '',
      targetCurveId: 'flat',
      levelDbfs: -6,
      wedelnDurationS: 25,
      crossover: { front: 100 },
      learnedCrossoverDecisions: { front: 'accepted' },
      groupedSubTypes: ['SubFront'],
    });
    expect(back.name).toBe('Golf');
    expect(back.preferredCrossovers).toEqual({ front: 100 });
    expect(back.groupedSubTypes).toEqual(['subfront']);
    expect(back.learnedChoices).toEqual({
      targetCurveId: 'flat',
      levelDbfs: -6,
      wedelnDurationS: 25,
      crossoverDecisions: { front: 'accepted' },
    });
    expect(back.measurementRefs).toHaveLength(1);
    expect(runSettingsToVehicleProfile(null, {}, {}, () => 'My car').name).toBe('My car');
  });

  it('learns a locked plan’s guidance, which the run’s completion keeps over the copy it started with', () => {
    const car = {
      ...newVehicleProfile('v', 'Golf'),
      learnedChoices: { crossoverDecisions: { '0:1': { strategy: 'auto' } } },
    };
    const draft = vehicleProfileToRunSettings(car);
    const locked = learnPlanGuidance(car, {
      '0:1': { strategy: 'window', fromHz: 2000, toHz: 3000 },
      '2:3': { fc: 80 },
    });
    expect(locked.preferredCrossovers).toEqual({
      transitionGuidance: { '0:1': { strategy: 'window', fromHz: 2000, toHz: 3000 }, '2:3': { fc: 80 } },
    });
    const done = runSettingsToVehicleProfile(locked, draft);
    expect(done.learnedChoices.crossoverDecisions).toEqual({
      '0:1': { strategy: 'window', fromHz: 2000, toHz: 3000 },
      '2:3': { fc: 80 },
    });
  });
});
