/**
 * REW filter text pasted while the output page is open: the filters are
 * matched to the amplifier's band types and, after the user confirms in a
 * dialog, written into the selected output's bands (the rest flattened).
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { EqChainBand, EqChainModel } from '@/models';
import { parseRewFilterSettings } from '@/tuning';
import { Modal } from '@/ui';
import { morvikErrorText } from './errorText';

const TYPE_OF: Record<string, string> = {
  PK: 'peaking',
  LS: 'lowShelf',
  LSC: 'lowShelf',
  HS: 'highShelf',
  HSC: 'highShelf',
};

export interface RewImportPlan {
  bands: EqChainBand[];
  /** Filter types the amplifier has no band for. */
  skipped: string[];
  /** Usable filters beyond the band count. */
  overflow: number;
}

/** The band writes of a pasted filter text, or null when it holds no usable filter. */
export function rewImportPlan(
  text: string,
  slots: number,
  gain: { minDb: number; maxDb: number },
  q: { min: number; max: number },
): RewImportPlan | null {
  const parsed = parseRewFilterSettings(text);
  const usable = parsed.filters.filter((f) => f.enabled && TYPE_OF[f.type]);
  const skipped = [
    ...new Set([
      ...parsed.filters.filter((f) => f.enabled && !TYPE_OF[f.type]).map((f) => f.type),
      ...parsed.unsupported.map((u) => u.type),
    ]),
  ];
  if (usable.length === 0) return null;
  const clamp = (v: number, lo: number, hi: number): number => Math.max(lo, Math.min(hi, v));
  const bands = usable.slice(0, slots).map((f) => ({
    filterType: TYPE_OF[f.type],
    freq: Math.round(clamp(f.freq, 20, 20000)),
    gainDb: Math.round(clamp(f.gainDb, gain.minDb, gain.maxDb) * 10) / 10,
    q: Math.round(clamp(f.q, q.min, q.max) * 10) / 10,
    slope: 0,
  }));
  return { bands, skipped, overflow: Math.max(0, usable.length - slots) };
}

export function RewPaste({ eq, channel }: { eq: EqChainModel | null; channel: number }) {
  const { t } = useTranslation();
  const [plan, setPlan] = useState<RewImportPlan | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const scope = { kind: 'per-output' as const, channel };
  const label = `OUT ${channel + 1}`;

  useEffect(() => {
    if (!eq) return undefined;
    const onPaste = (e: ClipboardEvent): void => {
      const target = e.target as HTMLElement | null;
      if (target?.closest?.('input, textarea, [contenteditable="true"]')) return;
      const text = e.clipboardData?.getData('text/plain') ?? '';
      const next = text
        ? rewImportPlan(text, eq.getBandCount(scope), eq.gainRange(scope), eq.qRange?.(scope) ?? { min: 0.1, max: 10 })
        : null;
      if (!next) return;
      e.preventDefault();
      setMessage(null);
      setPlan(next);
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, [eq, channel]); // eslint-disable-line react-hooks/exhaustive-deps

  const run = async (): Promise<void> => {
    if (!eq || !plan) return;
    setBusy(true);
    try {
      const count = eq.getBandCount(scope);
      for (let b = 0; b < count; b++) {
        const band = plan.bands[b] ?? { ...eq.defaultBand(scope, b), gainDb: 0 };
        await eq.setBand(scope, b, band);
      }
      setMessage(t('app.morvik.rew.done', { count: plan.bands.length, channel: label }));
      setPlan(null);
    } catch (error) {
      console.warn('[Morvik eq] REW import failed:', error);
      setMessage(morvikErrorText(error, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      {message && (
        <p className="zuno-morvik-message" role="status">
          {message}
        </p>
      )}
      {plan && (
        <Modal
          title={t('app.morvik.rew.title', { channel: label })}
          closeLabel={t('app.morvik.preset.close')}
          onClose={() => setPlan(null)}
          footer={
            <>
              <button type="button" className="zuno-btn" onClick={() => setPlan(null)}>
                {t('app.morvik.preset.cancel')}
              </button>
              <button type="button" className="zuno-btn zuno-btn--primary" disabled={busy} onClick={() => void run()}>
                {t('app.morvik.rew.import')}
              </button>
            </>
          }
        >
          <p>
            {t('app.morvik.rew.summary', {
              count: plan.bands.length + plan.overflow,
              slots: eq?.getBandCount(scope) ?? 0,
            })}
          </p>
          {plan.skipped.length > 0 && (
            <p className="zuno-hint">{t('app.morvik.rew.skipped', { types: plan.skipped.join(', ') })}</p>
          )}
        </Modal>
      )}
    </>
  );
}
