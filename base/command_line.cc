#include "base/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

typedef CommandLine::StringType StringType;

const CommandLine::CharType kSwitchTerminator[] = L"--";
const CommandLine::CharType kSwitchValueSeparator[] = L"=";

// Tried in this order, so that "--x" has the prefix "--", not "-".
const CommandLine::CharType* const kSwitchPrefixes[] = {L"--", L"-", L"/"};

// Characters that CommandLineToArgvW splits at or interprets. Tab splits
// arguments just as space does.
const CommandLine::CharType kQuotableCharacters[] = L" \t\\\"";
const CommandLine::CharType kQuotableCharactersWithPlaceholders[] = L" \t\\\"%";

CommandLine* g_current_process_command_line = nullptr;

// Length of the switch prefix that |text| begins with; 0 when none.
size_t GetSwitchPrefixLength(StringPiece16 text) {
  for (const CommandLine::CharType* prefix : kSwitchPrefixes) {
    StringPiece16 prefix_piece(prefix);
    if (text.starts_with(prefix_piece))
      return prefix_piece.length();
  }
  return 0;
}

// Splits |text| into the switch (prefix included) and its value. False when
// |text| is no switch: it lacks a prefix or is a bare prefix.
bool IsSwitch(const StringType& text,
              StringType* switch_string,
              StringType* switch_value) {
  switch_string->clear();
  switch_value->clear();
  const size_t prefix_length = GetSwitchPrefixLength(text);
  if (prefix_length == 0 || prefix_length == text.length())
    return false;

  // Later "=" belong to the value.
  const size_t equals_position = text.find(kSwitchValueSeparator);
  *switch_string = text.substr(0, equals_position);
  if (equals_position != StringType::npos)
    *switch_value = text.substr(equals_position + 1);
  return true;
}

StringType CutAtNul(const StringType& text) {
  return text.substr(0, text.find(L'\0'));
}

bool NeedsQuoting(const StringType& text, bool quote_placeholders) {
  return text.find_first_of(quote_placeholders
                                ? kQuotableCharactersWithPlaceholders
                                : kQuotableCharacters) != StringType::npos;
}

// Quotes |arg| so that CommandLineToArgvW gives it back unchanged as one
// argument.
StringType QuoteForCommandLineToArgvW(const StringType& arg,
                                      bool quote_placeholders) {
  // An empty argument must still be an argument for the receiver.
  if (arg.empty())
    return L"\"\"";
  if (!NeedsQuoting(arg, quote_placeholders))
    return arg;

  StringType out(1, L'"');
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] == L'\\') {
      // Backslashes are literal unless they precede a double quote (here
      // also the closing one); there each one is written twice.
      const size_t start = i;
      size_t end = start + 1;
      while (end < arg.size() && arg[end] == L'\\')
        ++end;
      size_t backslash_count = end - start;
      if (end == arg.size() || arg[end] == L'"')
        backslash_count *= 2;
      out.append(backslash_count, L'\\');
      i = end - 1;
    } else if (arg[i] == L'"') {
      out.append(L"\\\"");
    } else {
      out.push_back(arg[i]);
    }
  }
  out.push_back(L'"');
  return out;
}

// CommandLineToArgvW reads the program differently from the arguments: up to
// the next double quote, with no backslash escapes. So the program is only
// wrapped in quotes; a double quote (which no Windows file name holds) is
// left out, as it could not be written without ending the program early.
StringType QuoteProgram(const StringType& program, bool quote_placeholders) {
  StringType text;
  text.reserve(program.size());
  for (CommandLine::CharType c : program) {
    if (c != L'"')
      text.push_back(c);
  }
  // An empty program is still written, as "": left out, the line would
  // start with the first switch, which a child would then read as its
  // program, by rules under which a quoted value can end it early and turn
  // the rest of the value into switches of its own.
  if (text.empty())
    return L"\"\"";
  if (!NeedsQuoting(text, quote_placeholders))
    return text;
  return L"\"" + text + L"\"";
}

// Whether a child parsing |arg| among the switches would take it for a
// switch or for the switch terminator; it trims the text first.
bool ReadsAsSwitchOrTerminator(const StringType& arg) {
  StringType trimmed;
  TrimWhitespace(arg, TRIM_ALL, &trimmed);
  StringType switch_string;
  StringType switch_value;
  return trimmed == kSwitchTerminator ||
         IsSwitch(trimmed, &switch_string, &switch_value);
}

}  // namespace

CommandLine::CommandLine(NoProgram no_program) : argv_(1), begin_args_(1) {}

CommandLine::CommandLine(const FilePath& program) : argv_(1), begin_args_(1) {
  SetProgram(program);
}

CommandLine::CommandLine(int argc, const CharType* const* argv)
    : argv_(1), begin_args_(1) {
  InitFromArgv(argc, argv);
}

CommandLine::CommandLine(const StringVector& argv) : argv_(1), begin_args_(1) {
  InitFromArgv(argv);
}

CommandLine::CommandLine(const CommandLine& other)
    : argv_(other.argv_),
      switches_(other.switches_),
      begin_args_(other.begin_args_) {
  ResetStringPieces();
}

