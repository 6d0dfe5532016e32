/** The file manager panel: device information, import, export, save, delete and autosave. */
import { Download, Save, Trash2, Upload } from 'lucide-react';
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { DoneNotice, FailureNotice, Modal } from '@/ui';
import type { DeviceSettingsModel, PresetStoreModel } from '@/models';
import { modelOf, useEndpoint, usePresetStore } from '@/sessions';
import { DeviceInfoPopover } from './DeviceInfoPopover';
import { effectiveSlotName, slotLabelText, slotNumber } from './presetSlots';
import { useOutsideClose } from './useOutsideClose';

export interface FileManagerProps {
  onExport?: (slot: number) => void;
  onImport?: () => void;
  /** Runs a save itself (e.g. with progress and cancel); the preset store saves without. */
  onSave?: (slot: number) => void | Promise<void>;
  autosave?: boolean;
  onAutosaveToggle?: () => void;
  /** The family's further file buttons (e.g. device backup), before the autosave switch. */
  actions?: ReactNode;
  /** A save into or deletion of a slot failed; without it the panel shows the failure itself. */
  onError?: (action: 'save' | 'delete', error: unknown) => void;
}

type Menu = 'save' | 'delete' | null;

export function FileManagerPanel({
  onExport,
  onImport,
  onSave,
  autosave = false,
  onAutosaveToggle,
  actions,
  onError,
}: FileManagerProps) {
  const { t, i18n } = useTranslation();
  const endpoint = useEndpoint();
  const store = usePresetStore() as PresetStoreModel & {
    capabilities: PresetStoreModel['capabilities'] & { bankLabels?: boolean };
  };
  const settings = modelOf<DeviceSettingsModel>(endpoint, 'createDeviceSettings');
  const [menu, setMenu] = useState<Menu>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [erasing, setErasing] = useState<number | null>(null);
  const dismissDone = useCallback(() => setDone(null), []);
  const group = useRef<HTMLDivElement>(null);
  useOutsideClose(group, menu !== null, () => setMenu(null));
  const caps = store.capabilities;
  const slots = store.list();
  const active = store.activeSlot();
  const blocked = store.saveBlockedReason();
  const names = settings?.getSlotNames() ?? [];
  const label = (s: (typeof slots)[number]) =>
    slotLabelText(
      slotNumber(s, caps.bankLabels === true),
      effectiveSlotName(names[s.index], s.index),
      caps.emptySlots && !s.filled,
      (k, p) => t(k, p ?? {}),
    );
  const slotText = (index: number) => (slots[index] ? slotNumber(slots[index], caps.bankLabels === true) : index + 1);
  const choose = (kind: Menu, index: number) => {
    setMenu(null);
    // Erasing a slot cannot be undone: it is asked about first.
    if (kind === 'delete') setErasing(index);
    else run(kind, index);
  };
  const run = (kind: Menu, index: number) => {
    setDone(null);
    const said = () =>
      setDone(t(kind === 'save' ? 'app.file.savedToSlot' : 'app.file.deletedSlot', { slot: slotText(index) }));
    if (kind === 'save' && onSave) {
      const saving = onSave(index);
      if (saving) void saving.then(said, () => undefined);
      return;
    }
    const work = kind === 'save' ? store.save(index) : store.erase(index);
    void work.then(said, (error) => {
      console.warn(`[file] ${kind} of slot ${index + 1} failed:`, error);
      if (onError) onError(kind === 'save' ? 'save' : 'delete', error);
      else
        setFailure(
          failureText(
            kind === 'save' ? 'app.failure.presetSave' : 'app.failure.presetDelete',
            error,
            { slot: slotText(index) },
            i18n,
          ),
        );
    });
  };
  const slotMenu = (kind: Menu) => (
    <ul className="zuno-menu" role="menu">
      {slots.map((s) => (
        <li key={s.index}>
          <button
            type="button"
            role="menuitem"
            disabled={kind === 'delete' && ((caps.emptySlots && !s.filled) || s.index === active)}
            onClick={() => choose(kind, s.index)}
          >
            {label(s)}
          </button>
        </li>
      ))}
    </ul>
  );
  return (
    <section className="zuno-panel zuno-files" aria-label={t('panel.fileManager')}>
      <h3 className="zuno-panel__title">{t('panel.fileManager')}</h3>
      <div className="zuno-files__row" ref={group}>
        <DeviceInfoPopover />
        {caps.import && (
          <button
            type="button"
            className="zuno-icon-btn"
            title={t('file.import')}
            aria-label={t('file.import')}
            onClick={onImport}
          >
            <Upload size={18} aria-hidden="true" />
          </button>
        )}
        {caps.export && (
          <button
            type="button"
            className="zuno-icon-btn"
            title={t('file.export')}
            aria-label={t('file.export')}
            disabled={active === null}
            onClick={() => active !== null && onExport?.(active)}
          >
            <Download size={18} aria-hidden="true" />
          </button>
        )}
        <div className="zuno-files__menu">
          <button
            type="button"
            className="zuno-icon-btn"
            title={blocked ? t('file.saveBlocked') : t('file.save')}
            aria-label={t('file.save')}
            disabled={blocked !== null}
            onClick={() => setMenu((m) => (m === 'save' ? null : 'save'))}
          >
            <Save size={18} aria-hidden="true" />
          </button>
          {menu === 'save' && slotMenu('save')}
        </div>
        {caps.erase && (
          <div className="zuno-files__menu">
            <button
              type="button"
              className="zuno-icon-btn"
              title={t('file.delete')}
              aria-label={t('file.delete')}
              onClick={() => setMenu((m) => (m === 'delete' ? null : 'delete'))}
            >
              <Trash2 size={18} aria-hidden="true" />
            </button>
            {menu === 'delete' && slotMenu('delete')}
          </div>
        )}
        {actions}
        <label className="zuno-files__autosave">
          <input type="checkbox" checked={autosave} onChange={() => onAutosaveToggle?.()} />
          {t('file.autosave')}
        </label>
      </div>
      <FailureNotice text={failure} onDismiss={() => setFailure(null)} />
      <DoneNotice text={done} onDismiss={dismissDone} />
      {erasing !== null && (
        <Modal
          title={t('app.file.deleteTitle')}
          closeLabel={t('app.file.cancel')}
          onClose={() => setErasing(null)}
          role="alertdialog"
          footer={
            <>
              <button type="button" className="zuno-btn" autoFocus onClick={() => setErasing(null)}>
                {t('app.file.cancel')}
              </button>
              <button
                type="button"
                className="zuno-btn zuno-btn--danger"
                onClick={() => {
                  const index = erasing;
                  setErasing(null);
                  run('delete', index);
                }}
              >
                {t('app.file.deleteConfirm')}
              </button>
            </>
          }
        >
          <p>{t('app.file.deleteText', { slot: slotText(erasing) })}</p>
        </Modal>
      )}
    </section>
  );
}
