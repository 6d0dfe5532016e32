/** The RTA page's VEHICLE tab: the selected vehicle profile for editing (or a new one), from the hub's profile list. */
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { createVehicleProfileStore, type VehicleProfileStore } from '@/measurement';
import { useOutputSpeakers } from '../workspace/useOutputSpeakers';
import { VehicleEditor } from './VehicleEditor';
import './hub.css';

let shared: VehicleProfileStore | null = null;
/** The vehicle profiles of this computer, one list for the hub and the VEHICLE tab. */
export const hubVehicleStore = (): VehicleProfileStore => (shared ??= createVehicleProfileStore());

export function VehicleProfilePage({ store = hubVehicleStore() }: { store?: VehicleProfileStore }) {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const selected = state.profiles.find((p) => p.id === state.activeProfileId) ?? null;
  const { speakers } = useOutputSpeakers();
  const [saves, setSaves] = useState(0);
  const { t } = useTranslation();
  return (
    <div className="zuno-hub" data-testid="vehicle-profile-page">
      {saves > 0 && (
        <p role="status" className="zuno-hub-muted" data-testid="vehicle-saved">
          {t('rtaSuite.vehicle.saved')}
        </p>
      )}
      <VehicleEditor
        key={`${selected?.id ?? 'new'}-${saves}`}
        store={store}
        editing={selected}
        speakers={speakers.map((s) => ({ outputIndexes: [s.outputIndex], speakerType: s.speakerType ?? '' }))}
        newId={() => `vehicle-${Date.now()}-${Math.floor(Math.random() * 1e6)}`}
        onSaved={() => setSaves(saves + 1)}
      />
    </div>
  );
}
