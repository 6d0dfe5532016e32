/** The launcher settings; every change is written at once. */
import { useTranslation } from 'react-i18next';
import { DisplaySettings, Modal } from '@/ui';
import { updateLauncherSettings, useLauncherSettings } from './settings';

export function LauncherSettingsDialog({ windowed, onClose }: { windowed: boolean; onClose(): void }) {
  const { t } = useTranslation();
  const settings = useLauncherSettings();
  return (
    <Modal
      kicker="ZUNO"
      title={t('launcher.settings.title')}
      closeLabel={t('launcher.settings.close')}
      onClose={onClose}
    >
      {windowed && (
        <label className="zuno-switch">
          <input
            type="checkbox"
            checked={settings.hideLauncherOnOpen}
            onChange={(e) => updateLauncherSettings({ hideLauncherOnOpen: e.target.checked })}
          />
          <span>
            <strong>{t('launcher.settings.hideOnOpen')}</strong>
            <small>{t('launcher.settings.hideOnOpenHint')}</small>
          </span>
        </label>
      )}
      <label className="zuno-switch">
        <input
          type="checkbox"
          checked={settings.autoConnect}
          onChange={(e) => updateLauncherSettings({ autoConnect: e.target.checked })}
        />
        <span>
          <strong>{t('launcher.settings.autoConnect')}</strong>
          <small>{t('launcher.settings.autoConnectHint')}</small>
        </span>
      </label>
      <fieldset className="zuno-radio-group" role="radiogroup">
        <legend>{t('launcher.settings.preferred')}</legend>
        {(['usb', 'bluetooth'] as const).map((value) => (
          <label key={value}>
            <input
              type="radio"
              name="preferred-transport"
              checked={settings.preferredTransport === value}
              onChange={() => updateLauncherSettings({ preferredTransport: value })}
            />
            {t(value === 'usb' ? 'launcher.settings.preferUsb' : 'launcher.settings.preferBt')}
          </label>
        ))}
        <small>{t('launcher.settings.preferredHint')}</small>
      </fieldset>
      <fieldset className="zuno-radio-group">
        <legend>{t('app.launcher.settings.display')}</legend>
        <DisplaySettings />
      </fieldset>
    </Modal>
  );
}
