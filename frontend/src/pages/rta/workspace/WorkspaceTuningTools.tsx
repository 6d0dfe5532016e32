/**
 * The workspace's tuning tools (EQ stage, crossover and phase tools) for the
 * connected amplifier: its tuning port, speakers, binding and read-back port
 * taken from the endpoint, the records from the measurement workspace. The
 * workspace page and the amplifier's parameter pages show them alike; the
 * crossover plan is their fourth mode.
 */
import { useMemo, useSyncExternalStore } from 'react';
import { captureDspOf } from '@/measurement';
import type { WorkspaceStore } from '@/measurement';
import { useEndpoint } from '@/sessions';
import { PhaseBlockPanel, PhaseTools, tuningPortOf, type ToolRequest } from '@/tuning';
import { rtaWorkspaceStore } from '../workspaceMeasurements';
import { useOutputSpeakers } from './useOutputSpeakers';
import { WorkspaceCrossoverPlan } from './WorkspaceCrossoverPlan';

export interface WorkspaceTuningToolsProps {
  store?: WorkspaceStore;
  /** Whether a measurement of this page holds the amplifier now. */
  captureActive?: boolean;
  /** A pipeline phase stage: the tools are shown inline as that stage's panel. */
  stageId?: string;
  onContinue?: () => void;
  /** A tool asked for by the page's tool keys. */
  request?: ToolRequest | null;
}

export function WorkspaceTuningTools({
  store = rtaWorkspaceStore(),
  captureActive = false,
  stageId,
  onContinue,
  request = null,
}: WorkspaceTuningToolsProps) {
  const endpoint = useEndpoint();
  const { speakers } = useOutputSpeakers();
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;
  const port = useMemo(() => tuningPortOf(endpoint.family, endpoint.engine), [endpoint.family, endpoint.engine]);
  const captureDsp = useMemo(() => captureDspOf(endpoint.family, endpoint.engine), [endpoint.family, endpoint.engine]);
  const current = useMemo(
    () => speakers.map((sp) => ({ channelIndex: sp.outputIndex, speakerType: sp.speakerType ?? '', label: sp.label })),
    [speakers],
  );
  const common = {
    store,
    port,
    speakers: current,
    binding: captureDsp?.binding() ?? null,
    captureActive,
    eqDevice: captureDsp?.device ?? null,
    planPanel: <WorkspaceCrossoverPlan store={store} speakers={current} />,
  };
  if (stageId) return <PhaseBlockPanel {...common} stageId={stageId} onContinue={onContinue} />;
  return (
    <span className="zuno-ws__tools" data-testid="tuning-tools">
      <PhaseTools
        {...common}
        targetCurveId={typeof ws.display.targetCurveId === 'string' ? ws.display.targetCurveId : null}
        request={request}
      />
    </span>
  );
}
