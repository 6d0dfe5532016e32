/** A modal over a dimmed backdrop: a click outside or Escape closes it. */
import './modal.css';
import { useEffect, type ReactNode } from 'react';

export interface ModalProps {
  kicker?: string;
  title: string;
  closeLabel: string;
  onClose(): void;
  children?: ReactNode;
  footer?: ReactNode;
  role?: 'dialog' | 'alertdialog';
  className?: string;
}

export function Modal({
  kicker,
  title,
  closeLabel,
  onClose,
  children,
  footer,
  role = 'dialog',
  className,
}: ModalProps) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="zuno-modal__backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={`zuno-modal ${className ?? ''}`} role={role} aria-modal="true" aria-label={title}>
        <header className="zuno-modal__head">
          <div>
            {kicker && <div className="zuno-modal__kicker">{kicker}</div>}
            <h2 className="zuno-modal__title">{title}</h2>
          </div>
          <button
            type="button"
            className="zuno-modal__close"
            aria-label={closeLabel}
            title={closeLabel}
            onClick={onClose}
          >
            ×
          </button>
        </header>
        <div className="zuno-modal__body">{children}</div>
        {footer && <footer className="zuno-modal__foot">{footer}</footer>}
      </div>
    </div>
  );
}
