// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import { memoryKeyValueStorage, StorageService } from '@/platform';
import { AiAssistantPanel, cutText, shownToolName } from './AiAssistantPanel';
import { aiErrorText } from './errorText';
import { AiChatStore } from './chatStore';
import { renderMarkdown } from './markdown';
import { AI_PROVIDERS } from './providers';
import { VaultUnavailable, type ApiKeyVault } from './apiKeys';

afterEach(async () => {
  cleanup();
  setHostBridge(null);
  await i18n.changeLanguage('en');
});

const vault: ApiKeyVault = { get: async () => null, set: async () => undefined };

function store(keys: ApiKeyVault = vault) {
  return new AiChatStore({
    storage: new StorageService(memoryKeyValueStorage()),
    providers: AI_PROVIDERS,
    vault: keys,
    now: () => Date.now(),
    newId: () => crypto.randomUUID(),
  });
}

describe('markdown of assistant answers', () => {
  it('keeps formatting and renders scripts, handlers and foreign links inert', () => {
    const html = renderMarkdown(
      '**bold** ~~gone~~\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n<script>window.__pwned = 1</script>\n\n<img src=x onerror="window.__pwned = 2">\n\n[link](https://example.com) [bad](javascript:alert(1)) https://auto.example',
    );
    const box = document.createElement('div');
    box.innerHTML = html;
    expect(box.querySelector('strong')?.textContent).toBe('bold');
    expect(box.querySelector('del')?.textContent).toBe('gone');
    expect(box.querySelectorAll('td')).toHaveLength(2);
    expect(box.querySelector('input[type="checkbox"]')?.hasAttribute('checked')).toBe(true);
    expect(box.querySelector('script')).toBeNull();
    expect(box.querySelector('img')).toBeNull();
    expect(box.querySelector('[onerror]')).toBeNull();
    expect(box.textContent).toContain('<script>');
    const links = [...box.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['https://example.com', null, 'https://auto.example']);
    expect(links[0].getAttribute('target')).toBe('_blank');
  });
});

describe('panel helpers', () => {
  it('cuts long texts and strips the server prefix of tool names', () => {
    const input = JSON.stringify({ data: 'x'.repeat(3000) });
    expect(cutText(input, 2000)).toBe(`${input.slice(0, 2000)}\n…`);
    expect(cutText('short', 2000)).toBe('short');
    expect(shownToolName('mcp__zuno__zuno_get_status')).toBe('zuno_get_status');
    expect(shownToolName('zuno_get_status')).toBe('zuno_get_status');
  });
});

