/**
 * The user's workflow library: the built-in recipes plus the user's own
 * workflows, the active one, kept in local storage, with export to and
 * import from a JSON file. A storage failure never stops the editor: the
 * library keeps working in memory.
 */
import { internalError, makeError } from '@/i18n/errors';
import { isObject } from './json';
import type { TextStorage } from './pipeline';
import { builtinRecipes, defaultRecipe, graphSignature, normalizeRecipe, type PipelineRecipe } from './recipes';

export const WORKFLOW_LIBRARY_KEY = 'zuno.rta.workflowLibrary';
export const LEGACY_RECIPE_KEY = 'zuno.rta.pipelineRecipe';
export const WORKFLOW_EXPORT_KIND = 'zuno.rta.workflowLibrary';
export const UNTITLED_WORKFLOW = 'Untitled workflow';

export interface Workflow {
  id: string;
  name: string;
  nameKey: string | null;
  summary: string;
  summaryKey: string | null;
  builtin: boolean;
  recipe: PipelineRecipe;
}

export interface WorkflowLibraryView {
  activeId: string;
  workflows: readonly Workflow[];
  userWorkflows: readonly Workflow[];
  builtinWorkflows: readonly Workflow[];
  active: Workflow;
}

export interface WorkflowLibraryOptions {
  storage?: TextStorage | null;
  now?: () => number;
  random?: () => number;
  /** The translated " copy" suffix, e.g. from `rtaSuite.pipeline.workflow.copySuffix`. */
  copySuffix?: () => string;
}

const BUILTIN_WORKFLOWS: readonly Workflow[] = Object.freeze(
  builtinRecipes().map((recipe) =>
    Object.freeze({
      id: recipe.recipeId,
      name: recipe.name ?? recipe.label,
      nameKey: `rtaSuite.pipeline.preset.${recipe.recipeId}`,
      summary: '',
      summaryKey: `rtaSuite.pipeline.preset.${recipe.recipeId}Summary`,
      builtin: true,
      recipe,
    }),
  ),
);
const DEFAULT_ID = BUILTIN_WORKFLOWS[0].id;
const builtinById = (id: unknown) => BUILTIN_WORKFLOWS.find((w) => w.id === id) ?? null;

export function newWorkflowId(now: () => number = Date.now, random: () => number = Math.random): string {
  let tail = '';
  while (tail.length < 6) tail += Math.floor(random() * 36).toString(36);
  return `wf-${now().toString(36)}-${tail}`;
}

const hasContent = (value: Record<string, unknown>) =>
  (Array.isArray(value.stages) && value.stages.length > 0) ||
  (isObject(value.graph) && Array.isArray(value.graph.nodes) && value.graph.nodes.length > 0);

/** An entry rebuilt as a user workflow, or null when it holds no recipe. */
function userWorkflowOf(entry: unknown, makeId: () => string): Workflow | null {
  if (!isObject(entry)) return null;
  const source = isObject(entry.recipe) ? entry.recipe : entry;
  if (!hasContent(source)) return null;
  const recipe = normalizeRecipe(source);
  if (!recipe.stages.length) return null;
  const id =
    typeof entry.id === 'string' && entry.id.trim() && !builtinById(entry.id.trim()) ? entry.id.trim() : makeId();
  const name = (typeof entry.name === 'string' && entry.name.trim()) || recipe.label.trim() || UNTITLED_WORKFLOW;
  return userWorkflow(id, name, recipe, typeof entry.summary === 'string' ? entry.summary : '');
}

function userWorkflow(id: string, name: string, recipe: PipelineRecipe, summary = ''): Workflow {
  const own: PipelineRecipe = { ...recipe, recipeId: id, label: name };
  delete own.name;
  delete own.nameKey;
  delete own.summaryKey;
  return { id, name, nameKey: null, summary, summaryKey: null, builtin: false, recipe: own };
}

