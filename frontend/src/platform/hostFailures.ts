/**
 * The host answers a failed command with an English text (its logs and the
 * assistant's tools read it as it stands). The known forms of those texts
 * are mapped here to text keys and values, so that a page shows the failure
 * in the user's language; the host's text stays the error's message.
 */
import { hostErrorText } from './hostCall';

/** A text key with its values; a value that is itself keyed is shown as its own text. */
export interface HostFailureText {
  key: string;
  values: Record<string, string | HostFailureText>;
}

/** An Error that keeps the host's text as its message and carries the key to show. */
export interface KeyedHostError extends Error {
  i18nKey: string;
  i18nParams: Record<string, string | HostFailureText>;
}

const KEY = 'app.hostFailure';

/** The operating system's and the sound server's short error texts. */
const DETAILS: ReadonlyArray<readonly [RegExp, string]> = [
  [/^connection refused$/i, 'connectionRefused'],
  [/^connection terminated$/i, 'connectionTerminated'],
  [/^(?:timeout|timed out)$/i, 'timeout'],
  [/^access denied$/i, 'accessDenied'],
  [/^no such entity$/i, 'noSuchEntity'],
  [/^(?:entity|device or resource) busy$/i, 'busy'],
  [/^bad state$/i, 'badState'],
  [/^not supported$/i, 'notSupported'],
  [/^invalid argument$/i, 'invalidArgument'],
  [/^protocol error$/i, 'protocol'],
  [/^incompatible protocol version$/i, 'protocol'],
  [/^invalid server$/i, 'invalidServer'],
  [/^internal error$/i, 'internal'],
  [/^input\/output error$/i, 'io'],
];

/**
 * The host's failure texts: the whole text, and the names of the captured
 * parts — `detail` is an operating-system text (mapped on its own), `name`
 * a device or format name shown as it stands.
 */
const FORMS: ReadonlyArray<{ pattern: RegExp; key: string; parts?: readonly ('detail' | 'name')[] }> = [
  { pattern: /^Failed to enumerate (?:audio )?devices: (.+)$/s, key: 'listInputs', parts: ['detail'] },
  { pattern: /^Failed to enumerate output devices: (.+)$/s, key: 'listOutputs', parts: ['detail'] },
  { pattern: /^Timed out listing audio devices$/, key: 'listTimeout' },
  { pattern: /^Timed out connecting to the audio server$/, key: 'serverTimeout' },
  { pattern: /^Timed out waiting for the audio server$/, key: 'serverTimeout' },
  { pattern: /^Failed to create an audio server context$/, key: 'serverContext' },
  { pattern: /^Failed to (?:create|start) the audio main loop$/, key: 'serverContext' },
  { pattern: /^No ZUNO USB audio device found$/i, key: 'noZunoInput' },
  { pattern: /^No ZUNO USB Audio output device found$/i, key: 'noZunoOutput' },
  { pattern: /^No default output device found$/, key: 'noDefaultOutput' },
  { pattern: /^Audio device not found: (.+)$/s, key: 'inputNotFound', parts: ['name'] },
  { pattern: /^Output device not found: (.+)$/s, key: 'outputNotFound', parts: ['name'] },
  { pattern: /^Unsupported (?:output )?sample format: (.+)$/s, key: 'sampleFormat', parts: ['name'] },
  { pattern: /^Invalid sample format$/, key: 'sampleFormatInvalid' },
  { pattern: /^Failed to get (?:device|output) config: (.+)$/s, key: 'deviceConfig', parts: ['detail'] },
  { pattern: /^Failed to (?:build|start) (?:audio|output) stream: (.+)$/s, key: 'stream', parts: ['detail'] },
  { pattern: /^Timed out connecting the stream$/, key: 'streamTimeout' },
  { pattern: /^Stream is not connected$/, key: 'streamTimeout' },
  { pattern: /^Audio capture start timed out$/, key: 'captureTimeout' },
  { pattern: /^Audio thread (?:not running|stopped while starting capture)$/, key: 'captureStopped' },
  { pattern: /^Signal generator start timed out$/, key: 'generatorTimeout' },
  {
    pattern: /^Signal generator thread (?:not running|stopped before acknowledging silence)$/,
    key: 'generatorStopped',
  },
  { pattern: /^Signal generator stop was not acknowledged within \d+ seconds$/, key: 'generatorStopped' },
];

/**
 * The firmware downloads' and the assistant's failure texts, with their
 * keys whole. Their captured parts (`names`) are addresses, file names,
 * checksums and the HTTP client's own words, shown as they stand.
 */
