import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import type { AiProviderEvent, AiTurnRequest } from '../types';
import { claudeCodeProvider, codexProvider, parseClaudeStreamLine, parseCodexEventLine } from './cliProviders';
import { runAnthropicToolLoop, runOpenRouterToolLoop, type HttpLoopDeps } from './httpProviders';
import { CHANNEL_DONE_GRACE_MS, createSseLineReader, httpErrorMessage, streamHttp, toolResultText } from './streaming';
import { AI_SYSTEM_PROMPT } from './systemPrompt';
import { AI_PROVIDERS, findProvider } from '.';

afterEach(() => setHostBridge(null));

function collect(): { events: AiProviderEvent[]; emit: (e: AiProviderEvent) => void } {
  const events: AiProviderEvent[] = [];
  return { events, emit: (e) => events.push(e) };
}

function turn(overrides: Partial<AiTurnRequest> = {}): AiTurnRequest & { events: AiProviderEvent[] } {
  const { events, emit } = collect();
  return {
    userText: 'hi',
    systemPrompt: 'SYS',
    history: [
      { id: '1', role: 'user', text: 'hi', ts: 0 },
      { id: '2', role: 'assistant', text: '', ts: 0, streaming: true },
    ],
    apiKey: 'k',
    signal: new AbortController().signal,
    onEvent: emit,
    events,
    ...overrides,
  };
}

/** A scripted service: each round answers with the next list of SSE pieces (and status). */
function scriptedStream(rounds: { pieces: string[]; ok?: boolean; status?: number }[]) {
  const bodies: unknown[] = [];
  const headers: Record<string, string>[] = [];
  const tools: { name: string; input: unknown }[] = [];
  let at = 0;
  const deps: HttpLoopDeps = {
    stream: async ({ body, headers: h, onChunk }) => {
      bodies.push(JSON.parse(body));
      headers.push(h);
      const round = rounds[Math.min(at, rounds.length - 1)];
      at += 1;
      for (const piece of round.pieces) onChunk(piece);
      return { ok: round.ok ?? true, status: round.status ?? 200 };
    },
    runTool: async (name, input) => {
      tools.push({ name, input });
      if (name === 'broken') return { text: 'no such channel', isError: true };
      return { text: JSON.stringify({ model: 'QZ Grand' }), isError: false };
    },
    endpoints: () => ({ anthropic: 'https://a.test/v1/messages', openrouter: 'https://o.test/chat' }),
    anthropicTools: () => [{ name: 'zuno_get_status' }],
    openRouterTools: () => [{ type: 'function', function: { name: 'zuno_get_status' } }],
  };
  return { deps, bodies, headers, tools };
}

