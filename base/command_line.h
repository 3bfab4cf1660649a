#ifndef BASE_COMMAND_LINE_H_
#define BASE_COMMAND_LINE_H_

#include <stddef.h>

#include <map>
#include <string>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

class FilePath;

// A Windows command line split into a program, switches and loose
// arguments. Switches are written "--name", "-name" or "/name", optionally
// followed by "=value"; names are stored lower-cased without their prefix and
// the last occurrence of a name wins. A lone "--" ends switch parsing. The
// text rebuilt by GetCommandLineString() splits back into the same pieces
// under CommandLineToArgvW.
class CommandLine {
 public:
  typedef string16 StringType;
  typedef StringType::value_type CharType;
  typedef std::vector<StringType> StringVector;
  typedef std::map<std::string, StringType> SwitchMap;
  typedef std::map<StringPiece, const StringType*> StringPieceSwitchMap;

  // For a command line that has no program, e.g. the parameters of a
  // ShellExecute call.
  enum NoProgram { NO_PROGRAM };
  explicit CommandLine(NoProgram no_program);

  explicit CommandLine(const FilePath& program);

  // Element 0 is the program, as in a C main().
  CommandLine(int argc, const CharType* const* argv);
  explicit CommandLine(const StringVector& argv);

  CommandLine(const CommandLine& other);
  CommandLine& operator=(const CommandLine& other);
  ~CommandLine();

  // Creates the process-wide instance from GetCommandLineW(). Returns false,
  // changing nothing, when it exists already. The instance lives until the
  // process ends. Call on the main thread before other threads start.
  static bool Init();

  // The process-wide instance; null before Init().
  static CommandLine* ForCurrentProcess();

  static CommandLine FromString(const StringType& command_line);

  // Replaces everything by the pieces of |command_line|, split by
  // CommandLineToArgvW. A text that is empty or only whitespace leaves the
  // object unchanged.
  void ParseFromString(const StringType& command_line);

  // Replaces everything by the given argument vector.
  void InitFromArgv(int argc, const CharType* const* argv);
  void InitFromArgv(const StringVector& argv);

  // The program and every switch and argument, quoted for
  // CommandLineToArgvW, so that parsing the text gives back the same program
  // (an empty one is written as ""), switches and arguments: "--" goes
  // before the first argument that would otherwise read as a switch.
  // |quote_placeholders| also quotes arguments that hold "%" (placeholders
  // such as %1 of a registry command).
  StringType GetCommandLineString(bool quote_placeholders = false) const;

  // The same without the program.
  StringType GetArgumentsStringInternal(bool quote_placeholders = false) const;
  StringType GetArgumentsString() const {
    return GetArgumentsStringInternal(false);
  }

  // The program; element 0 of argv().
  FilePath GetProgram() const;
  // Stores the program's text without surrounding whitespace.
  void SetProgram(const FilePath& program);

  // |switch_string| is matched exactly: pass a lower-case name without its
  // prefix.
  bool HasSwitch(const StringPiece& switch_string) const;

  // The switch's value; empty when the switch is absent or has no value.
  StringType GetSwitchValueNative(const StringPiece& switch_string) const;
  // Also empty when the value holds any non-ASCII character.
  std::string GetSwitchValueASCII(const StringPiece& switch_string) const;
  FilePath GetSwitchValuePath(const StringPiece& switch_string) const;

  // Every switch, in ascending order of the names.
  const SwitchMap& GetSwitches() const { return switches_; }

  // The program, then every switch as written, then the loose arguments.
  const StringVector& argv() const { return argv_; }

  // The loose arguments.
  StringVector GetArgs() const;

  // Adds a switch before the loose arguments. The name may carry a prefix
  // ("--", "-" or "/"); "--" is put in front when it has none. The name is
  // lower-cased (ASCII only). An empty value means a switch without value.
  void AppendSwitchNative(const std::string& switch_string,
                          const StringType& value);
  void AppendSwitch(const std::string& switch_string);
  void AppendSwitchPath(const std::string& switch_string, const FilePath& path);
  // Each byte of |value| becomes one wide character; pass ASCII.
  void AppendSwitchASCII(const std::string& switch_string,
                         const std::string& value);

  // Copies the listed switches that |source| has, with their values, in the
  // order of |switches|.
  void CopySwitchesFrom(const CommandLine& source,
                        const char* const switches[],
                        size_t count);

  // Adds a loose argument at the end; |value| is UTF-8.
  void AppendArg(const std::string& value);
  void AppendArgNative(const StringType& value);
  void AppendArgPath(const FilePath& value);

  // Adds the switches and arguments of |other| as parsing would (a switch-like
  // argument of |other| becomes a switch here unless it follows "--"). With
  // |include_program| the program of |other| replaces this one's.
  void AppendArguments(const CommandLine& other, bool include_program);

 private:
  // Adds argv elements from index 1 on, as parsed from a command line.
  void AppendSwitchesAndArguments(const StringVector& argv);

  // Points the switch index at the values of |switches_|.
  void ResetStringPieces();

  // The program, the switches as written, then the loose arguments; never
  // empty.
  StringVector argv_;

  SwitchMap switches_;

  // Views of the names in |switches_|; every lookup goes through it.
  StringPieceSwitchMap switches_by_stringpiece_;

  // Index in |argv_| of the first loose argument; switches go before it.
  size_t begin_args_;
};

}  // namespace base

#endif  // BASE_COMMAND_LINE_H_
