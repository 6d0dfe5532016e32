/**
 * The compact Morvik app: its own route table with a hub instead of the tab
 * bar; the generic launcher and the reduced form of the connect page are
 * placed in it.
 */
import type { ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, Route, Routes } from 'react-router-dom';
import { Splash, useCompactUi } from '@/compact';
import type { CompactConnectVariant, CompactFamilyAppProps } from '@/sessions';
import AdvancedTuningPage from './AdvancedTuningPage';
import HubPage from './HubPage';
import InputLevelPage from './InputLevelPage';
import InputMixPage from './InputMixPage';
import InputSelectPage from './InputSelectPage';
import McuUpdatePage from './McuUpdatePage';
import MemoryBanksPage from './MemoryBanksPage';
import PartMemoriesPage from './PartMemoriesPage';
import PreferencesPage from './PreferencesPage';
import RtaPage from './RtaPage';
import SpeakerPlacementPage from './SpeakerPlacementPage';
import './morvikCompact.css';

export const MORVIK_SPLASH_MS = 1500;

/** The pages of the app by route. */
export const MORVIK_PAGES: ReadonlyArray<readonly [string, ComponentType]> = [
  ['/home', HubPage],
  ['/input-level', InputLevelPage],
  ['/output-setting', SpeakerPlacementPage],
  ['/input-setting', InputMixPage],
  ['/input-select', InputSelectPage],
  ['/advance-tuning', AdvancedTuningPage],
  ['/rta', RtaPage],
  ['/preferences', PreferencesPage],
  ['/manager-preset', MemoryBanksPage],
  ['/mp', PartMemoriesPage],
  ['/mcu-update', McuUpdatePage],
];

/** Routes kept from older links, and where they lead now (the address is replaced). */
export const MORVIK_REDIRECTS: ReadonlyArray<readonly [string, string]> = [
  ['/led1', '/preferences'],
  ['/led2', '/preferences'],
  ['/spdif', '/preferences'],
  ['/input-tuning', '/input-level'],
  ['/output-select', '/output-setting'],
  ['/routing', '/input-setting'],
  ['/mp-old', '/manager-preset'],
  ['/wizard', '/home'],
];

/** The app's reduced connect page: three families with their links, Morvik first choice, a 10 s scan. */
export const MORVIK_CONNECT: CompactConnectVariant = {
  families: [
    { slug: 'qz', hintKey: 'app.mobile.morvik.connect.hintQz' },
    { slug: 'dravo', hintKey: 'mobile.connect.usbOnly' },
    { slug: 'morvik', hintKey: 'app.mobile.morvik.connect.hintMorvik' },
  ],
  defaultFamily: 'morvik',
  scanLimitMs: 10_000,
};

function MorvikSplash() {
  const { t } = useTranslation();
  const { connection } = useCompactUi();
  return (
    <Splash
      title={t('app.mobile.morvik.splash')}
      line="Morvik"
      to={connection === 'connected' ? '/home' : '/launcher'}
      ms={MORVIK_SPLASH_MS}
    />
  );
}

export default function MorvikCompactApp({ launcher: Launcher, connect: Connect }: CompactFamilyAppProps) {
  return (
    <Routes>
      <Route path="/" element={<MorvikSplash />} />
      <Route path="/launcher" element={Launcher ? <Launcher /> : <Navigate to="/" replace />} />
      <Route path="/connect" element={Connect ? <Connect variant={MORVIK_CONNECT} /> : <Navigate to="/" replace />} />
      {MORVIK_PAGES.map(([path, Page]) => (
        <Route key={path} path={path} element={<Page />} />
      ))}
      {MORVIK_REDIRECTS.map(([path, to]) => (
        <Route key={path} path={path} element={<Navigate to={to} replace />} />
      ))}
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
