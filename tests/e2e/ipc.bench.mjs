// Throughput of the command and event paths of the real application.
// Run: scripts/run-e2e.sh build/zuno-control-center tests/e2e/ipc.bench.mjs
import { AppSession } from './lib/webdriver.mjs';

const app = await AppSession.start({ env: { ZUNO_TEST_COMMANDS: '1' } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
const result = await app.executeAsync(`
  const h = window.__ZUNO_HOST__;
  (async () => {
    const out = {};
    let t = performance.now();
    for (let i = 0; i < 1000; i++) await h.invoke('test_echo', { i });
    out.sequentialPerSecond = Math.round(1000 / ((performance.now() - t) / 1000));
    t = performance.now();
    await Promise.all(Array.from({ length: 5000 }, (_, i) => h.invoke('test_echo', { i })));
    out.concurrentPerSecond = Math.round(5000 / ((performance.now() - t) / 1000));
    const big = 'x'.repeat(5 * 1024 * 1024);
    const got = new Promise((resolve) => { const off = h.listen('bench-big', (e) => { off(); resolve(e.payload.length); }); });
    t = performance.now();
    await h.invoke('test_emit_all', { event: 'bench-big', payload: big });
    out.bigEventBytes = await got;
    out.bigEventMs = Math.round(performance.now() - t);
    return out;
  })().then(done, (e) => done({ error: String(e) }));`);
console.log(JSON.stringify(result));
await app.stop();
process.exit(0);
