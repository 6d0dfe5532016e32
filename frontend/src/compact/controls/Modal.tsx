/**
 * The compact modal: a scrim and a card with title, body, children and
 * actions. A tap on the scrim closes it; while open it registers a back
 * handler that closes it and counts as a modal. A pop-up menu works alike.
 */
import { useId, type ReactNode } from 'react';
import { useBackHandler } from '@/compact/frame/backHandlers';

export interface CompactModalProps {
  title: ReactNode;
  body?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
  onClose(): void;
  /** While false, neither the scrim nor the back button closes it (the back press is still consumed). */
  dismissable?: boolean;
  className?: string;
  role?: 'dialog' | 'alertdialog';
}

export function CompactModal({
  title,
  body,
  children,
  actions,
  onClose,
  dismissable = true,
  className,
  role = 'dialog',
}: CompactModalProps) {
  const titleId = useId();
  useBackHandler(
    () => {
      if (dismissable) onClose();
      return true;
    },
    { modal: true },
  );
  return (
    <div className="scrim" onPointerDown={(e) => e.target === e.currentTarget && dismissable && onClose()}>
      <div className={`modal-card ${className ?? ''}`} role={role} aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="modal-title">
          {title}
        </h2>
        {body && <div className="modal-body">{body}</div>}
        {children}
        {actions && <div className="modal-actions">{actions}</div>}
      </div>
    </div>
  );
}

export interface MenuItem {
  key: string;
  label: ReactNode;
  /** A hash route the item opens. */
  href?: string;
  onSelect?(): void;
  disabled?: boolean;
}

export function PopupMenu({
  title,
  items,
  onClose,
}: {
  title: ReactNode;
  items: readonly MenuItem[];
  onClose(): void;
}) {
  return (
    <CompactModal title={title} onClose={onClose} className="menu-card">
      <ul className="menu-list" role="menu">
        {items.map((item) => (
          <li key={item.key} role="none">
            <button
              type="button"
              role="menuitem"
              disabled={item.disabled}
              onClick={() => {
                onClose();
                if (item.href) window.location.hash = item.href;
                item.onSelect?.();
              }}
            >
              {item.label}
            </button>
          </li>
        ))}
      </ul>
    </CompactModal>
  );
}