const OTHER_FORMS: ReadonlyArray<{ pattern: RegExp; key: string; names?: readonly string[] }> = [
  { pattern: /^HTTP fetch failed: (.+)$/s, key: 'app.hostTransfer.httpFetch', names: ['detail'] },
  { pattern: /^HTTP client: (.+)$/s, key: 'app.hostTransfer.httpClient', names: ['detail'] },
  {
    pattern: /^HTTP (\d{3})( [^]*?)? fetching manifest from (\S+)$/,
    key: 'app.hostTransfer.manifestStatus',
    names: ['code', 'reason', 'url'],
  },
  {
    pattern: /^HTTP (\d{3})( [^]*?)? downloading (\S+)$/,
    key: 'app.hostTransfer.downloadStatus',
    names: ['code', 'reason', 'url'],
  },
  { pattern: /^Body read failed: (.+)$/s, key: 'app.hostTransfer.bodyRead', names: ['detail'] },
  { pattern: /^Body decode failed: (.+)$/s, key: 'app.hostTransfer.bodyDecode', names: ['detail'] },
  {
    pattern: /^Size mismatch: got (\d+), expected (\d+)$/,
    key: 'app.hostTransfer.sizeMismatch',
    names: ['got', 'expected'],
  },
  {
    pattern: /^SHA-256 mismatch: got ([0-9a-f]+), expected ([0-9A-Fa-f]+)$/,
    key: 'app.hostTransfer.shaMismatch',
    names: ['got', 'expected'],
  },
  {
    pattern: /^Missing expected SHA-256: firmware is only cached when its checksum is known$/,
    key: 'app.hostTransfer.noSha',
  },
  { pattern: /^Invalid expected SHA-256: (.+)$/s, key: 'app.hostTransfer.badSha', names: ['value'] },
  {
    pattern: /^Expected size (\d+) exceeds the download limit of (\d+) bytes$/,
    key: 'app.hostTransfer.tooLarge',
    names: ['size', 'limit'],
  },
  { pattern: /^Not cached: (.+)$/s, key: 'app.hostTransfer.notCached', names: ['name'] },
  { pattern: /^firmware transfer failed$/, key: 'app.hostTransfer.transfer' },
  { pattern: /^failed to spawn '(.+)': (.+)$/s, key: 'app.hostTransfer.spawn', names: ['name', 'detail'] },
  { pattern: /^request refused: not an http\(s\) address of an AI provider$/, key: 'app.hostTransfer.notProvider' },
  {
    pattern: /^request refused: (.+) is not a configured AI provider endpoint$/s,
    key: 'app.hostTransfer.notProviderEndpoint',
    names: ['origin'],
  },
  { pattern: /^request failed: the HTTP client could not be created$/, key: 'app.hostTransfer.noClient' },
  { pattern: /^request failed: (.+)$/s, key: 'app.hostTransfer.request', names: ['detail'] },
  { pattern: /^stream error: (.+)$/s, key: 'app.hostTransfer.stream', names: ['detail'] },
];

/** An operating-system text as a key; an unknown one becomes the generic detail (its English is not shown in other languages). */
function detailText(detail: string): HostFailureText {
  const trimmed = detail.trim();
  const known = DETAILS.find(([pattern]) => pattern.test(trimmed));
  if (known) return { key: `${KEY}.detail.${known[1]}`, values: {} };
  const form = hostFailureText(trimmed);
  return form ?? { key: `${KEY}.detail.other`, values: { detail: trimmed } };
}

/** The key and values of a host failure text of a known form; null for any other text. */
export function hostFailureText(error: unknown): HostFailureText | null {
  const text = hostErrorText(error).trim();
  for (const form of FORMS) {
    const match = form.pattern.exec(text);
    if (!match) continue;
    const values: HostFailureText['values'] = {};
    (form.parts ?? []).forEach((part, i) => {
      const captured = match[i + 1] ?? '';
      values[part] = part === 'detail' ? detailText(captured) : captured.trim();
    });
    return { key: `${KEY}.${form.key}`, values };
  }
  for (const form of OTHER_FORMS) {
    const match = form.pattern.exec(text);
    if (!match) continue;
    const values: HostFailureText['values'] = {};
    (form.names ?? []).forEach((name, i) => (values[name] = match[i + 1] ?? ''));
    return { key: form.key, values };
  }
  const detail = DETAILS.find(([pattern]) => pattern.test(text));
  return detail ? { key: `${KEY}.detail.${detail[1]}`, values: {} } : null;
}

/**
 * The host's failure as an Error with its text as the message and, for a
 * known form, the key and values to show. Errors that already carry a key
 * pass unchanged.
 */
export function hostFailure(error: unknown): Error {
  if (error instanceof Error && 'i18nKey' in error) return error;
  const message = hostErrorText(error);
  const keyed = hostFailureText(message);
  const failure = new Error(message, { cause: error });
  if (!keyed) return failure;
  return Object.assign(failure, { i18nKey: keyed.key, i18nParams: keyed.values }) as KeyedHostError;
}

/** Runs a host call; a failure rejects as `hostFailure` of it. */
export async function mappedHostCall<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (error) {
    throw hostFailure(error);
  }
}
