/**
 * The device families of this build. Loading this module registers each
 * family's plugin with the shell; it is the only place that names them.
 */
import '@/devices/zuno/qz/plugin';
import '@/devices/dravo/plugin';
import '@/devices/quella/plugin';
import '@/devices/morvik/plugin';
