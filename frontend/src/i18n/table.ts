/** A block of UI texts in both languages; the compiler checks that both carry the same keys. */
export interface TextTable<K extends string = string> {
  readonly en: Readonly<Record<K, string>>;
  readonly de: Readonly<Record<K, string>>;
}

export function defineTexts<K extends string>(table: { en: Record<K, string>; de: Record<K, string> }): TextTable<K> {
  return table;
}
