// Commands sent from a page do not grow the application process: after a
// warm-up, 100,000 round trips (each with a request body the host reads)
// leave its resident size flat.
import { readFileSync } from 'node:fs';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const pid = app.appPid();

const residentKb = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

/** Sends `count` commands from the page, 500 at a time; resolves to the number answered. */
async function sendCommands(count) {
  let answered = 0;
  for (let sent = 0; sent < count; sent += 10000) {
    answered += await app.executeAsync(
      `(async () => {
         const h = window.__ZUNO_HOST__;
         let answered = 0;
         for (let sent = 0; sent < 10000; sent += 500) {
           const replies = await Promise.all(Array.from({ length: 500 }, () => h.invoke('critical_operation_active', {})));
           answered += replies.filter((r) => r === false).length;
         }
         return answered;
       })().then(done, (e) => done(String(e)));`,
    );
  }
  return answered;
}

await runSession(app, [
  ['100,000 commands from a page leave the resident size of the application flat', async () => {
    // The first commands settle the allocator's pools; the growth counted is that of the last 50,000.
    const sizes = [];
    for (const count of [20000, 50000, 50000]) {
      assert((await sendCommands(count)) === count, 'the commands did not all answer');
      sizes.push(residentKb());
    }
    const growthMb = (sizes[2] - sizes[1]) / 1024;
    const shown = sizes.map((kb) => Math.round(kb / 1024)).join(' / ');
    console.log(`resident size after 20,000 / 70,000 / 120,000 commands: ${shown} MB`);
    // A leaked request body of half a kilobyte per command is about 25 MB here.
    assert(growthMb < 8, `the application grew ${growthMb.toFixed(1)} MB over the last 50,000 commands`);
  }],
]);
