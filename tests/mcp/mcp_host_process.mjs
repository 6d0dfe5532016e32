// Starts the MCP test host (mcp_test_host) and drives its scripted windows;
// loads the official MCP SDK client from the front end's node_modules.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';
import http from 'node:http';

const here = path.dirname(fileURLToPath(import.meta.url));
const sdkRoot = path.resolve(here, '../../frontend/node_modules/@modelcontextprotocol/sdk/dist/esm');

export async function loadSdk() {
  const client = path.join(sdkRoot, 'client/index.js');
  if (!existsSync(client)) {
    throw new Error(`the MCP SDK is not installed at ${sdkRoot}: run "npm ci" in frontend/`);
  }
  const [{ Client }, { StreamableHTTPClientTransport }, types] = await Promise.all([
    import(pathToFileURL(client).href),
    import(pathToFileURL(path.join(sdkRoot, 'client/streamableHttp.js')).href),
    import(pathToFileURL(path.join(sdkRoot, 'types.js')).href),
  ]);
  return { Client, StreamableHTTPClientTransport, McpError: types.McpError, types };
}

export function hostBinary() {
  const bin = process.env.ZUNO_MCP_TEST_HOST;
  if (!bin || !existsSync(bin)) throw new Error('ZUNO_MCP_TEST_HOST must name the built mcp_test_host program');
  return bin;
}

/** A running test host. */
export class TestHost {
  static async start(args = []) {
    const host = new TestHost(args);
    host.first = await host.nextMessage();
    return host;
  }

  constructor(args) {
    this.child = spawn(hostBinary(), args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.messages = [];
    this.waiters = [];
    this.log = [];
    this.eventListeners = new Set();
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => resolve(code)));
    const lines = createInterface({ input: this.child.stdout });
    lines.on('line', (line) => {
      if (!line.startsWith('{')) {
        this.log.push(line);
        return;
      }
      const message = JSON.parse(line);
      if (message.event === 'mcp:call') {
        for (const listener of this.eventListeners) listener(message);
        return;
      }
      const waiter = this.waiters.shift();
      if (waiter) waiter(message);
      else this.messages.push(message);
    });
  }

  get url() {
    return this.first.url;
  }

  get port() {
    return this.first.port;
  }

  nextMessage() {
    if (this.messages.length) return Promise.resolve(this.messages.shift());
    return new Promise((resolve, reject) => {
      this.waiters.push(resolve);
      this.exited.then((code) => reject(new Error(`test host exited with ${code}`)));
    });
  }

  async op(request) {
    this.child.stdin.write(`${JSON.stringify(request)}\n`);
    const { reply } = await this.nextMessage();
    if (!reply.ok) throw new Error(`test host refused ${request.op}: ${reply.error}`);
    return reply;
  }

  register(window, tools) {
    return this.op({ op: 'register', window, tools });
  }

  destroy(window) {
    return this.op({ op: 'destroy', window });
  }

  /** Calls to relayed windows: listener({ window, payload }); returns the unsubscribe function. */
  onCall(listener) {
    this.eventListeners.add(listener);
    return () => this.eventListeners.delete(listener);
  }

  /** Runs a host command as a window: resolves with its value, rejects with its error text. */
  async invoke(window, command, args = {}) {
    const reply = await this.op({ op: 'invoke', window, command, args });
    if ('error' in reply) throw reply.error;
    return reply.value;
  }

  async calls() {
    return (await this.op({ op: 'calls' })).calls;
  }

  async stop() {
    if (this.child.exitCode === null) {
      this.child.stdin.end(`${JSON.stringify({ op: 'quit' })}\n`);
      await this.exited;
    }
  }
}

export function tool(name, inputSchema = { type: 'object', properties: {}, additionalProperties: false }) {
  return { name, description: `scripted tool ${name}`, inputSchema };
}

/** A raw HTTP request with full control over its headers (Host included). */
export function rawRequest(port, { method = 'POST', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port,
        path: '/mcp',
        method,
        headers: {
          'content-type': 'application/json',
          accept: 'application/json, text/event-stream',
          ...headers,
        },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (text += chunk));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(typeof body === 'string' ? body : JSON.stringify(body));
    req.end();
  });
}

export const INSTRUCTIONS =
  'Control the connected ZUNO QZ DSP amplifier: read and set EQ, crossover, routing, levels, mute and presets, and ' +
  'read diagnostics. Most tools require a live device connection \u2014 call zuno_get_status first.';
