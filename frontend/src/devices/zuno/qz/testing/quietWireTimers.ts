/**
 * Timers for the display update client against the simulated panel behind
 * the rig's amplifier, whose deadlines pass only while the wire is quiet:
 * every update message sent has reached the panel, and every answer the
 * panel gave has reached the client. A reply deadline then fires only for a
 * message the panel left unanswered, never for an answer that a loaded
 * machine delivers late; the client's time-outs keep their lengths.
 */
import { RC_OTA_MSG_CMDLO } from '@/devices/zuno/qz/protocol/constants';
import { parseFrame, type Packet } from '@/devices/zuno/qz/protocol/frame';
import { RC_OTA_CMD_HI } from '@/devices/zuno/qz/remote/displayOta';
import type { RcTimers } from '@/devices/zuno/qz/remote/rcClient';
import type { SimRcPanel } from '@/devices/zuno/qz/sim/simPanel';
import type { QzRig } from './rig';

interface Deadline {
  fn: () => void;
  due: boolean;
  timer: ReturnType<typeof setTimeout>;
}

const isUpdateMessage = (packet: Pick<Packet, 'cmdHi' | 'cmdLo'>) =>
  packet.cmdHi === RC_OTA_CMD_HI && packet.cmdLo === RC_OTA_MSG_CMDLO;

/** The update message inside a frame the amplifier forwards to its panel, if it is one. */
function forwardsUpdateMessage(bytes: ArrayLike<number>): boolean {
  const outer = parseFrame(Uint8Array.from(bytes))?.packet;
  const inner = outer && parseFrame(outer.payload)?.packet;
  return !!inner && isUpdateMessage(inner);
}

export interface QuietWireTimers extends RcTimers {
  /** Stops counting the rig's traffic. */
  dispose(): void;
}

export function quietWireTimers(rig: QzRig, panel: SimRcPanel): QuietWireTimers {
  let sent = 0;
  let settled = 0;
  const waiting = new Set<Deadline>();

  // After the listeners of the answer that made the wire quiet have run.
  const fireDue = () =>
    queueMicrotask(() => {
      if (sent !== settled) return;
      for (const deadline of [...waiting]) {
        if (!deadline.due) continue;
        waiting.delete(deadline);
        deadline.fn();
      }
    });
  const settle = () => {
    settled++;
    fireDue();
  };

  const sendRaw = rig.proto.sendRaw.bind(rig.proto);
  rig.proto.sendRaw = (bytes) => {
    if (!forwardsUpdateMessage(bytes)) return sendRaw(bytes);
    sent++;
    return sendRaw(bytes).catch((error: unknown) => {
      settle();
      throw error;
    });
  };
  const handle = panel.handle.bind(panel);
  panel.handle = (frame) => {
    const answer = handle(frame);
    if (!answer && isUpdateMessage(frame)) settle();
    return answer;
  };
  const stopListening = rig.proto.onRawFrameByCmdHi(RC_OTA_CMD_HI, (packet) => {
    if (packet.cmdLo === RC_OTA_MSG_CMDLO) settle();
  });

  return {
    setTimeout(fn, ms) {
      const deadline: Deadline = { fn, due: false, timer: undefined as never };
      deadline.timer = setTimeout(() => {
        deadline.due = true;
        fireDue();
      }, ms);
      waiting.add(deadline);
      return deadline;
    },
    clearTimeout(handle) {
      const deadline = handle as Deadline;
      clearTimeout(deadline.timer);
      waiting.delete(deadline);
    },
    dispose() {
      stopListening();
      for (const deadline of waiting) clearTimeout(deadline.timer);
      waiting.clear();
    },
  };
}
