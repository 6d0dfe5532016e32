/** What the compact Bluetooth page shows for the A2DP link state and the play state. */

export const A2DP_CONNECTED = 3;

/** STATUS: below Connected by the link, from Connected on by the play state. */
export function btStatusWord(link: number, play: number | null): string {
  if (link < A2DP_CONNECTED) return link === 2 ? 'CONNECTING…' : link === 1 ? 'WAITING' : 'OFF';
  if (play === 1) return 'STREAMING';
  if (play === 2) return 'PAUSED';
  if (play === 3) return 'FFWD';
  if (play === 4) return 'REW';
  return 'PAIRED';
}

const TRACK_STATES = ['STOPPED', 'PLAYING', 'PAUSED', 'SEEK FWD', 'SEEK REW'];
export const trackStateWord = (state: number): string => TRACK_STATES[state] ?? 'STOPPED';

/** Seconds as minutes ":" two-digit seconds. */
export const minSec = (seconds: number): string => {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};
