/**
 * The page head's auto-hide: it folds away when the body scrolls down and
 * comes back when it scrolls up. Within 16 px of the top it always shows;
 * it hides once the position passes the anchor by 10 px going down and shows
 * again 6 px above the anchor; otherwise the anchor follows the position.
 * Hiding needs more than 24 px of overflow beyond the bar's height.
 */
export const TOP_ZONE_PX = 16;
export const HIDE_AFTER_PX = 10;
export const SHOW_AFTER_PX = 6;
export const MIN_OVERFLOW_PX = 24;
export const SETTLE_MS = 260;

export interface AutoHideState {
  hidden: boolean;
  anchor: number;
}

export interface ScrollFacts {
  position: number;
  /** scrollHeight − clientHeight of the body. */
  overflow: number;
  barHeight: number;
}

export function autoHideStep(state: AutoHideState, facts: ScrollFacts): AutoHideState {
  const { position, overflow, barHeight } = facts;
  if (position <= TOP_ZONE_PX) return { hidden: false, anchor: position };
  const room = overflow + (state.hidden ? barHeight : 0);
  const mayHide = room - barHeight > MIN_OVERFLOW_PX;
  if (!state.hidden) {
    if (mayHide && position > state.anchor + HIDE_AFTER_PX) return { hidden: true, anchor: position };
    return { hidden: false, anchor: Math.min(state.anchor, position) };
  }
  if (position < state.anchor - SHOW_AFTER_PX) return { hidden: false, anchor: position };
  return { hidden: true, anchor: Math.max(state.anchor, position) };
}
