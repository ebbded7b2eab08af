// Every key of the settings file, once: its default, the check a value must
// pass, the member of Settings it fills, and how the README explains it. The
// defaults, the settings-file checks, the typed settings, the settings hash
// and the README's settings table are all read off this one table.
#pragma once

#include <span>
#include <string>

#include "convert/model/model.h"

namespace lorvex {

struct Settings;

struct SettingKey {
  const char* key;
  const char* default_json;  // the default as a settings file writes it
  bool (*valid)(const Json& value);
  const char* expected;  // what valid asks for, as the check's message says it
  // Objects whose entries are checked too: the check of one entry's value.
  bool (*valid_entry)(const Json& value);  // null for everything else
  const char* expected_entry;
  // The member from a value that passed the checks.
  void (*read)(const Json& checked, Settings& into);
  // The member back as JSON, as the settings hash sees it.
  Json (*value)(const Settings& from);
  const char* meaning;  // the README's explanation
};

// The keys in the order the defaults list them.
std::span<const SettingKey> setting_keys();

// The defaults as a settings object, in the table's order; never changed:
// every run works on its own copy.
const Config& default_config();

// A connection's target as the settings file gives it: the text itself, or
// the "name" of a record (the older form); null for a record without a name.
const Json& connection_target_value(const Json& target);

// The README's table of the settings: key, default and meaning, one row a key.
std::string settings_markdown_table();

}  // namespace lorvex
