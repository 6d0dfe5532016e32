/** The chain view's LEVEL tab: a fader strip per node with its meters. */
import { useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { type ChannelScope, type MeterModel } from '@/models';
import { useScopedModelChanges } from '@/sessions';
import {
  useChainMeterConsumers,
  type ChainEntry,
  type ChainModel,
  type ChainNode,
} from '@/devices/zuno/qz/pages/chain/chainModel';
import { faderDragValue, FADER_DRAG_START_PX } from './chainRules';
import { type ChainLinkGroup as LinkGroup } from './linkGroups';
import { scopeOf, gainOf, entryName, fmtDb, onRowWheel, useLinkGroups, useAsideStores, AsideMark } from './chainParts';

export function LevelTab({
  model,
  kind,
  multi,
  onPick,
}: {
  model: ChainModel;
  kind: 'in' | 'out';
  multi: boolean;
  onPick(e: ChainEntry): void;
}) {
  const { t } = useTranslation();
  const groups = useLinkGroups(model);
  useAsideStores();
  const entries = kind === 'in' ? model.inputs : model.outputs;
  // The meters stream while the level row shows them.
  useChainMeterConsumers(model, kind === 'out' ? 'output' : 'input');
  return (
    <div className="qz-chain__levels" onWheel={onRowWheel}>
      {model.nodes.map((node) => {
        const list = entries.filter((e) => e.node === node);
        if (list.length === 0) return null;
        const mark =
          multi && kind === 'out' && node.role === 'master'
            ? ` ${t('chain.a2bUplink')}`
            : multi && kind === 'in' && node.role === 'slave'
              ? ` ${t('chain.a2bDownlink')}`
              : '';
        return (
          <div key={node.endpoint.endpointId} className="qz-chain__levelgroup">
            <h4>
              {node.tag} · {node.name} · {t('chain.channels', { count: list.length })}
              {mark}
            </h4>
            <div className="qz-chain__strips">
              {list.map((e) => (
                <LevelStrip
                  key={e.key}
                  entry={e}
                  group={groups.find((g) => g.keys.includes(e.key)) ?? null}
                  onPick={onPick}
                />
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function LevelStrip({
  entry,
  group,
  onPick,
}: {
  entry: ChainEntry;
  group: LinkGroup | null;
  onPick(e: ChainEntry): void;
}) {
  const { t, i18n } = useTranslation();
  const gain = gainOf(entry.node);
  const scope = scopeOf(entry);
  useScopedModelChanges<ChannelScope>(gain, scope);
  const range = gain.getRange(scope);
  const db = gain.getDb(scope);
  const muted = gain.getMute(scope);
  const sub = entry.a2b
    ? entry.kind === 'out'
      ? t('chain.a2bUplink')
      : t('chain.a2b')
    : !entry.enabled
      ? t('chain.disabled')
      : (entry.subLabel ?? (entry.subtype === 'digital' ? t('chain.digital') : t('chain.analog')));
  return (
    <div className="qz-chain__strip" data-strip={entry.key}>
      <button type="button" className="qz-chain__striphead" onClick={() => onPick(entry)}>
        <strong>
          {entry.position}
          <AsideMark entry={entry} />
        </strong>{' '}
        {entry.label}
        <small>{sub}</small>
      </button>
      {group && <span className="qz-chain__badge" style={{ background: group.color }} />}
      <Meter node={entry.node} entry={entry} />
      <LevelFader
        value={db}
        range={range}
        disabled={!entry.enabled}
        label={entryName(entry)}
        onChange={(v) => gain.setDb(scope, v)}
      />
      <output>{fmtDb(db, i18n.language)}</output>
      <button type="button" aria-pressed={muted} disabled={!entry.enabled} onClick={() => gain.setMute(scope, !muted)}>
        {t('chain.mute')}
      </button>
    </div>
  );
}

function Meter({ node, entry }: { node: ChainNode; entry: ChainEntry }) {
  const meters = node.meters as MeterModel | null;
  const scope = useMemo(
    () => ({ kind: entry.kind === 'out' ? ('output' as const) : ('input' as const), channel: entry.index }),
    [entry],
  );
  const subscribe = useMemo(
    () => (l: () => void) => (meters?.subscribe ? meters.subscribe(scope, l) : () => undefined),
    [meters, scope],
  );
  const db = useSyncExternalStore(subscribe, () => meters?.getDb?.(scope) ?? -60);
  const fill = Math.max(0, Math.min(1, (db + 60) / 60));
  return (
    <div className="qz-chain__meter" aria-hidden="true">
      <span style={{ height: `${fill * 100}%` }} />
    </div>
  );
}

function LevelFader({
  value,
  range,
  disabled,
  label,
  onChange,
}: {
  value: number;
  range: { minDb: number; maxDb: number; stepDb?: number };
  disabled: boolean;
  label: string;
  onChange(v: number): void;
}) {
  const [drag, setDrag] = useState<{ start: number; y: number; moved: boolean; height: number } | null>(null);
  const step = range.stepDb || 0.5;
  const pos = (value - range.minDb) / (range.maxDb - range.minDb);
  return (
    <div
      className="qz-chain__fader"
      role="slider"
      tabIndex={disabled ? -1 : 0}
      aria-label={label}
      aria-valuemin={range.minDb}
      aria-valuemax={range.maxDb}
      aria-valuenow={value}
      aria-disabled={disabled}
      onKeyDown={(e) => {
        if (disabled) return;
        const d = e.key === 'ArrowUp' ? step : e.key === 'ArrowDown' ? -step : 0;
        if (d) {
          e.preventDefault();
          onChange(Math.min(range.maxDb, Math.max(range.minDb, value + d)));
        }
      }}
      onPointerDown={(e) => {
        if (disabled) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        setDrag({ start: value, y: e.clientY, moved: false, height: e.currentTarget.clientHeight });
      }}
      onPointerMove={(e) => {
        if (!drag) return;
        if (!drag.moved && Math.abs(e.clientY - drag.y) < FADER_DRAG_START_PX) return;
        if (!drag.moved) setDrag({ ...drag, moved: true });
        const next = faderDragValue(drag.start, drag.y, e.clientY, drag.height, range);
        if (next !== value) onChange(next);
      }}
      onPointerUp={() => setDrag(null)}
      onPointerCancel={() => setDrag(null)}
    >
      <span className="qz-chain__knob" style={{ bottom: `${pos * 100}%` }} />
    </div>
  );
}
