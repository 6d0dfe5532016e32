export const TEXTS_PREFIX: string;
export const I18N_FOLDER: string;
export type SplitTexts = Record<string, Record<string, Record<string, string>>>;
export function splitTextAreas(): Promise<{ areas: SplitTexts; inputs: string[] }>;
export function textModuleOf(id: string): [string, string];
export function textModuleSource(areas: SplitTexts, language: string, area: string): string;
export function esbuildTextAreas(): { name: string; setup(build: unknown): void };
