/**
 * The chat's failure texts in the user's language: the providers report
 * their own failures with fixed English texts; those are shown from the text
 * tables, and so are the host's failures of a known form (its relay and the
 * agents it starts); anything else (a service's own message) as it came.
 */
import type { TFunction } from 'i18next';
import { hostFailureText, type HostFailureText } from '@/platform';

const FIXED: readonly [RegExp, string][] = [
  [/^Set an Anthropic API key in the picker\.$/, 'app.ai.err.anthropicKey'],
  [/^Set an OpenRouter API key in the picker\.$/, 'app.ai.err.openRouterKey'],
  [/^stopped after (?<rounds>\d+) tool rounds$/, 'app.ai.err.toolRounds'],
  [/^unknown provider: (?<id>.*)$/, 'app.ai.err.unknownProvider'],
  [/^(?<tool>claude|codex) exited \(code (?<code>[^)]*)\)$/, 'app.ai.err.exited'],
  [/^request failed$/, 'app.ai.err.requestFailed'],
];

export function aiErrorText(message: string, t: TFunction): string {
  for (const [pattern, key] of FIXED) {
    const match = pattern.exec(message);
    if (match) return t(key, { ...match.groups });
  }
  const host = hostFailureText(message);
  return host ? keyedText(host, t) : message;
}

function keyedText({ key, values }: HostFailureText, t: TFunction): string {
  const shown: Record<string, string> = {};
  for (const [name, value] of Object.entries(values))
    shown[name] = typeof value === 'string' ? value : keyedText(value, t);
  return t(key, shown);
}
