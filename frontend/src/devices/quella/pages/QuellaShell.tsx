/**
 * The Quella page shell inside the application frame: side menu (input,
 * output, routing, RTA where a measurement page exists, settings), preset
 * memories that recall, the file buttons and the hydration overlay.
 */
import './quella.css';
import { lazy, Suspense, useEffect, useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { FamilyAppFrame } from '@/desktop';
import type { SidebarEntry } from '@/desktop';
import { SELECT_CHANNEL_EVENT } from '@/editors';
import { usePresetStore, useSemanticModel } from '@/sessions';
import type { PresetStoreModel } from '@/models';
import { QuellaHydrationProgress } from './HydrationProgress';
import { InputPage } from './InputPage';
import { OutputPage } from './OutputPage';
import { RoutingPage } from './RoutingPage';
import { SettingsPage } from './SettingsPage';
import { useQuella } from './hooks';
import { withTexts } from '@/i18n';

export type QuellaPageId = 'input' | 'output' | 'routing' | 'rta' | 'settings';

export const QUELLA_MENU: readonly SidebarEntry[] = [
  { kind: 'standard', type: 'input', labelKey: 'app.jwxQuella.menu.input' },
  { kind: 'standard', type: 'output', labelKey: 'app.jwxQuella.menu.output' },
  { kind: 'standard', type: 'routing', labelKey: 'app.jwxQuella.menu.routing' },
  { kind: 'standard', type: 'rta', labelKey: 'app.jwxQuella.menu.rta' },
  { kind: 'standard', type: 'settings', labelKey: 'app.jwxQuella.menu.settings' },
];

const ModelRtaPage = lazy(withTexts(['rta'], () => import('@/pages/rta/ModelRtaPage')));

/** The measurement page; the end of its focus returns to the output page. */
function QuellaRtaPage({ onLeave }: { onLeave(): void }) {
  return (
    <Suspense fallback={null}>
      <ModelRtaPage onFocusExit={onLeave} />
    </Suspense>
  );
}

const PAGES: Record<Exclude<QuellaPageId, 'rta'>, ComponentType> = {
  input: InputPage,
  output: OutputPage,
  routing: RoutingPage,
  settings: SettingsPage,
};
const SHORTCUT_PAGES: Record<string, QuellaPageId> = { '1': 'input', '2': 'output', '3': 'routing', '4': 'settings' };

export function QuellaShell() {
  const { t } = useTranslation();
  const engine = useQuella();
  const store = usePresetStore() as PresetStoreModel;
  const hydration = useSemanticModel('createHydrationStatus');
  const [page, setPage] = useState<QuellaPageId>('output');
  const [fileNotice, setFileNotice] = useState<string | null>(null);

  // Alt+1…4 choose a page; Alt+Shift+1…9 choose an output on the output page.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || e.ctrlKey || e.metaKey) return;
      const digit = /^Digit([1-9])$/.exec(e.code)?.[1];
      if (!digit) return;
      e.preventDefault();
      if (e.shiftKey) {
        setPage('output');
        const index = Number(digit) - 1;
        setTimeout(() => window.dispatchEvent(new CustomEvent(SELECT_CHANNEL_EVENT, { detail: index })), 0);
      } else if (SHORTCUT_PAGES[digit]) setPage(SHORTCUT_PAGES[digit]);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const Page = page === 'rta' ? null : PAGES[page];
  const ready = !!engine.deviceState();
  return (
    <FamilyAppFrame
      entries={QUELLA_MENU}
      selected={page}
      onSelect={(type) => (type in PAGES || type === 'rta') && setPage(type as QuellaPageId)}
      onPresetSelect={(slot) =>
        void store.select(slot).catch((error: unknown) => console.warn('[Quella] preset recall failed:', error))
      }
      fileManager={{
        onExport: (slot) =>
          void store.export(slot).catch((error: unknown) => {
            console.warn('[Quella] export:', error);
            setFileNotice(t('app.jwxQuella.file.exportUnsupported'));
          }),
        onImport: () => {
          console.info('[Quella] preset import is not available yet (.dspc adapter pending)');
          setFileNotice(t('app.jwxQuella.file.importUnavailable'));
        },
      }}
      notices={
        fileNotice ? (
          <p className="zuno-hint" role="status" onClick={() => setFileNotice(null)}>
            {fileNotice}
          </p>
        ) : null
      }
      overlay={hydration ? <QuellaHydrationProgress status={hydration} /> : null}
      className="zuno-quella"
      data={{ page }}
    >
      {ready ? Page ? <Page /> : <QuellaRtaPage onLeave={() => setPage('output')} /> : null}
    </FamilyAppFrame>
  );
}
