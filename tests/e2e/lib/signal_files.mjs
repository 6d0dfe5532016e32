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
