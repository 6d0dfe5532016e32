/**
 * The main page of the QZ family: side menu, the top row (preset memories,
 * volume, status, file manager), the page area, and the dialogs and notices
 * that protect unsaved presets. It owns the keyboard shortcuts, the autosave,
 * the Bluetooth connect question and the paste import of REW filter text.
 */
import './qzApp.css';
import {
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ComponentType,
} from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { DeviceFamily } from '@/catalog';
import { FamilyAppFrame, returnToLauncher } from '@/desktop';
import type { SidebarEntry } from '@/desktop';
import { setGuiDevMode, useGuiDevMode } from '@/firmware';
import { useEngineEvents, useA2bControlPolicy, modelOf, useEndpoint, usePresetStore, listEndpoints } from '@/sessions';
import type { DeviceSettingsModel, PresetStoreModel } from '@/models';
import { MixerPage } from '@/pages/MixerPage';
import { PageLoading } from '@/ui';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { Autosave, readAutosave, writeAutosave } from './autosave';
import { BleConnectDialog, ConfirmDialog, GuardDialog, type ConfirmKind } from './QzDialogs';
import { ConfigPage } from './config/ConfigPage';
import { InputPage } from './InputPage';
import { OutputPage } from './OutputPage';
import { fileActionErrorText, type FileAction } from '@/devices/zuno/qz/presets/notices';
import { useQzFileActions } from './useQzFileActions';
import { QzNotices } from './QzNotices';
import { qzAppPage, qzDebugPanel, qzPagesVersion, qzSetupWizard, subscribeQzPages } from './pageRegistry';
import { rewPasteOf } from './pasteImport';
import { RewPasteImport } from '@/devices/zuno/qz/inputTools/RewPasteImport';
import { planPresetSwitch, wizardAfterGuard } from './presetSwitch';
import type { QzPageId, ShortcutAction } from './shortcuts';
import { useQzShortcuts } from './useQzShortcuts';
import './config/register';
import { CHAIN_MENU_ENTRY, CHAIN_MENU_TYPE, useChainMenu } from './chain/menu';
import './rta/register';
import './debug/register';
import '@/devices/zuno/qz/wizard/register';

export const BLE_CONNECT_REQUEST_EVENT = 'zuno-ble-connect-request';
export const BLE_CONNECT_CONFIRM_EVENT = 'zuno-ble-connect-confirm';
const SELECT_CHANNEL_EVENT = 'zuno-select-channel';
const CHANNEL_NAV_EVENT = 'zuno-channel-nav';
const DEFAULT_OUTPUTS = 12;

export const QZ_MENU: readonly SidebarEntry[] = [
  { kind: 'standard', type: 'input', labelKey: 'app.qzApp.menu.input' },
  { kind: 'standard', type: 'output', labelKey: 'app.qzApp.menu.output' },
  { kind: 'standard', type: 'signal', labelKey: 'app.qzApp.menu.signal' },
  { kind: 'standard', type: 'rta', labelKey: 'app.qzApp.menu.rta' },
  { kind: 'standard', type: 'settings', labelKey: 'app.qzApp.menu.settings' },
  { kind: 'standard', type: 'routing', labelKey: 'app.qzApp.menu.routing' },
];

/** The pages the app shows until their own feature registers them. */
const FALLBACK_PAGES: Partial<Record<QzPageId, ComponentType>> = {
  input: InputPage,
  output: OutputPage,
  signal: MixerPage,
  settings: ConfigPage,
};

function PendingNotice() {
  const { t } = useTranslation();
  return <p className="zuno-qzapp__pending">{t('app.qzApp.page.pending')}</p>;
}

const pageStorage = (): Storage | null => {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
};

type Confirm = { kind: ConfirmKind } | null;
type Guard = { target: number } | null;

