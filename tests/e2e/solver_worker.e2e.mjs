// The solver worker in the real window: the bundled module worker starts
// from the app scheme under the page's policy, answers the handshake, solves
// a parametric EQ task in its own thread and refuses an unknown task, so
// solves leave the window responsive instead of falling back to the page.
import { AppSession, runSession, assert } from "./lib/webdriver.mjs";

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);

await runSession(app, [
  [
    "the bundled solver worker answers the handshake and solves in its own thread",
    async () => {
      const result = await app.executeAsync(`
      (async () => {
        const html = await (await fetch('/index.html')).text();
        const entry = /<script[^>]+src="([^"]+\\.js)"/.exec(html)?.[1];
        // The chunk that starts the worker loads lazily: follow the chunks from the entry.
        const queue = entry ? [entry.replace(/^.*\\//, '')] : [];
        const read = new Set();
        let asset;
        while (queue.length > 0 && !asset && read.size < 400) {
          const chunk = queue.shift();
          if (read.has(chunk)) continue;
          read.add(chunk);
          const code = await (await fetch('/assets/' + chunk)).text();
          asset = /solver\\.worker-[\\w-]+\\.js/.exec(code)?.[0];
          for (const m of code.matchAll(/[\\w.-]+-[\\w-]{6,}\\.js/g)) queue.push(m[0]);
        }
        if (!asset) return { failure: 'no worker asset in the chunks of ' + entry };
        let violation = null;
        document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
        const freqs = Array.from({ length: 200 }, (_, i) => 20 * 1000 ** (i / 199));
        const measured = freqs.map((f) => 10 * Math.exp(-((Math.log2(f / 1000) / 0.3) ** 2)));
        const target = freqs.map(() => 0);
        const worker = new Worker('/assets/' + asset, { type: 'module' });
        const seen = [];
        return await new Promise((resolve) => {
          const timer = setTimeout(() => resolve({ failure: 'timeout', seen, violation }), 15000);
          worker.onmessage = (e) => {
            seen.push(e.data);
            if (seen.length === 3) {
              clearTimeout(timer);
              worker.terminate();
              resolve({ asset, seen, violation });
            }
          };
          worker.onerror = (e) => resolve({ failure: 'worker error: ' + (e.message || 'failed'), violation });
          worker.postMessage({ id: 0, name: '__ping' });
          worker.postMessage({ id: 1, name: 'solvePeq', args: [measured, target, freqs, {}] });
          worker.postMessage({ id: 2, name: 'solveEverything' });
        });
      })().then(done, (e) => done({ failure: String(e) }));
    `);
      assert(!result.failure, `solver worker: ${JSON.stringify(result)}`);
      const [pong, solved, unknown] = result.seen;
      assert(
        pong.id === 0 && pong.ok === true && pong.result === "pong",
        `handshake: ${JSON.stringify(pong)}`,
      );
      assert(
        solved.id === 1 && solved.ok === true && Array.isArray(solved.result),
        `task: ${JSON.stringify(solved)}`,
      );
      const first = solved.result[0];
      assert(
        first && first.gainDb === -10 && Math.abs(first.f0 / 1000 - 1) < 0.02,
        `first band: ${JSON.stringify(first)}`,
      );
      assert(
        unknown.ok === false &&
          unknown.error.message === "Unknown solver task: solveEverything",
        `unknown: ${JSON.stringify(unknown)}`,
      );
      assert(
        result.violation === null,
        `policy violation: ${result.violation}`,
      );
    },
  ],
]);
