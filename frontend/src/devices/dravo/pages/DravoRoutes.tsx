/** The Dravo family's routes: "app" → the Dravo shell; "eq" and "mixer" → the generic pages; anything else → "app". */
import { DeviceFamily } from '@/catalog';
import { useMemo } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { EqPage } from '@/pages/EqPage';
import { MixerPage } from '@/pages/MixerPage';
import { useFamilyEngine } from '@/sessions';
import { saveFileBytes } from '@/platform';
import type { DravoDSP } from '../engine/engine';
import { dravoPresetStore } from '../presets/presetStore';
import { createDeviceBackup } from '../presets/slotBackup';
import { DravoShell, type SaveBytes } from './DravoShell';

/** Saves through the platform's one file-save entry; a dialog the user cancels saves nothing. */
export const saveBytes: SaveBytes = async (data, suggestedName, filter) => {
  await saveFileBytes(data, { defaultPath: suggestedName, filters: [filter] });
};

export function DravoApp() {
  const engine = useFamilyEngine(DeviceFamily.Dravo) as DravoDSP;
  const presetStore = dravoPresetStore(engine);
  const backup = useMemo(() => createDeviceBackup(engine, presetStore), [engine, presetStore]);
  return <DravoShell engine={engine} presetStore={presetStore} backup={backup} saveBytes={saveBytes} />;
}

export function DravoRoutes() {
  return (
    <Routes>
      <Route index element={<Navigate to="app" replace />} />
      <Route path="app" element={<DravoApp />} />
      <Route path="eq" element={<EqPage />} />
      <Route path="mixer" element={<MixerPage />} />
      <Route path="*" element={<Navigate to="app" replace />} />
    </Routes>
  );
}

export default DravoRoutes;
