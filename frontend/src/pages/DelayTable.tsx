/**
 * The delay table: per channel mute, a delay (or distance) fader with ms and
 * cm boxes, the phase switch and the delay group buttons. Delay groups move
 * together in distance mode and flip their phase together.
 */
import './pages.css';
import { Volume2, VolumeX } from 'lucide-react';
import { Fragment, useCallback, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  HorizontalFader,
  ValueBox,
  clamp,
  formatCm,
  formatMs,
  samplesToMs,
  useLocalizeDecimals,
  svgNumber,
  formatFixed,
  formatMilliseconds,
} from '@/ui';
import { useSemanticModel, useSubscriptionVersion, useWriteRefusals } from '@/sessions';
import type { ChannelGainModel, ChannelScope, DelayModel, PhaseModel } from '@/models';
import {
  NO_GROUP,
  delayOfMs,
  distanceChange,
  distanceOfDelay,
  largestDistanceCm,
  phaseGroupOf,
  type DelayRow,
} from './delayMath';
import { noteOf, RefusalNotes } from '@/editors';

export const DELAY_GROUPS = ['Group0', 'Group1', 'Group2', 'Group3', 'Group4'] as const;
export const GROUP_COLORS = ['#8b9a2a', '#e0445a', '#20b2aa', '#b8860b', '#b040b0'] as const;

function pentagon(r: number, rotate = 0): string {
  return Array.from({ length: 5 }, (_, i) => {
    const a = ((-90 + rotate + i * 72) * Math.PI) / 180;
    return `${svgNumber(8 + r * Math.cos(a), 2)},${svgNumber(8 + r * Math.sin(a), 2)}`;
  }).join(' ');
}

/** The symbol of a delay group: circle, triangle, diamond, pentagon, second pentagon. */
export function GroupSymbol({ group }: { group: number }) {
  const color = GROUP_COLORS[group];
  const shape = [
    <circle key="c" cx={8} cy={8} r={6} fill={color} />,
    <polygon key="t" points="8,2 14,14 2,14" fill={color} />,
    <polygon key="d" points="8,1 15,8 8,15 1,8" fill={color} />,
    <polygon key="p" points={pentagon(7)} fill={color} />,
    <polygon key="p2" points={pentagon(7, 36)} fill="none" stroke={color} strokeWidth={2} />,
  ][group];
  return (
    <svg width={16} height={16} viewBox="0 0 16 16" aria-hidden>
      {shape}
    </svg>
  );
}

export interface DelayChannel {
  index: number;
  label: string;
  subLabel?: string;
  bridged?: boolean;
}

export interface DelayTableProps {
  channels: readonly DelayChannel[];
  direction: 'in' | 'out';
  title: string;
  emptyMessage?: string;
  allowDistanceMode?: boolean;
  showGroups?: boolean;
  showDistance?: boolean;
  rowMark?(channel: DelayChannel): ReactNode;
  channelTag?(channel: DelayChannel): string;
  /** Models of another endpoint (default: the current endpoint's). */
  delay?: DelayModel | null;
  phase?: PhaseModel | null;
  gain?: ChannelGainModel | null;
  interactionLocked?: boolean;
}

const defaultTag = (c: DelayChannel) => `CH ${c.index + 1}`;