/** Splits a text into pieces of `size` characters (lines and JSON cut anywhere). */
function pieces(text: string, size: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

const sse = (events: unknown[]) => events.map((e) => `event: x\ndata: ${JSON.stringify(e)}\n\n`).join('');

describe('providers', () => {
  it('are the four back ends in picker order', () => {
    expect(AI_PROVIDERS.map((p) => [p.id, p.label, p.authMode])).toEqual([
      ['claude-code', 'Claude Code (Abo)', 'subscription'],
      ['codex', 'Codex (Abo)', 'subscription'],
      ['anthropic-api', 'Anthropic API', 'apiKey'],
      ['openrouter', 'OpenRouter', 'apiKey'],
    ]);
    expect(findProvider('codex')?.label).toBe('Codex (Abo)');
    expect(findProvider('nope')).toBeUndefined();
  });

  it('the system prompt carries its six blocks in order', () => {
    const blocks = AI_SYSTEM_PROMPT.split('\n\n');
    expect(blocks).toHaveLength(6);
    expect(blocks[0]).toMatch(/car-audio acoustician/);
    expect(blocks[0]).toMatch(/QZ-series/);
    expect(blocks[0]).toMatch(/solvers/);
    expect(blocks[1].startsWith('Your tools (zuno_* via MCP):')).toBe(true);
    const groups = blocks[1].split('\n').slice(1);
    expect(groups.map((g) => g.split(':')[0])).toEqual([
      '- Inspect',
      '- Audio rig',
      '- Measure',
      '- Solve (compute by default, apply',
      '- Verify',
      '- Targets',
      '- Setup & safety',
    ]);
    expect(blocks[1]).toMatch(/crossoverAware:true/);
    expect(blocks[2]).toMatch(/Einmessen/);
    expect(blocks[2].split('\n').filter((l) => /^\d+\. /.test(l))).toHaveLength(11);
    expect(blocks[2]).toMatch(/id zuno/);
    expect(blocks[3].startsWith('Conventions & ranges:')).toBe(true);
    expect(blocks[3].split('\n')).toHaveLength(4);
    expect(blocks[3]).toMatch(/-60\.\.\+12 dB/);
    expect(blocks[3]).toMatch(/0\.\.1300 ticks/);
    expect(blocks[4].startsWith('Safety:')).toBe(true);
    expect(blocks[4].split('\n')).toHaveLength(6);
    expect(blocks[4]).toMatch(/unsavedEdits/);
    expect(blocks[5]).toBe(
      "Style: concise and practical, like a pro tuner talking to a colleague. Reply in the user's language. Explain your reasoning briefly, then act.",
    );
  });
});

describe('parseClaudeStreamLine', () => {
  it('maps init, assistant items in order, tool results and the result line', () => {
    const { events, emit } = collect();
    parseClaudeStreamLine({ type: 'system', subtype: 'init', session_id: 'S1' }, emit);
    parseClaudeStreamLine(
      {
        type: 'assistant',
        message: {
          content: [
            { type: 'text', text: 'Checking.' },
            { type: 'text', text: '' },
            { type: 'tool_use', id: 't1', name: 'mcp__zuno__zuno_get_status', input: { a: 1 } },
          ],
        },
      },
      emit,
    );
    parseClaudeStreamLine(
      {
        type: 'user',
        message: { content: [{ type: 'tool_result', tool_use_id: 't1', content: [{ text: 'ok' }, 'x'], is_error: 1 }] },
      },
      emit,
    );
    parseClaudeStreamLine({ type: 'result', session_id: 'S2' }, emit);
    parseClaudeStreamLine('not an object', emit);
    expect(events).toEqual([
      { type: 'session', sessionId: 'S1' },
      { type: 'assistant_text', text: 'Checking.' },
      { type: 'tool_use', id: 't1', name: 'mcp__zuno__zuno_get_status', input: { a: 1 } },
      { type: 'tool_result', id: 't1', result: 'ok\nx', isError: true },
      { type: 'session', sessionId: 'S2' },
    ]);
  });
});

describe('parseCodexEventLine', () => {
  it('maps threads, errors, tool calls, command executions and messages', () => {
    const { events, emit } = collect();
    parseCodexEventLine({ type: 'thread.started', thread_id: 42 }, emit);
    parseCodexEventLine({ type: 'error', message: 'quota' }, emit);
    parseCodexEventLine({ type: 'error', code: 7 }, emit);
    parseCodexEventLine({ type: 'item.started', item: { id: 'c1', type: 'command_execution', command: 'ls' } }, emit);
    parseCodexEventLine(
      {
        type: 'item.completed',
        item: { id: 'c1', type: 'command_execution', exit_code: 2, aggregated_output: 'denied' },
      },
      emit,
    );
    parseCodexEventLine(
      { type: 'item.started', item: { id: 'm1', type: 'mcp_tool_call', server: 'zuno', arguments: { x: 1 } } },
      emit,
    );
    parseCodexEventLine(
      {
        type: 'item.completed',
        item: { id: 'm1', type: 'mcp_tool_call', tool: 'zuno_get_status', result: { content: [{ text: 'QZ' }] } },
      },
      emit,
    );
    parseCodexEventLine({ type: 'item.completed', item: { type: 'agent_message', text: 'Done.' } }, emit);
    parseCodexEventLine({ type: 'item.started', item: { type: 'agent_message', text: 'not yet' } }, emit);
    expect(events).toEqual([
      { type: 'session', sessionId: '42' },
      { type: 'error', message: 'quota' },
      { type: 'error', message: '{"type":"error","code":7}' },
      { type: 'tool_use', id: 'c1', name: 'shell', input: { command: 'ls' } },
      { type: 'tool_result', id: 'c1', result: 'denied', isError: true },
      { type: 'tool_use', id: 'm1', name: 'zuno', input: { x: 1 } },
      { type: 'tool_result', id: 'm1', result: 'QZ', isError: false },
      { type: 'assistant_text', text: 'Done.' },
    ]);
  });
});

describe('streaming helpers', () => {
  it('reads a data line split across pieces once, whole, and never an unfinished last line', () => {
    const payloads: string[] = [];
    const read = createSseLineReader((p) => payloads.push(p));
    for (const piece of ['da', 'ta: {"a"', ':1}\r\n', ': comment\nevent: x\ndata:   \n', 'data: [DONE]\ndata: tail']) {
      read(piece);
    }
    expect(payloads).toEqual(['{"a":1}', '[DONE]']);
  });

  it('error texts', () => {
    expect(httpErrorMessage('  ')).toBe('request failed');
    expect(httpErrorMessage('{"error":{"message":"invalid x-api-key"}}')).toBe('invalid x-api-key');
    expect(httpErrorMessage('{"message":"flat"}')).toBe('flat');
    expect(httpErrorMessage('x'.repeat(800))).toBe('x'.repeat(500));
    expect(httpErrorMessage('{"other":1}')).toBe('{"other":1}');
  });

  it('tool result text', () => {
    expect(toolResultText('a')).toBe('a');
    expect(toolResultText(null)).toBe('');
    expect(toolResultText([{ text: 'a' }, { b: 1 }, 'c'])).toBe('a\n{"b":1}\nc');
    expect(toolResultText({ b: 1 })).toBe('{"b":1}');
  });

  it('streamHttp relays chunks and finishes once on done, or at once on abort', async () => {
    const bridge = new FakeHostBridge('main', {
      ai_http_stream: (args: Record<string, unknown>) => {
        const channel = bridge.channels.at(-1)!;
        expect((args.args as { requestId: string }).requestId).toMatch(/^[0-9a-f-]{36}$/);
        channel.onmessage({ kind: 'chunk', text: 'a' });
        channel.onmessage({ kind: 'stderr', text: 'b' });
        channel.onmessage({ kind: 'done', ok: false, code: 401 });
        channel.onmessage({ kind: 'chunk', text: 'late' });
        return null;
      },
      ai_http_cancel: null,
    });
    setHostBridge(bridge);
    let text = '';
    const signal = new AbortController().signal;
    const result = await streamHttp({ url: 'u', headers: {}, body: '', signal, onChunk: (t) => (text += t) });
    expect(result).toEqual({ ok: false, status: 401 });
    expect(text).toBe('ab');

    bridge.handle('ai_http_stream', () => new Promise(() => undefined));
    const abort = new AbortController();
    const pending = streamHttp({ url: 'u', headers: {}, body: '', signal: abort.signal, onChunk: () => undefined });
    abort.abort();
    expect(await pending).toEqual({ ok: false, status: 0 });
    expect(bridge.callsOf('ai_http_cancel')).toHaveLength(1);
  });
});

describe('Anthropic tool loop', () => {
  const toolRound = sse([
    { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } },
    { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'Grüße — ' } },
    { type: 'content_block_start', index: 1, content_block: { type: 'tool_use', id: 'tu1', name: 'zuno_get_status' } },
    { type: 'content_block_delta', index: 1, delta: { type: 'input_json_delta', partial_json: '{"ver' } },
    { type: 'content_block_delta', index: 1, delta: { type: 'input_json_delta', partial_json: 'bose":true}' } },
    { type: 'content_block_start', index: 2, content_block: { type: 'tool_use', id: 'tu2', name: 'broken' } },
    { type: 'content_block_delta', index: 2, delta: { type: 'input_json_delta', partial_json: '{not json' } },
    { type: 'message_delta', delta: { stop_reason: 'tool_use' } },
  ]);
  const finalRound = sse([
    { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } },
    { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'QZ Grand.' } },
    { type: 'message_delta', delta: { stop_reason: 'end_turn' } },
  ]);

  it('streams text, runs the tools and answers them, then ends', async () => {
    const { deps, bodies, headers, tools } = scriptedStream([
      { pieces: pieces(toolRound, 7) },
      { pieces: pieces(finalRound, 3) },
    ]);
    const request = turn();
    await runAnthropicToolLoop(request, deps);
    expect(request.events).toEqual([
      { type: 'assistant_text', text: 'Grüße — ' },
      { type: 'tool_use', id: 'tu1', name: 'zuno_get_status', input: { verbose: true } },
      { type: 'tool_result', id: 'tu1', result: '{"model":"QZ Grand"}', isError: false },
      { type: 'tool_use', id: 'tu2', name: 'broken', input: {} },
      { type: 'tool_result', id: 'tu2', result: 'no such channel', isError: true },
      { type: 'assistant_text', text: 'QZ Grand.' },
      { type: 'done', ok: true },
    ]);
    expect(tools).toEqual([
      { name: 'zuno_get_status', input: { verbose: true } },
      { name: 'broken', input: {} },
    ]);
    expect(headers[0]).toEqual({
      'content-type': 'application/json',
      'x-api-key': 'k',
      'anthropic-version': '2023-06-01',
    });
    const first = bodies[0] as Record<string, unknown>;
    expect(first).toMatchObject({ model: 'claude-sonnet-4-5', max_tokens: 4096, stream: true, system: 'SYS' });
    expect(first.messages).toEqual([{ role: 'user', content: 'hi' }]);
    const second = (bodies[1] as { messages: unknown[] }).messages;
    expect(second[1]).toEqual({
      role: 'assistant',
      content: [
        { type: 'text', text: 'Grüße — ' },
        { type: 'tool_use', id: 'tu1', name: 'zuno_get_status', input: { verbose: true } },
        { type: 'tool_use', id: 'tu2', name: 'broken', input: {} },
      ],
    });
    expect(second[2]).toEqual({
      role: 'user',
      content: [
        { type: 'tool_result', tool_use_id: 'tu1', content: '{"model":"QZ Grand"}', is_error: false },
        { type: 'tool_result', tool_use_id: 'tu2', content: 'no such channel', is_error: true },
      ],
    });
  });

  it('fails with the service error, stops after 16 tool rounds, and asks for a missing key', async () => {
    const failing = scriptedStream([{ pieces: ['{"error":{"message":"bad key"}}'], ok: false, status: 401 }]);
    const failed = turn();
    await runAnthropicToolLoop(failed, failing.deps);
    expect(failed.events).toEqual([
      { type: 'error', message: 'bad key' },
      { type: 'done', ok: false },
    ]);

    const endless = scriptedStream([{ pieces: [toolRound] }]);
    const looping = turn();
    await runAnthropicToolLoop(looping, endless.deps);
    expect(endless.bodies).toHaveLength(16);
    expect(looping.events.slice(-2)).toEqual([
      { type: 'error', message: 'stopped after 16 tool rounds' },
      { type: 'done', ok: true },
    ]);

    const keyless = turn({ apiKey: undefined });
    await runAnthropicToolLoop(keyless, endless.deps);
    expect(keyless.events).toEqual([
      { type: 'error', message: 'Set an Anthropic API key in the picker.' },
      { type: 'done', ok: false },
    ]);
  });
});

