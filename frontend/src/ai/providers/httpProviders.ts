/**
 * The two HTTP services (Anthropic Messages API, OpenRouter chat completions)
 * with their streaming formats and a tool loop that runs the application's
 * tools in this window, at most 16 rounds per turn.
 */
import { StorageService } from '@/platform';
import type { AiChatMessage, AiProvider, AiTurnRequest } from '../types';
import {
  anthropicTools,
  createSseLineReader,
  httpErrorMessage,
  openRouterTools,
  parseToolInput,
  runLocalTool,
  streamHttp,
  type StreamHttp,
  type ToolRunner,
} from './streaming';

export const MAX_TOOL_ROUNDS = 16;
export const ANTHROPIC_DEFAULT_MODEL = 'claude-sonnet-4-5';
export const OPENROUTER_DEFAULT_MODEL = 'openai/gpt-4o-mini';

export interface AiEndpoints {
  anthropic: string;
  openrouter: string;
}

export const DEFAULT_ENDPOINTS: AiEndpoints = {
  anthropic: 'https://api.anthropic.com/v1/messages',
  openrouter: 'https://openrouter.ai/api/v1/chat/completions',
};

/**
 * The services' addresses. A stored override ("ai.endpoints", a developer
 * setting with no control of its own) may point them at the local endpoint the
 * host was started with; the host relays to no other address.
 */
export function aiEndpoints(storage?: StorageService): AiEndpoints {
  try {
    const stored = (storage ?? new StorageService()).get<Partial<AiEndpoints>>('ai.endpoints');
    if (stored && typeof stored === 'object') {
      return {
        anthropic: typeof stored.anthropic === 'string' ? stored.anthropic : DEFAULT_ENDPOINTS.anthropic,
        openrouter: typeof stored.openrouter === 'string' ? stored.openrouter : DEFAULT_ENDPOINTS.openrouter,
      };
    }
  } catch {
    // no storage: the defaults
  }
  return DEFAULT_ENDPOINTS;
}

/** What the loops need from outside; tests replace them. */
export interface HttpLoopDeps {
  stream: StreamHttp;
  runTool: ToolRunner;
  endpoints: () => AiEndpoints;
  anthropicTools: () => unknown[];
  openRouterTools: () => unknown[];
}

const defaultDeps: HttpLoopDeps = {
  stream: streamHttp,
  runTool: runLocalTool,
  endpoints: () => aiEndpoints(),
  anthropicTools: () => anthropicTools(),
  openRouterTools: () => openRouterTools(),
};

/** The chat as the services get it: messages with text, earlier tool calls not replayed. */
export function conversation(history: AiChatMessage[]): { role: 'user' | 'assistant'; content: string }[] {
  return history.filter((m) => m.text.trim() !== '').map((m) => ({ role: m.role, content: m.text }));
}

class TurnFailure extends Error {}

/** Posts one round and hands its event payloads on; false when the turn was aborted meanwhile. */
async function postRound(
  deps: HttpLoopDeps,
  signal: AbortSignal,
  url: string,
  headers: Record<string, string>,
  body: string,
  onPayload: (payload: string) => void,
): Promise<boolean> {
  let collected = '';
  const read = createSseLineReader(onPayload);
  const answer = await deps.stream({
    url,
    headers,
    body,
    signal,
    onChunk: (piece) => {
      collected += piece;
      read(piece);
    },
  });
  if (signal.aborted) return false;
  if (!answer.ok) throw new TurnFailure(httpErrorMessage(collected));
  return true;
}

/** Runs one tool call of the service in this window, announcing its start and end. */
async function runToolCall(
  deps: HttpLoopDeps,
  request: AiTurnRequest,
  call: { id: string; name: string; inputText: string },
): Promise<{ text: string; isError: boolean }> {
  const input = parseToolInput(call.inputText);
  request.onEvent({ type: 'tool_use', id: call.id, name: call.name, input });
  const outcome = await deps.runTool(call.name, input);
  request.onEvent({ type: 'tool_result', id: call.id, result: outcome.text, isError: outcome.isError });
  return outcome;
}

async function runLoop(request: AiTurnRequest, missingKey: string, round: () => Promise<boolean>): Promise<void> {
  const { onEvent, signal } = request;
  if (!request.apiKey) {
    onEvent({ type: 'error', message: missingKey });
    onEvent({ type: 'done', ok: false });
    return;
  }
  try {
    let rounds = 0;
    for (;;) {
      if (signal.aborted) break;
      if (rounds === MAX_TOOL_ROUNDS) {
        onEvent({ type: 'error', message: `stopped after ${MAX_TOOL_ROUNDS} tool rounds` });
        break;
      }
      rounds += 1;
      if (!(await round())) break;
    }
    onEvent({ type: 'done', ok: true });
  } catch (error) {
    onEvent({ type: 'error', message: error instanceof Error ? error.message : String(error) });
    onEvent({ type: 'done', ok: false });
  }
}

type AnthropicBlock = { type: 'text'; text: string } | { type: 'tool_use'; id: string; name: string; json: string };

