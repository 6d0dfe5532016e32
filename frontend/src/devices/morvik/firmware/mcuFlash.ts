/**
 * The Morvik MCU update around the engine's chunk transfer: a critical
 * operation while it runs, the panel lights read for the restore, and the
 * texts of the confirmation.
 */
import type { PanelLightWriter, RawPanelLights } from '@/desktop';
import { beginCriticalOperation } from '@/platform';
import type { MorvikController } from '@/devices/morvik/engine/controller';
import { MorvikParam } from '@/devices/morvik/protocol/params';

export const MORVIK_CHUNK_BYTES = 128;

export const morvikChunkCount = (length: number): number => Math.floor(length / MORVIK_CHUNK_BYTES);

/** What the engine's transfer needs of a controller. */
export type MorvikFlashTarget = Pick<MorvikController, 'flashBootloader' | 'abortBootloaderUpdate'>;

/**
 * Sends an image to the amplifier's MCU; resolves when every chunk was
 * taken. No restart or self-update may cut it: a critical operation is held
 * until it ends, whatever the outcome.
 */
export async function runMorvikMcuFlash(
  controller: MorvikFlashTarget,
  image: Uint8Array,
  onProgress: (fraction: number) => void,
  options: { settleMs?: number } = {},
): Promise<void> {
  const release = beginCriticalOperation();
  try {
    await controller.flashBootloader(image, { onProgress, settleMs: options.settleMs });
  } finally {
    release();
  }
}

const LED_PARAMS = {
  'LED main level': MorvikParam.MainLevelLED,
  'LED sub level': MorvikParam.SubLevelLED,
  'LED memory A': MorvikParam.MemoryALED,
  'LED memory B': MorvikParam.MemoryBLED,
  'LED power-on': MorvikParam.Led2PowerOn,
  'LED wifi': MorvikParam.Led2Wifi,
  'LED warning': MorvikParam.Led2Warning,
} as const;

/** The panel-light restore's view of a Morvik controller: its known colours and the parameter writes. */
export function morvikPanelLightWriter(controller: MorvikController): PanelLightWriter {
  const send = (id: number, payload: number[]) => controller.ackSink().send(id, Uint8Array.from(payload));
  return {
    async readPanelLights(): Promise<RawPanelLights | null> {
      const s = controller.state;
      return { led1: s.led1, led2: s.led2, extControl: s.extControl };
    },
    async writeLed(item, rgb) {
      await send(LED_PARAMS[item], [...rgb]);
    },
    async setExtControl(on) {
      await send(MorvikParam.ExtControlSwitch, [0, on ? 1 : 0]);
    },
  };
}
