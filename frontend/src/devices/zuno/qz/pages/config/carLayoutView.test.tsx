// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { DeviceModel, SpeakerType } from '@/catalog';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { CarLayoutView } from './DevicesPage';

const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

afterEach(() => cleanup());

describe('the car layout', () => {
  it('moves an output to its new place when its speaker type changes', async () => {
    const engine = new DSP(1, { model: DeviceModel.QZ_GRAND }, { log: quiet, now: () => Date.now() });
    const { container } = render(<CarLayoutView engine={engine} />);
    const firstOutputShown = () => /CH 1(?!\d)/.test(container.textContent ?? '');
    await act(async () => {
      void engine.setOutputOutputSpeakerType(0, SpeakerType.SubFront).catch(() => undefined);
    });
    expect(firstOutputShown()).toBe(true);
    await act(async () => {
      void engine.setOutputOutputSpeakerType(0, SpeakerType.NotConnected).catch(() => undefined);
    });
    expect(firstOutputShown()).toBe(false);
  });
});
