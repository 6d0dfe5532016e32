/**
 * Level panels: channel levels of one direction as fader pairs with live
 * meters, clipping lamps, typed-in values (clamped to the fader range), mutes
 * and pair links; and the input LEVEL page with its analog and digital panels.
 * Family-neutral: it works through the connected family's models.
 */
import { Link2, Unlink, Volume2, VolumeX } from 'lucide-react';
import { useEffect, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { ChannelGainModel, ChannelScopeKind, MeterKind, MeterModel } from '@/models';
import { useModelChanges, useSemanticModel, useWriteRefusals } from '@/sessions';
import { VerticalFader, useFormatFixed, markTop, useTrackBox } from '@/ui';
import { noteOf, RefusalNotes } from '@/editors';
import {
  CLIP_LAMP_DB,
  DEFAULT_FADER_RANGE,
  METER_MARKS_DB,
  clampLevel,
  digitalSourceKey,
  faderScaleMarks,
  pairRows,
  parseTypedLevel,
  stepLevel,
  type LevelChannel,
  type PairRow,
} from './levelScale';
// Its styles: it shows on other pages too, without the RTA page that imports them as well.
import './rta.css';

export interface LevelPanelProps {
  channels: LevelChannel[];
  gainKind: ChannelScopeKind;
  meterKind: MeterKind;
  title: string;
  headerLabel?: string;
  sourceLabel?: string;
  canLink?: boolean;
  showMutes?: boolean;
  pairing?: 'hardware' | 'per-channel';
  levelLink?: (
    scope: { kind: ChannelScopeKind; channel: number },
    db: number,
    old: number,
  ) => { scope: { kind: ChannelScopeKind; channel: number }; db: number }[];
  isChannelDisabled?: (channel: LevelChannel | undefined) => boolean;
  renderLinkButton?: (a: number, b: number) => ReactNode;
  footerActions?: { label: string; title?: string; onClick(): void }[];
  gain: ChannelGainModel | null;
  meters?: MeterModel | null;
}

/** The fader range over the enabled channels (defaults −60 … 12 dB, 0.5 dB steps). */
export function panelRange(gain: ChannelGainModel | null, kind: ChannelScopeKind, channels: LevelChannel[]) {
  const ranges = channels
    .filter((c) => c.enabled && gain?.supports({ kind, channel: c.index }))
    .map((c) => gain!.getRange({ kind, channel: c.index }))
    .filter((r) => r.maxDb > r.minDb);
  if (ranges.length === 0) return DEFAULT_FADER_RANGE;
  return {
    minDb: Math.min(...ranges.map((r) => r.minDb)),
    maxDb: Math.max(...ranges.map((r) => r.maxDb)),
    stepDb: ranges.find((r) => r.stepDb > 0)?.stepDb ?? DEFAULT_FADER_RANGE.stepDb,
  };
}

function ValueField({
  value,
  channel,
  range,
  onSet,
}: {
  value: number;
  channel: number;
  range: typeof DEFAULT_FADER_RANGE;
  onSet(db: number): void;
}) {
  const { t } = useTranslation();
  const format = useFormatFixed();
  const [editing, setEditing] = useState<string | null>(null);
  const commit = () => {
    const parsed = editing === null ? null : parseTypedLevel(editing, range.minDb, range.maxDb);
    if (parsed !== null) onSet(parsed);
    setEditing(null);
  };
  if (editing === null) {
    return (
      <button
        type="button"
        className="zuno-level-value"
        title={t('app.rtaLive.levels.valueTitle')}
        onClick={() => setEditing(format(value, 1))}
      >
        {format(value, 1)}
      </button>
    );
  }
  return (
    <input
      autoFocus
      className="zuno-level-value"
      aria-label={t('app.rtaLive.levels.valueLabel', { n: channel + 1 })}
      value={editing}
      onChange={(e) => setEditing(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') commit();
        if (e.key === 'Escape') setEditing(null);
      }}
      onPointerDown={(e) => e.stopPropagation()}
    />
  );
}

function Side({
  props,
  channel,
  range,
}: {
  props: LevelPanelProps;
  channel: number;
  range: typeof DEFAULT_FADER_RANGE;
}) {
  const { t } = useTranslation();
  const refusals = useWriteRefusals();
  const scope = { kind: props.gainKind, channel };
  const db = props.gain?.getDb(scope) ?? 0;
  const muted = props.gain?.getMute(scope) ?? false;
  const meterScope = { kind: props.meterKind, channel };
  const [meter, setMeter] = useState(() => props.meters?.getDb(meterScope) ?? -120);
  const { meters, meterKind } = props;
  useEffect(() => {
    const at = { kind: meterKind, channel };
    return meters?.subscribe(at, () => setMeter(meters.getDb(at)));
  }, [meters, meterKind, channel]);
  const set = (next: number) => {
    const old = props.gain?.getDb(scope) ?? 0;
    const value = clampLevel(next, range.minDb, range.maxDb);
    if (props.gain) refusals.track('level', props.gain.setDb(scope, value));
    for (const linked of props.levelLink?.(scope, value, old) ?? []) props.gain?.setDb(linked.scope, linked.db);
  };
  const showMeters = !!props.meters?.availableKinds.includes(props.meterKind);
  const shownMeter = Math.max(-60, Math.min(0, meter));
  return (
    <div className="zuno-level-side">
      {showMeters && <span className={`zuno-level-lamp${meter > CLIP_LAMP_DB ? ' is-lit' : ''}`} />}
      <ValueField value={db} channel={channel} range={range} onSet={set} />
      <div className="zuno-level-side__track">
        {showMeters && (
          <div
            className="zuno-level-meter"
            role="meter"
            aria-valuemin={-60}
            aria-valuemax={0}
            aria-valuenow={shownMeter}
            aria-label={t('app.rtaLive.levels.valueLabel', { n: channel + 1 })}
          >
            <span style={{ height: `${((shownMeter + 60) / 60) * 100}%` }} />
          </div>
        )}
        <VerticalFader
          value={db}
          min={range.minDb}
          max={range.maxDb}
          step={range.stepDb}
          onChange={set}
          ariaLabel={t('app.rtaLive.levels.valueLabel', { n: channel + 1 })}
        />
      </div>
      {(props.showMutes ?? true) && (
        <button
          type="button"
          className="zuno-level-icon"
          title={muted ? t('app.rtaLive.levels.unmute') : t('app.rtaLive.levels.mute')}
          aria-label={t('app.rtaLive.levels.muteLabel', {
            action: muted ? t('app.rtaLive.levels.unmute') : t('app.rtaLive.levels.mute'),
            n: channel + 1,
          })}
          aria-pressed={muted}
          onClick={() => props.gain && refusals.track('mute', props.gain.setMute(scope, !muted))}
        >
          {muted ? <VolumeX size={14} aria-hidden="true" /> : <Volume2 size={14} aria-hidden="true" />}
        </button>
      )}
      <RefusalNotes
        notes={[
          noteOf(refusals, 'level', t('app.rtaLive.levels.valueLabel', { n: channel + 1 })),
          noteOf(
            refusals,
            'mute',
            t('app.rtaLive.levels.muteLabel', { action: t('app.rtaLive.levels.mute'), n: channel + 1 }),
          ),
        ]}
      />
    </div>
  );
}

function Row({ props, row, range }: { props: LevelPanelProps; row: PairRow; range: typeof DEFAULT_FADER_RANGE }) {
  const [side, setSide] = useState<'A' | 'B'>(row.disabledA ? 'B' : 'A');
  const onKeyDown = (e: KeyboardEvent) => {
    const channel = side === 'A' ? row.idxA : row.idxB;
    if (e.key === 'ArrowLeft' && side === 'B' && !row.disabledA) {
      setSide('A');
      e.preventDefault();
    } else if (e.key === 'ArrowRight' && side === 'A' && !row.disabledB) {
      setSide('B');
      e.preventDefault();
    } else if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && channel >= 0) {
      const scope = { kind: props.gainKind, channel };
      const next = stepLevel(props.gain?.getDb(scope) ?? 0, e.key === 'ArrowUp' ? 1 : -1, e.shiftKey, range);
      props.gain?.setDb(scope, next);
      e.preventDefault();
    }
  };
  return (
    <div className="zuno-level-row" tabIndex={0} onKeyDown={onKeyDown}>
      <div className="zuno-level-row__sides">
        {!row.disabledA && <Side props={props} channel={row.idxA} range={range} />}
        {!row.disabledB && <Side props={props} channel={row.idxB} range={range} />}
      </div>
      {row.showLink && props.renderLinkButton ? (
        props.renderLinkButton(row.idxA, row.idxB)
      ) : (
        <span className="zuno-level-link-placeholder" />
      )}
      <div>
        {row.labelA}
        {!row.disabledB && row.labelB ? ` · ${row.labelB}` : ''}
      </div>
    </div>
  );
}

