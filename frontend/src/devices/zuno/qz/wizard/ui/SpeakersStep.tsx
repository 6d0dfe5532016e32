/** The speaker step: a palette dragged or clicked onto a car plan, channel tags to move and remove, and parallel pairs. */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BridgeMode, SpeakerType, getModelSpec, speakerCategory } from '@/catalog';
import { outputLabelFor } from '@/dsp';
import { lockedOutputs } from '../catalogues';
import {
  DRAG_MIME,
  PALETTE,
  assignToChannel,
  dropSpeaker,
  incompletePair,
  moveSpeaker,
  moveTargets,
  parseDragPayload,
  removeSpeaker,
  resetBoard,
  zoneOutputs,
  type Board,
  type DragPayload,
  type Position,
  type Zone,
} from '../placement';
import type { StepProps } from './stepContext';

const ZONE_KEYS: Record<Zone, string> = {
  FrontLeft: 'app.wizard.zone.FrontLeft',
  FrontRight: 'app.wizard.zone.FrontRight',
  RearLeft: 'app.wizard.zone.RearLeft',
  RearRight: 'app.wizard.zone.RearRight',
  FrontRureri: 'wizard.speakers.rureriFrontSub',
  Sub: 'wizard.speakers.subwoofer',
};
const ZONES: Array<{ zone: Zone; drop: Position }> = [
  { zone: 'FrontLeft', drop: 'FrontLeft' },
  { zone: 'FrontRureri', drop: 'FrontRureri' },
  { zone: 'FrontRight', drop: 'FrontRight' },
  { zone: 'RearLeft', drop: 'RearLeft' },
  { zone: 'Sub', drop: 'SubRear' },
  { zone: 'RearRight', drop: 'RearRight' },
];

function initialBoard(p: StepProps, locked: ReadonlySet<number>): Board {
  const n = p.device.visibleOutputs;
  const given = p.config.speakerConfig;
  return {
    channels: Array.from({ length: n }, (_, i) =>
      locked.has(i) || !given?.channels[i]
        ? { speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None }
        : { ...given.channels[i] },
    ),
    aliases: Array.from({ length: n }, (_, i) => given?.aliases[i] ?? ''),
  };
}

