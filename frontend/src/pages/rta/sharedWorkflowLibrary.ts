/**
 * The one workflow library of the RTA pages: the hub chooses and edits the
 * active workflow, the workspace opens the tools of its stages.
 */
import { createWorkflowLibrary, type WorkflowLibrary } from '@/measurement';

let shared: WorkflowLibrary | null = null;

export function sharedWorkflowLibrary(): WorkflowLibrary {
  return (shared ??= createWorkflowLibrary());
}
