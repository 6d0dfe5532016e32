// A second launch does not start another application: it brings the running
// instance's launcher forward. The launcher opens at its configured size.
import { spawn } from 'node:child_process';
import { AppSession, runSession, assert, waitForLog } from './lib/webdriver.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
// The launcher page asks for its own layout once it has mounted; wait for that
// so it cannot race the layout changes below.
await waitForLog(/\[Window\] layout=launcher/, 30000);
const invoke = (command, args) =>
  app.executeAsync(`window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`);

await runSession(app, [
  ['main opens at 700 x 600 and refuses to shrink below 500 x 500', async () => {
    const size = await invoke('plugin:window|inner_size', {});
    assert(size.ok.width === 700 && size.ok.height === 600, JSON.stringify(size));
    await invoke('plugin:window|set_size', { width: 300, height: 300 });
    await new Promise((r) => setTimeout(r, 300));
    const after = await invoke('plugin:window|inner_size', {});
    assert(after.ok.width >= 500 && after.ok.height >= 500, JSON.stringify(after));
  }],
  ['the app layout command resizes main and back', async () => {
    const r = await invoke('set_main_window_layout', { mode: 'app' });
    assert(r.ok === null, JSON.stringify(r));
    const size = await invoke('plugin:window|inner_size', {});
    assert(Math.abs(size.ok.width - 1300) <= 8 && Math.abs(size.ok.height - 800) <= 8, JSON.stringify(size));
    await invoke('set_main_window_layout', { mode: 'launcher' });
    const back = await invoke('plugin:window|inner_size', {});
    assert(Math.abs(back.ok.width - 700) <= 8 && Math.abs(back.ok.height - 600) <= 8, JSON.stringify(back));
  }],
  ['a second launch shows the hidden launcher of the running instance and exits', async () => {
    await invoke('plugin:window|hide', { label: 'main' });
    assert((await invoke('plugin:window|is_visible', { label: 'main' })).ok === false, 'main not hidden');
    const second = spawn(process.env.ZUNO_APP_BINARY, [], { stdio: 'ignore' });
    const code = await new Promise((resolve) => {
      const t = setTimeout(() => { second.kill('SIGKILL'); resolve('still running'); }, 15000);
      second.on('exit', (c) => { clearTimeout(t); resolve(c); });
    });
    assert(code === 0, `second launch ended with ${code}`);
    assert((await invoke('plugin:window|is_visible', { label: 'main' })).ok === true, 'main still hidden');
  }],
]);
