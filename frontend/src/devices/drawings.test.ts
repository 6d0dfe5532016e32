// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { DeviceModel } from '@/catalog';
import { dravoDrawingId } from '@/devices/dravo/plugin/drawings';
import { morvikDrawingId } from '@/devices/morvik/plugin/drawings';
import { QUELLA_DRAWINGS, quellaTypeName } from '@/devices/quella/plugin/drawings';
import { QUELLA_MODELS } from '@/devices/quella/model/catalogue';
import { qzDrawingId, qzDrawingUrl } from '@/devices/zuno/qz/plugin/drawings';
import { glyphY } from '@/desktop/launcher/DemoPage';
import { DEVICE_DRAWINGS, type DrawingId } from '@/drawings';

const here = dirname(fileURLToPath(import.meta.url));
const svg = (id: string) => readFileSync(join(here, '..', 'drawings', `${id}.svg`), 'utf8');

// id, view box width × height, form (paths: traced count, or marks)
const TABLE: [DrawingId, number, number, 'traced' | 'line' | 'mark', number][] = [
  ['qz-compact', 212.63, 157.76, 'traced', 190],
  ['qz-grand', 244.19, 177.45, 'traced', 271],
  ['vola-k6', 235.76, 173.73, 'mark', 1],
  ['morvik-s2', 281.19, 204.86, 'mark', 1],
  ['kavi-90-3', 236.64, 175.39, 'mark', 2],
  ['quella-a1', 260.96, 196.45, 'line', 0],
  ['quella-a2', 277.93, 206.25, 'line', 0],
  ['quella-a3', 289.25, 212.78, 'line', 0],
  ['quella-a4', 308.48, 223.88, 'line', 0],
  ['quella-a5', 337.19, 240.46, 'line', 0],
  ['quella-a6', 348.5, 246.99, 'line', 0],
  ['quella-a7', 342.99, 243.81, 'line', 0],
  ['quella-a8', 282.03, 208.61, 'line', 0],
  ['quella-a9', 367.59, 258.01, 'line', 0],
];

describe('device drawing files', () => {
  it.each(TABLE)('%s has the fixed form', (id, width, height, form, count) => {
    const text = svg(id);
    const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
    const root = doc.documentElement;
    const { title } = DEVICE_DRAWINGS[id];
    expect(root.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(root.getAttribute('fill')).toBe('currentColor');
    expect(root.getAttribute('aria-label')).toBe(title);
    expect(root.querySelector('title')?.textContent).toBe(title);
    expect(root.hasAttribute('width') || root.hasAttribute('height')).toBe(false);
    const [minX, minY, w, h] = root.getAttribute('viewBox')!.split(' ').map(Number);
    expect([w, h]).toEqual([width, height]);
    // The front bottom corner is the origin, the body above it.
    expect(minX).toBeLessThan(0);
    expect(minY + h).toBeGreaterThan(0);
    expect(minY + h).toBeLessThan(10);
    // At most two decimals anywhere.
    expect(text.match(/\d+\.\d{3,}/)).toBeNull();
    if (form === 'traced') {
      expect(root.querySelectorAll('path')).toHaveLength(count);
      expect(text).not.toContain('stroke');
      return;
    }
    const group = root.querySelector(':scope > g')!;
    expect(group.getAttribute('fill')).toBe('none');
    expect(group.getAttribute('stroke')).toBe('currentColor');
    expect(group.getAttribute('stroke-linecap')).toBe('round');
    expect(group.getAttribute('stroke-linejoin')).toBe('round');
    expect([...group.querySelectorAll('path')].map((p) => p.getAttribute('stroke-width'))).toEqual(['2', '1.1', '0.5']);
    const marks = [...root.querySelectorAll(':scope > g[transform]')];
    expect(marks).toHaveLength(count);
    for (const mark of marks) expect(mark.querySelectorAll('path')).toHaveLength(4);
  });
});

describe('drawings of the models', () => {
  it('maps every model of every family to its drawing, and the rest to none', () => {
    const expected: Partial<Record<DeviceModel, DrawingId>> = {
      [DeviceModel.QZ_COMPACT]: 'qz-compact',
      [DeviceModel.QZ_GRAND]: 'qz-grand',
      [DeviceModel.Dravo_VOLAK6_V40]: 'vola-k6',
      [DeviceModel.Dravo_VOLAK6_V41]: 'vola-k6',
      [DeviceModel.Morvik_S2]: 'morvik-s2',
      [DeviceModel.Zuno_Kavi_90_3]: 'kavi-90-3',
    };
    const models = Object.values(DeviceModel).filter((v): v is DeviceModel => typeof v === 'number');
    for (const model of models) {
      const found = qzDrawingId(model) ?? dravoDrawingId(model) ?? morvikDrawingId(model);
      expect(found, DeviceModel[model]).toBe(expected[model] ?? null);
    }
    expect(qzDrawingUrl(DeviceModel.Dravo_K4TX)).toBeNull();
    expect(qzDrawingUrl(DeviceModel.QZ_GRAND)).toBe(DEVICE_DRAWINGS['qz-grand'].src);
  });

  it('gives each Quella model its drawing and aspect', () => {
    for (const model of QUELLA_MODELS) {
      const id = `quella-${model.id.slice(-2).toLowerCase()}` as DrawingId;
      expect(QUELLA_DRAWINGS[quellaTypeName(model.id)]).toEqual({
        src: DEVICE_DRAWINGS[id].src,
        aspect: DEVICE_DRAWINGS[id].aspect,
      });
    }
  });
});

describe('schematic glyph of a card without drawing', () => {
  it('puts a single item on the centre line and spreads more over the span', () => {
    expect(glyphY(0, 1, 96)).toBe(70);
    expect([0, 1, 2].map((i) => glyphY(i, 3, 96))).toEqual([22, 70, 118]);
    expect([0, 1].map((i) => glyphY(i, 2, 116))).toEqual([12, 128]);
  });
});
