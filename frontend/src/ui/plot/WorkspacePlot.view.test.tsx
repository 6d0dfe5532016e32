// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { WorkspacePlot } from './WorkspacePlot';

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('data-theme');
});

describe('workspace plot in the page', () => {
  it('draws a new frame when the document’s theme changes', async () => {
    const grounds: string[] = [];
    const state: Record<string, unknown> = {};
    const ctx = new Proxy(state, {
      get: (t, key) => {
        if (key === 'fillRect') return () => grounds.push(String(t.fillStyle));
        if (key === 'measureText') return () => ({ width: 10 });
        return key in t ? t[key as string] : () => undefined;
      },
      set: (t, key, value) => {
        t[key as string] = value;
        return true;
      },
    });
    HTMLCanvasElement.prototype.getContext = (() => ctx) as never;
    render(
      <WorkspacePlot view="spl" traces={[]} axes={{ xMin: 20, xMax: 20000, xLog: true, yMin: -60, yMax: 10 }} ground />,
    );
    expect(grounds[0]).toBe('#0a0a1a');
    const before = grounds.length;
    document.documentElement.setAttribute('data-theme', 'light');
    // The theme's colours are read again on every frame; a change of theme draws a new one.
    await waitFor(() => expect(grounds.length).toBeGreaterThan(before));
  });
});
