/** The text keys the compact Bluetooth page shows for the A2DP link state and the play state. */

export const A2DP_CONNECTED = 3;

/** STATUS: below Connected by the link, from Connected on by the play state. */
export function btStatusWord(link: number, play: number | null): string {
  if (link < A2DP_CONNECTED)
    return link === 2 ? 'mobile.bt.stateConnecting' : link === 1 ? 'mobile.bt.stateWaiting' : 'mobile.common.off';
  if (play === 1) return 'mobile.bt.stateStreaming';
  if (play === 2) return 'mobile.bt.statePaused';
  if (play === 3) return 'mobile.bt.stateFfwd';
  if (play === 4) return 'mobile.bt.stateRew';
  return 'mobile.bt.statePaired';
}

const TRACK_STATES = [
  'mobile.bt.trackStopped',
  'mobile.bt.trackPlaying',
  'mobile.bt.statePaused',
  'mobile.bt.trackSeekFwd',
  'mobile.bt.trackSeekRew',
];
export const trackStateWord = (state: number): string => TRACK_STATES[state] ?? 'mobile.bt.trackStopped';

/** Seconds as minutes ":" two-digit seconds. */
export const minSec = (seconds: number): string => {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};
