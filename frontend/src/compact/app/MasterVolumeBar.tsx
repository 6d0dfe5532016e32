/** The master volume in the page head; a tap opens the large dial. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { GainEntry, GainModel } from '@/models';
import { useGain, useModelChanges } from '@/sessions';
import { Button } from '@/compact/controls/buttons';
import { fractionOf } from '@/compact/controls/dialMath';
import { CompactModal } from '@/compact/controls/Modal';
import { RotaryDial } from '@/compact/controls/RotaryDial';
import { useCompactUi } from '@/compact/state/uiStore';
import { pluginOfSlug } from './familyOf';
import { formatGrouped } from '@/ui';

/** The gain model's first entry, re-rendering on change. */
export function useMasterGain(): { model: GainModel | null; entry: GainEntry | null } {
  const model = useGain() as GainModel | null;
  useModelChanges(model);
  const entry = model?.list()[0] ?? null;
  return { model, entry };
}

export function MasterVolumeBar() {
  const { t, i18n } = useTranslation();
  const { family } = useCompactUi();
  const { model, entry } = useMasterGain();
  const [open, setOpen] = useState(false);
  if (!model || !entry) return null;
  const { minDb: min, maxDb: max } = entry.range;
  const format = (db: number) => `${formatGrouped(db, 1, i18n.language)} dB`;
  const fill = fractionOf(entry.valueDb, min, max) * 100;
  return (
    <div className="master-bar">
      <button type="button" className="master-open" aria-label={t('mobile.master.open')} onClick={() => setOpen(true)}>
        <span className="master-label">{t('mobile.master.label')}</span>
        <span className="master-track">
          <span className="master-fill" style={{ width: `${fill}%` }} />
        </span>
        <span className="master-value">{entry.muted ? t('mobile.master.muted') : format(entry.valueDb)}</span>
      </button>
      {entry.supportsMute && (
        <Button size="small" selected={entry.muted} onClick={() => void model.setMute(entry.id, !entry.muted)}>
          {entry.muted ? t('mobile.common.unmute') : t('mobile.common.mute')}
        </Button>
      )}
      {open && (
        <CompactModal
          title={t('mobile.master.title')}
          onClose={() => setOpen(false)}
          actions={
            <>
              {entry.supportsMute && (
                <Button
                  variant={entry.muted ? 'warn' : 'default'}
                  onClick={() => void model.setMute(entry.id, !entry.muted)}
                >
                  {entry.muted ? t('mobile.common.unmute') : t('mobile.common.mute')}
                </Button>
              )}
              <Button variant="primary" onClick={() => setOpen(false)}>
                {t('mobile.common.done')}
              </Button>
            </>
          }
        >
          <div className="master-dial">
            <RotaryDial
              value={entry.valueDb}
              min={min}
              max={max}
              step={entry.range.stepDb || 0.5}
              relative={!!pluginOfSlug(family)?.compact?.relativeMasterDial}
              arc
              size={220}
              label={t('mobile.master.title')}
              format={format}
              onChange={(db) => void model.setGain(entry.id, db)}
            />
          </div>
        </CompactModal>
      )}
    </div>
  );
}
