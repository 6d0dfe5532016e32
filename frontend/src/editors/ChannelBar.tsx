/**
 * The channel bar: channels in pairs by hardware index, selection (or a view
 * set of several channels), mute switches, bridged pairs shown as one
 * channel, and the pair link with its direction dialog.
 */
import './channelBar.css';
import { Link2, Unlink, Volume2, VolumeX } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { PairLinkError, pairLinkFailureText } from '@/sessions';
import { MEASUREMENT_PALETTE } from '@/styles';
import { useLinkFailureNotice } from './chainLinksNotice';

export type LinkDirection = 'a' | 'b';

export interface ChannelBarProps {
  /** Channel labels by hardware index (default "CH <n>"). */
  labels?: readonly (string | undefined)[];
  /** Hardware indices of the channels shown (default 0 … labels − 1). */
  channels?: readonly number[];
  selected: number;
  onSelect(channel: number): void;
  /** Several channels viewed at once: clicks toggle membership instead of selecting. */
  viewSet?: ReadonlySet<number> | null;
  onToggleView?(channel: number): void;
  disabled?: ReadonlySet<number>;
  /** Link state by pair number, where it is known. */
  linkedPairs?: ReadonlyMap<number, boolean>;
  onLink?(pair: number, direction: LinkDirection): void | Promise<void>;
  onUnlink?(pair: number): void | Promise<void>;
  linkDialogTitle?: string;
  linkNotes?: string;
  /** Bridged pairs: pair → the channel that stays visible. */
  bridged?: ReadonlyMap<number, number>;
  muted?: ReadonlySet<number>;
  onMuteToggle?(channel: number, muted: boolean): void;
  /** Channels with a mark beside them (e.g. a delay set aside). */
  aside?: ReadonlySet<number>;
  interactionLocked?: boolean;
}

/** The colour of a channel by its index. */
export const channelColor = (index: number): string =>
  MEASUREMENT_PALETTE[((index % MEASUREMENT_PALETTE.length) + MEASUREMENT_PALETTE.length) % MEASUREMENT_PALETTE.length];

export interface LinkDialogProps {
  labelA: string;
  labelB: string;
  title?: string;
  notes?: string;
  onChoose(direction: LinkDirection): void;
  onCancel(): void;
}

/** Asks which channel's EQ the pair takes; closes on Escape or a press outside. */
export function LinkDialog({ labelA, labelB, title, notes, onChoose, onCancel }: LinkDialogProps) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onCancel();
    const onPress = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) onCancel();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPress);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPress);
    };
  }, [onCancel]);
  return (
    <div ref={box} className="zuno-linkdialog" role="dialog" aria-label={title ?? t('app.channelBar.copyEqs')}>
      <h4>{title ?? t('app.channelBar.copyEqs')}</h4>
      {notes && <p className="zuno-linkdialog__notes">{notes}</p>}
      <div className="zuno-linkdialog__buttons">
        <button type="button" onClick={() => onChoose('a')}>{`${labelA} → ${labelB}`}</button>
        <button type="button" onClick={() => onChoose('b')}>{`${labelB} → ${labelA}`}</button>
        <button type="button" onClick={onCancel}>
          {t('app.channelBar.cancel')}
        </button>
      </div>
    </div>
  );
}

