/**
 * A platform failure: the English message for the log, and the text key and
 * values a page shows it with (platform code sits below the text tables and
 * names only the key; `describeError` gives its text in the user's language).
 */
export function keyedError(key: string, values: Record<string, unknown>, message: string): Error {
  return Object.assign(new Error(message), { i18nKey: key, i18nParams: values });
}
