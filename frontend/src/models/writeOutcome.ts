/**
 * What became of a device write made through an editing model. A setter
 * returns a `PendingWrite`: it settles (never rejects) once the device
 * confirmed the value, refused it, or a later write to the same control
 * took its place. Whoever awaits it owns a refusal and shows it next to its
 * control; a refusal nobody awaited is left to the page-wide notice, so no
 * refusal is reported twice.
 */

/** Why a write did not take effect. */
export type WriteRefusalReason =
  /** The device answered the write with a refusal. */
  | 'device'
  /** No device was connected, or the link went down before the write was sent or answered. */
  | 'notConnected'
  /** The device or this channel has no such setting; nothing was sent. */
  | 'unsupported'
  /** Anything else (a time-out, a cancelled write). */
  | 'failed';

export type WriteOutcome =
  | { readonly status: 'confirmed' }
  /** A later write to the same control carries the value now; that write reports. */
  | { readonly status: 'coalesced' }
  | { readonly status: 'refused'; readonly reason: WriteRefusalReason; readonly error: unknown };

export const CONFIRMED: WriteOutcome = Object.freeze({ status: 'confirmed' });
export const COALESCED: WriteOutcome = Object.freeze({ status: 'coalesced' });

export function refused(reason: WriteRefusalReason, error: unknown): WriteOutcome {
  return { status: 'refused', reason, error };
}

/** Refusals that reached a caller who awaited them; the page-wide notice skips these. */
const awaitedRefusals = new WeakSet<object>();

/** Whether a caller awaited this refusal (and so shows it itself). */
export function isRefusalAwaited(error: unknown): boolean {
  return typeof error === 'object' && error !== null && awaitedRefusals.has(error);
}

/**
 * The outcome of one write. Awaiting it (any `then`) claims its refusal for
 * the caller; it never rejects.
 */
export class PendingWrite implements PromiseLike<WriteOutcome> {
  private awaited = false;
  private readonly outcome: Promise<WriteOutcome>;

  constructor(outcome: PromiseLike<WriteOutcome>) {
    this.outcome = Promise.resolve(outcome).then(
      (value) => {
        if (value.status === 'refused' && this.awaited && typeof value.error === 'object' && value.error !== null)
          awaitedRefusals.add(value.error);
        return value;
      },
      (error: unknown) => refused('failed', error),
    );
  }

  /** True once someone awaited the outcome. */
  get isAwaited(): boolean {
    return this.awaited;
  }

  then<A = WriteOutcome, B = never>(
    onConfirmed?: ((value: WriteOutcome) => A | PromiseLike<A>) | null,
    onRejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ): PromiseLike<A | B> {
    this.awaited = true;
    return this.outcome.then(onConfirmed, onRejected);
  }

  static settled(outcome: WriteOutcome): PendingWrite {
    return new PendingWrite(Promise.resolve(outcome));
  }

  /** A write that was not made for this reason (nothing was sent). */
  static notMade(reason: WriteRefusalReason, message: string): PendingWrite {
    return PendingWrite.settled(refused(reason, new Error(message)));
  }

  /** One outcome for several writes: the first refusal, else coalesced if any was, else confirmed. */
  static all(writes: readonly PromiseLike<WriteOutcome>[]): PendingWrite {
    return new PendingWrite(
      Promise.all(writes).then(
        (outcomes) =>
          outcomes.find((o) => o.status === 'refused') ?? outcomes.find((o) => o.status === 'coalesced') ?? CONFIRMED,
      ),
    );
  }
}

/**
 * The engine events about device writes that generic code listens to. A
 * payload that carries the write's `error` lets a listener tell whether a
 * caller awaited that refusal.
 */
export interface DeviceWriteEvents {
  writeRefused: { label: string; message?: string; error?: unknown };
  inputMuteUnsupported: { channel: number; message?: string; error?: unknown };
}

/** Sorts a write's error into a refusal reason; each family knows its own errors. */
export type RefusalClassifier = (error: unknown) => WriteRefusalReason;

/**
 * Starts writes per control key. A write settles with what the device
 * answered, unless a later write to the same key started before it
 * settled: then it reports "coalesced" and the later write reports.
 */
export function createWriteTracker(
  classify: RefusalClassifier = () => 'failed',
): (key: string, write: () => PromiseLike<unknown> | unknown) => PendingWrite {
  const latest = new Map<string, number>();
  let sequence = 0;
  return (key, write) => {
    const mine = ++sequence;
    latest.set(key, mine);
    let started: Promise<unknown>;
    try {
      started = Promise.resolve(write());
    } catch (error) {
      started = Promise.reject(error);
    }
    let pending: PendingWrite | null = null;
    const outcome = started.then(
      () => CONFIRMED,
      (error: unknown) => refused(classify(error), error),
    );
    pending = new PendingWrite(
      outcome.then((value) => {
        const newest = latest.get(key) === mine;
        if (newest) latest.delete(key);
        else if (value.status === 'refused' && pending?.isAwaited && typeof value.error === 'object' && value.error)
          // The later write answers for this control; the refusal of a replaced value is not news.
          awaitedRefusals.add(value.error);
        return newest ? value : COALESCED;
      }),
    );
    return pending;
  };
}

/** An outcome from a promise that resolves when the device confirmed and rejects when it did not. */
export function writeOf(write: PromiseLike<unknown>, classify: RefusalClassifier = () => 'failed'): PendingWrite {
  return new PendingWrite(
    Promise.resolve(write).then(
      () => CONFIRMED,
      (error: unknown) => refused(classify(error), error),
    ),
  );
}
