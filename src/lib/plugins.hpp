#pragma once

// The framework plugins the program registers, in this order: single
// instance, start with the OS ("--background"), updater, process, key-value
// store, notification, URL opener, HTTP. Each returns a framework::Plugin;
// a feature's owner fills the plugin's init and commands in plugins.cpp (or
// returns its own module's plugin from there). Page-callable commands go in
// Plugin::commands under their short name ("fetch" for "plugin:http|fetch").

#include <string>
#include <vector>

#include "framework/app.hpp"

namespace quillora::lib::plugins {

framework::Plugin single_instance();
framework::Plugin autostart(std::vector<std::string> launch_args);
framework::Plugin updater();
framework::Plugin process();
framework::Plugin store();
framework::Plugin notification();
framework::Plugin opener();
framework::Plugin http();

}  // namespace quillora::lib::plugins
