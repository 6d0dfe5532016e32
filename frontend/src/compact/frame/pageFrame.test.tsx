// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryKeyValueStorage } from '@/platform';
import { createCompactPreferences } from '@/compact/state/preferences';
import { createCompactUiStore, installCompactUiStore } from '@/compact/state/uiStore';
import { SETTLE_MS } from './autoHide';
import { PageFrame } from './PageFrame';

const HEAD_PX = 180;

/** The page body scrolled to `top`, with a body far taller than its box. */
function scrollBody(body: HTMLElement, top: number) {
  body.scrollTop = top;
  body.dispatchEvent(new Event('scroll'));
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'],
  });
  installCompactUiStore(createCompactUiStore(createCompactPreferences({ storage: () => memoryKeyValueStorage() })));
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(HEAD_PX);
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(3000);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('the page head folding away', () => {
  it('shows again when the body is back at the top within the settle time of folding', async () => {
    const { container } = render(
      <PageFrame nav={<nav>head</nav>}>
        <p>body</p>
      </PageFrame>,
    );
    const page = container.querySelector('.page')!;
    const body = container.querySelector<HTMLElement>('.page-body')!;
    // Past the first settle time, a scroll down folds the head.
    await act(async () => vi.advanceTimersByTime(SETTLE_MS + 50));
    scrollBody(body, 400);
    await act(async () => vi.advanceTimersByTime(20));
    expect(page.classList.contains('is-folded')).toBe(true);

    // Straight back to the top while the head still settles: no further scroll event comes.
    await act(async () => vi.advanceTimersByTime(50));
    scrollBody(body, 0);
    await act(async () => vi.advanceTimersByTime(20));
    expect(page.classList.contains('is-folded')).toBe(true);
    await act(async () => vi.advanceTimersByTime(SETTLE_MS));
    expect(page.classList.contains('is-folded')).toBe(false);
  });

  it('stays folded where the body came to rest further down', async () => {
    const { container } = render(
      <PageFrame nav={<nav>head</nav>}>
        <p>body</p>
      </PageFrame>,
    );
    const page = container.querySelector('.page')!;
    const body = container.querySelector<HTMLElement>('.page-body')!;
    await act(async () => vi.advanceTimersByTime(SETTLE_MS + 50));
    scrollBody(body, 400);
    await act(async () => vi.advanceTimersByTime(20));
    scrollBody(body, 420);
    await act(async () => vi.advanceTimersByTime(SETTLE_MS + 50));
    expect(page.classList.contains('is-folded')).toBe(true);
  });
});