describe('AiAssistantPanel', () => {
  it('shows an unavailable local agent with its reason, in English and German', async () => {
    setHostBridge(new FakeHostBridge('main', { ai_claude_available: false }));
    render(<AiAssistantPanel store={store()} />);
    await screen.findByText('Claude Code not available');
    expect(screen.getByText(/run `claude login`/)).toBeTruthy();
    const composer = screen.getByRole('textbox', { name: 'Ask the acoustician…' }) as HTMLTextAreaElement;
    expect(composer.disabled).toBe(true);
    expect(composer.placeholder).toBe('Claude Code unavailable');
    expect(screen.getByTestId('ai-status').textContent).toBe('offline');
    await act(() => i18n.changeLanguage('de'));
    expect(screen.getByText('Claude Code nicht verfügbar')).toBeTruthy();
    expect(screen.getByText('Ihr Tuning-Assistent')).toBeTruthy();
  });

  it('sends from the composer, shows tool calls and renders the answer inert', async () => {
    const bridge = new FakeHostBridge('main', {
      ai_claude_available: true,
      ai_claude_send: () => {
        const channel = bridge.channels.at(-1)!;
        const line = (l: unknown) => channel.onmessage({ kind: 'event', line: l });
        line({
          type: 'assistant',
          message: {
            content: [
              { type: 'text', text: 'Status <img src=x onerror="window.__pwned=1"> **ok**' },
              { type: 'tool_use', id: 't1', name: 'mcp__zuno__zuno_get_status', input: { blob: 'y'.repeat(3000) } },
            ],
          },
        });
        line({ type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: 't1', content: 'QZ Grand' }] } });
        channel.onmessage({ kind: 'done', ok: true, code: 0 });
        return null;
      },
    });
    setHostBridge(bridge);
    const chat = store();
    render(<AiAssistantPanel store={chat} />);
    await waitFor(() => expect(screen.getByTestId('ai-status').textContent).toBe('ready'));
    const composer = screen.getByRole('textbox', { name: 'Ask the acoustician…' });
    fireEvent.change(composer, { target: { value: 'status please' } });
    fireEvent.keyDown(composer, { key: 'Enter' });
    await waitFor(() => expect(chat.getState().status).toBe('idle'));
    await screen.findByText('zuno_get_status');
    expect((composer as HTMLTextAreaElement).value).toBe('');
    const answer = screen.getAllByTestId('ai-message')[1];
    expect(answer.querySelector('strong')?.textContent).toBe('ok');
    expect(answer.querySelector('img')).toBeNull();
    const row = screen.getByTestId('ai-tool-call');
    expect(row.getAttribute('data-status')).toBe('done');
    fireEvent.click(row.querySelector('button')!);
    const shown = row.querySelectorAll('pre');
    expect(shown[0].textContent!.endsWith('\n…')).toBe(true);
    expect(shown[0].textContent!.length).toBe(2002);
    expect(shown[1].textContent).toBe('QZ Grand');
    expect(screen.getByRole('button', { name: /New chat/ })).toBeTruthy();
    expect(screen.getAllByTestId('ai-session')).toHaveLength(1);
  });

  it('stores a typed key once when the field is left, and says why it stays in memory', async () => {
    const sets: string[] = [];
    const noService = 'no secret service is running on this desktop, so the API key cannot be stored safely';
    const failing: ApiKeyVault = {
      get: async () => null,
      set: async (_id, key) => {
        sets.push(key);
        throw new VaultUnavailable(noService);
      },
    };
    const chat = store(failing);
    render(<AiAssistantPanel store={chat} />);
    await waitFor(() => expect(chat.getState().ready).toBe(true));
    fireEvent.change(screen.getByTestId('ai-provider'), { target: { value: 'openrouter' } });
    const field = await screen.findByTestId('ai-api-key');
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'sk-o' } });
    fireEvent.change(field, { target: { value: 'sk-or' } });
    expect(sets).toEqual([]);
    fireEvent.blur(field);
    await screen.findByTestId('ai-key-store-problem');
    expect(sets).toEqual(['sk-or']);
    expect(chat.getState().settings.apiKeys.openrouter).toBe('sk-or');
    expect(screen.getByTestId('ai-key-store-problem').textContent).toMatch(/No secret service/);
    await act(() => i18n.changeLanguage('de'));
    expect(screen.getByTestId('ai-key-store-problem').textContent).toMatch(/kein Schlüsseldienst/);
  });

  it('shows the providers’ fixed failure texts in the user’s language', async () => {
    const chat = store();
    render(<AiAssistantPanel store={chat} />);
    await waitFor(() => expect(chat.getState().ready).toBe(true));
    fireEvent.change(screen.getByTestId('ai-provider'), { target: { value: 'openrouter' } });
    await act(() => chat.send('hi'));
    expect(screen.getByTestId('ai-error').textContent).toBe('Set an OpenRouter API key in the picker.');
    await act(() => i18n.changeLanguage('de'));
    expect(screen.getByTestId('ai-error').textContent).toBe(
      'Geben Sie in der Auswahl einen OpenRouter-API-Schlüssel ein.',
    );
    expect(aiErrorText('claude exited (code ?)', i18n.t)).toBe('claude wurde beendet (Code ?)');
    expect(aiErrorText('invalid x-api-key', i18n.t)).toBe('invalid x-api-key');
  });
});
