/**
 * The one-owner lease on the measurement audio resources (capture and
 * generator). A sweep run, the workspace page, the shared audio monitor and
 * the assistant's tools each take it under their own owner id; a second owner
 * is refused while the first holds it and its clean-up has not started.
 */
import { makeError } from '@/i18n/errors';

export interface MeasurementResourceLease {
  id: string;
  /** Settles once the lease is usable (at once for a fresh lease). */
  ready: Promise<void>;
  /** Runs an asynchronous step inside the lease; refused once the lease ended. */
  track<T>(step: () => Promise<T>): Promise<T>;
  /** Runs the retire action once and releases the lease. */
  cleanup(action?: () => Promise<void> | void): Promise<void>;
  /** Releases the lease without a retire action. */
  finish(): void;
  isCurrent(): boolean;
}

interface Holder {
  id: string;
  retiring: boolean;
  lease: MeasurementResourceLease;
}

let holder: Holder | null = null;

/** The id of the current owner, or null. */
export function currentMeasurementOwner(): string | null {
  return holder && !holder.retiring ? holder.id : null;
}

/** Takes the lease for an owner id; refused while another owner holds it. */
export function acquireMeasurementResources(ownerId: string): MeasurementResourceLease {
  if (holder && !holder.retiring) {
    throw makeError('rtaSuite.errors.resources.owned', { owner: holder.id }, { code: 'MEASUREMENT_RESOURCES_OWNED' });
  }
  let ended = false;
  const entry: Holder = { id: ownerId, retiring: false, lease: null as unknown as MeasurementResourceLease };
  const release = (): void => {
    ended = true;
    if (holder === entry) holder = null;
  };
  entry.lease = {
    id: ownerId,
    ready: Promise.resolve(),
    track<T>(step: () => Promise<T>): Promise<T> {
      if (ended || entry.retiring)
        return Promise.reject(makeError('rtaSuite.errors.resources.leaseEnded', { owner: ownerId }));
      return step();
    },
    async cleanup(action?: () => Promise<void> | void): Promise<void> {
      if (ended || entry.retiring) return;
      entry.retiring = true;
      try {
        await action?.();
      } finally {
        release();
      }
    },
    finish: release,
    isCurrent: () => !ended && holder === entry && !entry.retiring,
  };
  holder = entry;
  return entry.lease;
}

/** Forgets any lease; for tests. */
export function resetMeasurementResourcesForTests(): void {
  holder = null;
}
