import { describe, expect, it } from 'vitest';
import {
  canRedo,
  canUndo,
  EMPTY_HISTORY,
  entryToUndo,
  moveCursor,
  recordBandEdit,
  recordBulkEdit,
  type BandSnapshot,
} from './history';

const band = (gain: number, freq = 1000): BandSnapshot => ({ gain, freq, q: 1, mode: 'Parametric' });

describe('EQ history', () => {
  it('keeps the newest 200 of 201 edits with the cursor at 200', () => {
    let s = EMPTY_HISTORY;
    for (let i = 0; i < 201; i++) s = recordBandEdit(s, i % 30, band(0, 100 + i), band(1, 100 + i), 'gain', i * 1000);
    expect(s.entries).toHaveLength(200);
    expect(s.cursor).toBe(200);
    expect(s.entries[0]).toMatchObject({ before: band(0, 101) });
  });

  it('drops the redo entry when a new edit follows an undo', () => {
    let s = recordBandEdit(EMPTY_HISTORY, 1, band(0), band(2), 'gain', 0);
    s = recordBandEdit(s, 2, band(0), band(3), 'gain', 5000);
    s = moveCursor(s, s.cursor - 1);
    expect(canRedo(s)).toBe(true);
    s = recordBulkEdit(s, [band(0)], [band(1)], 'reset', 9000);
    expect(canRedo(s)).toBe(false);
    expect(s.entries.map((e) => e.kind)).toEqual(['band', 'bulk']);
  });

  it('merges edits of one band less than 700 ms apart and removes an edit that ends where it began', () => {
    let s = recordBandEdit(EMPTY_HISTORY, 4, band(0), band(1), 'gain', 0);
    s = recordBandEdit(s, 4, band(1), band(2), 'gain', 600);
    expect(s.entries).toHaveLength(1);
    expect(entryToUndo(s)).toMatchObject({ before: band(0), after: band(2), t: 600 });
    s = recordBandEdit(s, 4, band(2), band(0), 'gain', 1200);
    expect(s.entries).toHaveLength(0);
    expect(canUndo(s)).toBe(false);
    s = recordBandEdit(s, 4, band(0), band(1), 'gain', 2000);
    s = recordBandEdit(s, 4, band(1), band(2), 'gain', 2700);
    expect(s.entries).toHaveLength(2);
    expect(recordBandEdit(s, 4, band(2), band(2), 'gain', 2800)).toBe(s);
  });
});
