/**
 * Target curves drawn or imported for the EQ-target stage: a text parser,
 * a small store in local storage (the last 24), and the hook-up that lets a
 * run's draft resolve its target through the stored curves and the shared
 * target-curve library.
 */
import { makeError } from '@/i18n/errors';
import { registerLegacyTargetCurveIds } from './catalogue';
import { isObject } from './json';
import type { TextStorage } from './pipeline';
import { setTargetCurveResolver } from './run';

export const TARGET_CURVES_KEY = 'zuno.rta.targetCurves';
export const TARGET_CURVE_LIMIT = 24;
export const CUSTOM_TARGET_NAME_KEY = 'rtaSuite.pipeline.customTargetName';
/** Curves of the library that this store never lists as its own. */
export const PROTECTED_TARGET_IDS: readonly string[] = Object.freeze(['zuno', 'zuno_warm', 'harman', 'flat']);
/** Target ids of older releases; a run that names one measures against the default target. */
export const LEGACY_TARGET_IDS: readonly string[] = Object.freeze([
  'car_hifi',
  'car_compact',
  'car_suv',
  'harman_auto',
  'bk',
]);

export interface CurvePoint {
  freq: number;
  db: number;
}

export interface StoredTargetCurve {
  id: string;
  name: string;
  points: CurvePoint[];
  source: string;
}

/** The shared library of target curves, as far as this store uses it. */
export interface TargetCurveLibrary {
  register(curve: { id: string; label: string; points: { hz: number; db: number }[] }): void;
  list(): { id: string; label: string; points: { hz: number; db: number }[] }[];
}

const HEADER = /freq|hz|spl|db/i;

/** The points of a curve file: one "frequency level" pair a line, sorted, repeated frequencies dropped. */
export function parseTargetCurveText(text: string): CurvePoint[] {
  const points: CurvePoint[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith('*') || line.startsWith('#') || line.startsWith('//')) continue;
    if (HEADER.test(line) && !/^\d/.test(line)) continue;
    const fields = line
      .replace(/(\d),(\d)/g, '$1.$2')
      .split(/[;\t, ]+/)
      .filter(Boolean);
    if (fields.length < 2) continue;
    const freq = Number(fields[0]);
    const db = Number(fields[1]);
    if (Number.isFinite(freq) && freq > 0 && Number.isFinite(db)) points.push({ freq, db });
  }
  points.sort((a, b) => a.freq - b.freq);
  return points.filter((p, i) => i === 0 || p.freq !== points[i - 1].freq);
}

const validPoints = (value: unknown): CurvePoint[] =>
  Array.isArray(value)
    ? value.filter(
        (p): p is CurvePoint =>
          isObject(p) && Number.isFinite(p.freq) && (p.freq as number) > 0 && Number.isFinite(p.db),
      )
    : [];

function defaultStorage(): TextStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** An in-memory library for pages without the shared one. */
export function memoryTargetCurveLibrary(): TargetCurveLibrary {
  const curves = new Map<string, { id: string; label: string; points: { hz: number; db: number }[] }>();
  return {
    register: (curve) => void curves.set(curve.id, curve),
    list: () => [...curves.values()],
  };
}

export function createTargetCurveStore(
  options: {
    storage?: TextStorage | null;
    library?: TargetCurveLibrary;
    now?: () => number;
    customName?: () => string;
  } = {},
) {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const library = options.library ?? memoryTargetCurveLibrary();
  const now = options.now ?? Date.now;

  const register = (curve: StoredTargetCurve) =>
    library.register({ id: curve.id, label: curve.name, points: curve.points.map((p) => ({ hz: p.freq, db: p.db })) });

  const stored = (): StoredTargetCurve[] => {
    let value: unknown;
    try {
      value = JSON.parse(storage?.getItem(TARGET_CURVES_KEY) ?? '[]');
    } catch {
      return [];
    }
    if (!Array.isArray(value)) return [];
    return value
      .filter(
        (e): e is Record<string, unknown> => isObject(e) && typeof e.id === 'string' && typeof e.name === 'string',
      )
      .map((e) => ({
        id: e.id as string,
        name: e.name as string,
        points: validPoints(e.points),
        source: typeof e.source === 'string' ? e.source : 'custom',
      }))
      .filter((e) => e.points.length >= 2);
  };

  const store = {
    /** Stored curves (registered with the library again), then the library's other custom curves. */
    list(): StoredTargetCurve[] {
      const own = stored();
      own.forEach(register);
      const ids = new Set(own.map((c) => c.id));
      const others = library
        .list()
        .filter((c) => !ids.has(c.id) && !PROTECTED_TARGET_IDS.includes(c.id))
        .map((c) => ({
          id: c.id,
          name: c.label,
          points: c.points.map((p) => ({ freq: p.hz, db: p.db })),
          source: 'library',
        }));
      return [...own, ...others];
    },
    /** Stores a curve (an entry with the same id is replaced; the last 24 are kept) and registers it. */
    save(curve: { id?: string; name?: string; points: readonly CurvePoint[]; source?: string }): StoredTargetCurve {
      const points = validPoints(curve.points);
      if (points.length < 2) throw makeError('app.rtaSuite.errors.pipeline.targetCurveTooShort');
      const entry: StoredTargetCurve = {
        id: curve.id && curve.id.trim() ? curve.id.trim() : `curve-${now().toString(36)}`,
        name: curve.name?.trim() || (options.customName?.() ?? 'Custom target'),
        points: points.map((p) => ({ freq: p.freq, db: p.db })),
        source: curve.source ?? 'custom',
      };
      const next = [...stored().filter((c) => c.id !== entry.id), entry].slice(-TARGET_CURVE_LIMIT);
      try {
        storage?.setItem(TARGET_CURVES_KEY, JSON.stringify(next));
      } catch {
        // kept in the library for this session
      }
      register(entry);
      return entry;
    },
    byId: (id: string) => stored().find((c) => c.id === id) ?? null,
  };
  return store;
}

export type TargetCurveStore = ReturnType<typeof createTargetCurveStore>;

/**
 * Lets run drafts resolve their target through this store: points drawn in
 * the draft win, then a stored curve of that id, then the library's curve.
 */
export function installTargetCurveStore(store: TargetCurveStore, library?: TargetCurveLibrary): void {
  registerLegacyTargetCurveIds(LEGACY_TARGET_IDS);
  setTargetCurveResolver((draft) => {
    const id = typeof draft.targetCurveId === 'string' ? draft.targetCurveId : null;
    const drawn = validPoints(draft.targetCurvePoints);
    if (drawn.length >= 2) {
      return {
        id: id ?? 'custom',
        label: typeof draft.targetCurveName === 'string' ? draft.targetCurveName : (id ?? 'custom'),
        points: drawn,
      };
    }
    if (id) {
      const own = store.byId(id);
      if (own) return { id: own.id, label: own.name, points: own.points };
      const known = library?.list().find((c) => c.id === id);
      if (known)
        return { id: known.id, label: known.label, points: known.points.map((p) => ({ freq: p.hz, db: p.db })) };
    }
    return isObject(draft.targetCurveSnapshot) ? draft.targetCurveSnapshot : null;
  });
}
