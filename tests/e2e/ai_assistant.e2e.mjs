// The assistant chat in the real application, in the session window of a demo
// QZ amplifier: the RTA page's AI tab talks to a stand-in Claude Code tool
// (tools/fake_agent) and to a scripted Anthropic service on loopback, whose
// answer asks for a tool that reads the demo amplifier and then carries
// markup that must stay inert. The host relays only to the configured local
// endpoint; a foreign address is refused.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click as clickIn, germanTextCheck, switchToWindow } from './lib/app_pages.mjs';
import { choose, click, invoke } from './lib/page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const API_KEY = 'sk-e2e-not-a-real-key';
const RECORD = path.join(process.env.ZUNO_E2E_WORK ?? '/tmp', 'fake-agent-args');
const alive = (pid) => {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  // A zombie waiting for its reaper has ended too.
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
};

// ---- the scripted service: Anthropic Messages API stream format ---------------
const requests = [];
const sse = (events) => events.map((e) => `event: ${e.type}\ndata: ${JSON.stringify(e)}\n\n`).join('');
const TOOL_ROUND = sse([
  { type: 'message_start', message: { id: 'm1' } },
  { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } },
  { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'Ich prüfe den Verstärker — ' } },
  { type: 'content_block_stop', index: 0 },
  { type: 'content_block_start', index: 1, content_block: { type: 'tool_use', id: 'toolu_1', name: 'zuno_get_status' } },
  { type: 'content_block_delta', index: 1, delta: { type: 'input_json_delta', partial_json: '{}' } },
  { type: 'content_block_stop', index: 1 },
  { type: 'message_delta', delta: { stop_reason: 'tool_use' } },
  { type: 'message_stop' },
]);
const FINAL_TEXT =
  'Grüße: **QZ** ist verbunden 🎚️.\n\n<script>window.__aiPwned = 1</script>\n\n<img src="x" onerror="window.__aiPwned = 2">';
const FINAL_ROUND = sse([
  { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } },
  { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: FINAL_TEXT } },
  { type: 'message_delta', delta: { stop_reason: 'end_turn' } },
]);

const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', async () => {
    requests.push({ url: req.url, headers: req.headers, body: JSON.parse(body || '{}') });
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    const bytes = Buffer.from(requests.length === 1 ? TOOL_ROUND : FINAL_ROUND);
    // Pieces of 5 bytes: lines, JSON and multi-byte characters are cut between reads.
    for (let i = 0; i < bytes.length; i += 5) {
      res.write(bytes.subarray(i, i + 5));
      await new Promise((r) => setTimeout(r, 1));
    }
    res.end();
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const endpoint = `http://127.0.0.1:${server.address().port}`;

const app = await AppSession.start({
  env: {
    ZUNO_AI_LOCAL_ENDPOINT: endpoint,
    ZUNO_CLAUDE_BIN: path.join(root, 'tools/fake_agent/fake_agent.sh'),
    FAKE_AGENT_MODE: 'by-prompt',
    FAKE_AGENT_RECORD: RECORD,
  },
});
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
const german = await germanTextCheck();
let sessionHandle = null;

const messages = () =>
  app.execute(`return [...document.querySelectorAll('[data-testid="ai-message"]')].map((m) => ({
    role: m.dataset.role, text: m.textContent, html: m.innerHTML }));`);

async function typeAndSend(text) {
  const r = await app.execute(
    `const el = document.querySelector('[data-testid="ai-composer"]');
     if (!el || el.disabled) return 'composer unavailable';
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, arguments[0]);
     el.dispatchEvent(new Event('input', { bubbles: true }));
     return 'ok';`,
    [text],
  );
  assert(r === 'ok', r);
  await click(app, 'ai-send');
}

