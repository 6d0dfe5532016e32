// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { LiveRtaControls, type LiveRtaControlsProps } from './LiveRtaControls';
import { DEFAULT_PARAMETER_RTA_SETTINGS } from './parameterRtaModel';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const props = (over: Partial<LiveRtaControlsProps> = {}): LiveRtaControlsProps => ({
  channel: 0,
  channelLabel: 'CH 1',
  unavailableReason: null,
  on: true,
  onToggle: () => undefined,
  curve: null,
  onHold: () => false,
  settings: { ...DEFAULT_PARAMETER_RTA_SETTINGS },
  onSettings: () => undefined,
  micCapable: false,
  error: null,
  spatial: { status: 'idle', progress: 0, error: null },
  onSpatialStart: () => undefined,
  onSpatialCancel: () => undefined,
  ...over,
});

describe('live RTA controls', () => {
  it('offers the microphone source only where it can be taken, and keeps the choice', () => {
    const onSettings = vi.fn();
    const { rerender } = render(<LiveRtaControls {...props({ onSettings })} />);
    expect(screen.queryByTestId('parameter-rta-source')).toBeNull();
    rerender(<LiveRtaControls {...props({ onSettings, micCapable: true })} />);
    fireEvent.change(screen.getByTestId('parameter-rta-source'), { target: { value: 'mic' } });
    expect(onSettings).toHaveBeenCalledWith({ source: 'mic' });
    fireEvent.change(screen.getByTestId('parameter-rta-capture-seconds'), { target: { value: '60' } });
    expect(onSettings).toHaveBeenCalledWith({ captureSeconds: 60 });
  });

  it.each([
    ['en', 'Spatial capture 42 %', 'CANCEL', 'No valid RTA signal arrived. Check the source and start pink noise.'],
    [
      'de',
      'Räumliche Messung 42 %',
      'ABBRECHEN',
      'Es kam kein gültiges RTA-Signal an. Prüfen Sie die Quelle und starten Sie Rosa Rauschen.',
    ],
  ])('shows the running capture with cancel and its failure (%s)', async (lang, running, cancel, failure) => {
    await i18n.changeLanguage(lang);
    const onSpatialCancel = vi.fn();
    const { rerender } = render(
      <LiveRtaControls {...props({ spatial: { status: 'running', progress: 0.42, error: null }, onSpatialCancel })} />,
    );
    expect(screen.getByText(running)).toBeTruthy();
    expect((screen.getByTestId('parameter-rta-capture-seconds') as HTMLSelectElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: cancel }));
    expect(onSpatialCancel).toHaveBeenCalledTimes(1);
    rerender(
      <LiveRtaControls
        {...props({ spatial: { status: 'error', progress: 0, error: 'parameterRta.noSignalError' } })}
      />,
    );
    expect(screen.getByTestId('parameter-rta-spatial-error').textContent).toBe(failure);
  });

  it('disables LIVE and the spatial capture with the reason, and shows a source that failed', () => {
    render(
      <LiveRtaControls
        {...props({ on: false, unavailableReason: 'Not connected.', error: 'The live RTA could not start: busy' })}
      />,
    );
    expect((screen.getByTestId('parameter-rta-spatial') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('parameter-rta-spatial').getAttribute('title')).toBe('Not connected.');
    expect(screen.getByTestId('parameter-rta-live-error').textContent).toBe('The live RTA could not start: busy');
  });
});
