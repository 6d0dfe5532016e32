/**
 * The configuration page's factory reset: a danger dialog; refused while
 * another tuner is attached or without a link to the amplifier; afterwards
 * the amplifier needs the setup wizard again.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { useEndpoint, findFamilyPlugin, type FamilyEngine, type FamilyPlugin } from '@/sessions';
import { Button, Section } from '@/compact/controls/buttons';
import { CompactModal } from '@/compact/controls/Modal';

export type ResetRefusal = { key: string; params?: Record<string, string> };

/** Why the reset cannot run now, or null when it may. */
export function factoryResetRefusal(
  plugin: FamilyPlugin | null,
  engine: FamilyEngine | null,
  connected: boolean,
): ResetRefusal | null {
  if (!connected || !engine || !plugin?.compact?.factoryReset) {
    return { key: 'app.mobile.factoryReset.failed', params: { err: 'notConnected' } };
  }
  const peers = plugin.compact.peerHosts?.(engine) ?? null;
  if (peers) return { key: 'mobile.factoryReset.peerHostBlocked', params: { peers: peers.join(', ') } };
  return null;
}

export function FactoryResetSection({ connected }: { connected: boolean }) {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const plugin = findFamilyPlugin(endpoint.family);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    if (busy) return;
    setOpen(false);
    setError(null);
  };
  const refusalText = (refusal: ResetRefusal) =>
    refusal.params?.err === 'notConnected'
      ? t('app.mobile.factoryReset.failed', { err: t('app.mobile.factoryReset.notConnected') })
      : t(refusal.key, { peers: refusal.params?.peers || t('mobile.factoryReset.peerUnknown') });
  const run = async () => {
    const engine = endpoint.engine;
    const refusal = factoryResetRefusal(plugin, engine, connected);
    if (refusal) {
      setError(refusalText(refusal));
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await plugin!.compact!.factoryReset!(engine!);
      setOpen(false);
    } catch (e) {
      setError(t('app.mobile.factoryReset.failed', { err: describeError(e) }));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section title={t('mobile.prefs.reset')}>
      <p className="note">{t('mobile.prefs.factoryResetHint')}</p>
      <Button variant="danger" fullWidth disabled={!connected} onClick={() => setOpen(true)}>
        {t('mobile.prefs.factoryReset')}
      </Button>
      {open && (
        <CompactModal
          title={t('mobile.factoryReset.title')}
          role="alertdialog"
          dismissable={!busy}
          body={
            <>
              <p>{t('mobile.factoryReset.body')}</p>
              <p>{t('mobile.factoryReset.warn')}</p>
              {error && (
                <p className="write-failure" role="alert">
                  {error}
                </p>
              )}
            </>
          }
          onClose={close}
          actions={
            <>
              <Button variant="ghost" disabled={busy} onClick={close}>
                {t('mobile.common.cancel')}
              </Button>
              <Button variant="danger" disabled={busy} onClick={() => void run()}>
                {busy ? t('mobile.factoryReset.busy') : t('mobile.factoryReset.confirm')}
              </Button>
            </>
          }
        />
      )}
    </Section>
  );
}
