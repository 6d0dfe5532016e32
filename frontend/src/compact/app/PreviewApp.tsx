/**
 * The compact UI of a family that has only a preview here: a splash, the
 * device card with its capabilities, the preferences, and for every page
 * not yet built a note that the desktop application drives it.
 */
import { useTranslation } from 'react-i18next';
import { Navigate, Route, Routes, useNavigate } from 'react-router-dom';
import type { FamilyPlugin } from '@/sessions';
import { useEndpoint, useEngineEvents } from '@/sessions';
import { Button, KeyValueList, Panel, Section } from '@/compact/controls/buttons';
import { BackButton, NavBar } from '@/compact/frame/NavBar';
import { Splash } from '@/compact/start/SplashPage';
import { PageFrame } from '@/compact/frame/PageFrame';
import { LanguageButtons, ThemeTiles } from '@/compact/start/settingsParts';
import { useCompactUi } from '@/compact/state/uiStore';
import { compactTransport } from '@/compact/transport/compactTransport';
import type { CompactPageSet } from '@/compact/routes/pageSet';

export const PREVIEW_SPLASH_MS = 1200;

type Preview = NonNullable<NonNullable<FamilyPlugin['compact']>['preview']>;

/** The pages still missing, by route, with the key of their name (in the family's group, or a full key). */
export const PREVIEW_MISSING_PAGES: ReadonlyArray<readonly [string, string]> = [
  ['/input-tuning', 'inputTuning'],
  ['/input-select', 'inputSelect'],
  ['/input-setting', 'inputSetting'],
  ['/output-setting', 'outputSetting'],
  ['/output-select', 'outputSelect'],
  ['/routing', 'routing'],
  ['/manager-preset', 'managerPreset'],
  ['/rta', 'rta'],
  ['/bt', 'bluetooth'],
  ['/spdif', 'mobile.spdif.title'],
  ['/led1', 'leds'],
  ['/wizard', 'wizard'],
  ['/mcu-update', 'firmware'],
];

const nameKey = (preview: Preview, name: string) => (name.includes('.') ? name : `${preview.pageNameGroup}.${name}`);

function PreviewSplash({ preview }: { preview: Preview }) {
  const { t } = useTranslation();
  return <Splash title={t(preview.titleKey)} line={t('mobile.splash.preview')} to="/home" ms={PREVIEW_SPLASH_MS} />;
}

function PreviewHome({ plugin, preview }: { plugin: FamilyPlugin; preview: Preview }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { connection } = useCompactUi();
  const endpoint = useEndpoint();
  useEngineEvents(endpoint.engine, ['stateLoaded', 'connected']);
  const engine = endpoint.engine;
  const evidence = engine ? plugin.engine.featureEvidence?.(engine) : null;
  const caps = engine ? plugin.engine.capabilities?.(engine) : null;
  const connected = connection === 'connected';
  const count = (n: number | undefined) => (n ? String(n) : '—');
  return (
    <PageFrame nav={<NavBar title={t(preview.titleKey)} />} hideMaster>
      <Section title={t('mobile.home.deviceCard')}>
        <Panel>
          <KeyValueList
            rows={[
              { key: 'family', label: t('mobile.connect.family'), value: plugin.descriptor.name.toUpperCase() },
              {
                key: 'model',
                label: t('app.mobile.preview.model'),
                value: endpoint.displayName || plugin.descriptor.productName,
              },
              { key: 'fw', label: t('mobile.home.status.firmware'), value: evidence?.firmwareVersion || '—' },
              {
                key: 'state',
                label: t('mobile.connect.state'),
                value: connected ? t('mobile.home.status.connected') : t('app.mobile.preview.disconnected'),
              },
            ]}
          />
        </Panel>
      </Section>
      <Section title={t(preview.texts.capabilities)}>
        <Panel>
          <KeyValueList
            rows={[
              { key: 'out', label: t(preview.texts.outputChannels), value: count(caps?.outputChannels) },
              { key: 'ain', label: t(preview.texts.analogInputs), value: count(caps?.analogInputs) },
              { key: 'din', label: t(preview.texts.digitalInputs), value: count(caps?.digitalInputs) },
              { key: 'bq', label: t(preview.texts.biquadsPerOutput), value: count(caps?.biquadsPerOutput) },
            ]}
          />
        </Panel>
      </Section>
      <p className="note">{t(preview.texts.homeNote)}</p>
      <Button variant="primary" fullWidth onClick={() => navigate('/preferences')}>
        {t('mobile.nav.preferences')}
      </Button>
    </PageFrame>
  );
}

function PreviewPreferences({ preview }: { preview: Preview }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const disconnect = async () => {
    await compactTransport()
      .disconnect()
      .catch((error: unknown) => console.warn('[mobile] disconnect failed:', error));
    navigate('/connect', { replace: true });
  };
  return (
    <PageFrame nav={<NavBar title={t('mobile.nav.preferences')} left={<BackButton to="/home" />} />} hideMaster>
      <Section title={t('mobile.prefs.theme')}>
        <ThemeTiles />
      </Section>
      <Section title={t('mobile.prefs.language')}>
        <LanguageButtons />
      </Section>
      <Button variant="ghost" fullWidth onClick={() => void disconnect()}>
        {t('mobile.connect.disconnect')}
      </Button>
      <p className="note">{t(preview.texts.aboutNote)}</p>
    </PageFrame>
  );
}

function MissingPage({ preview, name }: { preview: Preview; name: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const title = t(nameKey(preview, name)).toUpperCase();
  return (
    <PageFrame nav={<NavBar title={title} left={<BackButton to="/home" />} />} hideMaster>
      <Panel>
        <p>{t(preview.pageNoteKey)}</p>
        <Button variant="primary" onClick={() => navigate('/home')}>
          {t(preview.texts.backToHome)}
        </Button>
      </Panel>
    </PageFrame>
  );
}

export function PreviewApp({ plugin, pages }: { plugin: FamilyPlugin; pages: CompactPageSet }) {
  const preview = plugin.compact!.preview!;
  const Connect = pages.connect;
  return (
    <Routes>
      <Route path="/" element={<PreviewSplash preview={preview} />} />
      <Route path="/home" element={<PreviewHome plugin={plugin} preview={preview} />} />
      <Route path="/launcher" element={<Navigate to="/home" replace />} />
      <Route path="/connect" element={Connect ? <Connect /> : <Navigate to="/home" replace />} />
      <Route path="/preferences" element={<PreviewPreferences preview={preview} />} />
      {PREVIEW_MISSING_PAGES.map(([path, name]) => (
        <Route key={path} path={path} element={<MissingPage preview={preview} name={name} />} />
      ))}
      <Route path="*" element={<Navigate to="/home" replace />} />
    </Routes>
  );
}
