/** The compact preset manager: device slots (select, save, rename, erase), file export and import, autosave. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { CompactModal } from '@/compact/controls/Modal';
import { Button, Section } from '@/compact/controls/buttons';
import { useCompactUi } from '@/compact/state/uiStore';
import { describeError } from '@/i18n/errors';
import type { PresetSlot, PresetStoreModel } from '@/models';
import { useEndpoint, useModelChanges, usePresetStore } from '@/sessions';
import { presetSaveErrorText } from '@/sessions';
import { featureReasonText } from '@/pages';
import { cutPresetName, PRESET_NAME_MAX, asksOverwrite, saveDoneKey, slotName } from '../logic/presets';
import { ConfirmDialog } from '../shared/controls';
import { useLiveModel, useFamilyFeature } from '../shared/hooks';
import { saveExportedFile } from '@/pages';
import { useAutosaveOn } from './AutosaveEffect';
import { hasCompactPage } from '../index';
import { autosaveSwitch } from './autosave';
import { useChainRule, usePresetDirty } from '../shared/chainWide';

type Ask =
  | { kind: 'unsaved'; target: PresetSlot }
  | { kind: 'overwrite'; slot: PresetSlot }
  | { kind: 'erase'; slot: PresetSlot }
  | { kind: 'rename'; slot: PresetSlot }
  | { kind: 'import'; bytes: Uint8Array }
  | { kind: 'failed'; text: string };

const STATUS_MS = 3000;

export function PresetManagerPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { connection } = useCompactUi();
  const connected = connection === 'connected';
  const store = usePresetStore() as PresetStoreModel | null;
  useModelChanges(store);
  const dirty = usePresetDirty();
  const { chainWide, chain } = useChainRule();
  const endpoint = useEndpoint();
  const settings = useLiveModel('createDeviceSettings');
  const autosaveOn = useAutosaveOn();
  const hostClients = useFamilyFeature('hostClients');
  const [busy, setBusy] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [ask, setAsk] = useState<Ask | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (connected && settings)
      settings.loadSlotNames().catch((e: unknown) => console.warn('[PresetManager] slot names:', e));
  }, [connected, settings]);
  useEffect(() => {
    if (!status) return undefined;
    const timer = setTimeout(() => setStatus(null), STATUS_MS);
    return () => clearTimeout(timer);
  }, [status]);

  const slots = store?.list() ?? [];
  const active = store?.activeSlot() ?? null;
  const names = settings?.getSlotNames() ?? [];
  const activeName = settings?.getActivePresetName() ?? null;
  const nameOf = (slot: PresetSlot) => {
    const name = slotName(slot, names, activeName);
    return name
      ? t('mobile.manager.slotNamed', { name, n: slot.index + 1 })
      : (slot.label ?? t('mobile.manager.slotName', { n: slot.index + 1 }));
  };

  const run = async (label: string, job: () => Promise<void>) => {
    if (busy) return;
    setBusy(label);
    try {
      await job();
    } catch (error) {
      setAsk({
        kind: 'failed',
        text: presetSaveErrorText(error, (k, o) => t(k, o as Record<string, unknown>)) || describeError(error),
      });
    } finally {
      setBusy(null);
    }
  };

  const select = (slot: PresetSlot, saveFirst: boolean | null) => {
    if (!store || !connected || busy || slot.index === active) return;
    if (saveFirst === null && dirty && active !== null) {
      setAsk({ kind: 'unsaved', target: slot });
      return;
    }
    setAsk(null);
    void run(t('mobile.common.saving'), async () => {
      if (saveFirst && active !== null) await store.save(active);
      await store.select(slot.index);
      if (!slot.filled && !chainWide && hasCompactPage('wizard')) navigate('/wizard');
    });
  };

  const save = (slot: PresetSlot, confirmed = false) => {
    if (!store || !connected || busy) return;
    if (!confirmed && asksOverwrite(slot, active)) {
      setAsk({ kind: 'overwrite', slot });
      return;
    }
    setAsk(null);
    const before = active;
    void run(t('mobile.common.saving'), async () => {
      await store.save(slot.index);
      setStatus(t(saveDoneKey(before, slot.index), { slot: slot.index + 1 }));
    });
  };

  const erase = (slot: PresetSlot) => {
    setAsk(null);
    if (!store) return;
    void run(t('mobile.common.saving'), () => store.erase(slot.index));
  };

  const exportActive = () => {
    if (!store || active === null) return;
    void run(t('mobile.manager.exporting'), async () => {
      const file = await store.export(active, (p) =>
        setBusy(
          p.total
            ? `${t('mobile.manager.readingFromDevice')} ${Math.round(((p.loaded ?? p.current ?? 0) / p.total) * 100)} %`
            : t('mobile.manager.exporting'),
        ),
      );
      const saved = await saveExportedFile(file, 'preset');
      if (saved) setStatus(t('app.mobile.manager.exported'));
    });
  };

  const importFile = async (file: File) => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    setAsk({ kind: 'import', bytes });
  };
  const runImport = (bytes: Uint8Array) => {
    setAsk(null);
    if (!store || active === null) return;
    void run(t('mobile.manager.importing'), async () => {
      const handle = await store.validate(bytes);
      await store.import(handle, (p) =>
        setBusy(
          p.total
            ? `${t('mobile.manager.importing')} ${Math.round(((p.current ?? 0) / p.total) * 100)} %`
            : t('mobile.manager.importing'),
        ),
      );
      setStatus(t('mobile.manager.imported', { slot: active + 1 }));
    });
  };

  const autosaveBlocked = !hostClients.supported;
  return (
    <PageFrame nav={<NavBar title={t('mobile.manager.title')} />} className="page-presets">
      <Section
        title={
          <>
            {t('mobile.manager.deviceSlots')}{' '}
            {dirty && <span className="badge is-warn">{t('mobile.common.unsaved')}</span>}
          </>
        }
      >
        {connected && chain.length > 1 && (
          <p className="note">
            {chainWide
              ? t('mobile.manager.chainGlobalHint', { name: endpoint.displayName })
              : t('mobile.manager.nodeHint', { name: endpoint.displayName })}
          </p>
        )}
        {!connected || !store ? (
          <p className="empty-note">{t('mobile.manager.notConnected')}</p>
        ) : (
          <>
            {status && (
              <p className="status-line" role="status">
                {status}
              </p>
            )}
            <ul className="slot-list">
              {slots.map((slot) => {
                const isActive = slot.index === active;
                return (
                  <li
                    key={slot.index}
                    className={`slot-card${isActive ? ' is-active' : ''}${slot.filled ? '' : ' is-empty'}`}
                    data-slot={slot.index + 1}
                  >
                    <button
                      type="button"
                      className="slot-select"
                      aria-label={t('mobile.manager.slotCardLabel', { name: nameOf(slot) })}
                      onClick={() => select(slot, null)}
                      disabled={!!busy}
                    >
                      <span className="slot-no">{slot.index + 1}</span>
                      <span className="slot-name">{nameOf(slot)}</span>
                      <span className="slot-state">
                        {isActive
                          ? `${t('mobile.manager.active')}${dirty ? ` · ${t('mobile.manager.unsavedSuffix')}` : ''}`
                          : slot.filled
                            ? t('mobile.manager.stored')
                            : t('mobile.manager.empty')}
                      </span>
                    </button>
                    <div className="slot-actions">
                      {isActive && settings && activeName && (
                        <Button size="small" disabled={!!busy} onClick={() => setAsk({ kind: 'rename', slot })}>
                          {t('mobile.manager.rename')}
                        </Button>
                      )}
                      <Button
                        size="small"
                        variant={isActive && dirty ? 'warn' : 'default'}
                        disabled={!!busy}
                        onClick={() => save(slot)}
                      >
                        {t('mobile.manager.save')}
                      </Button>
                      {store.capabilities.erase && slot.filled && !isActive && (
                        <Button
                          size="small"
                          variant="danger"
                          disabled={!!busy}
                          onClick={() => setAsk({ kind: 'erase', slot })}
                        >
                          {t('mobile.manager.erase')}
                        </Button>
                      )}
                    </div>
                  </li>
                );
              })}
            </ul>
            {store.capabilities.emptySlots &&
              !chainWide &&
              hasCompactPage('wizard') &&
              slots.some((s) => !s.filled) && <p className="note">{t('mobile.manager.emptySlotHint')}</p>}
            <p className="note" data-preset-caps>
              {t('mobile.manager.deviceCaps', {
                caps: [
                  t('mobile.manager.caps.slots', { count: slots.length }),
                  ...(active !== null ? [t('mobile.manager.caps.active', { n: active + 1 })] : []),
                  ...(store.capabilities.emptySlots ? [t('mobile.manager.caps.emptySlots')] : []),
                  ...(store.capabilities.export ? [t('mobile.manager.caps.export')] : []),
                  ...(store.capabilities.import ? [t('mobile.manager.caps.import')] : []),
                  ...(store.capabilities.erase ? [t('mobile.manager.caps.erase')] : []),
                ].join(' · '),
              })}
            </p>
          </>
        )}
      </Section>
      {store && (store.capabilities.export || store.capabilities.import) && (
        <Section title={t('mobile.manager.file')}>
          <p className="note">{t('mobile.manager.fileHint')}</p>
          <div className="button-row">
            {store.capabilities.export && (
              <Button disabled={!connected || !!busy || active === null} onClick={exportActive}>
                {t('mobile.manager.export')}
              </Button>
            )}
            {store.capabilities.import && (
              <Button disabled={!connected || !!busy || active === null} onClick={() => fileInput.current?.click()}>
                {t('mobile.manager.import')}
              </Button>
            )}
            <input
              ref={fileInput}
              type="file"
              hidden
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                if (file) void importFile(file);
              }}
            />
          </div>
        </Section>
      )}
      <Section title={t('mobile.manager.autosave')}>
        <p className="note">{t('mobile.manager.autosaveHint')}</p>
        <p className="note">{t('mobile.manager.autosaveBody')}</p>
        <Button
          selected={autosaveOn && !autosaveBlocked}
          disabled={autosaveBlocked}
          onClick={() => autosaveSwitch.set(!autosaveOn)}
        >
          {autosaveOn && !autosaveBlocked ? t('mobile.common.on') : t('mobile.common.off')}
        </Button>
        {autosaveBlocked && (
          <p className="note fw-note">
            {t('mobile.manager.autosaveFwOff')} {featureReasonText(t, hostClients)}
          </p>
        )}
      </Section>
      {busy && (
        <div className="progress-card" role="status">
          {busy}
        </div>
      )}
      {ask?.kind === 'unsaved' && active !== null && (
        <CompactModal
          title={t('mobile.manager.confirmUnsavedTitle')}
          onClose={() => setAsk(null)}
          body={
            <>
              <p>{t('app.mobile.manager.unsavedBody', { name: nameOf(slots[active] ?? ask.target) })}</p>
              <p>{t('app.mobile.manager.unsavedTarget', { target: nameOf(ask.target) })}</p>
            </>
          }
          actions={
            <>
              <Button variant="ghost" onClick={() => setAsk(null)}>
                {t('mobile.common.cancel')}
              </Button>
              <Button onClick={() => select(ask.target, false)}>{t('mobile.common.discard')}</Button>
              <Button variant="primary" onClick={() => select(ask.target, true)}>
                {t('mobile.common.save')}
              </Button>
            </>
          }
        />
      )}
      {ask?.kind === 'overwrite' && (
        <ConfirmDialog
          danger
          title={t('mobile.manager.overwriteTitle', { name: nameOf(ask.slot) })}
          message={t('mobile.manager.overwriteBody', { name: nameOf(ask.slot), n: ask.slot.index + 1 })}
          confirmLabel={t('mobile.manager.overwrite')}
          onConfirm={() => save(ask.slot, true)}
          onCancel={() => setAsk(null)}
        />
      )}
      {ask?.kind === 'erase' && (
        <ConfirmDialog
          danger
          title={t('mobile.manager.confirmEraseTitle')}
          message={t('mobile.manager.confirmEraseBody', { name: nameOf(ask.slot) })}
          confirmLabel={t('mobile.manager.erase')}
          onConfirm={() => erase(ask.slot)}
          onCancel={() => setAsk(null)}
        />
      )}
      {ask?.kind === 'import' && active !== null && (
        <ConfirmDialog
          danger
          title={t('mobile.manager.importConfirmTitle', { name: nameOf(slots[active]) })}
          message={t('mobile.manager.importConfirmBody')}
          confirmLabel={t('mobile.manager.importLoad')}
          onConfirm={() => runImport(ask.bytes)}
          onCancel={() => setAsk(null)}
        />
      )}
      {ask?.kind === 'rename' && settings && (
        <RenameDialog
          slot={ask.slot.index + 1}
          initial={activeName?.name ?? ''}
          onCancel={() => setAsk(null)}
          onApply={(name) => {
            setAsk(null);
            void run(t('mobile.common.saving'), () => settings.setActivePresetName(name));
          }}
        />
      )}
      {ask?.kind === 'failed' && (
        <CompactModal
          title={t('mobile.manager.failedTitle')}
          role="alertdialog"
          onClose={() => setAsk(null)}
          body={<p>{ask.text}</p>}
          actions={
            <Button variant="primary" onClick={() => setAsk(null)}>
              {t('mobile.common.ok')}
            </Button>
          }
        />
      )}
    </PageFrame>
  );
}

function RenameDialog({
  slot,
  initial,
  onApply,
  onCancel,
}: {
  slot: number;
  initial: string;
  onApply(name: string): void;
  onCancel(): void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState(cutPresetName(initial));
  return (
    <CompactModal
      title={t('mobile.manager.renameTitle', { n: slot })}
      onClose={onCancel}
      actions={
        <>
          <Button variant="ghost" onClick={onCancel}>
            {t('mobile.common.cancel')}
          </Button>
          <Button variant="primary" onClick={() => onApply(cutPresetName(name))}>
            {t('mobile.common.apply')}
          </Button>
        </>
      }
    >
      <label className="field-label">
        {t('mobile.manager.renameLabel', { max: PRESET_NAME_MAX })}
        <input
          value={name}
          maxLength={PRESET_NAME_MAX}
          onChange={(e) => setName(cutPresetName(e.target.value))}
          onKeyDown={(e) => e.key === 'Enter' && onApply(cutPresetName(name))}
        />
      </label>
      <p className="note">{t('app.mobile.manager.renameSlot', { slot })}</p>
    </CompactModal>
  );
}