CommandLine& CommandLine::operator=(const CommandLine& other) {
  if (this == &other)
    return *this;
  argv_ = other.argv_;
  switches_ = other.switches_;
  begin_args_ = other.begin_args_;
  ResetStringPieces();
  return *this;
}

CommandLine::~CommandLine() = default;

// static
bool CommandLine::Init() {
  if (g_current_process_command_line)
    return false;
  // Never freed: other code may read it until the process ends.
  g_current_process_command_line = new CommandLine(NO_PROGRAM);
  g_current_process_command_line->ParseFromString(::GetCommandLineW());
  return true;
}

// static
CommandLine* CommandLine::ForCurrentProcess() {
  return g_current_process_command_line;
}

// static
CommandLine CommandLine::FromString(const StringType& command_line) {
  CommandLine cmd(NO_PROGRAM);
  cmd.ParseFromString(command_line);
  return cmd;
}

void CommandLine::ParseFromString(const StringType& command_line) {
  // CommandLineToArgvW stops at a NUL anyway; cutting first also keeps a
  // text like "\0x" from reaching it empty, which would make it answer
  // with the path of the running program.
  StringType text;
  TrimWhitespace(CutAtNul(command_line), TRIM_ALL, &text);
  if (text.empty())
    return;

  int num_args = 0;
  wchar_t** args = ::CommandLineToArgvW(text.c_str(), &num_args);
  DLOG_IF(WARNING, !args) << "CommandLineToArgvW failed: " << ::GetLastError();
  StringVector argv;
  if (args) {
    for (int i = 0; i < num_args; ++i)
      argv.push_back(args[i] ? StringType(args[i]) : StringType());
    ::LocalFree(args);
  }
  InitFromArgv(argv);
}

void CommandLine::InitFromArgv(int argc, const CharType* const* argv) {
  StringVector new_argv;
  if (argv) {
    for (int i = 0; i < argc; ++i)
      new_argv.push_back(argv[i] ? StringType(argv[i]) : StringType());
  }
  InitFromArgv(new_argv);
}

void CommandLine::InitFromArgv(const StringVector& argv) {
  // |argv| may be this object's own argv().
  const StringVector new_argv = argv;
  argv_ = StringVector(1);
  switches_.clear();
  switches_by_stringpiece_.clear();
  begin_args_ = 1;
  SetProgram(new_argv.empty() ? FilePath() : FilePath(new_argv[0]));
  AppendSwitchesAndArguments(new_argv);
}

StringType CommandLine::GetCommandLineString(bool quote_placeholders) const {
  StringType string = QuoteProgram(argv_[0], quote_placeholders);
  const StringType params = GetArgumentsStringInternal(quote_placeholders);
  if (!params.empty()) {
    string.push_back(L' ');
    string.append(params);
  }
  return string;
}

StringType CommandLine::GetArgumentsStringInternal(
    bool quote_placeholders) const {
  StringType params;
  auto append = [&params](const StringType& text) {
    if (!params.empty())
      params.push_back(L' ');
    params.append(text);
  };

  for (size_t i = 1; i < begin_args_; ++i) {
    const StringType& arg = argv_[i];
    StringType switch_string;
    StringType switch_value;
    if (IsSwitch(arg, &switch_string, &switch_value) &&
        !NeedsQuoting(switch_string, quote_placeholders)) {
      // The usual case: only the value is quoted.
      if (!switch_value.empty()) {
        switch_string.append(kSwitchValueSeparator);
        switch_string.append(
            QuoteForCommandLineToArgvW(switch_value, quote_placeholders));
      }
      append(switch_string);
    } else {
      // A switch whose name needs quotes: quoting it whole keeps it from
      // turning into several tokens.
      append(QuoteForCommandLineToArgvW(arg, quote_placeholders));
    }
  }

  // Loose arguments must stay arguments for the child: "--" goes before
  // the first one that it would read as a switch. The first "--" among
  // them is the terminator already (see GetArgs()); it is written in its
  // place unless an earlier argument needed one, and never as an argument.
  bool terminator_written = false;
  bool terminator_seen = false;
  for (size_t i = begin_args_; i < argv_.size(); ++i) {
    const StringType& arg = argv_[i];
    if (!terminator_seen && arg == kSwitchTerminator) {
      terminator_seen = true;
      if (!terminator_written)
        append(kSwitchTerminator);
      terminator_written = true;
      continue;
    }
    if (!terminator_written && ReadsAsSwitchOrTerminator(arg)) {
      append(kSwitchTerminator);
      terminator_written = true;
    }
    append(QuoteForCommandLineToArgvW(arg, quote_placeholders));
  }
  return params;
}

FilePath CommandLine::GetProgram() const {
  return FilePath(argv_[0]);
}

void CommandLine::SetProgram(const FilePath& program) {
  TrimWhitespace(program.value(), TRIM_ALL, &argv_[0]);
}

bool CommandLine::HasSwitch(const StringPiece& switch_string) const {
  return switches_by_stringpiece_.find(switch_string) !=
         switches_by_stringpiece_.end();
}

