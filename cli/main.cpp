// kestrune-dice: rolls and exact statistics of dice expressions from a
// terminal or a script.

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <iostream>
#include <string>
#include <string_view>

#include "compare.h"
#include "compare_output.h"
#include "roll_output.h"
#include "statistics.h"
#include "stats_output.h"
#include "terminal.h"
#include "text.h"

namespace kestrune {
namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Options are read up to "--", so an expression such as -d4 needs one.
constexpr std::string_view dashNote =
    "An EXPR that starts with - goes after --, as in: kestrune-dice roll -- -d4+3";

// Largest expression read from standard input: far beyond anything the
// statistics accept, small enough to hold without a thought.
constexpr std::size_t maxInputBytes = std::size_t{4} << 20;

int fail(const Error& error) {
  std::cerr << "kestrune-dice: " << error.message << '\n';
  return exitFailure;
}

int usageError(std::string_view message) {
  std::cerr << "kestrune-dice: " << message << "\n"
            << "usage: kestrune-dice roll EXPR [-n N]\n"
            << "       kestrune-dice stats EXPR [--at-least | --at-most] [--format text|tsv|json]\n"
            << dashNote << "\n"
            << "Try 'kestrune-dice --help' for more information.\n";
  return exitUsage;
}

// The argument itself, or with "-" everything on standard input.
std::expected<std::string, Error> readExpression(const std::string& argument) {
  if (argument != "-") return argument;
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, stdin);
    text.append(buffer, read);
    if (text.size() > maxInputBytes) {
      return std::unexpected(
          Error{"expression too long (more than " + std::to_string(maxInputBytes) + " bytes)"});
    }
    if (read < sizeof buffer) break;
  }
  if (std::ferror(stdin)) return std::unexpected(Error{"cannot read standard input"});
  return text;
}

// Output that could not be written is a failure, not a success with less.
int finish() {
  std::cout.flush();
  if (!std::cout) return fail(Error{"cannot write to standard output"});
  return EXIT_SUCCESS;
}

int roll(std::string_view expression, std::int64_t count) {
  if (auto checked = checkRolledBytes(expression, count); !checked) return fail(checked.error());
  for (std::int64_t i = 0; i < count && std::cout; ++i) {
    auto line = rollLines(expression);
    // Lines already written stay valid rolls; the failing one ends the run.
    if (!line) {
      std::cout.flush();
      return fail(line.error());
    }
    std::cout << *line << '\n';
  }
  return finish();
}

int stats(std::string_view expression, OddsView view, std::string format) {
  // People read text on a terminal; a pipe or a file gets the table.
  if (format.empty()) format = isTerminal(STDOUT_FILENO) ? "text" : "tsv";
  if (isSeveral(expression)) {
    auto written =
        writeComparison(std::cout, expression, view, format, terminalSize(STDOUT_FILENO));
    return written ? finish() : fail(written.error());
  }
  auto analysed = CalculateDiceStatistics(expression);
  if (!analysed) return fail(analysed.error());
  if (format == "text") {
    std::cout << statsText(*analysed, view, terminalSize(STDOUT_FILENO));
  } else if (format == "tsv") {
    std::cout << statsTable(*analysed);
  } else {
    writeStatsJson(std::cout, expression, *analysed);
  }
  return finish();
}

// What the command line asks for.
struct Request {
  std::string argument;  // the expression, or "-"
  std::int64_t rolls = 1;
  bool atLeast = false;
  bool atMost = false;
  std::string format;  // empty when not given
};

CLI::App* addRollCommand(CLI::App& app, Request& request) {
  CLI::App* command = app.add_subcommand("roll", "Roll an expression, one line per roll");
  command
      ->add_option("EXPR", request.argument, "The expression, or - to read it from standard input")
      ->required();
  command
      ->add_option("-n,--rolls", request.rolls, "Number of rolls, 1 to " + std::to_string(maxRolls))
      ->check(CLI::Range(std::int64_t{1}, maxRolls));
  command->footer(
      "Each line holds the expression, its dice and \"= \" with the result, separated by tabs.\n"
      "A long expression gets fewer rolls: N times its length is at most " +
      std::to_string(maxRolledBytes) + " bytes.\n" + std::string(dashNote));
  return command;
}

CLI::App* addStatsCommand(CLI::App& app, Request& request) {
  CLI::App* command = app.add_subcommand("stats", "Count the exact distribution of an expression");
  command
      ->add_option("EXPR", request.argument, "The expression, or - to read it from standard input")
      ->required();
  CLI::Option* atLeast = command->add_flag("--at-least", request.atLeast,
                                           "In text, show the chance of each result or more");
  CLI::Option* atMost = command->add_flag("--at-most", request.atMost,
                                          "In text, show the chance of each result or less");
  atLeast->excludes(atMost);
  command
      ->add_option("--format", request.format,
                   "text (the default on a terminal), tsv (the default otherwise) or json")
      ->check(CLI::IsMember({"text", "tsv", "json"}));
  command->footer(
      "text: the summary, then a line and a bar per result, grouped when they are more than fit\n"
      "the screen. tsv: the table the statistics window copies, a row per result. json: the\n"
      "summary and every result with its exact counts. --at-least and --at-most change the text;\n"
      "tsv and json always carry both.\n" +
      std::string(dashNote));
  return command;
}

int run(int argc, char** argv) {
  CLI::App app{"Rolls dice expressions and counts their exact odds.", "kestrune-dice"};
  app.set_version_flag("--version", "kestrune-dice " KESTRUNE_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  kestrune-dice roll 3d6+5\n"
      "  kestrune-dice roll 4d6kh3 -n 6\n"
      "  kestrune-dice stats 2d20H\n"
      "  kestrune-dice stats 3d6 --at-least\n"
      "  kestrune-dice stats 24d6 --format json\n"
      "\n"
      "See kestrune-dice(1) for the dice language and the output formats.");
  Request request;
  const CLI::App* rollCommand = addRollCommand(app, request);
  addStatsCommand(app, request);

  // A first word that names no command is reported as such, not as a
  // missing command.
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (!first.starts_with('-') && first != "roll" && first != "stats") {
      return usageError("unknown command: " + std::string(first));
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // --help and --version
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    return usageError(error.what());
  }

  auto input = readExpression(request.argument);
  if (!input) return fail(input.error());
  const std::string_view expression = trimSpace(*input);
  if (rollCommand->parsed()) return roll(expression, request.rolls);
  const OddsView view = request.atLeast  ? OddsView::AtLeast
                        : request.atMost ? OddsView::AtMost
                                         : OddsView::Exactly;
  return stats(expression, view, request.format);
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return kestrune::run(argc, argv);
}
