// Localised texts of the application, looked up by key in a strings table
// ("Security" is the application's table). A key missing from the table
// answers with the key itself.
#pragma once

#include <string>

namespace velk {

std::string localizedString(const std::string& key, const std::string& table = "Security");

}  // namespace velk
