/** The mixer grid's cell input: an integer 0 … 100, an empty cell counts as 0. */
export function parseMixerCell(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  const value = Number.parseInt(trimmed, 10);
  if (!Number.isFinite(value)) return null;
  return Math.min(100, Math.max(0, value));
}
