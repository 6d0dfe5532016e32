/**
 * The checks every file read goes through before anything is parsed or
 * applied: a size limit, bounded JSON nesting, and errors that name why a
 * file was refused (a reason code for the page's text, a message in English
 * for logs and callers).
 */

export type FileRefusalReason =
  | 'oversized'
  | 'truncated'
  | 'corrupted'
  | 'undecryptable'
  | 'invalidJson'
  | 'tooDeep'
  | 'notPreset'
  | 'notBackup'
  | 'futureVersion'
  | 'wrongModel'
  | 'wrongFamily'
  | 'empty';

/** Why a file's content was refused, as a text key of the family's file texts with its values. */
export interface FileRefusalDetail {
  key: string;
  params?: Record<string, string | number>;
}

export class FileCheckError extends Error {
  constructor(
    readonly reason: FileRefusalReason,
    message: string,
    readonly params: Record<string, string | number> = {},
    /** The refusal's detail in words of the user's language (the message is the English one). */
    readonly detail?: FileRefusalDetail,
  ) {
    super(message);
    this.name = 'FileCheckError';
  }
}

/** The largest preset file read (a full preset is well under 200 KB). */
export const MAX_PRESET_FILE_BYTES = 2 * 1024 * 1024;
/** The largest backup or slot file read. */
export const MAX_BACKUP_FILE_BYTES = 16 * 1024 * 1024;
/** Deepest JSON nesting accepted from a file (these files need 5). */
export const MAX_JSON_DEPTH = 32;

export function checkSize(bytes: { length: number }, max: number): void {
  if (bytes.length === 0) throw new FileCheckError('empty', 'The file is empty');
  if (bytes.length > max) {
    throw new FileCheckError('oversized', `The file is too large (${bytes.length} bytes, at most ${max} bytes)`, {
      size: bytes.length,
      max,
    });
  }
}

/** The greatest bracket depth of a JSON text and the depth left open at its end (strings skipped). */
function bracketDepth(text: string): { max: number; open: number; inString: boolean } {
  let depth = 0;
  let max = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) inString = true;
    else if (c === 0x7b || c === 0x5b) max = Math.max(max, ++depth);
    else if (c === 0x7d || c === 0x5d) depth--;
  }
  return { max, open: depth, inString };
}

/**
 * Parses untrusted JSON: the nesting depth is checked before parsing; a text
 * that breaks off with brackets or a string still open counts as truncated.
 */
export function parseJsonBounded(text: string, maxDepth = MAX_JSON_DEPTH): unknown {
  const { max, open, inString } = bracketDepth(text);
  if (max > maxDepth) throw new FileCheckError('tooDeep', `The file nests deeper than ${maxDepth} levels`);
  try {
    return JSON.parse(text);
  } catch {
    if (open > 0 || inString) throw new FileCheckError('truncated', 'The file ends early (truncated)');
    throw new FileCheckError('invalidJson', 'Invalid JSON');
  }
}

export const isFileCheckError = (error: unknown): error is FileCheckError => error instanceof FileCheckError;
