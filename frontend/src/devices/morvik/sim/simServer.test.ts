/**
 * The Node bridge that serves the simulated Morvik on a loopback TCP port
 * (tools/morvik_sim_server.mjs): started as its own process on a free port,
 * reached with a plain socket, asked for a parameter and answered.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { connect, type Socket } from 'node:net';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildMorvikFrame, MorvikFrameParser, type MorvikPacket } from '../protocol/frame';
import { CHANNEL_LEVEL_IDS, MorvikParam, PARAM_COMMAND } from '../protocol/params';

const SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../../tools/morvik_sim_server.mjs');

let server: ChildProcess;
let port = 0;

function start(args: string[]): Promise<{ child: ChildProcess; port: number }> {
  const child = spawn(process.execPath, [SCRIPT, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((done, fail) => {
    let out = '';
    let err = '';
    child.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = /MORVIK_SIM_LISTENING 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) done({ child, port: Number(m[1]) });
    });
    child.stderr!.on('data', (chunk: Buffer) => (err += chunk.toString()));
    child.on('exit', (code) => fail(new Error(`sim server ended (${code}): ${err}`)));
  });
}

/** Connects, sends the frames, and collects answers until `enough` says so. */
async function exchange(frames: Uint8Array[], enough: (packets: MorvikPacket[]) => boolean): Promise<MorvikPacket[]> {
  const socket: Socket = connect({ host: '127.0.0.1', port });
  await new Promise<void>((done, fail) => socket.once('connect', done).once('error', fail));
  const packets: MorvikPacket[] = [];
  const parser = new MorvikFrameParser((p) => packets.push(p));
  try {
    return await new Promise<MorvikPacket[]>((done, fail) => {
      const timer = setTimeout(
        () => fail(new Error(`no answer; got ${JSON.stringify(packets.map((p) => p.id))}`)),
        10000,
      );
      socket.on('data', (chunk: Buffer) => {
        parser.feed(chunk);
        if (enough(packets)) {
          clearTimeout(timer);
          done(packets);
        }
      });
      for (const frame of frames) socket.write(frame);
    });
  } finally {
    socket.destroy();
  }
}

beforeAll(async () => {
  ({ child: server, port } = await start(['0', '--variant', '1']));
}, 60000);

afterAll(() => {
  server?.kill('SIGTERM');
});

describe('Morvik simulator server', () => {
  it('answers a read of the MCU version and a page request on loopback', async () => {
    const packets = await exchange(
      [
        buildMorvikFrame(PARAM_COMMAND, MorvikParam.McuVersion, [0, 0]),
        buildMorvikFrame(PARAM_COMMAND, MorvikParam.ApRequestParameter, [1]),
      ],
      (ps) => ps.some((p) => p.id === MorvikParam.McuVersion) && ps.some((p) => p.id === MorvikParam.SpdifControl),
    );
    expect(packets.find((p) => p.id === MorvikParam.McuVersion)!.payload[1]).toBe(62);
    expect(packets.find((p) => p.id === MorvikParam.SpdifControl)!.payload[0]).toBe(1); // the variant given on the command line
  });

  it('keeps a written value for the connection and reports it in the next dump', async () => {
    const packets = await exchange(
      [
        buildMorvikFrame(PARAM_COMMAND, CHANNEL_LEVEL_IDS[2], [0, 77]),
        buildMorvikFrame(PARAM_COMMAND, MorvikParam.ApRequestParameter, [1]),
      ],
      (ps) => ps.filter((p) => p.id === CHANNEL_LEVEL_IDS[2]).length >= 2,
    );
    expect(packets.filter((p) => p.id === CHANNEL_LEVEL_IDS[2]).map((p) => p.payload[1])).toEqual([77, 77]);
  });

  it.each([[['70000']], [['x']], [[]]])('refuses the arguments %j', async (args) => {
    await expect(start(args)).rejects.toThrow(/give the TCP port/);
  });
});
