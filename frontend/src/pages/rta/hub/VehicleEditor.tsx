/** The vehicle profile editor of the hub's Vehicle tab: name, brand preset and workshop settings. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import {
  BRAND_PRESETS,
  newVehicleProfile,
  profileFromPreset,
  type ProfileSpeaker,
  type VehicleProfile,
  type VehicleProfileStore,
} from '@/measurement';

const WORKSHOP_SWITCHES = [
  ['monoSubFrontRear', 'rtaSuite.hub.monoSub'],
  ['preferDeepMidrange', 'rtaSuite.vehicle.preferDeepMid'],
  ['subTimingLast', 'rtaSuite.vehicle.subTimingLast'],
  ['lpOffWooferTimingSweeps', 'rtaSuite.vehicle.lpOffWoofer'],
] as const;

export interface VehicleEditorProps {
  store: VehicleProfileStore;
  /** The profile to edit, or null for a new one. */
  editing: VehicleProfile | null;
  speakers: readonly ProfileSpeaker[];
  newId: () => string;
  onSaved(profile: VehicleProfile): void;
}

export function VehicleEditor({ store, editing, speakers, newId, onSaved }: VehicleEditorProps) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<VehicleProfile>(() => editing ?? newVehicleProfile(newId()));
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const workshop = draft.workshop;
  const setWorkshop = (patch: Partial<VehicleProfile['workshop']>) =>
    setDraft({ ...draft, workshop: { ...workshop, ...patch } });
  const choosePreset = (id: string) => {
    const preset = BRAND_PRESETS.find((p) => p.id === id);
    if (!preset) {
      setDraft({ ...draft, brandPresetId: null });
      setNotice(null);
      return;
    }
    const made = profileFromPreset(draft.id, preset, speakers, draft.name || preset.brand);
    setDraft({ ...made, measurementRefs: draft.measurementRefs, learnedChoices: draft.learnedChoices });
    setNotice(t('rtaSuite.vehicle.presetLoaded', { name: presetName(preset.id) }));
  };
  const save = () => {
    if (!draft.name.trim()) {
      setError(t('rtaSuite.vehicle.needName'));
      return;
    }
    let profile: VehicleProfile;
    try {
      profile = store.saveVehicleProfile({ ...draft, name: draft.name.trim() });
      store.setActiveVehicleProfile(profile.id);
    } catch (e) {
      setError(t('rtaSuite.vehicle.saveFailed', { error: describeError(e) }));
      return;
    }
    onSaved(profile);
  };
  const presetName = (id: string) => t(`rtaSuite.vehicle.brandPreset.${id}.name`);
  const sizeText = (size: string) => t(`rtaSuite.driverSize.${size}`, { defaultValue: size });
  const chosen = BRAND_PRESETS.find((p) => p.id === draft.brandPresetId);
  const sizes = Object.entries(draft.driverSizesByChannel);
  return (
    <form
      className="zuno-hub-vehicle"
      data-testid="vehicle-editor"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <label>
        {t('rtaSuite.vehicle.name')}
        <input
          data-testid="vehicle-name"
          placeholder={t('rtaSuite.vehicle.namePlaceholder')}
          value={draft.name}
          onChange={(e) => {
            setError(null);
            setDraft({ ...draft, name: e.target.value });
          }}
        />
      </label>
      <label>
        {t('rtaSuite.vehicle.brandPresets')}
        <select
          data-testid="vehicle-preset"
          value={draft.brandPresetId ?? ''}
          onChange={(e) => choosePreset(e.target.value)}
        >
          <option value="">{t('app.rtaSuite.hub.vehicle.noPreset')}</option>
          {BRAND_PRESETS.map((p) => (
            <option key={p.id} value={p.id} title={t(`rtaSuite.vehicle.brandPreset.${p.id}.summary`)}>
              {presetName(p.id)} · {sizeText(p.sizes.woofer)} / {sizeText(p.sizes.midrange)} /{' '}
              {sizeText(p.sizes.tweeter)}
            </option>
          ))}
        </select>
      </label>
      <p className="zuno-hub-muted" data-testid="vehicle-preset-hint">
        {chosen ? t(`rtaSuite.vehicle.brandPreset.${chosen.id}.summary`) : t('rtaSuite.vehicle.brandPresetsHint')}
      </p>
      {notice && (
        <p role="status" className="zuno-hub-muted" data-testid="vehicle-notice">
          {notice}
        </p>
      )}
      <label>
        {t('rtaSuite.vehicle.eqMethod')}
        <select
          value={workshop.eqStrategy}
          onChange={(e) => setWorkshop({ eqStrategy: e.target.value === 'flank' ? 'flank' : 'driver' })}
        >
          <option value="driver">{t('rtaSuite.vehicle.eqDriver')}</option>
          <option value="flank">{t('rtaSuite.vehicle.eqFlank')}</option>
        </select>
      </label>
      {WORKSHOP_SWITCHES.map(([field, key]) => (
        <label key={field} className="zuno-hub-check">
          <input
            type="checkbox"
            checked={workshop[field]}
            onChange={(e) => setWorkshop({ [field]: e.target.checked })}
          />
          {t(key)}
        </label>
      ))}
      {sizes.length > 0 && (
        <p className="zuno-hub-muted">
          {t('app.rtaSuite.hub.vehicle.sizes')}: {sizes.map(([o, s]) => `OUT ${Number(o) + 1} ${s}`).join(' · ')}
        </p>
      )}
      {error && (
        <p role="alert" className="zuno-hub-error">
          {error}
        </p>
      )}
      <button type="submit" data-testid="vehicle-save">
        {t('rtaSuite.vehicle.save')}
      </button>
    </form>
  );
}