export function QzAppPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const endpoint = useEndpoint();
  const chainMenu = useChainMenu();
  const engine = useQzEngine() as DSP;
  const store = usePresetStore() as PresetStoreModel;
  const devMode = useGuiDevMode();
  const policy = useA2bControlPolicy();
  useEngineEvents(engine, [
    'connected',
    'stateLoaded',
    'presetDirty',
    'presetSaved',
    'selectedPreset',
    'slotLoading',
    'hydrating',
    'needsSetup',
    'measurementHold',
  ]);
  useSyncExternalStore(subscribeQzPages, qzPagesVersion, qzPagesVersion);

  const [page, setPageState] = useState<QzPageId>('output');
  const [guard, setGuard] = useState<Guard>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [bleName, setBleName] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<{ text: string; at: number } | null>(null);
  const [autosave, setAutosave] = useState(() => readAutosave(pageStorage()));
  const [wizard, setWizard] = useState<{ mandatory: boolean } | null>(null);
  const [debugOpen, setDebugOpen] = useState(false);
  const pendingOutput = useRef<number | null>(null);

  // An output chosen from another page is selected once the OUTPUT page listens.
  useEffect(() => {
    if (page !== 'output' || pendingOutput.current === null) return;
    const index = pendingOutput.current;
    pendingOutput.current = null;
    window.dispatchEvent(new CustomEvent(SELECT_CHANNEL_EVENT, { detail: index }));
  }, [page]);

  const state = engine.getState();
  const qzEngines = useMemo(
    () =>
      listEndpoints()
        .filter((e) => e.family === DeviceFamily.QZ && (e.role === 'master' || e.role === 'slave') && e.connected)
        .map((e) => e.engine as DSP),
    [endpoint], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const chainGlobal =
    policy === 'chain-global' && listEndpoints().some((e) => e.family === DeviceFamily.QZ && e.role === 'slave');
  const enginesForPreset = chainGlobal && qzEngines.length > 0 ? qzEngines : [engine];
  const anyDirty = () => enginesForPreset.some((e) => e.isPresetDirty());
  const presetBusy = () =>
    confirm !== null ||
    guard !== null ||
    enginesForPreset.some((e) => e.getState().slotLoading || e.getState().hydrating);
  const settings = modelOf<DeviceSettingsModel>(endpoint, 'createDeviceSettings');
  const slotName = (slot: number) => settings?.getSlotNames()[slot] || t('file.memSlot', { slot: slot + 1 });

  const setPage = useCallback(
    (next: QzPageId) => {
      if (engine.outputsHeldForMeasurement) return;
      setPageState(next);
    },
    [engine],
  );

  /** Every failed file or preset action becomes a notice in the user's language. */
  const report = (action: FileAction, error: unknown) => {
    console.warn(`[Preset] ${action} failed:`, error);
    setSaveError({ text: fileActionErrorText(action, error, (k, p) => t(k, p ?? {})), at: Date.now() });
  };
  const reportSave = (error: unknown) => report('save', error);
  const saveActive = async () => {
    const slot = store.activeSlot();
    if (slot === null) return;
    await store.save(slot);
  };

  const openWizard = (mandatory: boolean) => {
    if (qzSetupWizard()) setWizard({ mandatory });
  };

  // ── Preset memories ────────────────────────────────────────────────────

  const choosePreset = (target: number) => {
    const slots = store.list();
    const plan = planPresetSwitch({
      target,
      active: store.activeSlot(),
      dirty: anyDirty(),
      chainGlobal,
      targetFilled: slots[target]?.filled ?? true,
    });
    if (plan.kind === 'none') return;
    if (plan.kind === 'guard') {
      setGuard({ target });
      return;
    }
    void store.select(target).then(
      () => plan.wizard && openWizard(false),
      (error: unknown) => report('select', error),
    );
  };

  const guardChoice = async (choice: 'save' | 'discard') => {
    const current = guard;
    setGuard(null);
    if (!current) return;
    const target = current.target;
    const wizardToo = wizardAfterGuard({
      target,
      active: store.activeSlot(),
      dirty: true,
      chainGlobal,
      targetFilled: store.list()[target]?.filled ?? true,
    });
    try {
      if (choice === 'save') await saveActive();
      await store.select(target);
      if (wizardToo) openWizard(false);
    } catch (error) {
      report(choice === 'save' ? 'save' : 'select', error);
    }
  };

  // ── Confirmations ──────────────────────────────────────────────────────

  const runConfirmed = (kind: ConfirmKind) => {
    setConfirm(null);
    const slot = engine.selectedPreset;
    const targets = kind === 'chainReset' || kind === 'chainReload' ? enginesForPreset : [engine];
    for (const e of targets) {
      const work = kind === 'reset' || kind === 'chainReset' ? e.resetPreset() : e.recallPreset(slot);
      void work.catch((error: unknown) =>
        report(kind === 'reset' || kind === 'chainReset' ? 'reset' : 'reload', error),
      );
    }
  };

  const reload = () => {
    if (anyDirty()) setConfirm({ kind: chainGlobal ? 'chainReload' : 'reload' });
    else runConfirmed(chainGlobal ? 'chainReload' : 'reload');
  };

  // ── Keyboard ───────────────────────────────────────────────────────────

  const run = (action: ShortcutAction) => {
    const output = (i: number) => (i < engine.outputChannelCount ? engine.getOutputChannel(i) : undefined);
    switch (action.kind) {
      case 'toggleDebug':
        if (qzDebugPanel()) setDebugOpen((open) => !open);
        return;
      case 'page':
        setPage(action.page);
        return;
      case 'save':
        if (!presetBusy()) void saveActive().catch(reportSave);
        return;
      case 'reload':
        if (!presetBusy()) reload();
        return;
      case 'reset':
        if (!presetBusy()) setConfirm({ kind: chainGlobal ? 'chainReset' : 'reset' });
        return;
      case 'devModeOff':
        setGuiDevMode(false);
        return;
      case 'channelNav':
        window.dispatchEvent(new CustomEvent(CHANNEL_NAV_EVENT, { detail: action.dir }));
        return;
      case 'selectOutput':
        if (page === 'output') window.dispatchEvent(new CustomEvent(SELECT_CHANNEL_EVENT, { detail: action.index }));
        else {
          pendingOutput.current = action.index;
          setPage('output');
        }
        return;
      case 'toggleGeneralMute':
        engine.setGeneralMuting(!engine.getState().generalMuting);
        return;
      case 'toggleSubMute':
        engine.setSubMuting(!engine.getState().subMuting);
        return;
      case 'toggleOutputMute': {
        const ch = output(action.index);
        if (ch) engine.setOutputMute(action.index, !ch.mute);
        return;
      }
      case 'toggleOutputPhase': {
        const ch = output(action.index);
        if (ch) engine.setOutputPhase(action.index, ch.phase === 180 ? 0 : 180);
        return;
      }
      default:
        return;
    }
  };

  useQzShortcuts({
    devMode: () => devMode,
    outputs: () => (engine ? engine.visibleOutputCount : DEFAULT_OUTPUTS),
    run,
  });

  // ── Autosave, leave guard, setup requests, Bluetooth and paste ─────────

  const autosaveDeps = useRef({ autosave, store, engine });
  autosaveDeps.current = { autosave, store, engine };
  useEffect(() => {
    const saver = new Autosave({
      enabled: () => autosaveDeps.current.autosave,
      connected: () => autosaveDeps.current.engine.connected,
      activeSlot: () => autosaveDeps.current.store.activeSlot(),
      dirty: () => autosaveDeps.current.engine.isPresetDirty(),
      peersConnected: () => autosaveDeps.current.engine.hasPeerHost,
      outputsHeld: () => autosaveDeps.current.engine.outputsHeldForMeasurement,
      save: (slot) => autosaveDeps.current.store.save(slot),
      onError: reportSave,
    });
    saver.start();
    return () => saver.stop();
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const onLeave = (e: BeforeUnloadEvent) => {
      if (!autosaveDeps.current.engine.isPresetDirty()) return;
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', onLeave);
    return () => window.removeEventListener('beforeunload', onLeave);
  }, []);

  useEffect(() => {
    if (state.needsSetup) openWizard(true);
    return engine.on('needsSetup', (p: { needsSetup?: boolean }) => {
      if (p?.needsSetup) openWizard(true);
    });
  }, [engine]); // eslint-disable-line react-hooks/exhaustive-deps

  // The chain view asks for the setup wizard through the navigation state.
  useEffect(() => {
    if (!(location.state as { openQzWizard?: boolean } | null)?.openQzWizard) return;
    navigate(location.pathname, { replace: true, state: null });
    openWizard(false);
  }, [location.state]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const onRequest = (e: Event) => setBleName(String((e as CustomEvent).detail ?? '') || 'ZUNO DSP');
    window.addEventListener(BLE_CONNECT_REQUEST_EVENT, onRequest);
    return () => window.removeEventListener(BLE_CONNECT_REQUEST_EVENT, onRequest);
  }, []);

  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const text = e.clipboardData?.getData('text/plain') ?? '';
      const paste = text ? rewPasteOf(text) : null;
      if (!paste) return;
      e.preventDefault();
      paste.open();
      setPage(paste.target === 'input' ? 'input' : 'output');
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, [setPage]);

  // ── File manager ───────────────────────────────────────────────────────

  const files = useQzFileActions(engine, store, report);

  const Page = qzAppPage(page) ?? FALLBACK_PAGES[page] ?? PendingNotice;
  const Wizard = qzSetupWizard();
  const Debug = qzDebugPanel();

  return (
    <FamilyAppFrame
      className="zuno-qzapp"
      data={{ page: 'qz-app', 'qz-page': page }}
      entries={chainMenu ? [...QZ_MENU, CHAIN_MENU_ENTRY] : QZ_MENU}
      selected={page}
      onSelect={(type) => (type === CHAIN_MENU_TYPE ? navigate('/chain') : setPage(type as QzPageId))}
      onWizard={Wizard ? () => openWizard(false) : undefined}
      onPresetSelect={choosePreset}
      fileManager={{
        onExport: files.exportPreset,
        onImport: files.openImport,
        actions: files.buttons,
        onError: report,
        autosave,
        onAutosaveToggle: () => {
          writeAutosave(pageStorage(), !autosave);
          setAutosave(!autosave);
        },
      }}
      top={files.inputs}
      notices={
        <QzNotices engine={engine} saveError={saveError} onBackToStart={() => void returnToLauncher(navigate)} />
      }
      overlay={debugOpen && devMode && Debug && <Debug onClose={() => setDebugOpen(false)} />}
      dialogs={
        <>
          {guard && (
            <GuardDialog
              name={slotName(engine.selectedPreset)}
              target={slotName(guard.target)}
              onSave={() => void guardChoice('save')}
              onDiscard={() => void guardChoice('discard')}
              onCancel={() => setGuard(null)}
            />
          )}
          {confirm && (
            <ConfirmDialog
              kind={confirm.kind}
              slot={engine.selectedPreset + 1}
              count={enginesForPreset.length}
              onConfirm={() => runConfirmed(confirm.kind)}
              onCancel={() => setConfirm(null)}
            />
          )}
          {bleName !== null && (
            <BleConnectDialog
              name={bleName}
              onAnswer={(yes) => {
                setBleName(null);
                window.dispatchEvent(new CustomEvent(BLE_CONNECT_CONFIRM_EVENT, { detail: yes }));
              }}
            />
          )}
          {files.dialogs}
          <RewPasteImport />
          {wizard && Wizard && (
            <Wizard
              mandatory={wizard.mandatory}
              onClose={(success) => {
                setWizard(null);
                if (success) engine.clearSetup();
                setPageState('output');
              }}
            />
          )}
        </>
      }
    >
      <Suspense fallback={<PageLoading />}>
        <Page />
      </Suspense>
    </FamilyAppFrame>
  );
}

export default QzAppPage;
