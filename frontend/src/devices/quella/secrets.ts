/** Password digests of the Quella text protocol, kept out of every text that quotes a command. */

const SECRET = /((?:check|set)Password\?)([^?\s"]*)/g;

/** The text with every password digest replaced, for errors, logs and traffic views. */
export function maskQuellaSecrets(text: string): string {
  return text.replace(SECRET, (_m, head: string, digest: string) => `${head}${digest ? '********' : ''}`);
}
