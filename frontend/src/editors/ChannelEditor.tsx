/**
 * The per-channel editor of a family page: the channel bar with pair links
 * and mutes over the EQ band panel, the crossover legs and the level, delay
 * and phase panel of the selected channel, all on the current endpoint's
 * editing models.
 */
import './editors.css';
import { useEffect, useMemo, useState } from 'react';
import { useModelChanges, useScopedModelChanges, useSemanticModel, useSubscriptionVersion } from '@/sessions';
import type { ChannelScope } from '@/models';
import { ChannelBar } from './ChannelBar';
import { ClippingPanel } from './ClippingPanel';
import { useEqPanelBinding, useLevelDelayPhaseBinding, useXoverBinding } from './bindings';
import { CrossoverPanel } from './CrossoverPanel';
import { EqBandPanel } from './EqBandPanel';
import { InputLevelDelayPhasePanel, LevelDelayPhasePanel, type DelayToggle } from './LevelDelayPhasePanel';
import { ResponsePlot } from './ResponsePlot';

export const SELECT_CHANNEL_EVENT = 'zuno-select-channel';
export const CHANNEL_NAV_EVENT = 'zuno-channel-nav';

export interface ChannelEditorProps {
  direction: 'in' | 'out';
  interactionLocked?: boolean;
  /** Title and notes of the pair-link dialog (the family's wording). */
  linkDialogTitle?: string;
  linkNotes?: string;
  /** Told the selected channel whenever it changes. */
  onChannelChange?: (channel: number) => void;
  /** The delay set-aside toggle of the selected channel, when the page offers one. */
  delayToggle?: DelayToggle | null;
  /** Channels marked in the channel bar as having their delay set aside. */
  asideChannels?: ReadonlySet<number>;
  /** Shows the CLIPPING LEDs of the enabled channels under the editor. */
  showClipping?: boolean;
}

/** The next enabled channel in a direction, wrapping around; the channel itself when none other is enabled. */
/** A channel's name with its sub-label, which is left out when it only repeats the name. */
export function channelTitle(label: string | undefined, subLabel: string | undefined): string | undefined {
  if (!subLabel || subLabel.trim().toUpperCase() === (label ?? '').trim().toUpperCase()) return label;
  return `${label} · ${subLabel}`;
}

export function nextEnabledChannel(enabled: readonly boolean[], from: number, dir: 1 | -1): number {
  const n = enabled.length;
  for (let step = 1; step <= n; step++) {
    const i = (((from + dir * step) % n) + n) % n;
    if (enabled[i]) return i;
  }
  return from;
}

