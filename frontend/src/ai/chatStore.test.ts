import { describe, expect, it } from 'vitest';
import { memoryKeyValueStorage, StorageService } from '@/platform';
import { VaultUnavailable, type ApiKeyVault } from './apiKeys';
import { AiChatStore, INDEX_KEY, SESSION_PREFIX, SETTINGS_KEY } from './chatStore';
import { AI_SYSTEM_PROMPT } from './providers';
import { openRouterProvider } from './providers/httpProviders';
import type { AiProvider, AiProviderEvent, AiTurnRequest } from './types';

function memoryVault(): ApiKeyVault & { keys: Map<string, string> } {
  const keys = new Map<string, string>();
  return {
    keys,
    get: async (id) => keys.get(id) ?? null,
    set: async (id, key) => {
      if (key) keys.set(id, key);
      else keys.delete(id);
    },
  };
}

/** A provider that plays the given events and records its requests. */
function scripted(events: AiProviderEvent[]): AiProvider & { requests: AiTurnRequest[] } {
  const requests: AiTurnRequest[] = [];
  return {
    id: 'scripted',
    label: 'Scripted',
    authMode: 'subscription',
    requests,
    isAvailable: async () => true,
    send: async (request) => {
      requests.push(request);
      for (const e of events) request.onEvent(e);
    },
  };
}

function makeStore(options: {
  providers?: AiProvider[];
  vault?: ApiKeyVault;
  raw?: ReturnType<typeof memoryKeyValueStorage>;
}) {
  const raw = options.raw ?? memoryKeyValueStorage();
  let clock = 1000;
  let ids = 0;
  const storage = new StorageService(raw);
  const store = new AiChatStore({
    storage,
    providers: options.providers ?? [],
    vault: options.vault ?? memoryVault(),
    now: () => (clock += 1000),
    newId: () => `id-${(ids += 1)}`,
  });
  return { store, storage, raw };
}

