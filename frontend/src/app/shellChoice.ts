/** Which shell a window shows: the desktop pages or the compact UI. */

export const SHELL_OVERRIDE_STORAGE_KEY = 'zuno-shell-override';

export type ShellChoice = 'desktop' | 'mobile';

type OverrideStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/**
 * The shell override from the page address (`mobile`, else `desktop`; the
 * values "0" and "false" clear the stored override) or from storage. Storage
 * errors count as no override.
 */
export function readShellOverride(search: string, storage: OverrideStorage | null): string | null {
  try {
    const params = new URLSearchParams(search);
    const name = params.has('mobile') ? 'mobile' : params.has('desktop') ? 'desktop' : null;
    if (name) {
      const value = params.get(name);
      if (value === '0' || value === 'false') {
        storage?.removeItem(SHELL_OVERRIDE_STORAGE_KEY);
        return null;
      }
      storage?.setItem(SHELL_OVERRIDE_STORAGE_KEY, name);
      return name;
    }
    return storage?.getItem(SHELL_OVERRIDE_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

/** No override or "desktop" gives the desktop shell; any other override the compact UI. */
export function chooseShell(override: string | null): ShellChoice {
  return override === null || override === 'desktop' ? 'desktop' : 'mobile';
}
