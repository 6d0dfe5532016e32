// The measurement workspace in the real window: on a demo QZ amplifier the
// app's navigation opens the measurement suite, the simulated car fills the
// workspace, and WebKitGTK's canvas draws the measurements with the target
// curve and their phase view; the German texts follow the language.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click as clickIn, openDemoQzSession } from './lib/app_pages.mjs';
import { canvasPaint, choose, click, text } from './lib/page.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

/** Pixels of the graph canvas that differ from its corner, and the canvas size against its box. */
const painted = () => canvasPaint(app, '[data-testid="rta-graph"] canvas');

let empty = null;

await runSession(app, [
  ['a demo QZ amplifier opens in a session window', async () => {
    await openDemoQzSession(app, mainHandle);
    await app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('[data-testid="sidebar-measurement-suite"]')`, {
      timeoutMs: 30000,
      what: 'the app shell with the measurement suite entry',
    });
  }],
  ['the navigation opens the measurement suite on its workspace', async () => {
    assert(await clickIn(app, '[data-testid="sidebar-measurement-suite"]'), 'no measurement suite entry');
    // A guided amplifier opens on TUNING; the workspace is its own tab.
    await app.waitFor(`location.hash === '#/device-rta' && !!document.querySelector('[data-testid="rta-tab-workspace"]')`, {
      timeoutMs: 30000,
      what: 'the RTA page tabs',
    });
    await click(app, 'rta-tab-workspace');
    await app.waitFor(`location.hash === '#/device-rta' && !!document.querySelector('[data-testid="rta-workspace"]')`, {
      timeoutMs: 30000,
      what: 'the workspace page',
    });
    await app.waitFor(`!!document.querySelector('[data-testid="rta-graph"] canvas')`, { what: 'the graph canvas' });
    empty = await painted();
    assert((await text(app, 'ws-library-count')).startsWith('0 measurements'), 'an empty library first');
  }],
  ['the simulated car fills the workspace and the canvas draws it sharply', async () => {
    await click(app, 'ws-sim-all');
    await app.waitFor(`/^[1-9]\\d* measurements/.test(document.querySelector('[data-testid="ws-library-count"]').textContent)`, {
      what: 'simulated measurements in the library',
    });
    await app.waitFor(`(() => { const c = document.querySelector('[data-testid="rta-graph"] canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let n = 0;
      for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - d[0]) + Math.abs(d[i + 1] - d[1]) + Math.abs(d[i + 2] - d[2]) > 60) n++;
      return n > ${empty.n} + 2000; })()`, { what: 'the measurements drawn' });
    const drawn = await painted();
    console.log(`canvas ${drawn.width} px for a ${drawn.boxWidth} px box at ratio ${drawn.ratio}: ${empty.n} → ${drawn.n} painted pixels`);
    assert(Math.abs(drawn.width - drawn.boxWidth * drawn.ratio) <= 1, `canvas scaled to the pixel ratio: ${JSON.stringify(drawn)}`);
  }],
  ['the target curve and the phase view change the drawing', async () => {
    await choose(app, 'ws-target', 'off');
    const without = await painted();
    await choose(app, 'ws-target', 'harman');
    await app.waitFor(`true`);
    const withTarget = await painted();
    assert(withTarget.n !== without.n, `target curve drawn: ${without.n} vs ${withTarget.n}`);
    await choose(app, 'rta-view', 'phase');
    const phase = await painted();
    assert(phase.n > empty.n && phase.n !== withTarget.n, `phase view: ${phase.n}`);
    await choose(app, 'rta-view', 'freq');
  }],
  ['in German the workspace speaks German, with the measurements kept', async () => {
    await click(app, 'ws-sim-sweep');
    await app.execute(`localStorage.setItem('zuno-language', 'de'); location.reload(); return true;`);
    await app.waitFor(`!!window.__ZUNO_HOST__ && document.querySelector('[data-testid="rta-tab-workspace"]')?.textContent === 'Arbeitsbereich'`, {
      timeoutMs: 30000,
      what: 'the reloaded RTA page in German',
    });
    await click(app, 'rta-tab-workspace');
    await app.waitFor(`!!window.__ZUNO_HOST__ && !!document.querySelector('[data-testid="rta-workspace"]')`, {
      timeoutMs: 30000,
      what: 'the reloaded workspace',
    });
    await app.waitFor(`/^[1-9]\\d* Messungen · \\d+ Lautsprecher$/.test(document.querySelector('[data-testid="ws-library-count"]')?.textContent ?? '')`, {
      timeoutMs: 20000,
      what: 'the German library header',
    });
    const search = await app.execute(`return document.querySelector('[data-testid="ws-library"] input[type="search"]').placeholder;`);
    assert(search === 'Messungen suchen', `German search field: ${search}`);
    await app.execute(`localStorage.setItem('zuno-language', 'en'); return true;`);
  }],
]);
