// Helpers for end-to-end tests that use the application's pages (beside
// page.mjs): windows by label, clicks by selector and text, real key presses,
// reloads, the size of a window and the German text check shared with the
// Chromium walk.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { setField, windowOf } from './appDriver.mjs';
import { invoke } from './page.mjs';

const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../frontend');

/** Switches to the window whose label starts with `prefix` and returns its handle and label. */
export const switchToWindow = (app, prefix, timeoutMs = 15000) => windowOf(app, prefix, { timeoutMs });

/** Clicks the first element of `selector` (whose text is `text`, when given); false when there is none. */
export const click = (app, selector, text) =>
  app.execute(
    `const all = [...document.querySelectorAll(arguments[0])];
     const el = arguments[1] === null ? all[0] : all.find((e) => e.textContent.trim() === arguments[1]);
     if (!el) return false; el.click(); return true;`,
    [selector, text ?? null],
  );

/** Starts the application with its launcher in German; returns the session and the launcher's window handle. */
export async function startGermanApp(AppSession) {
  const app = await AppSession.start();
  await app.waitFor(`!!window.__ZUNO_HOST__`);
  const mainHandle = (await app.windowHandles())[0];
  await app.execute(`localStorage.setItem('zuno-language', 'de'); return true;`);
  await app.cmd('POST', '/refresh', {});
  await app.waitFor(`document.readyState === 'complete' && !!window.__ZUNO_HOST__`, { what: 'the German launcher' });
  return { app, mainHandle };
}

/** From the launcher in `mainHandle`, starts a demo QZ Grand in a session window and switches to it. */
export async function openDemoQzSession(app, mainHandle) {
  await app.switchTo(mainHandle);
  await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher page' });
  if ((await click(app, '.zuno-launcher__foot button', 'Demo')) !== true) throw new Error('no Demo button');
  await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
  if ((await click(app, '[data-card="qz-grand"] button')) !== true) throw new Error('no start button');
  const session = await switchToWindow(app, 'session-');
  await app.switchTo(session.handle);
  return session;
}

const KEYS = { Control: '\uE009', Shift: '\uE008', ArrowRight: '\uE014', ArrowUp: '\uE013', Escape: '\uE00C' };

/** Presses a chord such as "Control+z" with real key events to the focused element. */
export async function press(app, chord) {
  const keys = chord.split('+').map((k) => KEYS[k] ?? k);
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
  await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
  await app.cmd('DELETE', '/actions');
}

/** Reloads the current page and waits until it has loaded again. */
export async function reload(app) {
  await app.cmd('POST', '/refresh', {});
  await app.waitFor(`document.readyState === 'complete' && !!window.__ZUNO_HOST__`, { what: 'the reloaded page' });
}

/** Resizes the current window to its inner size `width` x `height` and waits until the page sees it. */
export async function resizeTo(app, label, width, height) {
  const r = await invoke(app, 'plugin:window|set_size', { label, width, height });
  if (r.err) throw new Error(`set_size: ${r.err}`);
  await app.waitFor(`window.innerWidth === ${width} && window.innerHeight === ${height}`, {
    what: `a ${width}x${height} window`,
  });
}

/** The English and German texts of the front end's tables (compiled from their sources). */
async function textTables() {
  const esbuild = createRequire(path.join(frontend, 'package.json'))('esbuild');
  const out = await esbuild.build({
    entryPoints: [path.join(frontend, 'src/i18n/tables/index.ts')],
    absWorkingDir: frontend,
    bundle: true,
    write: false,
    format: 'esm',
    platform: 'node',
    logLevel: 'error',
  });
  const { TEXT_TABLES } = await import(`data:text/javascript;base64,${Buffer.from(out.outputFiles[0].text).toString('base64')}`);
  const texts = (language) => TEXT_TABLES.flatMap((table) => Object.values(table[language]));
  return { en: texts('en'), de: texts('de') };
}

