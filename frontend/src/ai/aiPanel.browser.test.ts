/**
 * The assistant panel of the built page in Chromium, on the stand-alone RTA
 * route, with a scripted host behind the page: the local agent's turn streams
 * its answer line by line, its tool call is shown, and an answer carrying a
 * script and an image with an error handler stays inert.
 */
import { describe, expect, it } from 'vitest';
import { builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 900 }, locale: 'en-US' });

/** Runs in the page before its scripts: a host whose agent plays a scripted turn. */
function installScriptedHost(): void {
  const channels = new Map<number, (m: unknown) => void>();
  let next = 1;
  const w = window as unknown as Record<string, unknown>;
  const lines = [
    { type: 'system', subtype: 'init', session_id: 'S-chromium' },
    { type: 'assistant', message: { content: [{ type: 'text', text: 'Grüße — reading the amplifier. ' }] } },
    {
      type: 'assistant',
      message: { content: [{ type: 'tool_use', id: 't1', name: 'mcp__zuno__zuno_get_status', input: {} }] },
    },
    {
      type: 'user',
      message: { content: [{ type: 'tool_result', tool_use_id: 't1', content: '{"model":"QZ Grand"}' }] },
    },
    {
      type: 'assistant',
      message: {
        content: [
          {
            type: 'text',
            text: '**QZ Grand** is connected.\n\n<script>window.__aiPwned = 1</script>\n\n<img src="x" onerror="window.__aiPwned = 2">\n\n[x](javascript:window.__aiPwned=3)',
          },
        ],
      },
    },
  ];
  w.__ZUNO_HOST__ = {
    label: 'main',
    windowLabel: 'main',
    invoke(command: string, args: Record<string, unknown>) {
      if (command === 'ai_claude_available') return Promise.resolve(true);
      if (command === 'ai_claude_send') {
        // Arguments travel as JSON, where a channel becomes its reference text.
        const sent = JSON.parse(JSON.stringify(args)) as { onEvent: string };
        const id = Number(sent.onEvent.split(':')[1]);
        const send = channels.get(id)!;
        return new Promise((resolve) => {
          let at = 0;
          const step = () => {
            if (at < lines.length) {
              send({ kind: 'event', line: lines[at] });
              at += 1;
              setTimeout(step, 150);
            } else {
              send({ kind: 'done', ok: true, code: 0 });
              resolve(null);
            }
          };
          step();
        });
      }
      return Promise.reject(`Command ${command} not found`);
    },
    invokeRaw: (command: string) => Promise.reject(`Command ${command} not found`),
    listen: () => () => undefined,
    hasListeners: () => false,
    channel(handler: (m: unknown) => void) {
      const id = next;
      next += 1;
      channels.set(id, handler);
      return id;
    },
    closeChannel: (id: number) => channels.delete(id),
  };
}

describe('assistant panel in Chromium', () => {
  it('streams a scripted agent turn with its tool call and renders the markup inert', async () => {
    const page = await rig.chromium.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.addInitScript(installScriptedHost);
    await page.goto(rig.served.baseUrl);
    await page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('zuno-language', 'en');
    });
    await page.goto(`${rig.served.baseUrl}#/rta`);
    await page.reload();
    await page.getByTestId('rta-tab-ai').click();
    await expect.poll(() => page.getByTestId('ai-status').textContent(), { timeout: 10000 }).toBe('ready');

    await page.getByTestId('ai-composer').fill('Which device is connected?');
    await page.getByTestId('ai-composer').press('Enter');
    const answer = page.locator('[data-testid="ai-message"][data-role="assistant"]');
    // The answer grows while the turn runs: the first piece shows before the last.
    await expect.poll(() => answer.textContent(), { timeout: 10000 }).toContain('Grüße — reading');
    expect(await answer.textContent()).not.toContain('is connected');
    expect(await page.getByRole('button', { name: 'Stop' }).count()).toBe(1);
    await expect.poll(() => answer.textContent(), { timeout: 10000 }).toContain('is connected');
    await expect.poll(() => page.getByRole('button', { name: 'Send' }).count()).toBe(1);

    const tool = page.getByTestId('ai-tool-call');
    expect(await tool.getAttribute('data-status')).toBe('done');
    expect(await tool.locator('.zuno-ai-tool__name').textContent()).toBe('zuno_get_status');
    await tool.locator('button').click();
    expect(await tool.locator('pre').last().textContent()).toBe('{"model":"QZ Grand"}');

    const inert = await page.evaluate(() => {
      const thread = document.querySelector('[data-testid="ai-thread"]')!;
      return {
        strong: thread.querySelector('strong')?.textContent ?? null,
        scripts: thread.querySelectorAll('script').length,
        images: thread.querySelectorAll('img').length,
        handlers: thread.querySelectorAll('[onerror]').length,
        scriptLinks: [...thread.querySelectorAll('a')].filter((a) => /javascript:/i.test(a.getAttribute('href') ?? ''))
          .length,
        pwned: (window as unknown as { __aiPwned?: number }).__aiPwned ?? null,
      };
    });
    expect(inert).toEqual({ strong: 'QZ Grand', scripts: 0, images: 0, handlers: 0, scriptLinks: 0, pwned: null });
    expect(await answer.textContent()).toContain('<script>');
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);
});
