/**
 * Vehicle profiles of the measurement hub: the built-in brand presets, a new
 * empty profile, a profile made from a preset and the run's speakers, the
 * counts of the vehicle card, and the profile list kept in local storage.
 */

import { makeError } from '@/i18n/errors';

export type DriverRole = 'woofer' | 'midrange' | 'tweeter';
export type EqStrategy = 'driver' | 'flank';

export interface Workshop {
  subTimingLast: boolean;
  lpOffWooferTimingSweeps: boolean;
  preferDeepMidrange: boolean;
  eqStrategy: EqStrategy;
  monoSubFrontRear: boolean;
}

export type Mounting = 'door' | 'apillar' | 'dash' | 'kick' | 'underseat' | 'unknown';
export const MOUNTINGS: readonly Mounting[] = ['door', 'apillar', 'dash', 'kick', 'underseat', 'unknown'];

export interface MeasurementRef {
  runId: string;
  savedAt: string | null;
  phase: string;
  label: string | null;
  archiveName: string | null;
}

export interface VehicleProfile {
  id: string;
  name: string;
  updatedAt?: string;
  brandPresetId: string | null;
  driverSizesByChannel: Record<number, string>;
  mountingByRole: Record<string, Mounting | string>;
  preferredCrossovers: Record<string, unknown>;
  groupedSubTypes: string[];
  workshop: Workshop;
  learnedChoices: Record<string, unknown>;
  measurementRefs: MeasurementRef[];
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
  /** The output's name on the amplifier, when it has one. */
  label?: string;
}

const roleOf = (speakerType: string): DriverRole | 'sub' | null => {
  // Output types read "WooferFL", "TweeterFR", …: the role is the type's start in any case.
  const type = speakerType.toLowerCase();
  return type.startsWith('sub')
    ? 'sub'
    : type.startsWith('woofer')
      ? 'woofer'
      : type.startsWith('midrange')
        ? 'midrange'
        : type.startsWith('tweeter')
          ? 'tweeter'
          : null;
};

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
  const tags = [profile.workshop.eqStrategy === 'flank' ? 'rtaSuite.hub.eqFlank' : 'rtaSuite.hub.eqDriver'];
  if (profile.workshop.monoSubFrontRear) tags.push('rtaSuite.vehicle.monoSub');
  if (profile.workshop.preferDeepMidrange !== false) tags.push('app.rtaSuite.hub.vehicle.tag.deepMidrange');
  return tags;
}

// ------------------------------------------------------------ storage

export const VEHICLE_PROFILES_KEY = 'zuno-rta-vehicle-profiles-v1';
/** Where an earlier version of this store kept the list; read once when the current key is empty. */
const EARLIER_KEY = 'zuno.rta.vehicleProfiles';
export const MAX_MEASUREMENT_REFS = 40;
const MONO_GROUP = 'subfront+subrear';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);

export function newProfileId(random: () => number = Math.random, now: () => number = Date.now): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  const tail = Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join('');
  return `vehicle-${now().toString(36)}-${tail}`;
}

function stringMap(v: unknown): Record<string, string> {
  if (!isObj(v)) return {};
  return Object.fromEntries(Object.entries(v).filter(([, s]) => typeof s === 'string')) as Record<string, string>;
}

const normaliseGroups = (v: unknown): string[] =>
  Array.isArray(v) ? [...new Set(v.map((g) => text(g).toLowerCase()).filter((g) => g !== ''))] : [];

function normaliseWorkshop(v: unknown, groups: readonly string[]): Workshop {
  const w = isObj(v) ? v : {};
  return {
    subTimingLast: w.subTimingLast !== false,
    lpOffWooferTimingSweeps: w.lpOffWooferTimingSweeps !== false,
    preferDeepMidrange: w.preferDeepMidrange !== false,
    eqStrategy: w.eqStrategy === 'flank' ? 'flank' : 'driver',
    monoSubFrontRear: w.monoSubFrontRear === true || groups.includes(MONO_GROUP),
  };
}

function normaliseRef(v: unknown): MeasurementRef | null {
  if (!isObj(v) || !text(v.runId)) return null;
  return {
    runId: text(v.runId),
    savedAt: textOrNull(v.savedAt),
    phase: textOrNull(v.phase) ?? 'complete',
    label: textOrNull(v.label),
    archiveName: textOrNull(v.archiveName),
  };
}

