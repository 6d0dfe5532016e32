/**
 * The Morvik page shell: the family menu, the top row with the memory banks
 * and share-file buttons, and the page of the chosen entry. Opens on the
 * output page.
 */
import { lazy, Suspense, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MorvikDSP } from '../engine/morvikDsp';
import { createMorvikPresetStore, type MorvikPresetStore } from '../plugin/presetStore';
import { InputPage, OutputPage, RoutingPage } from './ChannelPages';
import { PresetBar } from './PresetBar';
import { RtaPane } from './RtaPane';
import { SettingsPage } from './SettingsPage';
import './morvik.css';

const SpeakerAssignPane = lazy(() => import('./SpeakerAssignPane').then((m) => ({ default: m.SpeakerAssignPane })));

export const MORVIK_MENU = ['input', 'output', 'morvik-speaker', 'routing', 'rta', 'settings'] as const;
export type MorvikMenuEntry = (typeof MORVIK_MENU)[number];

const MENU_KEY: Record<MorvikMenuEntry, string> = {
  input: 'morvik.menu.input',
  output: 'morvik.menu.output',
  'morvik-speaker': 'morvik.menu.speaker',
  routing: 'morvik.menu.routing',
  rta: 'morvik.menu.rta',
  settings: 'morvik.menu.settings',
};

export interface MorvikShellProps {
  engine: MorvikDSP;
  presetStore?: MorvikPresetStore;
  initialPage?: MorvikMenuEntry;
}

export function MorvikShell({ engine, presetStore, initialPage = 'output' }: MorvikShellProps) {
  const { t } = useTranslation();
  const [page, setPage] = useState<MorvikMenuEntry>(initialPage);
  const store = useMemo(() => presetStore ?? createMorvikPresetStore(engine), [engine, presetStore]);
  return (
    <div className="zuno-morvik-shell">
      <header className="zuno-morvik-top">
        <PresetBar store={store} />
      </header>
      <nav className="zuno-morvik-menu">
        {MORVIK_MENU.map((entry) => (
          <button key={entry} type="button" aria-current={entry === page ? 'page' : undefined} onClick={() => setPage(entry)}>
            {t(MENU_KEY[entry])}
          </button>
        ))}
      </nav>
      <main className="zuno-morvik-page">
        {page === 'input' && <InputPage engine={engine} />}
        {page === 'output' && <OutputPage engine={engine} />}
        {page === 'morvik-speaker' && (
          <Suspense fallback={null}>
            <SpeakerAssignPane engine={engine} />
          </Suspense>
        )}
        {page === 'routing' && <RoutingPage engine={engine} />}
        {page === 'rta' && <RtaPane engine={engine} />}
        {page === 'settings' && <SettingsPage engine={engine} />}
      </main>
    </div>
  );
}

export default MorvikShell;
