/**
 * The compact setup wizard (route /wizard) on a phone or tablet: the QZ
 * amplifier's input source, analog inputs, speakers, input levels and
 * routing, collected in a draft that nothing writes before FINISH. The
 * speaker outputs stay muted from the moment the page opens until the mute
 * state from before comes back at FINISH or on leaving; mute, save, role
 * write and restart wait are the setup wizard's own flow (../../wizard/flow).
 */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { DeviceFamily, InputType, inputSourceLabel } from '@/catalog';
import {
  Button,
  CompactModal,
  INPUT_MEASURE_CHECKING,
  NavBar,
  PageFrame,
  pageStorage,
  Section,
  compactTransport,
  useBackHandler,
  useCompactUi,
  useFlashLock,
  useTestLoops,
  watchInputMeasurement,
  type InputMeasureAvailability,
} from '@/compact';
import { clearRebootWindow, expectReboot, markRebootTimedOut, rebootDeadline, rebootWindowState } from '@/desktop';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { clearWizardMute, isWizardMuteOpen, markWizardMute } from '@/devices/zuno/qz/dspEngine';
import {
  InputLevelCalibration,
  nextAllowed,
  visibleAnalogInputs,
} from '@/devices/zuno/qz/inputTools/inputLevelCalibration';
import {
  A2B_ROLE_KEYS,
  A2B_ROLES,
  a2bModeOfRole,
  a2bRoleWarnings,
  layoutPresetsOf,
  readA2bChainInfo,
  type A2bMode,
} from '@/devices/zuno/qz/wizard/catalogues';
import { WizardFlow } from '@/devices/zuno/qz/wizard/flow';
import { readWizardConfig } from '@/devices/zuno/qz/wizard/steps';
import { useCatalogueLookup } from '@/devices/zuno/qz/wizard/ui/SetupSteps';
import { catalogueText, layoutTextKeys } from '@/devices/zuno/qz/wizard/catalogues';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';
import { useFeatureSupport } from '@/pages';
import {
  listEndpoints,
  useA2bControlPolicy,
  useEndpoint,
  useEngineEvents,
  useFamilyEngine,
  type CalibrationNoiseHost,
} from '@/sessions';
import { draftContextOf, deviceLine } from './context';
import {
  draftChanged,
  draftFromDevice,
  emptyDraft,
  finishArgs,
  mobileWizardSteps,
  seedDigitalColumns,
  settleStep,
  speakerCounts,
  STEP_LABEL_KEYS,
  stepLock,
  type MobileStepId,
  type WizardDraft,
} from './draft';
import { DoneStep } from './DoneStep';
import { heldNotOk, LevelStep, levelInputs } from './LevelStep';
import { RoutingStep } from './RoutingStep';
import { AnalogStep, InputTypeStep, LayoutStep, SpeakersStep } from './SetupSteps';
import { MeasureStep } from './MeasureStep';
import { TimingStep } from './TimingStep';
import { WizardInputTimingMeasurement } from './inputTiming';
import { WizardInputEqMeasurement } from './inputEq';
import { InputEqStep } from './InputEqStep';
import { qzUsbAudio } from './usbAudio';
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import './wizard.css';

const muteRecord = { mark: markWizardMute, clear: clearWizardMute, isOpen: isWizardMuteOpen };
const tracker = { expectReboot, clearRebootWindow, markRebootTimedOut, rebootDeadline, rebootWindowState };
export const SLOW_SAVE_MS = 90_000;

export default function WizardPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const engine = useFamilyEngine(DeviceFamily.QZ) as DSP | null;
  const { connection } = useCompactUi();
  if (!engine || connection === 'disconnected')
    return (
      <PageFrame
        nav={
          <NavBar
            title={t('mobile.wizard.title')}
            left={
              <button
                type="button"
                className="nav-btn"
                aria-label={t('mobile.wizard.close')}
                onClick={() => navigate('/home')}
              >
                ×
              </button>
            }
          />
        }
        className="page-wizard"
      >
        <p className="note" role="status">
          {t('mobile.wizard.finishNoConnect')}
        </p>
      </PageFrame>
    );
  return <WizardOnEngine key={engine.getState().serialNumber} engine={engine} />;
}

