// Every program command the bridge may invoke. The host writes its own list at
// build time; a test compares the two, so a command added on one side only is
// caught before it reaches a user. Window and HTTP operations ("plugin:…") are
// the framework's, not the program's, and are not listed here.

export const HOST_COMMANDS = [
  'notify',
  'read_workspace',
  'write_workspace',
  'read_snapshot',
  'write_snapshot',
  'read_auth',
  'write_auth',
  'read_secret_setting',
  'write_secret_setting',
  'read_cloud_server',
  'check_cloud_server',
  'set_cloud_server',
  'save_attachment',
  'read_attachment',
  'remove_attachment',
  'list_attachments',
  'purge_attachments',
  'set_reminders',
  'speech_start',
  'speech_stop',
  'speech_cancel',
  'open_speech_settings',
  'start_oauth_loopback',
  'cancel_oauth_loopback',
  'apple_reauthorize',
  'ota_available',
  'ota_check',
  'ota_install',
  'finish_close',
  'open_external',
  'set_tray_labels',
  'set_menu_labels',
  'set_window_buttons',
  'get_autostart',
  'set_autostart',
  'get_desktop_widget',
  'set_desktop_widget',
  'read_desktop_widget',
  'publish_desktop_widget',
  'desktop_widget_action',
] as const;

export type HostCommand = (typeof HOST_COMMANDS)[number];