/**
 * The German check of the Chromium walk: `visit(app, where)` collects the
 * visible texts of the current page, `findings()` lists those that show
 * English outside the allowed literals, with the page where each was seen
 * (`visible()` gives the texts of the current page, for a walk that gathers
 * them itself).
 */
export async function germanTextCheck({ dictionary = false } = {}) {
  const { ENGLISH_WORDS, LITERALS, dictionaryEnglishWords, englishOnlyWords, findEnglish, visibleTexts } = await import(
    pathToFileURL(path.join(frontend, 'src/testing/englishText.mjs')).href
  );
  const tables = await textTables();
  const englishWords = englishOnlyWords(tables.en, tables.de);
  for (const word of ENGLISH_WORDS) englishWords.add(word);
  // With `dictionary`, any English dictionary word that no German text uses counts too.
  if (dictionary) for (const word of dictionaryEnglishWords(tables.de)) englishWords.add(word);
  const seen = new Map();
  return {
    seen,
    async visit(app, where) {
      for (const text of await app.execute(`return (${visibleTexts})();`)) if (!seen.has(text)) seen.set(text, where);
    },
    visible: (app) => app.execute(`return (${visibleTexts})();`),
    findings: () => findEnglish(seen.keys(), englishWords, LITERALS).map((f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`),
    /** The findings of some texts alone. */
    englishIn: (texts) => findEnglish(texts, englishWords, LITERALS).map((f) => `"${f.text}" (${f.why})`),
  };
}

const DEBUG_PASSWORD = process.env.VITE_ZUNO_DEBUG_CONSOLE_PASSWORD || 'Wplx%';

/**
 * From the launcher in `mainHandle`: developer mode and `language` stored,
 * the console password entered, then the `debug` window opened and made
 * current; returns its handle and label.
 */
export async function openDebugConsole(app, mainHandle, language) {
  await app.switchTo(mainHandle);
  await app.execute(
    `localStorage.setItem('zuno.guiDev', '1'); localStorage.setItem('zuno-language', arguments[0]); location.reload(); return true;`,
    [language],
  );
  await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { timeoutMs: 20000, what: 'the launcher' });
  // A launcher that has just come back may not take the shortcut yet: it is
  // pressed again while no password dialog shows.
  const dialogShown = `!!document.querySelector('input[type="password"]')`;
  for (let attempt = 1; ; attempt++) {
    await app.execute(`document.body.focus(); return true;`);
    await press(app, 'Control+Shift+t');
    try {
      await app.waitFor(dialogShown, { timeoutMs: 5000, what: 'the console password dialog' });
      break;
    } catch (error) {
      if (await app.execute(`return ${dialogShown};`)) break;
      if (attempt === 4) throw error;
    }
  }
  if (!(await setField(app, 'input[type="password"]', DEBUG_PASSWORD))) throw new Error('no password field');
  await app.waitFor(`!document.querySelector('.zuno-modal__foot .zuno-btn--primary')?.disabled`, { what: 'an enabled unlock' });
  if (!(await click(app, '.zuno-modal__foot .zuno-btn--primary', null))) throw new Error('no unlock button');
  const debug = await switchToWindow(app, 'debug', 20000);
  await app.switchTo(debug.handle);
  await app.waitFor(`!!document.querySelector('[data-page="debug-overview"]')`, { timeoutMs: 20000, what: 'the console overview' });
  return debug;
}

/** Presses the current window frame's close. */
export const closeCurrentWindow = (app) => app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);


/** Whether a critical operation holds the window open (the host's count). */
export const criticalOperationActive = async (app) => (await invoke(app, 'critical_operation_active')).ok === true;

/** Whether a device session window is still open. */
export async function sessionWindowOpen(app) {
  const windows = await invoke(app, 'plugin:window|get_all_windows');
  return Array.isArray(windows.ok) && windows.ok.some((w) => w.startsWith('session-'));
}