function WizardOnEngine({ engine }: { engine: DSP }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { link } = useCompactUi();
  const endpoint = useEndpoint();
  const closeRef = useRef<(success: boolean) => void>(() => undefined);
  // The page's test signals stop and drain before the mute session gives the mute back.
  const settleLoops = useRef<() => Promise<void>>(() => Promise.resolve());
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  // The flow owns the speaker-safety mute and the calibration the inputs' temporary state: made and ended with the page.
  const [parts, setParts] = useState<{ flow: WizardFlow; calibration: InputLevelCalibration } | null>(null);
  useEffect(() => {
    const flow = new WizardFlow({
      engine,
      record: muteRecord,
      tracker,
      reboot: {
        reconnect: async () => {
          await compactTransport().reconnectLastDevice();
          return true;
        },
        leave: async () => {
          compactTransport().clearConnectionLoss();
          await compactTransport()
            .disconnect()
            .catch(() => undefined);
          navigateRef.current('/launcher');
        },
        demo: link === 'demo',
      },
      isPrimary: () => endpoint.role !== 'slave',
      readBack: async (s) => {
        await engine.enqueueLoadPresetGroup(s, true);
        return engine.getState();
      },
      foreignLoadText: (s) => t('presetAbort.wizard', { slot: s }),
      onClose: (result) => closeRef.current(result?.success === true),
      beforeRelease: () => settleLoops.current(),
    });
    const calibration = new InputLevelCalibration(
      engine,
      visibleAnalogInputs(engine),
      engine.getState().inputChannels.map((c) => c.sensitivity ?? 0),
    );
    setParts({ flow, calibration });
    return () => {
      // Deferred to the next tick, after the page's own leaving work.
      setTimeout(() => {
        void calibration
          .dispose()
          .catch(() => console.warn('[Wizard] Could not restore the temporary input state on exit.'));
        flow.dispose();
      }, 0);
    };
  }, [engine]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!parts) return null;
  return (
    <WizardBody
      engine={engine}
      flow={parts.flow}
      calibration={parts.calibration}
      closeRef={closeRef}
      settleLoops={settleLoops}
    />
  );
}

