/** The prompt templates of the panel's dialog and the empty chat's examples (text keys). */

export interface AiPromptCategory {
  id: 'diag' | 'measure' | 'tune';
  labelKey: string;
  prompts: readonly string[];
}

export const AI_PROMPT_TEMPLATES: readonly AiPromptCategory[] = [
  { id: 'diag', labelKey: 'ai.cat.diag', prompts: ['ai.p.status', 'ai.p.diag', 'ai.p.routing'] },
  { id: 'measure', labelKey: 'ai.cat.measure', prompts: ['ai.p.sweep', 'ai.p.rta'] },
  { id: 'tune', labelKey: 'ai.cat.tune', prompts: ['ai.p.autoeq', 'ai.p.sub', 'ai.p.delay', 'ai.p.explain'] },
];

export const EXAMPLE_PROMPTS: readonly string[] = ['ai.ex.status', 'ai.ex.sweep', 'ai.ex.autoeq'];
