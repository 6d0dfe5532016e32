import { describe, expect, it } from 'vitest';
import { driver, newRun } from '@/measurement/spine/runFixtures';
import { createDraftEditor } from './draftEditor';

type Obj = Record<string, unknown>;

const SPEAKERS = [
  { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer FL' },
  { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer FR' },
  { channelIndex: 2, speakerType: 'TweeterFL', label: 'Tweeter FL' },
  { channelIndex: 6, speakerType: 'SubFront', label: 'Sub front' },
  { channelIndex: 7, speakerType: 'SubRear', label: 'Sub rear' },
];

describe('guided draft editor', () => {
  const setup = () => {
    const d = driver(newRun());
    const errors: (string | null)[] = [];
    const editor = createDraftEditor({
      run: () => d.run,
      send: (type, payload) => d.send(type, payload),
      speakers: () => SPEAKERS,
      setError: (key) => void errors.push(key),
    });
    const ids = () => d.run.requiredChannels.map((c) => [c.id, c.channelIndexes]);
    return { d, editor, errors, ids };
  };

  it('keeps a speaker beside the subwoofers selected and recomputes the required channels', () => {
    const { d, editor, errors, ids } = setup();
    editor.updateSpeakerSelection(SPEAKERS[2], false);
    expect(d.run.draft.selectedChannelIndexes).toEqual([0, 1, 6, 7]);
    expect(ids()).toEqual([
      ['out-1', [0]],
      ['out-2', [1]],
      ['out-7', [6]],
      ['out-8', [7]],
    ]);
    editor.updateSpeakerSelection(SPEAKERS[0], false);
    const before = d.run;
    expect(editor.updateSpeakerSelection(SPEAKERS[1], false)).toBeNull();
    expect(d.run).toBe(before);
    expect(errors).toEqual([null, null, 'rtaSuite.guided.error.subNeedsReference']);
  });

  it('measures front and rear subwoofers as one group when the mono grouping is on, and off again', () => {
    const { d, editor, ids } = setup();
    editor.updateSubGrouping('SubFront+SubRear', true);
    expect(d.run.draft.groupedSubTypes).toEqual(['subfront+subrear']);
    expect((d.run.draft.workshop as Obj).monoSubFrontRear).toBe(true);
    expect(ids()).toContainEqual(['out-7', [6, 7]]);
    expect(ids()).toHaveLength(4);
    editor.updateWorkshop({ monoSubFrontRear: false });
    expect(d.run.draft.groupedSubTypes).toEqual([]);
    expect(ids()).toEqual(
      expect.arrayContaining([
        ['out-7', [6]],
        ['out-8', [7]],
      ]),
    );
    expect(ids()).toHaveLength(5);
  });

  it('gives the size to every output of the group, the under-seat mounting once, and edits live fields in place', () => {
    const { d, editor } = setup();
    editor.updateGroupDriverSize(SPEAKERS[0], 'underseat-bmw-mb');
    expect(d.run.draft.driverSizesByChannel).toEqual({ 0: 'underseat-bmw-mb', 1: 'underseat-bmw-mb' });
    expect(d.run.draft.mountingByRole).toEqual({ woofer: 'underseat' });
    editor.updateGroupMounting(SPEAKERS[2], 'a-pillar');
    editor.updateGroupDriverSize(SPEAKERS[2], '25mm');
    expect(d.run.draft.driverSizesByChannel).toMatchObject({ 2: '25mm', 0: 'underseat-bmw-mb' });
    expect(d.run.draft.mountingByRole).toEqual({ woofer: 'underseat', tweeter: 'a-pillar' });
    const generation = d.run.generation;
    const crossover = d.run.draft.crossover as Obj;
    editor.updateCrossover({ minHz: 40 });
    editor.updateWorkshop({ subTimingLast: false });
    expect(d.run.draft.crossover).toEqual({ ...crossover, minHz: 40 });
    expect(d.run.draft.workshop).toMatchObject({ subTimingLast: false, preferDeepMidrange: true });
    expect([d.run.phase, d.run.generation]).toEqual(['draft', generation]);
  });
});
