/**
 * "/update": the firmware update page of the device family in use, as the
 * family registers it. The family comes from the query key `family` (its
 * slug); a request from the device probe (keys `reason`, `model`, `remote`)
 * is for the first family that has an update page; opened without either,
 * the user picks the kind of device among the families that have one. A
 * family without an update page gets a notice with the way back.
 */
import { Suspense } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { familyName, findFamilyPluginBySlug, getFamilyPlugins, type FamilyPlugin, type PageLoader } from '@/sessions';
import { PageLoading } from '@/ui';
import { useBackToDevicePages } from './session/leaveSession';
import { lazyPage } from './lazyPage';

/** The families whose devices this application updates. */
export const updatableFamilies = (): FamilyPlugin[] => getFamilyPlugins().filter((p) => p.firmware?.updatePage);

/**
 * The plugin whose update page the route shows: the named family; for a
 * probe's request the first with an update page; `'choose'` when nothing says
 * which device and more than one family has a page.
 */
export function updateFamilyOf(query: URLSearchParams): FamilyPlugin | 'choose' | null {
  const slug = query.get('family');
  if (slug) return findFamilyPluginBySlug(slug);
  const families = updatableFamilies();
  const fromProbe = ['reason', 'model', 'remote'].some((key) => query.has(key));
  if (fromProbe || families.length <= 1) return families[0] ?? null;
  return 'choose';
}

function ChooseUpdateFamily({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation();
  const [, setQuery] = useSearchParams();
  return (
    <div className="zuno-pending zuno-update-choice" role="group" aria-label={t('app.firmware.chooseDevice')}>
      <span>{t('firmware.title')}</span>
      <h1>{t('app.firmware.chooseDevice')}</h1>
      <p>{t('app.firmware.chooseDeviceText')}</p>
      <div className="zuno-update-choice__families">
        {updatableFamilies().map((plugin) => (
          <button
            key={plugin.key}
            type="button"
            data-family={plugin.descriptor.slug}
            onClick={() => setQuery({ family: plugin.descriptor.slug })}
          >
            {`ZUNO ${familyName(plugin.key)}`}
          </button>
        ))}
      </div>
      <button type="button" onClick={onBack}>
        {t('firmware.back')}
      </button>
    </div>
  );
}

export function FirmwareUpdateRoute() {
  const back = useBackToDevicePages();
  const [query] = useSearchParams();
  const family = updateFamilyOf(query);
  if (family === 'choose') return <ChooseUpdateFamily onBack={back} />;
  return <FamilyPageOrNotice load={family?.firmware?.updatePage} onBack={back} />;
}

/** "/display-update": the update page of a remote panel's display, from the first family that has one. */
export function DisplayUpdateRoute() {
  const back = useBackToDevicePages();
  const load = getFamilyPlugins().find((p) => p.firmware?.displayUpdatePage)?.firmware?.displayUpdatePage;
  return <FamilyPageOrNotice load={load} onBack={back} />;
}

function FamilyPageOrNotice({ load, onBack }: { load: PageLoader | undefined; onBack: () => void }) {
  const { t } = useTranslation();
  const back = onBack;
  if (!load) {
    return (
      <div className="zuno-pending" role="status">
        <span>{t('firmware.title')}</span>
        <h1>{t('firmware.unavailable')}</h1>
        <p>{t('firmware.unavailableMsg')}</p>
        <button type="button" onClick={back}>
          {t('firmware.back')}
        </button>
      </div>
    );
  }
  const Page = lazyPage(load);
  return (
    <Suspense fallback={<PageLoading />}>
      <Page />
    </Suspense>
  );
}
