/** The Tools-tab field that sets or clears the processor's password. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QUELLA_PASSWORD_LENGTH, QuellaCommands as C } from '@/devices/quella/protocol/commands';

type Outcome = { kind: 'cleared' | 'set' } | { kind: 'failed'; message: string } | null;

export function QuellaPasswordTool({ engine }: { engine: QuellaDSP }) {
  const { t } = useTranslation();
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  const length = [...value].length;
  const valid = length === 0 || length === QUELLA_PASSWORD_LENGTH;

  const apply = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      await engine.write(C.setPassword(value));
      setOutcome({ kind: value === '' ? 'cleared' : 'set' });
      setValue('');
    } catch (error) {
      console.warn('[Quella settings] setPassword failed:', error instanceof Error ? error.message : error);
      setOutcome({ kind: 'failed', message: error instanceof Error ? error.message : String(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="zuno-card" aria-label={t('jwxQuella.tools.password')}>
      <h3>{t('jwxQuella.tools.password')}</h3>
      <p className="zuno-hint">{t('jwxQuella.tools.passwordHint')}</p>
      <input
        type="password"
        autoComplete="new-password"
        aria-label={t('jwxQuella.tools.passwordLabel')}
        maxLength={QUELLA_PASSWORD_LENGTH}
        placeholder={t('jwxQuella.tools.passwordPlaceholder', { length: QUELLA_PASSWORD_LENGTH })}
        value={value}
        onChange={(e) => setValue(e.target.value)}
      />
      <button
        type="button"
        className="zuno-btn"
        disabled={!valid || busy || !engine.getSession()}
        onClick={() => void apply()}
      >
        {t('jwxQuella.tools.set')}
      </button>
      {!valid && (
        <p className="zuno-hint">{t('jwxQuella.tools.passwordInvalid', { length: QUELLA_PASSWORD_LENGTH })}</p>
      )}
      {outcome?.kind === 'cleared' && <p role="status">{t('jwxQuella.tools.passwordCleared')}</p>}
      {outcome?.kind === 'set' && <p role="status">{t('jwxQuella.tools.passwordSet')}</p>}
      {outcome?.kind === 'failed' && (
        <p className="zuno-error" role="alert">
          {t('jwxQuella.tools.failed', { message: outcome.message })}
        </p>
      )}
    </section>
  );
}
