/**
 * The setup wizard of a QZ amplifier: a modal over the app page that walks
 * through role, inputs, speakers and routing while the speaker outputs are
 * muted, and writes the result into the active preset in one save.
 */
import './wizard.css';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { SpeakerType } from '@/catalog';
import {
  connectionController,
  clearRebootWindow,
  expectReboot,
  markRebootTimedOut,
  rebootDeadline,
  rebootWindowState,
  returnToLauncher,
} from '@/desktop';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { clearWizardMute, isWizardMuteOpen, markWizardMute } from '@/devices/zuno/qz/dspEngine';
import type { QzWizardProps } from '@/devices/zuno/qz/pages/pageRegistry';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { useEngineEvents, getSession, listEndpoints, useEndpoint } from '@/sessions';
import { a2bModeOfRole, readA2bChainInfo, type A2bMode, type ConvertedTree, type SpeakerChannel } from '../catalogues';
import { WizardFlow, type RebootHandlers } from '../flow';
import {
  emptyWizardConfig,
  nextStage,
  nextStep,
  previousStep,
  progressIndicator,
  readWizardConfig,
  skippedWizardSteps,
  wizardSteps,
  type WizardConfig,
  type WizardStepId,
} from '../steps';
import { AnalogConfigStep, InputTypeStep, LayoutStep, StartStep, roleText } from './SetupSteps';
import { SpeakersStep } from './SpeakersStep';
import { DoneStep, RoutingStep } from './ResultSteps';
import {
  subscribeWizardSteps,
  unavailableMeasurementSteps,
  wizardMeasurementStep,
  type DeviceFacts,
  type StepProps,
  type WizardStepComponent,
} from './stepContext';

const STEPS: Partial<Record<WizardStepId, WizardStepComponent>> = {
  start: StartStep,
  inputType: InputTypeStep,
  analogConfig: AnalogConfigStep,
  layout: LayoutStep,
  speakers: SpeakersStep,
  routing: RoutingStep,
  done: DoneStep,
};

const muteRecord = { mark: markWizardMute, clear: clearWizardMute, isOpen: isWizardMuteOpen };
const tracker = { expectReboot, clearRebootWindow, markRebootTimedOut, rebootDeadline, rebootWindowState };

let stepsVersion = 0;
subscribeWizardSteps(() => (stepsVersion += 1));

function deviceFacts(engine: DSP): DeviceFacts {
  const spec = engine.deviceSpec;
  const s = engine.getState();
  return {
    model: s.model,
    modelName: spec.name,
    serialNumber: s.serialNumber,
    firmware: s.firmware,
    visibleOutputs: engine.visibleOutputCount,
    visibleAnalogInputs: engine.visibleAnalogInputCount,
    modelAnalogInputs: spec.analogInputs.count,
    inputs: s.inputChannels.map((c) => ({ index: c.index, inputType: c.inputType, label: c.label })),
    outputLabels: s.outputChannels.map((o) => o.label),
    a2bBusOutputs: spec.a2b?.outputIndices ?? [],
    a2bBusInputs: spec.a2b?.inputIndices ?? [],
  };
}

export function WizardPage({ mandatory, onClose }: QzWizardProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const engine = useQzEngine() as DSP;
  const endpoint = useEndpoint();
  useEngineEvents(engine, ['connected', 'stateLoaded', 'selectedPreset', 'deviceIdentified']);
  useSyncExternalStore(subscribeWizardSteps, () => stepsVersion);
  const state = engine.getState();
  const demo = getSession(endpoint.sessionId)?.transport === 'demo';
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const reboot: RebootHandlers = useMemo(
    () => ({
      reconnect: () => connectionController.reconnectNow(),
      leave: () => returnToLauncher(navigate),
      demo,
    }),
    [navigate, demo],
  );
  // One flow per mounted page: it owns the speaker-safety mute, so it is made and disposed with the page.
  const [flow, setFlow] = useState<WizardFlow | null>(null);
  useEffect(() => {
    const created = new WizardFlow({
      engine,
      record: muteRecord,
      tracker,
      reboot,
      isPrimary: () => endpoint.role !== 'slave',
      readBack: async (s) => {
        await engine.enqueueLoadPresetGroup(s, true);
        return engine.getState();
      },
      foreignLoadText: (s) => t('presetAbort.wizard', { slot: s }),
      onClose: (result) => closeRef.current(result?.success === true),
    });
    setFlow(created);
    return () => created.dispose();
  }, [engine]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    flow?.connectionChanged(engine.connected, state.connectionGeneration);
  }, [flow, engine.connected, state.connectionGeneration]);
  if (!flow) return null;
  return (
    <WizardBody
      flow={flow}
      mandatory={mandatory}
      engine={engine}
      endpointRole={endpoint.role}
      sessionId={endpoint.sessionId}
    />
  );
}

