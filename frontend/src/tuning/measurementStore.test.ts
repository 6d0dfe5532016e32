import { describe, expect, it } from 'vitest';
import { Measurement, MeasurementStore } from './measurementStore';

const fr = (magnitude: number[], freq = magnitude.map((_, i) => 100 * (i + 1))) => ({
  frequencyResponse: { freq, magnitude, phase: [] as number[] },
});

describe('measurement store', () => {
  it('a group of three added to an empty store takes ids and colours in order, children hidden', () => {
    const store = new MeasurementStore(() => 1000);
    const { parent, children } = store.addGroup({ name: 'Driver seat', data: fr([]) }, [
      { name: 'a', data: fr([0, 0]) },
      { name: 'b', data: fr([0, 0]) },
      { name: 'c', data: fr([0, 0]) },
    ]);
    expect([parent.id, parent.color]).toEqual([1, '#ff8451']);
    expect(children.map((c) => [c.id, c.color, c.visible, c.parentId])).toEqual([
      [2, '#51b4ff', false, 1],
      [3, '#4caf50', false, 1],
      [4, '#ff5252', false, 1],
    ]);
    expect(parent.config.micMode).toBe('all');
  });

  it('averages power per bin over the children that have it (a short child does not bias the rest)', () => {
    const store = new MeasurementStore();
    const { parent, children } = store.addGroup({ name: 'avg', data: fr([]) }, [
      { name: 'a', data: fr([0, 10, 20]) },
      { name: 'b', data: fr([0, 10]) },
    ]);
    expect(parent.data.frequencyResponse.magnitude.map((v) => Math.round(v * 1000) / 1000)).toEqual([0, 10, 20]);
    store.toggleChildInclusion(children[0].id);
    expect(store.get(parent.id)?.data.frequencyResponse.magnitude).toEqual([0, 10]);
  });

  it('removing the only child removes the group too; removing a parent removes its children', () => {
    const store = new MeasurementStore();
    const g = store.addGroup({ name: 'g', data: fr([]) }, [{ name: 'a', data: fr([1]) }]);
    store.remove(g.children[0].id);
    expect(store.getAll()).toEqual([]);
    const h = store.addGroup({ name: 'h', data: fr([]) }, [
      { name: 'a', data: fr([1]) },
      { name: 'b', data: fr([1]) },
    ]);
    store.remove(h.parent.id);
    expect(store.getAll()).toEqual([]);
  });

  it('queries newest first, and export/import re-creates measurements with new ids', () => {
    let t = 0;
    const store = new MeasurementStore(() => ++t);
    const seen: number[] = [];
    store.subscribe((s) => seen.push(s.length));
    store.add({ name: 'x', data: fr([1]), channel: 2, tags: ['front'] });
    store.add({ name: 'y', data: fr([2]), channel: 2 });
    store.addTag(2, 'front');
    expect(store.query({ channel: 2, tag: 'front' }).map((m) => m.name)).toEqual(['y', 'x']);
    const copy = new MeasurementStore();
    copy.add({ name: 'z', data: fr([0]) });
    const imported = copy.importJSON(store.exportJSON());
    expect(imported.map((m) => [m.id, m.name, m.color])).toEqual([
      [2, 'x', '#51b4ff'],
      [3, 'y', '#4caf50'],
    ]);
    expect(seen).toEqual([1, 2, 2]);
  });

  it('measurements are immutable values', () => {
    const m = new MeasurementStore().add({ name: 'x', data: fr([1, 2]) });
    const n = m.withName('y').withConfig({ a: 1 });
    expect([m.name, n.name, n.config.a, Object.isFrozen(m)]).toEqual(['x', 'y', 1, true]);
    expect(m.groupDelay()).toEqual({ freq: [], delay: [] });
    expect(Measurement.fromJSON(n.toJSON()).name).toBe('y');
  });
});
