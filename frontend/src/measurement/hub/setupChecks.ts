/**
 * What the start check of a run reports about its workflow: the errors that
 * keep it from starting and the notes worth reading before it starts.
 */
import { normalizeRecipe } from '@/measurement/spine/recipes';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { recipeErrors, recipeWarnings, type RecipeError, type RecipeWarning } from './stagePanels';

export interface SetupChecks {
  /** The workflow's validation errors (the run cannot start while there are any). */
  errors: RecipeError[];
  warnings: RecipeWarning[];
}

/** The checks of the workflow a run carries in its draft; a run without one has nothing to check. */
export function setupChecks(run: Pick<MeasurementRun, 'draft'>, language: string): SetupChecks {
  const recipe = run.draft.pipeline;
  if (recipe === undefined || recipe === null) return { errors: [], warnings: [] };
  const errors = recipeErrors(recipe, language);
  return { errors, warnings: errors.length ? [] : recipeWarnings(normalizeRecipe(recipe)) };
}
