/** The QZ family's routes: index and "app" → the app page; "eq" and "mixer" → the generic pages; anything else → "app". */
import { Navigate, Route, Routes } from 'react-router-dom';
import { EqPage } from '@/pages/EqPage';
import { MixerPage } from '@/pages/MixerPage';
import { QzAppPage } from './QzAppPage';

export function QzRoutes() {
  return (
    <Routes>
      <Route index element={<Navigate to="app" replace />} />
      <Route path="app" element={<QzAppPage />} />
      <Route path="eq" element={<EqPage />} />
      <Route path="mixer" element={<MixerPage />} />
      <Route path="*" element={<Navigate to="app" replace />} />
    </Routes>
  );
}

export default QzRoutes;
