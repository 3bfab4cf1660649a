/*
 * Checks the command line class in both directions: text or argument vectors parsed into program,
 * switches and loose arguments, and objects built piece by piece and written out as text. The
 * round-trip tests join the two by parsing the rebuilt text and comparing the pieces. Several of
 * them also split the text with CommandLineToArgvW directly, because a mistake in quoting could be
 * hidden by this class trimming and dropping elements in its own parser. Except for the last test,
 * which looks at the process-wide instance, the tests work on objects of their own and do not
 * depend on order.
 */
#include "base/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/strings/string16.h"
#include "gtest/gtest.h"

namespace base {
namespace {

typedef CommandLine::StringVector StringVector;

// Splits |command_line| the way a child process would.
StringVector SplitWithCommandLineToArgvW(const string16& command_line) {
  int count = 0;
  // The pointer array and the strings come in a single allocation, so the strings are copied out
  // before one LocalFree() releases everything.
  wchar_t** args = ::CommandLineToArgvW(command_line.c_str(), &count);
  StringVector result;
  // A failed split gives an empty vector, which makes the caller's comparison fail instead of
  // reading through null.
  if (!args)
    return result;
  for (int i = 0; i < count; ++i)
    result.push_back(args[i]);
  ::LocalFree(args);
  return result;
}

TEST(CommandLineTest, ParsesSwitchesAndArguments) {
  CommandLine cl = CommandLine::FromString(
      L"\"C:\\Program Files\\Zorvi\\setup.exe\" --Foo=Bar baz "
      L"--installfolder=\"D:\\My Apps\\Zorvi\" --a=b=c --empty= --flag "
      L"\"two words\"");
  EXPECT_EQ(L"C:\\Program Files\\Zorvi\\setup.exe", cl.GetProgram().value());
  // Names are lowered when stored but not when looked up, so the spelling used on the command line
  // finds nothing.
  EXPECT_FALSE(cl.HasSwitch("Foo"));
  EXPECT_TRUE(cl.HasSwitch("foo"));
  EXPECT_EQ(L"Bar", cl.GetSwitchValueNative("foo"));
  EXPECT_EQ(L"D:\\My Apps\\Zorvi", cl.GetSwitchValueNative("installfolder"));
  EXPECT_EQ(FilePath(L"D:\\My Apps\\Zorvi"),
            cl.GetSwitchValuePath("installfolder"));
  // The split is at the first "="; the second one stays in the value.
  EXPECT_EQ(L"b=c", cl.GetSwitchValueNative("a"));
  EXPECT_TRUE(cl.HasSwitch("empty"));
  EXPECT_EQ(L"", cl.GetSwitchValueNative("empty"));
  EXPECT_TRUE(cl.HasSwitch("flag"));
  EXPECT_FALSE(cl.HasSwitch("missing"));
  // An absent switch and one without a value both read as empty; only HasSwitch() tells them
  // apart.
  EXPECT_EQ(L"", cl.GetSwitchValueNative("missing"));
  EXPECT_EQ(StringVector({L"baz", L"two words"}), cl.GetArgs());
  EXPECT_EQ(5u, cl.GetSwitches().size());
}

TEST(CommandLineTest, SwitchPrefixes) {
  CommandLine cl =
      CommandLine::FromString(L"p.exe /silent -Silent --SILENT /x=1 -y --z");
  EXPECT_TRUE(cl.HasSwitch("silent"));
  EXPECT_TRUE(cl.HasSwitch("x"));
  EXPECT_TRUE(cl.HasSwitch("y"));
  EXPECT_TRUE(cl.HasSwitch("z"));
  // The three spellings of "silent" share one map entry, yet each keeps its own element with the
  // prefix it was written with. Only the case changes: "-Silent" is stored as "-silent".
  EXPECT_EQ(StringVector({L"p.exe", L"/silent", L"-silent", L"--silent",
                          L"/x=1", L"-y", L"--z"}),
            cl.argv());
  EXPECT_TRUE(cl.GetArgs().empty());
}

TEST(CommandLineTest, SwitchMapIsOrderedByName) {
  CommandLine cl = CommandLine::FromString(L"p --b=2 --c --a=1");
  std::vector<std::string> names;
  for (const auto& entry : cl.GetSwitches())
    names.push_back(entry.first);
  // The map sorts by name, whereas argv() would keep the written order b, c, a.
  EXPECT_EQ(std::vector<std::string>({"a", "b", "c"}), names);
}

TEST(CommandLineTest, BarePrefixesAndTerminator) {
  CommandLine cl = CommandLine::FromString(L"p - / a -- --b /c");
  // "-" and "/" are prefixes with nothing after them, so they count as loose arguments. From "--"
  // on nothing is parsed as a switch, which leaves "--b" and "/c" loose too.
  EXPECT_TRUE(cl.GetSwitches().empty());
  EXPECT_EQ(StringVector({L"p", L"-", L"/", L"a", L"--", L"--b", L"/c"}),
            cl.argv());
  // The terminator itself is not an argument.
  EXPECT_EQ(StringVector({L"-", L"/", L"a", L"--b", L"/c"}), cl.GetArgs());
  // Rebuilt, the arguments after "--" stay arguments.
  CommandLine reparsed = CommandLine::FromString(cl.GetCommandLineString());
  EXPECT_TRUE(reparsed.GetSwitches().empty());
  // The whole vector can be compared because "-", "/" and "a" need no terminator in front of them:
  // the "--" is written where it stood.
  EXPECT_EQ(cl.argv(), reparsed.argv());
}

TEST(CommandLineTest, LastOccurrenceWinsAndBothAreWritten) {
  CommandLine cl = CommandLine::FromString(L"p --x=1 --X=2");
  EXPECT_EQ(L"2", cl.GetSwitchValueNative("x"));
  EXPECT_EQ(1u, cl.GetSwitches().size());
  // The second "x" overwrites the map entry but adds another element to argv(). A child that reads
  // both also ends up with 2, as the last one wins there too.
  EXPECT_EQ(L"p --x=1 --x=2", cl.GetCommandLineString());
}

TEST(CommandLineTest, EmptyAndWhitespaceElementsAreDropped) {
  CommandLine cl = CommandLine::FromString(L"p \"\" a \"  \" \" b \" --c");
  // CommandLineToArgvW yields "", "a", two spaces, " b " and "--c" after the program. Each is
  // trimmed, the two that become empty are skipped, and the switch is placed ahead of "a" and "b".
  EXPECT_EQ(StringVector({L"p", L"--c", L"a", L"b"}), cl.argv());
}

TEST(CommandLineTest, SwitchAfterArgumentMovesBeforeIt) {
  CommandLine cl = CommandLine::FromString(L"p a --x");
  EXPECT_EQ(L"p --x a", cl.GetCommandLineString());

  // Switches are inserted at the index of the first loose argument, here 2, so "--y=1" lands
  // behind "--x" and in front of "a".
  cl.AppendSwitchASCII("y", "1");
  EXPECT_EQ(StringVector({L"p", L"--x", L"--y=1", L"a"}), cl.argv());
}

TEST(CommandLineTest, ParseFromStringIgnoresEmptyText) {
  CommandLine cl = CommandLine::FromString(L"p --x");
  cl.ParseFromString(L"");
  // U+3000, the ideographic space, is trimmed like the ASCII blanks. Nothing remains, and parsing
  // returns before it resets the object.
  cl.ParseFromString(L" \t\u3000 ");
  // A NUL at the start must not make CommandLineToArgvW see an empty text
  // (which it answers with the running program's path).
  cl.ParseFromString(string16(L"\0--evil", 7));
  EXPECT_EQ(L"p --x", cl.GetCommandLineString());

  // Parsing replaces everything else.
  cl.ParseFromString(L"  q  --y ");
  EXPECT_EQ(L"q --y", cl.GetCommandLineString());
  EXPECT_FALSE(cl.HasSwitch("x"));
}

TEST(CommandLineTest, OddQuoting) {
  // Quotes inside an argument only switch the quoted state on and off, so a"b c"d is the single
  // argument "ab cd". Three backslashes and a quote give one backslash and a literal quote, and a
  // doubled quote inside a quoted part gives one quote. The program follows other rules: in the
  // last case both of its trailing backslashes survive.
  struct {
    const wchar_t* input;
    std::vector<string16> argv;
  } const cases[] = {
      {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
      {L"\"p", {L"p"}},
      {L"\"p q\" a\"b c\"d", {L"p q", L"ab cd"}},
      {L"p \\\\\\\"x\\\"", {L"p", L"\\\"x\""}},
      {L"p --v=\"a\"\"b\"", {L"p", L"--v=a\"b"}},
      {L"\"C:\\dir\\\\\" x", {L"C:\\dir\\\\", L"x"}},
  };
  for (const auto& c : cases) {
    CommandLine cl = CommandLine::FromString(c.input);
    EXPECT_EQ(c.argv, cl.argv()) << FilePath(c.input);
  }
}

TEST(CommandLineTest, QuotingOfValuesAndArguments) {
  CommandLine cl(FilePath(L"C:\\Zorvi\\setup.exe"));
  cl.AppendSwitchPath("installfolder", FilePath(L"C:\\Program Files\\Zorvi"));
  // The value is quoted because it holds backslashes. The last one would escape the closing quote,
  // so it is written twice; the one after "C:" stands before a letter and stays single.
  cl.AppendSwitchPath("temp-folder", FilePath(L"C:\\Temp\\"));
  cl.AppendSwitchNative("q", L"say \"hi\"");
  cl.AppendSwitchASCII("plain", "value");
  // "%" asks for quotes only in placeholder mode. The same object is therefore written twice
  // below, once with a bare %1 and once with a quoted one, which stays one argument even if a path
  // with spaces is substituted for it.
  cl.AppendArg("%1");
  EXPECT_EQ(
      L"\"C:\\Zorvi\\setup.exe\" "
      L"--installfolder=\"C:\\Program Files\\Zorvi\" "
      L"--temp-folder=\"C:\\Temp\\\\\" --q=\"say \\\"hi\\\"\" --plain=value %1",
      cl.GetCommandLineString());
  EXPECT_EQ(
      L"--installfolder=\"C:\\Program Files\\Zorvi\" "
      L"--temp-folder=\"C:\\Temp\\\\\" --q=\"say \\\"hi\\\"\" --plain=value "
      L"\"%1\"",
      cl.GetArgumentsStringInternal(true));
  EXPECT_EQ(
      L"--installfolder=\"C:\\Program Files\\Zorvi\" "
      L"--temp-folder=\"C:\\Temp\\\\\" --q=\"say \\\"hi\\\"\" "
      L"--plain=value %1",
      cl.GetArgumentsString());
}

TEST(CommandLineTest, ProgramQuoting) {
  // A backslash alone is enough to get the program quoted. In the last case the double quote is
  // removed first, and what is left, "ab.exe", no longer needs quoting.
  const struct {
    const wchar_t* program;
    const wchar_t* expected;
  } cases[] = {
      {L"setup.exe", L"setup.exe"},
      {L"C:\\setup.exe", L"\"C:\\setup.exe\""},
      {L"C:\\Program Files\\setup.exe", L"\"C:\\Program Files\\setup.exe\""},
      // The program takes no backslash escapes: nothing is doubled.
      {L"C:\\dir\\", L"\"C:\\dir\\\""},
      {L"a\"b.exe", L"ab.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              CommandLine(FilePath(c.program)).GetCommandLineString());
  }
}

TEST(CommandLineTest, EmptyProgram) {
  CommandLine cl(CommandLine::NO_PROGRAM);
  // The empty pair of quotes holds the program's place; without it "--backend" below would be read
  // as the program.
  EXPECT_EQ(L"\"\"", cl.GetCommandLineString());
  cl.AppendSwitch("backend");
  cl.AppendArg("x");
  EXPECT_EQ(L"\"\" --backend x", cl.GetCommandLineString());
  EXPECT_EQ(L"--backend x", cl.GetArgumentsString());
  EXPECT_TRUE(cl.GetProgram().empty());
  // Split without this class, the line still has an empty first element, so the switch is at index
  // 1 as in any other command line.
  EXPECT_EQ(StringVector({L"", L"--backend", L"x"}),
            SplitWithCommandLineToArgvW(cl.GetCommandLineString()));

  // A program of nothing but quotes is empty once they are left out.
  cl.SetProgram(FilePath(L"\"\""));
  EXPECT_EQ(L"\"\" --backend x", cl.GetCommandLineString());
}

// Built, written out and parsed again, a command line keeps its program,
// switches and arguments, however they are spelled.
TEST(CommandLineTest, BuiltCommandLinesRoundTrip) {
  typedef std::pair<std::string, string16> Switch;
  // With switch x=1 and the arguments "-x", "--", "--", "y" the text becomes: p --x=1 -- -x -- y.
  // The terminator is moved up in front of "-x", the first "--" of the list is then skipped as
  // already written, and the second one is written as an ordinary argument.
  const struct Case {
    const wchar_t* program;
    std::vector<Switch> switches;
    StringVector args;
  } kCases[] = {
      // Without a program, a value must not end the first token early.
      {L"", {{"x", L"a\" --evil=\"b"}}, {}},
      {L"", {{"x", L"a\" --evil=\"b"}, {"y", L"1"}}, {L"z"}},
      {L"", {}, {L"-x"}},
      // Arguments that look like switches stay arguments.
      {L"p", {}, {L"-x", L"/silent", L"--y=1"}},
      {L"p", {{"language", L"de"}}, {L"a", L"/silent", L"b"}},
      {L"C:\\a b\\setup.exe", {{"x", L""}}, {L"--y=\"1 2\""}},
      // Bare prefixes are no switches and need no terminator.
      {L"p", {}, {L"-", L"/", L"a"}},
      // The first "--" only ends the switches; later ones are arguments.
      {L"p", {}, {L"--", L"--"}},
      {L"p", {{"x", L"1"}}, {L"-x", L"--", L"--", L"y"}},
      {L"p", {}, {L"a", L"--", L"-b"}},
  };
  for (const Case& c : kCases) {
    CommandLine cl{FilePath(c.program)};
    for (const Switch& s : c.switches)
      cl.AppendSwitchNative(s.first, s.second);
    for (const string16& arg : c.args)
      cl.AppendArgNative(arg);
    const string16 text = cl.GetCommandLineString();
    SCOPED_TRACE(FilePath(text));

    CommandLine parsed = CommandLine::FromString(text);
    EXPECT_EQ(cl.GetProgram(), parsed.GetProgram());
    EXPECT_EQ(cl.GetSwitches(), parsed.GetSwitches());
    // Compared through GetArgs() and not argv(), since the written text may have gained a
    // terminator or have it at an earlier place. GetArgs() leaves the first "--" out on both
    // sides.
    EXPECT_EQ(cl.GetArgs(), parsed.GetArgs());
    // Written again, the text is the same.
    EXPECT_EQ(text, parsed.GetCommandLineString());
  }

  // The parser trims arguments, so white space is no disguise either.
  CommandLine cl(FilePath(L"p"));
  // The check for switch-like arguments trims before it looks, so a terminator is written ahead of
  // this one. Without it the parser would trim " -x" and take it for a switch.
  cl.AppendArgNative(L" -x");
  // With its tab this is not equal to the terminator, so it is written out as a quoted argument.
  cl.AppendArgNative(L"\t--");
  EXPECT_TRUE(
      CommandLine::FromString(cl.GetCommandLineString()).GetSwitches().empty());
}

TEST(CommandLineTest, EmptyArgumentIsKeptForOtherPrograms) {
  CommandLine cl(FilePath(L"p"));
  cl.AppendArg("");
  cl.AppendArg("x");
  // The empty argument is written as a pair of quotes. Parsing with this class would drop it
  // again, which is why the check below splits the text directly.
  EXPECT_EQ(L"p \"\" x", cl.GetCommandLineString());
  EXPECT_EQ(StringVector({L"p", L"", L"x"}),
            SplitWithCommandLineToArgvW(cl.GetCommandLineString()));
}

// Arguments that need care, written out and split again by
// CommandLineToArgvW and by this class.
const wchar_t* const kAwkwardArguments[] = {
    L"plain",
    L"two words",
    L"C:\\Program Files\\Zorvi\\",
    L"trailing\\",
    L"trailing\\\\",
    L"a\"b",
    L"\"quoted\"",
    L"\"",
    L"\\",
    L"\\\"",
    L"back\\\"slash",
    L"back\\\\\"slash",
    L"\\\\server\\share\\",
    L"a\\b c\\",
    L"tab\there",
    L"%1",
    L"100%",
    L"x=y",
    L"\u00e9\u4e2d\U0001F600",
    L"",
};

TEST(CommandLineTest, LooseArgumentsRoundTrip) {
  // Placeholder mode adds quotes around "%1" and "100%"; the split result must be the same in both
  // modes.
  for (bool quote_placeholders : {false, true}) {
    const FilePath program(L"C:\\Program Files\\Zorvi\\setup.exe");
    CommandLine cl(program);
    StringVector expected_argv = {program.value()};
    StringVector expected_args;
    for (const wchar_t* arg : kAwkwardArguments) {
      cl.AppendArgNative(arg);
      expected_argv.push_back(arg);
      // This class drops empty elements when it parses.
      if (*arg)
        expected_args.push_back(arg);
    }
    const string16 text = cl.GetCommandLineString(quote_placeholders);

    // The match is exact, with no extra "--", because none of the awkward arguments begins with a
    // switch prefix. The empty one counts here, unlike in the parsed results below.
    EXPECT_EQ(expected_argv, SplitWithCommandLineToArgvW(text)) << text.size();

    CommandLine parsed = CommandLine::FromString(text);
    EXPECT_EQ(program, parsed.GetProgram());
    EXPECT_EQ(expected_args, parsed.GetArgs());
    EXPECT_TRUE(parsed.GetSwitches().empty());

    // Starts from elements that are already split, so this constructor has to drop and trim just
    // as parsing the text does.
    CommandLine from_argv(SplitWithCommandLineToArgvW(text));
    EXPECT_EQ(expected_args, from_argv.GetArgs());
  }
}

TEST(CommandLineTest, SwitchValuesRoundTrip) {
  for (bool quote_placeholders : {false, true}) {
    CommandLine cl(FilePath(L"setup.exe"));
    StringVector expected_argv = {L"setup.exe"};
    for (size_t i = 0; i < arraysize(kAwkwardArguments); ++i) {
      const std::string name = "value" + std::to_string(i);
      cl.AppendSwitchNative(name, kAwkwardArguments[i]);
      // The raw token expected from the split: index 0 gives "--value0=plain". The empty value at
      // index 19 gives "--value19" without "=", as a switch with an empty value is written without
      // one.
      string16 token = L"--value" + std::to_wstring(i);
      if (*kAwkwardArguments[i])
        token += string16(L"=") + kAwkwardArguments[i];
      expected_argv.push_back(token);
    }
    const string16 text = cl.GetCommandLineString(quote_placeholders);
    EXPECT_EQ(expected_argv, SplitWithCommandLineToArgvW(text));

    CommandLine parsed = CommandLine::FromString(text);
    EXPECT_EQ(cl.GetSwitches(), parsed.GetSwitches());
    // Looks each value up by name, which also covers "x=y": its token "--value17=x=y" must be cut
    // at the first "=" only.
    for (size_t i = 0; i < arraysize(kAwkwardArguments); ++i) {
      EXPECT_EQ(kAwkwardArguments[i],
                parsed.GetSwitchValueNative("value" + std::to_string(i)));
    }
  }
}

TEST(CommandLineTest, ProgramsRoundTrip) {
  const wchar_t* const programs[] = {
      L"setup.exe",      L"C:\\Program Files\\Zorvi\\setup.exe",
      L"C:\\dir\\",      L"\\\\server\\share\\a b.exe",
      L"C:\\a\\b%1.exe", L"C:\\tab\there.exe",
  };
  for (const wchar_t* program : programs) {
    // The braces matter: with parentheses this line would declare a function |cl| that takes a
    // FilePath named |program|.
    CommandLine cl{FilePath(program)};
    cl.AppendSwitch("x");
    const string16 text = cl.GetCommandLineString();
    // For "C:\dir\" the text holds the path in quotes with its last backslash single. Doubling it,
    // as for an argument, would give the program back with two.
    EXPECT_EQ(StringVector({program, L"--x"}),
              SplitWithCommandLineToArgvW(text));
    CommandLine parsed = CommandLine::FromString(text);
    EXPECT_EQ(FilePath(program), parsed.GetProgram());
    EXPECT_TRUE(parsed.HasSwitch("x"));
  }
}

TEST(CommandLineTest, SwitchNameWithSpaceIsDropped) {
  // A switch name cannot smuggle further switches into a rebuilt line: a
  // parsed token whose name holds white space is not kept as a switch.
  CommandLine cl = CommandLine::FromString(L"p \"--x --evil\" \"--y=a b\"");
  // The quoted token reaches the parser as one switch with the name "x --evil". The white space in
  // the name gets it refused, and it is not kept as a loose argument either.
  EXPECT_FALSE(cl.HasSwitch("x --evil"));
  EXPECT_FALSE(cl.HasSwitch("x"));
  EXPECT_FALSE(cl.HasSwitch("evil"));
  // White space after the "=" is harmless, since the value is quoted when the line is written
  // again.
  EXPECT_EQ(L"a b", cl.GetSwitchValueNative("y"));

  CommandLine reparsed = CommandLine::FromString(cl.GetCommandLineString());
  EXPECT_EQ(cl.GetSwitches(), reparsed.GetSwitches());
  EXPECT_FALSE(reparsed.HasSwitch("evil"));
}

TEST(CommandLineTest, NonASCIISwitchNamesDoNotPoseAsASCII) {
  // U+0173 has the low byte of 's'; U+0130 that of '0'.
  CommandLine cl = CommandLine::FromString(L"p --\u0173ilent --Caf\u00c9=1");
  // Cutting each character down to its low byte would turn U+0173 into 0x73, which is "s", and
  // make this name match.
  EXPECT_FALSE(cl.HasSwitch("silent"));
  // Names are kept as UTF-8, in which U+0173 is the two bytes C5 B3.
  EXPECT_TRUE(cl.HasSwitch("\xc5\xb3ilent"));
  // Only ASCII letters are lowered.
  EXPECT_EQ(L"1", cl.GetSwitchValueNative("caf\xc3\x89"));

  CommandLine reparsed = CommandLine::FromString(cl.GetCommandLineString());
  EXPECT_EQ(cl.argv(), reparsed.argv());
}

TEST(CommandLineTest, SwitchValueASCII) {
  CommandLine cl = CommandLine::FromString(L"p --a=plain --b=caf\u00e9");
  EXPECT_EQ("plain", cl.GetSwitchValueASCII("a"));
  // A value with a non-ASCII character is given up as a whole, not shortened to "caf". The result
  // looks like that of a missing switch, so the native getter below is needed to see the
  // difference.
  EXPECT_EQ("", cl.GetSwitchValueASCII("b"));
  EXPECT_EQ(L"caf\u00e9", cl.GetSwitchValueNative("b"));
  EXPECT_EQ("", cl.GetSwitchValueASCII("missing"));
}

TEST(CommandLineTest, MalformedUTF16SurvivesInValues) {
  // Two unpaired surrogates, which have no valid UTF-8 form. The "z" keeps them apart, as side by
  // side they would be the valid pair for U+10000. Values and arguments stay UTF-16 all the way,
  // while switch names go through UTF-8.
  const string16 value = L"a\xd800z\xdc00";
  CommandLine cl(FilePath(L"p"));
  cl.AppendSwitchNative("v", value);
  cl.AppendArgNative(value);
  CommandLine parsed = CommandLine::FromString(cl.GetCommandLineString());
  EXPECT_EQ(value, parsed.GetSwitchValueNative("v"));
  EXPECT_EQ(StringVector({value}), parsed.GetArgs());
}

TEST(CommandLineTest, AppendSwitchForms) {
  CommandLine cl(FilePath(L"p"));
  cl.AppendSwitch("Backend");
  cl.AppendSwitch("/Silent");
  cl.AppendSwitch("-x");
  cl.AppendSwitchASCII("language", "de");
  EXPECT_TRUE(cl.HasSwitch("backend"));
  EXPECT_TRUE(cl.HasSwitch("silent"));
  EXPECT_TRUE(cl.HasSwitch("x"));
  EXPECT_EQ("de", cl.GetSwitchValueASCII("language"));
  // A prefix given by the caller is kept as it is; only the names without one, "Backend" and
  // "language", receive "--".
  EXPECT_EQ(L"p --backend /silent -x --language=de", cl.GetCommandLineString());
}

TEST(CommandLineTest, SwitchWithoutNameIsIgnored) {
  CommandLine cl(FilePath(L"p"));
  // An empty name gets the default prefix and becomes a bare "--", so it is dropped by the same
  // check as the two calls below.
  cl.AppendSwitch("");
  cl.AppendSwitch("--");
  cl.AppendSwitch("/");
  cl.AppendSwitch("y");
  // No bare "--" that would turn the following switches into arguments.
  EXPECT_EQ(L"p --y", cl.GetCommandLineString());
  EXPECT_TRUE(
      CommandLine::FromString(cl.GetCommandLineString()).HasSwitch("y"));
}

// A name that a child would read as other switches, or as a name and a
// value, is never written.
TEST(CommandLineTest, SwitchNamesThatWouldSplitAreRefused) {
  CommandLine cl(FilePath(L"p"));
  // "--x --evil" shows that only the leading prefix is taken off before the name is checked: "x
  // --evil" is what remains, and its space is found.
  for (const char* name : {"a b", "a\tb", "a\"b", "a=b", "--x --evil", "c\n"}) {
    cl.AppendSwitch(name);
    // Tried with a value as well, since that takes the same check and must not get the name
    // through.
    cl.AppendSwitchASCII(name, "1");
  }
  // The name is checked as UTF-16, where U+3000 is a single white space character and not a run of
  // unremarkable bytes.
  cl.AppendSwitchNative(std::string("a\u3000b"), L"1");  // U+3000
  cl.AppendSwitch("ok");
  // A refused switch returns before the map or argv() is touched, so neither the text nor the
  // count shows a trace of it.
  EXPECT_EQ(L"p --ok", cl.GetCommandLineString());
  EXPECT_EQ(1u, cl.GetSwitches().size());
}

TEST(CommandLineTest, NulInValuesIsCut) {
  CommandLine cl(FilePath(L"p"));
  // The explicit length carries the NUL and what follows into the string; built from the literal
  // alone it would already end at "ab".
  cl.AppendSwitchNative("v", string16(L"ab\0cd", 5));
  cl.AppendArgNative(string16(L"x\0y", 3));
  // Added last to show that the rest of the line survives: a NUL left in the text would end it for
  // CommandLineToArgvW before "z".
  cl.AppendArg("z");
  EXPECT_EQ(L"ab", cl.GetSwitchValueNative("v"));
  EXPECT_EQ(L"p --v=ab x z", cl.GetCommandLineString());
}

TEST(CommandLineTest, CopyKeepsLookupsWorking) {
  CommandLine* original = new CommandLine(
      CommandLine::FromString(L"p --installfolder=C:\\x --silent arg"));
  CommandLine copy(*original);
  CommandLine assigned(CommandLine::NO_PROGRAM);
  assigned = *original;
  // The lookup index holds views of the names and pointers to the values in the switch map. Each
  // copy has to rebuild it over its own map, or the lookups below would read the freed strings of
  // |original|.
  delete original;
  for (const CommandLine* cl : {&copy, &assigned}) {
    EXPECT_TRUE(cl->HasSwitch("silent"));
    EXPECT_EQ(L"C:\\x", cl->GetSwitchValueNative("installfolder"));
    EXPECT_EQ(StringVector({L"arg"}), cl->GetArgs());
  }
  // Changes only the value in |copy|; |assigned| has a map of its own and keeps the old one.
  copy.AppendSwitchASCII("installfolder", "D:\\y");
  EXPECT_EQ(L"C:\\x", assigned.GetSwitchValueNative("installfolder"));
  EXPECT_EQ(L"D:\\y", copy.GetSwitchValueNative("installfolder"));
}

TEST(CommandLineTest, CopySwitchesFrom) {
  CommandLine source =
      CommandLine::FromString(L"p --language=de --silent --other=1");
  const char* const kSwitches[] = {"silent", "missing", "language"};
  CommandLine target(FilePath(L"q"));
  target.CopySwitchesFrom(source, kSwitches, arraysize(kSwitches));
  // The order is that of the list, not of |source|. "missing" is skipped because |source| lacks
  // it, and "other" because it is not listed.
  EXPECT_EQ(L"q --silent --language=de", target.GetCommandLineString());
}

TEST(CommandLineTest, AppendArguments) {
  CommandLine other =
      CommandLine::FromString(L"other.exe --a=1 x \"y z\" -- --b");
  CommandLine cl = CommandLine::FromString(L"p --c w");
  cl.AppendArguments(other, false);
  EXPECT_EQ(L"p", cl.GetProgram().value());
  // The switch of |other| joins the existing ones ahead of "w", while its arguments go to the end.
  // Its "--" is taken along and keeps "--b" an argument.
  EXPECT_EQ(
      StringVector({L"p", L"--c", L"--a=1", L"w", L"x", L"y z", L"--", L"--b"}),
      cl.argv());
  EXPECT_FALSE(cl.HasSwitch("b"));

  CommandLine with_program(CommandLine::NO_PROGRAM);
  with_program.AppendArguments(other, true);
  EXPECT_EQ(L"other.exe", with_program.GetProgram().value());

  // Appending to itself reads a stable copy.
  CommandLine self = CommandLine::FromString(L"p --a x");
  self.AppendArguments(self, false);
  // Had the loop read the live vector, it would have met the elements it was itself inserting.
  EXPECT_EQ(StringVector({L"p", L"--a", L"--a", L"x", L"x"}), self.argv());
}

TEST(CommandLineTest, InitFromArgv) {
  // The null element is read as an empty string and dropped like the empty one at the end; the
  // blanks around the program and "arg" are trimmed.
  const wchar_t* const argv[] = {L"  prog.exe ", L"--Switch=V", nullptr,
                                 L"  arg  ", L""};
  CommandLine cl(static_cast<int>(arraysize(argv)), argv);
  EXPECT_EQ(L"prog.exe", cl.GetProgram().value());
  EXPECT_EQ(L"V", cl.GetSwitchValueNative("switch"));
  EXPECT_EQ(StringVector({L"arg"}), cl.GetArgs());

  cl.InitFromArgv(0, nullptr);
  // Even with no input, element 0 stays as an empty program, so that code reading the program
  // always finds one.
  EXPECT_EQ(StringVector({L""}), cl.argv());
  EXPECT_TRUE(cl.GetSwitches().empty());

  cl.InitFromArgv(StringVector({string16(L"a\0b", 3), L"--x"}));
  EXPECT_EQ(L"a", cl.GetProgram().value());
  EXPECT_TRUE(cl.HasSwitch("x"));

  // Rebuilding from its own argv.
  cl.InitFromArgv(cl.argv());
  // The vector passed in is the very one that gets reset, so it has to be copied before the reset
  // or nothing would be left to read.
  EXPECT_EQ(StringVector({L"a", L"--x"}), cl.argv());
}

TEST(CommandLineTest, SetProgramTrimsWhitespace) {
  CommandLine cl(FilePath(L"p"));
  cl.AppendSwitch("x");
  // Only the outer white space goes, U+3000 included; the blank inside "a b" is part of the path.
  // The switch added before is not affected, as just element 0 is replaced.
  cl.SetProgram(FilePath(L" \tC:\\a b\\setup.exe\u3000"));
  EXPECT_EQ(L"C:\\a b\\setup.exe", cl.GetProgram().value());
  EXPECT_EQ(L"\"C:\\a b\\setup.exe\" --x", cl.GetCommandLineString());
}

TEST(CommandLineTest, AppendArgConvertsUTF8) {
  CommandLine cl(FilePath(L"p"));
  // The bytes C3 A9 are the UTF-8 form of U+00E9, so they must come out as one wide character.
  cl.AppendArg("caf\xc3\xa9");
  cl.AppendArgPath(FilePath(L"C:\\x y"));
  EXPECT_EQ(StringVector({L"caf\u00e9", L"C:\\x y"}), cl.GetArgs());
}

TEST(CommandLineTest, VeryLongCommandLine) {
  string16 text = L"p";
  for (int i = 0; i < 3000; ++i)
    text +=
        L" --s" + std::to_wstring(i) + L"=\"v " + std::to_wstring(i) + L"\"";
  // The two backslashes before the closing quote stand for one, so the argument is 20000 letters
  // and a single backslash. The whole text is over 68000 characters long.
  text += L" \"" + string16(20000, L'a') + L"\\\\\"";
  CommandLine cl = CommandLine::FromString(text);
  EXPECT_EQ(3000u, cl.GetSwitches().size());
  EXPECT_EQ(L"v 2999", cl.GetSwitchValueNative("s2999"));
  EXPECT_EQ(StringVector({string16(20000, L'a') + L"\\"}), cl.GetArgs());
  // Writing the line again has to double that final backslash once more for the vectors to match.
  EXPECT_EQ(cl.argv(),
            CommandLine::FromString(cl.GetCommandLineString()).argv());
}

TEST(CommandLineTest, ProcessWideInstance) {
  // The result is ignored because the instance may exist already. Either way it exists after this
  // call, so the second Init() below must return false and leave the same object with the same
  // content.
  CommandLine::Init();
  CommandLine* current = CommandLine::ForCurrentProcess();
  ASSERT_TRUE(current);
  const string16 before = current->GetCommandLineString();
  EXPECT_FALSE(CommandLine::Init());
  EXPECT_EQ(current, CommandLine::ForCurrentProcess());
  EXPECT_EQ(before, current->GetCommandLineString());
  // The test program itself is the program.
  EXPECT_EQ(L".exe", current->GetProgram().Extension());
}

}  // namespace
}  // namespace base
