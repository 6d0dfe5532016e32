// Every shell operation the pages are admitted to answers in the real
// application: none of them says "not supported", and operations outside the
// admitted set are refused.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';

const TARGET = 'tool-ops';

// How each admitted operation is called: its arguments and what it must do.
//   answers  - settles at once with a result or a message of its own
//   dialog   - opens a native dialog and waits for the user (stays pending)
// `check` looks at the result where that is cheap.
const CALLS = {
  'app|name': { check: (v) => typeof v === 'string' && v.length > 0 },
  'app|version': { check: (v) => /^\d+\.\d+\.\d+$/.test(v) },
  'app|identifier': { check: (v) => typeof v === 'string' && v.includes('.') },
  'event|listen': { args: { event: 'window:resized' } },
  'event|unlisten': { args: { event: 'window:resized' } },
  'event|emit': { args: { event: 'ops-probe', payload: { n: 1 } } },
  'event|emit_to': { args: { target: TARGET, event: 'ops-probe', payload: { n: 2 } } },
  'webview|create_webview_window': {
    args: { label: 'tool-ops-second', url: 'index.html', width: 400, height: 300, visible: false },
    check: (v) => v === 'tool-ops-second',
  },
  'window|get_all_windows': { check: (v) => Array.isArray(v) && v.includes('main') && v.includes(TARGET) },
  'window|inner_size': { args: { label: TARGET }, check: (v) => v.width > 0 && v.height > 0 },
  'window|is_maximized': { args: { label: TARGET }, check: (v) => typeof v === 'boolean' },
  'window|is_visible': { args: { label: TARGET }, check: (v) => v === true },
  'window|title': { args: { label: TARGET }, check: (v) => typeof v === 'string' },
  'window|set_title': { args: { label: TARGET, title: 'ops' } },
  'window|set_size': { args: { label: TARGET, width: 640, height: 480 } },
  'window|set_min_size': { args: { label: TARGET, width: 320, height: 240 } },
  'window|set_resizable': { args: { label: TARGET, value: true } },
  'window|center': { args: { label: TARGET } },
  'window|toggle_maximize': { args: { label: TARGET } },
  'window|unmaximize': { args: { label: TARGET } },
  'window|minimize': { args: { label: TARGET } },
  'window|show': { args: { label: TARGET } },
  'window|set_focus': { args: { label: TARGET } },
  'window|hide': { args: { label: 'tool-ops-second' } },
  'window|close': { args: { label: 'tool-ops-second' } },
  'window|destroy': { args: { label: TARGET } },
  // This build names no update server: the check finds nothing, and download
  // and install refuse with their own reason.
  'updater|check': { check: (v) => v === null },
  'updater|download': { args: { onEvent: '__CHANNEL__:1' }, check: () => false },
  'updater|install': { check: () => false },
  'updater|download_and_install': { args: { onEvent: '__CHANNEL__:1' }, check: () => false },
  // A running firmware write makes the restart refuse, which keeps this session.
  'process|restart': { before: 'begin_critical_operation', after: 'end_critical_operation', check: () => false },
  'dialog|message': { dialog: true, args: { message: 'ops probe' } },
  'dialog|ask': { dialog: true, args: { message: 'ops probe?' } },
  'dialog|confirm': { dialog: true, args: { message: 'ops probe?' } },
  'dialog|open': { dialog: true, args: { title: 'ops probe' } },
  'dialog|save': { dialog: true, args: { title: 'ops probe' } },
  // Ends the application: checked in a session of its own.
  'process|exit': { exits: true },
};

async function start() {
  const app = await AppSession.start({ env: { ZUNO_TEST_COMMANDS: '1' } });
  await app.waitFor(`!!window.__ZUNO_HOST__`);
  return app;
}

