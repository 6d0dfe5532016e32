/** The family's device controller over the Quella engine. */
import { DeviceModel } from '@/catalog';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';

const MODEL_OF: Record<string, DeviceModel> = {
  'Quella A1': DeviceModel.Quella_A1,
  'Quella A2': DeviceModel.Quella_A2,
  'Quella A3': DeviceModel.Quella_A3,
  'Quella A4': DeviceModel.Quella_A4,
  'Quella A5': DeviceModel.Quella_A5,
  'Quella A6': DeviceModel.Quella_A6,
  'Quella A7': DeviceModel.Quella_A7,
  'Quella A8': DeviceModel.Quella_A8,
  'Quella A9': DeviceModel.Quella_A9,
};

export class QuellaController {
  constructor(private readonly engine: QuellaDSP) {}

  async handshake() {
    const identity = this.engine.who();
    const state = this.engine.deviceState();
    // eslint-disable-next-line zuno/no-literal-text -- a wiring fault: the session attaches before it asks for the handshake
    if (!identity || !state) throw new Error('[Quella] handshake before the session was attached');
    const deviceId = MODEL_OF[identity.model.id];
    const used = new Set(state.presets.map((p) => p.index));
    return {
      firmwareVersion: identity.info.fwVersion,
      identity: { deviceId, serialNumber: identity.info.serial.replace(/\D/g, '').slice(-9) },
      bootId: identity.info.fwBuild,
      initial: {
        muted: state.mainMute,
        activeSlot: state.currentPreset,
        detectedModel: deviceId,
        familyModelHint: identity.info.fwBuild,
        protocolVersion: 1,
      },
      setupStatus: { usedSlots: Array.from({ length: 8 }, (_, i) => used.has(i)) },
    };
  }

  async keepAlive(): Promise<void> {
    // eslint-disable-next-line zuno/no-literal-text -- a wiring fault: keep-alives run only while the session is attached
    if (!this.engine.getSession()) throw new Error('[Quella] keepAlive without a session');
    await this.engine.read(C.get('getMainVolume'));
  }

  on(): void {}

  destroy(): void {
    this.engine.detach();
  }
}