function WizardBody({
  flow,
  mandatory,
  engine,
  endpointRole,
  sessionId,
}: {
  flow: WizardFlow;
  mandatory: boolean;
  engine: DSP;
  endpointRole: string;
  sessionId: string;
}) {
  const { t } = useTranslation();
  const state = engine.getState();
  const slot = engine.selectedPreset;
  const primary = endpointRole !== 'slave';
  const view = useSyncExternalStore(
    useCallback((l: () => void) => flow.subscribe(l), [flow]),
    () => flow.current,
  );

  // ── Mode, values and step ──────────────────────────────────────────────
  const editable = !mandatory && engine.hasPreset(slot) && !engine.isPresetPlaceholder(slot);
  const liveRole = a2bModeOfRole(state.role);
  const [mode, setMode] = useState<'edit' | 'new' | null>(() => (editable ? null : 'new'));
  const [config, setConfig] = useState<WizardConfig>(() => ({ ...emptyWizardConfig(), a2bMode: liveRole }));
  const [initialTypes, setInitialTypes] = useState<SpeakerType[]>([]);
  const [chosenRole, setChosenRole] = useState<A2bMode | null>(null);
  const [step, setStep] = useState<WizardStepId>('start');
  const [canGoNext, setCanGoNext] = useState(false);
  const [showBack, setShowBack] = useState(true);
  const [titleOverride, setTitleOverride] = useState<readonly [string, string] | null>(null);
  const [measurementLocked, setMeasurementLocked] = useState(false);
  const nextAction = useRef<(() => Promise<boolean> | boolean) | null>(null);
  const backAction = useRef<(() => void) | null>(null);
  const protectedRunning = useRef(false);

  const roleLock = primary ? null : ('node' as const);
  const roleEditable = roleLock === null;
  const a2bMode: A2bMode = roleEditable ? (chosenRole ?? liveRole) : liveRole;
  const writeA2BRole = roleEditable && a2bMode !== liveRole;
  const device = deviceFacts(engine);
  const slaves = listEndpoints().filter((e) => e.sessionId === sessionId && e.role === 'slave').length;
  const chain = readA2bChainInfo({
    role: state.role,
    model: state.model,
    direct: primary,
    reportedSlaves: slaves,
    attachedSlaves: slaves,
    linkActive: state.a2bActive,
  });

  const loadFromDevice = (role: A2bMode) => {
    const read = readWizardConfig(engine.getState(), engine.visibleAnalogInputCount);
    setConfig({
      ...emptyWizardConfig(),
      a2bMode: role,
      inputMode: read.inputMode,
      analogType: read.analogType,
      inputLabels: read.inputLabels,
      inputConfig: { attenuations: read.attenuations },
      speakerConfig: { channels: read.speakerChannels, aliases: read.speakerChannels.map(() => '') },
      routingMatrix: read.routingMatrix,
    });
    setInitialTypes(read.initialSpeakerTypes);
  };

  const skipped = skippedWizardSteps({
    inputMode: config.inputMode,
    editMode: mode === 'edit',
    usedPreset: config.usedPreset,
    usedCableTree: config.usedCableTree,
    unavailable: unavailableMeasurementSteps(),
  });

  const go = (id: WizardStepId | null) => {
    if (!id) return;
    setStep(id);
    setCanGoNext(false);
    setShowBack(true);
    setTitleOverride(null);
    nextAction.current = null;
    backAction.current = null;
    protectedRunning.current = false;
  };

  const update = useCallback((patch: Partial<WizardConfig>) => setConfig((c) => ({ ...c, ...patch })), []);
  const ready = view.phase === 'steps' && flow.muted;

  const finish = () =>
    void flow.finish({
      speakerConfig: config.speakerConfig,
      inputConfig: config.inputConfig,
      inputLabels: config.inputLabels as Array<string | null> | null,
      inputMode: config.inputMode,
      analogType: config.analogType,
      inputLinearization: config.inputLinearization,
      inputDelays: config.inputDelays,
      inputPhases: config.inputPhases,
      routingMatrix: config.routingMatrix,
      a2bMode,
      writeA2BRole,
      editMode: mode === 'edit',
      resetChannels: config.resetChannels,
    });

  const onNext = async () => {
    if (!canGoNext || !ready || protectedRunning.current) return;
    if (measurementLocked && !nextAction.current) return;
    if (nextAction.current) {
      protectedRunning.current = true;
      let ok: boolean;
      try {
        ok = (await nextAction.current()) !== false;
      } catch (error) {
        console.warn('[Wizard] Protected NEXT action failed:', error);
        ok = false;
      } finally {
        protectedRunning.current = false;
      }
      if (!ok) return;
      nextAction.current = null;
    }
    if (step === 'done') finish();
    else go(nextStep(step, skipped));
  };
  const onBack = () => {
    if (measurementLocked || !ready) return;
    if (backAction.current) backAction.current();
    else go(previousStep(step, skipped));
  };
  const afterShortcut = (flags: { usedPreset: boolean; usedCableTree: boolean }) => {
    const s = skippedWizardSteps({
      ...flags,
      inputMode: config.inputMode,
      editMode: mode === 'edit',
      unavailable: unavailableMeasurementSteps(),
    });
    go(s.has('sensitivity') ? nextStep('sensitivity', s) : 'sensitivity');
  };

  const props: StepProps = {
    config,
    update,
    onNext: () => {
      if (ready) go(nextStep(step, skipped));
    },
    onBack,
    onSkip: () => {
      if (ready && !measurementLocked) go(nextStep(step, skipped));
    },
    onSkipStage: () => {
      if (ready && !measurementLocked) go(nextStage(step, skipped));
    },
    setCanGoNext,
    setNextAction: (a) => void (nextAction.current = a),
    setBackAction: (a) => void (backAction.current = a),
    setShowBack,
    setTitle: setTitleOverride,
    setMeasurementLocked,
    onCableTreeSelect: (tree: ConvertedTree) => {
      setConfig((c) => ({
        ...c,
        analogType: tree.analogType,
        inputLabels: tree.inputLabels,
        speakerConfig: { channels: tree.speakerChannels, aliases: tree.speakerChannels.map(() => '') },
        routingMatrix: tree.routingMatrix,
        usedCableTree: true,
        usedPreset: true,
      }));
      setInitialTypes(tree.speakerChannels.map((c) => c.speakerType));
      afterShortcut({ usedPreset: true, usedCableTree: true });
    },
    onPresetSelect: (channels: SpeakerChannel[] | null) => {
      if (!channels) {
        setConfig((c) => ({ ...c, usedPreset: false, usedCableTree: false }));
        go('speakers');
        return;
      }
      setConfig((c) => ({
        ...c,
        speakerConfig: { channels, aliases: channels.map(() => '') },
        usedPreset: true,
        usedCableTree: false,
      }));
      afterShortcut({ usedPreset: true, usedCableTree: false });
    },
    a2bMode,
    setA2BMode: (role) => {
      if (!roleEditable) return;
      setChosenRole(role);
      if (mode === 'edit') loadFromDevice(role);
      else setConfig({ ...emptyWizardConfig(), a2bMode: role });
    },
    liveRole,
    roleLock,
    chain,
    editMode: mode === 'edit',
    device,
    initialSpeakerTypes: initialTypes,
  };

  // ── Rendering ──────────────────────────────────────────────────────────
  const stepRow = wizardSteps.find((s) => s.id === step)!;
  const title = titleOverride ?? [t(stepRow.titleKeys[0]), t(stepRow.titleKeys[1])];
  const indicator = progressIndicator(step, skipped);
  const Step = STEPS[step] ?? wizardMeasurementStep(step);
  const closeLocked = measurementLocked || flow.busy;
  const errorBox = (titleKey: string, text: string, actions: React.ReactNode) => (
    <div className="zuno-wizard__message" role="alert">
      <h3>{t(titleKey)}</h3>
      <p>{text}</p>
      <div className="zuno-wizard__row">{actions}</div>
    </div>
  );
  const btn = (label: string, onClick: () => void, primaryButton = false) => (
    <button type="button" className={`zuno-btn${primaryButton ? ' zuno-btn--primary' : ''}`} onClick={onClick}>
      {label}
    </button>
  );

  let content: React.ReactNode;
  const target = view.targetRole ? roleText(t, view.targetRole) : '';
  switch (view.phase) {
    case 'muting':
      content = <p className="zuno-wizard__status">{t('mobile.wizard.muting')}</p>;
      break;
    case 'muteFailed':
      content = errorBox(
        'wizard.shell.muteFailedTitle',
        t(view.restoreMuteFailed ? 'wizard.shell.restoreMuteFailed' : 'mobile.wizard.muteFailed', {
          error: view.error ?? '',
        }),
        btn(t('app.wizard.shell.retryMute'), () => flow.retryMute(), true),
      );
      break;
    case 'closing':
      content = <p className="zuno-wizard__status">{t('mobile.wizard.restoringAudio')}</p>;
      break;
    case 'finishing':
      content = (
        <div className="zuno-wizard__status" role="status">
          <p>
            {view.finishPhase === 'saving'
              ? t('wizard.shell.applying', { pct: view.percent })
              : view.finishPhase === 'finalizing'
                ? t('wizard.shell.finalizing')
                : t('mobile.wizard.restoringAudio')}
          </p>
          <progress max={100} value={view.finishPhase === 'saving' ? view.percent : 100} />
        </div>
      );
      break;
    case 'saveFailed':
      content = errorBox(
        'mobile.wizard.writeFailedTitle',
        t('mobile.wizard.saveFailed', { error: view.error ?? '' }),
        btn(t('app.wizard.shell.retry'), () => flow.backToSteps(), true),
      );
      break;
    case 'audioRestoreFailed':
      content = errorBox(
        'mobile.wizard.audioRestoreFailedTitle',
        t('mobile.wizard.audioRestoreFailed', { error: view.error ?? '' }),
        btn(t('app.wizard.shell.retry'), () => flow.retryAudioRestore(), true),
      );
      break;
    case 'rebootWaiting':
      content = (
        <div className="zuno-wizard__status" role="status">
          <span className="zuno-wizard__spinner" aria-hidden="true" />
          <h3>{t(view.reconnecting ? 'wizard.reboot.reconnecting' : 'wizard.reboot.title')}</h3>
          <p>{t('wizard.reboot.waiting', { role: target })}</p>
        </div>
      );
      break;
    case 'rebootTimedOut':
      content = errorBox(
        'wizard.reboot.timeoutTitle',
        [t('wizard.reboot.timeout', { role: target }), view.reconnectFailed ? t('wizard.reboot.reconnectFailed') : '']
          .filter(Boolean)
          .join(' '),
        <>
          {btn(t('wizard.reboot.reconnect'), () => void flow.reconnect(), true)}
          {btn(
            !engine.connected ? t('overlay.backToStart').toUpperCase() : t('app.wizard.shell.close'),
            () => void flow.closeAfterReboot(engine.connected),
          )}
        </>,
      );
      break;
    case 'wrongRole':
      content = errorBox(
        'wizard.reboot.wrongRoleTitle',
        t('wizard.reboot.wrongRole', { live: roleText(t, view.liveRole ?? 'standalone'), role: target }),
        btn(t('app.wizard.shell.close'), () => void flow.closeAfterReboot(engine.connected), true),
      );
      break;
    case 'closed':
      content = null;
      break;
    default:
      content =
        mode === null ? (
          <div className="zuno-wizard__fork">
            <p>{t('mobile.wizard.forkBody')}</p>
            <div className="zuno-wizard__cards">
              <button
                type="button"
                className="zuno-wizard__card"
                data-card="mode-edit"
                onClick={() => {
                  setMode('edit');
                  loadFromDevice(liveRole);
                  go('start');
                }}
              >
                <span className="zuno-wizard__badge">{t('app.wizard.fork.recommended')}</span>
                <span className="zuno-wizard__card-title">{t('app.wizard.fork.edit')}</span>
                <span className="zuno-wizard__card-desc">{t('app.wizard.fork.editDesc')}</span>
              </button>
              <button
                type="button"
                className="zuno-wizard__card"
                data-card="mode-new"
                onClick={() => {
                  setMode('new');
                  setConfig({ ...emptyWizardConfig(), a2bMode });
                  setInitialTypes([]);
                  go('start');
                }}
              >
                <span className="zuno-wizard__card-title">{t('app.wizard.fork.new')}</span>
                <span className="zuno-wizard__card-desc">{t('app.wizard.fork.newDesc')}</span>
              </button>
            </div>
          </div>
        ) : Step ? (
          <Step key={step} {...props} />
        ) : null;
  }

  const inSteps = view.phase === 'steps' && mode !== null;
  return (
    <div
      className="zuno-wizard"
      role="dialog"
      aria-modal="true"
      aria-label={t('sidebar.wizard')}
      data-wizard-step={inSteps ? step : view.phase}
    >
      <header className="zuno-wizard__header">
        <span className="zuno-wizard__brand">
          {t('app.wizard.shell.header')} · {t('sidebar.wizard')}
        </span>
        {!mandatory && (
          <button
            type="button"
            className="zuno-wizard__close"
            disabled={closeLocked}
            title={t(closeLocked ? 'mobile.wizard.closeLocked' : 'mobile.wizard.close')}
            aria-label={t(closeLocked ? 'mobile.wizard.closeLocked' : 'mobile.wizard.close')}
            onClick={() => void flow.close()}
          >
            ×
          </button>
        )}
      </header>
      <div className="zuno-wizard__titlebar">
        <h2>
          {mode === null ? (
            <>
              <span>{t('app.wizard.fork.preset')}</span> <strong>#{slot + 1}</strong>
            </>
          ) : (
            <>
              <span>{title[0]}</span> <strong>{title[1]}</strong>
            </>
          )}
        </h2>
        {mode === null ? (
          <p className="zuno-wizard__question">{t('mobile.wizard.forkTitle', { slot: slot + 1 })}</p>
        ) : (
          <ol
            className="zuno-wizard__progress"
            aria-label={t('app.wizard.shell.steps')}
            style={{ ['--wizard-progress-count' as string]: indicator.length }}
          >
            {indicator.map((e) => (
              <li key={e.group} className={`is-${e.state}`} aria-current={e.state === 'active' ? 'step' : undefined}>
                {t(e.labelKey)}
              </li>
            ))}
          </ol>
        )}
      </div>
      <main className="zuno-wizard__content">{content}</main>
      {inSteps && (
        <footer className="zuno-wizard__nav">
          {showBack && step !== 'start' && (
            <button type="button" className="zuno-btn" disabled={measurementLocked} onClick={onBack}>
              {t('app.wizard.shell.back')}
            </button>
          )}
          {step === 'done' && writeA2BRole && (
            <p className="zuno-wizard__hint">{t('wizard.a2bRole.pending', { role: roleText(t, a2bMode) })}</p>
          )}
          <button
            type="button"
            className="zuno-btn zuno-btn--primary"
            data-action="next"
            disabled={!canGoNext || (measurementLocked && !nextAction.current)}
            onClick={() => void onNext()}
          >
            {t(step === 'done' ? 'app.wizard.shell.finish' : 'wizard.shell.next')}
          </button>
        </footer>
      )}
    </div>
  );
}

export default WizardPage;
