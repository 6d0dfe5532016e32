/** The progress of the full read (most of a minute over Bluetooth LE). */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { HydrationStatusModel } from '@/models';

export function QuellaHydrationProgress({ status }: { status: HydrationStatusModel }) {
  const { t } = useTranslation();
  const current = useSyncExternalStore(
    (listener) => status.subscribe(listener),
    () => JSON.stringify(status.get()),
  );
  const value = JSON.parse(current) as ReturnType<HydrationStatusModel['get']>;
  if (!value.loading) return null;
  return (
    <div className="zuno-hydration" role="status">
      <p>{t(value.labelKey, value.labelParams)}</p>
      <progress max={100} value={value.progress} aria-label={t(value.labelKey, value.labelParams)} />
    </div>
  );
}
