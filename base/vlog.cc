#include "base/vlog.h"

#include <limits.h>
#include <stdint.h>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"

namespace logging {

namespace {

// The module name of a source path: the base name without its extension and
// without a trailing "-inl", so "a/foo.cc", "a/foo.h" and "a/foo-inl.h" are
// all "foo".
base::StringPiece GetModule(base::StringPiece file) {
  base::StringPiece module = file;
  size_t last_slash = module.find_last_of("\\/");
  if (last_slash != base::StringPiece::npos)
    module.remove_prefix(last_slash + 1);
  size_t extension_start = module.rfind('.');
  if (extension_start != base::StringPiece::npos)
    module = module.substr(0, extension_start);
  static const char kInlSuffix[] = "-inl";
  if (module.ends_with(kInlSuffix))
    module.remove_suffix(sizeof(kInlSuffix) - 1);
  return module;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool CharMatches(char pattern_char, char text_char) {
  if (pattern_char == '?')
    return true;
  if (IsSeparator(pattern_char))
    return IsSeparator(text_char);
  return pattern_char == text_char;
}

}  // namespace

VlogInfo::VmodulePattern::VmodulePattern(const std::string& pattern)
    : pattern(pattern),
      vlog_level(0),
      match_target(pattern.find_first_of("\\/") != std::string::npos
                       ? MATCH_FILE
                       : MATCH_MODULE) {}

VlogInfo::VlogInfo(const std::string& v_switch,
                   const std::string& vmodule_switch,
                   int* min_log_level)
    : min_log_level_(min_log_level) {
  DCHECK(min_log_level);
  // Values that are not pure ASCII are ignored as a whole.
  const std::string& v =
      base::IsStringASCII(v_switch) ? v_switch : base::EmptyString();
  const std::string& vmodule = base::IsStringASCII(vmodule_switch)
                                   ? vmodule_switch
                                   : base::EmptyString();

  int vlog_level = 0;
  if (!v.empty()) {
    if (base::StringToInt(v, &vlog_level))
      SetMaxVlogLevel(vlog_level);
    else
      DLOG(WARNING) << "Could not parse v switch \"" << v << "\"";
  }

  base::StringPairs kv_pairs;
  if (!base::SplitStringIntoKeyValuePairs(vmodule, &kv_pairs))
    DLOG(WARNING) << "Could not fully parse vmodule switch \"" << vmodule
                  << "\"";
  for (const auto& pair : kv_pairs) {
    VmodulePattern pattern(pair.first);
    // An unreadable level keeps what was read before the first bad
    // character.
    if (!base::StringToInt(pair.second, &pattern.vlog_level)) {
      DLOG(WARNING) << "Parsed vlog level for \"" << pair.first << "="
                    << pair.second << "\" as " << pattern.vlog_level;
    }
    vmodule_levels_.push_back(pattern);
  }
}

VlogInfo::~VlogInfo() {}

int VlogInfo::GetVlogLevel(base::StringPiece file) const {
  if (!vmodule_levels_.empty()) {
    base::StringPiece module = GetModule(file);
    for (const VmodulePattern& it : vmodule_levels_) {
      base::StringPiece target =
          it.match_target == VmodulePattern::MATCH_FILE ? file : module;
      if (MatchVlogPattern(target, it.pattern))
        return it.vlog_level;
    }
  }
  return GetMaxVlogLevel();
}

void VlogInfo::SetMaxVlogLevel(int level) {
  // Level n is severity -n. A negative level would raise the minimum
  // severity, but never above FATAL: FATAL lines must always be written.
  int64_t severity = -static_cast<int64_t>(level);
  *min_log_level_ =
      severity > LOG_FATAL ? LOG_FATAL : static_cast<int>(severity);
}

int VlogInfo::GetMaxVlogLevel() const {
  int severity = *min_log_level_;
  return severity == INT_MIN ? INT_MAX : -severity;
}

bool MatchVlogPattern(base::StringPiece text, base::StringPiece vlog_pattern) {
  // Greedy matching that remembers the last '*': on a mismatch the star
  // takes one more character and matching resumes after it. This gives the
  // same answers as full backtracking in time linear in each restart.
  size_t t = 0;
  size_t p = 0;
  size_t star = base::StringPiece::npos;
  size_t star_text = 0;
  while (t < text.size()) {
    if (p < vlog_pattern.size() && vlog_pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < vlog_pattern.size() &&
               CharMatches(vlog_pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != base::StringPiece::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < vlog_pattern.size() && vlog_pattern[p] == '*')
    ++p;
  return p == vlog_pattern.size();
}

}  // namespace logging
