// The test-signal files as the front end's own writer produces them, for
// end-to-end tests that play them into the private PulseAudio like a head
// unit: the writer is bundled for node once per run.
import { execFileSync } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
let writer = null;

async function loadWriter() {
  const bundle = join(process.env.ZUNO_E2E_WORK, 'test-signal-writer.mjs');
  execFileSync(join(ROOT, 'frontend/node_modules/.bin/esbuild'), [
    join(ROOT, 'frontend/src/measurement/testSignals/pieces.ts'),
    '--bundle',
    '--platform=node',
    '--format=esm',
    '--log-level=warning',
    `--outfile=${bundle}`,
  ]);
  return import(pathToFileURL(bundle).href);
}

/** Writes the signal `id` as `format` (default WAV) to `path`, piece by piece. */
export async function writeTestSignal(id, path, format = 'wav') {
  writer ??= await loadWriter();
  const session = writer.openPieceSession(id, format);
  const out = createWriteStream(path);
  for (let piece = await session.next(); piece; piece = await session.next())
    if (!out.write(piece.bytes)) await new Promise((r) => out.once('drain', r));
  await new Promise((r, j) => out.end((e) => (e ? j(e) : r())));
  return session.fileName;
}

/**
 * Writes the first `seconds` of the WAV file `src` (mono or stereo) to `dst`
 * as a stereo file whose right side is the left one `frames` frames later (a
 * head unit whose right side arrives late). Returns the sample rate.
 */
export async function writeRightDelayedCopy(src, dst, frames, seconds) {
  const { open, writeFile } = await import('node:fs/promises');
  const file = await open(src, 'r');
  try {
    const head = Buffer.alloc(4096);
    await file.read(head, 0, head.length, 0);
    let at = 12;
    let fmt = null;
    while (at + 8 <= head.length) {
      const id = head.toString('ascii', at, at + 4);
      const size = head.readUInt32LE(at + 4);
      if (id === 'fmt ') {
        const tag = head.readUInt16LE(at + 8);
        fmt = {
          tag: tag === 0xfffe ? head.readUInt16LE(at + 32) : tag,
          channels: head.readUInt16LE(at + 10),
          rate: head.readUInt32LE(at + 12),
          align: head.readUInt16LE(at + 20),
          bits: head.readUInt16LE(at + 22),
        };
      }
      if (id === 'data') break;
      at += 8 + size + (size & 1);
    }
    if (!fmt || fmt.channels < 1 || fmt.channels > 2) throw new Error(`${src}: no mono or stereo WAV`);
    const width = fmt.align / fmt.channels;
    const count = Math.round(seconds * fmt.rate);
    const data = Buffer.alloc(count * fmt.align);
    await file.read(data, 0, data.length, at + 8);
    const out = Buffer.alloc(count * 2 * width);
    for (let f = 0; f < count; f++) {
      data.copy(out, f * 2 * width, f * fmt.align, f * fmt.align + width);
      if (f >= frames) data.copy(out, f * 2 * width + width, (f - frames) * fmt.align, (f - frames) * fmt.align + width);
    }
    const header = Buffer.alloc(44);
    header.write('RIFF', 0, 'ascii');
    header.writeUInt32LE(36 + out.length, 4);
    header.write('WAVEfmt ', 8, 'ascii');
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(fmt.tag, 20);
    header.writeUInt16LE(2, 22);
    header.writeUInt32LE(fmt.rate, 24);
    header.writeUInt32LE(fmt.rate * 2 * width, 28);
    header.writeUInt16LE(2 * width, 32);
    header.writeUInt16LE(fmt.bits, 34);
    header.write('data', 36, 'ascii');
    header.writeUInt32LE(out.length, 40);
    await writeFile(dst, Buffer.concat([header, out]));
    return fmt.rate;
  } finally {
    await file.close();
  }
}
