/**
 * The compact pages of each area, gathered for the route table: every area's
 * module (compact/pages/<area>/) exports its page components and they are
 * listed here under their route names (see `CompactPageSet`).
 */
import type { CompactPageSet } from '@/compact/routes/pageSet';

export const compactPages: CompactPageSet = {};
