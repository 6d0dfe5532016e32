/**
 * The flow shell for the hub's jsdom tests: over a flow view the test sets,
 * or over the real flow controller and the hub's stages with a fixture run's
 * events replayed into it.
 */
import { act, cleanup, render } from '@testing-library/react';
import { useMemo, useRef } from 'react';
import { afterEach, vi } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore } from '@/measurement';
import { fakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import {
  type GuidedMeasurementFlowView,
  useGuidedMeasurementFlow,
} from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import { FakeWritePort } from '@/tuning/testing/fakeWritePort';
import { FlowShell, type FlowShellProps } from '../FlowShell';
import { createHubStages, type HubStageOptions } from '../hubStages';

/**
 * Stubs the canvas (jsdom has none) and, after each test, unmounts what it
 * rendered and goes back to English. Call once at the top of a test file.
 */
export function installShellTestEnvironment(): void {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  afterEach(async () => {
    cleanup();
    await i18n.changeLanguage('en');
  });
}

/** The speakers of the live harness: two woofers and a sub on outputs 0–2. */
export const SPEAKERS = [
  { channelIndex: 0, label: 'Woofer FL', speakerType: 'WooferFL' },
  { channelIndex: 1, label: 'Woofer FR', speakerType: 'WooferFR' },
  { channelIndex: 2, label: 'Sub', speakerType: 'SubFront' },
];

/** The flow shell of a connected car with the driver EQ strategy; `props` override any of it. */
export function shellElement(flow: GuidedMeasurementFlowView, props: Partial<FlowShellProps> = {}) {
  const { workspace = createWorkspaceStore(), ...rest } = props;
  return (
    <FlowShell
      flow={flow}
      vehicleName="Golf 8"
      eqStrategy="driver"
      connected
      onNewRun={() => undefined}
      onViewWorkspace={() => undefined}
      records={[]}
      signal={{ start: async () => undefined, stop: async () => undefined, setLevel: async () => undefined }}
      outputDevice={null}
      headUnit={false}
      speakers={[]}
      workspace={workspace}
      {...rest}
    />
  );
}

/**
 * An idle flow view over `run`: a controller whose `send` is a mock and whose
 * state is the run, with `controller` added to it and `extra` over the rest.
 */
export function fakeFlowView(
  run: MeasurementRun,
  extra: Partial<GuidedMeasurementFlowView> | Obj = {},
  controller: Obj = {},
): GuidedMeasurementFlowView {
  return {
    run,
    busy: false,
    measurementTaskBusy: false,
    error: null,
    notice: null,
    automatic: false,
    controller: { send: vi.fn(), getState: () => ({ run }), ...controller },
    capture: { runner: {}, state: { busy: false } },
    ...extra,
  } as unknown as GuidedMeasurementFlowView;
}

export type HubStages = ReturnType<typeof createHubStages>;
/** What a test hands the hub's stages beyond the harness's own services. */
export type HubStageExtra = Partial<Pick<HubStageOptions, 'solveEq' | 'timingSolvers' | 'now'>>;

function LiveHarness({
  records,
  extra,
  onFlow,
}: {
  records: readonly Obj[];
  extra: HubStageExtra;
  onFlow(flow: GuidedMeasurementFlowView, stages: HubStages): void;
}) {
  const dsp = useMemo(() => fakeCaptureDsp(3), []);
  const tuning = useMemo(() => new FakeWritePort(3, 10), []);
  const workspace = useMemo(() => createWorkspaceStore(), []);
  const stagesRef = useRef<HubStages>(null);
  const flow = useGuidedMeasurementFlow({
    audioConfig: {},
    workspace,
    dsp: () => dsp,
    speakers: () => SPEAKERS,
    stages: { nextAction: (r) => stagesRef.current?.later.nextAction(r) ?? null },
  });
  const stages = useMemo(
    () =>
      createHubStages({
        flow: flow.controller,
        runner: flow.capture.runner,
        dsp,
        tuning,
        speakers: () => SPEAKERS,
        records: () => records,
        ...extra,
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one set of stages for the test's flow
    [],
  );
  stagesRef.current = stages;
  onFlow(flow, stages);
  if (!flow.run) return null;
  return shellElement(flow, { speakers: SPEAKERS, workspace, laterStages: stages?.later });
}

/**
 * Renders the hub over the real flow controller and the hub's stages (a fake
 * DSP of three outputs, `records` as the measurement records, `extra` for the
 * stages) and replays `fixture`'s events into a fresh run of `draft`.
 */
export function renderLiveHub(
  fixture: MeasurementRun,
  draft: Obj,
  records: readonly Obj[] = [],
  extra: HubStageExtra = {},
) {
  let flow: GuidedMeasurementFlowView | null = null;
  let stages: HubStages = null;
  render(
    <LiveHarness
      records={records}
      extra={extra}
      onFlow={(f, s) => {
        flow = f;
        stages = s;
      }}
    />,
  );
  const controller = flow!.controller;
  act(() => {
    controller.createFreshRun(fixture.requiredChannels, draft);
    for (const e of fixture.history.slice(1))
      controller.send(e.type, e.payload as Obj, {
        operationId: e.operationId ?? undefined,
        attemptId: e.attemptId ?? undefined,
      });
  });
  return { controller, stages: stages! };
}
