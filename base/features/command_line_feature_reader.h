// Reads feature overrides from "with-feature:NAME" switches.

#ifndef BASE_FEATURES_COMMAND_LINE_FEATURE_READER_H_
#define BASE_FEATURES_COMMAND_LINE_FEATURE_READER_H_

#include <vector>

#include "base/features/feature_reader.h"
#include "base/macros.h"

namespace base {

class CommandLine;

// Each switch "with-feature:NAME" turns NAME on when its value is "on", is
// empty or is not ASCII, and off when its value is "off" (case matters). Any
// other value, or a NAME that is not a valid feature name, is ignored with a
// warning. Switches are read in the command line's order (by name).
class CommandLineFeatureReader : public FeatureReader {
 public:
  // |command_line| is not owned and must outlive the reader.
  explicit CommandLineFeatureReader(const CommandLine* command_line);
  ~CommandLineFeatureReader() override;

  void Read(std::vector<FeatureOverride>* overrides) const override;

 private:
  const CommandLine* command_line_;

  DISALLOW_COPY_AND_ASSIGN(CommandLineFeatureReader);
};

}  // namespace base

#endif  // BASE_FEATURES_COMMAND_LINE_FEATURE_READER_H_
