#pragma once
// The per-user settings profile: integer and string values by section and
// key, kept by QSettings under the organisation "Varnok software" and the
// application's name. Safe to call from any thread.

#include <string>
#include <string_view>

namespace pg {

// The program file's name without its extension ("pagegatherer"). It names
// the settings profile and captions the message boxes.
std::string ApplicationName();

// A stored value that is absent or not an integer reads as def.
int GetProfileInt(std::string_view section, std::string_view key, int def);
bool WriteProfileInt(std::string_view section, std::string_view key, int value);
std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def);
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);

} // namespace pg
