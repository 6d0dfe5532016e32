/**
 * The Dravo shell inside the application frame: side menu of pages, preset
 * memories, file manager (preset files and slot backups, with progress,
 * time left and cancel) and the page.
 */
import './dravo.css';
import { lazy, Suspense, useCallback, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Wrench } from 'lucide-react';
import { FamilyAppFrame } from '@/desktop';
import { ChannelEditor } from '@/editors';
import type { SidebarEntry } from '@/desktop';
import type { DravoDSP } from '../engine/engine';
import { dravoChannelGain, dravoChannels, dravoDelay } from '../adapters';
import type { DravoPresetStore } from '../presets/presetStore';
import type { DravoDeviceBackup } from '../presets/slotBackup';
import type { LongProgress } from '../presets/progress';
import { OutputPage, MasterEqPage } from './OutputPage';
import { SettingsPage, RoutingPage, DevicesPage } from './SettingsPage';
import { ToolsPane } from './ToolsPane';
import { LongOperationOverlay, type LongOperationView } from './LongOperationOverlay';
import { NumberField } from './EqChainEditor';
import { errorText, readFileBytes, useDravoState, useSubscription } from './hooks';
import { inputTabs, type InputTab } from './logic';
import { withTexts } from '@/i18n';

const MuxPane = lazy(() => import('./MuxPane'));
const RtaPage = lazy(withTexts(['rta'], () => import('@/pages/rta/ModelRtaPage')));

export type DravoPageId =
  'input' | 'output' | 'masterEq' | 'signal' | 'rta' | 'settings' | 'routing' | 'dravo-mux' | 'dravo-tools';

export const SIDEBAR: ReadonlyArray<{ id: DravoPageId; labelKey: string }> = [
  { id: 'input', labelKey: 'menu.input' },
  { id: 'output', labelKey: 'menu.output' },
  { id: 'masterEq', labelKey: 'menu.masterEq' },
  { id: 'signal', labelKey: 'menu.routing' },
  { id: 'rta', labelKey: 'menu.rta' },
  { id: 'settings', labelKey: 'menu.settings' },
  { id: 'routing', labelKey: 'menu.devices' },
  { id: 'dravo-mux', labelKey: 'app.dravo.menu.mux' },
  { id: 'dravo-tools', labelKey: 'app.dravo.menu.tools' },
];

const SPECIALTY: ReadonlySet<DravoPageId> = new Set(['dravo-mux', 'dravo-tools']);

/** The side menu entries of the frame: the standard pages, then the two specialty panes. */
export function sidebarEntries(t: (key: string) => string): SidebarEntry[] {
  return SIDEBAR.map((e) =>
    SPECIALTY.has(e.id)
      ? {
          kind: 'specialty' as const,
          type: e.id,
          label: t(e.labelKey),
          pane: { icon: e.id === 'dravo-tools' ? <Wrench aria-hidden="true" /> : undefined },
        }
      : {
          kind: 'standard' as const,
          type: e.id as Exclude<DravoPageId, 'dravo-mux' | 'dravo-tools'>,
          labelKey: e.labelKey,
        },
  );
}

const isPage = (type: string): type is DravoPageId => SIDEBAR.some((e) => e.id === type);

/** Saves bytes where the user chooses; the shell's file service is passed in. */
export type SaveBytes = (
  data: Uint8Array,
  suggestedName: string,
  filter: { name: string; extensions: string[] },
) => Promise<void>;

export interface DravoShellProps {
  engine: DravoDSP;
  presetStore: DravoPresetStore;
  backup: DravoDeviceBackup;
  saveBytes: SaveBytes;
  initialPage?: DravoPageId;
}