const sameAsBuiltin = (recipe: PipelineRecipe, builtin: Workflow) =>
  recipe.recipeId === builtin.id &&
  graphSignature(recipe.graph) === graphSignature(builtin.recipe.graph) &&
  JSON.stringify(recipe.stages) === JSON.stringify(builtin.recipe.stages) &&
  JSON.stringify(recipe.settings ?? null) === JSON.stringify(builtin.recipe.settings ?? null);

function defaultStorage(): TextStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function createWorkflowLibrary(options: WorkflowLibraryOptions = {}) {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const makeId = () => newWorkflowId(options.now, options.random);
  const copySuffix = () => options.copySuffix?.() ?? ' copy';
  const listeners = new Set<(view: WorkflowLibraryView) => void>();
  let user: Workflow[] = [];
  let activeId = DEFAULT_ID;

  const read = (key: string): unknown => {
    try {
      const text = storage?.getItem(key);
      return text == null ? undefined : JSON.parse(text);
    } catch {
      return undefined;
    }
  };

  // ---------------------------------------------------------------- load
  const stored = read(WORKFLOW_LIBRARY_KEY);
  if (isObject(stored) && Array.isArray(stored.workflows)) {
    user = stored.workflows.map((e) => userWorkflowOf(e, makeId)).filter((w): w is Workflow => w !== null);
    activeId = typeof stored.activeId === 'string' && stored.activeId ? stored.activeId : DEFAULT_ID;
  } else {
    const legacy = read(LEGACY_RECIPE_KEY);
    if (isObject(legacy)) {
      const id = typeof legacy.recipeId === 'string' ? legacy.recipeId.trim() : '';
      if (builtinById(id)) activeId = id;
      else {
        const workflow = userWorkflowOf(
          { id: legacy.recipeId ?? legacy.id, recipe: legacy, name: legacy.label },
          makeId,
        );
        if (workflow) {
          user = [workflow];
          activeId = workflow.id;
        }
      }
    }
  }

  const activeWorkflow = (): Workflow =>
    user.find((w) => w.id === activeId) ?? builtinById(activeId) ?? BUILTIN_WORKFLOWS[0];
  const view = (): WorkflowLibraryView => {
    const userWorkflows = Object.freeze([...user]);
    return Object.freeze({
      activeId,
      workflows: Object.freeze([...BUILTIN_WORKFLOWS, ...userWorkflows]),
      userWorkflows,
      builtinWorkflows: BUILTIN_WORKFLOWS,
      active: activeWorkflow(),
    });
  };

  const commit = () => {
    try {
      storage?.setItem(WORKFLOW_LIBRARY_KEY, JSON.stringify({ version: 1, activeId, workflows: user }));
      storage?.setItem(LEGACY_RECIPE_KEY, JSON.stringify(activeWorkflow().recipe));
    } catch {
      // the library keeps working in memory
    }
    const current = view();
    for (const listener of [...listeners]) listener(current);
  };

  const append = (workflow: Workflow) => {
    user = [...user, workflow];
    activeId = workflow.id;
  };

  const library = {
    view,
    subscribe(listener: (view: WorkflowLibraryView) => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    select(id: string): void {
      if (!user.some((w) => w.id === id) && !builtinById(id)) return;
      activeId = id;
      commit();
    },
    /** Stores the recipe being edited: as its built-in, into the active user workflow, or as a new one. */
    saveCurrent(input: unknown): Workflow {
      const recipe = normalizeRecipe(input);
      const builtin = BUILTIN_WORKFLOWS.find((b) => sameAsBuiltin(recipe, b));
      if (builtin) {
        activeId = builtin.id;
        commit();
        return builtin;
      }
      const active = activeWorkflow();
      let saved: Workflow;
      if (!active.builtin) {
        saved = userWorkflow(active.id, recipe.label.trim() || active.name, recipe, active.summary);
        user = user.map((w) => (w.id === active.id ? saved : w));
      } else {
        const label = recipe.label.trim();
        saved = userWorkflow(
          makeId(),
          label && label !== active.name ? label : `${active.name}${copySuffix()}`,
          recipe,
        );
        append(saved);
      }
      commit();
      return saved;
    },
    create(name: string, recipe?: unknown): Workflow {
      let normalized = normalizeRecipe(recipe);
      if (!normalized.stages.length) normalized = defaultRecipe();
      if (!normalized.stages.length) throw internalError('Could not create workflow');
      const workflow = userWorkflow(makeId(), name.trim() || normalized.label || UNTITLED_WORKFLOW, normalized);
      append(workflow);
      commit();
      return workflow;
    },
    duplicate(id: string): Workflow | null {
      const source = user.find((w) => w.id === id) ?? builtinById(id);
      if (!source) return null;
      const copy = userWorkflow(makeId(), `${source.name}${copySuffix()}`, source.recipe, source.summary);
      append(copy);
      commit();
      return copy;
    },
    rename(id: string, name: string): void {
      const text = name.trim();
      if (!text) return;
      const builtin = builtinById(id);
      if (builtin) {
        append(userWorkflow(makeId(), text, builtin.recipe));
      } else {
        if (!user.some((w) => w.id === id)) return;
        user = user.map((w) => (w.id === id ? userWorkflow(w.id, text, w.recipe, w.summary) : w));
      }
      commit();
    },
    delete(id: string): void {
      if (builtinById(id) || !user.some((w) => w.id === id)) return;
      user = user.filter((w) => w.id !== id);
      if (activeId === id) activeId = user.length ? user[user.length - 1].id : DEFAULT_ID;
      commit();
    },
    /** The export document of the given workflows, or of all of them. */
    exportWorkflows(ids?: readonly string[], now: () => Date = () => new Date()) {
      const all = [...BUILTIN_WORKFLOWS, ...user];
      const chosen = ids && ids.length ? all.filter((w) => ids.includes(w.id)) : all;
      return {
        kind: WORKFLOW_EXPORT_KIND,
        version: 1,
        exportedAt: now().toISOString(),
        workflows: chosen.map((w) => ({
          ...(w.builtin ? {} : { id: w.id }),
          name: w.name,
          summary: w.summary,
          stages: [...w.recipe.stages],
          graph: w.recipe.graph,
          settings: w.recipe.settings ?? null,
          recipeId: w.recipe.recipeId,
          label: w.name,
        })),
      };
    },
    /** Adds the workflows of an export file (or a recipe, or a list of them); the first becomes active. */
    importWorkflows(input: unknown): Workflow[] {
      let value = input;
      if (typeof input === 'string') {
        try {
          value = JSON.parse(input);
        } catch {
          throw invalidFile();
        }
      }
      if (!isObject(value) && !Array.isArray(value)) throw invalidFile();
      const entries: unknown[] =
        isObject(value) && Array.isArray(value.workflows) ? value.workflows : Array.isArray(value) ? value : [value];
      // an entry whose id is already taken is added under a new id
      const taken = new Set(user.map((w) => w.id));
      const imported = entries
        .map((e) => userWorkflowOf(e, makeId))
        .filter((w): w is Workflow => w !== null)
        .map((w) => {
          const workflow = taken.has(w.id) ? userWorkflow(makeId(), w.name, w.recipe, w.summary) : w;
          taken.add(workflow.id);
          return workflow;
        });
      if (!imported.length) throw invalidFile();
      user = [...user, ...imported];
      activeId = imported[0].id;
      commit();
      return imported;
    },
  };
  return library;
}

const invalidFile = () =>
  makeError('rtaSuite.errors.pipeline.workflowInvalidFile', undefined, { code: 'invalid-file' });

export type WorkflowLibrary = ReturnType<typeof createWorkflowLibrary>;

/** The export file name of a workflow selection. */
export function workflowExportFileName(name: string): string {
  const safe = [...name.trim()].map((c) => (c.charCodeAt(0) < 32 || '\\/:*?"<>|'.includes(c) ? '_' : c)).join('');
  return `${safe || 'workflows'}.json`;
}
