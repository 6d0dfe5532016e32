/** The chain view's DELAY tab: the delay table across the chain with the set-aside marks. */
import { useTranslation } from 'react-i18next';
import { type DelayModel, type PhaseModel } from '@/models';
import { DelayTable } from '@/pages/DelayTable';
import { EndpointProvider } from '@/sessions';
import { type ChainModel } from '@/devices/zuno/qz/pages/chain/chainModel';
import { gainOf, useAsideStores, AsideMark, LinkModeBar } from './chainParts';

export function DelayTab({ model, kind }: { model: ChainModel; kind: 'in' | 'out' }) {
  const { t } = useTranslation();
  useAsideStores();
  const entries = kind === 'in' ? model.inputs : model.outputs;
  return (
    <div className="qz-chain__delays">
      <LinkModeBar
        model={model}
        kind={kind}
        pickable={(e) => e.enabled && !e.a2b && (kind === 'out' || e.subtype !== 'digital')}
      />
      {model.nodes.map((node) => {
        const list = entries.filter(
          (e) => e.node === node && (kind === 'out' || (e.enabled && e.subtype !== 'digital' && !e.a2b)),
        );
        return (
          <EndpointProvider key={node.endpoint.endpointId} endpointId={node.endpoint.endpointId}>
            <DelayTable
              channels={list.map((e) => ({ index: e.index, label: e.label, subLabel: e.subLabel }))}
              direction={kind}
              title={`${node.tag} · ${node.name}`}
              emptyMessage={t('qzChain.noDelay')}
              allowDistanceMode={kind === 'out'}
              showGroups={kind === 'out'}
              channelTag={(c) => String(list.find((e) => e.index === c.index)?.position ?? c.index + 1)}
              rowMark={(c) => {
                const e = list.find((x) => x.index === c.index);
                return e ? <AsideMark entry={e} /> : null;
              }}
              delay={node.delay as DelayModel}
              phase={node.phase as PhaseModel}
              gain={gainOf(node)}
            />
          </EndpointProvider>
        );
      })}
    </div>
  );
}
