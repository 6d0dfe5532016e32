/**
 * The HTTP side of the providers: requests relayed by the host as streamed
 * text, server-sent-event lines, error texts, and the application's tools run
 * in this window for the HTTP services.
 */
import { builtToolListing, callToolOnDemand } from '@/mcp';
import type { McpToolListing } from '@/mcp';
import { requireHostBridge } from '@/platform/host/current';
import { invokeHost, hostErrorText } from '@/platform';

/** The host's messages on a stream's channel. */
export type AiStreamEvent =
  | { kind: 'event'; line: unknown }
  | { kind: 'stderr'; text?: string }
  | { kind: 'chunk'; text?: string }
  | { kind: 'done'; ok: boolean; code: number | null };

export interface StreamHttpRequest {
  url: string;
  headers: Record<string, string>;
  body: string;
  signal: AbortSignal;
  onChunk(text: string): void;
}

export type StreamHttp = (request: StreamHttpRequest) => Promise<{ ok: boolean; status: number }>;

export function newRequestId(): string {
  return crypto.randomUUID();
}

/**
 * How long a stream waits, after its command answered, for the channel's own "done". The host sends every message
 * of a stream and then its "done" before it answers the command, but the answer and the channel's messages reach the
 * page on separate paths, so the answer can come first; ending the stream then would drop its last messages.
 */
export const CHANNEL_DONE_GRACE_MS = 10_000;

/**
 * The command's answer, for a stream that ends at the channel's "done": a failed command (nothing was started, so
 * no "done" comes) ends the stream at once; after a successful one the stream waits for the "done", a bounded time.
 * Returns the function that stops the wait once the stream has ended.
 */
export function awaitChannelDone(
  command: Promise<unknown>,
  end: (failure: unknown | null) => void,
  graceMs: number = CHANNEL_DONE_GRACE_MS,
): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  command.then(
    () => {
      if (!stopped) timer = setTimeout(() => end(null), graceMs);
    },
    (error: unknown) => end(error ?? 'failed'),
  );
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  };
}

/** One POST through the host's relay; finishes once, at the first of done, the command's failure, or abort. */
export const streamHttp: StreamHttp = ({ url, headers, body, signal, onChunk }) => {
  const bridge = requireHostBridge();
  const requestId = newRequestId();
  return new Promise((resolve) => {
    let finished = false;
    let result = { ok: false, status: 0 };
    let stopWaiting: () => void = () => undefined;
    const finish = () => {
      if (finished) return;
      finished = true;
      stopWaiting();
      signal.removeEventListener('abort', onAbort);
      resolve(result);
    };
    const onAbort = () => {
      void invokeHost(bridge, 'ai_http_cancel', { requestId }).catch(() => undefined);
      finish();
    };
    const channel = bridge.createChannel<AiStreamEvent>((message) => {
      if (finished) return;
      if (message.kind === 'chunk' || message.kind === 'stderr') onChunk(message.text ?? '');
      if (message.kind === 'done') {
        result = { ok: message.ok, status: typeof message.code === 'number' ? message.code : 0 };
        finish();
      }
    });
    if (signal.aborted) {
      finish();
      return;
    }
    signal.addEventListener('abort', onAbort);
    stopWaiting = awaitChannelDone(
      invokeHost(bridge, 'ai_http_stream', { args: { requestId, url, headers, body }, onEvent: channel }),
      finish,
    );
  });
};

/** Returns a function taking each arriving piece of text; every whole "data:" line with a payload goes to `onPayload`. */
export function createSseLineReader(onPayload: (payload: string) => void): (piece: string) => void {
  let buffer = '';
  return (piece) => {
    buffer += piece;
    let newline = buffer.indexOf('\n');
    while (newline >= 0) {
      let line = buffer.slice(0, newline);
      buffer = buffer.slice(newline + 1);
      if (line.endsWith('\r')) line = line.slice(0, -1);
      if (line.startsWith('data:')) {
        const payload = line.slice(5).trim();
        if (payload) onPayload(payload);
      }
      newline = buffer.indexOf('\n');
    }
  };
}

/** The message of a failed HTTP answer from its body text. */
export function httpErrorMessage(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return 'request failed';
  try {
    const parsed = JSON.parse(trimmed) as { error?: { message?: unknown }; message?: unknown } | null;
    const nested = parsed?.error?.message;
    if (typeof nested === 'string') return nested;
    if (typeof parsed?.message === 'string') return parsed.message;
  } catch {
    // not JSON: the text itself
  }
  return trimmed.slice(0, 500);
}

/** A tool result flattened to text. */
export function toolResultText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (content === null || content === undefined) return '';
  if (Array.isArray(content)) {
    return content
      .map((item) => {
        if (typeof item === 'string') return item;
        const text = (item as { text?: unknown } | null)?.text;
        return typeof text === 'string' ? text : JSON.stringify(item);
      })
      .join('\n');
  }
  return JSON.stringify(content);
}

export type ToolRunner = (name: string, input: unknown) => Promise<{ text: string; isError: boolean }>;

/** Runs one of the application's tools in this window (the first call loads the tool tables). */
export const runLocalTool: ToolRunner = async (name, input) => {
  try {
    const result = await callToolOnDemand(name, (input ?? {}) as Record<string, unknown>);
    return { text: JSON.stringify(result ?? null), isError: false };
  } catch (error) {
    return { text: hostErrorText(error), isError: true };
  }
};

export function anthropicTools(tools: readonly McpToolListing[] = builtToolListing()) {
  return tools.map((t) => ({ name: t.name, description: t.description, input_schema: t.inputSchema }));
}

export function openRouterTools(tools: readonly McpToolListing[] = builtToolListing()) {
  return tools.map((t) => ({
    type: 'function' as const,
    function: { name: t.name, description: t.description, parameters: t.inputSchema },
  }));
}

/** Tool input text as an object: {} when empty, invalid or not an object. */
export function parseToolInput(text: string): Record<string, unknown> {
  if (!text.trim()) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}