describe('OpenRouter tool loop', () => {
  it('merges tool-call pieces by slot, runs them and ends on the final answer', async () => {
    const chunk = (delta: unknown, finish: string | null = null) => ({ choices: [{ delta, finish_reason: finish }] });
    const toolRound =
      sse([
        chunk({ content: 'Let me check. ' }),
        chunk({ tool_calls: [{ index: 0, id: 'c1', function: { name: 'zuno_get_', arguments: '{"a"' } }] }),
        chunk({ tool_calls: [{ index: 0, function: { name: 'status', arguments: ':1}' } }] }),
        chunk({}, 'tool_calls'),
      ]) + 'data: [DONE]\n\n';
    const finalRound = sse([chunk({ content: 'QZ Grand — ok' }, 'stop')]) + 'data: [DONE]\n\n';
    const { deps, bodies, headers } = scriptedStream([{ pieces: pieces(toolRound, 5) }, { pieces: [finalRound] }]);
    const request = turn({ model: 'x/y' });
    await runOpenRouterToolLoop(request, deps);
    expect(request.events).toEqual([
      { type: 'assistant_text', text: 'Let me check. ' },
      { type: 'tool_use', id: 'c1', name: 'zuno_get_status', input: { a: 1 } },
      { type: 'tool_result', id: 'c1', result: '{"model":"QZ Grand"}', isError: false },
      { type: 'assistant_text', text: 'QZ Grand — ok' },
      { type: 'done', ok: true },
    ]);
    expect(headers[0]).toEqual({
      'content-type': 'application/json',
      authorization: 'Bearer k',
      'x-title': 'ZUNO Zudevar Azizur',
    });
    expect(bodies[0]).toMatchObject({ model: 'x/y', stream: true, tool_choice: 'auto' });
    const second = (bodies[1] as { messages: unknown[] }).messages;
    expect(second[0]).toEqual({ role: 'system', content: 'SYS' });
    expect(second[2]).toEqual({
      role: 'assistant',
      content: 'Let me check. ',
      tool_calls: [{ id: 'c1', type: 'function', function: { name: 'zuno_get_status', arguments: '{"a":1}' } }],
    });
    expect(second[3]).toEqual({ role: 'tool', tool_call_id: 'c1', content: '{"model":"QZ Grand"}' });

    const keyless = turn({ apiKey: '' });
    await runOpenRouterToolLoop(keyless, deps);
    expect(keyless.events[0]).toEqual({ type: 'error', message: 'Set an OpenRouter API key in the picker.' });
  });
});

