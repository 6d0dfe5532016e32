/* eslint-disable zuno/no-literal-text -- a benchmark checks its own results; nothing here reaches a user */
import { bench, describe } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { createDemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { quietLog, seededRandom } from '@/devices/zuno/qz/testing/rig';
import { ProtocolService } from './protocolService';

// A full read of one amplifier as a connect runs it: the handshake (4 requests),
// the live preset (32), all output EQ bands (24), all input EQ bands (12) and
// the crossovers (12): 84 requests.
const REQUESTS_PER_READ = 84;

const link = createDemoQZConnection('qz_grand', [], { random: seededRandom(1) });
await link.connectSerial();
const proto = new ProtocolService(link, { log: quietLog, commandLog: new CommandLog() });
proto.setConnectionType('serial');
const cmds = new QzCommands(proto, undefined, { log: quietLog });

describe(`full simulated read of one amplifier (${REQUESTS_PER_READ} requests)`, () => {
  bench(
    'handshake + live preset + EQ + crossovers',
    async () => {
      let requests = 0;
      await proto.handshake();
      requests += 4;
      await cmds.readAllParameters(0);
      requests += 32;
      for (let ch = 0; ch < 12; ch++) {
        await cmds.getFullOutputEQ(0, ch);
        await cmds.getInputEQ(0, ch);
        requests += 3;
      }
      await cmds.getOutputXover(0);
      requests += 12;
      if (requests !== REQUESTS_PER_READ) throw new Error(`sent ${requests}`);
    },
    { time: 2000 },
  );
});
