/**
 * The compact firmware update page. The update runs over the phone's USB-C
 * port and so needs the Android shell's USB serial plug-in and its storage;
 * there the family that flashes over USB brings its page. On any other
 * platform the page says so and offers the way back (the launcher when it
 * was opened from there, else the preferences).
 */
import { lazy, Suspense, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { Button, Section } from '@/compact/controls/buttons';
import { nativePlatform, pluginAvailability, usbCapablePlatform } from '@/compact/native/plugins';
import { getFamilyPlugins } from '@/sessions';

export function McuUpdatePage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { search } = useLocation();
  const back = new URLSearchParams(search).get('from') === 'launcher' ? '/launcher' : '/preferences';
  const platform = nativePlatform();
  const usb = usbCapablePlatform();
  const storage = pluginAvailability('Preferences').available;
  const load = usb && storage ? getFamilyPlugins().find((p) => p.compact?.pages?.usbFirmwareUpdate) : undefined;
  const loader = load?.compact?.pages?.usbFirmwareUpdate;
  const Page = useMemo(() => (loader ? lazy(loader) : null), [loader]);
  if (Page) {
    return (
      <Suspense fallback={null}>
        <Page />
      </Suspense>
    );
  }
  return (
    <PageFrame nav={<NavBar title={t('mobile.mcu.title')} />} className="page-mcu-update">
      <div className="tab-body">
        <Section>
          <p className="note" role="status">
            {usb
              ? t('app.mobile.native.unavailable')
              : t('mobile.mcu.unsupported', { platform: t(`app.mobile.mcu.platform.${platform}`) })}
          </p>
          <Button fullWidth onClick={() => navigate(back)}>
            {t('app.mobile.mcu.back')}
          </Button>
        </Section>
      </div>
    </PageFrame>
  );
}