export function runAnthropicToolLoop(request: AiTurnRequest, deps: HttpLoopDeps = defaultDeps): Promise<void> {
  const messages: unknown[] = conversation(request.history);
  const { onEvent, signal } = request;
  const tools = deps.anthropicTools();
  return runLoop(request, 'Set an Anthropic API key in the picker.', async () => {
    const body = JSON.stringify({
      model: request.model || ANTHROPIC_DEFAULT_MODEL,
      max_tokens: 4096,
      stream: true,
      system: request.systemPrompt,
      tools,
      messages,
    });
    const blocks = new Map<number, AnthropicBlock>();
    let stopReason: string | null = null;
    const onPayload = (payload: string) => {
      let event: Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
      try {
        event = JSON.parse(payload);
      } catch {
        return;
      }
      if (event.type === 'content_block_start') {
        const block = event.content_block ?? {};
        if (block.type === 'text') blocks.set(event.index, { type: 'text', text: '' });
        if (block.type === 'tool_use') {
          blocks.set(event.index, { type: 'tool_use', id: String(block.id), name: String(block.name), json: '' });
        }
      } else if (event.type === 'content_block_delta') {
        const block = blocks.get(event.index);
        const delta = event.delta ?? {};
        if (delta.type === 'text_delta' && block?.type === 'text' && typeof delta.text === 'string') {
          block.text += delta.text;
          if (delta.text) onEvent({ type: 'assistant_text', text: delta.text });
        } else if (delta.type === 'input_json_delta' && block?.type === 'tool_use') {
          block.json += String(delta.partial_json ?? '');
        }
      } else if (event.type === 'message_delta' && event.delta?.stop_reason) {
        stopReason = String(event.delta.stop_reason);
      }
    };
    const headers = {
      'content-type': 'application/json',
      'x-api-key': request.apiKey!,
      'anthropic-version': '2023-06-01',
    };
    if (!(await postRound(deps, signal, deps.endpoints().anthropic, headers, body, onPayload))) return false;
    const ordered = [...blocks.entries()].sort((a, b) => a[0] - b[0]).map(([, b]) => b);
    const content = ordered.map((b) =>
      b.type === 'text'
        ? { type: 'text', text: b.text }
        : { type: 'tool_use', id: b.id, name: b.name, input: parseToolInput(b.json) },
    );
    if (content.length > 0) messages.push({ role: 'assistant', content });
    const calls = ordered.filter((b): b is Extract<AnthropicBlock, { type: 'tool_use' }> => b.type === 'tool_use');
    if (stopReason !== 'tool_use' || calls.length === 0) return false;
    const results = [];
    for (const call of calls) {
      const outcome = await runToolCall(deps, request, { id: call.id, name: call.name, inputText: call.json });
      results.push({ type: 'tool_result', tool_use_id: call.id, content: outcome.text, is_error: outcome.isError });
    }
    messages.push({ role: 'user', content: results });
    return true;
  });
}

interface OpenRouterCall {
  id: string;
  name: string;
  arguments: string;
}

export function runOpenRouterToolLoop(request: AiTurnRequest, deps: HttpLoopDeps = defaultDeps): Promise<void> {
  const messages: unknown[] = [{ role: 'system', content: request.systemPrompt }, ...conversation(request.history)];
  const { onEvent, signal } = request;
  const tools = deps.openRouterTools();
  return runLoop(request, 'Set an OpenRouter API key in the picker.', async () => {
    const body = JSON.stringify({
      model: request.model || OPENROUTER_DEFAULT_MODEL,
      stream: true,
      messages,
      tools,
      tool_choice: 'auto',
    });
    let text = '';
    let finishReason: string | null = null;
    const slots: OpenRouterCall[] = [];
    const onPayload = (payload: string) => {
      if (payload === '[DONE]') return;
      let event: Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
      try {
        event = JSON.parse(payload);
      } catch {
        return;
      }
      const choice = Array.isArray(event.choices) ? event.choices[0] : undefined;
      if (!choice) return;
      const delta = choice.delta ?? {};
      if (typeof delta.content === 'string' && delta.content !== '') {
        text += delta.content;
        onEvent({ type: 'assistant_text', text: delta.content });
      }
      if (Array.isArray(delta.tool_calls)) {
        for (const piece of delta.tool_calls) {
          const index = typeof piece.index === 'number' ? piece.index : 0;
          const slot = (slots[index] ??= { id: '', name: '', arguments: '' });
          if (piece.id) slot.id = String(piece.id);
          if (piece.function?.name) slot.name += String(piece.function.name);
          if (piece.function?.arguments) slot.arguments += String(piece.function.arguments);
        }
      }
      if (choice.finish_reason) finishReason = String(choice.finish_reason);
    };
    const headers = {
      'content-type': 'application/json',
      authorization: `Bearer ${request.apiKey}`,
      'x-title': 'ZUNO Zudevar Azizur',
    };
    if (!(await postRound(deps, signal, deps.endpoints().openrouter, headers, body, onPayload))) return false;
    const calls = slots.filter(Boolean);
    const assistant: Record<string, unknown> = { role: 'assistant', content: text || null };
    if (calls.length > 0) {
      assistant.tool_calls = calls.map((c) => ({
        id: c.id,
        type: 'function',
        function: { name: c.name, arguments: c.arguments },
      }));
    }
    messages.push(assistant);
    if (finishReason !== 'tool_calls' || calls.length === 0) return false;
    for (const call of calls) {
      const outcome = await runToolCall(deps, request, { id: call.id, name: call.name, inputText: call.arguments });
      messages.push({ role: 'tool', tool_call_id: call.id, content: outcome.text });
    }
    return true;
  });
}

export const anthropicProvider: AiProvider = {
  id: 'anthropic-api',
  label: 'Anthropic API',
  authMode: 'apiKey',
  isAvailable: async () => true,
  send: (request) => runAnthropicToolLoop(request),
};

export const openRouterProvider: AiProvider = {
  id: 'openrouter',
  label: 'OpenRouter',
  authMode: 'apiKey',
  isAvailable: async () => true,
  send: (request) => runOpenRouterToolLoop(request),
};