/** Re-renders on any change of the listed channels in the three models. */
function useChannelsChanges(
  models: Array<{ subscribe(scope: ChannelScope, l: () => void): () => void } | null | undefined>,
  scopes: readonly ChannelScope[],
): void {
  const key = scopes.map((s) => `${s.kind}:${s.channel}`).join(',');
  const subscribe = useMemo(
    () => (listener: () => void) => {
      const stops = models.flatMap((m) => (m ? scopes.map((s) => m.subscribe(s, listener)) : []));
      return () => stops.forEach((stop) => stop());
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [...models, key],
  );
  useSubscriptionVersion(subscribe);
}

export function DelayTable({
  channels,
  direction,
  title,
  emptyMessage,
  allowDistanceMode = false,
  showGroups = false,
  showDistance = true,
  rowMark,
  channelTag = defaultTag,
  interactionLocked = false,
  ...models
}: DelayTableProps) {
  const { t, i18n } = useTranslation();
  const local = useLocalizeDecimals();
  const ownDelay = useSemanticModel('createDelayModel');
  const ownPhase = useSemanticModel('createPhaseModel');
  const ownGain = useSemanticModel('createChannelGainModel');
  const delay = models.delay === undefined ? ownDelay : models.delay;
  const phase = models.phase === undefined ? ownPhase : models.phase;
  const gain = models.gain === undefined ? ownGain : models.gain;
  const kind = direction === 'out' ? 'per-output' : 'per-input';
  const scopes = useMemo(() => channels.map((c) => ({ kind, channel: c.index }) as ChannelScope), [channels, kind]);
  useChannelsChanges([delay, phase, gain], scopes);
  const [distanceMode, setDistanceMode] = useState(false);
  const table = useRef<HTMLTableSectionElement>(null);
  const rate = delay?.sampleRate ?? 96000;
  const groupsSupported = !!delay && scopes.length > 0 && delay.supportsGroups(scopes[0]);

  const rows: DelayRow[] = channels.map((c) => {
    const scope = { kind, channel: c.index } as ChannelScope;
    return {
      index: c.index,
      samples: delay?.getSamples(scope) ?? 0,
      maxSamples: delay?.getMaxSamples(scope) ?? 0,
      group: delay && showGroups && delay.supportsGroups(scope) ? delay.getGroup(scope) : NO_GROUP,
    };
  });

  const scopeOf = useCallback((index: number): ChannelScope => ({ kind, channel: index }), [kind]);
  const refusals = useWriteRefusals();
  const setSamples = (index: number, samples: number) =>
    delay && refusals.track(`delay:${index}`, delay.setSamples(scopeOf(index), samples));
  const setMute = (index: number, mute: boolean) =>
    gain && refusals.track(`mute:${index}`, gain.setMute(scopeOf(index), mute));
  const setDistance = (index: number, distance: number) => {
    const changes = distanceChange(rows, index, distance, rate);
    // The moved channel first, then the rest of its group.
    const ordered = [...changes].sort(([a], [b]) => (a === index ? -1 : b === index ? 1 : a - b));
    for (const [i, samples] of ordered) setSamples(i, samples);
  };
  const flipPhase = (index: number) => {
    if (!phase) return;
    const targets = direction === 'out' ? phaseGroupOf(rows, index) : [index];
    for (const i of targets) {
      const scope = scopeOf(i);
      if (phase.supports(scope)) refusals.track(`phase:${i}`, phase.setInverted(scope, !phase.isInverted(scope)));
    }
  };

  const muted = channels.map((c) => gain?.getMute(scopeOf(c.index)) ?? false);
  const allMuted = muted.length > 0 && muted.every(Boolean);
  const muteAll = () => {
    for (const c of channels) setMute(c.index, !allMuted);
  };

  const onRowKey = (e: KeyboardEvent<HTMLTableRowElement>, row: DelayRow, position: number) => {
    if (interactionLocked) return;
    if ((e.target as HTMLElement).closest('input, select, textarea')) return;
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      const next =
        table.current?.querySelectorAll<HTMLElement>('tr[data-delay-row]')[position + (e.key === 'ArrowUp' ? -1 : 1)];
      if (next) {
        next.focus();
        e.preventDefault();
      }
      return;
    }
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    const dir = e.key === 'ArrowRight' ? 1 : -1;
    e.preventDefault();
    e.stopPropagation();
    if (distanceMode) {
      const d = distanceOfDelay(row.samples, row.maxSamples, rate);
      setDistance(row.index, Math.max(0, d + dir * (e.shiftKey ? 10 : 1)));
    } else {
      const ms = samplesToMs(row.samples, rate) + dir * (e.shiftKey ? 0.5 : 0.01);
      const next = delayOfMs(ms, row.maxSamples, rate);
      if (next !== row.samples) setSamples(row.index, next);
    }
  };

  if (channels.length === 0) {
    return (
      <div className="zuno-delaytable">
        <h3 className="zuno-delaytable__title">{title}</h3>
        <p className="zuno-delaytable__empty">{emptyMessage ?? ''}</p>
      </div>
    );
  }

  return (
    <div className={`zuno-delaytable${interactionLocked ? ' is-locked' : ''}`}>
      <h3 className="zuno-delaytable__title">{distanceMode ? t('app.delayTable.distance') : title}</h3>
      <table>
        <thead>
          <tr>
            <th>{t('app.delayTable.channel')}</th>
            <th>
              <button
                type="button"
                className={`zuno-delaytable__mute${allMuted ? ' is-muted' : ''}`}
                disabled={interactionLocked || !gain}
                title={allMuted ? t('app.delayTable.unmuteAll') : t('app.delayTable.muteAll')}
                aria-label={allMuted ? t('app.delayTable.unmuteAll') : t('app.delayTable.muteAll')}
                onClick={muteAll}
              >
                {allMuted ? <VolumeX size={14} aria-hidden /> : <Volume2 size={14} aria-hidden />}
              </button>
            </th>
            <th>
              {allowDistanceMode ? (
                <span className="zuno-delaytable__modes">
                  <button
                    type="button"
                    className={distanceMode ? '' : 'is-active'}
                    aria-pressed={!distanceMode}
                    onClick={() => setDistanceMode(false)}
                  >
                    {title}
                  </button>
                  <button
                    type="button"
                    className={distanceMode ? 'is-active' : ''}
                    aria-pressed={distanceMode}
                    onClick={() => setDistanceMode(true)}
                  >
                    {t('app.delayTable.distance')}
                  </button>
                </span>
              ) : (
                title
              )}
            </th>
            <th>ms</th>
            {showDistance && <th>cm</th>}
            <th>{t('delay.phase')}</th>
            {showGroups &&
              DELAY_GROUPS.map((g, i) => (
                <th key={g} title={t('delay.group', { n: i + 1 })}>
                  <GroupSymbol group={i} />
                </th>
              ))}
          </tr>
        </thead>
        <tbody ref={table}>
          {channels.map((c, position) => {
            const row = rows[position];
            const scope = scopeOf(c.index);
            const tag = channelTag(c);
            const largest = largestDistanceCm(row.maxSamples, rate);
            const distance = distanceOfDelay(row.samples, row.maxSamples, rate);
            const phaseOk = !!phase && phase.supports(scope);
            const isMuted = muted[position];
            const notes = (
              [
                ['mute', t('param.mute')],
                ['delay', title],
                ['phase', t('param.phase')],
                ['group', t('delay.groupsHeader')],
              ] as const
            ).map(([control, label]) => noteOf(refusals, `${control}:${c.index}`, `${tag} · ${label}`));
            return (
              <Fragment key={c.index}>
                <tr data-delay-row={c.index} tabIndex={0} onKeyDown={(e) => onRowKey(e, row, position)}>
                  <td className="zuno-delaytable__name">
                    {rowMark?.(c)}
                    <span className="zuno-delaytable__tag">{tag}</span>
                    {c.label !== tag && c.label !== '' && <span>{c.label}</span>}
                    {c.subLabel && <span className="zuno-delaytable__sub">{c.subLabel}</span>}
                    {direction === 'out' && c.bridged && <span className="zuno-delaytable__br">BR</span>}
                  </td>
                  <td>
                    <button
                      type="button"
                      className={`zuno-delaytable__mute${isMuted ? ' is-muted' : ''}`}
                      disabled={interactionLocked || !gain}
                      aria-pressed={isMuted}
                      aria-label={`${isMuted ? t('param.unmute') : t('param.mute')} ${tag}`}
                      onClick={() => setMute(c.index, !isMuted)}
                    >
                      {isMuted ? <VolumeX size={14} aria-hidden /> : <Volume2 size={14} aria-hidden />}
                    </button>
                  </td>
                  <td className="zuno-delaytable__fader">
                    {distanceMode ? (
                      <HorizontalFader
                        value={clamp(distance, 0, largest)}
                        min={0}
                        max={largest}
                        step={0.1}
                        disabled={interactionLocked || largest <= 0}
                        ariaLabel={`${t('app.delayTable.distance')} ${tag}`}
                        onChange={(d) => setDistance(c.index, d)}
                      />
                    ) : (
                      <HorizontalFader
                        value={clamp(row.samples, 0, row.maxSamples)}
                        min={0}
                        max={row.maxSamples}
                        step={1}
                        disabled={interactionLocked || row.maxSamples <= 0}
                        ariaLabel={`${title} ${tag}`}
                        onChange={(s) => setSamples(c.index, s)}
                      />
                    )}
                  </td>
                  <td>
                    {distanceMode ? (
                      <span className="zuno-delaytable__value">{local(formatMs(row.samples, rate))} ms</span>
                    ) : (
                      <ValueBox
                        value={Number(samplesToMs(row.samples, rate).toFixed(2))}
                        min={0}
                        max={samplesToMs(row.maxSamples, rate)}
                        step={0.01}
                        format={(v) => formatMilliseconds(v, i18n.language)}
                        disabled={interactionLocked || row.maxSamples <= 0}
                        ariaLabel={`ms ${tag}`}
                        onCommit={(ms) => setSamples(c.index, delayOfMs(ms, row.maxSamples, rate))}
                      />
                    )}
                  </td>
                  {showDistance && (
                    <td>
                      {distanceMode ? (
                        <ValueBox
                          value={distance}
                          min={0}
                          max={largest}
                          step={0.1}
                          format={(v) => `${formatFixed(v, 1, i18n.language)} cm`}
                          disabled={interactionLocked || largest <= 0}
                          ariaLabel={`cm ${tag}`}
                          onCommit={(d) => setDistance(c.index, d)}
                        />
                      ) : (
                        <span className="zuno-delaytable__value">{local(formatCm(row.samples, rate))} cm</span>
                      )}
                    </td>
                  )}
                  <td>
                    <button
                      type="button"
                      className={`zuno-delaytable__phase${phaseOk && phase.isInverted(scope) ? ' is-inverted' : ''}`}
                      disabled={interactionLocked || !phaseOk}
                      title={phaseOk ? undefined : t('param.phaseUnavailable')}
                      aria-label={`${t('delay.phase')} ${tag}`}
                      onClick={() => flipPhase(c.index)}
                    >
                      {phaseOk && phase.isInverted(scope) ? '180°' : '0°'}
                    </button>
                  </td>
                  {showGroups &&
                    DELAY_GROUPS.map((g, i) => (
                      <td key={g}>
                        <button
                          type="button"
                          className={`zuno-delaytable__group${row.group === g ? ' is-active' : ''}`}
                          disabled={interactionLocked || !groupsSupported}
                          title={groupsSupported ? t('delay.group', { n: i + 1 }) : t('delay.groupUnsupported')}
                          aria-label={`${t('delay.group', { n: i + 1 })} ${tag}`}
                          aria-pressed={row.group === g}
                          onClick={() =>
                            delay &&
                            refusals.track(`group:${c.index}`, delay.setGroup(scope, row.group === g ? NO_GROUP : g))
                          }
                        >
                          <GroupSymbol group={i} />
                        </button>
                      </td>
                    ))}
                </tr>
                {notes.some(Boolean) && (
                  <tr className="zuno-delaytable__refusal" data-refusal-row={c.index}>
                    <td colSpan={99}>
                      <RefusalNotes notes={notes} />
                    </td>
                  </tr>
                )}
              </Fragment>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
