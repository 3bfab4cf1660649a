/*
 * Turns the matching switches of a parsed command line into overrides, in one pass. A switch must
 * pass three checks in turn, on its prefix, name and value; failing one drops that switch alone
 * and the pass goes on. Overrides are appended, so what the caller's list already holds stays in
 * front.
 */
#include "base/features/command_line_feature_reader.h"

#include <string>

#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/json/string_escape.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

CommandLineFeatureReader::CommandLineFeatureReader(
    const CommandLine* command_line)
    : command_line_(command_line) {}

CommandLineFeatureReader::~CommandLineFeatureReader() {}

void CommandLineFeatureReader::Read(
    std::vector<FeatureOverride>* overrides) const {
  const StringPiece prefix(kFeatureSwitchPrefix);
  for (const auto& entry : command_line_->GetSwitches()) {
    const std::string& switch_name = entry.first;
    if (!StartsWith(switch_name, prefix, CompareCase::SENSITIVE))
      continue;

    // "with-feature:x" leaves "x"; a bare "with-feature:" leaves an empty name, which the next
    // check refuses.
    const std::string name = switch_name.substr(prefix.size());
    if (!IsValidFeatureName(name)) {
      std::string quoted;
      EscapeJSONString(switch_name, true, &quoted);
      // The name failed the check and may hold quotes or control characters, so it is logged
      // escaped.
      LOG(WARNING) << "Ignoring switch " << quoted
                   << ": not a valid feature name";
      continue;
    }

    // A value that is not ASCII reads as empty, which turns the feature on
    // like a switch given without a value.
    const std::string value =
        IsStringASCII(entry.second) ? UTF16ToASCII(entry.second) : "";
    if (!value.empty() && value != "on" && value != "off") {
      LOG(WARNING) << switch_name << " has unhandled value: \"" << value
                   << "\" did you mean \"on\" or \"off\"? Using default "
                      "setting.";
      continue;
    }
    // Only "on", "off" and the empty value get here, so anything but "off" means on.
    overrides->push_back(FeatureOverride{name, value != "off"});
  }
}

}  // namespace base
