export { HelpButton, type HelpButtonProps } from './HelpButton';
export { recordFor, HELP_RECORDS } from './records';
export { pairText, WriteCategory, type HelpRecord, type TextPair } from './model';
