// The remote panel preview in the real window: on a demo QZ amplifier's
// CONFIG › RC tab the renderer's loader and WebAssembly module load from the
// app scheme under the page's policy, the panel draws on the round canvas,
// and turning the encoder on it redraws the volume.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click as clickIn, openDemoQzSession } from './lib/app_pages.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
const click = (selector, text) => clickIn(app, selector, text);

/** Lit pixels of the preview canvas and a checksum of its picture. */
const canvasView = () =>
  app.execute(`
    const c = document.querySelector('canvas[data-rc-preview]');
    if (!c) return null;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0, sum = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] + d[i + 1] + d[i + 2] > 60) lit++;
      sum = (sum * 31 + d[i] + d[i + 1] * 7 + d[i + 2] * 13) >>> 0;
    }
    return { lit, sum };`);

let session = null;

await runSession(app, [
  ['a demo QZ amplifier opens in a session window', async () => {
    session = await openDemoQzSession(app, mainHandle);
    await app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('[data-page="qz-app"] .zuno-mem__slot')`, {
      timeoutMs: 30000,
      what: 'the app shell',
    });
  }],
  ['CONFIG › RC loads the renderer from /rc/ and the preview draws', async () => {
    await app.execute(`window.__rcViolations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__rcViolations.push(e.violatedDirective));
      return true;`);
    assert(await click('.zuno-sidebar__menu .zuno-sidebar__item', 'CONFIG'), 'no CONFIG menu item');
    await app.waitFor(`[...document.querySelectorAll('main [role="tab"]')].some((t) => t.textContent.trim() === 'RC')`, { what: 'the RC tab' });
    assert(await click('main [role="tab"]', 'RC'), 'no RC tab');
    await app.waitFor(`!!document.querySelector('canvas[data-rc-preview]') || !!document.querySelector('.zuno-rc-preview__error')`, {
      timeoutMs: 15000,
      what: 'the panel preview',
    });
    const error = await app.execute(`return document.querySelector('.zuno-rc-preview__error')?.textContent ?? null;`);
    assert(error === null, `preview error: ${error}`);
    const loaded = await app.execute(`return {
      script: !!document.querySelector('script[data-rc-renderer="1"][src="/rc/rc_renderer.js"]'),
      factory: typeof window.createRcRenderer,
    };`);
    assert(loaded.script && loaded.factory === 'function', JSON.stringify(loaded));
    const type = await app.executeAsync(`fetch('/rc/rc_renderer.wasm', { cache: 'no-store' }).then((r) => done(r.headers.get('content-type')), (e) => done(String(e)));`);
    assert(type === 'application/wasm', `module served as ${type}`);
    await app.waitFor(`(() => { const c = document.querySelector('canvas[data-rc-preview]'); if (!c) return false;
      const d = c.getContext('2d').getImageData(100, 100, 40, 40).data; return d.some((v, i) => i % 4 !== 3 && v > 60); })()`, {
      what: 'a drawn panel page',
    });
    const view = await canvasView();
    assert(view.lit > 1000, `lit pixels: ${JSON.stringify(view)}`);
    const violations = await app.execute(`return window.__rcViolations;`);
    assert(violations.length === 0, `policy violations: ${violations.join(', ')}`);
  }],
  ['turning the encoder on the preview redraws the master volume', async () => {
    const before = await canvasView();
    await app.execute(`const c = document.querySelector('canvas[data-rc-preview]');
      for (let i = 0; i < 3; i++) c.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true }));
      return true;`);
    await app.waitFor(`(() => { const c = document.querySelector('canvas[data-rc-preview]');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let sum = 0;
      for (let i = 0; i < d.length; i += 4) sum = (sum * 31 + d[i] + d[i + 1] * 7 + d[i + 2] * 13) >>> 0;
      return sum !== ${before.sum}; })()`, { what: 'a redraw after the encoder turn' });
  }],
]);
