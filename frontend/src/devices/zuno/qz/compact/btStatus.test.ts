import { describe, expect, it } from 'vitest';
import { btStatusWord, minSec, trackStateWord } from './btStatus';

describe('compact Bluetooth status words', () => {
  it.each([
    { link: 0, play: null, word: 'OFF' },
    { link: 1, play: 1, word: 'WAITING' },
    { link: 2, play: null, word: 'CONNECTING…' },
    { link: 3, play: 0, word: 'PAIRED' },
    { link: 3, play: 1, word: 'STREAMING' },
    { link: 4, play: 2, word: 'PAUSED' },
    { link: 4, play: 3, word: 'FFWD' },
    { link: 5, play: 4, word: 'REW' },
    { link: 3, play: null, word: 'PAIRED' },
  ])('link $link, play $play → $word', ({ link, play, word }) => expect(btStatusWord(link, play)).toBe(word));

  it('track states and times', () => {
    expect([0, 1, 2, 3, 4, 9].map(trackStateWord)).toEqual([
      'STOPPED',
      'PLAYING',
      'PAUSED',
      'SEEK FWD',
      'SEEK REW',
      'STOPPED',
    ]);
    expect([0, 59, 61, 754].map(minSec)).toEqual(['0:00', '0:59', '1:01', '12:34']);
  });
});
