/** A block of UI texts in both languages; the compiler checks that both carry the same keys. */
export interface TextTable<K extends string = string> {
  readonly en: Readonly<Record<K, string>>;
  readonly de: Readonly<Record<K, string>>;
}

export function defineTexts<K extends string>(table: { en: Record<K, string>; de: Record<K, string> }): TextTable<K> {
  return table;
}

/** The keys of a table as key prefixes with their last segments, the shape of the text manifest. */
export function textKeyGroups(table: TextTable): Readonly<Record<string, readonly string[]>> {
  return Object.freeze(
    Object.keys(table.en).reduce<Record<string, string[]>>((groups, key) => {
      const at = key.lastIndexOf('.');
      (groups[key.slice(0, at)] ??= []).push(key.slice(at + 1));
      return groups;
    }, {}),
  );
}
