import { describe, expect, it } from 'vitest';
import { ForeignPresetLoadError } from '@/devices/zuno/qz/dspEngine/errors';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { CommandLog } from '@/devices/commandLog';
import {
  deviceWriteNotice,
  deviceWriteText,
  droppedPairsText,
  heldUnmuteText,
  pairLinkNoticeText,
  presetErrorText,
  presetSaveReasonText,
  watchDeviceWrites,
} from '@/sessions';

const t = (key: string, params?: Record<string, unknown>): string =>
  params ? `${key} ${JSON.stringify(params)}` : key;

describe('notice texts', () => {
  it('names save reasons, foreign loads and pair-link refusals', () => {
    expect(presetSaveReasonText('slotChanged', t)).toBe('presetSave.reason.slotChanged');
    expect(presetSaveReasonText('weird', t)).toBe('presetSave.reason.device');
    expect(presetErrorText(new ForeignPresetLoadError(2), t)).toBe('presetAbort.wizard {"slot":3}');
    expect(presetErrorText(new Error('plain'), t)).toBe('plain');
    expect(pairLinkNoticeText({ reason: 'presetLoading' }, t)).toBe('pairLink.failed pairLink.reason.presetLoading');
    expect(heldUnmuteText({ peers: [], failed: false }, t)).toBe('heldUnmute.notice {"peers":"hostPeers.unknown"}');
    expect(
      droppedPairsText(
        [
          { slot: null, pairStart: 2 },
          { slot: 1, pairStart: 4 },
        ],
        t,
      ),
    ).toBe(
      'parallelPairs.dropped {"pairs":"CH 3 + 4, parallelPairs.droppedEntry {\\"pair\\":\\"CH 5 + 6\\",\\"slot\\":2}"}',
    );
  });
});

describe('device write notice', () => {
  it('carries refused writes and unsupported input mutes of an engine to the page', () => {
    const engine = new DSP(
      1,
      {},
      {
        commandLog: new CommandLog(),
        log: { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined },
      },
    );
    const stop = watchDeviceWrites(engine);
    engine.emit('writeRefused', { label: 'setOutputPhase', message: 'x' });
    expect(deviceWriteText(deviceWriteNotice.get()!, t)).toBe('app.deviceWrite.refused {"label":"setOutputPhase"}');
    engine.emit('inputMuteUnsupported', { channel: 3 });
    expect(deviceWriteText(deviceWriteNotice.get()!, t)).toBe('app.deviceWrite.inputMuteUnsupported {"n":4}');
    stop();
    deviceWriteNotice.clear();
    engine.emit('writeRefused', { label: 'later' });
    expect(deviceWriteNotice.get()).toBeNull();
  });
});
