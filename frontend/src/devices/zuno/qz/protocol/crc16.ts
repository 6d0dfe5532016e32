/** The QZ frame, backup file and firmware transfer share one CRC-16/XMODEM routine. */
export { crc16Xmodem } from '@/firmware/crc16';
