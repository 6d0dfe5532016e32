/** The QZ app page's keyboard shortcuts as a pure table from a key press to an action. */

export type QzPageId = 'input' | 'output' | 'signal' | 'rta' | 'settings' | 'routing';

export type ShortcutAction =
  | { kind: 'toggleDebug' }
  | { kind: 'page'; page: QzPageId }
  | { kind: 'save' }
  | { kind: 'reload' }
  | { kind: 'reset' }
  | { kind: 'devModeOff' }
  | { kind: 'channelNav'; dir: 1 | -1 }
  | { kind: 'selectOutput'; index: number }
  | { kind: 'toggleGeneralMute' }
  | { kind: 'toggleSubMute' }
  | { kind: 'toggleOutputMute'; index: number }
  | { kind: 'toggleOutputPhase'; index: number }
  | { kind: 'armPhase' };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat: boolean;
  /** Where the focus is: a text field or selector, a fader, or anything else. */
  target: 'field' | 'fader' | 'other';
}

export interface ShortcutContext {
  devMode: boolean;
  /** P is held. */
  phaseArmed: boolean;
  /** The visible output count (12 without an engine). */
  outputs: number;
}

const PAGE_BY_DIGIT: Readonly<Record<string, QzPageId>> = {
  '1': 'input',
  '2': 'output',
  '3': 'signal',
  '4': 'rta',
  '5': 'rta',
  '6': 'settings',
};

/** The output of a digit key: 1 … 9 and 0 are outputs 1 … 10; with Shift the keys of 1 and 2 are outputs 11 and 12. */
export function outputOfDigitKey(key: string, shift: boolean): number | null {
  if (!shift) {
    if (/^[1-9]$/.test(key)) return Number(key) - 1;
    return key === '0' ? 9 : null;
  }
  if (key === '1' || key === '!') return 10;
  if (key === '2' || key === '"' || key === '@') return 11;
  return null;
}

/** The action of a key press, or null when the page leaves it alone. */
export function resolveShortcut(k: KeyPress, ctx: ShortcutContext): ShortcutAction | null {
  if (k.repeat || k.target === 'field') return null;
  const mod = k.ctrlKey || k.metaKey;
  const lower = k.key.length === 1 ? k.key.toLowerCase() : k.key;
  if (mod && !k.altKey) {
    if (k.shiftKey) {
      if (lower === 's') return { kind: 'save' };
      if (lower === 'l') return { kind: 'reload' };
      if (lower === 'r') return { kind: 'reset' };
      if (lower === 'd') return ctx.devMode ? { kind: 'devModeOff' } : null;
      return null;
    }
    if (lower === 'd') return ctx.devMode ? { kind: 'toggleDebug' } : null;
    const page = PAGE_BY_DIGIT[k.key];
    return page ? { kind: 'page', page } : null;
  }
  if (mod || k.altKey) return null;
  if ((k.key === 'ArrowRight' || k.key === 'ArrowLeft') && !k.shiftKey) {
    return k.target === 'fader' ? null : { kind: 'channelNav', dir: k.key === 'ArrowRight' ? 1 : -1 };
  }
  const f = /^F(\d{1,2})$/.exec(k.key);
  if (f) {
    const n = Number(f[1]);
    return n >= 1 && n <= ctx.outputs ? { kind: 'selectOutput', index: n - 1 } : null;
  }
  if (lower === 'm' && !k.shiftKey) return { kind: 'toggleGeneralMute' };
  if (k.key === 's') return { kind: 'toggleSubMute' };
  if (lower === 'p' && !k.shiftKey) return { kind: 'armPhase' };
  const output = outputOfDigitKey(k.key, k.shiftKey);
  if (output === null) return null;
  return ctx.phaseArmed ? { kind: 'toggleOutputPhase', index: output } : { kind: 'toggleOutputMute', index: output };
}

export { focusKind } from '@/ui';
