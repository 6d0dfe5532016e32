/**
 * Input mix: the routing matrix as a plain grid of percent fields, each row
 * with its sum over the inputs of the active source, and CLEAR ALL.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BackButton, Button, ConfirmDialog, NavBar, PageFrame, PercentField, Section, WriteFailure } from '@/compact';
import { describeError } from '@/i18n/errors';
import { useModelChanges, useSemanticModel } from '@/sessions';
import { MorvikInputSource, mixRowSum } from './compactLogic';
import { SOURCE_KEYS } from './HubPage';
import { useMorvikCompact } from './useMorvikCompact';

export default function InputMixPage() {
  const { t } = useTranslation();
  const { mix } = useMorvikCompact();
  const routing = useSemanticModel('createRoutingModel');
  useModelChanges(routing);
  const [asking, setAsking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const source = mix?.getSource() ?? MorvikInputSource.Analog;
  const nav = <NavBar title={t('app.mobile.morvik.inputMix.title')} left={<BackButton to="/home" />} />;
  if (!routing || routing.shape !== 'full-matrix') {
    return (
      <PageFrame nav={nav}>
        <p className="empty-note">{t('mobile.routing.unsupportedShape', { shape: routing?.shape ?? '—' })}</p>
      </PageFrame>
    );
  }
  const matrix = routing.getMatrix();
  const cols = routing.colLabels ?? Array.from({ length: routing.inputCount }, (_, i) => `IN ${i + 1}`);
  const rows = routing.rowLabels ?? Array.from({ length: routing.outputCount }, (_, o) => `OUT ${o + 1}`);
  const locked = (o: number, i: number) => routing.isCellLocked?.(o, i) ?? false;
  const sumSource = source === MorvikInputSource.Analog ? MorvikInputSource.Analog : MorvikInputSource.Spdif;
  const write = (o: number, i: number, v: number) => {
    setFailure(null);
    void routing.setWeight(o, i, v).then((outcome) => {
      if (outcome.status === 'refused') setFailure(describeError(outcome.error));
    });
  };
  const clearAll = async () => {
    setAsking(false);
    try {
      await routing.reset?.();
    } catch (error) {
      setFailure(describeError(error));
    }
  };
  return (
    <PageFrame nav={nav} className="morvik-mix">
      <Section title={t('app.mobile.morvik.routing.title')}>
        <p className="note">{t('mobile.morvik.routing.hint')}</p>
        <p className="note">{t('mobile.morvik.routing.sumHint', { source: t(SOURCE_KEYS[sumSource]) })}</p>
        <WriteFailure text={failure} onDismiss={() => setFailure(null)} />
        <div className="morvik-grid-scroll">
          <table className="morvik-grid">
            <thead>
              <tr>
                <th>{t('mobile.morvik.routing.output')}</th>
                {cols.map((c, i) => (
                  <th key={i} className={`morvik-col-${i}`}>
                    {c}
                  </th>
                ))}
                <th>{t('mobile.morvik.routing.sum')}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((label, o) => {
                const row = matrix[o] ?? [];
                const sum = mixRowSum(row, source);
                return (
                  <tr key={o}>
                    <th scope="row">{label}</th>
                    {cols.map((col, i) => (
                      <td key={i}>
                        {locked(o, i) ? (
                          '—'
                        ) : (
                          <PercentField
                            value={row[i] ?? 0}
                            title={t('mobile.morvik.routing.cell', { in: col, out: label })}
                            onCommit={(v) => write(o, i, v)}
                          />
                        )}
                      </td>
                    ))}
                    <td className={sum > 100 ? 'is-over' : undefined} data-sum={sum}>
                      {sum} %
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <Button variant="danger" fullWidth onClick={() => setAsking(true)}>
          {t('app.mobile.morvik.routing.clearAll')}
        </Button>
      </Section>
      {asking && (
        <ConfirmDialog
          danger
          title={t('app.mobile.morvik.routing.clearAll')}
          message={t('mobile.morvik.routing.resetMessage')}
          confirmLabel={t('app.mobile.morvik.routing.clearAll')}
          onConfirm={() => void clearAll()}
          onCancel={() => setAsking(false)}
        />
      )}
    </PageFrame>
  );
}
