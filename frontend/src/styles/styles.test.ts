// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { mediaMatches, parseBlocks, readSheet } from './cssBlocks.testutil';
import {
  applyStoredTheme,
  familyColor,
  graphStyle,
  markerColor,
  measurementColor,
  plotTheme,
  setTheme,
  themeAccent,
  watchTheme,
} from './theme';

const blocks = [...parseBlocks(readSheet('tokens.css')), ...parseBlocks(readSheet('themes.css'))];
const declarationsOf = (selector: string) =>
  Object.assign(
    {},
    ...blocks.filter((b) => b.selector === selector && b.media === null).map((b) => b.declarations),
  ) as Record<string, string>;
const root = declarationsOf(':root');
const theme = (id: string) => declarationsOf(`:root[data-theme='${id}']`);
const norm = (value: string) =>
  value
    .replace(/\s+/g, '')
    .replace(/(^|[,(])0\./g, '$1.')
    .toLowerCase();

// token: dark, morvik, vapor, ember, midnight, light ('–' keeps the dark value)
const COLOUR_TABLE: Array<[string, string, string, string, string, string, string]> = [
  ['--zuno-bg', '#060606', '#050805', '#08040c', '#0a0404', '#04050a', '#ebebeb'],
  ['--zuno-gradient-0', '#413d30', '#1a2e1a', '#2a0e3a', '#3a1008', '#0f1a3d', '#d9d9d9'],
  ['--zuno-gradient-1', '#1a1a1a', '#0a0f0a', '#0c0612', '#100604', '#060810', '#ebebeb'],
  ['--zuno-panel-bg', '#1f1f1f', '#111a14', '#140a20', '#1a0c0a', '#0c1025', '#ffffff'],
  ['--zuno-menu-bg', '#030303', '#0d140d', '#0e0818', '#120806', '#080b18', '#d9d9d9'],
  ['--zuno-accent', '#ff8451', '#4caf50', '#ff2d95', '#ff6a2a', '#00d4ff', '#78909f'],
  [
    '--zuno-accent-bg',
    'rgba(255,132,81,.15)',
    'rgba(76,175,80,.15)',
    'rgba(255,45,149,.14)',
    'rgba(255,106,42,.14)',
    'rgba(0,212,255,.12)',
    'rgba(120,144,159,.15)',
  ],
  [
    '--zuno-accent-border',
    'rgba(255,132,81,.4)',
    'rgba(76,175,80,.4)',
    'rgba(255,45,149,.4)',
    'rgba(255,106,42,.4)',
    'rgba(0,212,255,.35)',
    'rgba(120,144,159,.4)',
  ],
  ['--zuno-surface', '#1a1a1a', '#121a14', '#110920', '#180a08', '#0a0e22', '#f5f5f5'],
  ['--zuno-surface-raised', '#222', '#162018', '#1c1030', '#261210', '#111730', '#ffffff'],
  [
    '--zuno-border-subtle',
    'rgba(255,255,255,.08)',
    'rgba(76,175,80,.06)',
    'rgba(180,77,204,.07)',
    'rgba(200,80,40,.07)',
    'rgba(0,150,255,.06)',
    'rgba(0,0,0,.06)',
  ],
  [
    '--zuno-border-medium',
    'rgba(255,255,255,.15)',
    'rgba(76,175,80,.12)',
    'rgba(180,77,204,.15)',
    'rgba(200,80,40,.15)',
    'rgba(0,150,255,.14)',
    'rgba(0,0,0,.12)',
  ],
  ['--zuno-status', '#5fd28a', '#4dd0e1', '–', '–', '–', '#1b7340'],
  ['--zuno-text', '#ffffff', '–', '#e8d8f0', '#f0ddd4', '#d8e2f0', '#333333'],
  ['--zuno-text-muted', '#98a1b0', '–', '#9a7bb8', '#b08070', '#7089b0', '#666765'],
  ['--zuno-text-disabled', '#707070', '–', '#4a3560', '#5a3a30', '#3a4a65', '#aaaaaa'],
  ['--zuno-border', '#98a1b0', '–', '#b44dcc', '#c45030', '#4a8cc7', '#78909f'],
  [
    '--zuno-border-strong',
    'rgba(255,255,255,.35)',
    '–',
    'rgba(200,100,255,.3)',
    'rgba(255,120,60,.3)',
    'rgba(100,180,255,.3)',
    'rgba(0,0,0,.2)',
  ],
  [
    '--zuno-hover-bg',
    'rgba(255,255,255,.05)',
    '–',
    'rgba(180,77,204,.07)',
    'rgba(200,80,40,.07)',
    'rgba(0,150,255,.06)',
    'rgba(0,0,0,.04)',
  ],
  [
    '--zuno-hover-bg-strong',
    'rgba(255,255,255,.1)',
    '–',
    'rgba(180,77,204,.14)',
    'rgba(200,80,40,.14)',
    'rgba(0,150,255,.12)',
    'rgba(0,0,0,.08)',
  ],
  [
    '--zuno-text-dim',
    'rgba(255,255,255,.4)',
    '–',
    'rgba(220,200,255,.35)',
    'rgba(255,210,190,.35)',
    'rgba(200,220,255,.35)',
    'rgba(0,0,0,.35)',
  ],
  [
    '--zuno-text-semi',
    'rgba(255,255,255,.6)',
    '–',
    'rgba(220,200,255,.55)',
    'rgba(255,210,190,.55)',
    'rgba(200,220,255,.55)',
    'rgba(0,0,0,.55)',
  ],
  [
    '--zuno-text-bright',
    'rgba(255,255,255,.8)',
    '–',
    'rgba(220,200,255,.8)',
    'rgba(255,210,190,.8)',
    'rgba(200,220,255,.8)',
    'rgba(0,0,0,.75)',
  ],
  [
    '--zuno-shadow-color',
    'rgba(0,0,0,.3)',
    '–',
    'rgba(40,0,60,.5)',
    'rgba(60,10,0,.5)',
    'rgba(0,20,60,.5)',
    'rgba(0,0,0,.1)',
  ],
  ['--zuno-green', '#00ff00', '–', '#00ffaa', '#44dd55', '#00ff88', '#1b7340'],
  ['--zuno-yellow', '#ffff00', '–', '#ffcc00', '#ffaa00', '#ffd500', '#775a00'],
  ['--zuno-red', '#ff0000', '–', '#ff3355', '#ff2222', '#ff3366', '#a8000f'],
  ['--zuno-overlay', 'rgba(0,0,0,.75)', '–', '–', '–', '–', 'rgba(255,255,255,.75)'],
  ['--zuno-overlay-heavy', 'rgba(0,0,0,.85)', '–', '–', '–', '–', 'rgba(255,255,255,.85)'],
  ['--zuno-invert-text', '#000', '–', '–', '–', '–', '#ffffff'],
];
const THEMES = ['morvik', 'vapor', 'ember', 'midnight', 'light'];

describe('colour tokens', () => {
  it.each(COLOUR_TABLE)('%s in every theme', (name, dark, ...others) => {
    expect(norm(root[name])).toBe(norm(dark));
    THEMES.forEach((id, i) => {
      const value = others[i];
      if (value === '–') expect(theme(id)).not.toHaveProperty(name);
      else expect(norm(theme(id)[name] ?? 'unset'), `${name} in ${id}`).toBe(norm(value));
    });
  });

  it('changes only background, gradients, panel, menu, accent, surfaces, subtle and medium borders and status in the Morvik theme', () => {
    expect(Object.keys(theme('morvik')).sort()).toEqual(
      [
        '--zuno-bg',
        '--zuno-gradient-0',
        '--zuno-gradient-1',
        '--zuno-panel-bg',
        '--zuno-menu-bg',
        '--zuno-accent',
        '--zuno-accent-bg',
        '--zuno-accent-border',
        '--zuno-surface',
        '--zuno-surface-raised',
        '--zuno-border-subtle',
        '--zuno-border-medium',
        '--zuno-status',
      ].sort(),
    );
  });

  it('keeps the light-only tokens out of the other themes and the root', () => {
    const lightOnly = Object.keys(theme('light')).filter((name) => !(name in root));
    expect(lightOnly).toEqual(
      expect.arrayContaining(['--zuno-plot-ground', '--zuno-family-qz', '--zuno-meas-10', '--zuno-debug-row-ink']),
    );
    for (const id of ['morvik', 'vapor', 'ember', 'midnight']) {
      for (const name of lightOnly) expect(theme(id)).not.toHaveProperty(name);
    }
    expect(theme('light')['color-scheme']).toBe('light');
    expect(root['color-scheme']).toBe('dark');
  });

  it('aliases the panel and card grounds', () => {
    expect(root['--zuno-bg-panel']).toBe('var(--zuno-panel-bg)');
    expect(root['--zuno-bg-card']).toBe('var(--zuno-surface-raised)');
  });
});

describe('density', () => {
  function rootFontSize(density: string | null, width: number, height: number): string {
    let size = '';
    for (const block of blocks) {
      const applies =
        block.selector === ':root' || (density !== null && block.selector === `:root[data-density='${density}']`);
      if (applies && block.declarations['font-size'] && mediaMatches(block.media, width, height))
        size = block.declarations['font-size'];
    }
    return size;
  }

  it.each([
    [null, 1920, 1080, '15px'],
    ['comfortable', 1200, 900, '16px'],
    ['comfortable', 1000, 900, '15px'],
    ['compact', 1400, 900, '13px'],
    ['compact', 1000, 700, '12px'],
    ['cozy', 1920, 1080, '15px'],
    ['cozy', 1281, 820, '14px'],
    ['cozy', 1101, 721, '14px'],
    ['cozy', 1100, 900, '13px'],
    ['comfortable', 1920, 1080, '17px'],
  ])('%s at %i × %i is %s', (density, width, height, size) => {
    expect(rootFontSize(density, width, height)).toBe(size);
  });
});

describe('theme helpers', () => {
  beforeAll(() => {
    const style = document.createElement('style');
    style.textContent = readSheet('tokens.css') + readSheet('themes.css');
    document.head.appendChild(style);
  });

  afterEach(() => {
    document.documentElement.removeAttribute('data-theme');
    localStorage.clear();
  });

  it.each([[null], ['dark'], ['no-such-theme']])('uses the dark values with data-theme %s', (id) => {
    if (id) document.documentElement.setAttribute('data-theme', id);
    const plot = plotTheme();
    expect(themeAccent()).toBe('#ff8451');
    expect(plot.ground).toBe('#0a0a1a');
    expect(plot.grid(0.3)).toBe('rgba(255,255,255,0.3)');
    expect(plot.text(0.5)).toBe('rgba(255,255,255,0.5)');
    expect(plot.marker(7)).toBe('#44ff44');
    expect(plot.measurement('#ff8451')).toBe('#ff8451');
  });

  it('reads the light plot colours', () => {
    document.documentElement.setAttribute('data-theme', 'light');
    const plot = plotTheme();
    expect(plot.ground).toBe('#f5f5f5');
    expect(plot.grid(0.3)).toBe('rgba(0,0,0,0.3)');
    expect(plot.grid(2)).toBe('rgba(0,0,0,1)');
    expect(plot.text(0.2)).toBe('#666765');
    expect(plot.marker(-1)).toBe('#0b8282');
    expect(plot.measurement('#ff8451')).toBe('#c04809');
    expect(plot.measurement('#2a3b4c')).toBe('#2a3b4c');
    expect(plot.overlayGround('#000')).toBe('rgba(255, 255, 255, 0.95)');
    expect(themeAccent()).toBe('#78909f');
  });

  it('scales grid lines by the theme’s own grid alpha and passes odd grid colours through', () => {
    const el = document.createElement('div');
    document.body.appendChild(el);
    el.style.setProperty('--zuno-plot-grid', 'rgba(10, 20, 30, 0.2)');
    expect(plotTheme(el).grid(0.15)).toBe('rgba(10,20,30,0.3)');
    el.style.setProperty('--zuno-plot-grid', 'color(display-p3 0 0 0)');
    expect(plotTheme(el).grid(0.15)).toBe('color(display-p3 0 0 0)');
  });

  it('builds references to theme tokens', () => {
    expect(markerColor(7)).toBe('var(--zuno-marker-2, #44ff44)');
    expect(markerColor(-1)).toBe('var(--zuno-marker-6, #44ffff)');
    expect(measurementColor('#FF8451')).toBe('var(--zuno-meas-1, #FF8451)');
    expect(measurementColor('rgb(81, 180, 255)')).toBe('var(--zuno-meas-2, rgb(81, 180, 255))');
    expect(measurementColor('rgba(255, 132, 81, 0.5)')).toBe('rgba(255, 132, 81, 0.5)');
    expect(measurementColor('#2a3b4c')).toBe('#2a3b4c');
    expect(familyColor(DeviceFamily.Dravo)).toBe('var(--zuno-family-dravo, #f472b6)');
    expect(familyColor(DeviceFamily.Quella, '#000')).toBe('var(--zuno-family-quella, #000)');
  });

  it('gives graphs their colours with fallbacks', () => {
    const style = graphStyle();
    expect(style.text).toBe('#98a1b0');
    expect(style.grid).toBe('rgba(255, 255, 255, 0.15)');
    const bare = graphStyle(document.createElement('span'));
    expect(bare.text).toBe('currentColor');
    expect(bare.strongGrid).toBe('rgba(255,255,255,0.28)');
    expect(bare.surface).toBe('transparent');
  });

  it('stores and applies themes, the default removing both', () => {
    setTheme('vapor');
    expect(document.documentElement.getAttribute('data-theme')).toBe('vapor');
    expect(localStorage.getItem('zuno-theme')).toBe('vapor');
    setTheme(null);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(localStorage.getItem('zuno-theme')).toBeNull();
    localStorage.setItem('zuno-theme', 'ember');
    applyStoredTheme();
    expect(document.documentElement.getAttribute('data-theme')).toBe('ember');
  });

  it('reports theme changes only', async () => {
    const callback = vi.fn();
    const stop = watchTheme(callback);
    document.documentElement.setAttribute('data-density', 'cozy');
    document.documentElement.setAttribute('data-theme', 'midnight');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(callback).toHaveBeenCalledTimes(1);
    stop();
    document.documentElement.setAttribute('data-theme', 'light');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(callback).toHaveBeenCalledTimes(1);
    document.documentElement.removeAttribute('data-density');
  });
});
