/** Notices of A2B slaves that were not opened. */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { chainSlaveDropText, qzSession } from '@/devices/zuno/qz/controller/qzSession';

const subscribe = (listener: () => void) => qzSession.notices.subscribe(listener);
const snapshot = () => qzSession.notices.list();

export function ChainSlaveDropNotices() {
  const { t } = useTranslation();
  const notices = useSyncExternalStore(subscribe, snapshot, snapshot);
  if (notices.length === 0) return null;
  return (
    <div className="zuno-notice" role="status">
      {notices.map((n) => {
        const { key, params } = chainSlaveDropText(n);
        return <p key={n.slaveIndex}>{t(key, params)}</p>;
      })}
      <button type="button" className="zuno-btn" onClick={() => qzSession.notices.dismissAll()}>
        {t('chainSlaveDrop.dismiss')}
      </button>
    </div>
  );
}
