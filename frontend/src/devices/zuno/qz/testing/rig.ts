/** Test rig: a simulated QZ amplifier behind a fault-injecting link, with the protocol client and typed commands on top. */
import { CommandLog } from '@/devices/commandLog';
import { FaultyLink } from '@/devices/demo/faultyLink';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import type { QzSimModelName } from '@/devices/zuno/qz/sim/simModel';
import type { SimulatedPanel } from '@/devices/zuno/qz/sim/simDevice';
import { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { ProtocolService, type ProtocolServiceOptions } from '@/devices/zuno/qz/transport/protocolService';

export const quietLog = {
  debug: (): void => undefined,
  info: (): void => undefined,
  warn: (): void => undefined,
  error: (): void => undefined,
};

/** A small deterministic uniform source (mulberry32). */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface QzRig {
  link: DemoQZConnection;
  faulty: FaultyLink;
  proto: ProtocolService;
  cmds: QzCommands;
  trace: CommandLog;
}

export async function openQzRig(
  options: {
    model?: QzSimModelName;
    slaves?: QzSimModelName[];
    protocol?: ProtocolServiceOptions;
    panel?: SimulatedPanel;
  } = {},
): Promise<QzRig> {
  const link = createDemoQZConnection(options.model, options.slaves, {
    random: seededRandom(7),
    panel: options.panel,
  });
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  const faulty = new FaultyLink(link);
  const trace = new CommandLog();
  const proto = new ProtocolService(faulty, { log: quietLog, commandLog: trace, ...options.protocol });
  proto.setConnectionType('serial');
  const cmds = new QzCommands(proto, undefined, { log: quietLog });
  return { link, faulty, proto, cmds, trace };
}

export async function closeQzRig(rig: QzRig): Promise<void> {
  rig.proto.destroy();
  rig.faulty.dispose();
  await rig.link.disconnect();
}