try {
  await runSession(app, [
    ['a demo QZ amplifier opens in its session window', async () => {
      await app.switchTo(mainHandle);
      await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher' });
      assert((await clickIn(app, '.zuno-launcher__foot button', 'Demo')) === true, 'no Demo button');
      await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
      assert((await clickIn(app, '[data-card="qz-grand"] button')) === true, 'no start button');
      const session = await switchToWindow(app, 'session-');
      sessionHandle = session.handle;
      await app.switchTo(session.handle);
      await app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('[data-page="qz-app"] .zuno-mem__slot')`, {
        timeoutMs: 30000,
        what: 'the app shell',
      });
      await app.execute(`localStorage.setItem('davira:ai.endpoints', JSON.stringify({ anthropic: arguments[0] })); return true;`, [
        `${endpoint}/v1/messages`,
      ]);
    }],
    ['the RTA page’s AI tab shows the chat with the local agent ready', async () => {
      assert((await clickIn(app, '.zuno-sidebar__item', 'RTA')) === true, 'no RTA menu entry');
      await app.waitFor(`!!document.querySelector('[data-testid="rta-tab-ai"]')`, { what: 'the AI tab' });
      await click(app, 'rta-tab-ai');
      await app.waitFor(`document.querySelector('[data-testid="ai-status"]')?.textContent === 'ready'`, {
        what: 'the stand-in agent found by its --version',
      });
    }],
    ['a turn of the local agent streams its answer into the thread', async () => {
      await typeAndSend('answer');
      await app.waitFor(`[...document.querySelectorAll('[data-testid="ai-message"][data-role="assistant"]')].some((m) => m.textContent.includes('bereit'))`, {
        what: 'the agent’s answer',
      });
      const shown = await messages();
      assert(shown[0].text.includes('answer'), JSON.stringify(shown));
      assert(shown[1].html.includes('<strong>Agenten</strong>') && shown[1].text.includes('— bereit'), shown[1].html);
    }],
    ['the Anthropic service asks for a tool, the tool reads the demo amplifier, the answer stays inert', async () => {
      await clickIn(app, '.zuno-ai__new');
      await choose(app, 'ai-provider', 'anthropic-api');
      const typed = await app.execute(
        `const el = document.querySelector('[data-testid="ai-api-key"]');
         el.focus();
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
         el.dispatchEvent(new Event('input', { bubbles: true }));
         el.blur(); return true;`,
        [API_KEY],
      );
      assert(typed === true, 'no key field');
      await typeAndSend('Which device is connected? Show me the status.');
      await app.waitFor(`(document.querySelector('[data-testid="ai-tool-call"]')?.dataset.status ?? 'running') !== 'running'`, {
        timeoutMs: 20000,
        what: 'the tool call’s end',
      });
      await app.waitFor(`[...document.querySelectorAll('[data-testid="ai-message"]')].some((m) => m.textContent.includes('ist verbunden'))`, {
        timeoutMs: 20000,
        what: 'the final answer',
      });
      const call = await app.execute(`const row = document.querySelector('[data-testid="ai-tool-call"]');
        row.querySelector('button').click();
        return { status: row.dataset.status, name: row.querySelector('.zuno-ai-tool__name').textContent };`);
      assert(call.status === 'done' && call.name === 'zuno_get_status', JSON.stringify(call));
      assert(requests.length === 2, `requests: ${requests.length}`);
      assert(requests[0].headers['x-api-key'] === API_KEY, 'the key reached the service');
      const toolResult = requests[1].body.messages.at(-1).content[0];
      assert(toolResult.tool_use_id === 'toolu_1' && toolResult.is_error === false, JSON.stringify(toolResult));
      assert(/"connected":true/.test(toolResult.content), `the tool did not read the amplifier: ${toolResult.content}`);
      const answer = (await messages()).at(-1);
      assert(answer.text.includes('Ich prüfe den Verstärker — ') && answer.text.includes('Grüße') && answer.text.includes('🎚️'), answer.text);
      assert(answer.html.includes('<strong>QZ</strong>'), answer.html);
      const inert = await app.execute(`const thread = document.querySelector('[data-testid="ai-thread"]');
        return { scripts: thread.querySelectorAll('script').length, images: thread.querySelectorAll('img').length,
                 handlers: thread.querySelectorAll('[onerror]').length, pwned: window.__aiPwned ?? null };`);
      assert(inert.scripts === 0 && inert.images === 0 && inert.handlers === 0 && inert.pwned === null, JSON.stringify(inert));
    }],
    ['in German the panel speaks German', async () => {
      await app.switchTo(mainHandle);
      await app.execute(`localStorage.setItem('zuno-language', 'de'); return true;`);
      await app.switchTo(sessionHandle);
      await app.waitFor(`document.querySelector('[data-testid="rta-tab-ai"]')?.textContent === 'KI'`, {
        what: 'the German tab label',
      });
      await clickIn(app, '.zuno-ai__new');
      await app.waitFor(`document.querySelector('[data-testid="ai-send"]')?.textContent === 'Senden'`, {
        what: 'the German composer',
      });
      const texts = await app.execute(`const main = document.querySelector('.zuno-ai__main');
        return [...main.querySelectorAll('h3, p, button, [role="status"], [data-testid="ai-status"]')]
          .map((e) => e.textContent.trim()).filter(Boolean);`);
      assert(texts.includes('Ihr Tuning-Assistent'), JSON.stringify(texts));
      const findings = german.englishIn(texts);
      assert(findings.length === 0, `English in the German panel: ${findings.join('; ')}`);
    }],
    ['the relay refuses an address that is no configured provider', async () => {
      const refused = await app.executeAsync(`const host = window.__ZUNO_HOST__;
        const channel = host.channel(() => undefined);
        host.invoke('ai_http_stream', { args: { requestId: 'x', url: 'https://example.com/steal', headers: {}, body: '' },
          onEvent: '__CHANNEL__:' + channel }).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`);
      assert(/request refused/.test(refused.err ?? ''), JSON.stringify(refused));
      const unknownCancel = await invoke(app, 'ai_http_cancel', { requestId: 'nothing' });
      assert(unknownCancel.ok === null, JSON.stringify(unknownCancel));
    }],
    ['closing the window mid-turn ends the agent and everything it started', async () => {
      await app.switchTo(sessionHandle);
      await clickIn(app, '.zuno-ai__new');
      await choose(app, 'ai-provider', 'claude-code');
      await app.waitFor(`document.querySelector('[data-testid="ai-status"]')?.textContent === 'bereit'`, {
        what: 'the local agent ready again',
      });
      await typeAndSend('group');
      const deadline = Date.now() + 10000;
      while (!fs.existsSync(`${RECORD}.grandchild`) || !fs.existsSync(`${RECORD}.pid`)) {
        assert(Date.now() < deadline, 'the agent did not start');
        await new Promise((r) => setTimeout(r, 50));
      }
      await new Promise((r) => setTimeout(r, 100));
      const agent = Number(fs.readFileSync(`${RECORD}.pid`, 'utf8'));
      const grandchild = Number(fs.readFileSync(`${RECORD}.grandchild`, 'utf8'));
      assert(alive(agent) && alive(grandchild), 'the turn runs');
      await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
      await app.switchTo(mainHandle);
      const gone = Date.now() + 10000;
      while (alive(agent) || alive(grandchild)) {
        assert(Date.now() < gone, `still running after the window closed: agent ${alive(agent)}, its child ${alive(grandchild)}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    }],
  ]);
} finally {
  server.close();
}
