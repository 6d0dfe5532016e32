/** The numbered envelope "{id}::{payload}" around every request and reply. */

export const QUELLA_ID_LIMIT = 1000;
export const QUELLA_ENVELOPE_SEPARATOR = '::';

/** Hands out request ids 0..999 in a cycle. */
export class QuellaRequestIds {
  private current: number;

  constructor(start = 0) {
    this.current = ((Math.trunc(start) % QUELLA_ID_LIMIT) + QUELLA_ID_LIMIT) % QUELLA_ID_LIMIT;
  }

  take(): number {
    const id = this.current;
    this.current = (this.current + 1) % QUELLA_ID_LIMIT;
    return id;
  }

  peek(): number {
    return this.current;
  }
}

/** The queue numbers requests itself and sends only commands the builders made: a caller's fault. */
export function buildEnvelope(id: number, command: string): string {
  if (!Number.isInteger(id) || id < 0 || id >= QUELLA_ID_LIMIT)
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault (see above)
    throw new RangeError(`Quella request id ${id} out of 0…999`);
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault (see above)
  if (!command) throw new RangeError('Quella command must not be empty');
  return `${id}${QUELLA_ENVELOPE_SEPARATOR}${command}`;
}

/** The id and payload of an enveloped text, or null when it has no envelope. */
export function parseEnvelope(text: string): { id: number; payload: string } | null {
  const at = text.indexOf(QUELLA_ENVELOPE_SEPARATOR);
  if (at < 0) return null;
  const head = text.slice(0, at);
  if (!/^\d+$/.test(head)) return null;
  const id = Number(head);
  if (id >= QUELLA_ID_LIMIT) return null;
  return { id, payload: text.slice(at + QUELLA_ENVELOPE_SEPARATOR.length) };
}

/** The command name: the text before the first "?". */
export function commandName(command: string): string {
  const q = command.indexOf('?');
  return q < 0 ? command : command.slice(0, q);
}
