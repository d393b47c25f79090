/*
 * Tests command-line parsing through parse_command_line, which returns a ParsedCommandLine holding
 * optional parsed arguments, an exit status and the texts meant for standard output and standard
 * error. The helpers build an argv from plain words, with the program name in front, and
 * check_arguments pulls out the check command's options. The tests cover how selectors are split
 * and accumulated, the editor and CI options, the first line of every usage error, and the help
 * and version texts.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

// The program name is put in front as argv[0]. The argv pointers point into the strings in words,
// which is a by-value parameter, so they stay valid until parse_command_line returns.
auto parse(std::vector<std::string> words) -> ParsedCommandLine {
  words.insert(words.begin(), "zorvik");
  std::vector<const char*> argv;
  for (const std::string& word : words) {
    argv.push_back(word.c_str());
  }
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// On a parse failure, the failure is recorded together with the standard-error text, and a default
// CheckArguments is returned so the calling test can go on. std::get throws if the parsed command
// is not check.
auto check_arguments(std::vector<std::string> words) -> CheckArguments {
  const ParsedCommandLine parsed = parse(std::move(words));
  EXPECT_TRUE(parsed.arguments.has_value()) << parsed.standard_error;
  if (!parsed.arguments) {
    return {};
  }
  return std::get<CheckArguments>(parsed.arguments->command);
}

using Strings = std::vector<std::string>;

TEST(SplitSelectors, KeepsEmptyPieces) {
  EXPECT_EQ(split_selectors("ZV001"), (Strings{"ZV001"}));
  // An empty input gives one empty piece rather than none, and each comma marks the boundary of a
  // piece, so commas at the ends or side by side yield empty strings.
  EXPECT_EQ(split_selectors(""), (Strings{""}));
  EXPECT_EQ(split_selectors("ZV004,"), (Strings{"ZV004", ""}));
  EXPECT_EQ(split_selectors(",ZV004"), (Strings{"", "ZV004"}));
  EXPECT_EQ(split_selectors("ZV004,,ZV001"), (Strings{"ZV004", "", "ZV001"}));
}

TEST(ParseCommandLine, SelectorOccurrencesAccumulateWithEmptyPieces) {
  const CheckArguments args =
      check_arguments({"check", "--select", "ZV001,ZV002", "--select", "ZV003,", "--ignore", ""});
  // Repeated --select values are joined in command-line order, and the trailing comma of "ZV003,"
  // adds an empty piece.
  EXPECT_EQ(args.select, (Strings{"ZV001", "ZV002", "ZV003", ""}));
  EXPECT_EQ(args.ignore, (Strings{""}));
}

TEST(ParseCommandLine, EditorAndCiOptions) {
  CheckArguments args = check_arguments({"check", "--stdin-filename", "pkg/a.py", "-"});
  EXPECT_EQ(args.stdin_filename, std::filesystem::path("pkg/a.py"));
  // The run knows its one file by the name it is checked under.
  EXPECT_EQ(args.paths, (std::vector<std::filesystem::path>{"pkg/a.py"}));
  EXPECT_FALSE(args.show_files || args.statistics || args.exit_zero);

  args = check_arguments({"check", "--show-files", "--statistics", "--exit-zero"});
  EXPECT_FALSE(args.stdin_filename.has_value());
  // With no paths given, the check runs on ".".
  EXPECT_EQ(args.paths, (std::vector<std::filesystem::path>{"."}));
  EXPECT_TRUE(args.show_files && args.statistics && args.exit_zero);
}

struct UsageErrorCase {
  std::vector<std::string> words;
  std::string first_line;  // of standard error
};

TEST(ParseCommandLine, UsageErrorsNameWhatIsWrong) {
  const std::vector<UsageErrorCase> cases = {
      {{"chek"}, "Unrecognised command `chek` (the commands are check, rule and help)"},
      {{"version"}, "Unrecognised command `version` (the commands are check, rule and help)"},
      {{"lint", "."}, "Unrecognised command `lint` (the commands are check, rule and help)"},
      {{"--bogus"}, "The following argument was not expected: --bogus"},
      {{"rule", "--bogus"}, "The following argument was not expected: --bogus"},
      {{"rule", "--all", "--format", "json"}, "The following argument was not expected: --format"},
      {{"check", "--bogus", "--select"}, "The following argument was not expected: --bogus"},
      {{"rule"}, "Exactly 1 option from [RULE,--all] is required"},
      {{"rule", "ZV001", "--all"},
       "Exactly 1 option from [RULE,--all] is required and 2 were given"},
      {{"check", "--stdin-filename", "a.py", "b.py", "-", "c.py"},
       "--stdin-filename excludes other paths: b.py c.py"},
      {{"check", "--stdin-filename", ""}, "--stdin-filename: PATH must not be empty"},
      {{"check", "--config", "a.toml", "--isolated"}, "--config excludes --isolated"},
  };
  // Every usage error leaves arguments empty, exits with 2, writes nothing to standard output, and
  // adds the same hint line after the message.
  for (const UsageErrorCase& c : cases) {
    const ParsedCommandLine parsed = parse(c.words);
    EXPECT_FALSE(parsed.arguments.has_value()) << c.first_line;
    EXPECT_EQ(parsed.exit_status, 2) << c.first_line;
    EXPECT_EQ(parsed.standard_output, "") << c.first_line;
    EXPECT_EQ(parsed.standard_error, c.first_line + "\nRun with --help for more information.\n");
  }
}

TEST(ParseCommandLine, HelpAndVersionAreTextsForStandardOutput) {
  const ParsedCommandLine version = parse({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.standard_output, "zorvik 0.0.10\n");

  // A bare command line is a usage error: the usage text goes to standard error with status 2, not
  // to standard output.
  const ParsedCommandLine bare = parse({});
  EXPECT_EQ(bare.exit_status, 2);
  EXPECT_EQ(bare.standard_output, "");
  EXPECT_NE(bare.standard_error.find("Usage: zorvik"), std::string::npos);

  // Every help page of `rule` shows the required choice once, with no empty group.
  for (const Strings& words : {Strings{"rule", "--help"}, Strings{"help", "rule"}}) {
    const ParsedCommandLine help = parse(words);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.standard_output.find("Usage: zorvik rule [OPTIONS] (RULE | --all)\n"),
              std::string::npos);
    EXPECT_EQ(help.standard_output.find("Option Group"), std::string::npos);
    EXPECT_EQ(help.standard_output.find("RULE RULE"), std::string::npos);
  }
}

}  // namespace
}  // namespace zorvik