describe('chat store', () => {
  it('runs a turn: title, streamed text, tool calls, session id, then saves the chat', async () => {
    const provider = scripted([
      { type: 'session', sessionId: 'native-1' },
      { type: 'assistant_text', text: 'Hello ' },
      { type: 'tool_use', id: 't1', name: 'mcp__zuno__zuno_get_status', input: {} },
      { type: 'tool_result', id: 't1', result: '{"model":"QZ"}', isError: false },
      { type: 'tool_result', id: 'orphan', result: 'x', isError: true },
      { type: 'assistant_text', text: 'world' },
      { type: 'done', ok: true },
    ]);
    const { store, storage } = makeStore({ providers: [provider] });
    await store.init();
    store.setSettings({ providerId: 'scripted' });
    const text = 'M'.repeat(60);
    await store.send(`  ${text}  `);
    const state = store.getState();
    expect(state.status).toBe('idle');
    expect(state.current!.title).toBe('M'.repeat(48));
    expect(state.current!.nativeSessionId).toBe('native-1');
    const answer = state.current!.messages[1];
    expect(answer).toMatchObject({ role: 'assistant', text: 'Hello world', streaming: false });
    expect(answer.toolCalls).toEqual([
      {
        id: 't1',
        name: 'mcp__zuno__zuno_get_status',
        input: {},
        status: 'done',
        result: '{"model":"QZ"}',
        isError: false,
      },
      { id: 'orphan', name: '(tool)', input: undefined, status: 'error', result: 'x', isError: true },
    ]);
    expect(provider.requests[0]).toMatchObject({ userText: text, systemPrompt: AI_SYSTEM_PROMPT });
    expect(provider.requests[0].history.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(storage.get(SESSION_PREFIX + state.current!.id)).toMatchObject({ title: 'M'.repeat(48) });
    expect(state.sessions.map((s) => s.id)).toEqual([state.current!.id]);

    // The next turn resumes the back end's session.
    await store.send('again');
    expect(provider.requests[1].resumeSessionId).toBe('native-1');
  });

  it('renames, deletes and reopens chats as the panel asks', async () => {
    const { store } = makeStore({ providers: [scripted([{ type: 'done', ok: true }])] });
    await store.init();
    store.setSettings({ providerId: 'scripted' });
    await store.send('first');
    const first = store.getState().current!.id;
    store.renameSession(first, '   ');
    expect(store.getState().current!.title).toBe('Chat');
    expect(store.getState().sessions[0].title).toBe('Chat');
    store.deleteSession(first);
    expect(store.getState().sessions).toEqual([]);
    expect(store.getState().current!.messages).toEqual([]);
    expect(store.getState().current!.id).not.toBe(first);
  });

  it('an unknown provider and a missing OpenRouter key mark the answer failed and still save the chat', async () => {
    const { store, storage } = makeStore({ providers: [openRouterProvider] });
    await store.init();
    store.setSettings({ providerId: 'gone' });
    await store.send('hi');
    expect(store.getState().error).toBe('unknown provider: gone');
    store.newSession();
    store.setSettings({ providerId: 'openrouter' });
    await store.send('hi');
    const state = store.getState();
    expect(state.error).toBe('Set an OpenRouter API key in the picker.');
    expect(state.current!.messages[1].error).toBe(true);
    expect(storage.get(SESSION_PREFIX + state.current!.id)).not.toBeNull();
    expect(state.sessions).toHaveLength(2);
  });

  it('moves plain API keys of stored settings into the vault and removes the plain copy', async () => {
    const raw = memoryKeyValueStorage();
    raw.setItem(
      `davira:${SETTINGS_KEY}`,
      JSON.stringify({ providerId: 'openrouter', apiKeys: { openrouter: 'sk-or', 'anthropic-api': 'sk-ant' } }),
    );
    const vault = memoryVault();
    const { store } = makeStore({ raw, vault, providers: [openRouterProvider] });
    await store.init();
    expect([...vault.keys.entries()].sort()).toEqual([
      ['anthropic-api', 'sk-ant'],
      ['openrouter', 'sk-or'],
    ]);
    expect(raw.getItem(`davira:${SETTINGS_KEY}`)).not.toContain('sk-');
    expect(store.getState().settings.apiKeys.openrouter).toBe('sk-or');

    store.setSettings({ apiKeys: { openrouter: 'sk-new' } });
    await Promise.resolve();
    expect(vault.keys.get('openrouter')).toBe('sk-new');
    expect([...raw.map.values()].join()).not.toContain('sk-new');
    store.setSettings({ apiKeys: { openrouter: '' } });
    await Promise.resolve();
    expect(vault.keys.has('openrouter')).toBe(false);
  });

  it('says so when keys cannot be stored safely, and keeps the key for this session only', async () => {
    const vault: ApiKeyVault = {
      get: async () => {
        throw new VaultUnavailable(
          'no secret service is running on this desktop, so the API key cannot be stored safely',
        );
      },
      set: async () => {
        throw new VaultUnavailable(
          'no secret service is running on this desktop, so the API key cannot be stored safely',
        );
      },
    };
    const { store, raw } = makeStore({ vault, providers: [openRouterProvider] });
    await store.init();
    expect(store.getState().keyStoreProblem?.problem).toBe('noService');
    store.setSettings({ apiKeys: { openrouter: 'sk-mem' } });
    expect(store.getState().settings.apiKeys.openrouter).toBe('sk-mem');
    expect([...raw.map.values()].join()).not.toContain('sk-mem');
  });

  it('opens the newest stored chat on init; an unreadable index counts as empty', async () => {
    const raw = memoryKeyValueStorage();
    raw.setItem(`davira:${INDEX_KEY}`, '"not a list"');
    const empty = makeStore({ raw });
    await empty.store.init();
    expect(empty.store.getState().sessions).toEqual([]);

    const stored = memoryKeyValueStorage();
    const older = { id: 'a', title: 'A', providerId: 'x', createdAt: 1, updatedAt: 5, messages: [] };
    const newer = { id: 'b', title: 'B', providerId: 'x', createdAt: 1, updatedAt: 9, messages: [] };
    stored.setItem(`davira:${INDEX_KEY}`, JSON.stringify([older, newer].map(({ messages: _m, ...s }) => s)));
    stored.setItem(`davira:${SESSION_PREFIX}a`, JSON.stringify(older));
    stored.setItem(`davira:${SESSION_PREFIX}b`, JSON.stringify(newer));
    const full = makeStore({ raw: stored });
    await full.store.init();
    expect(full.store.getState().current!.id).toBe('b');
    expect(full.store.getState().sessions.map((s) => s.id)).toEqual(['b', 'a']);
    full.store.selectSession('a');
    expect(full.store.getState().current!.title).toBe('A');
  });
});
