// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createPhaseTrials, type PhaseTrials } from '@/tuning';
import { fakeEqReader, FakeWritePort } from '@/tuning/testing/fakeWritePort';
import { GroupTrialBadge, TrialSummary, useTrialChannels } from './WorkspaceTrials';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

/** Output groups as the library draws them, with the trials' badges and summary. */
function Library(props: { trials: PhaseTrials; connected?: boolean; deviceBusy?: boolean }) {
  const channels = useTrialChannels(props.trials);
  return (
    <div>
      {[0, 2, 5].map((index) => (
        <div key={index} data-testid={`group-${index}`}>
          {channels.includes(index) && <GroupTrialBadge index={index} />}
        </div>
      ))}
      <TrialSummary
        trials={props.trials}
        channels={channels}
        connected={props.connected ?? true}
        deviceBusy={props.deviceBusy ?? false}
      />
    </div>
  );
}

function setup() {
  const port = new FakeWritePort();
  const trials = createPhaseTrials(
    () => port,
    undefined,
    () => fakeEqReader(port),
    'rta-workspace',
  );
  return { port, trials };
}

/** One trial on the outputs: each gets a cut at 250 Hz in place of its EQ. */
const apply = (trials: PhaseTrials, ...channels: number[]) =>
  act(async () => {
    await trials.apply(
      channels.map((channelIndex) => ({
        channelIndex,
        replaceEq: true,
        eqBands: [{ freq: 250, gain: -4, q: 2, mode: 'Parametric' }],
      })),
      'Filter draft',
    );
  });

describe('trials in the library', () => {
  it('badges exactly the groups whose outputs hold a trial, counts them and reverts them all; German too', async () => {
    const { port, trials } = setup();
    const before = JSON.stringify(port.channels);
    render(<Library trials={trials} />);
    expect(screen.queryByTestId('ws-trials')).toBeNull();
    await apply(trials, 2, 5);
    expect(screen.queryByTestId('ws-group-0-trial')).toBeNull();
    expect(screen.getByTestId('ws-group-2-trial').textContent).toBe('trial live');
    expect(screen.getByTestId('ws-group-5-trial').title).toBe('A trial of the workspace is live on this output.');
    expect(screen.getByTestId('ws-trials-count').textContent).toBe('Trials live on outputs: 2');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('ws-group-2-trial').textContent).toBe('Test aktiv');
    expect(screen.getByTestId('ws-trials-revert').textContent).toBe('Alle zurücknehmen');
    fireEvent.click(screen.getByTestId('ws-trials-revert'));
    await waitFor(() => expect(screen.queryByTestId('ws-group-2-trial')).toBeNull());
    expect(screen.queryByTestId('ws-group-5-trial')).toBeNull();
    expect(screen.queryByTestId('ws-trials')).toBeNull();
    expect(JSON.stringify(port.channels)).toBe(before);
  });

  it.each([
    ['without an amplifier', { connected: false }, 'The DSP is not connected'],
    ['while a measurement holds it', { deviceBusy: true }, 'A measurement is running on the amplifier'],
  ])('offers no revert %s, and says why', async (_, props, why) => {
    const { trials } = setup();
    render(<Library trials={trials} {...props} />);
    await apply(trials, 2);
    const revert = screen.getByTestId('ws-trials-revert') as HTMLButtonElement;
    expect(revert.disabled).toBe(true);
    expect(revert.title).toMatch(new RegExp(`^${why}`));
  });

  it('a revert the amplifier refuses is a notice, and the badge stays', async () => {
    const { port, trials } = setup();
    render(<Library trials={trials} />);
    await apply(trials, 2);
    port.refuse = () => true;
    fireEvent.click(screen.getByTestId('ws-trials-revert'));
    await waitFor(() =>
      expect(screen.getByTestId('ws-trials-failure').textContent).toMatch(/^The trials could not be reverted: /),
    );
    expect(screen.getByTestId('ws-group-2-trial')).toBeTruthy();
  });
});
