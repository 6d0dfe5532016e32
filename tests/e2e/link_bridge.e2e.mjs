// One amplifier, two windows: a session window holds the link to a demo QZ
// amplifier and lends it to a linked window through the link bridge. The
// linked window loads and edits the amplifier through the owner; a page that
// names the linked window as the sender of a write is refused, because the
// host stamps the real sending window on every page-to-page event; and the
// linked window learns when the owner's link goes down.
import { AppSession, waitForLog, runSession, assert } from './lib/webdriver.mjs';
import { emitTo, findWindow, keepConsoleLines, keptConsoleLines, qzFrame } from './lib/bridge.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const selectorClick = (selector) =>
  app.execute(`const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;`, [selector]);

/** Runs `call` on the selected window's focused QZ engine controller; resolves to {ok} or {err}. */
const onController = (call) =>
  app.executeAsync(`Promise.resolve().then(() => window.__dsp.getController().${call})
      .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e && e.message ? e.message : e) }));`);

/** The master volume as the amplifier reports it, read by the owner window. */
async function ownerReadsVolume() {
  await app.switchTo(owner.handle);
  const read = await onController('getMasterVolume()');
  assert('ok' in read, `the owner could not read the volume: ${JSON.stringify(read)}`);
  return read.ok;
}

async function waitForAppShell(what) {
  await app.waitFor(
    `location.hash === '#/qz/app' && !!document.querySelector('[data-page="qz-app"] .zuno-mem__slot')
      && document.querySelector('.zuno-status__icon[data-field="connection"]')?.getAttribute('title') === 'Connection: Connected'`,
    { timeoutMs: 30000, what },
  );
}

const SET = 1;
const MASTER_VOLUME = 35;
const STANDALONE = 0;

let owner = null;
let client = null;
let clientVolume = 0;

await runSession(app, [
  ['a demo amplifier opens in a session window that holds its link', async () => {
    await app.switchTo(mainHandle);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher page' });
    const demo = await app.execute(`const b = [...document.querySelectorAll('.zuno-launcher__foot button')].find((x) => x.textContent === 'Demo'); if (!b) return false; b.click(); return true;`);
    assert(demo === true, 'no Demo button');
    await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
    assert((await selectorClick('[data-card="qz-grand"] button')) === true, 'no start button');
    owner = await findWindow(app, 'session-');
    await waitForAppShell('the owner’s app shell');
  }],
  ['the owner lends its link: a linked window loads the amplifier through it', async () => {
    await app.switchTo(owner.handle);
    assert((await selectorClick('.zuno-info__button')) === true, 'no INFO button');
    await app.waitFor(`!!document.querySelector('.zuno-info__windows button')`, { what: 'the own-window buttons' });
    const label = await app.execute(`return document.querySelector('.zuno-info__windows button').textContent;`);
    assert(label.startsWith('↗ QZ Grand'), `own-window button ${label}`);
    await selectorClick('.zuno-info__windows button');
    client = await findWindow(app, 'session-', { except: [owner.label] });
    await waitForAppShell('the linked window’s app shell');
    const read = await onController('getMasterVolume()');
    assert('ok' in read, `the linked window could not read the volume: ${JSON.stringify(read)}`);
    assert(read.ok === (await ownerReadsVolume()), 'the two windows read different volumes');
    clientVolume = read.ok === 100 ? 90 : 100;
  }],
  ['a write from the linked window reaches the amplifier', async () => {
    await app.switchTo(client.handle);
    const written = await onController(`setMasterVolume(${clientVolume})`);
    assert('ok' in written, `the linked window’s write failed: ${JSON.stringify(written)}`);
    assert((await ownerReadsVolume()) === clientVolume, 'the owner reads another volume than the linked window wrote');
  }],
  ['a page naming the linked window as sender is refused; the same bytes from the linked window go through', async () => {
    const forged = qzFrame({ cmdHi: SET, cmdLo: MASTER_VOLUME, nodeId: STANDALONE, seqId: 65000, payload: [77] });
    // The launcher window never said hello; it names the linked window as client and as sender.
    await app.switchTo(mainHandle);
    const relayed = await emitTo(app, owner.label, 'link-bridge:write', { client: client.label, sender: client.label, bytes: forged });
    assert('ok' in relayed, `the host did not relay the event: ${JSON.stringify(relayed)}`);
    // Nor can it end the linked window's link by speaking for the owner.
    await emitTo(app, client.label, 'link-bridge:closed', { owner: owner.label, sender: owner.label, reason: 'forged' });
    await sleep(1000);
    assert((await ownerReadsVolume()) === clientVolume, 'a forged write changed the volume');
    await app.switchTo(client.handle);
    const still = await onController('getMasterVolume()');
    assert(still.ok === clientVolume, `the linked window lost its link to a forged close: ${JSON.stringify(still)}`);
    // The linked window itself may write raw frames through the bridge.
    const genuine = await emitTo(app, owner.label, 'link-bridge:write', { client: client.label, bytes: forged });
    assert('ok' in genuine, JSON.stringify(genuine));
    const deadline = Date.now() + 5000;
    let volume = await ownerReadsVolume();
    while (volume !== 77 && Date.now() < deadline) {
      await sleep(100);
      volume = await ownerReadsVolume();
    }
    assert(volume === 77, `the linked window’s own frame did not reach the amplifier (volume ${volume})`);
  }],
  ['the linked window sees the owner’s disconnect and returns to the launcher', async () => {
    await app.switchTo(client.handle);
    await keepConsoleLines(app, 'e2e-linked-lines');
    await app.switchTo(owner.handle);
    assert((await selectorClick('.zuno-sidebar__connection')) === true, 'no connection button in the owner window');
    await waitForLog(new RegExp(`\\[Window\\] ${owner.label} destroyed`), 15000);
    await waitForLog(new RegExp(`\\[Window\\] ${client.label} destroyed`), 15000);
    // Page storage is shared: the launcher window reads what the linked window logged before it closed.
    await app.switchTo(mainHandle);
    const lines = await keptConsoleLines(app, 'e2e-linked-lines');
    assert(lines.includes(`[LinkBridge] link to ${owner.label} is gone: the owner's link went down`), lines);
    assert(lines.includes("[DSP] Linked window lost its owner's link → returning to launcher"), lines);
  }],
]);
