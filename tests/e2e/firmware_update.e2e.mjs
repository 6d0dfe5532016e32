// A whole QZ firmware update in the real application, with the application's
// own timing: the simulated amplifier sits behind pseudo-terminals and
// re-enumerates between firmware and bootloader; the update page backs it up
// to disk, flashes it with XMODEM-1K, restores and verifies the settings and
// leaves a run record, holding a critical operation while it flashes. A
// CANCEL during the check for other tuners cancels before anything is
// written, and window closes while it flashes, a second one too, leave the
// window and the transfer alone.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { QzPtySimulator } from './lib/qzSim.mjs';
import { AppSession, appLog, runTests, assert } from './lib/webdriver.mjs';

const sim = await QzPtySimulator.start(join(process.env.ZUNO_E2E_WORK, 'qz-sim'));
const app = await AppSession.start({ env: { ZUNO_EXTRA_SERIAL_PORTS: sim.portsFile } });
await app.waitFor(`!!window.__ZUNO_HOST__`);

const invoke = (command, args) =>
  app.executeAsync(`window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`);
const clickText = (text) =>
  app.execute(
    `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === ${JSON.stringify(text)} && !x.disabled);
     if (!b) return false; b.click(); return true;`,
  );
const bodyText = () => app.execute('return document.body.textContent;');

/** FLASH, once it can be pressed, and the confirmation it opens. */
async function openConfirmation() {
  await app.waitFor(`[...document.querySelectorAll('button')].some((b) => b.textContent === 'FLASH' && !b.disabled)`, {
    what: 'an enabled FLASH button',
  });
  assert(await clickText('FLASH'), 'FLASH not clickable');
  await app.waitFor(`[...document.querySelectorAll('button')].some((b) => b.textContent === 'START UPDATE')`, {
    what: 'the confirmation',
  });
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function switchToWindow(label, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const handle of await app.windowHandles()) {
      await app.switchTo(handle);
      if ((await app.execute('return window.__ZUNO_HOST__ && window.__ZUNO_HOST__.label;')) === label) return;
    }
    if (Date.now() > deadline) throw new Error(`no window ${label}`);
    await sleep(200);
  }
}

/** The files the application wrote beside its firmware backups. */
function backupFolderFiles() {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (dir.endsWith('firmware-backups')) found.push(path);
    }
  };
  if (existsSync(process.env.XDG_DATA_HOME)) walk(process.env.XDG_DATA_HOME);
  return found;
}

