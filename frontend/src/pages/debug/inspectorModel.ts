/** The register inspector's pure rules: picker bounds, editable fields, sections and the raw-command log. */
import type { FamilyInspector, InspectorFieldInfo, InspectorGroupInfo } from '@/sessions';

export const LOG_LIMIT = 100;

/** A pick that lies beyond the picker's range goes back to 0; without a picker the pick stays. */
export function clampPick(pick: number, count: number | undefined): number {
  return count && count > 0 && pick >= count ? 0 : pick;
}

/** A field can be written only when it has a writer. */
export const isEditable = (field: InspectorFieldInfo): boolean => !!field.write;

/**
 * The groups that have fields, in the table's order, each with its fields; a
 * table without groups gives one section of all its fields, without a heading.
 */
export function inspectorSections(
  spec: FamilyInspector,
): { group: InspectorGroupInfo | null; fields: InspectorFieldInfo[] }[] {
  if (!spec.groups) return spec.fields.length > 0 ? [{ group: null, fields: [...spec.fields] }] : [];
  return spec.groups
    .map((group) => ({ group, fields: spec.fields.filter((f) => f.group === group.id) }))
    .filter((s) => s.fields.length > 0);
}

/** The log after one more entry, "[<time of day>] <text>", keeping the last 100. */
export function appendLog(log: readonly string[], text: string, at: Date): string[] {
  const time = at.toLocaleTimeString();
  return [...log, `[${time}] ${text}`].slice(-LOG_LIMIT);
}

/** Rows of a text box: its line count, 1 to 8. */
export const editRows = (text: string): number => Math.min(8, Math.max(1, text.split('\n').length));