function WizardBody({
  engine,
  flow,
  calibration,
  closeRef,
  settleLoops,
}: {
  engine: DSP;
  flow: WizardFlow;
  calibration: InputLevelCalibration;
  closeRef: { current: (success: boolean) => void };
  settleLoops: { current: () => Promise<void> };
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { family, link } = useCompactUi();
  const endpoint = useEndpoint();
  useEngineEvents(engine, ['connected', 'stateLoaded', 'selectedPreset', 'deviceIdentified', 'generalMuting']);
  const state = engine.getState();
  const view = useSyncExternalStore(
    useCallback((l: () => void) => flow.subscribe(l), [flow]),
    () => flow.current,
  );
  useEffect(() => {
    flow.connectionChanged(engine.connected, state.connectionGeneration);
  }, [flow, engine.connected, state.connectionGeneration]);

  // ── The level calibration and the input measurement check ───────────────
  const calState = useSyncExternalStore(calibration.subscribe, calibration.getSnapshot);
  const [availability, setAvailability] = useState<InputMeasureAvailability>(INPUT_MEASURE_CHECKING);
  useEffect(
    () =>
      watchInputMeasurement(qzUsbAudio, { usbLink: link === 'usb', nameHints: qzUsbAudio.nameHints }, setAvailability),
    [link],
  );

  // ── Role, firmware floors ────────────────────────────────────────────────
  const bootMode = useFeatureSupport('qz.a2bBootMode');
  const inputPhase = useFeatureSupport('qz.inputPhase');
  const routerLevel = useFeatureSupport('qz.inputRouterLevel');
  const primary = endpoint.role !== 'slave';
  const liveRole = a2bModeOfRole(state.role);
  const roleEditable = primary && bootMode.supported;
  const [chosenRole, setChosenRole] = useState<A2bMode | null>(null);
  const a2bMode: A2bMode = roleEditable ? (chosenRole ?? liveRole) : liveRole;
  const writeRole = roleEditable && a2bMode !== liveRole;
  const [askRole, setAskRole] = useState<A2bMode | null>(null);
  const slaves = listEndpoints().filter((e) => e.sessionId === endpoint.sessionId && e.role === 'slave').length;
  const chain = readA2bChainInfo({
    role: state.role,
    model: state.model,
    direct: primary,
    reportedSlaves: slaves,
    attachedSlaves: slaves,
    linkActive: state.a2bActive,
  });
  const policy = useA2bControlPolicy();

  // ── Draft ────────────────────────────────────────────────────────────────
  const [mandatory] = useState(() => !!state.needsSetup);
  const slot = engine.selectedPreset;
  const [forkOffered] = useState(
    () =>
      !mandatory &&
      !(policy === 'chain-global' && slaves > 0) &&
      engine.hasPreset(slot) &&
      !engine.isPresetPlaceholder(slot),
  );
  const ctx = useMemo(() => draftContextOf(engine, a2bMode), [engine, a2bMode, state.model]); // eslint-disable-line react-hooks/exhaustive-deps
  const build = useCallback(
    (kind: 'new' | 'edit', role: A2bMode): WizardDraft => {
      const c = draftContextOf(engine, role);
      if (kind === 'edit')
        return draftFromDevice(c, readWizardConfig(engine.getState(), engine.visibleAnalogInputCount));
      const s = engine.getState();
      return emptyDraft(
        c,
        s.inputChannels.map((ch) => (ch.inputType === InputType.Analog ? (ch.sensitivity ?? 0) : 0)),
      );
    },
    [engine],
  );
  const [forking, setForking] = useState(forkOffered);
  const [draft, setDraft] = useState<WizardDraft>(() => build('new', a2bMode));
  const [initial, setInitial] = useState<WizardDraft>(draft);
  const change = useCallback((update: (d: WizardDraft) => WizardDraft) => setDraft(update), []);
  // The input timing measurement: one controller for the page, its result goes into the draft.
  const timing = useMemo(
    () =>
      new WizardInputTimingMeasurement(qzUsbAudio, (d) =>
        setDraft((x) => ({ ...x, inputDelays: d?.delays ?? null, inputPhases: d?.phases ?? null })),
      ),
    [],
  );
  useEffect(() => () => void timing.dispose(), [timing]);
  const timingBusy = useSyncExternalStore(timing.subscribe, timing.getSnapshot).status === 'running';
  // The input EQ measurement: its bands go into the draft once NEXT (or a hand edit) accepts them.
  const eq = useMemo(
    () =>
      new WizardInputEqMeasurement(qzUsbAudio, (bands) => setDraft((x) => ({ ...x, inputLinearization: bands })), {
        storage: pageStorage(),
      }),
    [],
  );
  useEffect(() => () => void eq.dispose(), [eq]);
  const eqState = useSyncExternalStore(eq.subscribe, eq.getSnapshot);
  const eqLocked = eq.locked;
  const eqBusy = eq.busy;
  // Delays measured with another input EQ no longer hold.
  const lastEq = useRef(draft.inputLinearization);
  useEffect(() => {
    if (lastEq.current === draft.inputLinearization) return;
    lastEq.current = draft.inputLinearization;
    timing.reset();
  }, [draft.inputLinearization, timing]);

  const startWith = (kind: 'new' | 'edit') => {
    const d = build(kind, a2bMode);
    setDraft(d);
    setInitial(d);
    setForking(false);
    setStep('start');
  };

  // Measurement results and the calibration depend on the analog type and the connected inputs.
  const inputsKey = `${draft.analogType}|${levelInputs({ draft, ctx }).join(',')}`;
  const lastInputs = useRef(inputsKey);
  useEffect(() => {
    if (lastInputs.current === inputsKey) return;
    lastInputs.current = inputsKey;
    calibration.invalidate();
    timing.reset();
    eq.reset();
    setDraft((d) => ({ ...d, inputLinearization: null, inputDelays: null, inputPhases: null }));
  }, [inputsKey, calibration, timing, eq]);

  // ── Steps ────────────────────────────────────────────────────────────────
  const [step, setStep] = useState<MobileStepId>('start');
  const measurementPossible = availability.available || step === 'input-eq' || step === 'input-timing';
  const steps = mobileWizardSteps(draft, measurementPossible);
  const current = settleStep(steps, step);
  const at = steps.indexOf(current);
  const channels = levelInputs({ draft, ctx });
  const automatic = current === 'sensitivity' && draft.sensitivityMode === 'automatic';
  const restoreInputs = automatic && heldNotOk(calState, channels);
  const calibrationBusy = calState.running || calState.preparing || calState.restoring;
  const lock = stepLock(draft, current, {
    calibrationDone: nextAllowed(calState, channels),
    measurementReady:
      current === 'input-timing'
        ? draft.inputDelays !== null
        : draft.inputLinearization !== null ||
          (eqState.status === 'awaitingNext' && eqState.progress?.stage === 'awaitingNext'),
  });
  const missing = [
    ...(routerLevel.supported ? [] : [{ key: 'inputRouterLevel', min: routerLevel.requiredFirmware }]),
    ...(draft.mode === 'edit' && !inputPhase.supported
      ? [{ key: 'inputPhase', min: inputPhase.requiredFirmware }]
      : []),
  ];
  const finishLocked = missing.length > 0;
  const finishLockText = finishLocked
    ? t('mobile.wizard.fwFinishLocked', {
        features: missing.map((m) => t(`mobile.fwFloor.feature.${m.key}`)).join(', '),
        min:
          missing
            .map((m) => m.min ?? '')
            .sort()
            .at(-1) ?? '',
      })
    : null;
  const saving = view.phase === 'finishing' || view.phase === 'rebootWaiting';
  const [leaving, setLeaving] = useState(false);
  const ready = view.phase === 'steps' && flow.muted && !leaving;
  const nextEnabled =
    ready && !lock && !calibrationBusy && !timingBusy && !eqLocked && !(current === 'done' && finishLocked) && !forking;
  const scroller = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    scroller.current?.closest('.page-body')?.scrollTo?.({ top: 0 });
    window.scrollTo?.({ top: 0 });
  }, [current, forking]);
  useFlashLock(calibrationBusy || calState.measurementActive || timingBusy || eqBusy);

  // ── Finish ───────────────────────────────────────────────────────────────
  const [finished, setFinished] = useState<{ slot: number; speakers: number; outputs: number } | null>(null);
  const [writeFailed, setWriteFailed] = useState<string | null>(null);
  const summaryAtFinish = useRef({ slot: slot + 1, speakers: 0, outputs: 0 });
  closeRef.current = (success) => {
    if (success) {
      engine.clearSetup();
      setFinished(summaryAtFinish.current);
    } else navigate('/home');
  };
  const [slowSave, setSlowSave] = useState(false);
  useEffect(() => {
    if (view.phase !== 'finishing') {
      setSlowSave(false);
      return undefined;
    }
    const timer = setTimeout(() => setSlowSave(true), SLOW_SAVE_MS);
    return () => clearTimeout(timer);
  }, [view.phase]);
  const finish = () => {
    if (family !== 'qz') {
      setWriteFailed(t(family ? 'mobile.wizard.finishOther' : 'mobile.wizard.finishNoConnect'));
      return;
    }
    const counts = speakerCounts(draft, ctx);
    summaryAtFinish.current = { slot: engine.selectedPreset + 1, speakers: counts.speakers, outputs: counts.outputs };
    void flow.finish(finishArgs(draft, ctx, { steps, a2bMode, writeRole, inputPhase: inputPhase.supported }));
  };

  const onNext = async () => {
    if (!nextEnabled) return;
    if (current === 'done') return finish();
    if (automatic && calState.measurementActive) {
      const ok = await calibration.restoreBeforeNext(channels);
      if (!ok || restoreInputs) return;
    }
    if (current === 'input-eq' && eqState.status === 'awaitingNext' && !(await eq.restoreBeforeNext())) return;
    const next = steps[at + 1];
    if (!next) return;
    if (next === 'routing') setDraft((d) => seedDigitalColumns(d, ctx));
    setStep(next);
  };
  const onBack = () => {
    if (at > 0 && ready && !calibrationBusy) setStep(steps[at - 1]);
  };

  // ── Leaving ──────────────────────────────────────────────────────────────
  const [ask, setAsk] = useState<'measuring' | 'leave' | null>(null);
  const [restoreFailed, setRestoreFailed] = useState(false);
  const leave = async () => {
    setAsk(null);
    setLeaving(true);
    calibration.stop();
    await calibration.dispose();
    await eq.dispose();
    if (calibration.getSnapshot().measurementActive) {
      setRestoreFailed(true);
      setLeaving(false);
      return;
    }
    await flow.close();
    setLeaving(false);
  };
  const requestLeave = () => {
    if (finished) return navigate('/home');
    if (flow.busy || saving || leaving) return;
    if (calState.running || calState.preparing || eqBusy) return setAsk('measuring');
    if (writeRole || (!forking && draftChanged(draft, initial))) return setAsk('leave');
    void leave();
  };
  useBackHandler(() => {
    if (mandatory || flow.busy || saving || leaving || calibrationBusy) return true;
    if (!forking && at > 0 && ready && !finished) onBack();
    else requestLeave();
    return true;
  });

  // ── Role ─────────────────────────────────────────────────────────────────
  const pickRole = (role: A2bMode) => {
    if (role === a2bMode) return;
    if (role === liveRole) return applyRole(null);
    setAskRole(role);
  };
  const applyRole = (role: A2bMode | null) => {
    setAskRole(null);
    setChosenRole(role);
    calibration.invalidate();
    const d = build(draft.mode, role ?? liveRole);
    setDraft(d);
    setInitial(d);
  };
  const roleName = (role: A2bMode) => t(A2B_ROLE_KEYS[role].label);

  // ── Rendering ────────────────────────────────────────────────────────────
  const lookup = useCatalogueLookup();
  const layout = draft.selectedPresetId
    ? layoutPresetsOf(ctx.model).find((p) => p.id === draft.selectedPresetId)
    : null;
  // Analog inputs by number and the signal the draft assigns; the others by their channel label.
  const inputName = (i: number) => {
    const assigned = draft.inputLabels?.[i];
    if (assigned && state.inputChannels[i]?.inputType === InputType.Analog)
      return `IN ${i + 1} ${inputSourceLabel(assigned)}`;
    return state.inputChannels[i]?.label?.trim() || `IN ${i + 1}`;
  };
  // ── Test signals: the pink noise (levels, input EQ) and the timing sweep ──
  // The mute session keeps the speakers muted until FINISH or leaving; a signal starts only while it does.
  const quietInputs = useRef(channels);
  quietInputs.current = channels;
  const loops = useTestLoops(['noise', 'sweep'], () => quietInputs.current);
  const loopHost = useMemo<CalibrationNoiseHost>(
    () => ({
      mode: draft.sensitivityMode === 'manual' ? 'manual' : 'automatic',
      async muteSpeakers() {
        if (!flow.muted || !engine.getState().generalMuting) throw qzError('app.qz.errors.wizard.notMuted');
      },
      releaseSpeakers: () => Promise.resolve(),
      setStopper: () => undefined,
      quietInputs: () => quietInputs.current,
    }),
    [draft.sensitivityMode, flow, engine],
  );
  settleLoops.current = async () => {
    if (!loops) return;
    await Promise.all([loops.noise.player.stop(), loops.sweep.player.stop()]);
    await loops.noise.drain();
  };

  const props = { draft, ctx, change };
  const closeDisabled = flow.busy || saving || leaving || calState.restoring;

  let body: React.ReactNode;
  if (finished)
    body = (
      <Section>
        <p className="note" role="status" data-testid="wizard-saved">
          {t('app.mobile.wizard.saved', finished)}
        </p>
        <div className="wiz-actions-col">
          <Button variant="primary" fullWidth onClick={() => navigate('/output-setting')}>
            {t('mobile.wizard.nextOutputs')}
          </Button>
          <Button fullWidth onClick={() => navigate('/rta')}>
            {t('mobile.wizard.nextRta')}
          </Button>
          <Button fullWidth onClick={() => navigate('/home')}>
            {t('mobile.wizard.home')}
          </Button>
        </div>
      </Section>
    );
  else if (view.phase === 'muting')
    body = (
      <p className="note" role="status">
        {engine.connected ? t('mobile.wizard.muting') : t('mobile.wizard.finishNoConnect')}
      </p>
    );
  else if (view.phase === 'muteFailed')
    body = (
      <Section>
        <p className="write-failure" role="alert">
          {t(view.restoreMuteFailed ? 'wizard.shell.restoreMuteFailed' : 'mobile.wizard.muteFailed', {
            error: view.error ?? '',
          })}
        </p>
        <Button variant="primary" onClick={() => flow.retryMute()}>
          {t('mobile.wizard.retryMute')}
        </Button>
      </Section>
    );
  else if (view.phase === 'closing' || view.phase === 'closed')
    body = (
      <p className="note" role="status">
        {t('mobile.wizard.restoringAudio')}
      </p>
    );
  else if (view.phase === 'finishing')
    body = (
      <Section title={t('mobile.wizard.writing')}>
        <p className="note" role="status">
          {view.finishPhase === 'restoringAudio'
            ? t('mobile.wizard.restoringAudio')
            : t('mobile.wizard.applyingConfig')}
        </p>
        <progress max={100} value={view.finishPhase === 'saving' ? view.percent : 100} />
        {slowSave && <p className="note is-warn">{t('mobile.wizard.slowSave')}</p>}
      </Section>
    );
  else if (view.phase === 'audioRestoreFailed')
    body = (
      <Section title={t('mobile.wizard.audioRestoreFailedTitle')}>
        <p className="write-failure" role="alert">
          {t('mobile.wizard.audioRestoreFailed', { error: view.error ?? '' })}
        </p>
        <Button variant="primary" onClick={() => flow.retryAudioRestore()}>
          {t('mobile.common.retry')}
        </Button>
      </Section>
    );
  else if (view.phase === 'rebootWaiting')
    body = (
      <p className="note" role="status">
        <strong>{t(view.reconnecting ? 'wizard.reboot.reconnecting' : 'wizard.reboot.title')}</strong>{' '}
        {t('wizard.reboot.waiting', { role: view.targetRole ? roleName(view.targetRole) : '' })}
      </p>
    );
  else if (view.phase === 'rebootTimedOut')
    body = (
      <Section title={t('wizard.reboot.timeoutTitle')}>
        <p className="write-failure" role="alert">
          {[
            t('wizard.reboot.timeout', { role: view.targetRole ? roleName(view.targetRole) : '' }),
            view.reconnectFailed ? t('wizard.reboot.reconnectFailed') : '',
          ]
            .filter(Boolean)
            .join(' ')}
        </p>
        <div className="button-row">
          <Button variant="primary" onClick={() => void flow.reconnect()}>
            {t('wizard.reboot.reconnect')}
          </Button>
          <Button onClick={() => void flow.closeAfterReboot(engine.connected)}>
            {t('overlay.backToStart').toUpperCase()}
          </Button>
        </div>
      </Section>
    );
  else if (view.phase === 'wrongRole')
    body = (
      <Section title={t('wizard.reboot.wrongRoleTitle')}>
        <p className="write-failure" role="alert">
          {t('wizard.reboot.wrongRole', {
            live: roleName(view.liveRole ?? 'standalone'),
            role: view.targetRole ? roleName(view.targetRole) : '',
          })}
        </p>
        <Button variant="primary" onClick={() => void flow.closeAfterReboot(engine.connected)}>
          {t('mobile.common.close')}
        </Button>
      </Section>
    );
  else if (forking)
    body = (
      <Section title={t('mobile.wizard.forkTitle', { slot: slot + 1 })}>
        <p className="note">{t('mobile.wizard.forkBody')}</p>
        <div className="wiz-cards">
          <button type="button" className="wiz-card" data-card="edit" onClick={() => startWith('edit')}>
            <span className="wiz-card-title">
              {t('mobile.wizard.modeEdit')} · {t('mobile.wizard.recommended')}
            </span>
            <span className="wiz-card-desc">{t('mobile.wizard.modeEditDesc')}</span>
          </button>
          <button type="button" className="wiz-card" data-card="new" onClick={() => startWith('new')}>
            <span className="wiz-card-title">{t('mobile.wizard.modeNew')}</span>
            <span className="wiz-card-desc">{t('mobile.wizard.modeNewDesc')}</span>
          </button>
        </div>
      </Section>
    );
  else if (current === 'start')
    body = (
      <>
        <Section title={t('mobile.wizard.welcome')}>
          <p className="note">{t('mobile.wizard.welcomeBody')}</p>
        </Section>
        <Section title={t('mobile.wizard.prep.title')}>
          <p className="note">{t('app.mobile.wizard.preparationBody')}</p>
          <TestSignalFiles only={['pinkShort']} />
          <ul className="wiz-checklist">
            <li>{t('mobile.wizard.prep.checkSignal')}</li>
            <li>{t('mobile.wizard.prep.checkVolume')}</li>
            <li>{t('mobile.wizard.prep.checkAmp')}</li>
          </ul>
          <p className="note" data-testid="wizard-device">
            {t('mobile.wizard.deviceLine', deviceLine(engine))}
          </p>
          {finishLockText && <p className="note is-warn">{finishLockText}</p>}
        </Section>
        <Section title={t('wizard.a2bRole.title')}>
          {!primary ? (
            <p className="note">{t('wizard.a2bRole.readOnly', { role: roleName(liveRole) })}</p>
          ) : (
            <>
              <div className="wiz-cards">
                {A2B_ROLES.map((role) => (
                  <button
                    key={role}
                    type="button"
                    className={`wiz-card${a2bMode === role ? ' is-selected' : ''}`}
                    aria-pressed={a2bMode === role}
                    disabled={!roleEditable}
                    onClick={() => pickRole(role)}
                  >
                    <span className="wiz-card-title">
                      {roleName(role)}
                      {role === liveRole && <span className="badge">{t('wizard.a2bRole.current')}</span>}
                    </span>
                    <span className="wiz-card-desc">{t(A2B_ROLE_KEYS[role].desc)}</span>
                  </button>
                ))}
              </div>
              {!bootMode.supported && (
                <p className="note fw-note">
                  {t('mobile.fwFloor.controlOff', { features: t('mobile.fwFloor.feature.a2bBootMode') })}
                </p>
              )}
              <p className="note">
                {writeRole ? t('wizard.a2bRole.pending', { role: roleName(a2bMode) }) : t('wizard.a2bRole.keepHint')}
              </p>
            </>
          )}
        </Section>
        <Section title={t('mobile.wizard.signals.title')}>
          <TestSignalFiles except={['pink', 'pinkShort']} />
        </Section>
      </>
    );
  else if (current === 'input-type') body = <InputTypeStep {...props} />;
  else if (current === 'analog-config') body = <AnalogStep {...props} />;
  else if (current === 'layout') body = <LayoutStep {...props} />;
  else if (current === 'speakers') body = <SpeakersStep {...props} />;
  else if (current === 'sensitivity')
    body = (
      <LevelStep
        {...props}
        engine={engine}
        calibration={calibration}
        calState={calState}
        inputName={inputName}
        noise={loops?.noise ?? null}
        loopHost={loopHost}
      />
    );
  else if (current === 'input-eq' || current === 'input-timing')
    body = (
      <MeasureStep
        {...props}
        step={current}
        availability={availability}
        onSkip={() => setStep(steps[at + 1])}
        loop={(current === 'input-eq' ? loops?.noise : loops?.sweep) ?? null}
        loopHost={loopHost}
        measurement={
          current === 'input-eq' && availability.available && engine ? (
            <InputEqStep
              {...props}
              eq={eq}
              engine={engine}
              inputName={inputName}
              onSkip={() => setStep(steps[at + 1])}
            />
          ) : current === 'input-timing' && availability.available && engine ? (
            <TimingStep
              {...props}
              timing={timing}
              engine={engine}
              inputName={inputName}
              inputPhaseSupported={inputPhase.supported}
              onSkip={() => setStep(steps[at + 1])}
            />
          ) : undefined
        }
      />
    );
  else if (current === 'routing') body = <RoutingStep {...props} inputName={inputName} />;
  else
    body = (
      <>
        <DoneStep
          {...props}
          steps={steps}
          notRun={steps.includes('input-eq') ? null : availability.reason}
          layoutTitle={layout ? catalogueText(layout.title, layoutTextKeys(layout, 'title'), lookup) : null}
        />
        <p className="note">
          {t(draft.mode === 'edit' ? 'mobile.wizard.finishPpEdit' : 'mobile.wizard.finishPp', {
            slot: engine.selectedPreset + 1,
          })}
        </p>
        {writeRole && <p className="note is-warn">{t('wizard.a2bRole.pending', { role: roleName(a2bMode) })}</p>}
        {finishLockText && <p className="note is-warn">{finishLockText}</p>}
      </>
    );

  const inSteps = view.phase === 'steps' && !forking && !finished;
  const nextLabel =
    view.phase === 'finishing' && view.finishPhase === 'saving'
      ? t('app.mobile.wizard.writingPct', { pct: view.percent })
      : view.phase === 'closing' || leaving || (view.phase === 'finishing' && view.finishPhase === 'restoringAudio')
        ? t('mobile.wizard.restoringAudio')
        : current === 'done'
          ? t('app.wizard.shell.finish')
          : restoreInputs
            ? t('mobile.wizard.restoreInputs')
            : t('mobile.wizard.nextStep');

  return (
    <PageFrame
      className="page-wizard"
      hideMaster
      nav={
        <NavBar
          title={t('mobile.wizard.title')}
          left={
            mandatory ? (
              <span />
            ) : (
              <button
                type="button"
                className="nav-btn"
                data-action="close"
                disabled={closeDisabled}
                aria-label={t(closeDisabled ? 'mobile.wizard.closeLocked' : 'mobile.wizard.close')}
                onClick={requestLeave}
              >
                ×
              </button>
            )
          }
        />
      }
    >
      <div ref={scroller} className="wiz-body" data-wizard-step={inSteps ? current : forking ? 'fork' : view.phase}>
        {inSteps && (
          <ol className="wiz-strip" aria-label={t('app.wizard.shell.steps')}>
            {steps.map((s, n) => (
              <li
                key={s}
                className={n < at ? 'is-done' : n === at ? 'is-current' : ''}
                aria-current={n === at ? 'step' : undefined}
              >
                <span className="wiz-strip-num">{n < at ? '✓' : n + 1}</span> {t(STEP_LABEL_KEYS[s])}
              </li>
            ))}
          </ol>
        )}
        {restoreFailed && (
          <p className="write-failure" role="alert">
            {t('app.mobile.wizard.restoreFailed')}
          </p>
        )}
        {body}
      </div>
      {(inSteps || saving) && (
        <div className="wiz-actions">
          {lock && !saving && (
            <p className="note" data-testid="wizard-lock">
              {t(lock)}
            </p>
          )}
          <div className="wiz-actions-row">
            <Button disabled={at <= 0 || !ready || saving || calibrationBusy} onClick={onBack}>
              {t('app.wizard.shell.back')}
            </Button>
            <Button
              variant="primary"
              data-action="next"
              disabled={!nextEnabled || saving}
              onClick={() => void onNext()}
            >
              {nextLabel}
            </Button>
          </div>
        </div>
      )}
      {ask === 'measuring' && (
        <CompactModal
          role="alertdialog"
          title={t('mobile.wizard.abortConfirm.title')}
          body={t('mobile.wizard.abortConfirm.body')}
          onClose={() => setAsk(null)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAsk(null)}>
                {t('mobile.wizard.abortConfirm.stay')}
              </Button>
              <Button variant="danger" onClick={() => void leave()}>
                {t('mobile.wizard.abortConfirm.leave')}
              </Button>
            </>
          }
        />
      )}
      {ask === 'leave' && (
        <CompactModal
          role="alertdialog"
          title={t('mobile.wizard.exitConfirm.title')}
          body={t('mobile.wizard.exitConfirm.body')}
          onClose={() => setAsk(null)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAsk(null)}>
                {t('mobile.wizard.exitConfirm.stay')}
              </Button>
              <Button variant="danger" onClick={() => void leave()}>
                {t('mobile.wizard.exitConfirm.leave')}
              </Button>
            </>
          }
        />
      )}
      {askRole && (
        <CompactModal
          role="alertdialog"
          title={t('app.mobile.wizard.roleConfirmTitle', { role: roleName(askRole) })}
          onClose={() => setAskRole(null)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAskRole(null)}>
                {t('wizard.a2bRole.keep', { role: roleName(a2bMode) })}
              </Button>
              <Button variant="danger" onClick={() => applyRole(askRole)}>
                {t('wizard.a2bRole.confirm')}
              </Button>
            </>
          }
        >
          <ul className="wiz-checklist">
            {a2bRoleWarnings(askRole, chain).map((w) => (
              <li key={w.id}>{t(w.key, w.params)}</li>
            ))}
          </ul>
        </CompactModal>
      )}
      {(view.phase === 'saveFailed' || writeFailed) && (
        <CompactModal
          role="alertdialog"
          title={t('mobile.wizard.writeFailedTitle')}
          body={writeFailed ?? t('mobile.wizard.saveFailed', { error: view.error ?? '' })}
          onClose={() => {
            setWriteFailed(null);
            flow.backToSteps();
          }}
          actions={
            <Button
              variant="primary"
              onClick={() => {
                setWriteFailed(null);
                flow.backToSteps();
              }}
            >
              {t('mobile.common.ok')}
            </Button>
          }
        />
      )}
    </PageFrame>
  );
}
