/**
 * The firmware of the chained amplifiers behind an A2B master, read on the
 * master's link with a temporary controller before the firmware-floor
 * question names them.
 */
import { DeviceFamily, DeviceModel, getModelSpec } from '@/catalog';
import type { ProbedChainDevice } from '@/sessions';
import type { LinkConnection } from '@/devices/connection';
import { QZDSPController, modelFromDeviceId } from '@/devices/zuno/qz/controller/qzController';

export const MAX_PROBED_SLAVES = 4;
/** Chained amplifiers answer at node ids 2, 3, … in chain order. */
const FIRST_SLAVE_NODE = 2;

type ProbeController = Pick<QZDSPController, 'getA2BState' | 'getA2BNodeCount' | 'destroy'> & {
  protocol: Pick<QZDSPController['protocol'], 'getHandshake' | 'setConnectionType'>;
};

export async function probeQzChainFirmware(
  link: LinkConnection,
  bluetooth: boolean,
  stableFor: (model: DeviceModel) => string | null,
  log: Pick<Console, 'warn'> = console,
  controllerFor: (link: LinkConnection) => ProbeController = (l) => QZDSPController.forConnection(l),
): Promise<ProbedChainDevice[]> {
  const controller = controllerFor(link);
  try {
    controller.protocol.setConnectionType(bluetooth ? 'bluetooth' : 'serial');
    const master = await controller.protocol.getHandshake();
    if (master.a2bRole !== 'master') return [];
    let count: number;
    try {
      count = (await controller.getA2BState()).nodeCount;
    } catch {
      count = await controller.getA2BNodeCount();
    }
    count = Math.max(0, Math.min(MAX_PROBED_SLAVES, Math.floor(Number(count) || 0)));
    const nodes: ProbedChainDevice[] = [];
    for (let slaveIndex = 0; slaveIndex < count; slaveIndex++) {
      try {
        const hs = await controller.protocol.getHandshake(FIRST_SLAVE_NODE + slaveIndex);
        const model = modelFromDeviceId(hs.deviceId);
        nodes.push({
          slaveIndex,
          firmware: hs.firmwareVersion,
          model: model === DeviceModel.Unknown ? null : getModelSpec(model, DeviceFamily.QZ).name,
          stable: stableFor(model),
        });
      } catch (error) {
        log.warn(`[mobile transport] A2B slave ${slaveIndex + 1} did not answer the firmware probe:`, error);
        nodes.push({ slaveIndex, firmware: null, model: null, stable: null });
      }
    }
    return nodes;
  } catch (error) {
    log.warn('[mobile transport] A2B firmware probe failed — the card names the master only:', error);
    return [];
  } finally {
    controller.destroy();
  }
}
