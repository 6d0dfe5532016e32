/**
 * The chat store: settings, stored chats and one turn at a time through the
 * selected provider. Chats and settings live in the storage service; API keys
 * in the key vault, never in the stored settings.
 */
import { useSyncExternalStore } from 'react';
import { StorageService } from '@/platform';
import { hostKeyVault, VaultUnavailable, type ApiKeyVault, type VaultProblem } from './apiKeys';
import { AI_PROVIDERS, AI_SYSTEM_PROMPT, findProvider } from './providers';
import type { AiChatMessage, AiProvider, AiProviderEvent, AiToolCall } from './types';

export interface AiSettings {
  providerId: string;
  model?: string;
  systemPrompt: string;
  /** Provider id to API key; held in memory, stored in the key vault only. */
  apiKeys: Record<string, string>;
}

export interface AiChatSession {
  id: string;
  title: string;
  providerId: string;
  model?: string;
  createdAt: number;
  updatedAt: number;
  nativeSessionId?: string;
  messages: AiChatMessage[];
}

export type AiChatSummary = Omit<AiChatSession, 'messages'>;

export interface AiChatState {
  ready: boolean;
  sessions: AiChatSummary[];
  current: AiChatSession | null;
  status: 'idle' | 'streaming';
  error: string | null;
  settings: AiSettings;
  abort: AbortController | null;
  /** Set when API keys cannot be stored safely: why (detail: the host's text for "other"). */
  keyStoreProblem: { problem: VaultProblem; detail: string } | null;
}

export const SETTINGS_KEY = 'ai.settings';
export const INDEX_KEY = 'ai.sessions.index';
export const SESSION_PREFIX = 'ai.session.';
export const TITLE_LENGTH = 48;

export interface ChatStoreDeps {
  storage: StorageService;
  providers: readonly AiProvider[];
  vault: ApiKeyVault;
  now: () => number;
  newId: () => string;
}