export function DravoShell({ engine, presetStore, backup, saveBytes, initialPage = 'output' }: DravoShellProps) {
  const { t } = useTranslation();
  const state = useDravoState(engine);
  const [page, setPage] = useState<DravoPageId>(initialPage);
  // Leaving the RTA focus returns to the last other page.
  const lastPage = useRef<DravoPageId>(initialPage === 'rta' ? 'output' : initialPage);
  if (page !== 'rta') lastPage.current = page;
  const [op, setOp] = useState<LongOperationView | null>(null);
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);
  const abort = useRef<AbortController | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const backupInput = useRef<HTMLInputElement>(null);
  useSubscription(useCallback((l: () => void) => presetStore.subscribe(l), [presetStore]));

  const longRun = async (
    label: string,
    work: (signal: AbortSignal, report: (p: LongProgress) => void) => Promise<string | null>,
  ) => {
    const controller = new AbortController();
    abort.current = controller;
    const cancel = () => {
      controller.abort();
      setOp((o) => (o ? { ...o, cancelling: true } : o));
    };
    setNotice(null);
    setOp({ label, percent: 0, etaMs: null, onCancel: cancel });
    try {
      const done = await work(controller.signal, (p) =>
        setOp((o) => ({
          label: `${label} ${p.parts ? p.parts.map((part) => t(part.key, part.values ?? {})).join(' · ') : p.step}`,
          percent: p.total ? (p.current / p.total) * 100 : 0,
          etaMs: p.etaMs,
          onCancel: cancel,
          cancelling: o?.cancelling,
        })),
      );
      if (done) setNotice({ text: done, error: false });
    } catch (e) {
      const cancelled = e instanceof Error && e.name === 'AbortError';
      if (!cancelled) console.error('[FileManager] operation failed:', e);
      setNotice({ text: errorText(e), error: !cancelled });
    } finally {
      setOp(null);
      abort.current = null;
    }
  };

  const exportPreset = async (slot: number) => {
    setOp({ label: t('loading.exporting'), percent: 0 });
    try {
      const file = await presetStore.export(slot, (p) =>
        setOp({ label: t('loading.eqData'), percent: (p.loaded / p.total) * 100 }),
      );
      setOp(null);
      await saveBytes(file.data, file.suggestedName, { name: 'ZUNO VOLA K6 Preset', extensions: [file.extension] });
    } catch (e) {
      console.error('[FileManager] Export failed:', e);
      setNotice({ text: errorText(e), error: true });
    } finally {
      setOp(null);
    }
  };

  const importPreset = async (file: File) => {
    let validated;
    try {
      validated = await presetStore.validate(await readFileBytes(file));
    } catch (e) {
      console.warn('[FileManager] Invalid preset file:', e);
      setNotice({ text: errorText(e), error: true });
      return;
    }
    await longRun(t('loading.importing'), async (signal, report) => {
      await presetStore.import(validated, report, { signal });
      return t('app.dravo.file.imported');
    });
  };

  const restoreBackup = async (file: File) => {
    const bytes = await readFileBytes(file);
    if (!backup.canImport(bytes)) {
      setNotice({ text: t('app.dravo.file.notBackup'), error: true });
      return;
    }
    await longRun(t('app.dravo.file.restoring'), async (signal, report) => {
      await backup.importBackup(bytes, report, file.name, { signal });
      return t('app.dravo.file.restored');
    });
  };

  const exportBackup = () =>
    longRun(t('app.dravo.file.backingUp'), async (signal, report) => {
      const file = await backup.exportBackup((p) => report({ ...p, etaMs: null }), { signal });
      if (file)
        await saveBytes(file.data, file.suggestedName, { name: 'ZUNO VOLA K6 Backup', extensions: [file.extension] });
      return null;
    });

  const overlay =
    op ??
    (state.hydrating
      ? {
          label: state.hydrateLabel ? t(state.hydrateLabel, state.hydrateLabelParams) : '',
          percent: state.hydrateProgress,
        }
      : null);
  const pages: Record<DravoPageId, ReactNode> = {
    input: <InputPage engine={engine} />,
    output: <OutputPage engine={engine} />,
    masterEq: <MasterEqPage engine={engine} />,
    signal: <RoutingPage engine={engine} />,
    settings: <SettingsPage engine={engine} />,
    routing: <DevicesPage engine={engine} />,
    'dravo-mux': (
      <Suspense fallback={<p>{t('common.loading')}</p>}>
        <MuxPane engine={engine} />
      </Suspense>
    ),
    'dravo-tools': <ToolsPane engine={engine} presetStore={presetStore} />,
    rta: (
      <Suspense fallback={<p>{t('common.loading')}</p>}>
        <RtaPage onFocusExit={() => setPage(lastPage.current)} />
      </Suspense>
    ),
  };
  const busy = op !== null || !state.connected;
  return (
    <FamilyAppFrame
      entries={sidebarEntries(t)}
      selected={page}
      onSelect={(type) => isPage(type) && setPage(type)}
      onPresetSelect={(slot) =>
        void presetStore.select(slot).catch((e: unknown) => setNotice({ text: errorText(e), error: true }))
      }
      fileManager={{
        onExport: (slot) => void exportPreset(slot),
        onImport: () => fileInput.current?.click(),
        onError: (_action, e) => setNotice({ text: errorText(e), error: true }),
        actions: (
          <>
            <button
              type="button"
              className="zuno-btn zuno-dravo-filebtn"
              disabled={busy}
              onClick={() => void exportBackup()}
            >
              {t('app.dravo.file.backup')}
            </button>
            <button
              type="button"
              className="zuno-btn zuno-dravo-filebtn"
              disabled={busy}
              onClick={() => backupInput.current?.click()}
            >
              {t('app.dravo.file.restore')}
            </button>
          </>
        ),
      }}
      top={
        <>
          <input
            ref={fileInput}
            type="file"
            hidden
            accept=".dravo1,application/json"
            onChange={(e) => e.target.files?.[0] && void importPreset(e.target.files[0])}
          />
          <input
            ref={backupInput}
            type="file"
            hidden
            accept=".zunoslot1,application/json"
            onChange={(e) => e.target.files?.[0] && void restoreBackup(e.target.files[0])}
          />
        </>
      }
      notices={
        notice ? (
          <p
            className={notice.error ? 'zuno-dravo-error' : 'zuno-dravo-notice'}
            role={notice.error ? 'alert' : 'status'}
          >
            {notice.text}
          </p>
        ) : null
      }
      overlay={overlay ? <LongOperationOverlay view={overlay} /> : null}
      className="zuno-dravo"
      data={{ page }}
    >
      {state.connected ? pages[page] : <p className="zuno-dravo-empty">{t('app.dravo.notConnected')}</p>}
    </FamilyAppFrame>
  );
}