export function ChannelBar({
  labels = [],
  channels,
  selected,
  onSelect,
  viewSet,
  onToggleView,
  disabled,
  linkedPairs,
  onLink,
  onUnlink,
  linkDialogTitle,
  linkNotes,
  bridged,
  muted,
  onMuteToggle,
  aside,
  interactionLocked = false,
}: ChannelBarProps) {
  const { t } = useTranslation();
  const [dialogPair, setDialogPair] = useState<number | null>(null);
  const [notice, setNotice] = useLinkFailureNotice();
  const list = channels ?? labels.map((_, i) => i);
  const label = (ch: number) => labels[ch] || `CH ${ch + 1}`;
  const isDisabled = (ch: number) => disabled?.has(ch) ?? false;

  const pairs = new Map<number, number[]>();
  for (const ch of list) {
    const p = Math.floor(ch / 2);
    pairs.set(
      p,
      [...(pairs.get(p) ?? []), ch].sort((a, b) => a - b),
    );
  }

  // A failed link write is logged and shown for a few seconds; the newest failure replaces an older one.
  const report = (pairKey: string, error: unknown) => {
    console.warn(`[pair link] ${pairKey} not linked:`, error);
    const message =
      error instanceof PairLinkError ? pairLinkFailureText(error.reason, (k) => t(k)) : describeError(error, i18n);
    setNotice(message, true);
  };
  const run = (pair: number, work: () => void | Promise<void>) => {
    setNotice(null);
    const pairKey = (pairs.get(pair) ?? [pair * 2, pair * 2 + 1]).map(label).join('+');
    try {
      const result = work();
      if (result && typeof result.then === 'function') result.catch((error: unknown) => report(pairKey, error));
    } catch (error) {
      report(pairKey, error);
    }
  };

  const click = (ch: number) => {
    if (interactionLocked || isDisabled(ch)) return;
    if (viewSet && onToggleView) onToggleView(ch);
    else onSelect(ch);
  };

  const chip = (ch: number, highlighted: boolean) => {
    const isMuted = muted?.has(ch) ?? false;
    const inView = viewSet?.has(ch) ?? false;
    return (
      <div
        key={ch}
        className={`zuno-chbar__chip${highlighted ? ' is-selected' : ''}${inView ? ' is-viewed' : ''}${isDisabled(ch) ? ' is-disabled' : ''}`}
        style={{ borderColor: channelColor(ch) }}
      >
        <button
          type="button"
          className="zuno-chbar__select"
          disabled={interactionLocked || isDisabled(ch)}
          aria-pressed={highlighted}
          data-channel={ch}
          onClick={() => click(ch)}
        >
          <span className="zuno-chbar__dot" style={{ background: channelColor(ch) }} />
          {label(ch)}
          {aside?.has(ch) && (
            <span className="zuno-chbar__aside" aria-hidden>
              •
            </span>
          )}
        </button>
        {onMuteToggle && (
          <button
            type="button"
            className={`zuno-chbar__mute${isMuted ? ' is-muted' : ''}`}
            disabled={interactionLocked}
            title={isMuted ? t('param.unmute') : t('param.mute')}
            aria-label={`${isMuted ? t('param.unmute') : t('param.mute')} ${label(ch)}`}
            onClick={() => onMuteToggle(ch, !isMuted)}
          >
            {isMuted ? <VolumeX size={12} aria-hidden /> : <Volume2 size={12} aria-hidden />}
          </button>
        )}
      </div>
    );
  };

  return (
    <div
      className={`zuno-chbar${interactionLocked ? ' is-locked' : ''}`}
      aria-disabled={interactionLocked || undefined}
    >
      <div className="zuno-chbar__pairs">
        {[...pairs.entries()]
          .sort(([a], [b]) => a - b)
          .map(([p, members]) => {
            if (members.every(isDisabled)) return null;
            const keep = bridged?.get(p);
            if (keep !== undefined) {
              return (
                <div key={p} className="zuno-chbar__pair is-bridged" data-pair={p}>
                  {chip(keep, keep === selected)}
                </div>
              );
            }
            const [a, b] = [2 * p, 2 * p + 1];
            const complete = members.includes(a) && members.includes(b) && !isDisabled(a) && !isDisabled(b);
            const known = complete && linkedPairs?.has(p);
            const linked = known && linkedPairs?.get(p) === true;
            const highlight = (ch: number): boolean =>
              ch === selected || (!!linked && (selected === a || selected === b));
            return (
              <div key={p} className={`zuno-chbar__pair${linked ? ' is-linked' : ''}`} data-pair={p}>
                {members.includes(a) && chip(a, highlight(a))}
                {known &&
                  (linked ? (
                    <button
                      type="button"
                      className="zuno-chbar__link is-linked"
                      disabled={interactionLocked || !onUnlink}
                      title={t('app.channelBar.unlink')}
                      onClick={() => onUnlink && run(p, () => onUnlink(p))}
                    >
                      <Unlink size={12} aria-hidden />
                      {t('app.channelBar.unlink')}
                    </button>
                  ) : (
                    <button
                      type="button"
                      className="zuno-chbar__link"
                      disabled={interactionLocked || !onLink}
                      title={t('app.channelBar.link')}
                      onClick={() => setDialogPair(p)}
                    >
                      <Link2 size={12} aria-hidden />
                      {t('app.channelBar.link')}
                    </button>
                  ))}
                {members.includes(b) && chip(b, highlight(b))}
                {dialogPair === p && (
                  <LinkDialog
                    labelA={label(a)}
                    labelB={label(b)}
                    title={linkDialogTitle}
                    notes={linkNotes}
                    onCancel={() => setDialogPair(null)}
                    onChoose={(direction) => {
                      setDialogPair(null);
                      if (onLink) run(p, () => onLink(p, direction));
                    }}
                  />
                )}
              </div>
            );
          })}
      </div>
      {notice && (
        <p className="zuno-chbar__notice" role="alert">
          {notice}
        </p>
      )}
    </div>
  );
}
