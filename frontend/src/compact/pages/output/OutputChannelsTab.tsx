/** The CHANNELS tab: which output drives which speaker, and the parallel pairs. */
import { useTranslation } from 'react-i18next';
import { Section } from '@/compact/controls/buttons';
import type { ChannelDescriptor } from '@/models/semantics';

export function OutputChannelsTab({ outputs }: { outputs: ChannelDescriptor[] }) {
  const { t } = useTranslation();
  const used = outputs.filter((c) => c.enabled).length;
  const primaryOf = (c: ChannelDescriptor) => outputs.find((o) => o.index === (c.index ^ 1));
  return (
    <div className="tab-body">
      <Section title={t('mobile.tuning.outputsAssigned', { used, total: outputs.length })}>
        <ul className="assign-list">
          {outputs.map((c) => {
            const slave = c.bridged && c.bridgedSecond;
            const primary = primaryOf(c);
            return (
              <li key={c.index} className={`assign-row${c.enabled ? ' is-on' : ''}`}>
                <span className="row-tag">CH {c.index + 1}</span>
                <span className="row-label">
                  {slave && primary
                    ? t('mobile.tuning.parallelWith', { ch: primary.index + 1 })
                    : c.enabled
                      ? c.label
                      : t('mobile.tuning.unassigned')}
                </span>
              </li>
            );
          })}
        </ul>
      </Section>
      <p className="note">{t('mobile.tuning.speakerLayoutHint')}</p>
    </div>
  );
}
