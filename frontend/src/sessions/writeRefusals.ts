/**
 * Refused writes shown next to their control. A panel passes each write's
 * outcome with the name of its control; a refusal stays next to that
 * control until the control is written again or the notice is dismissed.
 * Awaiting the outcome here claims the refusal, so the page-wide notice
 * does not report it a second time.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError, type KeyedError } from '@/i18n/errors';
import type { WriteOutcome } from '@/models';
import type { Translate } from './notices';

type Refusal = Extract<WriteOutcome, { status: 'refused' }>;

/** The text of a refusal: the control's name, the reason and, where it is in the user's language, the detail. */
export function writeRefusalText(control: string, refusal: Refusal, t: Translate): string {
  const text = t(`app.writeRefusal.${refusal.reason}`, { control });
  const keyed = refusal.error as KeyedError | null;
  const localised = !!keyed && typeof keyed === 'object' && typeof keyed.i18nKey === 'string';
  return localised ? t('app.writeRefusal.detail', { text, detail: describeError(refusal.error) }) : text;
}

export interface WriteRefusals {
  /** Follows a write of a control; anything that is not an outcome is ignored. */
  track(control: string, write: unknown): void;
  /** The refusal shown for a control, in the current language, or null. */
  textOf(control: string, label?: string): string | null;
  /** The technical detail of a control's refusal (for a tooltip), or null. */
  detailOf(control: string): string | null;
  dismiss(control: string): void;
}

const isOutcome = (value: unknown): value is PromiseLike<WriteOutcome> =>
  !!value && typeof (value as PromiseLike<unknown>).then === 'function';

/** Refusals of the writes a panel made, per control. */
export function useWriteRefusals(): WriteRefusals {
  const { t } = useTranslation();
  const [refusals, setRefusals] = useState<ReadonlyMap<string, Refusal>>(new Map());
  // The newest write per control: an older outcome arriving late changes nothing.
  const latest = useRef(new Map<string, number>());
  const sequence = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const update = useCallback((control: string, refusal: Refusal | null) => {
    setRefusals((before) => {
      if (!refusal && !before.has(control)) return before;
      const next = new Map(before);
      if (refusal) next.set(control, refusal);
      else next.delete(control);
      return next;
    });
  }, []);
  const track = useCallback(
    (control: string, write: unknown) => {
      if (!isOutcome(write)) return;
      const mine = ++sequence.current;
      latest.current.set(control, mine);
      update(control, null);
      write.then((outcome) => {
        if (!mounted.current || latest.current.get(control) !== mine) return;
        update(control, outcome.status === 'refused' ? outcome : null);
      });
    },
    [update],
  );
  return {
    track,
    textOf: (control, label = control) => {
      const refusal = refusals.get(control);
      return refusal ? writeRefusalText(label, refusal, t) : null;
    },
    detailOf: (control) => {
      const refusal = refusals.get(control);
      return refusal ? describeError(refusal.error) : null;
    },
    dismiss: (control) => update(control, null),
  };
}
