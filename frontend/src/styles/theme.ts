/** Themes: choices, storing and applying them, and the colours script-drawn graphics read from the tokens. */
import { familyInk } from '@/catalog';

export const THEME_STORAGE_KEY = 'zuno-theme';

export interface ThemeChoice {
  /** Null for the default (no attribute). */
  id: string | null;
  /** Fixed name, never translated. */
  name: string;
  swatch?: string;
}

/** The desktop settings page's choices, in order. */
export const DESKTOP_THEME_CHOICES: readonly ThemeChoice[] = Object.freeze([
  { id: 'dark', name: 'DARK' },
  { id: 'morvik', name: 'MORVIK' },
  { id: 'midnight', name: 'MIDNIGHT' },
  { id: 'vapor', name: 'VAPOR' },
  { id: 'ember', name: 'EMBER' },
  { id: 'light', name: 'LIGHT' },
]);

/** The compact preferences page's choices, in order. */
export const COMPACT_THEME_CHOICES: readonly ThemeChoice[] = Object.freeze([
  { id: null, name: 'ZUNO', swatch: '#ff8451' },
  { id: 'morvik', name: 'MORVIK', swatch: '#4caf50' },
  { id: 'vapor', name: 'VAPOR', swatch: '#ff2d95' },
  { id: 'ember', name: 'EMBER', swatch: '#ff6a2a' },
  { id: 'midnight', name: 'MIDNIGHT', swatch: '#00d4ff' },
  { id: 'light', name: 'LIGHT', swatch: '#78909f' },
]);

function rootElement(): HTMLElement | null {
  return typeof document === 'undefined' ? null : document.documentElement;
}

/** Copies a stored theme into `data-theme` (nothing stored: no attribute, the dark theme). */
export function applyStoredTheme(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): void {
  const root = rootElement();
  if (!root || !storage) return;
  try {
    const theme = storage.getItem(THEME_STORAGE_KEY);
    if (theme) root.setAttribute('data-theme', theme);
  } catch {
    // Unreadable storage: keep the default theme.
  }
}

