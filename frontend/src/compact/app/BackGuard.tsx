/**
 * The shell's back guard: a back press that nothing else consumed, with the
 * preset dirty and no setup wizard pending, asks whether to save the edits
 * first. Save writes the active slot and goes on; Discard goes on; Cancel
 * stays. A failed save shows its error and keeps the dialog open.
 */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DirtyStateModel, PresetStoreModel } from '@/models';
import { usePresetStore, useModelChanges, useSemanticModel } from '@/sessions';
import { Button } from '@/compact/controls/buttons';
import { CompactModal } from '@/compact/controls/Modal';
import { useBackHandler } from '@/compact/frame/backHandlers';

type Choice = 'save' | 'discard' | 'cancel';

export function BackGuard({ setupPending }: { setupPending: boolean }) {
  const { t } = useTranslation();
  const dirtyModel = useSemanticModel('createDirtyStateModel') as DirtyStateModel | null;
  const presets = usePresetStore() as PresetStoreModel | null;
  useModelChanges(dirtyModel);
  const [open, setOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const answer = useRef<((choice: Choice) => void) | null>(null);

  useBackHandler(
    async () => {
      if (setupPending || !dirtyModel?.supportsDirtyCheck() || !dirtyModel.isDirty()) return false;
      setError(null);
      setOpen(true);
      const choice = await new Promise<Choice>((resolve) => (answer.current = resolve));
      setOpen(false);
      return choice === 'cancel';
    },
    { shell: true },
  );

  const finish = (choice: Choice) => {
    const resolve = answer.current;
    answer.current = null;
    resolve?.(choice);
  };

  const save = async () => {
    const slot = presets?.activeSlot();
    if (!presets || slot === null || slot === undefined) return finish('discard');
    setSaving(true);
    setError(null);
    try {
      await presets.save(slot);
      finish('save');
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setSaving(false);
    }
  };

  if (!open) return null;
  return (
    <CompactModal
      title={t('mobile.manager.confirmUnsavedTitle')}
      body={t('mobile.backGuard.body')}
      onClose={() => !saving && finish('cancel')}
      role="alertdialog"
      actions={
        <>
          <Button variant="ghost" disabled={saving} onClick={() => finish('cancel')}>
            {t('mobile.common.cancel')}
          </Button>
          <Button variant="danger" disabled={saving} onClick={() => finish('discard')}>
            {t('mobile.common.discard')}
          </Button>
          <Button variant="primary" disabled={saving} onClick={() => void save()}>
            {saving ? t('mobile.common.saving') : t('mobile.common.save')}
          </Button>
        </>
      }
    >
      {error && (
        <p className="modal-error" role="alert">
          {error}
        </p>
      )}
    </CompactModal>
  );
}
