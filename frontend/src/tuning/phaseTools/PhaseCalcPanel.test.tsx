// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import type { MeasurementRecord } from '@/measurement';
import { LR24, type SyntheticDriver, timingRecord } from '../testing/syntheticCar';
import { PhaseCalcPanel } from './PhaseCalcPanel';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

/** A woofer and a tweeter crossed at 3 kHz, the tweeter 0.3 ms earlier, as workspace sweeps. */
const drivers: SyntheticDriver[] = [
  { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2.3, lpf: LR24(3000) },
  { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 2, hpf: LR24(3000) },
];
const records = drivers.map(
  (d, i) => ({ ...timingRecord(d), id: `m${i}`, kind: 'sweep' }) as unknown as MeasurementRecord,
);
const speakers = drivers.map((d) => ({
  channelIndex: d.channelIndex,
  speakerType: d.speakerType,
  label: d.speakerType,
}));

describe('phase calc mode', () => {
  it('solves the shown sweeps and lists each channel’s delay; the tweeter waits 0.3 ms for the woofer', () => {
    // The captured crossover kept: the tweeter then has to wait exactly the arrival difference.
    const config = { lockedFiltersByTransition: { '0:1': { lpf: LR24(3000), hpf: LR24(3000) } } };
    render(<PhaseCalcPanel records={records} plotted={['m0', 'm1']} speakers={speakers} config={config} />);
    fireEvent.click(screen.getByTestId('phase-calc-solve'));
    const items = [...screen.getByTestId('phase-calc-result').querySelectorAll('li')].map((li) => li.textContent);
    expect(items).toHaveLength(2);
    expect(items[0]).toBe('WooferFL: 0.00 ms');
    expect(items[1]).toMatch(/^TweeterFL: 0\.(29|30|31) ms$/);
  });

  it('names what keeps it from solving, in German too', async () => {
    await i18n.changeLanguage('de');
    render(<PhaseCalcPanel records={records} plotted={['m0']} speakers={speakers.slice(0, 1)} />);
    expect(screen.getByTestId('phase-calc-issues').textContent).toBe(
      'Zeige mindestens zwei Sweeps mit Phasendaten an. · Mindestens zwei Lautsprecher müssen zugeordnet sein.',
    );
    expect((screen.getByTestId('phase-calc-solve') as HTMLButtonElement).disabled).toBe(true);
  });
});
