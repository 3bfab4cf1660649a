#ifndef BASE_VLOG_H_
#define BASE_VLOG_H_

#include <string>
#include <vector>

#include "base/macros.h"
#include "base/strings/string_piece.h"

namespace logging {

// The verbose rules of the process: which VLOG levels each source file
// writes. Built from the values of the switches "v" (a global level) and
// "vmodule" (comma-separated "pattern=level" pairs, first match wins).
//
// A pattern without a path separator is matched against the module name of
// the file (its base name without extension and without a trailing "-inl");
// one with "/" or "\" against the whole path. "*" matches any run of
// characters, "?" one character, and "/" and "\" match each other.
//
//   --v=1 --vmodule=settings=2,*/installer/*=1
class VlogInfo {
 public:
  // |min_log_level| is the process's minimum severity, which doubles as the
  // global verbose level (level n is severity -n); a readable "v" value is
  // stored there, and it must outlive this object. Values that are not pure
  // ASCII count as empty.
  VlogInfo(const std::string& v_switch,
           const std::string& vmodule_switch,
           int* min_log_level);
  ~VlogInfo();

  // The verbose level for the source file |file|.
  int GetVlogLevel(base::StringPiece file) const;

 private:
  struct VmodulePattern {
    enum MatchTarget { MATCH_MODULE = 0, MATCH_FILE = 1 };

    explicit VmodulePattern(const std::string& pattern);

    std::string pattern;
    int vlog_level;
    MatchTarget match_target;
  };

  void SetMaxVlogLevel(int level);
  int GetMaxVlogLevel() const;

  std::vector<VmodulePattern> vmodule_levels_;
  int* min_log_level_;

  DISALLOW_COPY_AND_ASSIGN(VlogInfo);
};

// Whether all of |text| matches |vlog_pattern|: case-sensitive, "?" is one
// character, "*" any run (also empty), "/" and "\" match either separator.
bool MatchVlogPattern(base::StringPiece text, base::StringPiece vlog_pattern);

}  // namespace logging

#endif  // BASE_VLOG_H_