StringType CommandLine::GetSwitchValueNative(
    const StringPiece& switch_string) const {
  auto result = switches_by_stringpiece_.find(switch_string);
  return result == switches_by_stringpiece_.end() ? StringType()
                                                  : *result->second;
}

std::string CommandLine::GetSwitchValueASCII(
    const StringPiece& switch_string) const {
  const StringType value = GetSwitchValueNative(switch_string);
  if (!IsStringASCII(value))
    return std::string();
  return UTF16ToASCII(value);
}

FilePath CommandLine::GetSwitchValuePath(
    const StringPiece& switch_string) const {
  return FilePath(GetSwitchValueNative(switch_string));
}

CommandLine::StringVector CommandLine::GetArgs() const {
  StringVector args(argv_.begin() + begin_args_, argv_.end());
  // The first "--" only ends the switches; it is no argument of its own.
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it == kSwitchTerminator) {
      args.erase(it);
      break;
    }
  }
  return args;
}

void CommandLine::AppendSwitchNative(const std::string& switch_string,
                                     const StringType& value) {
  const std::string name =
      ToLowerASCII(switch_string.substr(0, switch_string.find('\0')));
  const StringType switch_value = CutAtNul(value);
  const size_t prefix_length = GetSwitchPrefixLength(UTF8ToWide(name));
  const std::string key = name.substr(prefix_length);
  // A child would read such a name as other switches or as a name and a
  // value: refuse it rather than let text smuggle switches into its line.
  for (char16 c : UTF8ToWide(key)) {
    if (IsUnicodeWhitespace(c) || c == L'"' || c == L'=') {
      LOG(WARNING) << "Ignoring a switch whose name holds white space, '\"' "
                      "or '='";
      return;
    }
  }

  StringType combined_switch_string = UTF8ToWide(name);
  if (prefix_length == 0)
    combined_switch_string.insert(0, kSwitchPrefixes[0]);
  if (!switch_value.empty()) {
    combined_switch_string.append(kSwitchValueSeparator);
    combined_switch_string.append(switch_value);
  }
  // A bare prefix would be read back as an argument or, as "--", end the
  // switches that follow it.
  if (GetSwitchPrefixLength(combined_switch_string) ==
      combined_switch_string.length()) {
    DLOG(WARNING) << "Ignoring a switch without a name";
    return;
  }

  auto insertion = switches_.insert(std::make_pair(key, switch_value));
  if (!insertion.second)
    insertion.first->second = switch_value;
  switches_by_stringpiece_[insertion.first->first] = &insertion.first->second;

  argv_.insert(argv_.begin() + begin_args_, combined_switch_string);
  ++begin_args_;
}

void CommandLine::AppendSwitch(const std::string& switch_string) {
  AppendSwitchNative(switch_string, StringType());
}

void CommandLine::AppendSwitchPath(const std::string& switch_string,
                                   const FilePath& path) {
  AppendSwitchNative(switch_string, path.value());
}

void CommandLine::AppendSwitchASCII(const std::string& switch_string,
                                    const std::string& value) {
  StringType wide_value;
  wide_value.reserve(value.size());
  for (char c : value)
    wide_value.push_back(static_cast<unsigned char>(c));
  AppendSwitchNative(switch_string, wide_value);
}

void CommandLine::CopySwitchesFrom(const CommandLine& source,
                                   const char* const switches[],
                                   size_t count) {
  if (!switches)
    return;
  for (size_t i = 0; i < count; ++i) {
    if (switches[i] && source.HasSwitch(switches[i]))
      AppendSwitchNative(switches[i], source.GetSwitchValueNative(switches[i]));
  }
}

void CommandLine::AppendArg(const std::string& value) {
  AppendArgNative(UTF8ToWide(value));
}

void CommandLine::AppendArgNative(const StringType& value) {
  argv_.push_back(CutAtNul(value));
}

void CommandLine::AppendArgPath(const FilePath& value) {
  AppendArgNative(value.value());
}

void CommandLine::AppendArguments(const CommandLine& other,
                                  bool include_program) {
  // Copy first: |other| may be this object.
  const StringVector other_argv = other.argv_;
  if (include_program)
    SetProgram(FilePath(other_argv[0]));
  AppendSwitchesAndArguments(other_argv);
}

void CommandLine::AppendSwitchesAndArguments(const StringVector& argv) {
  bool parse_switches = true;
  for (size_t i = 1; i < argv.size(); ++i) {
    StringType arg;
    TrimWhitespace(CutAtNul(argv[i]), TRIM_ALL, &arg);
    if (arg.empty())
      continue;
    parse_switches &= arg != kSwitchTerminator;

    StringType switch_string;
    StringType switch_value;
    if (parse_switches && IsSwitch(arg, &switch_string, &switch_value)) {
      // UTF-8, so that a non-ASCII name cannot pose as an ASCII one.
      AppendSwitchNative(WideToUTF8(switch_string), switch_value);
    } else {
      AppendArgNative(arg);
    }
  }
}

void CommandLine::ResetStringPieces() {
  switches_by_stringpiece_.clear();
  for (const auto& entry : switches_)
    switches_by_stringpiece_[entry.first] = &entry.second;
}

}  // namespace base