export function SpeakersStep(p: StepProps) {
  const { t } = useTranslation();
  const locked = useMemo(() => lockedOutputs(p.device.model, p.a2bMode), [p.device.model, p.a2bMode]);
  const rules = useMemo(() => ({ spec: getModelSpec(p.device.model), locked }), [p.device.model, locked]);
  const [board, setBoard] = useState<Board>(() => initialBoard(p, locked));
  const [selected, setSelected] = useState(
    () => [...Array(p.device.visibleOutputs).keys()].find((i) => !locked.has(i)) ?? 0,
  );
  const [pending, setPending] = useState<DragPayload | null>(null);
  const latest = useRef(board);
  latest.current = board;
  const label = (type: SpeakerType) => outputLabelFor(type, (k) => t(k)) || t('app.wizard.speakers.free');
  const bad = incompletePair(board.channels);

  useEffect(() => {
    p.setShowBack(true);
    return () => p.update({ speakerConfig: { channels: latest.current.channels, aliases: latest.current.aliases } });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    p.update({ speakerConfig: { channels: board.channels, aliases: board.aliases } });
    p.setCanGoNext(bad === null);
  }, [board]); // eslint-disable-line react-hooks/exhaustive-deps
  // A pending speaker is dropped by a click outside the palette and the drop zones.
  useEffect(() => {
    const drop = (e: MouseEvent) => {
      if (!(e.target as Element | null)?.closest?.('.zuno-wizard__palette, .zuno-wizard__zone')) setPending(null);
    };
    window.addEventListener('click', drop);
    return () => window.removeEventListener('click', drop);
  }, []);

  const place = (payload: DragPayload, position: Position) => setBoard((b) => dropSpeaker(b, rules, payload, position));

  return (
    <div className="zuno-wizard__speakers">
      <div className="zuno-wizard__palette" aria-label={t('app.wizard.speakers.palette')}>
        {PALETTE.flatMap((type) =>
          [false, true].map((bridged) => {
            const payload = { type, bridged };
            const armed = pending?.type === type && pending.bridged === bridged;
            return (
              <button
                key={`${type}-${bridged}`}
                type="button"
                draggable
                className={`zuno-wizard__chip${armed ? ' is-armed' : ''}`}
                data-speaker={`${type}${bridged ? '-parallel' : ''}`}
                aria-pressed={armed}
                onDragStart={(e) => {
                  e.dataTransfer.setData(DRAG_MIME, JSON.stringify(payload));
                  e.dataTransfer.effectAllowed = 'copy';
                }}
                onDragEnd={() => setPending(null)}
                onClick={() => {
                  setPending(payload);
                  setBoard((b) => assignToChannel(b, rules, payload, selected));
                }}
              >
                {t(`app.wizard.base.${type}`)}
                {bridged && <small> {t('app.wizard.speakers.parallel')}</small>}
              </button>
            );
          }),
        )}
      </div>
      <p className="zuno-wizard__hint">{t('app.wizard.speakers.hint')}</p>
      <div className="zuno-wizard__car">
        {ZONES.map(({ zone, drop }) => (
          <div
            key={zone}
            className={`zuno-wizard__zone zuno-wizard__zone--${zone}`}
            data-zone={zone}
            role="group"
            aria-label={t(ZONE_KEYS[zone])}
            title={t('wizard.speakers.dropHere')}
            onDragOver={(e) => {
              e.preventDefault();
              e.dataTransfer.dropEffect = 'copy';
            }}
            onDrop={(e) => {
              e.preventDefault();
              const payload = parseDragPayload(e.dataTransfer.getData(DRAG_MIME));
              if (payload) place(payload, drop);
              setPending(null);
            }}
            onClick={(e) => {
              if (pending && !(e.target as Element).closest('select, button')) place(pending, drop);
            }}
          >
            <span className="zuno-wizard__zone-title">{t(ZONE_KEYS[zone])}</span>
            {zoneOutputs(zone, board.channels).map((ch) => {
              const c = board.channels[ch];
              const pair = c.bridged !== BridgeMode.None;
              const even = ch & ~1;
              const name = pair ? `CH ${even + 1}+${even + 2}` : `CH ${ch + 1}`;
              return (
                <span key={ch} className="zuno-wizard__tag" data-tag={ch}>
                  <select
                    aria-label={t('app.wizard.speakers.move')}
                    value={pair ? even : ch}
                    onChange={(e) => setBoard((b) => moveSpeaker(b, rules, ch, Number(e.target.value)))}
                  >
                    {moveTargets(board, rules, ch).map((to) => (
                      <option key={to} value={to}>
                        {pair ? `CH ${to + 1}+${to + 2}` : `CH ${to + 1}`}
                      </option>
                    ))}
                  </select>
                  <span>{label(c.speakerType)}</span>
                  {pair && <small>{t('app.wizard.speakers.parallel')}</small>}
                  <button
                    type="button"
                    className="zuno-wizard__x"
                    aria-label={`${t('app.wizard.speakers.remove')} ${name}`}
                    onClick={() => setBoard((b) => removeSpeaker(b, rules, ch))}
                  >
                    ×
                  </button>
                </span>
              );
            })}
          </div>
        ))}
      </div>
      <div className="zuno-wizard__channels" aria-label={t('wizard.speakers.channels')}>
        {board.channels.map((c, i) =>
          locked.has(i) ? (
            <div
              key={i}
              className="zuno-wizard__channel is-locked"
              data-wizard-channel={i}
              title={t('wizard.speakers.a2bLocked')}
            >
              CH {i + 1} · {t('app.wizard.speakers.a2bOut')} 🔒
            </div>
          ) : (
            <div
              key={i}
              className={`zuno-wizard__channel${i === selected ? ' is-selected' : ''}`}
              data-wizard-channel={i}
              data-type={c.speakerType}
              onClick={() => setSelected(i)}
            >
              <button type="button" aria-pressed={i === selected} onClick={() => setSelected(i)}>
                CH {i + 1}
              </button>
              <span>
                {c.speakerType === SpeakerType.NotConnected ? '—' : label(c.speakerType)}
                {c.bridged !== BridgeMode.None && ` · ${t('app.wizard.speakers.parallel')}`}
              </span>
              {speakerCategory(c.speakerType) !== 'NotConnected' && c.bridged !== BridgeMode.Second && (
                <input
                  type="text"
                  maxLength={16}
                  aria-label={t('app.wizard.speakers.alias', { ch: i + 1 })}
                  value={board.aliases[i] ?? ''}
                  onChange={(e) =>
                    setBoard((b) => ({ ...b, aliases: b.aliases.map((a, k) => (k === i ? e.target.value : a)) }))
                  }
                />
              )}
            </div>
          ),
        )}
      </div>
      {bad !== null && (
        <p className="zuno-wizard__warn" role="alert">
          {t('app.wizard.speakers.incomplete', { ch: bad + 1 })}
        </p>
      )}
      <button type="button" className="zuno-btn" onClick={() => setBoard((b) => resetBoard(b))}>
        {t('app.wizard.speakers.reset')}
      </button>
    </div>
  );
}
