/** The password dialog of the debug console and of the developer unlock (two translation groups). */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';

export interface PasswordDialogProps {
  group: 'debugPw' | 'devUnlock';
  error?: string | null;
  onSubmit(value: string): void;
  onClose(): void;
}

export function PasswordDialog({ group, error, onSubmit, onClose }: PasswordDialogProps) {
  const { t } = useTranslation();
  const [value, setValue] = useState('');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    setValue('');
    input.current?.focus();
  }, []);
  const submit = () => {
    if (value !== '') onSubmit(value);
  };
  return (
    <Modal
      kicker={t(`${group}.kicker`)}
      title={t(`${group}.title`)}
      closeLabel={t(`${group}.close`)}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="zuno-btn" onClick={onClose}>
            {t(`${group}.cancel`)}
          </button>
          <button type="button" className="zuno-btn zuno-btn--primary" disabled={value === ''} onClick={submit}>
            {t(`${group}.unlock`)}
          </button>
        </>
      }
    >
      <label className="zuno-field">
        <span>{t(`${group}.password`)}</span>
        <input
          ref={input}
          type="password"
          autoComplete="off"
          value={value}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') submit();
          }}
        />
      </label>
      <p className="zuno-hint">{t(`${group}.hint`)}</p>
      {error && (
        <p className="zuno-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
