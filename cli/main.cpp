// kestrune-dice: rolls and exact statistics of dice expressions from a
// terminal or a script.

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <expected>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ascii_output.h"
#include "cli/chance.h"
#include "cli/compare_output.h"
#include "cli/input.h"
#include "cli/messages.h"
#include "cli/roll_output.h"
#include "cli/stats_output.h"
#include "cli/terminal.h"
#include "core/calculations.h"
#include "core/compare.h"
#include "core/statistics.h"
#include "core/text.h"

namespace kestrune {
namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Options are read up to "--", so an expression such as -d4 needs one.
constexpr std::string_view dashNote =
    "An EXPR that starts with - goes after --, as in: kestrune-dice roll -- -d4+3";

// `where` says which part of the input the message is about, as "line 3: ".
void report(std::string_view message, std::string_view where = {}) {
  std::cerr << "kestrune-dice: " << where << oneLineMessage(message) << '\n';
}

int fail(const Error& error) {
  report(error.message);
  return exitFailure;
}

int usageError(std::string_view message) {
  report(message);
  std::cerr << "usage: kestrune-dice roll EXPR [-n N] [--seed N] [--format text|tsv|json]\n"
            << "       kestrune-dice stats EXPR [--at-least | --at-most | --chance '>=N']\n"
            << "                                [--fit] [--format text|tsv|json] [--columns LIST]\n"
            << "       kestrune-dice roll|stats --lines [OPTIONS]  (one EXPR per input line)\n"
            << dashNote << "\n"
            << "Try 'kestrune-dice --help' for more information.\n";
  return exitUsage;
}

// Output that could not be written is a failure, not a success with less.
int finish(bool failed) {
  std::cout.flush();
  if (!std::cout) return fail(Error{"cannot write to standard output"});
  return failed ? exitFailure : EXIT_SUCCESS;
}

enum class Format { text, tsv, json };

// What the command line asks for, as typed.
struct Request {
  std::string argument;  // the expression, or "-"
  std::string rolls;
  std::string seed;
  std::string format;
  std::string chance;
  std::string columns;
  bool chanceGiven = false;
  bool columnsGiven = false;
  bool lines = false;
  bool atLeast = false;
  bool atMost = false;
  bool fit = false;
};

// What a command does with each expression it answers, checked.
struct Job {
  bool lines = false;
  Format format = Format::text;
  // roll
  std::int64_t rolls = 1;
  std::optional<std::uint64_t> seed;
  // stats
  OddsView view = OddsView::exactly;
  std::optional<Chance> chance;
  TextLayout layout;
  Columns columns = allColumns;
};

// Answers one expression after another, writing a table's header before
// the first answer only.
struct Answers {
  Job job;
  bool headerWritten = false;

  void header(const std::string& text) {
    if (headerWritten) return;
    std::cout << text;
    headerWritten = true;
  }

