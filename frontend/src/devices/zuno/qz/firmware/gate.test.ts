import { describe, expect, it } from 'vitest';
import { evaluateQzFirmwareGate, qzFirmwareRefusal, qzFirmwareTooNewMessage } from './gate';

describe('firmware gate', () => {
  it.each([
    [
      '26.9.1',
      null,
      'floor',
      '26.9.2',
      'Firmware 26.9.1 is too old. Minimum required: 26.9.2. Please update the DSP firmware.',
    ],
    [
      '26.9.2',
      '26.10.0',
      'stable',
      '26.10.0',
      'Firmware 26.9.2 is older than the current release 26.10.0. Please update the DSP firmware to 26.10.0.',
    ],
    [
      '26.9.1',
      '26.9.0',
      'noApprovedFirmware',
      null,
      'Firmware 26.9.1 is too old. Minimum required: 26.9.2. No released firmware meets that minimum yet (newest stable: 26.9.0). Please contact ZUNO.',
    ],
    ['26.9.5', '26.9.0', null, null, null],
    ['26.9.2', null, null, null, null],
    ['26.10.0', '26.10.0', null, null, null],
    ['26.11.0', '26.10.0', null, null, null],
    [
      '26.8.0',
      '26.10.0',
      'stable',
      '26.10.0',
      'Firmware 26.8.0 is older than the current release 26.10.0. Please update the DSP firmware to 26.10.0.',
    ],
  ])('firmware %s with stable %s', (firmware, stable, kind, required, message) => {
    const refusal = qzFirmwareRefusal(firmware, stable);
    if (kind === null) expect(refusal).toBeNull();
    else expect(refusal).toEqual({ kind, required, message });
  });

  it('turns refusals into gate results', () => {
    expect(evaluateQzFirmwareGate('26.9.1', 1, null)).toEqual({
      updateRequired: true,
      appUpdateRequired: false,
      noApprovedFirmware: false,
      requiredVersion: '26.9.2',
      refusalKind: 'floor',
      gateMessage: 'Firmware 26.9.1 is too old. Minimum required: 26.9.2. Please update the DSP firmware.',
    });
    expect(evaluateQzFirmwareGate('26.9.1', 1, '26.9.0')).toMatchObject({
      updateRequired: false,
      noApprovedFirmware: true,
      requiredVersion: null,
      refusalKind: 'noApprovedFirmware',
    });
  });

  it('asks for an application update for too-new firmware or an unknown protocol', () => {
    expect(qzFirmwareTooNewMessage('99.99.99')).toBeNull();
    expect(evaluateQzFirmwareGate('100.0.0', 1, null)).toEqual({
      updateRequired: false,
      appUpdateRequired: true,
      noApprovedFirmware: false,
      requiredVersion: null,
      refusalKind: null,
      gateMessage:
        'Firmware 100.0.0 is newer than supported (max 99.99.99). Please update the ZUNO Zudevar Azizur software.',
    });
    const protocol = evaluateQzFirmwareGate('26.10.0', 7, null);
    expect(protocol.appUpdateRequired).toBe(true);
    expect(protocol.gateMessage).toMatch(/^The amp speaks QZ protocol revision v7, but this app implements v1\./);
    // A refusal wins over the protocol check.
    expect(evaluateQzFirmwareGate('26.9.1', 7, null).refusalKind).toBe('floor');
  });

  it('lets a supported device through', () => {
    expect(evaluateQzFirmwareGate('26.10.0', 1, '26.10.0')).toEqual({
      updateRequired: false,
      appUpdateRequired: false,
      noApprovedFirmware: false,
      requiredVersion: null,
      refusalKind: null,
      gateMessage: null,
    });
    expect(evaluateQzFirmwareGate('26.10.0', undefined, null).gateMessage).toBeNull();
  });
});