function InputPage({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const [chosen, setTab] = useState<InputTab | null>(null);
  const gains = dravoChannelGain(engine);
  const delay = dravoDelay(engine);
  useSubscription(useCallback((l: () => void) => gains.subscribeAny(l), [gains]));
  const inputs = dravoChannels(engine).getChannels('in');
  const tabs = inputTabs(inputs, delay.availableScopes.includes('per-input'));
  const tab = chosen !== null && tabs.includes(chosen) ? chosen : tabs[0];
  if (!tab) return <p>{t('app.dravo.input.none')}</p>;
  if (tab === 'parameter')
    return (
      <div className="zuno-dravo-page">
        <InputTabs tabs={tabs} tab={tab} onTab={setTab} />
        <ChannelEditor direction="in" />
      </div>
    );
  return (
    <div className="zuno-dravo-page">
      <InputTabs tabs={tabs} tab={tab} onTab={setTab} />
      <table>
        <tbody>
          {inputs.map((i) => {
            const scope = { kind: 'per-input' as const, channel: i.index };
            if (tab === 'delay' && i.subtype !== 'analog') return null;
            const range = gains.getRange(scope);
            return (
              <tr key={i.index}>
                <th>{i.label}</th>
                <td>
                  {tab === 'level' ? (
                    <NumberField
                      label={i.label}
                      value={gains.getDb(scope)}
                      min={range.minDb}
                      max={range.maxDb}
                      step={range.stepDb || 0.5}
                      onCommit={(v) => void gains.setDb(scope, v)}
                    />
                  ) : (
                    <NumberField
                      label={i.label}
                      value={delay.getSamples(scope)}
                      min={0}
                      max={delay.getMaxSamples(scope)}
                      step={1}
                      onCommit={(v) => void delay.setSamples(scope, v)}
                    />
                  )}
                </td>
                <td>{tab === 'level' ? 'dB' : 'smp'}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function InputTabs({ tabs, tab, onTab }: { tabs: readonly InputTab[]; tab: InputTab; onTab(tab: InputTab): void }) {
  const { t } = useTranslation();
  return (
    <nav className="zuno-dravo-tabs">
      {tabs.map((id) => (
        <button key={id} type="button" aria-pressed={tab === id} onClick={() => onTab(id)}>
          {t(`app.dravo.tab.${id}`)}
        </button>
      ))}
    </nav>
  );
}
