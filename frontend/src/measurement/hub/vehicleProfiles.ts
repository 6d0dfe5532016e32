/**
 * Vehicle profiles of the measurement hub: the built-in brand presets, a new
 * empty profile, a profile made from a preset and the run's speakers, the
 * counts of the vehicle card, and the profile list kept in local storage.
 */

export type DriverRole = 'woofer' | 'midrange' | 'tweeter';
export type EqStrategy = 'driver' | 'flank';

export interface Workshop {
  subTimingLast: boolean;
  lpOffWooferTimingSweeps: boolean;
  preferDeepMidrange: boolean;
  eqStrategy: EqStrategy;
  monoSubFrontRear: boolean;
}

export interface VehicleProfile {
  id: string;
  name: string;
  brandPresetId: string | null;
  driverSizesByChannel: Record<number, string>;
  mountingByRole: Record<string, string>;
  preferredCrossovers: Record<string, unknown>;
  groupedSubTypes: string[];
  workshop: Workshop;
  learnedChoices: Record<string, unknown>;
  measurementRefs: string[];
}

export interface BrandPreset {
  id: string;
  brand: string;
  sizes: Record<DriverRole, string>;
  mounting: Record<DriverRole, string>;
}

const ROWS: [string, string, string, string, string, Partial<Record<DriverRole, string>>?][] = [
  ['bmw-underseat-3way', 'BMW', 'underseat-bmw-mb', '10cm', '28mm', { woofer: 'underseat' }],
  ['mercedes-underseat-3way', 'Mercedes', 'underseat-bmw-mb', '10cm', '28mm', { woofer: 'underseat' }],
  ['audi-door-3way', 'Audi', '16cm', '10cm', '28mm'],
  ['vw-door-3way', 'VW', '16cm', '10cm', '25mm'],
  ['skoda-door-3way', 'Skoda', '16cm', '10cm', '25mm'],
  ['seat-door-3way', 'Seat', '16cm', '10cm', '25mm'],
  ['cupra-door-3way', 'Cupra', '16cm', '10cm', '28mm'],
  ['porsche-door-3way', 'Porsche', '20cm', '8cm', '28mm', { tweeter: 'apillar' }],
  ['mini-door-3way', 'Mini', '16cm', '8cm', '25mm', { tweeter: 'apillar' }],
  ['hyundai-door-3way', 'Hyundai', '16cm', '10cm', '25mm'],
  ['kia-door-3way', 'Kia', '16cm', '10cm', '25mm'],
  ['toyota-door-3way', 'Toyota', '16cm', '10cm', '25mm'],
  ['honda-door-3way', 'Honda', '16cm', '10cm', '25mm'],
  ['mazda-door-3way', 'Mazda', '16cm', '10cm', '25mm'],
  ['nissan-door-3way', 'Nissan', '16cm', '10cm', '25mm'],
  ['ford-door-3way', 'Ford', '16cm', '10cm', '25mm'],
  ['opel-door-3way', 'Opel', '16cm', '10cm', '25mm'],
  ['renault-door-3way', 'Renault', '16cm', '10cm', '25mm'],
  ['peugeot-door-3way', 'Peugeot', '16cm', '10cm', '25mm'],
  ['citroen-door-3way', 'Citroën', '16cm', '10cm', '25mm'],
  ['volvo-door-3way', 'Volvo', '16cm', '10cm', '28mm'],
  ['fiat-door-3way', 'Fiat', '13cm', '8cm', '25mm'],
  ['tesla-door-3way', 'Tesla', '20cm', '10cm', '28mm', { tweeter: 'apillar' }],
];

export const BRAND_PRESETS: readonly BrandPreset[] = ROWS.map(([id, brand, woofer, midrange, tweeter, mount]) => ({
  id,
  brand,
  sizes: { woofer, midrange, tweeter },
  mounting: { woofer: 'door', midrange: 'door', tweeter: 'door', ...mount },
}));

export const WORKSHOP_DEFAULTS: Workshop = {
  subTimingLast: true,
  lpOffWooferTimingSweeps: true,
  preferDeepMidrange: true,
  eqStrategy: 'driver',
  monoSubFrontRear: false,
};

