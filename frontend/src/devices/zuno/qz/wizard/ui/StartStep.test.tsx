// @vitest-environment jsdom
/**
 * The wizard's start step: on a desktop the whole signal bundle and DEVICE
 * INFO; on a phone or tablet the checklist with the pink loop, the one-line
 * device summary and the other signals (long ones linked, not built).
 */
import { cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { DeviceModel, InputType } from '@/catalog';
import { createUiTranslator, loadedTextResources } from '@/i18n';
import { stepProps } from '../testing/stepFixtures';
import type { DeviceFacts, StepProps } from './stepContext';
import { StartStep, useCatalogueLookup } from './SetupSteps';

afterEach(cleanup);

const device = (patch: Partial<DeviceFacts> = {}): DeviceFacts => ({
  model: DeviceModel.QZ_GRAND,
  modelName: 'QZ Grand',
  serialNumber: 42,
  firmware: '26.10.0',
  visibleOutputs: 12,
  visibleAnalogInputs: 8,
  modelAnalogInputs: 8,
  inputs: [
    ...Array.from({ length: 8 }, (_, i) => ({ index: i, inputType: InputType.Analog, label: `IN ${i + 1}` })),
    { index: 8, inputType: InputType.Digital, label: 'SPDIF' },
    { index: 9, inputType: InputType.Digital, label: 'OPT' },
  ],
  outputLabels: [],
  a2bBusOutputs: [],
  a2bBusInputs: [],
  ...patch,
});

function mount(language: string, handheld: boolean, facts: DeviceFacts) {
  const { props } = stepProps({});
  const all = {
    ...props,
    device: facts,
    liveRole: 'standalone',
    a2bMode: 'standalone',
    setA2BMode: () => undefined,
    roleLock: null,
    chain: { liveRole: 'standalone', slaveCount: 0, linkActive: false, busOutputs: [] },
  } as unknown as StepProps;
  return render(
    <I18nextProvider i18n={createUiTranslator(language)}>
      <StartStep {...all} handheld={handheld} />
    </I18nextProvider>,
  );
}

describe('wizard start step', () => {
  it('on a phone or tablet: checklist with the pink loop, the device in one line, long signals linked (German)', () => {
    mount('de', true, device());
    const handheld = screen.getByTestId('wizard-start-handheld');
    expect(handheld.textContent).toContain('VOR DEM START');
    expect(screen.getByTestId('wizard-start-summary').textContent).toBe(
      'Gerät: QZ Grand · FW 26.10.0 · SN 00042 · 12 Ausgänge · 8+2 Eingänge',
    );
    // The pink loop is the checklist's single save; the 10-minute files are not built on the device.
    expect(handheld.querySelector('ol [data-testid="test-signal-save-pinkShort-wav"]')).toBeTruthy();
    expect(screen.getByTestId('test-signal-linked-sweep')).toBeTruthy();
    expect(screen.getAllByTestId('test-signal-pinkShort')).toHaveLength(1);
    expect(screen.queryByTestId('test-signal-bundle')).toBeNull();
    expect(screen.queryByText('GERÄTEINFO')).toBeNull();
  });

  it('writes "—" for what the amplifier did not report', () => {
    mount('en', true, device({ serialNumber: 0, firmware: '', visibleOutputs: 0, inputs: [] }));
    expect(screen.getByTestId('wizard-start-summary').textContent).toBe(
      'Device: QZ Grand · FW — · SN — · — outputs · — inputs',
    );
  });

  it('on a desktop: the bundle with ZIP and folder saves and DEVICE INFO', () => {
    mount('en', false, device());
    expect(screen.getByTestId('test-signal-bundle-zip')).toBeTruthy();
    expect(screen.getByTestId('test-signal-bundle-folder')).toBeTruthy();
    expect(screen.getByText('DEVICE INFO')).toBeTruthy();
    expect(screen.getByText('00042')).toBeTruthy();
    expect(screen.queryByTestId('wizard-start-handheld')).toBeNull();
  });
});

describe('catalogue texts of a German page', () => {
  it('load the English table they compare against when the page has only German', async () => {
    // A page that started in German holds the German table alone.
    const german = createUiTranslator('de', { de: loadedTextResources().de });
    expect(german.hasResourceBundle('en', 'translation')).toBe(false);
    const { result } = renderHook(() => useCatalogueLookup(), {
      wrapper: ({ children }) => <I18nextProvider i18n={german}>{children}</I18nextProvider>,
    });
    await waitFor(() => expect(result.current.english('wizard.layoutCard.custom')).toBe('CUSTOM'));
    expect(result.current.current('wizard.layoutCard.custom')).toBe(german.t('wizard.layoutCard.custom'));
  });
});