/** Applies a theme at once and stores it; null (the default) removes both. */
export function setTheme(
  id: string | null,
  storage: Pick<Storage, 'setItem' | 'removeItem'> | null = safeLocalStorage(),
): void {
  const root = rootElement();
  if (id === null) root?.removeAttribute('data-theme');
  else root?.setAttribute('data-theme', id);
  try {
    if (id === null) storage?.removeItem(THEME_STORAGE_KEY);
    else storage?.setItem(THEME_STORAGE_KEY, id);
  } catch {
    // The theme still applies to this window.
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Calls back whenever the root's `data-theme` changes; returns the function that stops watching. */
export function watchTheme(callback: () => void): () => void {
  const root = rootElement();
  if (!root || typeof MutationObserver === 'undefined') return () => undefined;
  const observer = new MutationObserver(() => callback());
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}

function token(style: CSSStyleDeclaration | null, name: string): string {
  return style ? style.getPropertyValue(name).trim() : '';
}

function computed(element?: Element | null): CSSStyleDeclaration | null {
  const target = element ?? rootElement();
  if (!target || typeof getComputedStyle !== 'function') return null;
  return getComputedStyle(target);
}

const DEFAULT_ACCENT = '#ff8451';

/** The theme's accent colour. */
export function themeAccent(): string {
  return token(computed(), '--zuno-accent') || DEFAULT_ACCENT;
}

/** A family's colour: its theme token, falling back to the given or the catalogue colour. */
export const familyColor = familyInk;

/** Marker colours of the dark themes, in marker order. */
export const MARKER_PALETTE: readonly string[] = Object.freeze([
  '#ff4444',
  '#44ff44',
  '#4488ff',
  '#ffaa00',
  '#ff44ff',
  '#44ffff',
]);

/** Colours given to measurements, in order; themes may redraw them through `--zuno-meas-N`. */
export const MEASUREMENT_PALETTE: readonly string[] = Object.freeze([
  '#ff8451',
  '#51b4ff',
  '#4caf50',
  '#ff5252',
  '#ab47bc',
  '#ffca28',
  '#26a69a',
  '#ec407a',
  '#7e57c2',
  '#66bb6a',
]);

function markerSlot(index: number): number {
  return ((Math.trunc(index) % 6) + 6) % 6;
}

/** CSS reference to a marker's theme colour. */
export function markerColor(index: number): string {
  const slot = markerSlot(index);
  return `var(--zuno-marker-${slot + 1}, ${MARKER_PALETTE[slot]})`;
}

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

/** Reads #rgb, #rrggbb, #rrggbbaa, rgb() and rgba() colours. */
export function parseColor(text: string): Rgba | null {
  const value = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(value);
  if (hex) {
    const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join('') : hex[1];
    const byte = (i: number) => Number.parseInt(digits.slice(i, i + 2), 16);
    return { r: byte(0), g: byte(2), b: byte(4), a: digits.length === 8 ? byte(6) / 255 : 1 };
  }
  const fn = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(value);
  if (fn) {
    return { r: Number(fn[1]), g: Number(fn[2]), b: Number(fn[3]), a: fn[4] === undefined ? 1 : Number(fn[4]) };
  }
  return null;
}

function paletteIndex(color: string): number {
  const parsed = parseColor(color);
  if (!parsed || parsed.a !== 1) return -1;
  return MEASUREMENT_PALETTE.findIndex((entry) => {
    const p = parseColor(entry)!;
    return p.r === parsed.r && p.g === parsed.g && p.b === parsed.b;
  });
}

/** CSS reference to a measurement colour's theme token when it is a palette colour; any other colour unchanged. */
export function measurementColor(color: string): string {
  const index = paletteIndex(color);
  return index < 0 ? color : `var(--zuno-meas-${index + 1}, ${color})`;
}

export interface PlotTheme {
  ground: string;
  overlayGround(fallback: string): string;
  seriesRight: string;
  peakHold: string;
  marker(index: number): string;
  measurement(color: string): string;
  selectionFill: string;
  selectionBorder: string;
  text(alpha: number): string;
  grid(alpha: number): string;
}

/** The plot colours of the current theme, read from an element's tokens (the root by default). */
export function plotTheme(element?: Element | null): PlotTheme {
  const style = computed(element);
  const read = (name: string) => token(style, name);
  const overlayGround = read('--zuno-overlay-ground');
  const ink = read('--zuno-plot-ink');
  const gridColor = read('--zuno-plot-grid');
  const markers = MARKER_PALETTE.map((fallback, k) => read(`--zuno-marker-${k + 1}`) || fallback);
  const measurements = MEASUREMENT_PALETTE.map((_, k) => read(`--zuno-meas-${k + 1}`));
  const parsedGrid = gridColor ? parseColor(gridColor) : null;
  return {
    ground: read('--zuno-plot-ground') || '#0a0a1a',
    overlayGround: (fallback) => overlayGround || fallback,
    seriesRight: read('--zuno-series-right') || '#51b4ff',
    peakHold: read('--zuno-peak-hold') || 'rgba(255, 132, 81, 0.3)',
    marker: (index) => markers[markerSlot(index)],
    measurement: (color) => {
      const index = paletteIndex(color);
      return index >= 0 && measurements[index] ? measurements[index] : color;
    },
    selectionFill: read('--zuno-selection-fill') || 'rgba(81, 180, 255, 0.12)',
    selectionBorder: read('--zuno-selection-border') || 'rgba(81, 180, 255, 0.6)',
    text: (alpha) => ink || `rgba(255,255,255,${alpha})`,
    grid: (alpha) => {
      if (!gridColor) return `rgba(255,255,255,${alpha})`;
      if (!parsedGrid) return gridColor;
      const opacity = Math.round(Math.min(1, (alpha * parsedGrid.a) / 0.1) * 1000) / 1000;
      return `rgba(${parsedGrid.r},${parsedGrid.g},${parsedGrid.b},${opacity})`;
    },
  };
}

export interface GraphStyle {
  text: string;
  strongText: string;
  grid: string;
  strongGrid: string;
  accent: string;
  surface: string;
  font: string;
}

/** The colours and font of simple graphs. */
export function graphStyle(element?: Element | null): GraphStyle {
  const style = computed(element);
  const read = (name: string, fallback: string) => token(style, name) || fallback;
  return {
    text: read('--zuno-text-muted', 'currentColor'),
    strongText: read('--zuno-text', 'currentColor'),
    grid: read('--zuno-border-medium', 'rgba(255,255,255,0.15)'),
    strongGrid: read('--zuno-border-strong', 'rgba(255,255,255,0.28)'),
    accent: themeAccent(),
    surface: read('--zuno-surface', 'transparent'),
    font: read('--zuno-font', 'sans-serif'),
  };
}