export function newVehicleProfile(id: string, name = ''): VehicleProfile {
  return {
    id,
    name,
    brandPresetId: null,
    driverSizesByChannel: {},
    mountingByRole: {},
    preferredCrossovers: {},
    groupedSubTypes: [],
    workshop: { ...WORKSHOP_DEFAULTS },
    learnedChoices: {},
    measurementRefs: [],
  };
}

export interface ProfileSpeaker {
  outputIndexes: readonly number[];
  speakerType: string;
}

const roleOf = (type: string): DriverRole | 'sub' | null =>
  type.startsWith('sub')
    ? 'sub'
    : type.startsWith('woofer')
      ? 'woofer'
      : type.startsWith('midrange')
        ? 'midrange'
        : type.startsWith('tweeter')
          ? 'tweeter'
          : null;

/** A profile from a brand preset: each woofer, midrange and tweeter output gets the preset's size; subwoofers none. */
export function profileFromPreset(
  id: string,
  preset: BrandPreset,
  speakers: readonly ProfileSpeaker[],
  name = preset.brand,
): VehicleProfile {
  const profile = newVehicleProfile(id, name);
  profile.brandPresetId = preset.id;
  for (const sp of speakers) {
    const role = roleOf(sp.speakerType);
    if (!role || role === 'sub') continue;
    for (const o of sp.outputIndexes) profile.driverSizesByChannel[o] = preset.sizes[role];
  }
  profile.mountingByRole = { ...preset.mounting };
  profile.workshop = { ...WORKSHOP_DEFAULTS };
  return profile;
}

export interface VehicleCardCounts {
  saved: number;
  measurements: number;
  sized: number;
  mounted: number;
}

export function vehicleCardCounts(profile: VehicleProfile, saved: number): VehicleCardCounts {
  return {
    saved,
    measurements: profile.measurementRefs.length,
    sized: Object.values(profile.driverSizesByChannel).filter((s) => !!s && s !== 'unknown').length,
    mounted: Object.values(profile.mountingByRole).filter((m) => !!m && m !== 'unknown').length,
  };
}

/** The tag keys of the vehicle card. */
export function vehicleTags(profile: VehicleProfile): string[] {
  const tags = [profile.workshop.eqStrategy === 'flank' ? 'flankEq' : 'driverEq'];
  if (profile.workshop.monoSubFrontRear) tags.push('monoSub');
  if (profile.workshop.preferDeepMidrange !== false) tags.push('deepMidrange');
  return tags.map((t) => `rtaSuite.hub.vehicle.tag.${t}`);
}

// ------------------------------------------------------------ storage

export const VEHICLE_PROFILES_KEY = 'zuno.rta.vehicleProfiles';

export interface VehicleProfileState {
  profiles: VehicleProfile[];
  selectedId: string | null;
}

export function createVehicleProfileStore(
  storage: Pick<Storage, 'getItem' | 'setItem'> | null = globalThis.localStorage ?? null,
) {
  let state: VehicleProfileState = { profiles: [], selectedId: null };
  try {
    const raw = storage?.getItem(VEHICLE_PROFILES_KEY);
    const parsed = raw ? (JSON.parse(raw) as Partial<VehicleProfileState>) : null;
    if (parsed && Array.isArray(parsed.profiles))
      state = {
        profiles: parsed.profiles.filter((p) => p && typeof p.id === 'string'),
        selectedId: typeof parsed.selectedId === 'string' ? parsed.selectedId : null,
      };
  } catch {
    // a damaged list starts empty
  }
  const listeners = new Set<() => void>();
  const set = (next: VehicleProfileState) => {
    state = next;
    try {
      storage?.setItem(VEHICLE_PROFILES_KEY, JSON.stringify(state));
    } catch {
      // storage full or unavailable: the list lives on in memory
    }
    for (const l of [...listeners]) l();
  };
  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    selected: (): VehicleProfile | null => state.profiles.find((p) => p.id === state.selectedId) ?? null,
    save(profile: VehicleProfile) {
      const others = state.profiles.filter((p) => p.id !== profile.id);
      set({ profiles: [...others, profile], selectedId: profile.id });
    },
    select(id: string) {
      if (state.profiles.some((p) => p.id === id)) set({ ...state, selectedId: id });
    },
  };
}
export type VehicleProfileStore = ReturnType<typeof createVehicleProfileStore>;