export function LevelPanel(props: LevelPanelProps) {
  const { t } = useTranslation();
  useModelChanges(props.gain ? { subscribe: (l) => props.gain!.subscribeAny(l) } : null);
  const range = panelRange(props.gain, props.gainKind, props.channels);
  const rows = pairRows(props.channels, props.pairing ?? 'hardware', props.canLink ?? false, props.isChannelDisabled);
  const showMeters = !!props.meters?.availableKinds.includes(props.meterKind);
  // Both scales line up with the first row: the meter marks with its meter, the level marks with its fader.
  const [meterScaleRef, meterBox] = useTrackBox<HTMLDivElement>('.zuno-level-meter', showMeters);
  const [faderScaleRef, faderBox] = useTrackBox<HTMLDivElement>('.zuno-level-row .zuno-vfader', rows.length);
  const reset = async () => {
    const enabled = props.channels
      .filter((c) => c.enabled)
      .map((c) => ({ c, db: props.gain?.getDb({ kind: props.gainKind, channel: c.index }) ?? 0 }))
      .sort((a, b) => b.db - a.db);
    for (const { c } of enabled)
      props.gain?.setDb({ kind: props.gainKind, channel: c.index }, 0, { mirrorLevelLink: false });
  };
  return (
    <section className="zuno-level-panel">
      <h4>{props.title}</h4>
      {(props.headerLabel || props.sourceLabel) && (
        <div>
          {props.headerLabel} {props.sourceLabel}
        </div>
      )}
      <div className="zuno-level-panel__rows">
        {showMeters && (
          <div className="zuno-level-scale is-meter" aria-hidden ref={meterScaleRef}>
            {METER_MARKS_DB.map((m) => (
              <span key={m} style={{ top: markTop(meterBox, (m + 60) / 60) }}>
                {m}
              </span>
            ))}
          </div>
        )}
        <div className="zuno-level-scale" aria-hidden ref={faderScaleRef}>
          {faderScaleMarks(range.minDb, range.maxDb).map((m) => (
            <span key={m.value} style={{ top: markTop(faderBox, m.percent / 100) }}>
              {m.label}
            </span>
          ))}
        </div>
        {rows.map((row) => (
          <Row key={row.idxA} props={props} row={row} range={range} />
        ))}
      </div>
      <div className="zuno-rta-bar">
        <button type="button" onClick={() => void reset()}>
          {t('app.rtaLive.levels.reset')}
        </button>
        {(props.footerActions ?? []).map((a) => (
          <button key={a.label} type="button" title={a.title} onClick={a.onClick}>
            {a.label}
          </button>
        ))}
      </div>
    </section>
  );
}

