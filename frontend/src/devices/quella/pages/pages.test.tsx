// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n, loadedTextResources } from '@/i18n';
import { QuellaTimeoutError } from '@/devices/quella/errors';
import { ENGLISH_WORDS, LITERALS, englishOnlyWords, findEnglish } from '@/testing/englishText.mjs';
import quellaTexts from '@/i18n/tables/quella';
import { QuellaDSP } from '@/devices/quella/engine/dsp';
import { askQuellaPassword } from '@/devices/quella/plugin/passwordPrompt';
import { QuellaSimulator } from '@/devices/quella/sim/simulator';
import { createQuellaHydrationStatus } from '@/devices/quella/semantics/hydration';
import { QuellaPasswordDialog } from './PasswordDialog';
import { QuellaPasswordTool } from './PasswordTool';
import { QuellaHydrationProgress } from './HydrationProgress';

beforeAll(async () => {
  i18n.addResourceBundle('en', 'translation', quellaTexts.en, true, true);
  i18n.addResourceBundle('de', 'translation', quellaTexts.de, true, true);
  await i18n.changeLanguage('en');
});
afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

describe('connect password dialog', () => {
  it('answers the connect flow with the password, says when one was refused, and cancels', async () => {
    render(<QuellaPasswordDialog />);
    let answer!: Promise<string | null>;
    act(() => {
      answer = askQuellaPassword({ attempt: 1, rejected: false });
    });
    const input = await screen.findByLabelText('Password');
    const connect = screen.getByRole('button', { name: 'CONNECT' });
    fireEvent.change(input, { target: { value: 'abc' } });
    expect(connect).toHaveProperty('disabled', true);
    fireEvent.change(input, { target: { value: 'abcdefgh' } });
    fireEvent.click(connect);
    expect(await answer).toBe('abcdefgh');
    expect(screen.queryByRole('alert')).toBeNull();

    act(() => {
      answer = askQuellaPassword({ attempt: 2, rejected: true });
    });
    expect((await screen.findByRole('alert')).textContent).toBe(
      'The processor did not accept this password. Please try again.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    expect(await answer).toBeNull();
  });
});

describe('password tool', () => {
  it.each([
    ['en', 'The processor did not answer in time.'],
    ['de', 'Der Prozessor hat nicht rechtzeitig geantwortet.'],
  ] as const)('says in %s that the processor did not answer the new password', async (lng, said) => {
    await i18n.changeLanguage(lng);
    const sim = new QuellaSimulator({ model: 'Quella A2' });
    const engine = new QuellaDSP();
    await engine.attach({
      request: async (t) => {
        if (t.includes('setPassword')) throw new QuellaTimeoutError();
        return sim.request(t);
      },
    });
    render(<QuellaPasswordTool engine={engine} />);
    fireEvent.change(screen.getByLabelText(quellaTexts[lng]['jwxQuella.tools.passwordLabel']), {
      target: { value: 'secret12' },
    });
    fireEvent.click(screen.getByRole('button', { name: quellaTexts[lng]['jwxQuella.tools.set'] }));
    const alert = (await screen.findByRole('alert')).textContent ?? '';
    expect(alert).toContain(said);
    if (lng === 'de') {
      const base = loadedTextResources() as Record<string, { translation: Record<string, string> }>;
      const words = englishOnlyWords(Object.values(base.en.translation), Object.values(base.de.translation));
      for (const word of ENGLISH_WORDS) words.add(word);
      expect(findEnglish([alert], words, LITERALS)).toEqual([]);
    }
  });

  it('sets a password the next connect asks for, and clears it again', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A2' });
    const engine = new QuellaDSP();
    await engine.attach({ request: async (t) => sim.request(t) });
    render(<QuellaPasswordTool engine={engine} />);
    const input = screen.getByLabelText('Password');
    const apply = screen.getByRole('button', { name: 'Apply password' });
    fireEvent.change(input, { target: { value: 'short' } });
    expect(apply).toHaveProperty('disabled', true);
    fireEvent.change(input, { target: { value: 'secret12' } });
    fireEvent.click(apply);
    expect((await screen.findByRole('status')).textContent).toContain('The password was set');

    const next = new QuellaDSP();
    await expect(next.attach({ request: async (t) => sim.request(t) })).rejects.toMatchObject({
      code: 'password-required',
    });
    await next.attach({ request: async (t) => sim.request(t) }, { password: 'secret12' });
    expect(next.state.connected).toBe(true);

    fireEvent.change(input, { target: { value: '' } });
    fireEvent.click(apply);
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('The password was removed.'));
    await new QuellaDSP().attach({ request: async (t) => sim.request(t) });
  });
});

describe('reading progress', () => {
  it('shows how far the full read has come', async () => {
    const sim = new QuellaSimulator({ model: 'Quella A1' });
    const engine = new QuellaDSP();
    render(<QuellaHydrationProgress status={createQuellaHydrationStatus(engine)} />);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let count = 0;
    const attached = engine.attach({
      request: async (t) => {
        if (++count === 20) await gate;
        return sim.request(t);
      },
    });
    const bar = await screen.findByRole('progressbar');
    await waitFor(() => expect(Number(bar.getAttribute('value'))).toBeGreaterThan(0));
    expect(screen.getByRole('status').textContent).toMatch(/^Reading the processor… \d+ of \d+$/);
    release();
    await attached;
    await waitFor(() => expect(screen.queryByRole('progressbar')).toBeNull());
  });
});