  std::expected<void, Error> roll(std::string_view expression, std::optional<std::int64_t> line);
  std::expected<void, Error> stats(std::string_view expression, std::optional<std::int64_t> line);
  std::expected<void, Error> compare(std::string_view text, std::optional<std::int64_t> line);
};

// Several expressions side by side. The table of a comparison has columns
// of its own, so it makes no rows of a table of lines.
std::expected<void, Error> Answers::compare(std::string_view text,
                                            std::optional<std::int64_t> line) {
  if (line && job.format != Format::text) {
    return std::unexpected(
        Error{"expressions separated by ';' are compared on their own, not as a line of a table"});
  }
  auto compared = CompareExpressions(text);
  if (!compared) return std::unexpected(std::move(compared.error()));
  if (job.chance) {
    // The chance of each; in JSON an array of them, which is one document.
    const char* separator = "[";
    for (const Compared& c : *compared) {
      switch (job.format) {
        case Format::text:
          std::cout << chanceLine(c.expression, c.stats, *job.chance);
          break;
        case Format::tsv:
          header(chanceTableHeader(false));
          std::cout << chanceTableRow(c.expression, c.stats, *job.chance, std::nullopt);
          break;
        case Format::json: {
          std::string object = chanceJson(c.expression, c.stats, *job.chance, std::nullopt);
          if (object.ends_with('\n')) object.pop_back();
          std::cout << separator << object;
          separator = ",\n";
          break;
        }
      }
    }
    if (job.format == Format::json) std::cout << "]\n";
    return {};
  }
  switch (job.format) {
    case Format::text:
      if (line) std::cout << (headerWritten ? "\n" : "") << "Statistics: " << text << '\n';
      headerWritten = true;
      std::cout << compareText(*compared, job.view, job.layout);
      break;
    case Format::tsv:
      writeCompareTable(std::cout, *compared, job.columns);
      break;
    case Format::json:
      writeCompareJson(std::cout, *compared, job.columns);
      break;
  }
  return {};
}

std::expected<void, Error> Answers::roll(std::string_view expression,
                                         std::optional<std::int64_t> line) {
  if (auto checked = checkRolledBytes(expression, job.rolls); !checked) return checked;
  for (std::int64_t i = 1; i <= job.rolls && std::cout; ++i) {
    // Several expressions roll together: a line each, or none.
    auto rolls = rollEach(expression);
    // Rolls already written stay valid; the failing one ends the answer.
    if (!rolls) return std::unexpected(std::move(rolls.error()));
    for (const auto& [rolledExpression, rolled] : *rolls) {
      switch (job.format) {
        case Format::text:
          std::cout << rollText(rolledExpression, rolled) << '\n';
          break;
        case Format::tsv:
          header(rollTableHeader(job.lines));
          std::cout << rollTableRows(rolledExpression, rolled, i, line);
          break;
        case Format::json:
          std::cout << rollJson(rolledExpression, rolled, line);
          break;
      }
    }
  }
  return {};
}

std::expected<void, Error> Answers::stats(std::string_view expression,
                                          std::optional<std::int64_t> line) {
  if (isSeveral(expression)) return compare(expression, line);
  // Every digit of every count is written only by a table that names them.
  AnalysisBudget budget;
  budget.countsWritten = !job.chance && (job.format == Format::text || writesCounts(job.columns));
  auto analysed = CalculateDiceStatistics(expression, budget);
  if (!analysed) return std::unexpected(std::move(analysed.error()));
  if (job.chance) {
    switch (job.format) {
      case Format::text:
        std::cout << chanceLine(expression, *analysed, *job.chance);
        break;
      case Format::tsv:
        header(chanceTableHeader(job.lines));
        std::cout << chanceTableRow(expression, *analysed, *job.chance, line);
        break;
      case Format::json:
        std::cout << chanceJson(expression, *analysed, *job.chance, line);
        break;
    }
    return {};
  }
  switch (job.format) {
    case Format::text:
      // Answers to several lines are told apart by the window's title.
      if (line) std::cout << (headerWritten ? "\n" : "") << "Statistics: " << expression << '\n';
      headerWritten = true;
      std::cout << statsText(*analysed, job.view, job.layout);
      break;
    case Format::tsv:
      header(statsTableHeader(job.lines, job.columns));
      writeStatsRows(std::cout, *analysed, line, job.columns);
      break;
    case Format::json:
      writeStatsJson(std::cout, expression, *analysed, line, job.columns);
      break;
  }
  return {};
}

// One answer for the expression in the argument or on standard input.
int answerOne(Answers& answers, bool roll, const std::string& argument) {
  auto input = readExpression(argument);
  if (!input) return fail(input.error());
  const std::string_view expression = trimSpace(*input);
  auto answered =
      roll ? answers.roll(expression, std::nullopt) : answers.stats(expression, std::nullopt);
  if (!answered) {
    std::cout.flush();
    return fail(answered.error());
  }
  return finish(false);
}

// An answer for each line of standard input, in order. A line that fails
// is reported with its number and the next one is answered; blank lines
// are passed over.
int answerLines(Answers& answers, bool roll) {
  LineReader reader(stdin);
  bool failed = false;
  while (auto line = reader.next()) {
    std::expected<void, Error> answered;
    if (!line->text) {
      answered = std::unexpected(line->text.error());
    } else {
      const std::string_view expression = trimSpace(*line->text);
      if (expression.empty()) continue;
      answered =
          roll ? answers.roll(expression, line->number) : answers.stats(expression, line->number);
    }
    // Each answer is out before the next line is read, so that a program
    // on the other end of a pipe can talk with this one.
    std::cout.flush();
    if (!std::cout) break;
    if (!answered) {
      report(answered.error().message, "line " + std::to_string(line->number) + ": ");
      failed = true;
    }
  }
  if (reader.failed()) {
    fail(Error{"cannot read standard input"});
    failed = true;
  }
  return finish(failed);
}

// A whole number in 64 bits, written in plain digits.
template <class Integer>
std::optional<Integer> wholeNumber(std::string_view text) {
  Integer value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What an option that takes a value wants, as its messages say it.
std::string wantedValue(std::string_view option) {
  if (option == "--format") return "text, tsv or json";
  if (option == "--rolls") return "a whole number from 1 to " + std::to_string(maxRolls);
  if (option == "--seed") return "a whole number from 0 to 18446744073709551615";
  if (option == "--chance")
    return "a comparison >=, <=, >, < or = and a whole number, as in '>=15'";
  if (option == "--columns") return "names such as value,percent";
  return {};
}

std::string needsValue(std::string_view option) {
  const std::string wanted = wantedValue(option);
  return std::string(option) + " needs a value" + (wanted.empty() ? "" : " (" + wanted + ")");
}

std::expected<Format, std::string> formatOf(const std::string& text, Format byDefault) {
  if (text.empty()) return byDefault;
  if (text == "text") return Format::text;
  if (text == "tsv") return Format::tsv;
  if (text == "json") return Format::json;
  return std::unexpected("invalid format: " + quotedPrefix(text) + " (" + wantedValue("--format") +
                         ")");
}

// The checks of the command line that the option parser leaves to us, in
// the program's own words.
std::expected<Job, std::string> jobOf(const Request& request, bool roll, bool hasArgument,
                                      bool utf8) {
  Job job;
  job.lines = request.lines;
  // "--" right after an option that takes a value was meant to end the
  // options, not to be the value.
  for (const auto& [value, option] :
       {std::pair{&request.format, "--format"}, std::pair{&request.rolls, "--rolls"},
        std::pair{&request.seed, "--seed"}, std::pair{&request.chance, "--chance"},
        std::pair{&request.columns, "--columns"}}) {
    if (*value == "--") return std::unexpected(needsValue(option));
  }
  if (request.lines && hasArgument && request.argument != "-") {
    return std::unexpected("--lines reads standard input, so EXPR can only be - (not " +
                           quotedPrefix(request.argument) + ")");
  }
  if (!request.lines && !hasArgument) {
    return std::unexpected(std::string(roll ? "roll" : "stats") +
                           " needs an expression (EXPR, - for standard input, or --lines)");
  }
  // A roll's line is already tab-separated. For statistics people read text
  // on a terminal, and a pipe or a file, or a script that names columns,
  // gets the table.
  const bool table = !roll && (request.columnsGiven || !isTerminal(STDOUT_FILENO));
  auto format = formatOf(request.format, table ? Format::tsv : Format::text);
  if (!format) return std::unexpected(format.error());
  job.format = *format;
  if (roll) {
    if (!request.rolls.empty()) {
      auto rolls = wholeNumber<std::int64_t>(request.rolls);
      if (!rolls || *rolls < 1 || *rolls > maxRolls) {
        return std::unexpected("invalid number of rolls: " + quotedPrefix(request.rolls) + " (" +
                               wantedValue("--rolls") + ")");
      }
      job.rolls = *rolls;
    }
    if (!request.seed.empty()) {
      auto seed = wholeNumber<std::uint64_t>(request.seed);
      if (!seed) {
        return std::unexpected("invalid seed: " + quotedPrefix(request.seed) + " (" +
                               wantedValue("--seed") + ")");
      }
      job.seed = seed;
    }
    return job;
  }
  if (request.atLeast && request.atMost) {
    return std::unexpected("--at-least and --at-most cannot go together");
  }
  if (request.chanceGiven) {
    for (auto [given, name] :
         {std::pair{request.atLeast, "--at-least"}, std::pair{request.atMost, "--at-most"},
          std::pair{request.fit, "--fit"}, std::pair{request.columnsGiven, "--columns"}}) {
      if (given)
        return std::unexpected("--chance and " + std::string(name) + " cannot go together");
    }
    auto chance = parseChance(request.chance);
    if (!chance) return std::unexpected(chance.error().message);
    job.chance = *chance;
  }
  if (request.columnsGiven) {
    if (job.format == Format::text) {
      return std::unexpected("--columns is for --format tsv and json, not text");
    }
    if (request.columns.empty()) return std::unexpected(needsValue("--columns"));
    auto columns = parseColumns(request.columns);
    if (!columns) return std::unexpected(columns.error());
    job.columns = std::move(*columns);
  }
  job.view = request.atLeast  ? OddsView::atLeast
             : request.atMost ? OddsView::atMost
                              : OddsView::exactly;
  job.layout = {terminalSize(STDOUT_FILENO), request.fit, !utf8};
  return job;
}

// The option parser's complaint in the program's words. Values are taken
// as text and checked by jobOf, so only a few complaints are left here.
std::string usageMessage(const CLI::ParseError& error) {
  const std::string what = error.what();
  std::string option = what.substr(0, what.find_first_of(": "));
  if (!option.starts_with('-')) option = "--" + option;
  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    return "a command is needed: roll or stats";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    if (what.find(" missing") != std::string::npos) return needsValue(option);
    return option + " takes no value";
  }
  if (const std::size_t name = what.find("--");
      dynamic_cast<const CLI::ConversionError*>(&error) && name != std::string::npos) {
    return what.substr(name, what.find(' ', name) - name) + " takes no value";
  }
  // Nothing else is expected; still said in lower case.
  std::string message = what;
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
  return message;
}

// What the option parser left over: a stray argument or an unknown option.
std::string leftOver(const std::vector<std::string>& extras, std::string_view command) {
  bool options = true;
  for (const std::string& extra : extras) {
    if (extra == "--" && options) {
      options = false;
      continue;
    }
    if (options && extra.starts_with('-') && extra != "-") {
      return "unknown option for " + std::string(command) + ": " + quotedPrefix(extra);
    }
    return "unexpected argument: " + quotedPrefix(extra) +
           " (one EXPR at most; quote one that holds spaces)";
  }
  return {};
}

CLI::App* addCommand(CLI::App& app, Request& request, const char* name, const char* what) {
  CLI::App* command = app.add_subcommand(name, what);
  command->allow_extras();
  command->add_option("EXPR", request.argument,
                      "The expression, or - to read it from standard input");
  command
      ->add_flag("--lines", request.lines,
                 "Read one expression per line of standard input and answer each")
      ->disable_flag_override();
  return command;
}

CLI::App* addRollCommand(CLI::App& app, Request& request) {
  CLI::App* command = addCommand(app, request, "roll", "Roll an expression, one line per roll");
  command->add_option("--format", request.format, "text (the default), tsv or json");
  command->add_option("-n,--rolls", request.rolls,
                      "Number of rolls, 1 to " + std::to_string(maxRolls));
  command->add_option("--seed", request.seed,
                      "Start the dice from this number (0 to 2^64-1): the same seed and "
                      "expression roll the same");
  command->footer(
      "text: the expression, its dice and \"= \" with the result, separated by tabs.\n"
      "tsv: a row per die (roll, expression, result, term, face, kept). json: an object per\n"
      "roll, on a line of its own, with every term's dice and the exact result.\n"
      "A long expression gets fewer rolls: N times its length is at most " +
      std::to_string(maxRolledBytes) + " bytes.\n" + std::string(dashNote));
  return command;
}

CLI::App* addStatsCommand(CLI::App& app, Request& request) {
  CLI::App* command =
      addCommand(app, request, "stats", "Count the exact distribution of an expression");
  command->add_option("--format", request.format,
                      "text (the default on a terminal), tsv (the default otherwise) or json");
  command
      ->add_flag("--at-least", request.atLeast, "In text, show the chance of each result or more")
      ->disable_flag_override();
  command->add_flag("--at-most", request.atMost, "In text, show the chance of each result or less")
      ->disable_flag_override();
  command->add_option("--chance", request.chance,
                      "Only the chance of a comparison: '>=15', '<=3', '>9', '<2' or '=7'");
  command->add_flag("--fit", request.fit, "In text, group the results to fit the screen's height")
      ->disable_flag_override();
  command->add_option("--columns", request.columns,
                      "In tsv and json, only these fields of each result, as in value,percent "
                      "(tsv is then the default)");
  command->footer(
      "text: the summary, then a line and a bar per result; more than " +
      std::to_string(maxTextResults) +
      " results are grouped\n"
      "(--fit groups to the screen). tsv: a row per result. json: the summary and every\n"
      "result with its exact counts. --at-least and --at-most change the text; tsv and json\n"
      "always carry both. Fields: value, cases, percent, atLeast, atLeastPercent, atMost,\n"
      "atMostPercent.\n" +
      std::string(dashNote));
  return command;
}

// --help and --version, whose output counts like any other.
int printed(const CLI::App& app, const CLI::Success& done) {
  app.exit(done);
  return finish(false);
}

// Standard output and standard error written in ASCII while the locale is
// not UTF-8, and given back their own buffers at the end.
class LocaleStreams {
 public:
  explicit LocaleStreams(bool utf8) {
    if (utf8) return;
    out_.emplace(cout_);
    err_.emplace(cerr_);
    std::cout.rdbuf(&*out_);
    std::cerr.rdbuf(&*err_);
  }
  ~LocaleStreams() {
    if (!out_) return;
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(cout_);
    std::cerr.rdbuf(cerr_);
  }
  LocaleStreams(const LocaleStreams&) = delete;
  LocaleStreams& operator=(const LocaleStreams&) = delete;

