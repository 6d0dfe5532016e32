/** Which device handles other windows hold, and the windows this launcher is still opening. */

export interface ConnectionInfoLike {
  owner: string;
  kind?: string;
  handle: string;
}

export const PENDING_OPEN_MS = 15000;

/** handle → label of the window that holds it, without this window's own links. */
export function ownershipMap(connections: readonly ConnectionInfoLike[], ownLabel: string | null): Map<string, string> {
  const map = new Map<string, string>();
  for (const c of connections) if (c.owner !== ownLabel && c.handle) map.set(c.handle, c.owner);
  return map;
}

export class PendingOpens {
  private readonly expiry = new Map<string, number>();

  constructor(private readonly clock: () => number = Date.now) {}

  add(handle: string): void {
    this.expiry.set(handle, this.clock() + PENDING_OPEN_MS);
  }

  remove(handle: string): void {
    this.expiry.delete(handle);
  }

  /** Drops expired entries and those the host now lists. */
  prune(listed: ReadonlyMap<string, string>): void {
    const now = this.clock();
    for (const [handle, until] of [...this.expiry]) if (until <= now || listed.has(handle)) this.expiry.delete(handle);
  }

  has(handle: string): boolean {
    const until = this.expiry.get(handle);
    return until !== undefined && until > this.clock();
  }
}

/** The owner of a handle: a window label, "" while it is still opening, or null. */
export function ownerOf(handle: string, owners: ReadonlyMap<string, string>, pending: PendingOpens): string | null {
  const owner = owners.get(handle);
  if (owner !== undefined) return owner;
  return pending.has(handle) ? '' : null;
}
