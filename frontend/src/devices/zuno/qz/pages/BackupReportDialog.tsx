/** The verification report of a restored (or compared) backup: the headline, notes, and every difference listed. */
import { useTranslation } from 'react-i18next';
import { Modal, useFormatFixed } from '@/ui';
import type { BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import { describeDiffForPeople } from '@/devices/zuno/qz/presets/diffText';
import { backupReportView } from '@/devices/zuno/qz/presets/notices';

export interface BackupReportDialogProps {
  report: BackupVerifyReport;
  onAgain?: () => void;
  onClose: () => void;
}

export function BackupReportDialog({ report, onAgain, onClose }: BackupReportDialogProps) {
  const { t, i18n } = useTranslation();
  const format = useFormatFixed();
  const translate = (k: string, p?: Record<string, unknown>) => t(k, p ?? {});
  const view = backupReportView(report, translate, (e) => describeDiffForPeople(e, translate, format));
  const time = new Date(report.verifiedAt).toLocaleString(i18n.language);
  return (
    <Modal
      title={t('app.qzFiles.report.title')}
      closeLabel={t('app.qzFiles.report.close')}
      onClose={onClose}
      footer={
        <>
          {onAgain && (
            <button type="button" className="zuno-btn" onClick={onAgain}>
              {t('app.qzFiles.report.again')}
            </button>
          )}
          <button type="button" className="zuno-btn zuno-btn--primary" autoFocus onClick={onClose}>
            {t('app.qzFiles.report.close')}
          </button>
        </>
      }
    >
      <div
        className="zuno-qzreport"
        data-testid="backup-report"
        data-ok={view.ok ? 'true' : 'false'}
        title={view.summary}
      >
        <p className={`zuno-qzreport__headline ${view.ok ? 'is-ok' : 'is-bad'}`} data-testid="backup-report-headline">
          {view.headline}
        </p>
        {view.notes.map((n) => (
          <p key={n} className="zuno-qzreport__note">
            {n}
          </p>
        ))}
        {view.mismatches.length > 0 && (
          <section>
            <h4>{t('app.qzFiles.report.mismatches')}</h4>
            <ul className="zuno-qzreport__list" data-testid="backup-report-mismatches">
              {view.mismatches.map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          </section>
        )}
        {view.info.length > 0 && (
          <section>
            <h4>{t('app.qzFiles.report.info')}</h4>
            <ul className="zuno-qzreport__list">
              {view.info.map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          </section>
        )}
        <p className="zuno-qzreport__time">{t('app.qzFiles.report.verifiedAt', { time })}</p>
      </div>
    </Modal>
  );
}