let failed = 1;
try {
  failed = await runTests([
    ['the host lists the simulated amplifier under its firmware identity', async () => {
      const listed = await invoke('list_devices');
      const ports = JSON.stringify(listed);
      assert(/ttyQZ-app/.test(ports), `the amplifier is not listed: ${ports}`);
    }],
    ['the update page finds the amplifier and takes an image', async () => {
      // The launcher's Update button opens the update page in a tool window of its own.
      await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher' });
      const opened = await app.execute(
        `const b = [...document.querySelectorAll('.zuno-launcher__foot button')].find((x) => x.textContent === 'Update');
         if (!b) return false; b.click(); return true;`,
      );
      assert(opened === true, 'no Update button on the launcher');
      await switchToWindow('tool-update');
      // It asks which kind of device first.
      await app.waitFor(`!!document.querySelector('button[data-family="qz"]')`, { what: 'the device choice' });
      await app.execute(`document.querySelector('button[data-family="qz"]').click(); return true;`);
      await app.waitFor(`document.body.textContent.includes('DSP connected')`, { timeoutMs: 30000, what: 'the device line' });
      const picked = await app.execute(`
        const bytes = new Uint8Array(5000).map((_, i) => (i * 7) & 0xff);
        const view = new DataView(bytes.buffer);
        view.setUint32(0, 0x20001000, true);
        view.setUint32(4, 0x4001, true);
        const input = document.querySelector('input[type=file]');
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], 'ZUNO_QZ_26.10.0.dsp'));
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
        return true;`);
      assert(picked === true, 'no file input');
      await app.waitFor(`document.body.textContent.includes('Firmware update (.dsp)')`, { what: 'the image description' });
    }],
    ['a CANCEL during the check for other tuners cancels before anything is written', async () => {
      await openConfirmation();
      // Start, then press CANCEL as soon as the check for other tuners shows.
      const cancelled = await app.executeAsync(`
        const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
        button('START UPDATE').click();
        const deadline = Date.now() + 10000;
        const look = () => {
          if (document.body.textContent.includes('Checking for other connected tuners') && button('CANCEL')) {
            button('CANCEL').click();
            done(true);
          } else if (Date.now() > deadline) done(document.body.textContent);
          else setTimeout(look, 2);
        };
        look();`);
      assert(cancelled === true, `no check for other tuners to cancel: ${cancelled}`);
      await app.waitFor(
        `[...document.querySelectorAll('button')].some((b) => b.textContent === 'FLASH' && !b.disabled) &&
         ![...document.querySelectorAll('button')].some((b) => /Cancelling/.test(b.textContent))`,
        { timeoutMs: 10000, what: 'the page back to idle after the cancel' },
      );
      await sleep(4000);
      assert(!/QZ_SIM_ENUMERATED bootloader/.test(sim.output), 'the amplifier was sent to its bootloader after the cancel');
      assert(!backupFolderFiles().some((f) => /zuno-fw-backup-/.test(f)), 'a backup was taken after the cancel');
      const text = await bodyText();
      assert(!text.includes('Update successful'), `the cancelled update reports success: ${text}`);
    }],
    ['FLASH runs the update: backup, flash, restore and verification', async () => {
      await openConfirmation();
      assert(await clickText('START UPDATE'), 'START UPDATE not clickable');
      await sim.waitFor(/QZ_SIM_ENUMERATED bootloader/, 60000).catch(async (e) => {
        console.log('BODY', await bodyText());
        console.log('LOG', appLog().split('\n').filter((l) => /FW|Serial|serial|DSP|Protocol/.test(l)).slice(-40).join('\n'));
        throw e;
      });
      const critical = await invoke('critical_operation_active');
      assert(critical.ok === true, `no critical operation while flashing: ${JSON.stringify(critical)}`);
      // Two clicks on the window's close button while it flashes: the window stays, it says why.
      await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
      await app.waitFor(`document.body.textContent.includes('The window stays open until it has finished')`, {
        what: 'the refused close',
      });
      await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
      await sleep(1500);
      const windows = await invoke('plugin:window|get_all_windows');
      assert(Array.isArray(windows.ok) && windows.ok.includes('tool-update'), `the update window went: ${JSON.stringify(windows)}`);
      await sim.waitFor(/QZ_SIM_FLASHED 5120/, 120000);
      await app.waitFor(`/Update successful|The firmware transfer|could not|failed/.test(document.body.textContent)`, {
        timeoutMs: 200000,
        what: 'the end of the update',
      });
      const text = await bodyText();
      assert(text.includes('Update successful'), `the update did not succeed: ${text}`);
      assert(/Settings verified: \d+ preset/.test(text), `no verification: ${text}`);
      const after = await invoke('critical_operation_active');
      assert(after.ok === false, 'the critical operation outlived the update');
    }],
    ['the backup and the run record are on disk', async () => {
      const files = backupFolderFiles();
      const backup = files.find((f) => /zuno-fw-backup-.*\.vuvuzo1$/.test(f));
      const record = files.filter((f) => /zuno-fw-run-.*\.json$/.test(f));
      assert(backup, `no backup archive among ${files.join(', ')}`);
      assert(JSON.parse(readFileSync(backup, 'utf8')).serialNumber !== undefined, 'the backup has no serial number');
      assert(record.length === 1, `run records: ${record.join(', ')}`);
      const doc = JSON.parse(readFileSync(record[0], 'utf8'));
      assert(doc.outcome === 'success', `run record outcome ${doc.outcome}`);
      assert(doc.transfer && doc.transfer.lastAckedBlock === 5 && doc.transfer.blockCount === 5, JSON.stringify(doc.transfer));
      assert(doc.firmwareVersion === '26.10.0', `firmware after the update: ${doc.firmwareVersion}`);
      for (const phase of ['backup', 'archive', 'bootloader-entry', 'transfer', 'restore', 'verify']) {
        assert(doc.phases.some((p) => p.phase === phase), `phase ${phase} missing`);
      }
    }],
  ]);
} finally {
  await app.stop();
  await sim.stop();
}
process.exit(failed === 0 ? 0 : 1);
