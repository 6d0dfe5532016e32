/** The Quella text traffic in the front end's command log, with password digests masked. */
import { commandLog as defaultLog, type CommandLog } from '@/devices/commandLog';
import { maskQuellaSecrets } from '@/devices/quella/protocol/commands';
import type { TrafficDirection } from '@/devices/quella/protocol/protocol';

export function quellaTrafficLogger(
  log: CommandLog = defaultLog,
  tag = '[Quella]',
): (direction: TrafficDirection, text: string) => void {
  return (direction, text) =>
    log.add({ type: direction, label: tag, detail: maskQuellaSecrets(text), family: 'Quella' });
}
