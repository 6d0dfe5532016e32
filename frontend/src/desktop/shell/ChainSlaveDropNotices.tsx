/** Notices of chained devices (A2B slaves) that were not opened. */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { chainDropNotices } from '@/sessions';

export function ChainSlaveDropNotices() {
  const { t } = useTranslation();
  const notices = useSyncExternalStore(chainDropNotices.subscribe, chainDropNotices.get, chainDropNotices.get);
  if (notices.length === 0) return null;
  return (
    <div className="zuno-notice" role="status">
      {notices.map((n) => {
        const { key, params } = chainDropNotices.text(n);
        return <p key={n.slaveIndex}>{t(key, params)}</p>;
      })}
      <button type="button" className="zuno-btn" onClick={() => chainDropNotices.dismissAll()}>
        {t('chainSlaveDrop.dismiss')}
      </button>
    </div>
  );
}
