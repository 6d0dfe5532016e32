/**
 * The MCU update of the compact Morvik app: the family's update page (image
 * choice, release check, confirmation, 128-byte transfer and the LED and
 * remote-control restore) inside the compact frame.
 */
import { useTranslation } from 'react-i18next';
import { BackButton, NavBar, PageFrame } from '@/compact';
import { DeviceFamily } from '@/catalog';
import { useFamilyEngine } from '@/sessions';
import MorvikMcuUpdatePage from '../firmware/MorvikMcuUpdatePage';
import type { MorvikDSP } from '../engine/morvikDsp';

export default function McuUpdatePage() {
  const { t } = useTranslation();
  const engine = useFamilyEngine(DeviceFamily.Morvik) as MorvikDSP | null;
  return (
    <PageFrame nav={<NavBar title={t('mobile.morvik.mcu.title')} left={<BackButton to="/preferences" />} />} hideMaster>
      {engine ? (
        <MorvikMcuUpdatePage engine={engine} />
      ) : (
        <p className="empty-note">{t('mobile.morvik.notConnected')}</p>
      )}
    </PageFrame>
  );
}