export interface InputLevelPageProps {
  analogExtras?: {
    footerActions?: LevelPanelProps['footerActions'];
    render?: (info: { channels: LevelChannel[]; analogTypeId: string | null; sourceLabel?: string }) => ReactNode;
  };
  channelName?: (channel: number) => string;
  /** The active digital source and whether the digital input group is active (from the family). */
  digital?: { active: boolean; source: number } | null;
}

/** The input LEVEL page: analog and digital panels over the family's models. */
export function InputLevelPage({ analogExtras, channelName, digital = null }: InputLevelPageProps) {
  const { t } = useTranslation();
  const gain = useSemanticModel('createChannelGainModel');
  const meters = useSemanticModel('createMeterModel');
  const channelsModel = useSemanticModel('createChannelModel');
  const linking = useSemanticModel('createChannelLinking');
  const analogType = useSemanticModel('createAnalogInputTypeModel');
  useModelChanges(channelsModel);
  useModelChanges(linking);
  useModelChanges(analogType);
  useEffect(() => meters?.attach('input'), [meters]);
  const all = channelsModel?.getChannels('in') ?? [];
  const label = (c: { index: number; label: string }) => channelName?.(c.index) ?? c.label;
  const analog = all.filter((c) => c.subtype === 'analog' && c.enabled).map((c) => ({ ...c, label: label(c) }));
  const digitalChannels = all
    .filter((c) => c.subtype === 'digital' && c.enabled)
    .map((c) => ({ ...c, label: label(c) }));
  const types = analogType?.availableTypes() ?? [];
  const activeType = analogType ? types.find((x) => x.id === analogType.getActiveId()) : undefined;
  const sourceLabel =
    types.length > 1 && activeType
      ? t(`app.rtaLive.levels.analogType.${activeType.id}`, { defaultValue: activeType.label })
      : undefined;
  const linkButton = (a: number, b: number) => {
    if (!linking) return null;
    const pair = { kind: 'per-input' as const, pair: Math.floor(a / 2) };
    const linked = linking.isLevelLinked(pair);
    const action = linked ? t('app.rtaLive.levels.unlink') : t('app.rtaLive.levels.link');
    return (
      <button
        type="button"
        title={action}
        aria-label={t('app.rtaLive.levels.linkLabel', { action, a: a + 1, b: b + 1 })}
        className="zuno-level-icon"
        aria-pressed={linked}
        onClick={() => linking.setLevelLinked(pair, !linked)}
      >
        {linked ? <Link2 size={14} aria-hidden="true" /> : <Unlink size={14} aria-hidden="true" />}
      </button>
    );
  };
  const digitalSource = digital?.active ? digitalSourceKey(digital.source) : null;
  return (
    <div className="zuno-level-page">
      {analog.length > 0 && (
        <>
          <LevelPanel
            channels={analog}
            gainKind="per-input"
            meterKind="input"
            title={t('app.rtaLive.levels.analogTitle')}
            headerLabel={t('app.rtaLive.levels.input')}
            sourceLabel={sourceLabel}
            canLink={!!linking}
            renderLinkButton={linkButton}
            footerActions={analogExtras?.footerActions}
            gain={gain}
            meters={meters}
          />
          {analogExtras?.render?.({ channels: analog, analogTypeId: analogType?.getActiveId() ?? null, sourceLabel })}
        </>
      )}
      {analog.length > 0 && digitalChannels.length > 0 && <hr />}
      {digitalChannels.length > 0 && (
        <LevelPanel
          channels={digitalChannels}
          gainKind="per-input"
          meterKind="input"
          title={t('app.rtaLive.levels.digitalTitle')}
          headerLabel={digital?.active ? t('app.rtaLive.levels.active') : undefined}
          sourceLabel={digitalSource ? t(digitalSource.key, digitalSource.params) : undefined}
          canLink={!!linking}
          renderLinkButton={linkButton}
          gain={gain}
          meters={meters}
        />
      )}
    </div>
  );
}
