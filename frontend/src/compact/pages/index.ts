/**
 * The compact pages of each area, gathered for the route table: every area's
 * module (compact/pages/<area>/) exports its page components and they are
 * listed here under their route names (see `CompactPageSet`).
 */
import type { CompactPageSet } from '@/compact/routes/pageSet';
import { InputPage } from './input/InputPage';
import { OutputPage } from './output/OutputPage';
import { PreferencesPage } from './preferences/PreferencesPage';
import { PresetManagerPage } from './presets/PresetManagerPage';
import { RtaPage } from './rta/RtaPage';
import { RoutingPage } from './routing/RoutingPage';
import { GroupColorsPage } from './groupColors/GroupColorsPage';
import { ChainPage } from './chain/ChainPage';
import { familyPage } from './family/familyPage';
import { McuUpdatePage } from './mcu/McuUpdatePage';
import './pages.css';

export { AutosaveEffect } from './presets/AutosaveEffect';
export { usePresetDirty } from './shared/chainWide';

export const compactPages: CompactPageSet = {
  input: InputPage,
  output: OutputPage,
  presets: PresetManagerPage,
  preferences: PreferencesPage,
  rta: RtaPage,
  routing: RoutingPage,
  led: GroupColorsPage,
  chain: ChainPage,
  sourceDetect: familyPage('sourceDetect'),
  bluetooth: familyPage('bluetooth'),
  wizard: familyPage('wizard'),
  remote: familyPage('remote'),
  displayUpdate: familyPage('displayUpdate'),
  debugLog: familyPage('debugLog'),
  mcuUpdate: McuUpdatePage,
};

/** Whether an area's page is built into this application (a link to a missing page is not shown). */
export const hasCompactPage = (name: keyof CompactPageSet): boolean => !!compactPages[name];
