// The compact UI in the real application window: the stored shell override
// brings it up, the launcher opens a demo amplifier to its home page, the tab
// bar moves between pages, a back press with an unsaved edit asks first
// (cancel stays, discard leaves), and German texts follow the language.
// The launcher's access-point probe is pointed at a closed loopback port.
import net from 'node:net';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click, press, reload } from './lib/app_pages.mjs';

// A loopback port that nothing listens on: the probe finds no amplifier there.
const closedPort = await new Promise((resolve) => {
  const server = net.createServer();
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);

const hash = () => app.execute(`return location.hash;`);
const bodyHas = (text) => `document.body.textContent.includes(${JSON.stringify(text)})`;

await runSession(app, [
  ['the stored override brings up the compact UI: splash, then launcher', async () => {
    await app.execute(
      `localStorage.setItem('zuno-shell-override', 'mobile');
       localStorage.setItem('zuno-mobile-access-point', '127.0.0.1:${closedPort}');
       localStorage.setItem('zuno-language', 'en');
       location.hash = '#/';
       return true;`,
    );
    await reload(app);
    await app.waitFor(`!!document.querySelector('[data-shell="mobile"]')`, { what: 'the compact shell' });
    await app.waitFor(`location.hash === '#/launcher' && ${bodyHas('Devices nearby')}`, {
      timeoutMs: 10000,
      what: 'the launcher after the splash',
    });
  }],
  ['a demo amplifier opens to its home page with the tab bar', async () => {
    assert((await click(app, '.demo-tile button', 'Open Demo')) === true, 'no demo tile');
    await app.waitFor(`location.hash === '#/home' && !!document.querySelector('.home-master [role="slider"]')`, {
      timeoutMs: 30000,
      what: 'the home page',
    });
    assert((await click(app, '.tab', 'Output')) === true, 'no Output tab');
    await app.waitFor(`location.hash === '#/output-setting'`, { what: 'the output route' });
    assert((await click(app, '.tab', 'Presets')) === true, 'no Presets tab');
    await app.waitFor(`location.hash === '#/manager-preset'`, { what: 'the presets route' });
    await app.execute(`location.hash = '#/home'; return true;`);
    await app.waitFor(`!!document.querySelector('.home-master [role="slider"]')`, { what: 'home again' });
  }],
  ['a back press with an unsaved edit asks first: cancel stays, discard goes back', async () => {
    const up = await app.execute(
      `const b = document.querySelector('.home-master button[aria-label="Volume +1 dB"]');
       if (!b || b.disabled) { document.querySelector('.home-master button[aria-label="Volume −1 dB"]').click(); return 'down'; }
       b.click(); return 'up';`,
    );
    assert(up === 'up' || up === 'down', `no step button: ${up}`);
    await app.waitFor(`!!document.querySelector('.tab .unsaved-dot')`, { what: 'the unsaved dot' });
    await press(app, 'Escape');
    await app.waitFor(`!!document.querySelector('[role="alertdialog"]') && ${bodyHas('Unsaved changes')}`, {
      what: 'the unsaved-changes question',
    });
    assert((await click(app, '[role="alertdialog"] button', 'CANCEL')) === true, 'no CANCEL');
    await app.waitFor(`!document.querySelector('[role="alertdialog"]')`, { what: 'the question closed' });
    assert((await hash()) === '#/home', `left home on cancel: ${await hash()}`);
    await press(app, 'Escape');
    await app.waitFor(`!!document.querySelector('[role="alertdialog"]')`, { what: 'the question again' });
    assert((await click(app, '[role="alertdialog"] button', 'DISCARD')) === true, 'no DISCARD');
    await app.waitFor(`location.hash !== '#/home'`, { what: 'the back step after discard' });
  }],
  ['DISCONNECT on the connect page closes the demo amplifier; the compact UI speaks German', async () => {
    await app.execute(`location.hash = '#/connect'; return true;`);
    await app.waitFor(`[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'DISCONNECT')`, {
      what: 'the DISCONNECT button',
    });
    assert((await click(app, 'button', 'DISCONNECT')) === true, 'no DISCONNECT');
    await app.waitFor(`![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'DISCONNECT')`, {
      what: 'the closed connection',
    });
    await app.execute(`localStorage.setItem('zuno-language', 'de'); location.hash = '#/launcher'; return true;`);
    await reload(app);
    await app.waitFor(`${bodyHas('Geräte in der Nähe')} && ${bodyHas('Demo ausprobieren')}`, {
      timeoutMs: 10000,
      what: 'the German launcher',
    });
  }],
  ['the address ?mobile=0 clears the stored override', async () => {
    await app.execute(`localStorage.setItem('zuno-language', 'en'); return true;`);
    const url = await app.url();
    await app.navigate(url.replace(/[?#].*$/, '') + '?mobile=0#/');
    await app.waitFor(`!!document.querySelector('[data-shell="desktop"]') && localStorage.getItem('zuno-shell-override') === null`, {
      what: 'the desktop shell without the override',
    });
  }],
]);
