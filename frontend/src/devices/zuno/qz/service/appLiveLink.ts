/**
 * The window's live link for the service tools: the QZ engine of this window
 * and the link the connection controller holds. Closing detaches the engine's
 * session and keeps the link object; opening attaches a fresh controller to
 * it once it is up again (a simulated amplifier comes back by itself after a
 * restart), or has the connection controller reopen the remembered port.
 */
import { connectionController } from '@/desktop';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzSession } from '@/devices/zuno/qz/controller/qzSession';
import { attachQzLink } from '@/devices/zuno/qz/plugin/qzPlugin';
import type { QzLiveLink } from './liveLink';
import { runError } from './runText';

type LinkLike = { isConnected?: () => Promise<boolean> | boolean };

export function appLiveLink(engine: DSP): QzLiveLink {
  const shared = connectionController.describeShareableLink();
  const target = connectionController.target();
  const handle = shared?.handle ?? target.handle;
  const kind = shared?.kind ?? target.kind;
  const connection = shared?.connection as (LinkLike & Parameters<typeof attachQzLink>[0]) | undefined;
  return {
    engine,
    async open(): Promise<void> {
      if (engine.getController()) return;
      if (!handle) throw runError('live.noAmpInWindow', {}, 'no QZ amplifier was connected in this window');
      if (connection && (await connection.isConnected?.())) {
        await attachQzLink(connection, handle, { kind: kind === 'bluetooth' ? 'bluetooth' : 'serial', mode: 'fresh' });
        return;
      }
      if (handle.startsWith('demo:'))
        throw runError('live.simulatorRestarting', {}, 'the simulated amplifier is still restarting');
      if (!(await connectionController.reconnectNow()))
        throw runError('live.reopenFailed', { port: handle }, `could not reopen ${handle}`);
    },
    async close(): Promise<void> {
      if (qzSession.isLive())
        qzSession.disconnect({ destroyTransport: true, emitDisconnected: true, keepSession: true });
    },
  };
}
