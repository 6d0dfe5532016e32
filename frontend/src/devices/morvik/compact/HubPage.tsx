/**
 * The Morvik hub: master and sub dials with the mute, the source and memory
 * line, the area menus (mode, connection, tuning, set-up), the RTA, and
 * DISCONNECT (asking first while the preset has unsaved edits).
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import {
  Button,
  CompactModal,
  KeyValueList,
  NavBar,
  PageFrame,
  PopupMenu,
  RotaryDial,
  Section,
  compactTransport,
  useCompactUi,
  usePresetDirty,
  type MenuItem,
} from '@/compact';
import type { GainEntry, PresetStoreModel } from '@/models';
import { useEndpoint, useModelChanges, useSemanticModel } from '@/sessions';
import { useFormatFixed } from '@/ui';
import { MorvikInputSource } from './compactLogic';
import { useMorvikCompact } from './useMorvikCompact';

export const SOURCE_KEYS: Record<number, string> = {
  [MorvikInputSource.Analog]: 'mobile.morvik.source.analog',
  [MorvikInputSource.Streaming]: 'mobile.morvik.source.streaming',
  [MorvikInputSource.Spdif]: 'mobile.morvik.source.spdif',
};

type Dialog = 'mode' | 'connect' | 'tuning' | 'setup' | 'unsaved' | null;

function GainDial({ entry, dimmed }: { entry: GainEntry; dimmed: boolean }) {
  const fmt = useFormatFixed();
  const gains = useSemanticModel('createGainModel');
  const range = entry.range ?? { minDb: -60, maxDb: 0, stepDb: 0.5 };
  return (
    <div className={`morvik-dial${dimmed ? ' is-dimmed' : ''}`}>
      <strong className="morvik-dial-value">{fmt(entry.valueDb, 1)} dB</strong>
      <RotaryDial
        value={entry.valueDb}
        min={range.minDb}
        max={range.maxDb}
        step={range.stepDb}
        relative
        size={140}
        label={entry.label}
        format={(v) => `${fmt(v, 1)} dB`}
        onChange={(v) => void gains?.setGain(entry.id, v)}
      />
      <span className="morvik-dial-label">{entry.label}</span>
    </div>
  );
}

export default function HubPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const ui = useCompactUi();
  const endpoint = useEndpoint();
  const { controller, variant, mix } = useMorvikCompact();
  const gains = useSemanticModel('createGainModel');
  useModelChanges(gains);
  const presets = useSemanticModel('createPresetStore') as PresetStoreModel | null;
  useModelChanges(presets);
  const dirty = usePresetDirty();
  const [dialog, setDialog] = useState<Dialog>(null);
  const entries = gains?.list() ?? [];
  const master = entries[0];
  const muted = !!master?.supportsMute && !!master.muted;
  const source = mix?.getSource() ?? MorvikInputSource.Analog;
  const active = presets?.list().find((s) => s.active);
  const bank = active ? active.label || String(active.index + 1) : '—';

  const disconnect = async () => {
    setDialog(null);
    await compactTransport()
      .disconnect()
      .catch(() => undefined);
    navigate('/launcher', { replace: true });
  };
  const saveAndDisconnect = async () => {
    const slot = presets?.activeSlot();
    if (presets && slot !== null && slot !== undefined) await presets.save(slot).catch(() => undefined);
    await disconnect();
  };

  const tuning: MenuItem[] = [
    { key: 'level', label: t('mobile.morvik.hub.inputLevel'), href: '#/input-level' },
    ...(variant.spdifOutput ? [{ key: 'spdif', label: t('mobile.morvik.hub.spdif'), href: '#/spdif' }] : []),
    { key: 'speakers', label: t('mobile.morvik.hub.placement'), href: '#/output-setting' },
    { key: 'mix', label: t('mobile.morvik.hub.inputMix'), href: '#/input-setting' },
    { key: 'advanced', label: t('mobile.morvik.hub.advanceTuning'), href: '#/advance-tuning' },
  ];
  const setup: MenuItem[] = [
    { key: 'prefs', label: t('mobile.morvik.hub.preferences'), href: '#/preferences' },
    { key: 'banks', label: t('mobile.morvik.hub.memories'), href: '#/manager-preset' },
    { key: 'mp', label: t('mobile.morvik.hub.managerPreset'), href: '#/mp' },
  ];

  return (
    <PageFrame nav={<NavBar title={t('mobile.morvik.hub.title')} left={<span />} />} hideMaster className="morvik-hub">
      <div className="morvik-dials">
        {master && <GainDial entry={master} dimmed={muted} />}
        {master?.supportsMute && (
          <Button
            variant={muted ? 'danger' : 'default'}
            selected={muted}
            onClick={() => void gains?.setMute(master.id, !muted)}
          >
            {muted ? t('app.mobile.morvik.hub.unmute') : t('app.mobile.morvik.hub.mute')}
          </Button>
        )}
        {entries[1] && <GainDial entry={entries[1]} dimmed={false} />}
      </div>
      <p className="morvik-status" role="status">
        {muted
          ? t('app.mobile.morvik.hub.muted')
          : t('mobile.morvik.hub.state', { source: t(SOURCE_KEYS[source] ?? SOURCE_KEYS[0]), bank })}
        {dirty && <span className="badge is-warn"> {t('mobile.common.unsaved')}</span>}
      </p>
      <Section title={t('app.mobile.morvik.hub.areas')}>
        <div className="morvik-areas">
          <Button onClick={() => setDialog('mode')}>{t('mobile.morvik.hub.mode')}</Button>
          <Button onClick={() => setDialog('connect')}>{t('mobile.morvik.hub.connect')}</Button>
          <Button onClick={() => setDialog('tuning')}>{t('mobile.morvik.hub.tuning')}</Button>
          <Button onClick={() => setDialog('setup')}>{t('mobile.morvik.hub.setup')}</Button>
        </div>
      </Section>
      <Section title={t('app.mobile.morvik.hub.tools')}>
        <Button fullWidth onClick={() => navigate('/rta')}>
          {t('app.mobile.morvik.hub.rta')}
        </Button>
        <p className="note">{t('mobile.morvik.home.rtaHint')}</p>
      </Section>
      <Button variant="ghost" fullWidth onClick={() => (dirty ? setDialog('unsaved') : void disconnect())}>
        {t('mobile.connect.disconnect')}
      </Button>
      <p className="note">
        {dirty ? t('app.mobile.morvik.hub.disconnectDirty') : t('app.mobile.morvik.hub.disconnectHint')}
      </p>

      {dialog === 'mode' && (
        <CompactModal
          title={t('mobile.morvik.source.title')}
          onClose={() => setDialog(null)}
          body={t('mobile.morvik.source.hint')}
        >
          <div className="pills" role="group" aria-label={t('mobile.morvik.source.title')}>
            {[MorvikInputSource.Analog, MorvikInputSource.Streaming, MorvikInputSource.Spdif].map((s) => (
              <Button
                key={s}
                selected={s === source}
                disabled={!controller}
                onClick={() => void mix?.setSource(s).catch(() => undefined)}
              >
                {t(SOURCE_KEYS[s])}
              </Button>
            ))}
          </div>
          <div className="modal-actions">
            <Button variant="primary" onClick={() => setDialog(null)}>
              {t('mobile.common.done')}
            </Button>
          </div>
        </CompactModal>
      )}
      {dialog === 'connect' && (
        <CompactModal
          title={t('app.mobile.morvik.hub.connectTitle')}
          onClose={() => setDialog(null)}
          actions={
            <Button variant="primary" onClick={() => setDialog(null)}>
              {t('mobile.common.done')}
            </Button>
          }
        >
          <KeyValueList
            rows={[
              {
                key: 'state',
                label: t('app.mobile.morvik.hub.connection'),
                value:
                  ui.connection === 'connected'
                    ? t('mobile.home.status.connected')
                    : t('app.mobile.preview.disconnected'),
              },
              {
                key: 'device',
                label: t('app.mobile.morvik.hub.device'),
                value: `ZUNO · ${endpoint.displayName || '—'}`,
              },
              {
                key: 'fw',
                label: t('mobile.home.status.firmware'),
                value: controller?.state.mcuVersion != null ? `MCU ${controller.state.mcuVersion}` : '—',
              },
            ]}
          />
          <p className="note">{t('mobile.morvik.hub.connectHint')}</p>
        </CompactModal>
      )}
      {dialog === 'tuning' && (
        <PopupMenu title={t('mobile.morvik.hub.tuning')} items={tuning} onClose={() => setDialog(null)} />
      )}
      {dialog === 'setup' && (
        <PopupMenu title={t('mobile.morvik.hub.setup')} items={setup} onClose={() => setDialog(null)} />
      )}
      {dialog === 'unsaved' && (
        <CompactModal
          role="alertdialog"
          title={t('mobile.manager.confirmUnsavedTitle')}
          onClose={() => setDialog(null)}
          actions={
            <>
              <Button onClick={() => setDialog(null)}>{t('mobile.common.cancel')}</Button>
              <Button variant="danger" onClick={() => void disconnect()}>
                {t('app.mobile.morvik.hub.discard')}
              </Button>
              <Button variant="primary" onClick={() => void saveAndDisconnect()}>
                {t('app.mobile.morvik.hub.save')}
              </Button>
            </>
          }
        />
      )}
    </PageFrame>
  );
}
