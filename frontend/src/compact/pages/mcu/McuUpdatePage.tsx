/**
 * The compact firmware update page. The update runs over the phone's USB-C
 * port and so needs the Android shell's USB serial plug-in; on any other
 * platform the page says so and offers the way back (the launcher when it
 * was opened from there, else the preferences).
 */
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { Button, Section } from '@/compact/controls/buttons';
import { nativePlatform, usbCapablePlatform } from '@/compact/native/plugins';

export function McuUpdatePage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { search } = useLocation();
  const back = new URLSearchParams(search).get('from') === 'launcher' ? '/launcher' : '/preferences';
  const platform = nativePlatform();
  return (
    <PageFrame nav={<NavBar title={t('mobile.mcu.title')} />} className="page-mcu-update">
      <div className="tab-body">
        <Section>
          <p className="note" role="status">
            {usbCapablePlatform()
              ? t('mobile.native.unavailable')
              : t('mobile.mcu.androidOnly', { platform: t(`mobile.mcu.platform.${platform}`) })}
          </p>
          <Button fullWidth onClick={() => navigate(back)}>
            {t('mobile.mcu.back')}
          </Button>
        </Section>
      </div>
    </PageFrame>
  );
}