/** A profile as the store keeps it, or null when it has no name. */
export function normaliseVehicleProfile(v: unknown, makeId: () => string = newProfileId): VehicleProfile | null {
  if (!isObj(v)) return null;
  const name = text(v.name);
  if (!name) return null;
  const rawId = text(v.id);
  const groups = normaliseGroups(v.groupedSubTypes);
  const workshop = normaliseWorkshop(v.workshop, groups);
  if (workshop.monoSubFrontRear && !groups.includes(MONO_GROUP)) groups.push(MONO_GROUP);
  const mounting = Object.fromEntries(
    Object.entries(stringMap(v.mountingByRole)).map(([role, m]) => [
      role,
      (MOUNTINGS as readonly string[]).includes(m) ? m : 'unknown',
    ]),
  );
  const sizes: Record<number, string> = {};
  for (const [channel, size] of Object.entries(stringMap(v.driverSizesByChannel))) sizes[Number(channel)] = size;
  return {
    id: rawId && rawId !== 'null' ? rawId : makeId(),
    name,
    updatedAt: textOrNull(v.updatedAt) ?? undefined,
    brandPresetId: textOrNull(v.brandPresetId),
    driverSizesByChannel: sizes,
    mountingByRole: mounting,
    preferredCrossovers: isObj(v.preferredCrossovers) ? { ...v.preferredCrossovers } : {},
    groupedSubTypes: groups,
    workshop,
    learnedChoices: isObj(v.learnedChoices) ? { ...v.learnedChoices } : {},
    measurementRefs: (Array.isArray(v.measurementRefs) ? v.measurementRefs : [])
      .map(normaliseRef)
      .filter((r): r is MeasurementRef => r !== null),
  };
}

const COLLATOR = new Intl.Collator('de');
const byNameThenId = (a: VehicleProfile, b: VehicleProfile) =>
  COLLATOR.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export interface VehicleProfileState {
  profiles: VehicleProfile[];
  activeProfileId: string | null;
}

export interface VehicleStoreOptions {
  now?: () => Date;
  makeId?: () => string;
}

/**
 * The vehicle profiles of this computer in local storage (in memory when
 * storage is unavailable). Subscribers hear of every save in a microtask.
 */
export function createVehicleProfileStore(
  storage: Pick<Storage, 'getItem' | 'setItem'> | null = globalThis.localStorage ?? null,
  options: VehicleStoreOptions = {},
) {
  const now = options.now ?? (() => new Date());
  const makeId = options.makeId ?? (() => newProfileId());
  let memory: string | null = null;
  const read = (key: string): string | null => {
    try {
      return storage ? storage.getItem(key) : key === VEHICLE_PROFILES_KEY ? memory : null;
    } catch {
      return key === VEHICLE_PROFILES_KEY ? memory : null;
    }
  };
  const load = (): VehicleProfileState => {
    try {
      const current = read(VEHICLE_PROFILES_KEY);
      const raw = current ?? read(EARLIER_KEY);
      const parsed: unknown = raw ? JSON.parse(raw) : null;
      if (!isObj(parsed) || !Array.isArray(parsed.profiles)) return { profiles: [], activeProfileId: null };
      const profiles = parsed.profiles
        .map((p) => normaliseVehicleProfile(p, makeId))
        .filter((p): p is VehicleProfile => p !== null);
      return settle(profiles, current === null ? parsed.selectedId : parsed.activeProfileId);
    } catch {
      return { profiles: [], activeProfileId: null };
    }
  };
  const settle = (profiles: VehicleProfile[], active: unknown): VehicleProfileState => {
    const sorted = [...profiles].sort(byNameThenId);
    const id = typeof active === 'string' && sorted.some((p) => p.id === active) ? active : (sorted[0]?.id ?? null);
    return { profiles: sorted, activeProfileId: id };
  };
  let state = load();
  const listeners = new Set<() => void>();
  const write = (profiles: VehicleProfile[], active: string | null) => {
    state = settle(profiles, active);
    const json = JSON.stringify(state);
    memory = json;
    try {
      storage?.setItem(VEHICLE_PROFILES_KEY, json);
    } catch {
      // storage full or unavailable: the list lives on in memory
    }
    queueMicrotask(() => {
      for (const l of [...listeners]) l();
    });
  };
  const get = (id: string | null | undefined) => state.profiles.find((p) => p.id === id) ?? null;

  return {
    getState: (): VehicleProfileState => state,
    listVehicleProfiles: (): VehicleProfile[] => state.profiles,
    activeVehicleProfileId: (): string | null => state.activeProfileId,
    getVehicleProfile: get,
    getActiveVehicleProfile: (): VehicleProfile | null => get(state.activeProfileId),
    setActiveVehicleProfile(id: string | null) {
      const next = get(id) ? id : null;
      if (next !== state.activeProfileId) write(state.profiles, next);
    },
    /** Normalises, stamps and stores the profile; the first profile saved becomes the active one. */
    saveVehicleProfile(profile: VehicleProfile): VehicleProfile {
      const saved = normaliseVehicleProfile({ ...profile, updatedAt: now().toISOString() }, makeId);
      if (!saved) throw makeError('rtaSuite.errors.vehicle.nameRequired');
      const others = state.profiles.filter((p) => p.id !== saved.id);
      write([...others, saved], state.profiles.length === 0 ? saved.id : state.activeProfileId);
      return saved;
    },
    deleteVehicleProfile(id: string) {
      if (!get(id)) return;
      write(
        state.profiles.filter((p) => p.id !== id),
        state.activeProfileId === id ? null : state.activeProfileId,
      );
    },
    /** Puts the reference first, drops an older one of the same run and keeps the newest 40. */
    addVehicleMeasurementRef(id: string, ref: Partial<MeasurementRef> & { runId: string }) {
      const profile = get(id);
      const entry = normaliseRef(ref);
      if (!profile || !entry) return;
      const refs = [entry, ...profile.measurementRefs.filter((r) => r.runId !== entry.runId)].slice(
        0,
        MAX_MEASUREMENT_REFS,
      );
      write(
        state.profiles.map((p) => (p.id === id ? { ...p, measurementRefs: refs } : p)),
        state.activeProfileId,
      );
    },
    subscribeVehicleProfiles(callback: () => void): () => void {
      listeners.add(callback);
      return () => void listeners.delete(callback);
    },
    subscribe(callback: () => void): () => void {
      listeners.add(callback);
      return () => void listeners.delete(callback);
    },
  };
}
export type VehicleProfileStore = ReturnType<typeof createVehicleProfileStore>;

