/**
 * The vehicle profile editor of the hub's Vehicle tab: name, brand preset and
 * workshop settings, the speaker assignment of the connected amplifier, the
 * workshop crossovers, the runs saved for the car, and deleting the car.
 */
import { useMemo, useState } from 'react';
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
import { draftSpeakersOf, editVehicleProfile, hasFrontAndRearSub } from './vehicleDraft';
import { MonoSubQuestion, SpeakerAssignment, VehicleMeasurements, WorkshopCrossovers } from './VehicleSections';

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
  /** Whether an amplifier with outputs is connected (its speakers are then the real ones). */
  connected?: boolean;
  onDeleted?: () => void;
}

export function VehicleEditor({
  store,
  editing,
  speakers,
  newId,
  onSaved,
  connected = true,
  onDeleted,
}: VehicleEditorProps) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<VehicleProfile>(() => editing ?? newVehicleProfile(newId()));
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [monoLater, setMonoLater] = useState(false);
  const draftSpeakers = useMemo(() => (connected ? draftSpeakersOf(speakers) : []), [connected, speakers]);
  const workshop = draft.workshop;
  // The mono switch also regroups the subwoofers, as it does in a run's draft.
  const setWorkshop = (patch: Partial<VehicleProfile['workshop']>) =>
    setDraft(editVehicleProfile(draft, draftSpeakers, (ed) => ed.updateWorkshop(patch)));
  const stored = store.getVehicleProfile(draft.id) !== null;
  const remove = () => {
    try {
      store.deleteVehicleProfile(draft.id);
    } catch (e) {
      setError(t('rtaSuite.vehicle.saveFailed', { error: describeError(e) }));
      return;
    }
    onDeleted?.();
  };
  const choosePreset = (id: string) => {
    const preset = BRAND_PRESETS.find((p) => p.id === id);
    if (!preset) {
      setDraft({ ...draft, brandPresetId: null });
      setNotice(null);
      return;
    }
    const made = profileFromPreset(draft.id, preset, connected ? speakers : [], draft.name || preset.brand);
    setDraft({
      ...made,
      preferredCrossovers: draft.preferredCrossovers,
      measurementRefs: draft.measurementRefs,
      learnedChoices: draft.learnedChoices,
    });
    const mapped = Object.keys(made.driverSizesByChannel).length > 0;
    setNotice(
      [
        t('rtaSuite.vehicle.presetLoaded', { name: presetName(preset.id) }),
        ...(mapped ? [t('rtaSuite.vehicle.presetMapped')] : []),
      ].join(' '),
    );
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
      <h3>{t('rtaSuite.vehicle.masterData')}</h3>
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
      {hasFrontAndRearSub(draftSpeakers) && !workshop.monoSubFrontRear && !monoLater && (
        <MonoSubQuestion
          draft={draft}
          speakers={draftSpeakers}
          onChange={setDraft}
          onLater={() => setMonoLater(true)}
        />
      )}
      <SpeakerAssignment draft={draft} speakers={draftSpeakers} connected={connected} onChange={setDraft} />
      {!connected && sizes.length > 0 && (
        <p className="zuno-hub-muted">
          {t('app.rtaSuite.hub.vehicle.sizes')}:{' '}
          {sizes.map(([o, s]) => `OUT ${Number(o) + 1} ${sizeText(s)}`).join(' · ')}
        </p>
      )}
      <WorkshopCrossovers draft={draft} speakers={draftSpeakers} connected={connected} onChange={setDraft} />
      <VehicleMeasurements refs={draft.measurementRefs} />
      {error && (
        <p role="alert" className="zuno-hub-error">
          {error}
        </p>
      )}
      <div className="zuno-hub-row">
        <button type="submit" data-testid="vehicle-save">
          {t('rtaSuite.vehicle.save')}
        </button>
        {stored && (
          <button type="button" data-testid="vehicle-delete" onClick={remove}>
            {t('rtaSuite.vehicle.delete')}
          </button>
        )}
      </div>
    </form>
  );
}
