/**
 * GUI developer mode: a page-wide switch kept in local storage, shown on the
 * document root as `data-gui-dev`, and unlocked by ten quick clicks on the
 * application logo followed by the developer code. It is a convenience
 * switch for service staff, not access control: the code ships with the
 * client and the stored switch can be set by hand.
 */
import { useCallback, useRef, useState, useSyncExternalStore } from 'react';
import { DEV_UNLOCK_TABLES, type UnlockTables } from './config';
import { readSetting, writeSetting } from './storage';

export const GUI_DEV_KEY = 'zuno.guiDev';
export const PIPELINE_DEV_KEY = 'zuno.rta.pipelineDev';
export const GUI_DEV_ATTRIBUTE = 'data-gui-dev';

/** Clicks in a row that trigger the unlock, and the longest gap between two of them. */
export const UNLOCK_CLICKS = 10;
export const UNLOCK_CLICK_GAP_MS = 800;

let devMode: boolean | null = null;
const listeners = new Set<() => void>();

function rootElement(): HTMLElement | null {
  return typeof document === 'undefined' ? null : document.documentElement;
}

function applyRootAttribute(on: boolean): void {
  const root = rootElement();
  if (!root) return;
  if (on) root.setAttribute(GUI_DEV_ATTRIBUTE, '');
  else root.removeAttribute(GUI_DEV_ATTRIBUTE);
}

/** The mode as stored: zuno.guiDev "1"/"0", else zuno.rta.pipelineDev "1"; unreadable storage counts as off. */
export function storedGuiDevMode(): boolean {
  const gui = readSetting(GUI_DEV_KEY);
  if (gui === '1') return true;
  if (gui === '0') return false;
  return readSetting(PIPELINE_DEV_KEY) === '1';
}

function current(): boolean {
  if (devMode === null) {
    devMode = storedGuiDevMode();
    applyRootAttribute(devMode);
  }
  return devMode;
}

/** Reads the stored mode and marks the document root; the boot calls it once. */
export function initGuiDevMode(): boolean {
  devMode = null;
  return current();
}

export function isGuiDevMode(): boolean {
  return current();
}

export function setGuiDevMode(on: boolean): void {
  if (current() === on) return;
  devMode = on;
  applyRootAttribute(on);
  writeSetting(GUI_DEV_KEY, on ? '1' : '0');
  writeSetting(PIPELINE_DEV_KEY, on ? '1' : '0');
  for (const listener of [...listeners]) listener();
}

export function subscribeGuiDevMode(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The mode for a page; re-renders when it changes. */
export function useGuiDevMode(): boolean {
  return useSyncExternalStore(subscribeGuiDevMode, isGuiDevMode, isGuiDevMode);
}

// ---- unlock ---------------------------------------------------------------------------

const CODE_POSITIONS = [2, 5, 8, 11, 14, 17, 20, 23];

/** The unlock code: XOR of the two tables at eight positions, each as an 8-bit character code. */
export function devUnlockCode(tables: UnlockTables = DEV_UNLOCK_TABLES): string {
  return String.fromCharCode(...CODE_POSITIONS.map((i) => (tables[0][i] ^ tables[1][i]) & 0xff));
}

/** Compares over the whole length without stopping at the first difference. */
function sameCode(typed: string, code: string): boolean {
  let difference = typed.length ^ code.length;
  for (let i = 0; i < code.length; i += 1) difference |= (typed.charCodeAt(i) || 0) ^ code.charCodeAt(i);
  return difference === 0;
}

export interface DevUnlockState {
  open: boolean;
  error: 'wrong' | null;
}

export interface DevUnlockController {
  state(): DevUnlockState;
  onLogoClick(): void;
  close(): void;
  submit(code: unknown): void;
}

export interface DevUnlockOptions {
  now?: () => number;
  code?: string;
  onChange?: (state: DevUnlockState) => void;
}

/** The unlock's logic without a page: click counting, the dialog state and the code check. */
export function createDevUnlock(options: DevUnlockOptions = {}): DevUnlockController {
  const now = options.now ?? (() => Date.now());
  const code = options.code ?? devUnlockCode();
  let state: DevUnlockState = { open: false, error: null };
  let clicks = 0;
  let lastClick = -Infinity;
  const update = (next: DevUnlockState) => {
    state = next;
    options.onChange?.(state);
  };
  return {
    state: () => state,
    onLogoClick() {
      const at = now();
      clicks = at - lastClick > UNLOCK_CLICK_GAP_MS ? 1 : clicks + 1;
      lastClick = at;
      if (clicks < UNLOCK_CLICKS) return;
      clicks = 0;
      if (isGuiDevMode()) {
        setGuiDevMode(false);
        update({ open: false, error: null });
      } else {
        update({ open: true, error: null });
      }
    },
    close() {
      update({ open: false, error: null });
    },
    submit(typed: unknown) {
      if (typeof typed !== 'string' || typed.length !== 8 || !sameCode(typed, code)) {
        update({ open: true, error: 'wrong' });
        return;
      }
      setGuiDevMode(true);
      update({ open: false, error: null });
    },
  };
}

/** The unlock for a page: {open, error, onLogoClick, close, submit(code)}. */
export function useDevUnlock(): DevUnlockState & Omit<DevUnlockController, 'state'> {
  const [state, setState] = useState<DevUnlockState>({ open: false, error: null });
  const controller = useRef<DevUnlockController | null>(null);
  if (!controller.current) controller.current = createDevUnlock({ onChange: setState });
  const onLogoClick = useCallback(() => controller.current?.onLogoClick(), []);
  const close = useCallback(() => controller.current?.close(), []);
  const submit = useCallback((code: unknown) => controller.current?.submit(code), []);
  return { ...state, onLogoClick, close, submit };
}

/** The page-wide developer mode as one object: read, switch, subscribe. */
export const developerMode = {
  get: isGuiDevMode,
  set: setGuiDevMode,
  subscribe: subscribeGuiDevMode,
} as const;
