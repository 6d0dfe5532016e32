// needs: pulse
// The RTA page in the real application on the private PulseAudio: the
// computer plays pink noise into "Zuno Virtual Measurement Output", the
// analyser listens to "Zuno Virtual Measurement Input" (its monitor), and the
// 1/3-octave bands read equal energy per band; stopping turns the generator
// and the capture off again.
import { execFileSync } from 'node:child_process';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { choose, click, invoke, openRtaAudioConfig, text } from './lib/page.mjs';

const INPUT = 'Zuno Virtual Measurement Input';
const OUTPUT = 'Zuno Virtual Measurement Output';
// Pink noise has equal energy per constant-percentage band; band levels of a
// few averaged analyser frames stay within this of their mean.
const TOLERANCE_DB = 1.5;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);

async function bands() {
  const raw = await app.execute(`const el = document.querySelector('[data-testid="rta-bands"]'); return el ? el.dataset.bands : '';`);
  return raw ? JSON.parse(raw) : null;
}

await runSession(app, [
  ['the RTA page opens with the analyser and the audio configuration', async () => {
    await openRtaAudioConfig(app, INPUT);
    await choose(app, 'rta-config-mic', 0);
    await click(app, 'rta-tab-workspace');
  }],
  ['pink noise from the computer reads equal energy per band', async () => {
    const channel = await text(app, 'rta-channel');
    assert(channel.includes(INPUT), `channel list: ${channel}`);
    await choose(app, 'rta-source', 'usb_pink');
    await app.waitFor(
      `[...document.querySelector('[data-testid="rta-output"]').options].some((o) => o.value === ${JSON.stringify(OUTPUT)})`,
      { what: 'the virtual output in the output list' },
    );
    await choose(app, 'rta-output', OUTPUT);
    await choose(app, 'rta-resolution', '1/3');
    await click(app, 'rta-start');
    await app.waitFor(`(document.querySelector('[data-testid="rta-bands"]').dataset.bands || '').length > 10`, {
      timeoutMs: 20000,
      what: 'the first spectrum',
    });
    assert((await invoke(app, 'is_signal_active')).ok === true, 'the generator plays');
    assert((await invoke(app, 'is_audio_active')).ok === true, 'capture runs');
    await sleep(8000); // a few more analyser frames into the average
    const b = await bands();
    const inRange = b.f.map((f, i) => [f, b.l[i]]).filter(([f]) => f >= 100 && f <= 10000);
    assert(inRange.length >= 19, `bands between 100 Hz and 10 kHz: ${JSON.stringify(inRange.map(([f, l]) => [Math.round(f), l.toFixed(2)]))}`);
    const mean = inRange.reduce((s, [, l]) => s + l, 0) / inRange.length;
    const worst = Math.max(...inRange.map(([, l]) => Math.abs(l - mean)));
    console.log(`pink noise: ${inRange.length} third-octave bands 100 Hz–10 kHz, mean ${mean.toFixed(2)} dB, largest deviation ${worst.toFixed(2)} dB`);
    assert(worst <= TOLERANCE_DB, `band levels ${JSON.stringify(inRange.map(([f, l]) => [Math.round(f), l.toFixed(2)]))}`);
    assert(mean > -60 && mean < -10, `band level ${mean}`);
  }],
  ['the input levels go only to a page that listens for them', async () => {
    // Counts the levels arriving in this page with a listener the host is not told about, then
    // after telling it: thirty levels a second arrive only in the second case.
    const count = (tell) => app.executeAsync(`
      const host = window.__ZUNO_HOST__;
      const before = host.hasListeners('audio-rms');
      let n = 0;
      const off = host.listen('audio-rms', () => n++);
      const told = ${tell} ? host.invoke('plugin:event|listen', { event: 'audio-rms' }) : Promise.resolve();
      told.then(() => setTimeout(async () => {
        off();
        if (${tell} && !before) await host.invoke('plugin:event|unlisten', { event: 'audio-rms' });
        done({ before, n });
      }, 700));`);
    const silent = await count(false);
    const told = await count(true);
    assert(told.n >= 5, `levels after listening: ${JSON.stringify(told)}`);
    if (!silent.before) assert(silent.n === 0, `levels without listening: ${JSON.stringify(silent)}`);
    else console.log('the page itself listens for levels: the silent case is not observable here');
  }],
  ['stop turns the generator and the capture off', async () => {
    await click(app, 'rta-start');
    await app.waitFor(`document.querySelector('[data-testid="rta-start"]').textContent === 'START'`, { what: 'stopped' });
    for (let i = 0; i < 50; i++) {
      const signal = (await invoke(app, 'is_signal_active')).ok;
      const capture = (await invoke(app, 'is_audio_active')).ok;
      if (signal === false && capture === false) return;
      await sleep(100);
    }
    throw new Error('generator or capture still on after stop');
  }],
  ['a second run starts again (the measurement lease was given back)', async () => {
    await click(app, 'rta-start');
    await sleep(500);
    const error = await text(app, 'rta-analyzer-error');
    assert(error === null, `second start failed: ${error}`);
    assert((await invoke(app, 'is_signal_active')).ok === true, 'the generator plays again');
    await click(app, 'rta-start');
    await app.waitFor(`document.querySelector('[data-testid="rta-start"]').textContent === 'START'`, { what: 'stopped' });
  }],
  ['the SPL calibrator reads a played 1 kHz tone at its own band level', async () => {
    // A sine at −6 dBFS peak has an RMS level of −9.01 dBFS.
    const played = await invoke(app, 'start_signal_generator', {
      deviceName: OUTPUT,
      signalType: { type: 'sine', frequency: 1000 },
      levelDbfs: -6,
    });
    assert(played.ok, JSON.stringify(played));
    await click(app, 'rta-tab-audio');
    await click(app, 'rta-spl-listen');
    try {
      // The live spectrum's window spans 2.7 s: the first frames still hold the silence before the tone,
      // so wait for a reading of the whole tone (a wrong band level never gets there).
      const status = await app.waitFor(
        `(() => {
          const t = document.querySelector('[data-testid="rta-spl-status"]')?.textContent || '';
          const m = /Tone level (-?[\\d.]+) dBFS/.exec(t);
          return m && /Tone at/.test(t) && Math.abs(Number(m[1]) + 9.01) <= 0.1 ? t : '';
        })()`,
        { timeoutMs: 20000, what: 'a calibrator reading of the tone at -9.01 dBFS' },
      );
      console.log(`calibrator: ${status}`);
      assert(/Tone at 1000 Hz/.test(status), status);
    } finally {
      await click(app, 'rta-spl-listen');
      await invoke(app, 'stop_signal_generator');
    }
    await click(app, 'rta-tab-workspace');
  }],
  ['unplugging the input during a run stops it with a message and silences the output', async () => {
    await click(app, 'rta-start');
    for (let i = 0; i < 100 && (await invoke(app, 'is_signal_active')).ok !== true; i++) await sleep(100);
    assert((await invoke(app, 'is_audio_active')).ok === true, 'capture runs before the unplug');
    execFileSync('pactl', ['unload-module', 'module-remap-source'], { env: process.env });
    await app.waitFor(`!!document.querySelector('[data-testid="rta-analyzer-error"]')`, { timeoutMs: 10000, what: 'the error' });
    const message = await text(app, 'rta-analyzer-error');
    assert(/stopped delivering data/.test(message), message);
    await app.waitFor(`document.querySelector('[data-testid="rta-start"]').textContent === 'START'`, { what: 'stopped' });
    for (let i = 0; i < 50; i++) {
      if ((await invoke(app, 'is_signal_active')).ok === false) return;
      await sleep(100);
    }
    throw new Error('the generator still plays after the input was lost');
  }],
]);
