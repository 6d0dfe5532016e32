/**
 * The assistant chat panel: stored chats on the left, the conversation with
 * its tool calls in the middle, the composer below and the provider, model
 * and key picker in the header.
 */
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
import { aiChatStore, useAiChatStore, type AiChatStore } from './chatStore';
import { aiErrorText } from './errorText';
import { renderMarkdown } from './markdown';
import { AI_PROMPT_TEMPLATES, EXAMPLE_PROMPTS } from './promptTemplates';
import { AI_PROVIDERS, findProvider } from './providers';
import type { AiChatMessage, AiToolCall } from './types';
import './aiPanel.css';

const INPUT_LIMIT = 2000;
const RESULT_LIMIT = 4000;
const MAX_COMPOSER_HEIGHT = 160;

/** A text cut to `limit` characters; a cut text ends with a line feed and "…". */
export function cutText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}\n…` : text;
}

/** A tool's name without the prefix under which the agents know the application's MCP server. */
export function shownToolName(name: string): string {
  return name.replace(/^mcp__zuno__/, '');
}

const CLI_NAMES: Record<string, { name: string; login: string }> = {
  'claude-code': { name: 'Claude Code', login: 'claude login' },
  codex: { name: 'Codex', login: 'codex login' },
};

function relativeTime(updatedAt: number, now: number, locale: string): string {
  const minutes = Math.round((updatedAt - now) / 60000);
  const format = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  if (Math.abs(minutes) < 60) return format.format(minutes, 'minute');
  const hours = Math.round(minutes / 60);
  if (Math.abs(hours) < 24) return format.format(hours, 'hour');
  return format.format(Math.round(hours / 24), 'day');
}

function ToolCallRow({ call }: { call: AiToolCall }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const mark = call.status === 'running' ? '●' : call.status === 'error' ? '⚠' : '✓';
  const input = call.input === undefined ? '' : cutText(JSON.stringify(call.input, null, 2) ?? '', INPUT_LIMIT);
  return (
    <div className={`zuno-ai-tool is-${call.status}`} data-testid="ai-tool-call" data-status={call.status}>
      <button type="button" className="zuno-ai-tool__head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="zuno-ai-tool__mark">{mark}</span>
        <span className="zuno-ai-tool__name">{shownToolName(call.name)}</span>
        <span className="zuno-ai-tool__chevron">{open ? '▾' : '▸'}</span>
      </button>
      {open && (
        <div className="zuno-ai-tool__body">
          {input && (
            <>
              <div className="zuno-ai-tool__label">{t('app.ai.toolInput')}</div>
              <pre>{input}</pre>
            </>
          )}
          {call.result && (
            <>
              <div className="zuno-ai-tool__label">{t('app.ai.toolResult')}</div>
              <pre>{cutText(call.result, RESULT_LIMIT)}</pre>
            </>
          )}
        </div>
      )}
    </div>
  );
}

function MessageView({ message }: { message: AiChatMessage }) {
  const { t } = useTranslation();
  const html = useMemo(
    () => (message.role === 'assistant' && message.text ? renderMarkdown(message.text) : ''),
    [message.role, message.text],
  );
  const typing = message.role === 'assistant' && message.streaming && !message.text && !message.toolCalls?.length;
  return (
    <div
      className={`zuno-ai-msg is-${message.role}${message.error ? ' is-error' : ''}`}
      data-testid="ai-message"
      data-role={message.role}
    >
      <div className="zuno-ai-msg__role">{message.role === 'user' ? t('ai.you') : t('ai.assistant')}</div>
      {message.role === 'user' ? (
        <div className="zuno-ai-msg__text">{message.text}</div>
      ) : (
        html && <div className="zuno-ai-msg__md" dangerouslySetInnerHTML={{ __html: html }} />
      )}
      {message.toolCalls?.map((call) => (
        <ToolCallRow key={call.id} call={call} />
      ))}
      {typing && (
        <div className="zuno-ai-typing" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
      )}
    </div>
  );
}

function PromptDialog({ onPick, onClose }: { onPick(text: string): void; onClose(): void }) {
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState<string | null>(null);
  const needle = query.trim().toLowerCase();
  const all = AI_PROMPT_TEMPLATES.flatMap((c) => c.prompts.map((p) => ({ category: c.id, text: t(p) })));
  const matching = all.filter((p) => !needle || p.text.toLowerCase().includes(needle));
  const shown = matching.filter((p) => category === null || p.category === category);
  return (
    <Modal title={t('ai.promptsTitle')} closeLabel={t('ai.close')} onClose={onClose} className="zuno-ai-prompts">
      <input
        type="search"
        autoFocus
        placeholder={t('ai.searchPrompts')}
        aria-label={t('ai.searchPrompts')}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div className="zuno-ai-prompts__tabs" role="tablist">
        <button type="button" role="tab" aria-selected={category === null} onClick={() => setCategory(null)}>
          {t('ai.allCats')} ({matching.length})
        </button>
        {AI_PROMPT_TEMPLATES.map((c) => (
          <button
            key={c.id}
            type="button"
            role="tab"
            aria-selected={category === c.id}
            onClick={() => setCategory(c.id)}
          >
            {t(c.labelKey)} ({matching.filter((p) => p.category === c.id).length})
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p className="zuno-ai-prompts__none">{t('ai.noMatches')}</p>
      ) : (
        <ul className="zuno-ai-prompts__list">
          {shown.map((p) => (
            <li key={p.text}>
              <button type="button" onClick={() => onPick(p.text)}>
                {p.text}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

function SessionRow({
  store,
  session,
  active,
  busy,
  now,
}: {
  store: AiChatStore;
  session: { id: string; title: string; updatedAt: number };
  active: boolean;
  busy: boolean;
  now: number;
}) {
  const { t, i18n } = useTranslation();
  const [editing, setEditing] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const commit = () => {
    if (editing !== null) store.renameSession(session.id, editing);
    setEditing(null);
  };
  return (
    <li className={active ? 'is-active' : undefined} data-testid="ai-session">
      {editing !== null ? (
        <input
          autoFocus
          aria-label={t('app.ai.rename')}
          value={editing}
          onChange={(e) => setEditing(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit();
            if (e.key === 'Escape') setEditing(null);
          }}
        />
      ) : (
        <button
          type="button"
          className="zuno-ai-session"
          disabled={busy}
          onClick={() => store.selectSession(session.id)}
          onDoubleClick={() => !busy && setEditing(session.title)}
        >
          <span className="zuno-ai-session__title">{session.title || t('ai.untitled')}</span>
          <span className="zuno-ai-session__time">{relativeTime(session.updatedAt, now, i18n.language)}</span>
        </button>
      )}
      {confirming ? (
        <span
          className="zuno-ai-session__confirm"
          role="group"
          aria-label={t('ai.deleteConfirm')}
          onKeyDown={(e) => e.key === 'Escape' && setConfirming(false)}
        >
          {t('ai.deleteConfirmShort')}
          <button type="button" autoFocus onClick={() => store.deleteSession(session.id)}>
            {t('ai.delete')}
          </button>
          <button type="button" onClick={() => setConfirming(false)}>
            {t('button.cancel')}
          </button>
        </span>
      ) : (
        <button
          type="button"
          className="zuno-ai-session__delete"
          aria-label={t('app.ai.deleteChat')}
          disabled={busy}
          onClick={() => setConfirming(true)}
        >
          x
        </button>
      )}
    </li>
  );
}

/**
 * The masked key field: the key goes to the key store when the field is left
 * or Enter is pressed, not on every keystroke (a locked keyring would ask each time).
 */
function ApiKeyField({
  stored,
  disabled,
  onCommit,
}: {
  stored: string;
  disabled: boolean;
  onCommit(key: string): void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(stored);
  const commit = () => {
    if (draft !== stored) onCommit(draft);
  };
  return (
    <input
      data-testid="ai-api-key"
      type="password"
      aria-label={t('ai.apiKey')}
      placeholder={t('ai.apiKey')}
      title={t('ai.apiKeyHint')}
      autoComplete="off"
      disabled={disabled}
      value={draft}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === 'Enter' && commit()}
    />
  );
}

export function AiAssistantPanel({ store = aiChatStore() }: { store?: AiChatStore }) {
  const { t } = useTranslation();
  const state = useAiChatStore(store);
  const [available, setAvailable] = useState<boolean | null>(null);
  const [draft, setDraft] = useState('');
  const [prompts, setPrompts] = useState(false);
  const composer = useRef<HTMLTextAreaElement>(null);
  const threadEnd = useRef<HTMLDivElement>(null);
  const busy = state.status === 'streaming';
  const providerId = state.settings.providerId;
  const provider = findProvider(providerId);

  useEffect(() => {
    void store.init();
  }, [store]);

  useEffect(() => {
    let live = true;
    setAvailable(null);
    const check = provider ? provider.isAvailable().catch(() => false) : Promise.resolve(false);
    void check.then((ok) => live && setAvailable(ok));
    return () => {
      live = false;
    };
  }, [provider]);

  const messages = state.current?.messages;
  useEffect(() => {
    threadEnd.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages]);

  useEffect(() => {
    const area = composer.current;
    if (!area) return;
    area.style.height = 'auto';
    area.style.height = `${Math.min(area.scrollHeight, MAX_COMPOSER_HEIGHT)}px`;
  }, [draft]);

  const unavailable = available === false;
  const cli = CLI_NAMES[providerId];
  const cliName = cli?.name ?? provider?.label ?? providerId;
  const send = (text: string) => {
    if (unavailable || !text.trim()) return;
    void store.send(text);
    setDraft('');
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      if (!busy) send(draft);
    }
  };
  const now = Date.now();

  return (
    <div className="zuno-ai" data-testid="ai-panel">
      <aside className="zuno-ai__sidebar" aria-label={t('app.ai.chats')}>
        <button type="button" className="zuno-ai__new" disabled={busy} onClick={() => store.newSession()}>
          ＋ {t('ai.newChat')}
        </button>
        {state.sessions.length === 0 ? (
          <p className="zuno-ai__none">{t('ai.noSessions')}</p>
        ) : (
          <ul className="zuno-ai__sessions">
            {state.sessions.map((s) => (
              <SessionRow
                key={s.id}
                store={store}
                session={s}
                active={s.id === state.current?.id}
                busy={busy}
                now={now}
              />
            ))}
          </ul>
        )}
      </aside>
      <section className="zuno-ai__main">
        <header className="zuno-ai__head">
          <button type="button" disabled={busy || unavailable} onClick={() => setPrompts(true)}>
            ✶ {t('ai.prompts')}
          </button>
          <select
            data-testid="ai-provider"
            aria-label={t('app.ai.provider')}
            value={providerId}
            disabled={busy}
            onChange={(e) => store.setSettings({ providerId: e.target.value })}
          >
            {AI_PROVIDERS.map((p) => (
              <option key={p.id} value={p.id} disabled={p.comingSoon}>
                {p.comingSoon ? `${p.label} – ${t('ai.soon')}` : p.label}
              </option>
            ))}
          </select>
          <input
            aria-label={t('app.ai.model')}
            placeholder={t('ai.modelDefault')}
            title={t('ai.modelHint')}
            disabled={busy}
            value={state.settings.model ?? ''}
            onChange={(e) => store.setSettings({ model: e.target.value || undefined })}
          />
          {provider?.authMode === 'apiKey' && (
            <ApiKeyField
              key={`${providerId}:${state.ready}`}
              stored={state.settings.apiKeys[providerId] ?? ''}
              disabled={busy}
              onCommit={(key) => store.setSettings({ apiKeys: { ...state.settings.apiKeys, [providerId]: key } })}
            />
          )}
          <span className={`zuno-ai__pill ${available ? 'is-ready' : 'is-offline'}`} data-testid="ai-status">
            {available ? t('ai.ready') : t('ai.offline')}
          </span>
        </header>
        {unavailable && (
          <div className="zuno-ai__banner" role="status">
            <strong>{t('ai.unavailable.title', { provider: cliName })}</strong>
            <p>{t('ai.unavailable.body', { provider: cliName, login: cli?.login ?? '' })}</p>
          </div>
        )}
        {state.keyStoreProblem && provider?.authMode === 'apiKey' && (
          <div className="zuno-ai__banner" role="status" data-testid="ai-key-store-problem">
            {state.keyStoreProblem.problem === 'other'
              ? t('app.ai.keyStore.other', { reason: state.keyStoreProblem.detail })
              : t(`app.ai.keyStore.${state.keyStoreProblem.problem}`)}
          </div>
        )}
        {state.error && (
          <div className="zuno-ai__error" role="alert" data-testid="ai-error">
            {aiErrorText(state.error, t)}
          </div>
        )}
        <div className="zuno-ai__thread" data-testid="ai-thread">
          {!messages?.length ? (
            <div className="zuno-ai__empty">
              <div className="zuno-ai__glyph" aria-hidden="true">
                🎚️
              </div>
              <h3>{t('ai.empty.title')}</h3>
              <p>{t('ai.empty.subtitle')}</p>
              <div className="zuno-ai__examples">
                {EXAMPLE_PROMPTS.map((key) => (
                  <button key={key} type="button" disabled={busy || unavailable} onClick={() => send(t(key))}>
                    {t(key)}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            messages.map((m) => <MessageView key={m.id} message={m} />)
          )}
          <div ref={threadEnd} />
        </div>
        <footer className="zuno-ai__composer">
          <textarea
            data-testid="ai-composer"
            ref={composer}
            rows={1}
            value={draft}
            disabled={unavailable}
            aria-label={t('ai.composer.placeholder')}
            placeholder={
              unavailable ? t('ai.unavailable.placeholder', { provider: cliName }) : t('ai.composer.placeholder')
            }
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={onKey}
          />
          {busy ? (
            <button type="button" className="zuno-ai__stop" onClick={() => store.cancel()}>
              {t('ai.stop')}
            </button>
          ) : (
            <button
              type="button"
              data-testid="ai-send"
              disabled={unavailable || !draft.trim()}
              onClick={() => send(draft)}
            >
              {t('ai.send')}
            </button>
          )}
        </footer>
      </section>
      {prompts && (
        <PromptDialog
          onClose={() => setPrompts(false)}
          onPick={(text) => {
            setDraft(text);
            setPrompts(false);
            requestAnimationFrame(() => composer.current?.focus());
          }}
        />
      )}
    </div>
  );
}
