/** Keeps the web view's find bar closed: Ctrl/Cmd+F (without Alt) is swallowed before anything sees it. */
export function isFindShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && (event.key === 'f' || event.key === 'F');
}

export function installFindBlock(target: Window = window): () => void {
  const handler = (event: KeyboardEvent) => {
    if (!isFindShortcut(event)) return;
    event.preventDefault();
    event.stopPropagation();
  };
  target.addEventListener('keydown', handler, true);
  return () => target.removeEventListener('keydown', handler, true);
}
