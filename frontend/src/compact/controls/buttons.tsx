/** The compact UI's buttons, pill groups, save button, status dot, key-value lists, sections and panels. */
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export type ButtonVariant = 'default' | 'primary' | 'ghost' | 'danger' | 'warn' | 'cta';
export type ButtonSize = 'small' | 'medium' | 'large';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  selected?: boolean;
  fullWidth?: boolean;
}

export function Button({
  variant = 'default',
  size = 'medium',
  selected = false,
  fullWidth = false,
  className,
  type = 'button',
  ...rest
}: ButtonProps) {
  const classes = ['btn', `btn-${variant}`, `btn-${size}`];
  if (selected) classes.push('is-selected');
  if (fullWidth) classes.push('btn-full');
  if (className) classes.push(className);
  return <button type={type} className={classes.join(' ')} aria-pressed={selected || undefined} {...rest} />;
}

export interface PillOption<T extends string | number> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
  /** Why the option is disabled. */
  reason?: string;
}

/** A row of buttons with one selected value. */
export function PillGroup<T extends string | number>({
  options,
  value,
  onChange,
  label,
  size = 'small',
}: {
  options: readonly PillOption<T>[];
  value: T;
  onChange(value: T): void;
  label?: string;
  size?: ButtonSize;
}) {
  return (
    <div className="pills" role="group" aria-label={label}>
      {options.map((o) => (
        <Button
          key={String(o.value)}
          size={size}
          selected={o.value === value}
          disabled={o.disabled}
          title={o.disabled ? o.reason : undefined}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </Button>
      ))}
    </div>
  );
}

/** "SAVE", or "Save to slot n" with a slot (0-based); an unsaved dot while dirty; a blocked reason disables it. */
export function SaveButton({
  slot,
  dirty,
  blockedReason,
  busy,
  onSave,
}: {
  slot?: number | null;
  dirty?: boolean;
  blockedReason?: string | null;
  busy?: boolean;
  onSave(): void;
}) {
  const { t } = useTranslation();
  const label =
    slot === undefined || slot === null ? t('mobile.nav.save') : t('mobile.nav.saveToSlot', { slot: slot + 1 });
  const blocked = !!blockedReason;
  return (
    <Button
      variant="primary"
      className="save-btn"
      aria-disabled={blocked || busy || undefined}
      title={blockedReason ?? undefined}
      onClick={() => !blocked && !busy && onSave()}
    >
      {busy ? t('mobile.common.saving') : label}
      {dirty && <span className="unsaved-dot" aria-label={t('mobile.common.unsaved')} />}
    </Button>
  );
}

export function StatusDot({ ok, label }: { ok: boolean; label?: string }) {
  return <span className={`status-dot ${ok ? 'is-ok' : 'is-bad'}`} role="img" aria-label={label} />;
}

export interface KeyValueRow {
  key: string;
  label: ReactNode;
  value: ReactNode;
}

export function KeyValueList({ rows }: { rows: readonly KeyValueRow[] }) {
  return (
    <dl className="kv">
      {rows.map((r) => (
        <div key={r.key} className="kv-row">
          <dt>{r.label}</dt>
          <dd>{r.value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function Section({
  title,
  actions,
  children,
}: {
  title?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="section">
      {(title || actions) && (
        <header className="section-head">
          {title && <h2 className="section-title">{title}</h2>}
          {actions}
        </header>
      )}
      {children}
    </section>
  );
}

export function Panel({ children, className }: { children?: ReactNode; className?: string }) {
  return <div className={`panel ${className ?? ''}`}>{children}</div>;
}
