// Start-up logos from still pictures in the real application, under its
// content policy: PNG, JPEG, WebP and SVG files open in the crop dialog of a
// demo QZ amplifier's panel, and an SVG logo is uploaded without its script
// attributes ever running.
import { click, switchToWindow } from './lib/app_pages.mjs';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

// A 1 × 1 lossless WebP picture.
const WEBP_1X1 = 'UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==';
const LOGO_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32" onload="window.__svgRan = 'onload'">
<rect width="64" height="32" fill="#ff0000"/><image href="missing.png" width="4" height="4" onerror="window.__svgRan = 'onerror'"/></svg>`;

/** Gives the logo card's file input a picture made in the page (canvas pictures) or from the given bytes. */
const pick = (name, type, source) =>
  app.executeAsync(
    `const [name, type, source] = arguments;
     (async () => {
       let blob;
       if (source.canvas) {
         const canvas = document.createElement('canvas');
         canvas.width = 64; canvas.height = 32;
         const ctx = canvas.getContext('2d');
         ctx.fillStyle = '#00ff00'; ctx.fillRect(0, 0, 64, 32);
         blob = await new Promise((resolve) => canvas.toBlob(resolve, type));
       } else if (source.base64) {
         blob = new Blob([Uint8Array.from(atob(source.base64), (c) => c.charCodeAt(0))], { type });
       } else {
         blob = new Blob([source.text], { type });
       }
       const input = document.querySelector('[data-card="rc-logo"] input[type="file"]');
       const files = new DataTransfer();
       files.items.add(new File([blob], name, { type }));
       input.files = files.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));
       return blob.type;
     })().then(done, (e) => done('failed: ' + e));`,
    [name, type, source],
  );

const cropSource = () =>
  app.execute(`const d = document.querySelector('.qz-crop'); return d ? d.textContent : null;`);
const note = () => app.execute(`return document.querySelector('[data-card="rc-logo"]').textContent;`);

async function opensInTheCropDialog(name, type, source, size) {
  const made = await pick(name, type, source);
  assert(made === type, `the page made ${made} for ${type}`);
  await app.waitFor(`!!document.querySelector('.qz-crop') || /cannot be used/.test(document.querySelector('[data-card="rc-logo"]').textContent)`, {
    what: `the crop dialog for ${name}`,
  });
  const text = await cropSource();
  assert(text && text.includes(`${name} · ${size} px`), `${name} did not open: ${text ?? await note()}`);
}

await runSession(app, [
  ['a demo amplifier with a panel opens on its RC tab', async () => {
    await app.switchTo(mainHandle);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher' });
    assert(await click(app, '.zuno-launcher__foot button', 'Demo'), 'no Demo button');
    await app.waitFor(`!!document.querySelector('[data-card="qz-a2b-grand-compact"] button')`, { what: 'the demo cards' });
    assert(await click(app, '[data-card="qz-a2b-grand-compact"] button'), 'no start button');
    await switchToWindow(app, 'session-');
    await app.waitFor(`!!document.querySelector('[data-page="qz-app"] .zuno-eqpanel')`, { timeoutMs: 30000, what: 'the app shell' });
    assert(await click(app, '.zuno-sidebar__item', 'CONFIG'), 'no CONFIG entry');
    await app.waitFor(`[...document.querySelectorAll('[role="tab"]')].some((t) => t.textContent === 'RC')`, { what: 'the RC tab' });
    assert(await click(app, '[role="tab"]', 'RC'), 'no RC tab');
    await app.waitFor(`!!document.querySelector('[data-card="rc-logo"] [data-logo-status="default"]')`, { timeoutMs: 15000, what: 'the logo card' });
  }],
  ['PNG, JPEG and WebP pictures open in the crop dialog', async () => {
    for (const [name, type, source, size] of [
      ['logo.png', 'image/png', { canvas: true }, '64 × 32'],
      ['logo.jpg', 'image/jpeg', { canvas: true }, '64 × 32'],
      ['logo.webp', 'image/webp', { base64: WEBP_1X1 }, '1 × 1'],
    ]) {
      await opensInTheCropDialog(name, type, source, size);
      assert(await click(app, '.qz-crop button', 'CANCEL'), 'no CANCEL button');
      await app.waitFor(`!document.querySelector('.qz-crop')`, { what: 'the crop dialog to close' });
    }
  }],
  ['an SVG logo is uploaded and none of its script attributes runs', async () => {
    await opensInTheCropDialog('logo.svg', 'image/svg+xml', { text: LOGO_SVG }, '64 × 32');
    assert(await click(app, '.qz-crop button', 'WHOLE IMAGE'), 'no WHOLE IMAGE button');
    assert(await click(app, '[data-action="logo-apply"]'), 'no apply button');
    await app.waitFor(`!!document.querySelector('[data-action="logo-upload"]')`, { what: 'the upload question' });
    assert(await click(app, '[data-action="logo-upload"]'), 'no upload button');
    await app.waitFor(`/saved\\. Restart the display to see it\\./.test(document.querySelector('[data-card="rc-logo"]').textContent)`, {
      timeoutMs: 60000,
      what: 'the saved logo',
    });
    const ran = await app.execute('return window.__svgRan ?? null;');
    assert(ran === null, `the SVG logo ran its ${ran} attribute`);
  }],
]);
