/**
 * The card of a stage the operator does by hand in the workspace (EQ or
 * delay set by hand): what to do, and the button that opens the stage's
 * tool there; with the head unit as the source, its test-signal files.
 * The run continues with the flow's own Continue.
 */
import { useTranslation } from 'react-i18next';
import { lookupStage } from '@/measurement/spine/catalogue';
import { toolForStage } from '../workspace/workspaceTools';
import { openLabelKey } from '../workspace/WorkspaceToolPanels';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';

/** Whether a stage is done by hand in the workspace, with no panel of its own in the run. */
export function isManualWorkspaceStage(stageId: string | null | undefined, hasPanel: boolean): stageId is string {
  if (!stageId || hasPanel) return false;
  const stage = lookupStage(stageId);
  return stage !== null && !stage.autorun && toolForStage(stageId) !== null;
}

export function ManualStagePanel({
  stageId,
  onOpen,
  headUnit = false,
}: {
  stageId: string;
  onOpen(): void;
  headUnit?: boolean;
}) {
  const { t } = useTranslation();
  const tool = toolForStage(stageId);
  return (
    <section className="zuno-hub-card" data-testid="pipeline-manual-stage">
      <h3>{t('rtaSuite.guided.manualTitle')}</h3>
      <p className="zuno-hub-muted">{t('rtaSuite.guided.manualHint')}</p>
      {tool && (
        <button type="button" className="is-primary" data-testid="pipeline-manual-open" onClick={onOpen}>
          {t(openLabelKey(tool))}
        </button>
      )}
      {headUnit && <TestSignalFiles />}
    </section>
  );
}