describe('command-line providers', () => {
  it('run a turn over the channel, with the tool list for Claude, and report exits', async () => {
    const bridge = new FakeHostBridge('main', {
      ai_claude_send: () => {
        const channel = bridge.channels.at(-1)!;
        channel.onmessage({ kind: 'event', line: { type: 'system', subtype: 'init', session_id: 'S' } });
        channel.onmessage({ kind: 'done', ok: false, code: 1 });
        return null;
      },
      ai_codex_send: () => {
        const channel = bridge.channels.at(-1)!;
        channel.onmessage({ kind: 'stderr', text: ' not logged in ' });
        channel.onmessage({ kind: 'done', ok: false, code: 2 });
        return null;
      },
      ai_claude_available: true,
    });
    bridge.fail('ai_codex_available', 'failed');
    setHostBridge(bridge);
    expect(await claudeCodeProvider.isAvailable()).toBe(true);
    expect(await codexProvider.isAvailable()).toBe(false);

    const claude = turn();
    await claudeCodeProvider.send(claude);
    expect(claude.events).toEqual([
      { type: 'session', sessionId: 'S' },
      { type: 'error', message: 'claude exited (code 1)' },
      { type: 'done', ok: false },
    ]);
    const sent = bridge.callsOf('ai_claude_send')[0].args.args as Record<string, unknown>;
    expect(sent).toMatchObject({ prompt: 'hi', systemPrompt: 'SYS', resumeSessionId: null, model: null });
    expect(Array.isArray(sent.allowedTools)).toBe(true);

    const codex = turn({ resumeSessionId: 'T1' });
    await codexProvider.send(codex);
    expect(codex.events).toEqual([
      { type: 'error', message: 'not logged in' },
      { type: 'done', ok: false },
    ]);
    const codexArgs = bridge.callsOf('ai_codex_send')[0].args.args as Record<string, unknown>;
    expect(codexArgs.resumeSessionId).toBe('T1');
    expect('allowedTools' in codexArgs).toBe(false);

    bridge.fail('ai_claude_send', "failed to spawn 'claude': No such file or directory");
    const missing = turn();
    await claudeCodeProvider.send(missing);
    expect(missing.events).toEqual([
      { type: 'error', message: "failed to spawn 'claude': No such file or directory" },
      { type: 'done', ok: false },
    ]);
  });

  it('cancels the turn on abort and finishes with the host’s done', async () => {
    const abort = new AbortController();
    const bridge = new FakeHostBridge('main', {
      ai_claude_send: () => new Promise(() => undefined),
      ai_claude_cancel: (args: Record<string, unknown>) => {
        bridge.channels.at(-1)!.onmessage({ kind: 'done', ok: false, code: null });
        return args.requestId;
      },
    });
    setHostBridge(bridge);
    const request = turn({ signal: abort.signal });
    const pending = claudeCodeProvider.send(request);
    abort.abort();
    await pending;
    expect(request.events).toEqual([
      { type: 'error', message: 'claude exited (code ?)' },
      { type: 'done', ok: false },
    ]);
    const sentId = (bridge.callsOf('ai_claude_send')[0].args.args as { requestId: string }).requestId;
    expect(bridge.callsOf('ai_claude_cancel')[0].args).toEqual({ requestId: sentId });
  });

  // The command's answer and the channel's messages reach the page on separate paths: the answer can come first.
  it('keeps the messages that arrive after the command answered, and waits a bounded time for the done', async () => {
    vi.useFakeTimers();
    try {
      const later = (messages: object[]) => () => {
        const channel = bridge.channels.at(-1)!;
        setTimeout(() => messages.forEach((m) => channel.onmessage(m)), 5);
        return null;
      };
      const answer = { type: 'assistant', message: { content: [{ type: 'text', text: 'ready' }] } };
      const bridge = new FakeHostBridge('main', {
        ai_claude_send: later([
          { kind: 'event', line: answer },
          { kind: 'done', ok: true, code: 0 },
        ]),
        ai_http_stream: later([
          { kind: 'chunk', text: 'data: 1\n' },
          { kind: 'done', ok: true, code: 200 },
        ]),
      });
      setHostBridge(bridge);
      const claude = turn();
      const sent = claudeCodeProvider.send(claude);
      await vi.advanceTimersByTimeAsync(10);
      await sent;
      expect(claude.events).toEqual([
        { type: 'assistant_text', text: 'ready' },
        { type: 'done', ok: true },
      ]);
      let text = '';
      const stream = streamHttp({
        url: 'u',
        headers: {},
        body: '',
        signal: new AbortController().signal,
        onChunk: (t) => (text += t),
      });
      await vi.advanceTimersByTimeAsync(10);
      expect(await stream).toEqual({ ok: true, status: 200 });
      expect(text).toBe('data: 1\n');
      expect(vi.getTimerCount()).toBe(0);

      // A channel that never says done: the turn still ends, once the grace time is over.
      bridge.handle('ai_claude_send', () => null);
      const silent = turn();
      let ended = false;
      void claudeCodeProvider.send(silent).then(() => (ended = true));
      await vi.advanceTimersByTimeAsync(CHANNEL_DONE_GRACE_MS - 1);
      expect(ended).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(ended).toBe(true);
      expect(silent.events).toEqual([{ type: 'done', ok: true }]);
    } finally {
      vi.useRealTimers();
    }
  });
});
