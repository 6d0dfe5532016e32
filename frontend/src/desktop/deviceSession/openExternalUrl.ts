/** Opening web addresses from a page: only http and https addresses with a host, never with an opener. */

export function isOpenableUrl(text: string): boolean {
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.host !== '';
  } catch {
    return false;
  }
}

type Opener = (url: string, target: string, features: string) => unknown;

/** True when the address was handed on to be opened. */
export function openExternalUrl(text: string, open: Opener = (u, t, f) => window.open(u, t, f)): boolean {
  if (!isOpenableUrl(text)) {
    console.warn('[open-url] refused: only http and https addresses are opened');
    return false;
  }
  open(text, '_blank', 'noopener,noreferrer');
  return true;
}

/**
 * A click handler for a link. This build has no Android shell, where links
 * must go through the native facility; elsewhere normal links are left alone.
 */
export function externalLinkHandler(_address: string): ((event: { preventDefault(): void }) => void) | undefined {
  return undefined;
}
