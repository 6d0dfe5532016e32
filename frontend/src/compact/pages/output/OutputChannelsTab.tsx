/** The CHANNELS tab: which output drives which speaker, and the parallel pairs. */
import { useTranslation } from 'react-i18next';
import { Section } from '@/compact/controls/buttons';
import type { ChannelDescriptor } from '@/models';
import { pairStatusKey } from '../logic/outputs';
import { useLiveModel } from '../shared/hooks';
import { SpeakerLayout } from './SpeakerLayout';
import { ParallelMode, useParallelPairs } from './ParallelMode';

export function OutputChannelsTab({ outputs }: { outputs: ChannelDescriptor[] }) {
  const { t } = useTranslation();
  const used = outputs.filter((c) => c.enabled).length;
  const primaryOf = (c: ChannelDescriptor) => outputs.find((o) => o.index === (c.index ^ 1));
  const pairs = useParallelPairs();
  const inactive = (ch: number) => !!pairs?.find((p) => p.sides[0].channel === (ch & ~1))?.inactive;
  return (
    <div className="tab-body">
      <SpeakerLayout outputs={outputs} />
      <Section title={t('mobile.tuning.outputsAssigned', { used, total: outputs.length })}>
        <ul className="assign-list">
          {outputs.map((c) => {
            const slave = !!c.bridgedSecond;
            const primary = primaryOf(c);
            return (
              <li key={c.index} className={`assign-row${c.enabled ? ' is-on' : ''}`}>
                <span className="row-tag">CH {c.index + 1}</span>
                <span className={`row-label${slave && inactive(c.index) ? ' warn-text' : ''}`}>
                  {slave && primary
                    ? t(inactive(c.index) ? 'mobile.output.parallelInactiveWith' : 'mobile.tuning.parallelWith', {
                        ch: primary.index + 1,
                      })
                    : c.enabled
                      ? c.label
                      : t('mobile.tuning.unassigned')}
                </span>
              </li>
            );
          })}
        </ul>
      </Section>
      {pairs && <ParallelMode pairs={pairs} />}
      <PairStatus outputs={outputs} inactive={inactive} />
    </div>
  );
}

/** Per configured or parallel pair: parallel, linked or independent, and "partial" when one side is off. */
function PairStatus({ outputs, inactive }: { outputs: ChannelDescriptor[]; inactive(channel: number): boolean }) {
  const { t } = useTranslation();
  const linking = useLiveModel('createChannelLinking');
  if (!linking) return null;
  const rows = [];
  for (let even = 0; even + 1 < outputs.length; even += 2) {
    const a = outputs[even];
    const b = outputs[even + 1];
    const pair = { kind: 'per-output' as const, pair: even >> 1 };
    const status = pairStatusKey({
      parallel: !!a.bridged || !!b.bridged,
      inactive: inactive(even),
      eqLinked: linking.isLinked(pair),
      levelLinked: linking.isLevelLinked(pair),
      configured: a.enabled || b.enabled,
      bothEnabled: a.enabled && b.enabled,
    });
    if (!status) continue;
    rows.push(
      <li key={even} className="assign-row is-on">
        <span className="row-tag">{t('mobile.tuning.pairN', { n: (even >> 1) + 1 }).toLocaleUpperCase()}</span>
        <span className="row-label">
          {t(status.key)}
          {status.partial ? ` · ${t('mobile.tuning.partial')}` : ''}
        </span>
      </li>,
    );
  }
  if (rows.length === 0) return null;
  return (
    <Section title={t('mobile.tuning.pairStatus')}>
      <ul className="assign-list">{rows}</ul>
    </Section>
  );
}
