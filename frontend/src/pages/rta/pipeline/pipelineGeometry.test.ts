import { describe, expect, it } from 'vitest';
import {
  boardSize,
  firstOptionPath,
  inputPort,
  nextNodePosition,
  outputPort,
  wireCurve,
  workflowFileName,
} from './pipelineGeometry';
import { channelsText, stageFocusText } from './CompareTable';

const node = (id: string, x: number, y: number, stageId = 'spatial') => ({ id, stageId, x, y });

describe('tuning-flow board geometry', () => {
  it('puts the ports at mid-height and bends wires by max(48, 0.42·Δx)', () => {
    expect(inputPort({ x: 10, y: 20 })).toEqual({ x: 10, y: 60 });
    expect(outputPort({ x: 10, y: 20 })).toEqual({ x: 186, y: 60 });
    expect(wireCurve({ x: 0, y: 0 }, { x: 100, y: 50 }).d).toBe('M 0 0 C 48 0, 52 50, 100 50');
    const long = wireCurve({ x: 0, y: 0 }, { x: 500, y: 0 });
    expect([long.c1.x, long.c2.x]).toEqual([210, 290]);
    expect(wireCurve({ x: 300, y: 0 }, { x: 0, y: 0 }).c1.x).toBe(426); // backwards wires bend by |Δx| too
  });

  it('grows the board past 720 × 420 to the furthest block plus room, and places added blocks', () => {
    expect(boardSize(null)).toEqual({ width: 720, height: 420 });
    expect(boardSize({ start: 'n1', nodes: [node('n1', 900, 500)], edges: [] })).toEqual({
      width: 1156,
      height: 660,
    });
    expect(nextNodePosition(null)).toEqual({ x: 36, y: 72 });
    expect(nextNodePosition({ start: 'n1', nodes: [node('n1', 36, 72), node('n2', 250, 300)], edges: [] })).toEqual({
      x: 464,
      y: 300,
    });
  });

  it('follows first wires from the start, taking both ways out of a loop', () => {
    const graph = {
      start: 'n1',
      nodes: [node('n1', 0, 0), node('n2', 0, 0, 'loop'), node('n3', 0, 0), node('n4', 0, 0), node('n5', 0, 0)],
      edges: [
        { id: 'e1', from: 'n1', to: 'n2' },
        { id: 'e2', from: 'n2', to: 'n1', label: 'rtaSuite.guided.loopAgain' },
        { id: 'e3', from: 'n2', to: 'n3', label: 'rtaSuite.guided.loopLeave' },
        { id: 'e4', from: 'n3', to: 'n4' },
        { id: 'e5', from: 'n3', to: 'n5' },
      ],
    };
    expect([...firstOptionPath(graph)].sort()).toEqual(['n1', 'n2', 'n3', 'n4']);
  });

  it.each([
    ['Front/Rear tune!', 'Front-Rear-tune-.json'],
    ['', 'workflow.json'],
    ['Tür_1.2-b', 'Tür_1.2-b.json'],
    ['x'.repeat(60), `${'x'.repeat(48)}.json`],
  ])('names the export of %j %s', (name, file) => {
    expect(workflowFileName(name)).toBe(file);
  });
});

describe('finished runs compared', () => {
  const snap = (channels: { channelIndex: number; delayMs: number | null; polarityInverted: boolean }[]) => ({
    at: '2026-12-01T10:00:00Z',
    recipeId: 'production',
    stages: [],
    phase: 'complete',
    cursor: null,
    channels: channels.map((c) => ({ ...c, delaySamples: null, hpHz: null, lpHz: null })),
    stageFocus: null,
  });
  it('lists delays with two decimals and ⌀ for inverted polarity, and the StageFocus result', () => {
    const fmt = (v: number) => v.toFixed(2);
    expect(
      channelsText(
        snap([
          { channelIndex: 0, delayMs: 1.234, polarityInverted: false },
          { channelIndex: 2, delayMs: 0, polarityInverted: true },
          { channelIndex: 3, delayMs: null, polarityInverted: false },
        ]),
        fmt,
      ),
    ).toBe('1:1.23ms · 3:0.00ms ⌀');
    expect(channelsText(snap([]), fmt)).toBe('–');
    expect(stageFocusText({ verdict: 'improve', side: 'L', allpass: { freq: 1480.6, q: 0.7 } })).toBe('L 1481 Hz Q0.7');
    expect(stageFocusText({ verdict: 'focused', side: null, allpass: null })).toBe('focused');
    expect(stageFocusText(null)).toBe('–');
  });
});
