/** The interface's version, shown in Settings and sent with feedback. */
export const APP_VERSION = '1.1.2';
