/**
 * A live service link over the simulated amplifier for tests: the engine rig
 * whose link drops on reboots and comes back, and an engine that is attached
 * to a fresh controller on every connect, as after a real USB re-enumeration.
 */
import { vi } from 'vitest';
import { attachAndSettle, linkController, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { QzLiveLink } from '@/devices/zuno/qz/service/liveLink';

export function rigLiveLink(rig: EngineRig): QzLiveLink & { opens: number } {
  const link = {
    opens: 0,
    engine: rig.engine,
    async open(): Promise<void> {
      if (!(await rig.link.isConnected())) throw new Error('Device not found (link down)');
      rig.controller = linkController(rig.link, rig.trace);
      if (vi.isFakeTimers()) await attachAndSettle(rig);
      else {
        await rig.engine.attachController(rig.controller);
        await rig.engine.store.loadPromise;
      }
      link.opens++;
    },
    async close(): Promise<void> {
      rig.engine.detachControllerSilent();
      rig.controller.destroy();
    },
  };
  return link;
}
