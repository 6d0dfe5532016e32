/**
 * The memory banks A and B: load, save (asking first), delete, names kept by
 * this app per amplifier, and the preset file: export (and on Android a copy
 * into the phone's Download folder) and import with its defects named.
 * One operation runs at a time; errors stay in the page's dialogs.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  BackButton,
  Button,
  CompactModal,
  ConfirmDialog,
  NavBar,
  PageFrame,
  Section,
  compactTransport,
  createCompactPreferences,
  nativePlatform,
  pluginAvailability,
  useCompactUi,
  usePresetDirty,
} from '@/compact';
import { describeError } from '@/i18n/errors';
import type { ExportedFile, PresetSlot, ProgressStep } from '@/models';
import { saveFileBytes } from '@/platform';
import { useModelChanges, useSemanticModel } from '@/sessions';
import type { MorvikPresetStore } from '../plugin/presetStore';
import type { ValidationReport } from '../share/blocks';
import {
  BANK_NAME_MAX,
  bankName,
  bankNamesKey,
  cutBankName,
  fileExtension,
  parseBankNames,
  presetDefectsText,
  renamedBanks,
  saveOnDevice,
} from './banks';

type Ask =
  | { kind: 'save' | 'delete' | 'rename'; slot: PresetSlot }
  | { kind: 'import'; handle: Awaited<ReturnType<MorvikPresetStore['validate']>>; issues: string }
  | { kind: 'bankFailed' | 'file'; text: string };

const percent = (p: ProgressStep) => {
  const done = p.loaded ?? p.current ?? 0;
  return p.total ? Math.round((done / p.total) * 100) : 0;
};

export default function MemoryBanksPage() {
  const { t } = useTranslation();
  const { connection } = useCompactUi();
  const store = useSemanticModel('createPresetStore') as MorvikPresetStore | null;
  useModelChanges(store);
  const info = useSemanticModel('createDeviceInfo');
  const serial = info?.get().serial ?? null;
  const dirty = usePresetDirty();
  const prefs = useMemo(() => createCompactPreferences(), []);
  const [names, setNames] = useState<Record<number, string>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [ask, setAsk] = useState<Ask | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const connected = connection === 'connected';

  useEffect(() => {
    let alive = true;
    void prefs.get(bankNamesKey(serial)).then((raw) => alive && setNames(parseBankNames(raw)));
    return () => {
      alive = false;
    };
  }, [prefs, serial]);

  const slots = store?.list() ?? [];
  const active = store?.activeSlot() ?? null;
  const nameOf = useCallback((slot: PresetSlot) => bankName(slot, names, t), [names, t]);

  const run = async (label: string, job: () => Promise<void>, fail: (error: unknown) => Ask) => {
    if (busy) return;
    setBusy(label);
    setStatus(null);
    try {
      await job();
    } catch (error) {
      setAsk(fail(error));
    } finally {
      setBusy(null);
    }
  };
  const fileFailure = (error: unknown): Ask => ({ kind: 'file', text: describeError(error) });

  const load = (slot: PresetSlot) =>
    store &&
    void run(
      t('app.mobile.morvik.preset.loading'),
      () => store.select(slot.index),
      (e) => ({
        kind: 'bankFailed',
        text: describeError(e),
      }),
    );
  const save = (slot: PresetSlot) => {
    setAsk(null);
    if (store)
      void run(
        t('mobile.common.saving'),
        async () => {
          await store.save(slot.index, {
            onProgress: (p) => p.total && setBusy(`${t('mobile.common.saving')} ${percent(p)} %`),
          });
          setStatus(t('app.mobile.morvik.preset.saved', { name: nameOf(slot) }));
        },
        (e) => ({
          kind: 'bankFailed',
          text: `${t('mobile.morvik.preset.saveNotConfirmed', { name: nameOf(slot) })} — ${describeError(e)}`,
        }),
      );
  };
  const erase = (slot: PresetSlot) => {
    setAsk(null);
    if (store)
      void run(
        t('app.mobile.morvik.preset.deleting'),
        () => store.erase(slot.index),
        (e) => ({
          kind: 'bankFailed',
          text: describeError(e),
        }),
      );
  };
  const rename = async (slot: PresetSlot, name: string) => {
    setAsk(null);
    const next = renamedBanks(names, slot.index, name);
    setNames(next);
    await prefs.set(bankNamesKey(serial), next);
  };

  const exportActive = (toDevice: boolean) => {
    if (!store || active === null) return;
    void run(
      t('mobile.morvik.preset.exporting'),
      async () => {
        const file: ExportedFile = await store.export(active, (p) =>
          setBusy(`${t('mobile.morvik.preset.exporting')} ${percent(p)} %`),
        );
        if (toDevice) {
          setStatus(await saveOnDevice(file, t));
          return;
        }
        await saveFileBytes(file.data, {
          defaultPath: file.suggestedName,
          filters: [{ name: 'ZUNO Preset', extensions: [fileExtension(file.suggestedName)] }],
          mimeType: file.mimeType,
        });
      },
      fileFailure,
    );
  };

  const importFile = (file: File) =>
    void run(
      t('app.mobile.morvik.preset.checking'),
      async () => {
        const bytes = new Uint8Array(await file.arrayBuffer());
        // A reconnect still under way ends first: the transfer needs the amplifier.
        if (connection !== 'connected') await compactTransport().waitForReconnect();
        if (!store) throw new Error(t('app.mobile.morvik.notConnected'));
        const handle = await store.validate(bytes);
        const report = handle.parsed as ValidationReport;
        setAsk({ kind: 'import', handle, issues: presetDefectsText(report.defects, t) });
      },
      fileFailure,
    );
  const runImport = (handle: Extract<Ask, { kind: 'import' }>['handle']) => {
    setAsk(null);
    if (store)
      void run(
        t('mobile.morvik.preset.importing'),
        async () => {
          await store.import(handle, (p) => setBusy(`${t('mobile.morvik.preset.importing')} ${percent(p)} %`));
          setStatus(t('mobile.morvik.preset.imported'));
        },
        fileFailure,
      );
  };

  const saveToDevice = nativePlatform() === 'android';
  const deviceSave = pluginAvailability('SaveToDevice');
  return (
    <PageFrame nav={<NavBar title={t('mobile.morvik.preset.title')} left={<BackButton to="/home" />} />}>
      <Section title={t('app.mobile.morvik.preset.banks')}>
        <p className="note">{t('mobile.morvik.preset.hint')}</p>
        {!store || !connected ? (
          <p className="empty-note">{t('app.mobile.morvik.notConnected')}</p>
        ) : (
          <ul className="slot-list">
            {slots.map((slot) => {
              const isActive = slot.index === active;
              return (
                <li key={slot.index} className={`slot-card${isActive ? ' is-active' : ''}`} data-bank={slot.index + 1}>
                  <button
                    type="button"
                    className="slot-select"
                    aria-label={t('mobile.morvik.preset.renameTitle') + ' · ' + nameOf(slot)}
                    disabled={!!busy}
                    onClick={() => setAsk({ kind: 'rename', slot })}
                  >
                    <span className="slot-name">{nameOf(slot)}</span>
                    {isActive && (
                      <span className="slot-state">
                        {t('mobile.morvik.preset.active')}
                        {dirty && ` · ${t('mobile.manager.unsavedSuffix')}`}
                      </span>
                    )}
                  </button>
                  <div className="slot-actions">
                    <Button size="small" disabled={!!busy || isActive} onClick={() => load(slot)}>
                      {t('mobile.morvik.preset.load')}
                    </Button>
                    <Button size="small" disabled={!!busy} onClick={() => setAsk({ kind: 'save', slot })}>
                      {t('mobile.morvik.preset.save')}
                    </Button>
                    {store.capabilities.erase && (
                      <Button
                        size="small"
                        variant="danger"
                        disabled={!!busy}
                        onClick={() => setAsk({ kind: 'delete', slot })}
                      >
                        {t('mobile.morvik.preset.erase')}
                      </Button>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </Section>
      {store && (store.capabilities.export || store.capabilities.import) && (
        <Section title={t('mobile.morvik.preset.file')}>
          <p className="note">{t('mobile.morvik.preset.fileHint')}</p>
          {store.capabilities.export && saveToDevice && (
            <p className="note">{t('mobile.morvik.preset.saveToDeviceHint')}</p>
          )}
          <div className="button-row">
            {store.capabilities.export && (
              <Button disabled={!connected || !!busy || active === null} onClick={() => exportActive(false)}>
                {t('mobile.morvik.preset.export')}
              </Button>
            )}
            {store.capabilities.export && saveToDevice && (
              <Button
                disabled={!connected || !!busy || active === null || !deviceSave.available}
                title={deviceSave.available ? undefined : t(deviceSave.reason.key)}
                onClick={() => exportActive(true)}
              >
                {t('mobile.morvik.preset.saveToDevice')}
              </Button>
            )}
            {store.capabilities.import && (
              <Button disabled={!!busy} onClick={() => fileInput.current?.click()}>
                {t('mobile.morvik.preset.import')}
              </Button>
            )}
            <input
              ref={fileInput}
              type="file"
              hidden
              data-testid="morvik-preset-file"
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = '';
                if (file) importFile(file);
              }}
            />
          </div>
        </Section>
      )}
      {status && (
        <p className="status-line" role="status">
          {status}
        </p>
      )}
      {busy && (
        <div className="progress-card" role="status">
          {busy}
        </div>
      )}
      {ask?.kind === 'save' && (
        <ConfirmDialog
          title={t('mobile.morvik.preset.saveTitle')}
          message={t('mobile.morvik.preset.saveMessage', { name: nameOf(ask.slot) })}
          confirmLabel={t('mobile.morvik.preset.save')}
          onConfirm={() => save(ask.slot)}
          onCancel={() => setAsk(null)}
        />
      )}
      {ask?.kind === 'delete' && (
        <ConfirmDialog
          danger
          title={t('mobile.morvik.preset.eraseTitle')}
          message={t('mobile.morvik.preset.eraseMessage', { name: nameOf(ask.slot) })}
          confirmLabel={t('mobile.morvik.preset.erase')}
          onConfirm={() => erase(ask.slot)}
          onCancel={() => setAsk(null)}
        />
      )}
      {ask?.kind === 'rename' && (
        <RenameBank
          initial={names[ask.slot.index] ?? ''}
          onCancel={() => setAsk(null)}
          onApply={(name) => void rename(ask.slot, name)}
        />
      )}
      {ask?.kind === 'import' && (
        <ConfirmDialog
          danger
          title={t('mobile.morvik.preset.importTitle')}
          message={
            <>
              <p>{t('mobile.morvik.preset.importMessage')}</p>
              {ask.issues && <p>{t('mobile.morvik.preset.importIssues', { issues: ask.issues })}</p>}
            </>
          }
          confirmLabel={t('app.mobile.morvik.preset.transfer')}
          onConfirm={() => runImport(ask.handle)}
          onCancel={() => setAsk(null)}
        />
      )}
      {(ask?.kind === 'bankFailed' || ask?.kind === 'file') && (
        <CompactModal
          role="alertdialog"
          title={ask.kind === 'file' ? t('mobile.morvik.preset.file') : t('app.mobile.morvik.preset.banks')}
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

function RenameBank({
  initial,
  onApply,
  onCancel,
}: {
  initial: string;
  onApply(name: string): void;
  onCancel(): void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState(initial);
  return (
    <CompactModal
      title={t('mobile.morvik.preset.renameTitle')}
      onClose={onCancel}
      actions={
        <>
          <Button variant="ghost" onClick={onCancel}>
            {t('mobile.common.cancel')}
          </Button>
          <Button variant="primary" onClick={() => onApply(name)}>
            {t('mobile.common.apply')}
          </Button>
        </>
      }
    >
      <label className="field-label">
        {t('app.mobile.morvik.preset.nameLabel', { max: BANK_NAME_MAX })}
        <input
          value={name}
          maxLength={BANK_NAME_MAX}
          onChange={(e) => setName(cutBankName(e.target.value))}
          onKeyDown={(e) => e.key === 'Enter' && onApply(name)}
        />
      </label>
      <p className="note">{t('mobile.morvik.preset.renameHint')}</p>
    </CompactModal>
  );
}