// Calls a command from the current page; {ok} or {err}, or {pending} when no
// answer came within `waitMs`.
function invoke(app, command, args, waitMs = 5000) {
  return app.executeAsync(`
    let settled = false;
    setTimeout(() => { if (!settled) { settled = true; done({ pending: true }); } }, ${waitMs});
    window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((v) => { if (!settled) { settled = true; done({ ok: v === undefined ? null : v }); } },
            (e) => { if (!settled) { settled = true; done({ err: String(e) }); } });`);
}

const exitApp = await start();
const exitAnswer = await invoke(exitApp, 'plugin:process|exit', { code: 0 }, 3000).catch((e) => ({ gone: String(e) }));
let exitedOk = false;
for (let i = 0; i < 50 && !exitedOk; i++) {
  try {
    await exitApp.execute('return 1;');
  } catch {
    exitedOk = true;
  }
  if (!exitedOk) await new Promise((r) => setTimeout(r, 100));
}
await exitApp.stop();

const app = await start();

await runSession(app, [
  ['process|exit ends the application', async () => {
    assert(!/not supported/.test(JSON.stringify(exitAnswer)), JSON.stringify(exitAnswer));
    assert(exitedOk, `the application still answers after process|exit: ${JSON.stringify(exitAnswer)}`);
  }],
  ['every admitted operation answers; none is "not supported"', async () => {
    const admitted = (await invoke(app, 'test_admitted_shell_operations')).ok;
    assert(Array.isArray(admitted) && admitted.length > 0, JSON.stringify(admitted));
    const uncalled = admitted.filter((op) => !(op in CALLS));
    assert(uncalled.length === 0, `admitted operations this test does not know how to call: ${uncalled.join(', ')}`);
    const created = await invoke(app, 'plugin:webview|create_webview_window', {
      label: TARGET, url: 'probe/blank.html', width: 500, height: 400,
    });
    assert(created.ok === TARGET, JSON.stringify(created));

    const failures = [];
    const order = admitted.filter((op) => !CALLS[op].dialog && !CALLS[op].exits);
    // Windows are closed and destroyed last, dialogs after everything else.
    const last = ['window|hide', 'window|close', 'window|destroy'];
    order.sort((a, b) => last.indexOf(a) - last.indexOf(b));
    for (const op of [...order, ...admitted.filter((o) => CALLS[o].dialog)]) {
      const spec = CALLS[op];
      if (spec.exits) continue;
      if (spec.before) await invoke(app, spec.before, {});
      const answer = await invoke(app, `plugin:${op}`, spec.args, spec.dialog ? 1500 : 5000);
      if (spec.after) await invoke(app, spec.after, {});
      const text = JSON.stringify(answer);
      if (/not supported|not allowed/.test(text)) failures.push(`${op}: ${text}`);
      else if (spec.dialog && !answer.pending) failures.push(`${op} opened no dialog: ${text}`);
      else if (!spec.dialog && answer.pending) failures.push(`${op} never answered`);
      else if (spec.check && !('err' in answer) && !spec.check(answer.ok)) failures.push(`${op} answered ${text}`);
      else if (op === 'process|restart' && !/critical operation/.test(answer.err ?? ''))
        failures.push(`process|restart: ${text}`);
      else if (op.startsWith('updater|d') || op === 'updater|install') {
        if (!/no (verified )?update to (download|install)/.test(answer.err ?? '')) failures.push(`${op}: ${text}`);
      }
    }
    assert(failures.length === 0, failures.join('\n'));
    const windows = (await invoke(app, 'plugin:window|get_all_windows')).ok;
    assert(!windows.includes(TARGET) && !windows.includes('tool-ops-second'), JSON.stringify(windows));
  }],
  ['operations outside the admitted set are refused before they run', async () => {
    for (const op of ['window|start_dragging', 'window|scale_factor', 'path|join', 'app|bundle_type', 'resources|close']) {
      const r = await invoke(app, `plugin:${op}`, {});
      assert(/^not allowed: /.test(r.err ?? ''), `${op}: ${JSON.stringify(r)}`);
    }
  }],
]);