 private:
  std::streambuf* cout_ = std::cout.rdbuf();
  std::streambuf* cerr_ = std::cerr.rdbuf();
  std::optional<AsciiOutput> out_;
  std::optional<AsciiOutput> err_;
};

int run(int argc, char** argv, bool utf8) {
  CLI::App app{"Rolls dice expressions and counts their exact odds.", "kestrune-dice"};
  // An option given again wins over the earlier one, so a script can add
  // to a command line it was handed.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_version_flag("--version", "kestrune-dice " KESTRUNE_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  kestrune-dice roll 3d6+5\n"
      "  kestrune-dice roll 4d6kh3 -n 6\n"
      "  kestrune-dice roll 2d20H --seed 42 --format json\n"
      "  kestrune-dice stats 2d20H\n"
      "  kestrune-dice stats 3d6 --at-least\n"
      "  kestrune-dice stats 1d20+5 --chance '>=15'\n"
      "  kestrune-dice stats 24d6 --format json\n"
      "  printf '3d6\\n2d6\\n' | kestrune-dice stats --lines --format tsv\n"
      "\n"
      "See kestrune-dice(1) for the dice language and the output formats.");
  Request request;
  CLI::App* rollCommand = addRollCommand(app, request);
  CLI::App* statsCommand = addStatsCommand(app, request);

