/**
 * The Morvik app page inside the application frame: the family menu, the
 * memories and file manager of the top row (save, export and import run
 * with progress and cancel), the page of the chosen entry and the keyboard
 * shortcuts. Opens on the output page; a disconnect returns to the launcher.
 */
import { DeviceFamily } from '@/catalog';
import './morvik.css';
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { FamilyAppFrame } from '@/desktop';
import type { SidebarEntry } from '@/desktop';
import { CHANNEL_NAV_EVENT, SELECT_CHANNEL_EVENT } from '@/editors';
import { useFamilyEngine, usePresetStore } from '@/sessions';
import type { MorvikDSP } from '../engine/morvikDsp';
import type { MorvikPresetStore } from '../plugin/presetStore';
import { InputPage, OutputPage, RoutingPage } from './ChannelPages';
import { PresetBar, type PresetBarActions } from './PresetBar';
import { RtaPane } from './RtaPane';
import { SettingsPage } from './SettingsPage';
import { useMorvikShortcuts, type MorvikPageId } from './shortcuts';
import { withTexts } from '@/i18n';

const ModelRtaPage = lazy(withTexts(['rta'], () => import('@/pages/rta/ModelRtaPage')));
const SpeakerAssignPane = lazy(() => import('./SpeakerAssignPane').then((m) => ({ default: m.SpeakerAssignPane })));

export const MORVIK_MENU: readonly SidebarEntry[] = [
  { kind: 'standard', type: 'input', labelKey: 'app.morvik.menu.input' },
  { kind: 'standard', type: 'output', labelKey: 'app.morvik.menu.output' },
  { kind: 'specialty', type: 'morvik-speaker', labelKey: 'app.morvik.menu.speaker', pane: {} },
  { kind: 'standard', type: 'routing', labelKey: 'app.morvik.menu.routing' },
  { kind: 'standard', type: 'rta', labelKey: 'app.morvik.menu.rta' },
  { kind: 'standard', type: 'measure', labelKey: 'app.rtaLive.menu.measure' },
  { kind: 'standard', type: 'settings', labelKey: 'app.morvik.menu.settings' },
];

export function MorvikPageBody({
  page,
  engine,
  onFocusExit,
}: {
  page: MorvikPageId;
  engine: MorvikDSP;
  onFocusExit?: () => void;
}) {
  switch (page) {
    case 'measure':
      return (
        <Suspense fallback={null}>
          <ModelRtaPage onFocusExit={onFocusExit} />
        </Suspense>
      );
    case 'input':
      return <InputPage engine={engine} />;
    case 'morvik-speaker':
      return (
        <Suspense fallback={null}>
          <SpeakerAssignPane engine={engine} />
        </Suspense>
      );
    case 'routing':
      return <RoutingPage engine={engine} />;
    case 'rta':
      return <RtaPane engine={engine} />;
    case 'settings':
      return <SettingsPage engine={engine} />;
    default:
      return <OutputPage engine={engine} />;
  }
}

export function MorvikAppPage() {
  const engine = useFamilyEngine(DeviceFamily.Morvik) as MorvikDSP;
  const store = usePresetStore() as MorvikPresetStore;
  const [page, setPage] = useState<MorvikPageId>('output');
  // Leaving the measurement focus returns to the last page shown before.
  const lastPage = useRef<MorvikPageId>('output');
  if (page !== 'measure') lastPage.current = page;
  const actions = useRef<PresetBarActions | null>(null);
  const pendingOutput = useRef<number | null>(null);

  // An output picked from another page is selected once the output page listens.
  useEffect(() => {
    if (page !== 'output' || pendingOutput.current === null) return;
    const index = pendingOutput.current;
    pendingOutput.current = null;
    window.dispatchEvent(new CustomEvent(SELECT_CHANNEL_EVENT, { detail: index }));
  }, [page]);

  useMorvikShortcuts((action) => {
    if (action.kind === 'page') setPage(action.page);
    else if (action.kind === 'channelNav')
      window.dispatchEvent(new CustomEvent(CHANNEL_NAV_EVENT, { detail: action.dir }));
    else if (page === 'output') window.dispatchEvent(new CustomEvent(SELECT_CHANNEL_EVENT, { detail: action.index }));
    else {
      pendingOutput.current = action.index;
      setPage('output');
    }
  });

  return (
    <FamilyAppFrame
      className="zuno-morvik-app"
      data={{ page: 'morvik-app', 'morvik-page': page }}
      entries={MORVIK_MENU}
      selected={page}
      onSelect={(type) => setPage(type as MorvikPageId)}
      fileManager={{
        onExport: (slot) => actions.current?.exportBank(slot),
        onImport: () => actions.current?.pickImport(),
        onSave: (slot) => actions.current?.save(slot),
      }}
      top={<PresetBar store={store} compact actions={actions} />}
    >
      <MorvikPageBody page={page} engine={engine} onFocusExit={() => setPage(lastPage.current)} />
    </FamilyAppFrame>
  );
}

export default MorvikAppPage;
