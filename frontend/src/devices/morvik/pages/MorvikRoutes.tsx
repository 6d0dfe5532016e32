/** The Morvik family's routes: "app" → the app page; "eq" and "mixer" → the generic pages; anything else → "app". */
import { Navigate, Route, Routes } from 'react-router-dom';
import { EqPage } from '@/pages/EqPage';
import { MixerPage } from '@/pages/MixerPage';
import { MorvikAppPage } from './MorvikAppPage';

export function MorvikRoutes() {
  return (
    <Routes>
      <Route index element={<Navigate to="app" replace />} />
      <Route path="app" element={<MorvikAppPage />} />
      <Route path="eq" element={<EqPage />} />
      <Route path="mixer" element={<MixerPage />} />
      <Route path="*" element={<Navigate to="app" replace />} />
    </Routes>
  );
}

export default MorvikRoutes;