  // A first word that names no command is reported as such, not as a
  // missing command.
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (first.starts_with('-') && first != "-h" && first != "--help" && first != "--version") {
      return usageError("unknown option: " + quotedPrefix(first));
    }
    if (!first.starts_with('-') && first != "roll" && first != "stats") {
      return usageError("unknown command: " + quotedPrefix(first));
    }
  }
  // --help and --version answer on their own: a word after them is a
  // mistake to point out, not one to pass over.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    if (word == "-h" || word == "--help" || word == "--version") {
      return usageError("unexpected argument after " + std::string(word) + ": " +
                        quotedPrefix(argv[i + 1]));
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return printed(app, done);
  } catch (const CLI::ParseError& error) {
    return usageError(usageMessage(error));
  }

  const bool roll = rollCommand->parsed();
  CLI::App* command = roll ? rollCommand : statsCommand;
  if (auto stray = leftOver(command->remaining(), command->get_name()); !stray.empty()) {
    return usageError(stray);
  }
  const bool hasArgument = command->count("EXPR") > 0;
  if (!roll) {
    request.chanceGiven = command->count("--chance") > 0;
    request.columnsGiven = command->count("--columns") > 0;
  }
  auto job = jobOf(request, roll, hasArgument, utf8);
  if (!job) return usageError(job.error());
  if (const auto seed = job->seed) seedRolls(*seed);
  Answers answers{*job};
  return request.lines ? answerLines(answers, roll) : answerOne(answers, roll, request.argument);
}

}  // namespace
}  // namespace kestrune

// Out of memory is the one exception left to reach here (the parsers and
// the counting return their errors); it ends the program with a message,
// as an error of the input does.
int main(int argc, char** argv) try {
  std::ios::sync_with_stdio(false);
  const bool utf8 = kestrune::localeIsUtf8();
  const kestrune::LocaleStreams streams(utf8);
  return kestrune::run(argc, argv, utf8);
} catch (const std::exception& error) {
  std::fputs("kestrune-dice: ", stderr);
  std::fputs(error.what(), stderr);
  std::fputc('\n', stderr);
  return 1;
}
