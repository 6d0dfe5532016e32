/** The start pages of the compact UI: splash, launcher, manual connect and home. */
import type { CompactPageSet } from '@/compact/routes/pageSet';
import ConnectPage from './ConnectPage';
import HomePage from './HomePage';
import LauncherPage from './LauncherPage';
import SplashPage from './SplashPage';

export const START_PAGES: CompactPageSet = {
  splash: SplashPage,
  launcher: LauncherPage,
  connect: ConnectPage,
  home: HomePage,
};

export { hiddenGroups, HIDDEN_GROUPS_KEY } from './hiddenGroups';
export { readLauncherSettings, writeLauncherSettings, LAUNCHER_SETTINGS_KEY } from './launcherModel';