// ------------------------------------------------------- profile and run draft

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The draft fields a new run takes from a vehicle profile. */
export function vehicleProfileToRunSettings(profile: VehicleProfile): Obj {
  const learned = profile.learnedChoices;
  const draft: Obj = {
    vehicleProfileId: profile.id,
    vehicleName: profile.name,
    driverSizesByChannel: { ...profile.driverSizesByChannel },
    mountingByRole: { ...profile.mountingByRole },
    groupedSubTypes: [...profile.groupedSubTypes],
    workshop: { ...profile.workshop },
    learnedCrossoverDecisions: isObj(learned.crossoverDecisions) ? { ...learned.crossoverDecisions } : {},
    crossover: { ...profile.preferredCrossovers },
  };
  if (typeof learned.targetCurveId === 'string') {
    draft.targetCurveId = learned.targetCurveId;
    if (typeof learned.targetCurveReplacedFrom === 'string')
      draft.targetCurveReplacedFrom = learned.targetCurveReplacedFrom;
  }
  if (num(learned.levelDbfs)) draft.levelDbfs = learned.levelDbfs;
  if (num(learned.wedelnDurationS)) draft.wedelnDurationS = learned.wedelnDurationS;
  return draft;
}

/** The profile updated from a run's draft: what the car taught this run is remembered for the next. */
export function runSettingsToVehicleProfile(
  profile: VehicleProfile | null,
  draft: Obj,
  extra: Partial<VehicleProfile> = {},
  translate: (key: string) => string = (key) => key,
): VehicleProfile {
  const base = profile ?? newVehicleProfile('');
  const learned: Obj = { ...base.learnedChoices };
  if (typeof draft.targetCurveId === 'string') {
    learned.targetCurveId = draft.targetCurveId;
    if (typeof draft.targetCurveReplacedFrom === 'string')
      learned.targetCurveReplacedFrom = draft.targetCurveReplacedFrom;
    else delete learned.targetCurveReplacedFrom;
  }
  if (num(draft.levelDbfs)) learned.levelDbfs = draft.levelDbfs;
  if (num(draft.wedelnDurationS)) learned.wedelnDurationS = draft.wedelnDurationS;
  // decisions the car learned during this run (a plan locked) stay over the copy the run started with
  if (isObj(draft.learnedCrossoverDecisions))
    learned.crossoverDecisions = {
      ...draft.learnedCrossoverDecisions,
      ...(isObj(base.learnedChoices.crossoverDecisions) ? base.learnedChoices.crossoverDecisions : {}),
    };
  const groups = Array.isArray(draft.groupedSubTypes) ? normaliseGroups(draft.groupedSubTypes) : base.groupedSubTypes;
  return {
    ...base,
    name: text(draft.vehicleName) || base.name || translate('rtaSuite.vehicle.defaultName'),
    driverSizesByChannel: isObj(draft.driverSizesByChannel)
      ? (stringMap(draft.driverSizesByChannel) as Record<number, string>)
      : base.driverSizesByChannel,
    mountingByRole: isObj(draft.mountingByRole) ? stringMap(draft.mountingByRole) : base.mountingByRole,
    preferredCrossovers: isObj(draft.crossover) ? { ...draft.crossover } : base.preferredCrossovers,
    groupedSubTypes: groups,
    workshop: isObj(draft.workshop) ? normaliseWorkshop(draft.workshop, groups) : base.workshop,
    learnedChoices: learned,
    measurementRefs: base.measurementRefs,
    ...extra,
  };
}

/**
 * The profile after a run locked its crossover plan: the plan's guidance is
 * the car's preferred crossover guidance, and each transition's entry is a
 * decision learned on this car.
 */
export function learnPlanGuidance(profile: VehicleProfile, guidance: Obj): VehicleProfile {
  const learned = isObj(profile.learnedChoices.crossoverDecisions) ? profile.learnedChoices.crossoverDecisions : {};
  return {
    ...profile,
    preferredCrossovers: { ...profile.preferredCrossovers, transitionGuidance: { ...guidance } },
    learnedChoices: { ...profile.learnedChoices, crossoverDecisions: { ...learned, ...guidance } },
  };
}
