/**
 * The register inspector's fields as a family writes them, over its own
 * protocol client and with values of their own types, bound to the family's
 * engine for the inspector contract (values shown and typed as text).
 */
import { makeError } from '@/i18n/errors';
import type { FamilyEngine, InspectorFieldInfo, InspectorPick } from './familyPlugins';

/** A field over the family's client `C` with values of type `V`. */
export interface ClientInspectorField<C, V> {
  id: string;
  /** Text keys of the field's name and of the note under it. */
  labelKey: string;
  group?: string;
  display?: string;
  descriptionKey?: string;
  needsSlot?: boolean;
  needsChannel?: boolean;
  read?(client: C, context: InspectorPick): Promise<V>;
  /** Writes a value made by `parse`; the field is editable only with both. */
  write?(client: C, value: V, context: InspectorPick): Promise<void>;
  parse?(text: string): V;
  format?(value: V): string;
}

/** The text of a value: the field's own format, else a plain rendering; null when there is no value. */
export function inspectorValueText<V>(value: V, format?: (value: V) => string): string | null {
  if (format) return format(value);
  if (value === undefined || value === null) return null;
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return String(value);
  if (typeof value === 'string') return value;
  return JSON.stringify(value, null, 2);
}

/**
 * The fields bound to the family's engine: each read and write takes the
 * engine's client at that moment and fails when the engine has none; a write
 * parses the text first, so a text that names no value never reaches the
 * device.
 */
export function bindInspectorFields<E extends FamilyEngine, C, V>(
  clientOf: (engine: E) => C | null,
  fields: readonly ClientInspectorField<C, V>[],
): InspectorFieldInfo<E>[] {
  const client = (engine: E): C => {
    const c = clientOf(engine);
    if (c === null) throw makeError('app.serviceConsole.inspector.notConnected');
    return c;
  };
  return fields.map(({ read, write, parse, format, ...info }) => ({
    ...info,
    ...(read
      ? { read: async (engine, context) => inspectorValueText(await read(client(engine), context), format) }
      : {}),
    ...(write && parse ? { write: async (engine, text, context) => write(client(engine), parse(text), context) } : {}),
  }));
}