export function newChatId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now()}-${Math.floor(Math.random() * 0xffffffff).toString(16)}`;
}

const DEFAULT_SETTINGS: AiSettings = { providerId: 'claude-code', systemPrompt: AI_SYSTEM_PROMPT, apiKeys: {} };

export class AiChatStore {
  private state: AiChatState = {
    ready: false,
    sessions: [],
    current: null,
    status: 'idle',
    error: null,
    settings: { ...DEFAULT_SETTINGS },
    abort: null,
    keyStoreProblem: null,
  };
  private readonly listeners = new Set<() => void>();
  private initStarted: Promise<void> | null = null;

  constructor(private readonly deps: ChatStoreDeps) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): AiChatState => this.state;

  private update(patch: Partial<AiChatState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  // ---- storage ----

  private readIndex(): AiChatSummary[] {
    const stored = this.deps.storage.get<AiChatSummary[]>(INDEX_KEY);
    if (!Array.isArray(stored)) return [];
    return [...stored].sort((a, b) => b.updatedAt - a.updatedAt);
  }

  private readSession(id: string): AiChatSession | null {
    const stored = this.deps.storage.get<AiChatSession>(SESSION_PREFIX + id);
    return stored && typeof stored === 'object' && Array.isArray((stored as AiChatSession).messages)
      ? (stored as AiChatSession)
      : null;
  }

  private saveSession(session: AiChatSession): void {
    this.deps.storage.set(SESSION_PREFIX + session.id, session);
    const index = Array.isArray(this.deps.storage.get(INDEX_KEY))
      ? (this.deps.storage.get<AiChatSummary[]>(INDEX_KEY) as AiChatSummary[])
      : [];
    const { messages: _messages, ...summary } = session;
    const at = index.findIndex((s) => s.id === session.id);
    if (at >= 0) index[at] = summary;
    else index.push(summary);
    this.deps.storage.set(INDEX_KEY, index);
  }

  private storeSettings(settings: AiSettings): void {
    const { apiKeys: _keys, ...plain } = settings;
    this.deps.storage.set(SETTINGS_KEY, plain);
  }

  /** The stored settings with their defaults; keys of an older record are moved to the vault. */
  private async readSettings(): Promise<AiSettings> {
    const stored = this.deps.storage.get<Partial<AiSettings>>(SETTINGS_KEY);
    const record = stored && typeof stored === 'object' ? (stored as Partial<AiSettings>) : {};
    const settings: AiSettings = {
      providerId: typeof record.providerId === 'string' ? record.providerId : DEFAULT_SETTINGS.providerId,
      model: typeof record.model === 'string' && record.model ? record.model : undefined,
      systemPrompt: typeof record.systemPrompt === 'string' ? record.systemPrompt : AI_SYSTEM_PROMPT,
      apiKeys: {},
    };
    const plainKeys =
      record.apiKeys && typeof record.apiKeys === 'object' ? (record.apiKeys as Record<string, unknown>) : null;
    if (plainKeys) {
      // Move the plain copy into the vault and drop it from the stored record at once.
      for (const [id, key] of Object.entries(plainKeys)) {
        if (typeof key !== 'string' || key === '') continue;
        settings.apiKeys[id] = key;
        await this.vaultSet(id, key);
      }
      this.storeSettings(settings);
    }
    for (const provider of this.deps.providers) {
      if (provider.authMode !== 'apiKey' || settings.apiKeys[provider.id]) continue;
      try {
        const key = await this.deps.vault.get(provider.id);
        if (key) settings.apiKeys[provider.id] = key;
      } catch (error) {
        this.noteVaultProblem(error);
      }
    }
    return settings;
  }

  private noteVaultProblem(error: unknown): void {
    const problem = error instanceof VaultUnavailable ? error.problem : 'other';
    const detail = error instanceof Error ? error.message : String(error);
    this.update({ keyStoreProblem: { problem, detail } });
  }

  private async vaultSet(id: string, key: string): Promise<void> {
    try {
      await this.deps.vault.set(id, key);
    } catch (error) {
      this.noteVaultProblem(error);
    }
  }

  private freshSession(): AiChatSession {
    const now = this.deps.now();
    return {
      id: this.deps.newId(),
      title: '',
      providerId: this.state.settings.providerId,
      model: this.state.settings.model,
      createdAt: now,
      updatedAt: now,
      messages: [],
    };
  }

  // ---- actions ----

  init(): Promise<void> {
    this.initStarted ??= (async () => {
      const [settings, sessions] = await Promise.all([this.readSettings(), Promise.resolve(this.readIndex())]);
      this.update({ settings, sessions });
      const newest = sessions[0] ? this.readSession(sessions[0].id) : null;
      this.update({ current: newest ?? this.freshSession(), ready: true });
    })();
    return this.initStarted;
  }

  newSession(): void {
    if (this.state.status === 'streaming') return;
    this.update({ current: this.freshSession(), error: null });
  }

  selectSession(id: string): void {
    if (this.state.status === 'streaming' || this.state.current?.id === id) return;
    const session = this.readSession(id);
    if (session) this.update({ current: session, error: null });
  }

  deleteSession(id: string): void {
    if (this.state.status === 'streaming') return;
    this.deps.storage.remove(SESSION_PREFIX + id);
    const index = this.readIndex().filter((s) => s.id !== id);
    this.deps.storage.set(INDEX_KEY, index);
    const sessions = this.readIndex();
    if (this.state.current?.id === id) {
      const newest = sessions[0] ? this.readSession(sessions[0].id) : null;
      this.update({ sessions, current: newest ?? this.freshSession() });
    } else {
      this.update({ sessions });
    }
  }

  renameSession(id: string, title: string): void {
    if (this.state.status === 'streaming') return;
    const name = title.trim() || 'Chat';
    if (this.state.current?.id === id) this.update({ current: { ...this.state.current, title: name } });
    const stored = this.readSession(id);
    if (stored) this.saveSession({ ...stored, title: name, updatedAt: this.deps.now() });
    this.update({ sessions: this.readIndex() });
  }

  setSettings(patch: Partial<AiSettings>): void {
    const settings = { ...this.state.settings, ...patch };
    if (patch.apiKeys) {
      for (const [id, key] of Object.entries(patch.apiKeys)) {
        if ((this.state.settings.apiKeys[id] ?? '') !== key) void this.vaultSet(id, key);
      }
      settings.apiKeys = Object.fromEntries(Object.entries(patch.apiKeys).filter(([, key]) => key !== ''));
    }
    if (!settings.model) delete settings.model;
    this.storeSettings(settings);
    this.update({ settings });
  }

  cancel(): void {
    this.state.abort?.abort();
  }

  private replaceLast(change: (message: AiChatMessage) => AiChatMessage): void {
    const current = this.state.current;
    if (!current || current.messages.length === 0) return;
    const messages = [...current.messages];
    messages[messages.length - 1] = change(messages[messages.length - 1]);
    this.update({ current: { ...current, messages } });
  }

  private apply(event: AiProviderEvent): void {
    switch (event.type) {
      case 'session':
        if (this.state.current) {
          this.update({ current: { ...this.state.current, nativeSessionId: event.sessionId } });
        }
        return;
      case 'error':
        this.update({ error: event.message });
        this.replaceLast((m) => ({ ...m, error: true }));
        return;
      case 'assistant_text':
        this.replaceLast((m) => ({ ...m, text: m.text + event.text }));
        return;
      case 'tool_use':
        this.replaceLast((m) => ({
          ...m,
          toolCalls: [
            ...(m.toolCalls ?? []),
            { id: event.id, name: event.name, input: event.input, status: 'running' },
          ],
        }));
        return;
      case 'tool_result':
        this.replaceLast((m) => {
          const calls: AiToolCall[] = [...(m.toolCalls ?? [])];
          const status = event.isError ? 'error' : 'done';
          const at = calls.findIndex((c) => c.id === event.id);
          if (at >= 0) calls[at] = { ...calls[at], result: event.result, isError: event.isError, status };
          else
            calls.push({
              id: event.id,
              name: '(tool)',
              input: undefined,
              result: event.result,
              isError: event.isError,
              status,
            });
          return { ...m, toolCalls: calls };
        });
        return;
      case 'done':
        return;
    }
  }

  async send(text: string): Promise<void> {
    const userText = text.trim();
    if (!userText || this.state.status === 'streaming') return;
    const now = this.deps.now();
    const base = this.state.current ?? this.freshSession();
    const user: AiChatMessage = { id: this.deps.newId(), role: 'user', text: userText, ts: now };
    const answer: AiChatMessage = {
      id: this.deps.newId(),
      role: 'assistant',
      text: '',
      ts: now,
      streaming: true,
      toolCalls: [],
    };
    const abort = new AbortController();
    this.update({
      current: {
        ...base,
        title: base.title || userText.slice(0, TITLE_LENGTH),
        updatedAt: now,
        messages: [...base.messages, user, answer],
      },
      abort,
      status: 'streaming',
      error: null,
    });
    const { settings } = this.state;
    const provider = findProvider(settings.providerId, this.deps.providers);
    try {
      if (!provider) {
        this.update({ error: `unknown provider: ${settings.providerId}` });
        this.replaceLast((m) => ({ ...m, error: true }));
      } else {
        await provider.send({
          userText,
          systemPrompt: settings.systemPrompt || AI_SYSTEM_PROMPT,
          history: this.state.current!.messages,
          resumeSessionId: this.state.current!.nativeSessionId,
          model: settings.model,
          apiKey: settings.apiKeys[provider.id],
          signal: abort.signal,
          onEvent: (event) => this.apply(event),
        });
      }
    } catch (error) {
      this.update({ error: error instanceof Error ? error.message : String(error) });
      this.replaceLast((m) => ({ ...m, error: true }));
    }
    this.replaceLast((m) => ({ ...m, streaming: false }));
    const finished = { ...this.state.current!, updatedAt: this.deps.now() };
    this.update({ status: 'idle', abort: null, current: finished });
    this.saveSession(finished);
    this.update({ sessions: this.readIndex() });
  }
}

let shared: AiChatStore | null = null;

/** The page's chat store. */
export function aiChatStore(): AiChatStore {
  shared ??= new AiChatStore({
    storage: new StorageService(),
    providers: AI_PROVIDERS,
    vault: hostKeyVault(),
    now: () => Date.now(),
    newId: newChatId,
  });
  return shared;
}

/** The chat store's state, re-rendering on every change. */
export function useAiChatStore(store: AiChatStore = aiChatStore()): AiChatState {
  return useSyncExternalStore(store.subscribe, store.getState);
}
