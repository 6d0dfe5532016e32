// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { makeError } from '@/i18n/errors';
import { rtaFocus } from './focusStore';
import { RestoreNotice } from './RestoreNotice';

afterEach(async () => {
  cleanup();
  rtaFocus.resetForTests();
  await i18n.changeLanguage('en');
});

describe('restore notice', () => {
  it('shows a refused unmute in the language current when shown, after focus ended, until dismissed', async () => {
    render(<RestoreNotice />);
    expect(screen.queryByTestId('rta-restore-errors')).toBeNull();
    rtaFocus.registerRestore('measurement-state', () => {
      throw makeError('rtaFocus.restoreFailed', { items: 'output mutes' });
    });
    rtaFocus.enter('workspace');
    await act(async () => void (await rtaFocus.exit()));
    act(
      () =>
        void rtaFocus.recordRestoreError(
          'analyzer-output-mutes',
          makeError('app.rtaLive.analyzer.unmuteFailed', { error: 'timeout' }),
        ),
    );
    const notice = screen.getByTestId('rta-restore-errors');
    expect(notice.textContent).toContain('Restoring failed: output mutes.');
    expect(notice.textContent).toContain('The outputs muted for the analyser could not be unmuted: timeout.');
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('rta-restore-errors').textContent).toContain(
      'Die für den Analysator stummgeschalteten Ausgänge konnten nicht wieder freigegeben werden: timeout.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
    expect(screen.queryByTestId('rta-restore-errors')).toBeNull();
  });
});
