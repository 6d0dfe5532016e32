/**
 * The one-owner lease on the measurement audio resources (capture and
 * generator), with ordered hand-over: a new owner may take the lease while
 * the previous one is cleaning up, but its `ready` settles only after that
 * clean-up has finished, so generator, spectrum and capture are off and the
 * outputs are back before the next measurement touches them.
 */
import { makeError } from '@/i18n/errors';

export interface MeasurementResourceLease {
  id: string;
  /** Settles once the previous owner's clean-up has finished. */
  ready: Promise<void>;
  /** Runs a step after `ready`, counted as pending until it settles; refused once clean-up was asked for. */
  track<T>(step: () => Promise<T>): Promise<T>;
  /** Idempotent: waits for the predecessor and every pending step, runs `action`, then the retire action. */
  cleanup(action?: () => Promise<void> | void): Promise<void>;
  /** `cleanup` without a final routine. */
  finish(): Promise<void>;
  isCurrent(): boolean;
}

export interface MeasurementResourceReservation extends MeasurementResourceLease {
  isAdopted(): boolean;
}

interface LeaseRecord {
  id: string;
  token: symbol;
  predecessor: Promise<void>;
  cleanupPromise: Promise<void> | null;
  cleanupRequested: boolean;
  pending: Set<Promise<unknown>>;
  reserved: boolean;
  adopted: boolean;
  retire: (() => Promise<void> | void) | null;
  handle: MeasurementResourceReservation;
}

let current: LeaseRecord | null = null;

/** An owner in the user's language: the suite's own owners by name, any other under its id. */
const ownerText = (id: string) => ({ key: `rtaSuite.focus.owner.${id}`, values: { defaultValue: id } });

/** The id of the current owner (also while it cleans up), or null. */
export function currentMeasurementOwner(): string | null {
  return current?.id ?? null;
}

function refuseIfOwned(): void {
  if (current && !current.cleanupRequested) {
    throw makeError(
      'app.rtaSuite.errors.resources.owned',
      { owner: ownerText(current.id) },
      { code: 'MEASUREMENT_RESOURCES_OWNED', owner: current.id },
    );
  }
}

function settled(promise: Promise<unknown>): Promise<void> {
  return promise.then(
    () => undefined,
    () => undefined,
  );
}

function createRecord(id: string, reserved: boolean, retire: (() => Promise<void> | void) | null): LeaseRecord {
  const predecessor = current?.cleanupPromise ? settled(current.cleanupPromise) : Promise.resolve();
  const record = { id, token: Symbol(id), predecessor, cleanupRequested: false } as LeaseRecord;
  record.cleanupPromise = null;
  record.pending = new Set();
  record.reserved = reserved;
  record.adopted = false;
  record.retire = retire;
  const isCurrent = () => current === record && !record.cleanupRequested;
  const ready = predecessor.then(() => {
    if (current !== record || record.cleanupRequested) {
      throw makeError('app.rtaSuite.errors.resources.cancelledBeforeStart', { owner: ownerText(id) });
    }
  });
  ready.catch(() => undefined);

  const cleanup = (action?: () => Promise<void> | void): Promise<void> => {
    if (record.cleanupPromise) return record.cleanupPromise;
    record.cleanupRequested = true;
    record.cleanupPromise = (async () => {
      try {
        await record.predecessor;
        while (record.pending.size > 0) await Promise.allSettled([...record.pending]);
        await action?.();
      } finally {
        try {
          await record.retire?.();
        } finally {
          if (current === record) current = null;
        }
      }
    })();
    return record.cleanupPromise;
  };

  record.handle = {
    id,
    ready,
    track<T>(step: () => Promise<T>): Promise<T> {
      if (record.cleanupRequested || current !== record) {
        return Promise.reject(makeError('app.rtaSuite.errors.resources.closing', { owner: ownerText(id) }));
      }
      const run = ready.then(step);
      record.pending.add(run);
      const drop = () => record.pending.delete(run);
      run.then(drop, drop);
      return run;
    },
    cleanup,
    finish: () => cleanup(),
    isCurrent,
    isAdopted: () => record.adopted,
  };
  current = record;
  return record;
}

/** Takes the lease (or adopts a matching reservation); refused while another owner holds it and is not closing. */
export function acquireMeasurementResources(ownerId: string): MeasurementResourceLease {
  if (current && current.reserved && !current.adopted && !current.cleanupRequested && current.id === ownerId) {
    current.adopted = true;
    return current.handle;
  }
  refuseIfOwned();
  return createRecord(ownerId, false, null).handle;
}

/** Reserves the lease for an owner that adopts it later; `retire` runs at the very end of its clean-up. */
export function reserveMeasurementResources(
  ownerId: string,
  retire?: () => Promise<void> | void,
): MeasurementResourceReservation {
  refuseIfOwned();
  return createRecord(ownerId, true, retire ?? null).handle;
}

/** Forgets any lease; for tests. */
export function resetMeasurementResourcesForTests(): void {
  current = null;
}
