// Loads the built renderer module in Node through its generic loader, building
// it first when the module is missing or older than its sources.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import path from 'node:path';
import vm from 'node:vm';
import { wrapRenderer, type RcRendererFactory, type RcRendererModule } from '../rcRenderer';

const repo = path.resolve(__dirname, '../../../../../../..');
export const RC_WASM_PATH = path.join(repo, 'frontend/public/rc/rc_renderer.wasm');
const LOADER_PATH = path.join(repo, 'frontend/public/rc/rc_renderer.js');
const SOURCES = path.join(repo, 'rc_panel');

function ensureBuilt(): void {
  const newest = Math.max(...readdirSync(SOURCES).map((f) => statSync(path.join(SOURCES, f)).mtimeMs));
  if (existsSync(RC_WASM_PATH) && statSync(RC_WASM_PATH).mtimeMs >= newest) return;
  execFileSync(path.join(repo, 'scripts/build-rc-renderer.sh'), [RC_WASM_PATH], { stdio: 'inherit' });
}

/** A fresh instance of the module, loaded through rc_renderer.js. */
export async function loadRendererInNode(): Promise<RcRendererModule> {
  ensureBuilt();
  const sandbox: { createRcRenderer?: RcRendererFactory; WebAssembly: typeof WebAssembly } = { WebAssembly };
  vm.runInNewContext(readFileSync(LOADER_PATH, 'utf8'), sandbox);
  if (!sandbox.createRcRenderer) throw new Error('createRcRenderer missing after script load');
  const raw = await sandbox.createRcRenderer({ wasmBinary: new Uint8Array(readFileSync(RC_WASM_PATH)) });
  return wrapRenderer(raw);
}

/** The framebuffer as RGB565 words. */
export function framebuffer(m: RcRendererModule): Uint16Array {
  return m.heapU16.slice(m.rc_framebuffer() / 2, m.rc_framebuffer() / 2 + 240 * 240);
}

/** A PNG of the framebuffer, for looking at the pages. */
export function framebufferPng(words: Uint16Array): Buffer {
  const raw = Buffer.alloc(240 * (1 + 240 * 3));
  for (let y = 0; y < 240; y++) {
    raw[y * 721] = 0;
    for (let x = 0; x < 240; x++) {
      const w = words[y * 240 + x]!;
      const o = y * 721 + 1 + x * 3;
      raw[o] = Math.floor((((w >> 11) & 31) * 255) / 31);
      raw[o + 1] = Math.floor((((w >> 5) & 63) * 255) / 63);
      raw[o + 2] = Math.floor(((w & 31) * 255) / 31);
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(240, 0);
  ihdr.writeUInt32BE(240, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
