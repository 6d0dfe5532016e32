import { describe, expect, it } from 'vitest';
import { btStatusWord, minSec, trackStateWord } from './btStatus';

describe('compact Bluetooth status word keys', () => {
  it.each([
    { link: 0, play: null, word: 'mobile.common.off' },
    { link: 1, play: 1, word: 'mobile.bt.stateWaiting' },
    { link: 2, play: null, word: 'mobile.bt.stateConnecting' },
    { link: 3, play: 0, word: 'mobile.bt.statePaired' },
    { link: 3, play: 1, word: 'mobile.bt.stateStreaming' },
    { link: 4, play: 2, word: 'mobile.bt.statePaused' },
    { link: 4, play: 3, word: 'mobile.bt.stateFfwd' },
    { link: 5, play: 4, word: 'mobile.bt.stateRew' },
    { link: 3, play: null, word: 'mobile.bt.statePaired' },
  ])('link $link, play $play → $word', ({ link, play, word }) => expect(btStatusWord(link, play)).toBe(word));

  it('track states and times', () => {
    expect([0, 1, 2, 3, 4, 9].map(trackStateWord)).toEqual([
      'mobile.bt.trackStopped',
      'mobile.bt.trackPlaying',
      'mobile.bt.statePaused',
      'mobile.bt.trackSeekFwd',
      'mobile.bt.trackSeekRew',
      'mobile.bt.trackStopped',
    ]);
    expect([0, 59, 61, 754].map(minSec)).toEqual(['0:00', '0:59', '1:01', '12:34']);
  });
});
