/**
 * Paste-to-import of REW filter text: the page recognises the text; the REW
 * import (which parses it and shows its dialog) registers itself here.
 */

/** "output_EQ_" or "input_EQ_" at the start or after an underscore, or a PK / HS_Q / LS_Q column between tabs. */
export function looksLikeRewFilterText(text: string): boolean {
  return /(?:^|_)(?:output|input)_eq_/i.test(text) || /\t(?:PK|HS_Q|LS_Q)\t/.test(text);
}

export interface RewPasteResult {
  bandCount: number;
  target: 'output' | 'input';
  /** Opens the REW import dialog with the parsed filters. */
  open(): void;
}

export type RewPasteImporter = (text: string) => RewPasteResult | null;

let importer: RewPasteImporter | null = null;

export function setRewPasteImporter(next: RewPasteImporter | null): void {
  importer = next;
}

/** The parsed paste when the text is REW filter text with at least one band and an importer is registered. */
export function rewPasteOf(text: string): RewPasteResult | null {
  if (!importer || !looksLikeRewFilterText(text)) return null;
  const result = importer(text);
  return result && result.bandCount > 0 ? result : null;
}
