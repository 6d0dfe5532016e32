export * from './reportIo';
export * from './hostReportIo';
export * from './webHidReportIo';
export { QuellaTimeoutError } from '@/devices/quella/errors';
