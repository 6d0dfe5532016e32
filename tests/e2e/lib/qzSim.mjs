// The simulated QZ amplifier behind pseudo-terminals (tools/qz_sim_pty.mjs)
// for end-to-end tests: started in a folder of the test's own, listed to the
// application through the extra-ports file it keeps up to date.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const TOOL = resolve(dirname(fileURLToPath(import.meta.url)), '../../../tools/qz_sim_pty.mjs');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class QzPtySimulator {
  // Starts the simulator and waits until its first port is listed.
  static async start(dir, { faults = null, rebootMs = 1500, timeoutMs = 60000 } = {}) {
    mkdirSync(dir, { recursive: true });
    const args = [TOOL, dir, '--reboot-ms', String(rebootMs)];
    if (faults) args.push('--faults', JSON.stringify(faults));
    const sim = new QzPtySimulator();
    sim.portsFile = join(dir, 'ports.json');
    sim.output = '';
    sim.child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    sim.child.stdout.on('data', (chunk) => (sim.output += chunk.toString()));
    await sim.waitFor(/QZ_SIM_ENUMERATED app/, timeoutMs);
    return sim;
  }

  async waitFor(pattern, timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    while (!pattern.test(this.output)) {
      if (this.child.exitCode !== null) throw new Error(`the QZ simulator ended:\n${this.output}`);
      if (Date.now() > deadline) throw new Error(`the QZ simulator never printed ${pattern}:\n${this.output}`);
      await sleep(100);
    }
  }

  clearFaults() {
    this.child.kill('SIGUSR1');
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const exited = new Promise((r) => this.child.once('exit', r));
    this.child.kill('SIGTERM');
    await exited;
  }
}
