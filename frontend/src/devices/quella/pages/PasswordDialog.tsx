/** Asks for the device password when a Quella processor wants one on connect. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
import { QUELLA_PASSWORD_LENGTH } from '@/devices/quella/protocol/commands';
import { registerQuellaPasswordPrompt } from '@/devices/quella/plugin/passwordPrompt';
import type { PasswordRequest } from '@/devices/quella/session/login';

interface Pending {
  request: PasswordRequest;
  resolve: (password: string | null) => void;
}

export function QuellaPasswordDialog() {
  const { t } = useTranslation();
  const [pending, setPending] = useState<Pending | null>(null);
  const [value, setValue] = useState('');

  useEffect(
    () =>
      registerQuellaPasswordPrompt(
        (request) =>
          new Promise<string | null>((resolve) => {
            setValue('');
            setPending({ request, resolve });
          }),
      ),
    [],
  );

  if (!pending) return null;
  const valid = [...value].length === QUELLA_PASSWORD_LENGTH;
  const answer = (password: string | null) => {
    setPending(null);
    pending.resolve(password);
  };
  return (
    <Modal
      title={t('app.jwxQuella.password.title')}
      closeLabel={t('overlay.close')}
      onClose={() => answer(null)}
      footer={
        <>
          <button type="button" className="zuno-btn" onClick={() => answer(null)}>
            {t('button.cancel')}
          </button>
          <button type="button" className="zuno-btn zuno-btn--primary" disabled={!valid} onClick={() => answer(value)}>
            {t('button.connect')}
          </button>
        </>
      }
    >
      <p>{t('app.jwxQuella.password.message')}</p>
      <label>
        {t('jwxQuella.tools.passwordLabel')}
        <input
          type="password"
          autoFocus
          autoComplete="off"
          maxLength={QUELLA_PASSWORD_LENGTH}
          value={value}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && valid) answer(value);
          }}
        />
      </label>
      <p className="zuno-hint">{t('app.jwxQuella.password.length')}</p>
      {pending.request.rejected && (
        <p className="zuno-error" role="alert">
          {t('app.jwxQuella.password.rejected')}
        </p>
      )}
    </Modal>
  );
}
