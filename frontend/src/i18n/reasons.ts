/** Texts of reason codes: the family's own key for a known code, its `unknown` text otherwise. */
import { i18n } from './index';

export type Lookup = (key: string, values?: Record<string, unknown>) => string;

/**
 * `prefix.code` when that key exists, else `prefix.unknown` with the code as
 * `reason` ("–" for an empty code). The code is trimmed first.
 */
export function reasonTextWith(
  t: Lookup,
  prefix: string,
  code: string | null | undefined,
  exists: (key: string) => boolean = (key) => t(key) !== key,
): string {
  const trimmed = typeof code === 'string' ? code.trim() : '';
  if (trimmed !== '' && exists(`${prefix}.${trimmed}`)) return t(`${prefix}.${trimmed}`);
  return t(`${prefix}.unknown`, { reason: trimmed === '' ? '–' : trimmed });
}

/** `reasonTextWith` on the shared translator. */
export function reasonText(prefix: string, code: string | null | undefined): string {
  return reasonTextWith(
    (key, values) => i18n.t(key, values ?? {}),
    prefix,
    code,
    (key) => i18n.exists(key),
  );
}
