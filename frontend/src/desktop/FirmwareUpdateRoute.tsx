/**
 * "/update": the firmware update page of the device family in use, as the
 * family registers it. The family comes from the query key `family` (its
 * slug), else the first family that has an update page; a family without one
 * gets a notice with the way back.
 */
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { findFamilyPluginBySlug, getFamilyPlugins, type FamilyPlugin } from '@/sessions/familyPlugins';
import { PageLoading } from '@/ui/PageLoading';
import { useBackToDevicePages } from './session/leaveSession';

const pages = new WeakMap<() => Promise<{ default: ComponentType }>, LazyExoticComponent<ComponentType>>();

/** The plugin whose update page the route shows: the named family, else the first with one. */
export function updateFamilyOf(slug: string | null): FamilyPlugin | null {
  if (slug) return findFamilyPluginBySlug(slug);
  return getFamilyPlugins().find((p) => p.firmwareUpdatePage) ?? null;
}

export function FirmwareUpdateRoute() {
  const { t } = useTranslation();
  const back = useBackToDevicePages();
  const [query] = useSearchParams();
  const load = updateFamilyOf(query.get('family'))?.firmwareUpdatePage;
  if (!load) {
    return (
      <div className="zuno-pending" role="status">
        <span>{t('firmware.title')}</span>
        <h1>{t('firmware.unavailable')}</h1>
        <p>{t('firmware.unavailableText')}</p>
        <button type="button" onClick={back}>
          {t('firmware.back')}
        </button>
      </div>
    );
  }
  let Page = pages.get(load);
  if (!Page) {
    Page = lazy(load);
    pages.set(load, Page);
  }
  return (
    <Suspense fallback={<PageLoading />}>
      <Page />
    </Suspense>
  );
}
