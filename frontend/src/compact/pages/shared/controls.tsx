/** The compact pages' small controls: slider, level bar, channel pills, tab bar and confirm dialog. */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CompactModal } from '@/compact/controls/Modal';
import { Button } from '@/compact/controls/buttons';
import type { MeterKind, MeterModel } from '@/models';
import { useScopedModelChanges } from '@/sessions';
import { useFormatFixed, svgNumber } from '@/ui';
import {
  LOG_POSITIONS,
  levelBar,
  logPosition,
  logValue,
  needsSteppedPositions,
  snapToStep,
  steppedPositions,
} from '../logic/values';

export interface SliderProps {
  value: number;
  min: number;
  max: number;
  step: number;
  log?: boolean;
  label: string;
  disabled?: boolean;
  onChange?(value: number): void;
  /** Once with the last value on release. */
  onCommit?(value: number): void;
}

/** A linear, logarithmic or stepped slider; onChange fires live, onCommit once on release. */
export function Slider({ value, min, max, step, log, label, disabled, onChange, onCommit }: SliderProps) {
  const logMode = !!log && min > 0 && max > 0;
  const positions = !logMode && needsSteppedPositions(min, max, step) ? steppedPositions(min, max, step) : null;
  const [live, setLive] = useState<number | null>(null);
  const last = useRef(value);
  const shown = live ?? value;
  const toPosition = (v: number) => {
    if (logMode) return logPosition(v, min, max);
    if (positions) {
      let best = 0;
      positions.forEach((p, i) => Math.abs(p - v) < Math.abs(positions[best] - v) && (best = i));
      return best;
    }
    return v;
  };
  const fromPosition = (p: number) =>
    logMode ? logValue(p, min, max, step) : positions ? positions[p] : snapToStep(p, min, max, step);
  const commit = () => {
    if (live === null) return;
    setLive(null);
    onCommit?.(last.current);
  };
  return (
    <input
      type="range"
      className="slider"
      aria-label={label}
      disabled={disabled}
      min={logMode || positions ? 0 : min}
      max={logMode ? LOG_POSITIONS : positions ? positions.length - 1 : max}
      step={logMode || positions ? 1 : step}
      value={toPosition(shown)}
      onChange={(e) => {
        const v = fromPosition(Number(e.target.value));
        last.current = v;
        setLive(v);
        onChange?.(v);
      }}
      onPointerUp={commit}
      onPointerCancel={commit}
      onTouchEnd={commit}
      onKeyUp={commit}
      onBlur={commit}
    />
  );
}

/** The level of a meter channel as a bar (−60 … 0 dB). */
export function LevelBar({
  meters,
  kind,
  channel,
  disabled,
  label,
}: {
  meters: MeterModel | null;
  kind: MeterKind;
  channel: number;
  disabled?: boolean;
  label?: string;
}) {
  const fmt = useFormatFixed();
  const scope = meters?.availableKinds.includes(kind) ? { kind, channel } : null;
  useScopedModelChanges(meters, scope);
  useEffect(() => (scope && meters ? meters.attach(kind) : undefined), [meters, kind, scope !== null]); // eslint-disable-line react-hooks/exhaustive-deps
  const db = scope && meters ? meters.getDb(scope) : -Infinity;
  const bar = levelBar(db, disabled || !scope);
  return (
    <div
      className={`level-bar is-${bar.tone}`}
      role="meter"
      aria-label={label}
      aria-valuemin={-60}
      aria-valuemax={0}
      aria-valuenow={bar.fill * 60 - 60}
    >
      <div className="level-bar-fill" style={{ width: `${svgNumber(bar.fill * 100)}%` }} />
      <span className="level-bar-label">{bar.label === '−∞' ? bar.label : fmt(Number(bar.label), 1)}</span>
    </div>
  );
}

export interface PillItem {
  id: number;
  label: ReactNode;
  sub?: ReactNode;
  clip?: boolean;
  marks?: ReactNode;
}

/** One pill per channel, the chosen one marked. */
export function ChannelPills({
  title,
  items,
  value,
  onChange,
  columns = 4,
}: {
  title: ReactNode;
  items: readonly PillItem[];
  value: number | null;
  onChange(id: number): void;
  columns?: number;
}) {
  return (
    <div className="channel-pills-block">
      <div className="block-title">{title}</div>
      <div className="channel-pills" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} role="group">
        {items.map((item) => (
          <button
            key={item.id}
            type="button"
            className={`channel-pill${item.id === value ? ' is-selected' : ''}`}
            aria-pressed={item.id === value}
            onClick={() => onChange(item.id)}
          >
            {item.clip !== undefined && <span className={`clip-led${item.clip ? ' is-on' : ''}`} aria-hidden />}
            <span className="channel-pill-label">{item.label}</span>
            {item.sub && <span className="channel-pill-sub">{item.sub}</span>}
            {item.marks && <span className="channel-pill-marks">{item.marks}</span>}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface TabDef<T extends string> {
  id: T;
  label: ReactNode;
}

/** The tab row of a page, the active tab marked. */
export function TabBar<T extends string>({
  tabs,
  value,
  onChange,
}: {
  tabs: readonly TabDef<T>[];
  value: T;
  onChange(id: T): void;
}) {
  return (
    <div className="tab-bar" role="tablist">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === value}
          className={`tab${tab.id === value ? ' is-active' : ''}`}
          onClick={() => onChange(tab.id)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}

/** A question with a confirm and a cancel button; a danger one is styled as a warning. */
export function ConfirmDialog({
  title,
  message,
  confirmLabel,
  danger,
  onConfirm,
  onCancel,
}: {
  title: ReactNode;
  message: ReactNode;
  confirmLabel: ReactNode;
  danger?: boolean;
  onConfirm(): void;
  onCancel(): void;
}) {
  const { t } = useTranslation();
  return (
    <CompactModal
      title={title}
      body={message}
      onClose={onCancel}
      role={danger ? 'alertdialog' : 'dialog'}
      className={danger ? 'is-danger' : undefined}
      actions={
        <>
          <Button variant="ghost" onClick={onCancel}>
            {t('mobile.common.cancel')}
          </Button>
          <Button variant={danger ? 'danger' : 'primary'} onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </>
      }
    />
  );
}

/** A failed write as a dismissible notice in the page. */
export function WriteFailure({ text, onDismiss }: { text: string | null; onDismiss(): void }) {
  const { t } = useTranslation();
  if (!text) return null;
  return (
    <div className="write-failure" role="alert">
      <span>{text}</span>
      <button type="button" className="write-failure-close" onClick={onDismiss} aria-label={t('mobile.common.close')}>
        ×
      </button>
    </div>
  );
}
