/**
 * Asks before an operation that reloads or overwrites every preset (backup,
 * restore, firmware update) while the active preset has unsaved edits:
 * SAVE stores it first, DISCARD goes on without it, CANCEL stops.
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { presetSaveErrorText } from '@/sessions';
import { Modal } from '@/ui';
import { makeError } from '@/i18n/errors';

export interface UnsavedEditsSource {
  /** The 0-based slot with unsaved edits, or null. */
  unsaved(): { slot: number } | null;
  save(slot: number): Promise<void>;
}

/** What follows the question: an update, a restore, a backup, or the end of the session (disconnect, window close). */
export type GuardContext = 'update' | 'restore' | 'backup' | 'leave';

/** How a failed save is told; families describe their own refusals. */
export type SaveErrorText = (error: unknown, t: (key: string, params?: Record<string, unknown>) => string) => string;

interface Pending {
  source: UnsavedEditsSource;
  context: GuardContext;
  slot: number;
  resolve(go: boolean): void;
}

const TEXTS: Record<GuardContext, { body: string; choices: string }> = {
  update: { body: 'backup.unsaved.bodyUpdate', choices: 'backup.unsaved.choicesUpdate' },
  restore: { body: 'backup.unsaved.bodyRestore', choices: 'backup.unsaved.choicesRestore' },
  backup: { body: 'backup.unsaved.body', choices: 'backup.unsaved.choices' },
  leave: { body: 'app.backup.unsaved.bodyLeave', choices: 'app.backup.unsaved.choicesLeave' },
};

/** What a device's own models say of unsaved edits: the dirty mark and the active slot of its preset store. */
export function modelUnsavedSource(
  dirty: { supportsDirtyCheck(): boolean; isDirty(): boolean } | null,
  presets: { activeSlot(): number | null; save(slot: number): Promise<void> } | null,
): UnsavedEditsSource {
  return {
    unsaved: () => (dirty?.supportsDirtyCheck() && dirty.isDirty() ? { slot: presets?.activeSlot() ?? 0 } : null),
    save: async (slot) => {
      if (!presets) throw makeError('app.firmware.errors.noPresetStore');
      await presets.save(slot);
    },
  };
}

/**
 * A refusal because other tuning hosts are connected names them; the engine's
 * preset-not-saved error names the slot and the reason; anything else is its message.
 */
const defaultSaveErrorText: SaveErrorText = (error, t) => presetSaveErrorText(error, t);

export function useUnsavedPresetGuard(saveErrorText: SaveErrorText = defaultSaveErrorText): {
  confirm(source: UnsavedEditsSource, context: GuardContext): Promise<boolean>;
  dialog: ReactNode;
} {
  const { t } = useTranslation();
  const [pending, setPending] = useState<Pending | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const current = useRef<Pending | null>(null);

  const settle = useCallback((go: boolean) => {
    const p = current.current;
    current.current = null;
    setPending(null);
    setSaving(false);
    setError(null);
    p?.resolve(go);
  }, []);

  useEffect(() => () => current.current?.resolve(false), []);

  const confirm = useCallback((source: UnsavedEditsSource, context: GuardContext): Promise<boolean> => {
    const unsaved = source.unsaved();
    if (!unsaved) return Promise.resolve(true);
    current.current?.resolve(false);
    return new Promise<boolean>((resolve) => {
      const next: Pending = { source, context, slot: unsaved.slot, resolve };
      current.current = next;
      setError(null);
      setSaving(false);
      setPending(next);
    });
  }, []);

  const onSave = async () => {
    const p = current.current;
    if (!p) return;
    setSaving(true);
    setError(null);
    try {
      await p.source.save(p.slot);
      settle(true);
    } catch (e) {
      setSaving(false);
      setError(saveErrorText(e, t));
    }
  };

  const cancel = () => {
    if (!saving) settle(false);
  };

  const n = (pending?.slot ?? 0) + 1;
  const texts = pending ? TEXTS[pending.context] : null;
  const dialog =
    pending && texts
      ? createPortal(
          <Modal
            title={t('overlay.unsavedChanges')}
            closeLabel={t('button.cancel')}
            onClose={cancel}
            className="zuno-no-drag"
          >
            <p>{t(texts.body, { n })}</p>
            <p>{t(texts.choices, { n })}</p>
            {saving && <p>{t('backup.unsaved.saving', { n })}</p>}
            {error && (
              <p role="alert" className="zuno-text-danger">
                {error}
              </p>
            )}
            <div className="zuno-modal__foot">
              <button type="button" disabled={saving} onClick={() => void onSave()}>
                {t('button.save')}
              </button>
              <button type="button" disabled={saving} onClick={() => settle(true)}>
                {t('button.discard')}
              </button>
              <button type="button" disabled={saving} onClick={cancel}>
                {t('button.cancel')}
              </button>
            </div>
          </Modal>,
          document.body,
        )
      : null;
  return { confirm, dialog };
}
