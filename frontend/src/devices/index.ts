/**
 * The device families as the application composes them: each family's
 * install function registers its plugin. Only the application's composition
 * imports this face; generic folders never reach a family.
 */
export { installDravoFamily } from './dravo/plugin';
export { installMorvikFamily } from './morvik/plugin';
export { installQuellaFamily } from './quella/plugin';
export { installQzFamily } from './zuno/qz/plugin';
