/** The QZ app menu's entry of the chain view, shown while a chain of at least two DSPs is connected. */
import { createElement } from 'react';
import { Link2 } from 'lucide-react';
import type { SidebarEntry } from '@/desktop';
import { hasChain, useEndpoints } from '@/devices/zuno/qz/pages/chain/chainModel';

export const CHAIN_MENU_TYPE = 'chain';

export const CHAIN_MENU_ENTRY: SidebarEntry = {
  kind: 'specialty',
  type: CHAIN_MENU_TYPE,
  labelKey: 'app.qzChain.menu',
  pane: { icon: createElement(Link2, { 'aria-hidden': true }) },
};

/** Whether the menu offers the chain view. */
export function useChainMenu(): boolean {
  return hasChain(useEndpoints());
}
