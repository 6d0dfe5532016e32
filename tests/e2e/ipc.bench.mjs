// Throughput of the command and event paths of the real application: sequential
// and concurrent round trips, and a 5 MB event made by the host, relayed from
// the page (the payload travels as text) and re-emitted by a command that
// reads it (parsed and written again). Large bodies travel inline in the
// delivering script.
// Run: scripts/run-e2e.sh build/zuno-control-center tests/e2e/ipc.bench.mjs
import { AppSession } from './lib/webdriver.mjs';

const app = await AppSession.start({ env: { ZUNO_TEST_COMMANDS: '1' } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
const result = await app.executeAsync(`
  const h = window.__ZUNO_HOST__;
  const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
  async function bigEvent(event, send) {
    const big = 'x'.repeat(5 * 1024 * 1024);
    const times = [];
    for (let run = 0; run < 5; run++) {
      const got = new Promise((resolve) => { const off = h.listen(event, (e) => { off(); resolve(e.payload); }); });
      const t = performance.now();
      await send(big);
      const payload = await got;
      times.push(performance.now() - t);
      const size = typeof payload === 'string' ? payload.length : payload.blob.length;
      if (size !== big.length) throw new Error(event + ' arrived with ' + size + ' bytes');
    }
    return { min: Math.round(Math.min(...times)), median: Math.round(median(times)) };
  }
  (async () => {
    const out = {};
    for (let i = 0; i < 200; i++) await h.invoke('test_echo', { i });  // warm
    const rates = [];
    for (let run = 0; run < 3; run++) {
      const t = performance.now();
      for (let i = 0; i < 1000; i++) await h.invoke('test_echo', { i });
      rates.push(Math.round(1000 / ((performance.now() - t) / 1000)));
    }
    out.sequentialPerSecond = Math.max(...rates);
    let t = performance.now();
    await Promise.all(Array.from({ length: 5000 }, (_, i) => h.invoke('test_echo', { i })));
    out.concurrentPerSecond = Math.round(5000 / ((performance.now() - t) / 1000));
    out.bigDeliveryMs = await bigEvent('bench-made', (big) => h.invoke('test_emit_text', { event: 'bench-made', bytes: big.length }));
    out.bigEventMs = await bigEvent('bench-big', (big) => h.invoke('test_emit_all', { event: 'bench-big', payload: big }));
    out.bigRelayMs = await bigEvent('bench-relay', (big) => h.invoke('plugin:event|emit', { event: 'bench-relay', payload: { blob: big } }));
    return out;
  })().then(done, (e) => done({ error: String(e) }));`);
if (result.error) {
  console.error(`ipc bench failed: ${result.error}`);
  await app.stop();
  process.exit(1);
}
console.log(`ipc: sequential round trips ${result.sequentialPerSecond}/s (goal >= 1000/s), concurrent ${result.concurrentPerSecond}/s`);
const figure = (r) => `${r.min} ms min / ${r.median} ms median`;
console.log(`ipc: 5 MB event made by the host, host to page: ${figure(result.bigDeliveryMs)} (goal <= 100 ms)`);
console.log(`ipc: 5 MB payload sent by the page and relayed back as an event: ${figure(result.bigRelayMs)} (goal <= 100 ms)`);
console.log(`ipc: 5 MB payload sent to a command that reads it and emits it again: ${figure(result.bigEventMs)}`);
await app.stop();
process.exit(0);
