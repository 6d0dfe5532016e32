/**
 * The two local agent command-line tools (Claude Code, Codex), run by the
 * host with the application's MCP endpoint; their output lines become the
 * common event stream.
 */
import { builtToolListing } from '@/mcp';
import { requireHostBridge } from '@/platform/host/current';
import { invokeHost, hostErrorText } from '@/platform';
import type { AiEventHandler, AiProvider, AiTurnRequest } from '../types';
import { awaitChannelDone, newRequestId, toolResultText, type AiStreamEvent } from './streaming';

type Json = Record<string, unknown>;

function record(value: unknown): Json | null {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : null;
}

/** One JSON line of the Claude tool's stream output. */
export function parseClaudeStreamLine(line: unknown, emit: AiEventHandler): void {
  const event = record(line);
  if (!event) return;
  const type = event.type;
  if ((type === 'system' && event.subtype === 'init') || type === 'result') {
    if (typeof event.session_id === 'string') emit({ type: 'session', sessionId: event.session_id });
    return;
  }
  const content = record(event.message)?.content;
  if (!Array.isArray(content)) return;
  for (const raw of content) {
    const item = record(raw);
    if (!item) continue;
    if (type === 'assistant') {
      if (item.type === 'text' && typeof item.text === 'string' && item.text !== '') {
        emit({ type: 'assistant_text', text: item.text });
      } else if (item.type === 'tool_use') {
        emit({ type: 'tool_use', id: String(item.id ?? ''), name: String(item.name ?? ''), input: item.input });
      }
    } else if (type === 'user' && item.type === 'tool_result') {
      emit({
        type: 'tool_result',
        id: String(item.tool_use_id ?? ''),
        result: toolResultText(item.content),
        isError: Boolean(item.is_error),
      });
    }
  }
}

/** One JSON event line of the Codex tool. */
export function parseCodexEventLine(line: unknown, emit: AiEventHandler): void {
  const event = record(line);
  if (!event) return;
  if (event.type === 'thread.started' && event.thread_id !== undefined && event.thread_id !== null) {
    emit({ type: 'session', sessionId: String(event.thread_id) });
    return;
  }
  if (event.type === 'error') {
    emit({ type: 'error', message: typeof event.message === 'string' ? event.message : JSON.stringify(event) });
    return;
  }
  if (event.type !== 'item.started' && event.type !== 'item.completed') return;
  const item = record(event.item);
  if (!item) return;
  const started = event.type === 'item.started';
  if (item.type === 'mcp_tool_call' || item.type === 'command_execution') {
    const command = item.type === 'command_execution';
    const id = item.id === undefined || item.id === null ? '' : String(item.id);
    const name = command ? 'shell' : String(item.tool ?? item.server ?? 'tool');
    if (started) {
      emit({ type: 'tool_use', id, name, input: command ? { command: item.command } : (item.arguments ?? {}) });
      return;
    }
    const isError =
      item.status === 'failed' ||
      (item.error !== undefined && item.error !== null) ||
      (typeof item.exit_code === 'number' && item.exit_code !== 0);
    let result: string;
    if (command) {
      result = typeof item.aggregated_output === 'string' ? item.aggregated_output : '';
    } else if (item.error !== undefined && item.error !== null) {
      result = toolResultText(item.error);
    } else {
      const outcome = record(item.result);
      result = toolResultText(outcome && 'content' in outcome ? outcome.content : item.result);
    }
    emit({ type: 'tool_result', id, result, isError });
    return;
  }
  if (item.type === 'agent_message' && !started && typeof item.text === 'string' && item.text !== '') {
    emit({ type: 'assistant_text', text: item.text });
  }
}

interface CliTool {
  name: 'claude' | 'codex';
  available: 'ai_claude_available' | 'ai_codex_available';
  send: 'ai_claude_send' | 'ai_codex_send';
  cancel: 'ai_claude_cancel' | 'ai_codex_cancel';
  parse(line: unknown, emit: AiEventHandler): void;
}

const CLAUDE: CliTool = {
  name: 'claude',
  available: 'ai_claude_available',
  send: 'ai_claude_send',
  cancel: 'ai_claude_cancel',
  parse: parseClaudeStreamLine,
};
const CODEX: CliTool = {
  name: 'codex',
  available: 'ai_codex_available',
  send: 'ai_codex_send',
  cancel: 'ai_codex_cancel',
  parse: parseCodexEventLine,
};

async function isAvailable(tool: CliTool): Promise<boolean> {
  try {
    return (await invokeHost<typeof tool.available, boolean>(requireHostBridge(), tool.available)) === true;
  } catch {
    return false;
  }
}

/** One turn of a command-line agent; resolves after the single "done". */
function runCliTurn(tool: CliTool, request: AiTurnRequest): Promise<void> {
  const bridge = requireHostBridge();
  const requestId = newRequestId();
  const { onEvent, signal } = request;
  return new Promise((resolve) => {
    let finished = false;
    let errors = '';
    let stopWaiting: () => void = () => undefined;
    const finish = (error: string | null) => {
      if (finished) return;
      finished = true;
      stopWaiting();
      signal.removeEventListener('abort', onAbort);
      if (error !== null) onEvent({ type: 'error', message: error });
      onEvent({ type: 'done', ok: error === null });
      resolve();
    };
    const onAbort = () => void invokeHost(bridge, tool.cancel, { requestId }).catch(() => undefined);
    const channel = bridge.createChannel<AiStreamEvent>((message) => {
      if (finished) return;
      if (message.kind === 'event') tool.parse(message.line, onEvent);
      else if (message.kind === 'stderr') errors += `${message.text ?? ''}\n`;
      else if (message.kind === 'done') {
        if (message.ok) finish(null);
        else finish(errors.trim() || `${tool.name} exited (code ${message.code ?? '?'})`);
      }
    });
    signal.addEventListener('abort', onAbort);
    if (signal.aborted) onAbort();
    const args: Json = {
      requestId,
      prompt: request.userText,
      systemPrompt: request.systemPrompt,
      resumeSessionId: request.resumeSessionId ?? null,
      model: request.model ?? null,
    };
    if (tool === CLAUDE) args.allowedTools = builtToolListing().map((t) => `mcp__zuno__${t.name}`);
    stopWaiting = awaitChannelDone(invokeHost(bridge, tool.send, { args, onEvent: channel }), (failure) =>
      finish(failure === null ? null : hostErrorText(failure)),
    );
  });
}

function cliProvider(id: string, label: string, tool: CliTool): AiProvider {
  return {
    id,
    label,
    authMode: 'subscription',
    isAvailable: () => isAvailable(tool),
    send: (request) => runCliTurn(tool, request),
  };
}

export const claudeCodeProvider = cliProvider('claude-code', 'Claude Code (Abo)', CLAUDE);
export const codexProvider = cliProvider('codex', 'Codex (Abo)', CODEX);
