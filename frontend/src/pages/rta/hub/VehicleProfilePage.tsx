/**
 * The RTA page's VEHICLE tab: the vehicles of this computer (select one, or
 * start a new one) and the editor of the selected vehicle, from the hub's
 * profile list.
 */
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { createVehicleProfileStore, type VehicleProfileStore } from '@/measurement';
import { useOutputSpeakers } from '../workspace/useOutputSpeakers';
import { VehicleEditor } from './VehicleEditor';
import './hub.css';

let shared: VehicleProfileStore | null = null;
/** The vehicle profiles of this computer, one list for the hub and the VEHICLE tab. */
export const hubVehicleStore = (): VehicleProfileStore => (shared ??= createVehicleProfileStore());

export interface VehicleProfilePageProps {
  store?: VehicleProfileStore;
  /** Opens the tuning (shown after a save). */
  onContinue?: () => void;
}

export function VehicleProfilePage({ store = hubVehicleStore(), onContinue }: VehicleProfilePageProps) {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const [creating, setCreating] = useState(false);
  const selected = creating ? null : (state.profiles.find((p) => p.id === state.activeProfileId) ?? null);
  const { speakers, outputCount } = useOutputSpeakers();
  const [notice, setNotice] = useState<{ key: 'saved' | 'deleted'; n: number } | null>(null);
  const { t } = useTranslation();
  const choose = (id: string) => {
    setCreating(false);
    setNotice(null);
    store.setActiveVehicleProfile(id);
  };
  return (
    <div className="zuno-hub" data-testid="vehicle-profile-page">
      <header className="zuno-hub__head">
        <div>
          <span className="zuno-hub-eyebrow">{t('rtaSuite.vehicle.eyebrow')}</span>
          <h2>{t('rtaSuite.vehicle.setupTitle')}</h2>
          <p className="zuno-hub-muted">{t('rtaSuite.vehicle.intro')}</p>
        </div>
      </header>
      <section className="zuno-hub-card" aria-label={t('rtaSuite.vehicle.fleetLabel')} data-testid="vehicle-fleet">
        <h3>{t('rtaSuite.vehicle.yourCars')}</h3>
        {state.profiles.length === 0 ? (
          <p className="zuno-hub-muted">{t('rtaSuite.vehicle.emptyFleet')}</p>
        ) : (
          <ul className="zuno-hub-vehicle__fleet">
            {state.profiles.map((p) => {
              const active = !creating && p.id === state.activeProfileId;
              return (
                <li key={p.id}>
                  <button
                    type="button"
                    data-testid={`vehicle-fleet-${p.id}`}
                    aria-pressed={active}
                    onClick={() => choose(p.id)}
                  >
                    <span className="zuno-hub-strong">{p.name}</span>{' '}
                    <small>{t('rtaSuite.vehicle.measurementCount', { count: p.measurementRefs.length })}</small>
                    {p.id === state.activeProfileId && (
                      <span className="zuno-hub-tag">{t('rtaSuite.vehicle.active')}</span>
                    )}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <button
          type="button"
          data-testid="vehicle-new"
          disabled={creating}
          onClick={() => {
            setCreating(true);
            setNotice(null);
          }}
        >
          {t('rtaSuite.vehicle.new')}
        </button>
      </section>
      {notice && (
        <p role="status" className="zuno-hub-muted" data-testid={`vehicle-${notice.key}`}>
          {t(`rtaSuite.vehicle.${notice.key}`)}
          {notice.key === 'saved' && onContinue && (
            <>
              {' '}
              <button type="button" data-testid="vehicle-continue" onClick={onContinue}>
                {t('rtaSuite.vehicle.toMeasurement')}
              </button>
            </>
          )}
        </p>
      )}
      <VehicleEditor
        key={`${selected?.id ?? 'new'}-${notice?.n ?? 0}`}
        store={store}
        editing={selected}
        connected={outputCount > 0}
        speakers={speakers.map((s) => ({
          outputIndexes: [s.outputIndex],
          speakerType: s.speakerType ?? '',
          label: s.label,
        }))}
        newId={() => `vehicle-${Date.now()}-${Math.floor(Math.random() * 1e6)}`}
        onSaved={(p) => {
          setCreating(false);
          store.setActiveVehicleProfile(p.id);
          setNotice({ key: 'saved', n: (notice?.n ?? 0) + 1 });
        }}
        onDeleted={() => {
          setCreating(false);
          setNotice({ key: 'deleted', n: (notice?.n ?? 0) + 1 });
        }}
      />
    </div>
  );
}
