// Reading the checked settings JSON into typed settings.

#include "convert/model/settings.h"

#include "convert/model/settings_table.h"

namespace lorvex {

Settings::Settings() : Settings(default_settings()) {}

const Settings& default_settings() {
  static const Settings defaults = read_settings(default_config());
  return defaults;
}

Settings read_settings(const Config& checked) {
  Settings s{Settings::Unread{}};
  for (const SettingKey& k : setting_keys()) k.read(checked.at(k.key), s);
  return s;
}

}  // namespace lorvex
