/**
 * UI density: the root font size step (compact, cozy, comfortable) that every
 * rem-based size follows. Chosen by the user or from the window size.
 */
import { useSyncExternalStore } from 'react';

export const DENSITIES = ['compact', 'cozy', 'comfortable'] as const;
export type Density = (typeof DENSITIES)[number];

export const DENSITY_STORAGE_KEY = 'zuno-ui-density';
/** Older key of the density, read only when the current key is absent. */
export const LEGACY_DENSITY_STORAGE_KEY = 'zuno-ui-scale';

/** Size picker entries: the letter size each density's button shows. */
export const DENSITY_PICKER_SIZES: Readonly<Record<Density, number>> = Object.freeze({
  compact: 11,
  cozy: 13,
  comfortable: 15,
});

export function isDensity(value: unknown): value is Density {
  return typeof value === 'string' && (DENSITIES as readonly string[]).includes(value);
}

interface WindowSize {
  innerWidth: number;
  innerHeight: number;
}

function pageWindow(): WindowSize | null {
  return typeof window === 'undefined' ? null : window;
}

/** Compact on small windows, comfortable on very large ones, cozy otherwise (and outside a browser). */
export function sizeDefaultDensity(win: WindowSize | null = pageWindow()): Density {
  if (!win) return 'cozy';
  const { innerWidth: width, innerHeight: height } = win;
  if (height <= 600 || width <= 1000) return 'compact';
  if (height >= 1200 && width >= 1800) return 'comfortable';
  return 'cozy';
}

type DensityStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function pageStorage(): DensityStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readStored(storage: DensityStorage | null): string | null {
  if (!storage) return null;
  try {
    const current = storage.getItem(DENSITY_STORAGE_KEY);
    return current !== null ? current : storage.getItem(LEGACY_DENSITY_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The stored density when it is one of the three, else the window size's default. */
export function initialDensity(
  storage: DensityStorage | null = pageStorage(),
  win: WindowSize | null = pageWindow(),
): Density {
  const stored = readStored(storage);
  return isDensity(stored) ? stored : sizeDefaultDensity(win);
}

/** Sets `data-density` on the document root. */
export function applyDensity(value: Density): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute('data-density', value);
}

let current: Density | null = null;
const listeners = new Set<() => void>();

function publish(value: Density): void {
  current = value;
  applyDensity(value);
  for (const listener of [...listeners]) listener();
}

/** The density in force (read from the root at first use). */
export function getDensity(): Density {
  if (current === null) {
    const attribute = typeof document === 'undefined' ? null : document.documentElement.getAttribute('data-density');
    current = isDensity(attribute) ? attribute : initialDensity();
  }
  return current;
}

/** Applies and stores a density; anything but the three values is ignored. */
export function setDensity(value: unknown, storage: DensityStorage | null = pageStorage()): void {
  if (!isDensity(value)) return;
  publish(value);
  try {
    storage?.setItem(DENSITY_STORAGE_KEY, value);
  } catch {
    // The density still applies to this window.
  }
}

/** Forgets the stored density (both keys) and applies the window size's default. */
export function resetDensity(
  storage: DensityStorage | null = pageStorage(),
  win: WindowSize | null = pageWindow(),
): void {
  try {
    storage?.removeItem(DENSITY_STORAGE_KEY);
    storage?.removeItem(LEGACY_DENSITY_STORAGE_KEY);
  } catch {
    // Nothing stored that could be read back.
  }
  publish(sizeDefaultDensity(win));
}

/** Moves along compact → cozy → comfortable, clamped at both ends. */
export function stepDensity(delta: number, storage: DensityStorage | null = pageStorage()): void {
  const index = DENSITIES.indexOf(getDensity());
  const next = Math.min(DENSITIES.length - 1, Math.max(0, index + Math.sign(delta)));
  setDensity(DENSITIES[next], storage);
}

/** Applies the start density before the first render. */
export function applyInitialDensity(
  storage: DensityStorage | null = pageStorage(),
  win: WindowSize | null = pageWindow(),
): Density {
  const value = initialDensity(storage, win);
  publish(value);
  return value;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface DensityControls {
  density: Density;
  setDensity(value: unknown): void;
  resetDensity(): void;
  stepDensity(delta: number): void;
}

/** The density and its controls; re-renders when the density changes anywhere in the page. */
export function useDensity(): DensityControls {
  const density = useSyncExternalStore(subscribe, getDensity, getDensity);
  return {
    density,
    setDensity: (value) => setDensity(value),
    resetDensity: () => resetDensity(),
    stepDensity: (delta) => stepDensity(delta),
  };
}