export function ChannelEditor({
  direction,
  interactionLocked = false,
  linkDialogTitle,
  linkNotes,
  onChannelChange,
  delayToggle,
  asideChannels,
  showClipping = false,
}: ChannelEditorProps) {
  const kind = direction === 'out' ? 'per-output' : 'per-input';
  const channels = useSemanticModel('createChannelModel');
  const chain = useSemanticModel('createEqChain');
  const xover = useSemanticModel('createXoverModel');
  const gain = useSemanticModel('createChannelGainModel');
  const delay = useSemanticModel('createDelayModel');
  const phase = useSemanticModel('createPhaseModel');
  const linking = useSemanticModel('createChannelLinking');
  const extension = useSemanticModel('createEqBandExtension');
  const meters = useSemanticModel('createMeterModel');
  useModelChanges(channels);
  useModelChanges(linking);
  const gainAny = useMemo(() => (gain ? (l: () => void) => gain.subscribeAny(l) : null), [gain]);
  useSubscriptionVersion(gainAny);

  const list = channels?.getChannels(direction) ?? [];
  const enabled = list.map((c) => c.enabled);
  const firstEnabled = Math.max(0, enabled.indexOf(true));
  const [selected, setSelected] = useState<number | null>(null);
  const channel = selected !== null && list[selected] ? selected : firstEnabled;
  const scope = useMemo<ChannelScope>(() => ({ kind, channel }), [kind, channel]);
  useEffect(() => onChannelChange?.(channel), [channel]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (direction !== 'out') return undefined;
    const onSelect = (e: Event) => {
      const index = Number((e as CustomEvent).detail);
      if (Number.isInteger(index) && index >= 0) setSelected(index);
    };
    const onNav = (e: Event) => {
      const dir = Number((e as CustomEvent).detail) < 0 ? -1 : 1;
      setSelected((current) => nextEnabledChannel(enabled, current ?? firstEnabled, dir));
    };
    window.addEventListener(SELECT_CHANNEL_EVENT, onSelect);
    window.addEventListener(CHANNEL_NAV_EVENT, onNav);
    return () => {
      window.removeEventListener(SELECT_CHANNEL_EVENT, onSelect);
      window.removeEventListener(CHANNEL_NAV_EVENT, onNav);
    };
  }, [direction, enabled.join(','), firstEnabled]); // eslint-disable-line react-hooks/exhaustive-deps

  // The response curve follows every band and crossover change of the channel.
  useScopedModelChanges(chain, scope);
  useScopedModelChanges(xover, scope);

  const eq = useEqPanelBinding(chain, linking, scope);
  const hpf = useXoverBinding(xover, scope, 'hpf');
  const lpf = useXoverBinding(xover, scope, 'lpf');
  const binding = useLevelDelayPhaseBinding(gain, delay, phase, scope);
  const ldp =
    binding && delayToggle && binding.delay
      ? { ...binding, delay: { ...binding.delay, toggle: delayToggle } }
      : binding;

  const pairs = new Map<number, boolean>();
  const bridged = new Map<number, number>();
  for (const c of list) {
    if (c.index % 2 !== 0) continue;
    const partner = list[c.index + 1];
    if (!partner) continue;
    if (c.bridged && partner.bridgedSecond) bridged.set(c.index / 2, c.index);
    else if (linking?.supported && c.enabled && partner.enabled)
      pairs.set(c.index / 2, linking.isLinked({ kind, pair: c.index / 2 }));
  }
  const muted = new Set(list.filter((c) => gain?.getMute({ kind, channel: c.index })).map((c) => c.index));
  const current = list[channel];
  const analog = current?.subtype !== 'digital';

  return (
    <div className="zuno-channel-editor" data-direction={direction}>
      <ChannelBar
        labels={list.map((c) => c.label)}
        selected={channel}
        onSelect={setSelected}
        disabled={new Set(list.filter((c) => !c.enabled).map((c) => c.index))}
        linkedPairs={pairs}
        onLink={linking ? (pair, dir) => linking.link({ kind, pair }, dir === 'a' ? 'even' : 'odd') : undefined}
        onUnlink={linking ? (pair) => linking.unlink({ kind, pair }) : undefined}
        linkDialogTitle={linkDialogTitle}
        linkNotes={linkNotes}
        bridged={bridged}
        muted={muted}
        aside={asideChannels}
        onMuteToggle={gain ? (ch, m) => gain.setMute({ kind, channel: ch }, m) : undefined}
        interactionLocked={interactionLocked}
      />
      {chain?.availableScopes.includes(kind) && (
        <ResponsePlot chain={chain} scope={scope} className="zuno-channel-editor__response" />
      )}
      {eq && (
        <EqBandPanel
          {...eq}
          channelName={channelTitle(current?.label, current?.subLabel)}
          extension={extension}
          interactionLocked={interactionLocked}
        />
      )}
      {(hpf || lpf) && (
        <div className="zuno-channel-editor__xover">
          {hpf && (
            <CrossoverPanel
              leg="hpf"
              filter={hpf.filter}
              onChange={hpf.onChange}
              refusal={hpf.refusal}
              interactionLocked={interactionLocked}
            />
          )}
          {lpf && (
            <CrossoverPanel
              leg="lpf"
              filter={lpf.filter}
              onChange={lpf.onChange}
              refusal={lpf.refusal}
              interactionLocked={interactionLocked}
            />
          )}
        </div>
      )}
      {ldp &&
        (direction === 'out' ? (
          <LevelDelayPhasePanel {...ldp} interactionLocked={interactionLocked} />
        ) : (
          <InputLevelDelayPhasePanel {...ldp} level={ldp.level} analog={analog} interactionLocked={interactionLocked} />
        ))}
      {showClipping && (
        <ClippingPanel
          meters={meters}
          kind={direction === 'out' ? 'output' : 'input'}
          channels={list.filter((c) => c.enabled).map((c) => ({ index: c.index, label: c.label }))}
        />
      )}
    </div>
  );
}
