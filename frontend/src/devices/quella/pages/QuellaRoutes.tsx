/** The Quella family's routes: "app" → the Quella shell; "eq" and "mixer" → the generic pages; anything else → "app". */
import { Navigate, Route, Routes } from 'react-router-dom';
import { EqPage } from '@/pages/EqPage';
import { MixerPage } from '@/pages/MixerPage';
import { QuellaShell } from './QuellaShell';

export function QuellaRoutes() {
  return (
    <Routes>
      <Route index element={<Navigate to="app" replace />} />
      <Route path="app" element={<QuellaShell />} />
      <Route path="eq" element={<EqPage />} />
      <Route path="mixer" element={<MixerPage />} />
      <Route path="*" element={<Navigate to="app" replace />} />
    </Routes>
  );
}

export default QuellaRoutes;
