// kestrune-dice run from its installed place, as a shell or a script runs
// it: arguments, standard input and environment in; standard output,
// standard error and exit status out.

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/calculations.h"
#include "core/count.h"
#include "core/odds.h"
#include "core/statistics.h"
#include "tests/lines.h"

// Drives the installed dice program as a separate process and compares what it writes, byte for
// byte or number for number, with fixed texts and with the core library's own results. Nearly
// every test goes through one runner, which feeds scratch files or a pseudo-terminal to the child
// and hands back exit status, output and errors together. Text output is then cut into lines, TSV
// is compared as text, and JSON is parsed, with a separate raw reader for integers wider than 64
// bits. Random rolls are held to invariants or to a fixed seed, while statistics are held to exact
// counts. Tests share no mutable state, so they can run in any order.
extern char** environ;

namespace kestrune {
namespace {

// What one run of the program left behind. The status stays -1 when the child was killed by a
// signal, could not be started or got no terminal, so a comparison with 0, 1 or 2 fails in each of
// those cases.
struct Ran {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

// Reads in binary so that line ends arrive as written. A file that cannot be opened gives an empty
// string rather than an error, because the failed stream has nothing to pass on.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch file that is removed with the object.
struct ScratchFile {
  // mkstemp replaces the X's in place and creates the file, so the name has to be a writable array
  // and not a literal. The descriptor is closed at once because the text goes in through a stream;
  // that stream is a temporary, so its content is flushed and the file closed before the
  // constructor returns. With no content the empty file still exists, which the runner relies on
  // when it opens files without creating them.
  explicit ScratchFile(const std::string& content = {}) {
    char name[] = "/tmp/kestrune-dice-test-XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    close(fd);
    std::ofstream(path, std::ios::binary) << content;
  }
  ~ScratchFile() { std::filesystem::remove(path); }
  // Two objects with one path would both remove the file, the first while the other is still using
  // it, so copying is ruled out.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Set from the name mkstemp filled in; the destructor removes whatever this names.
  std::string path;
};

// Where standard output goes: a scratch file, the file named, or a
// terminal of the size given.
struct Output {
  // A file is opened for writing without being created or emptied, so it has to exist already. It
  // is ignored when a width is given.
  const char* file = nullptr;
  // A width above zero is what selects a terminal; the height has no effect without it.
  unsigned short columns = 0;
  unsigned short rows = 0;
};

// Everything the terminal `master` receives until its other side closes,
// with the line ends that the terminal writes for a line feed undone.
std::string readTerminal(int master) {
  std::string text;
  char buffer[4096];
  // The loop ends on zero and on an error alike. On Linux, reading a master whose other side is
  // closed everywhere fails with EIO instead of reporting an end of file, so an error here is the
  // normal end. For the same reason the caller must close its own copy of the other side first.
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  // A terminal turns each line feed into carriage return and line feed. Removing the carriage
  // returns lets terminal output be compared with the same line splitting as file output.
  std::erase(text, '\r');
  return text;
}

// Runs the installed program with `args`, `input` on standard input and the
// environment plus `env`.
Ran runDice(const std::vector<std::string>& args, const std::string& input = {},
            const std::map<std::string, std::string>& env = {}, Output output = {}) {
  // These three live until the function returns, so the child can open them by path and the
  // results can be read after it has exited. Their destructors then remove the files on each way
  // out, early returns included.
  ScratchFile in(input), out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.path.c_str(), O_RDONLY, 0);
  int master = -1;
  int slave = -1;
  if (output.columns > 0) {
    winsize size{};
    size.ws_col = output.columns;
    size.ws_row = output.rows;
    // The size is set as the terminal is created, before the child exists, so the program cannot
    // see a different size first.
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {-1, {}, "no terminal"};
    // File actions run in the child in the order added: the terminal is first copied onto
    // descriptor 1, and then both original descriptors are closed. Closing first would leave
    // nothing to copy.
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addclose(&actions, slave);
    posix_spawn_file_actions_addclose(&actions, master);
  } else {
    // Without O_CREAT the target must exist: either the scratch file made above or a device such
    // as /dev/full.
    posix_spawn_file_actions_addopen(&actions, 1, output.file ? output.file : out.path.c_str(),
                                     O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.path.c_str(), O_WRONLY, 0);

  // The strings own the text that argv points into, so all of them are in place before the first
  // pointer is taken. Adding one afterwards could move the strings and leave the pointers
  // dangling. The first entry is the program's own name.
  std::vector<std::string> argStrings{KESTRUNE_DICE};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings)
    argv.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);

  // Block characters are written for a UTF-8 locale, which a test asks
  // for unless it says otherwise.
  std::map<std::string, std::string> settings{{"LC_ALL", "C.UTF-8"}};
  // A test's value replaces the default, so a test that passes LC_ALL as "C" or as an empty string
  // gets exactly that.
  for (const auto& [name, value] : env)
    settings[name] = value;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name is the part before the first equals sign, so "LC_ALL=C" is looked up as "LC_ALL".
    // Inherited entries that a setting replaces are left out; otherwise the child would hold the
    // same name twice, and which of the two counts would depend on how it looks them up.
    if (!settings.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : settings)
    envStrings.emplace_back(name).append("=").append(value);
  // Built only after envStrings is complete, for the same reason as argv: the pointers lead into
  // its strings.
  std::vector<char*> envp;
  for (std::string& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  Ran run;
  pid_t pid = 0;
  // posix_spawn reports failure through its return value, not through errno, and takes the path as
  // it stands without searching PATH.
  const int spawned = posix_spawn(&pid, KESTRUNE_DICE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy has to go before the terminal is read. While it stays open the terminal
  // still has a writer, and the read loop would wait forever after the child has exited.
  if (slave >= 0) close(slave);
  if (spawned != 0) {
    if (master >= 0) close(master);
    run.err = "could not start " KESTRUNE_DICE;
    return run;
  }
  if (master >= 0) {
    // The terminal is drained before waiting for the child. Its buffer is small, so a child with
    // much output would block on writing while the parent blocked on waiting. Output to a scratch
    // file has no such limit and is read afterwards.
    run.out = readTerminal(master);
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal is not WIFEXITED and keeps the -1 it started with.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  // When a test names its own output file, the scratch file was never written and the captured
  // output is empty.
  if (master < 0) run.out = readFile(out.path);
  run.err = readFile(err.path);
  return run;
}

// The header of a roll's table, and the end of a row of a die of one face,
// kept or dropped.
const std::string rollHeader =
    "roll\texpression\tresult\tterm\tface\tkept\tcounts\tstate\texploded\tsuccess\tfailure\t"
    "doubleSuccess\n";
// In the order of the header: face, kept, counts, state, then the four marks exploded, success,
// failure and doubleSuccess. The roll number, expression, result and term go in front, so a whole
// row for d1 is "1\td1\t1\td1\t" followed by this.
const std::string keptOne = "1\ttrue\t1\tkept\tfalse\tfalse\tfalse\tfalse\n";
const std::string droppedOne = "1\tfalse\t1\tdropped\tfalse\tfalse\tfalse\tfalse\n";

// Picks out runs of digits and ignores everything between them, so "[2], 5, 6" gives 2, 5 and 6,
// with the bracketed die included. A minus sign is ignored as well, which limits this to dice
// whose faces are not negative. The pattern is static so that it is compiled once for thousands of
// lines.
std::vector<std::int64_t> numbersIn(const std::string& text) {
  std::vector<std::int64_t> numbers;
  static const std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoll(it->str()));
  return numbers;
}

// Characters on a terminal: UTF-8 lead bytes, every block character one.
std::size_t columnsOf(const std::string& line) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. The full block is three
  // bytes, one lead byte and two continuations, and so counts as one column.
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A roll line of one dice term: "EXPRESSION\t(TERM: DICE)REST\t= RESULT",
// the first three given as patterns.
struct RolledLine {
  // Kept as written beside the numbers, because the brackets around a dropped die are lost once
  // the digits are picked out.
  std::string diceText;
  // All dice shown, dropped ones included, in the order of the line.
  std::vector<std::int64_t> dice;
  std::int64_t result = 0;
};

// The three parts are regular expressions, so a plus sign in them has to be escaped by the caller.
// For "3d6+5\t(3d6: 2, 4, 6)+5\t= 17" the captures give the text "2, 4, 6", the dice 2, 4, 6 and
// the result 17. A line of another shape records a failure and returns no dice, so the callers'
// check of the dice count then stops the test instead of letting it go on with empty data.
RolledLine parseRollLine(const std::string& line, const std::string& expression,
                         const std::string& term, const std::string& rest) {
  SCOPED_TRACE(line);
  RolledLine rolled;
  const std::regex shape(expression + "\t\\(" + term + ": ([^)]*)\\)" + rest + "\t= (-?[0-9]+)");
  std::smatch match;
  if (!std::regex_match(line, match, shape)) {
    ADD_FAILURE() << "not a roll line of " << expression;
    return rolled;
  }
  rolled.diceText = match[1];
  rolled.dice = numbersIn(rolled.diceText);
  rolled.result = std::stoll(match[2]);
  return rolled;
}

// A refusal of a long expression, whichever bound it meets: one short line
// that quotes the expression's first 40 characters and "…", and says why.
void expectShortRefusal(const Ran& run, const std::string& start, const std::string& expression) {
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with(start)) << run.err.substr(0, 200);
  // The bound is in bytes and covers the whole of standard error, program name and line number
  // included. An expression of a megabyte that was echoed in full would break it at once.
  EXPECT_LE(run.err.size(), 250u) << run.err.substr(0, 300);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  // The quote is the first 40 bytes, which equals 40 characters because the callers pass ASCII
  // expressions. The blank after the ellipsis is part of the search, so the cut must fall exactly
  // there.
  const std::string quoted = expression.substr(0, 40) + "\u2026 ";
  const std::size_t at = run.err.find(quoted);
  ASSERT_NE(at, std::string::npos) << run.err.substr(0, 300);
  // A reason follows the operand.
  EXPECT_GT(run.err.size(), at + quoted.size() + 10) << run.err;
}

// A percentage as decimal text, rounded at its last decimal from `exact`,
// with two decimals at least and two significant digits; "0" and "100"
// only for none and all cases.
void expectPercentOf(const nlohmann::json& field, double exact) {
  ASSERT_TRUE(field.is_string()) << field;
  const std::string text = field.get<std::string>();
  // The bare texts "0" and "100" are compared with no tolerance: a chance of 99.9999 that was
  // rounded up to "100" fails here.
  if (text == "0" || text == "100") {
    EXPECT_EQ(std::stod(text), exact);
    return;
  }
  const std::size_t point = text.find('.');
  ASSERT_NE(point, std::string::npos) << text;
  // For "0.077" the point is at 1 in 5 characters, which gives 3 decimals. Half a unit of the last
  // one, 0.0005, is then the error that correct rounding may leave.
  const auto decimals = static_cast<int>(text.size() - point - 1);
  EXPECT_GE(decimals, 2) << text;
  // Scaled to whole units of its last decimal, a text with two significant digits is at least 10:
  // "0.077" gives 77, while "0.07" gives 7 and fails. The bound lies between 9 and 10 so that
  // rounding in the product cannot decide the case.
  EXPECT_GE(std::stod(text) * std::pow(10.0, decimals), 9.5) << text;
  // Near 100 a double's own spacing is the limit.
  const double tolerance = std::max(0.5000001 * std::pow(10.0, -decimals), 1e-13);
  EXPECT_NEAR(std::stod(text), exact, tolerance) << text;
}

// The dice are random and no seed is given, so the test holds each line to what must be true of
// any roll: three faces from 1 to 6, and a result that is their sum plus 5.
TEST(Roll, ThreeD6PlusFiveGivesAThousandLinesInRange) {
  const Ran run = runDice({"roll", "3d6+5", "-n", "1000"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 1000u);
  std::map<std::int64_t, int> seen;
  for (const std::string& line : lines) {
    const RolledLine rolled = parseRollLine(line, "3d6\\+5", "3d6", "\\+5");
    ASSERT_EQ(rolled.dice.size(), 3u) << line;
    // Starts at the constant of the expression, to which the dice are added.
    std::int64_t sum = 5;
    for (std::int64_t die : rolled.dice) {
      EXPECT_GE(die, 1) << line;
      EXPECT_LE(die, 6) << line;
      sum += die;
    }
    EXPECT_EQ(rolled.result, sum) << line;
    ++seen[rolled.result];
  }
  // A thousand rolls of 16 possible results cannot plausibly all agree.
  EXPECT_GT(seen.size(), 5u);
}

// Keeping the highest three of four is the same as dropping one lowest die, and the test checks
// the result and the brackets against that independently.
TEST(Roll, FourD6KeepHighestThreeGivesAThousandLinesInRange) {
  const Ran run = runDice({"roll", "4d6kh3", "-n", "1000"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 1000u);
  for (const std::string& line : lines) {
    const RolledLine rolled = parseRollLine(line, "4d6kh3", "4d6kh3", "");
    ASSERT_EQ(rolled.dice.size(), 4u) << line;
    for (std::int64_t die : rolled.dice) {
      EXPECT_GE(die, 1) << line;
      EXPECT_LE(die, 6) << line;
    }
    // One die is dropped, shown in brackets, and it is a lowest one.
    const std::int64_t lowest = *std::min_element(rolled.dice.begin(), rolled.dice.end());
    // Starting at minus the lowest and adding all four dice leaves the sum of the kept three: for
    // 1, 4, 5, 6 it is -1 + 16 = 15.
    std::int64_t kept = -lowest;
    for (std::int64_t die : rolled.dice)
      kept += die;
    EXPECT_EQ(rolled.result, kept) << line;
    EXPECT_EQ(std::count(rolled.diceText.begin(), rolled.diceText.end(), '['), 1) << line;
    // With two equal lowest dice either may be the one dropped, so the brackets are matched by
    // value and not by position.
    EXPECT_NE(rolled.diceText.find("[" + std::to_string(lowest) + "]"), std::string::npos) << line;
  }
}

TEST(Roll, OnceByDefaultWithTheExpressionTrimmedAndTheWindowsResultFormat) {
  // Each line is compared whole: the expression with its outer blanks gone, the rolled form, and
  // the result. Dice of one face make a roll predictable. The million reads 1e+06 here because
  // this is the text format; the data formats give it as 1000000, which a later test covers.
  const struct {
    std::string expression;
    std::string line;
  } cases[] = {
      {"2+3", "2+3\t2+3\t= 5\n"},
      {"  7/2 ", "7/2\t7/2\t= 3.5\n"},
      {"1000*1000", "1000*1000\t1000*1000\t= 1e+06\n"},
      {"3d1", "3d1\t(3d1: 1, 1, 1)\t= 3\n"},
      // One line of three fields, whatever white space the expression holds.
      {"1\t+\n2d1\r", "1 + 2d1\t1 + (2d1: 1, 1)\t= 3\n"},
  };
  for (const auto& c : cases) {
    const Ran run = runDice({"roll", c.expression});
    EXPECT_EQ(run.status, 0) << c.expression << ": " << run.err;
    EXPECT_EQ(run.out, c.line);
  }
  // An expression that starts with a minus sign goes after "--".
  const Ran negative = runDice({"roll", "--", "-d1"});
  // The text names the term by its full count, so d1 is shown as 1d1 while the first field keeps
  // the expression as typed.
  EXPECT_EQ(negative.status, 0) << negative.err;
  EXPECT_EQ(negative.out, "-d1\t-(1d1: 1)\t= -1\n");
}

TEST(Stats, TsvHasTheFieldsOfJsonAndIsTheDefaultOffATerminal) {
  // The row for 3 shows how the fields hang together: 2 cases of 36 are 5.56 percent, at least 3
  // leaves out the one case of 2 and gives 35, and at most 3 adds up 1 and 2 to 3.
  const std::string table =
      "value\tcases\tpercent\tatLeast\tatLeastPercent\tatMost\tatMostPercent\n"
      "2\t1\t2.78\t36\t100\t1\t2.78\n"
      "3\t2\t5.56\t35\t97.22\t3\t8.33\n"
      "4\t3\t8.33\t33\t91.67\t6\t16.67\n"
      "5\t4\t11.11\t30\t83.33\t10\t27.78\n"
      "6\t5\t13.89\t26\t72.22\t15\t41.67\n"
      "7\t6\t16.67\t21\t58.33\t21\t58.33\n"
      "8\t5\t13.89\t15\t41.67\t26\t72.22\n"
      "9\t4\t11.11\t10\t27.78\t30\t83.33\n"
      "10\t3\t8.33\t6\t16.67\t33\t91.67\n"
      "11\t2\t5.56\t3\t8.33\t35\t97.22\n"
      "12\t1\t2.78\t1\t2.78\t36\t100\n";
  // The same table is expected from an explicit format, from the default when output goes to a
  // file, and with --at-least. That option selects a view of the text format and leaves the table
  // as it is, since the table has both cumulative columns anyway.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stats", "2d6", "--format", "tsv"},
        std::vector<std::string>{"stats", "2d6"},
        std::vector<std::string>{"stats", "--format=tsv", "--at-least", "2d6"}}) {
    const Ran run = runDice(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, table);
  }
}

TEST(Stats, JsonKeepsEveryCountOf24d6Exact) {
  const Ran run = runDice({"stats", "24d6", "--format", "json"});
  // The total is searched for in the raw text first, because a comparison after parsing would not
  // show how the digits were written.
  ASSERT_EQ(run.status, 0) << run.err;
  // The figure as written, not as a double would round it (4738381338321617000).
  EXPECT_NE(run.out.find("\"total\": 4738381338321616896,"), std::string::npos);

  const nlohmann::json json = nlohmann::json::parse(run.out);
  const auto expected = CalculateDiceStatistics("24d6");
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(json.at("expression").get<std::string>(), "24d6");
  EXPECT_EQ(json.at("total").get<std::int64_t>(), 4738381338321616896);
  EXPECT_EQ(json.at("minValue").get<std::int64_t>(), 24);
  EXPECT_EQ(json.at("maxValue").get<std::int64_t>(), 144);
  EXPECT_EQ(json.at("mostCommon").get<std::int64_t>(), 84);
  EXPECT_EQ(json.at("median").get<std::int64_t>(), 84);
  EXPECT_EQ(json.at("average").get<double>(), expected->Average);

  const nlohmann::json& results = json.at("results");
  // One entry for each sum from 24 to 144, which is 144 - 24 + 1 = 121.
  ASSERT_EQ(results.size(), 121u);
  // The cases of all smaller values. Before a row's cases are added, the total less this is the
  // row's atLeast; after they are added, this is its atMost. The order of the statements in the
  // loop depends on that.
  std::int64_t below = 0;
  for (const nlohmann::json& result : results) {
    const auto value = result.at("value").get<std::int64_t>();
    SCOPED_TRACE(value);
    ASSERT_TRUE(result.at("cases").is_number_integer());
    const auto cases = result.at("cases").get<std::int64_t>();
    EXPECT_EQ(cases, expected->Results.at(value));
    expectPercentOf(result.at("percent"), expected->Percentages.at(value));
    EXPECT_EQ(result.at("atLeast").get<std::int64_t>(), expected->Total - below);
    below += cases;
    EXPECT_EQ(result.at("atMost").get<std::int64_t>(), below);
    expectPercentOf(result.at("atMostPercent"),
                    100.0 * static_cast<double>(below) / static_cast<double>(expected->Total));
  }
  EXPECT_EQ(below, expected->Total);
}

// The digits of every number in a JSON text, key by key, as written: the
// library reads integers beyond 64 bits as doubles.
struct RawNumbers : nlohmann::json_sax<nlohmann::json> {
  // The most recent key seen, which is the key a number belongs to in these objects. It is
  // overwritten by each key event and not reset when an object ends.
  std::string lastKey;
  std::vector<std::pair<std::string, std::string>> numbers;
  // Returning true tells the parser to go on; each handler does so except the one for a parse
  // error.
  bool add(const std::string& raw) {
    numbers.emplace_back(lastKey, raw);
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  // An integer that fits 64 bits arrives as a value, and writing it out again gives the digits it
  // had in the text.
  bool number_integer(number_integer_t value) override { return add(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(std::to_string(value)); }
  // The parser hands an integer too large for 64 bits to this handler, with the double it rounded
  // to and the token as written. Only the token is kept, so no digit is lost.
  bool number_float(number_float_t, const string_t& raw) override { return add(raw); }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t& name) override {
    lastKey = name;
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Makes sax_parse return false, which the tests assert on, so malformed JSON fails there and not
  // later through empty lists.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// 40d6 has 6^40 cases, far past 64 bits, so the digits are compared as text on both sides. The
// expected counts come from the library and the total is also given as a literal.
TEST(Stats, CountsBeyond64BitsAreExactJsonIntegersAndTsvDigits) {
  const Ran run = runDice({"stats", "40d6", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  RawNumbers raw;
  ASSERT_TRUE(nlohmann::json::sax_parse(run.out, &raw));
  const auto expected = CalculateDiceStatistics("40d6");
  ASSERT_TRUE(expected.has_value());
  std::map<std::string, std::vector<std::string>> byKey;
  // Collects the numbers by field in the order of the rows, so entry i of each list belongs to the
  // same result. The values start at 40, the least sum of forty dice.
  for (const auto& [key, number] : raw.numbers)
    byKey[key].push_back(number);
  EXPECT_EQ(byKey["total"], std::vector<std::string>{"13367494538843734067838845976576"});
  ASSERT_EQ(byKey["cases"].size(), 201u);
  WideCount below = 0;
  for (std::size_t i = 0; i < 201; ++i) {
    const std::int64_t value = 40 + static_cast<std::int64_t>(i);
    EXPECT_EQ(byKey["value"][i], std::to_string(value));
    EXPECT_EQ(byKey["cases"][i], expected->WideResults.at(value).str());
    EXPECT_EQ(byKey["atLeast"][i], WideCount(expected->WideTotal - below).str());
    below += expected->WideResults.at(value);
    EXPECT_EQ(byKey["atMost"][i], below.str());
  }
  EXPECT_EQ(nlohmann::json::parse(run.out).at("mostCommon").get<std::int64_t>(), 140);

  const Ran tsv = runDice({"stats", "40d6", "--format", "tsv"});
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  const std::vector<std::string> lines = linesOf(tsv.out);
  // A header and the 201 sums from 40 to 240. Row 101 is therefore 40 + 100 = 140, the middle of a
  // symmetric distribution, where atLeast and atMost hold the same count.
  ASSERT_EQ(lines.size(), 202u);
  EXPECT_EQ(lines[101],
            "140\t491766880711435069757072784104\t3.68\t6929630709777584568797959380340\t51.84\t"
            "6929630709777584568797959380340\t51.84");
  // Chances too small for plain digits are in exponent form; near certainty
  // has every digit.
  EXPECT_EQ(lines[1], "40\t1\t7.5e-30\t13367494538843734067838845976576\t100\t1\t7.5e-30");
  EXPECT_EQ(
      lines[2],
      "41\t40\t3.0e-28\t13367494538843734067838845976575\t99.9999999999999999999999999999925\t41\t"
      "3.1e-28");

  // Keeping fifty of a hundred dice still counts all 6^100 throws, while the sum runs from 50 ones
  // to 50 sixes.
  const Ran kept = runDice({"stats", "100d6kh50", "--format", "text"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(kept.out.starts_with(
      "Range: 50 to 300  |  Total Outcomes: "
      "653318623500070906096690267158057820537143710472954871543071966369497141477376\n"))
      << kept.out.substr(0, 200);
}

// Counts are written in pieces of 19 digits up to 128 bits and beyond in
// decimal sums of the cases, which a symmetric distribution's mirror row
// shares: totals and counts at each seam, 2^64, 10^20 and 10^38 with their
// zeros inside, 2^127, 2^128 and past, keep every digit, and so do the
// mirror rows of distributions symmetric but for one case moved (200 has
// one case more than 220) and of one that is not symmetric at all.
TEST(Stats, EveryCountKeepsItsDigitsAtEachWidth) {
  // The let expression turns 60 into 61 and 360 into 200. The range shrinks to 61 to 359 about the
  // same centre, 210, so mirror rows still pair up. Their counts differ by one at 200 and 220, and
  // also at 61 and 359, which hold 61 and 60 cases. A shortcut that copied digits from the mirror
  // row without comparing the counts would show up here.
  for (const std::string expression :
       {"63d2", "64d2", "65d2", "20d10", "38d10", "39d10", "127d2", "128d2", "129d2", "200d2",
        "300d6", "let x = 60d6 in x = 60 ? 61 : x = 360 ? 200 : x", "60d6kh59"}) {
    SCOPED_TRACE(expression);
    const auto expected = CalculateDiceStatistics(expression);
    ASSERT_TRUE(expected.has_value());
    // Exact rows from the library, in one wide type whatever the width of the distribution, so a
    // single loop serves both 64-bit and wider totals.
    const WideOdds odds = wideOddsOf(*expected);
    const Ran json = runDice({"stats", expression, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    RawNumbers raw;
    ASSERT_TRUE(nlohmann::json::sax_parse(json.out, &raw));
    std::map<std::string, std::vector<std::string>> byKey;
    for (const auto& [key, number] : raw.numbers)
      byKey[key].push_back(number);
    EXPECT_EQ(byKey["total"], std::vector<std::string>{odds.total.str()});
    // The list lengths are asserted before the loop below indexes them by row.
    ASSERT_EQ(byKey["cases"].size(), odds.rows.size());
    ASSERT_EQ(byKey["atLeast"].size(), odds.rows.size());
    ASSERT_EQ(byKey["atMost"].size(), odds.rows.size());

    const Ran tsv = runDice({"stats", expression, "--format", "tsv", "--columns", "cases,atLeast"});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    const std::vector<std::string> lines = linesOf(tsv.out);
    ASSERT_EQ(lines.size(), odds.rows.size() + 1);
    for (std::size_t i = 0; i < odds.rows.size(); ++i) {
      const WideOddsRow& row = odds.rows[i];
      EXPECT_EQ(byKey["cases"][i], row.cases.str()) << row.low;
      EXPECT_EQ(byKey["atLeast"][i], row.atLeast.str()) << row.low;
      EXPECT_EQ(byKey["atMost"][i], row.atMost.str()) << row.low;
      EXPECT_EQ(lines[i + 1], row.cases.str() + "\t" + row.atLeast.str());
    }
  }
}

// The spread in the summary is the window's, from the same exact sums: for
// 64-bit and wide counts, over ranges below 2^32 and far beyond, below zero
// and above it.
TEST(Stats, JsonSpreadIsTheWindows) {
  // The ranges are chosen for their extremes: two dice of 0 or 4000000000000000000 reach
  // 8000000000000000000, just inside a signed 64-bit integer, and the subtractions move a
  // distribution far below zero without changing its spread.
  for (const std::string expression :
       {"d6", "24d6", "4d6kh3-20", "2d{0,4000000000000000000}", "d6-1000000000000000000", "40d6",
        "70d{0,100000000000}", "40d6-1000000000000", "100d6kh50", "1000d2"}) {
    SCOPED_TRACE(expression);
    const auto expected = CalculateDiceStatistics(expression);
    ASSERT_TRUE(expected.has_value());
    const Ran run = runDice({"stats", expression, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    // The odds come in a narrow or a wide form, and the generic lambda applies the same checks to
    // whichever it is. The doubles are compared with plain equality: the value written must read
    // back as the very double that standardDeviation gives.
    resultOddsOf(*expected).visit([&](const auto& odds) {
      EXPECT_EQ(json.at("standardDeviation").get<double>(), standardDeviation(odds));
      EXPECT_EQ(json.at("median").get<std::int64_t>(), percentile(odds, 50));
      for (int percent : {5, 25, 50, 75, 95}) {
        EXPECT_EQ(json.at("percentiles").at(std::to_string(percent)).get<std::int64_t>(),
                  percentile(odds, percent))
            << percent;
      }
    });
  }
}

TEST(Stats, JsonSummaryOf2d6) {
  const Ran run = runDice({"stats", "2d6", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json.at("average").get<double>(), 7.0);
  // One die has variance 35/12, so two have 35/6.
  EXPECT_EQ(json.at("standardDeviation").get<double>(), std::sqrt(35.0 / 6.0));
  // A percentile is the least value whose atMost share reaches it: at most 2 is 2.78 percent and
  // at most 3 is 8.33, so the 5th is 3; at most 8 is 72.22 and at most 9 is 83.33, so the 75th is
  // 9.
  const nlohmann::json percentiles = {{"5", 3}, {"25", 5}, {"50", 7}, {"75", 9}, {"95", 11}};
  EXPECT_EQ(json.at("percentiles"), percentiles);
  EXPECT_EQ(json.at("results").front(),
            nlohmann::json::parse(R"({"value": 2, "cases": 1, "percent": "2.78",
                                      "atLeast": 36, "atLeastPercent": "100",
                                      "atMost": 1, "atMostPercent": "2.78"})"));
}

// A chance that is not certain never reads 100, nor a possible one 0.
TEST(Stats, JsonPercentagesKeepTheWindowsPrecisionNearCertainty) {
  // The lowest of 61 two-sided dice is 2 only when every die shows 2, one case in 2^61. That is
  // about 4.3 x 10^-17 percent, far below what two decimals or a double near 100 could show, and
  // the other result takes all the remaining cases.
  const Ran run = runDice({"stats", "61d2kl1", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json results = nlohmann::json::parse(run.out).at("results");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].at("percent"), "99.999999999999999957");
  EXPECT_EQ(results[0].at("atLeastPercent"), "100");
  EXPECT_EQ(results[0].at("atMostPercent"), "99.999999999999999957");
  EXPECT_EQ(results[1].at("percent"), "0.000000000000000043");
  EXPECT_EQ(results[1].at("atLeastPercent"), "0.000000000000000043");
  EXPECT_EQ(results[1].at("atMostPercent"), "100");
  EXPECT_EQ(results[0].at("cases").get<std::int64_t>(), 2305843009213693951);
}

TEST(Stats, KeptDiceAreCountedExactly) {
  const Ran run = runDice({"stats", "4d6kh3", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  // All four dice count in the total, 6^4 = 1296, although one is dropped. The lowest result, 3,
  // needs four ones and so has a single case, 0.077 percent.
  EXPECT_EQ(json.at("total").get<std::int64_t>(), 1296);
  EXPECT_EQ(json.at("minValue").get<std::int64_t>(), 3);
  EXPECT_EQ(json.at("maxValue").get<std::int64_t>(), 18);
  EXPECT_EQ(json.at("mostCommon").get<std::int64_t>(), 13);
  EXPECT_EQ(json.at("results").front(),
            nlohmann::json::parse(R"({"value": 3, "cases": 1, "percent": "0.077",
                                      "atLeast": 1296, "atLeastPercent": "100",
                                      "atMost": 1, "atMostPercent": "0.077"})"));
}

TEST(Stats, TextShowsTheSummaryAndABarPerResult) {
  const Ran run =
      runDice({"stats", "2d6", "--format", "text"}, {}, {{"COLUMNS", "60"}, {"LINES", "40"}});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  // Three lines of summary, a blank one and one line for each of the 11 results.
  ASSERT_EQ(lines.size(), 15u) << run.out;
  EXPECT_EQ(lines[0], "Range: 2 to 12  |  Total Outcomes: 36");
  EXPECT_EQ(lines[1], "Average: 7.00  |  Most Common: 7");
  EXPECT_EQ(lines[2], "Standard deviation: 2.42  |  Median: 7");
  EXPECT_EQ(lines[3], "");
  // Value, cases and percentage right-aligned in their columns; the bar
  // fills the rest of the line but its last column.
  const std::string prefix7 = " 7  6  16.67%  ";
  EXPECT_EQ(lines[9].substr(0, prefix7.size()), prefix7);
  // The prefix is 15 columns wide, so with the last column left free the longest bar has 60 - 1 -
  // 15 = 44 cells.
  const std::size_t barCells = 60 - 1 - prefix7.size();
  // A full block is three bytes in UTF-8, which is why the bar is built by appending and later cut
  // at multiples of three.
  std::string fullBar;
  for (std::size_t i = 0; i < barCells; ++i)
    fullBar += "\u2588";
  EXPECT_EQ(lines[9].substr(prefix7.size()), fullBar);
  // 2 has a sixth of 7's cases: 44 / 6 cells, rounded to 7 and 3/8.
  EXPECT_EQ(lines[4], " 2  1   2.78%  " + fullBar.substr(0, std::size_t{7} * 3) + "\u258D");
  for (std::size_t i = 4; i < lines.size(); ++i)
    EXPECT_LE(columnsOf(lines[i]), 59u) << lines[i];
}

TEST(Stats, TextViewsShowTheChanceOfAtLeastOrAtMost) {
  const std::map<std::string, std::string> screen{{"COLUMNS", "80"}, {"LINES", "40"}};
  const Ran atLeast = runDice({"stats", "3d6", "--at-least", "--format", "text"}, {}, screen);
  ASSERT_EQ(atLeast.status, 0) << atLeast.err;
  std::vector<std::string> lines = linesOf(atLeast.out);
  ASSERT_EQ(lines.size(), 21u) << atLeast.out;
  EXPECT_EQ(lines[3], "Chance of at least each result:");
  EXPECT_EQ(lines[5].substr(0, 17), " 3  216    100%  ");
  // At least 15 adds up the cases of 15, 16, 17 and 18: 10 + 6 + 3 + 1 = 20 of 216.
  EXPECT_EQ(lines[17].substr(0, 16), "15   20   9.26% ");
  EXPECT_EQ(lines[20].substr(0, 17), "18    1   0.46%  ");

  const Ran atMost = runDice({"stats", "3d6", "--at-most", "--format", "text"}, {}, screen);
  ASSERT_EQ(atMost.status, 0) << atMost.err;
  lines = linesOf(atMost.out);
  ASSERT_EQ(lines.size(), 21u) << atMost.out;
  EXPECT_EQ(lines[3], "Chance of at most each result:");
  EXPECT_EQ(lines[5].substr(0, 17), " 3    1   0.46%  ");
  EXPECT_EQ(lines[20].substr(0, 17), "18  216    100%  ");
}

TEST(Stats, TextFitsTheScreenOnRequestAndSaysSo) {
  const Ran run = runDice({"stats", "d1000", "--format", "text", "--fit"}, {},
                          {{"COLUMNS", "80"}, {"LINES", "30"}});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  // 30 lines less one for the prompt: the summary, the note, a blank line
  // and 24 lines that fit at most 24 groups: 42 results each.
  ASSERT_EQ(lines.size(), 29u) << run.out;
  EXPECT_EQ(lines[3], "1000 results in 24 groups of 42 to fit the screen");
  EXPECT_EQ(lines[5].substr(0, 24), "    1 to 42  42  4.20%  ");
  // The last group takes what is left: 23 groups of 42 end at 966, so 967 to 1000 holds 34
  // results.
  EXPECT_EQ(lines[28].substr(0, 24), "967 to 1000  34  3.40%  ");

  // What fits is not grouped.
  const Ran fits = runDice({"stats", "d20", "--format", "text", "--fit"}, {},
                           {{"COLUMNS", "80"}, {"LINES", "30"}});
  // Four lines of heading and 20 results fit in the 29 lines available, so nothing is grouped and
  // the note about groups is absent.
  EXPECT_EQ(linesOf(fits.out).size(), 24u) << fits.out;
  EXPECT_EQ(fits.out.find("groups"), std::string::npos);
}

TEST(Stats, ExplodingTermsStateTheirDepth) {
  // Two exploding terms in one expression, each with a depth of its own. The total in the next
  // check follows from them: a die followed to depth 11 is thrown up to 12 times and one to depth
  // 14 up to 15 times, which gives 6^12 times 4^15 cases, still inside 64 bits.
  const Ran json = runDice({"stats", "d6!-d4!", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed.at("explosionDepths"), nlohmann::json::parse(R"([{"term": "d6!", "depth": 11},
                                                                     {"term": "d4!", "depth": 14}])"));
  EXPECT_EQ(parsed.at("total").get<std::int64_t>(), 2176782336LL * 1073741824LL);  // 6^12 4^15
  EXPECT_FALSE(nlohmann::json::parse(runDice({"stats", "4dF", "--format", "json"}).out)
                   .contains("explosionDepths"));

  // The line of the depth takes a line of the screen, and the results the rest.
  const Ran text = runDice({"stats", "d6!", "--format", "text", "--fit"}, {},
                           {{"COLUMNS", "80"}, {"LINES", "30"}});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = linesOf(text.out);
  // Six lines go to the summary, the depth, the note and the blank, which leaves 23 of 29. The d6!
  // has 61 results: five for each of the first eleven throws, since a 6 goes on, and six for the
  // last. Groups of 3 make 21 lines, and 6 + 21 = 27.
  ASSERT_EQ(lines.size(), 27u) << text.out;
  EXPECT_EQ(lines[3], "Explosions followed to depth 11: d6!");
  EXPECT_EQ(lines[4], "61 results in 21 groups of 3 to fit the screen");
}

TEST(Stats, PoolsWithFailuresGiveTheirBotchAndNetBelowZero) {
  // Only the pool with failure dice is listed, and its counts are over its own 10^7 cases, not
  // those of the whole expression. A botch is a throw with no success and at least one 1: five
  // faces of ten are no success and four of them are not a 1 either, so there are 5^7 - 4^7 =
  // 78125 - 16384 = 61741.
  const Ran json = runDice({"stats", "7d10>=6f1+10d10>=8", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed.at("pools"),
            nlohmann::json::parse(R"([{"term": "7d10>=6f1", "cases": 10000000, "botch": 61741,
                                       "belowZero": 349616}])"));
  EXPECT_FALSE(nlohmann::json::parse(runDice({"stats", "10d10>=8", "--format", "json"}).out)
                   .contains("pools"));

  const Ran text =
      runDice({"stats", "5d10>=6f1", "--format", "text"}, {}, {{"COLUMNS", "80"}, {"LINES", "40"}});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = linesOf(text.out);
  ASSERT_GE(lines.size(), 6u) << text.out;
  // By the same rule as for seven dice, 5^5 - 4^5 = 3125 - 1024 = 2101. The count below zero is
  // larger because it also holds throws with some successes and more failures.
  EXPECT_EQ(lines[3], "Botch in 5d10>=6f1: 2.10% (2101 of 100000 cases)");
  EXPECT_EQ(lines[4], "Net below zero in 5d10>=6f1: 5.18% (5176 of 100000 cases)");
}

TEST(Roll, ExplodingDiceShowEveryFaceAndTheirSum) {
  const Ran run = runDice({"roll", "3d6!-4dF", "-n", "300"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The outer captures hold the dice of each term and the result. The first term's class admits
  // the exclamation mark that follows an exploded face; the Fate dice have none, but may be
  // negative.
  static const std::regex line(R"(3d6!-4dF\t\(3d6!: ([-\d!, ]+)\)-\(4dF: ([-\d, ]+)\)\t= (-?\d+))");
  static const std::regex face(R"(-?\d+!?)");
  for (const std::string& l : linesOf(run.out)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    std::int64_t value = 0, exploded = 0, dice = 0;
    const std::string three = m[1], fate = m[2];
    // A default-constructed iterator marks the end, so it is declared beside the running one.
    // stoll stops at the exclamation mark, so "6!" adds 6.
    for (std::sregex_iterator it(three.begin(), three.end(), face), end; it != end; ++it) {
      value += std::stoll(it->str());
      exploded += it->str().ends_with('!') ? 1 : 0;
      ++dice;
    }
    // Each explosion adds exactly one die, so the dice shown are the three thrown at first plus
    // one for each mark.
    EXPECT_EQ(dice, 3 + exploded) << l;
    for (std::sregex_iterator it(fate.begin(), fate.end(), face), end; it != end; ++it)
      value -= std::stoll(it->str());
    EXPECT_EQ(std::stoll(m[3]), value) << l;
  }
}

TEST(Stats, TextIsTheDefaultOnATerminalAndFollowsItsSize) {
  // The terminal's own size wins over what the environment says.
  const std::map<std::string, std::string> env{{"COLUMNS", "200"}, {"LINES", "100"}};
  const Ran run = runDice({"stats", "2d6"}, {}, env, {.columns = 50, .rows = 20});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 15u) << run.out;
  EXPECT_EQ(lines[0], "Range: 2 to 12  |  Total Outcomes: 36");
  // One column less than the 50 of the terminal; a width taken from the environment would have
  // given 199.
  EXPECT_EQ(columnsOf(lines[9]), 49u) << lines[9];

  const Ran grouped = runDice({"stats", "d100", "--fit"}, {}, env, {.columns = 50, .rows = 20});
  ASSERT_EQ(grouped.status, 0) << grouped.err;
  lines = linesOf(grouped.out);
  // Of 20 rows one is left for the prompt and five go to the heading, so 14 remain. A hundred
  // results need groups of 8 for that, which makes 13 groups: 5 + 13 = 18 lines.
  ASSERT_EQ(lines.size(), 18u) << grouped.out;
  EXPECT_EQ(lines[3], "100 results in 13 groups of 8 to fit the screen");
  for (const std::string& line : lines)
    EXPECT_LE(columnsOf(line), 49u) << line;
}

TEST(Stats, TextStaysOnAScreenOfSaneSizeWhateverTheEnvironmentClaims) {
  // The claimed width would ask for bars of nearly a billion cells. The bounds asserted here, 999
  // columns and 1000 lines, limit the output whatever the variables say.
  const Ran run = runDice({"stats", "d5000", "--format", "text"}, {},
                          {{"COLUMNS", "999999999"}, {"LINES", "999999999"}});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  EXPECT_LE(lines.size(), 1000u);
  for (const std::string& line : lines)
    ASSERT_LE(columnsOf(line), 999u);
  // Sizes that are no numbers fall back to 80 by 24.
  const Ran fallback = runDice({"stats", "d5000", "--format", "text", "--fit"}, {},
                               {{"COLUMNS", "wide"}, {"LINES", "-3"}});
  ASSERT_EQ(fallback.status, 0) << fallback.err;
  // With 24 rows there are 23 lines, 5 of heading and 18 of results, and 5000 results go into 18
  // groups of 278. The first group is a full one, so its bar reaches the last column allowed, 79.
  EXPECT_EQ(linesOf(fallback.out).size(), 23u);
  EXPECT_EQ(columnsOf(linesOf(fallback.out)[5]), 79u);
}

TEST(Comparing, RollsEachExpressionInTheOrderWrittenOrNone) {
  // Two rolls of two expressions alternate: the whole set is rolled once and then again, rather
  // than one expression twice before the next.
  const Ran run = runDice({"roll", "d1 ;2d1+1", "-n", "2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "d1\t(1d1: 1)\t= 1\n2d1+1\t(2d1: 1, 1)+1\t= 3\n"
            "d1\t(1d1: 1)\t= 1\n2d1+1\t(2d1: 1, 1)+1\t= 3\n");
  // Six scores at once are accepted here although statistics take at most four expressions; the
  // bound on comparisons does not apply to rolling.
  const Ran set = runDice({"roll", "4d6kh3;4d6kh3;4d6kh3;4d6kh3;4d6kh3;4d6kh3"});
  EXPECT_EQ(linesOf(set.out).size(), 6u);

  // As data, each expression of a roll shares its number.
  const Ran tsv = runDice({"roll", "d1;2d1", "--format", "tsv"});
  EXPECT_EQ(tsv.out, rollHeader + "1\td1\t1\td1\t" + keptOne + "1\t2d1\t2\t2d1\t" + keptOne +
                         "1\t2d1\t2\t2d1\t" + keptOne);
  const Ran json = runDice({"roll", "d1;2d1", "--format", "json"});
  const std::vector<std::string> objects = linesOf(json.out);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(objects[1]).at("expression"), "2d1");
}

TEST(Comparing, ChancesAndLinesOfSeveralExpressions) {
  const Ran text = runDice({"stats", "2d6; 3d6", "--chance", ">=10", "--format", "text"});
  // With --chance each expression gets its own answer, with no summary and no head to head.
  EXPECT_EQ(text.out,
            "At least 10 on 2d6: 16.67% (6 of 36 cases)\n"
            "At least 10 on 3d6: 62.50% (135 of 216 cases)\n");
  const Ran json = runDice({"stats", "2d6; 3d6", "--chance", ">=10", "--format", "json"});
  const nlohmann::json chances = nlohmann::json::parse(json.out);
  ASSERT_EQ(chances.size(), 2u);
  EXPECT_EQ(chances[1].at("cases"), 135);

  // A comparison is a text of its own among lines, and no row of a table.
  const Ran lines = runDice({"stats", "--lines", "--format", "text"}, "2d6; 3d6\n");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(linesOf(lines.out).at(0), "Statistics: 2d6; 3d6");
  EXPECT_EQ(linesOf(lines.out).at(1), "2d6");
  const Ran table = runDice({"stats", "--lines", "--format", "tsv"}, "2d6; 3d6\n2d6\n");
  EXPECT_EQ(table.status, 1);
  // The comparison is refused because its columns would differ from those of the table's other
  // rows. The line after it is still answered, so the exit status is 1 although rows were written.
  EXPECT_EQ(table.err,
            "kestrune-dice: line 1: expressions separated by ';' are compared on their own, not "
            "as a line of a table\n");
  EXPECT_EQ(linesOf(table.out).size(), 1u + 11u);  // the header and 2d6's rows
}

// The single table's columns for each expression, over every result of any.
TEST(Comparing, TsvHasTheColumnsOfEachExpressionSideBySide) {
  const Ran run = runDice({"stats", "2d6; 3d6"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  // The header and the values from 2 to 18, the union of both ranges.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0],
            "value\t2d6 cases\t2d6 percent\t2d6 atLeast\t2d6 atLeastPercent\t2d6 atMost"
            "\t2d6 atMostPercent\t3d6 cases\t3d6 percent\t3d6 atLeast\t3d6 atLeastPercent"
            "\t3d6 atMost\t3d6 atMostPercent");
  // 2 lies below the range of 3d6, so that side has no cases, all 216 at least and none at most.
  // The last row mirrors this for 2d6, whose range ends at 12.
  EXPECT_EQ(lines[1], "2\t1\t2.78\t36\t100\t1\t2.78\t0\t0\t216\t100\t0\t0");
  EXPECT_EQ(lines[6], "7\t6\t16.67\t21\t58.33\t21\t58.33\t15\t6.94\t196\t90.74\t35\t16.20");
  EXPECT_EQ(lines[17], "18\t0\t0\t0\t0\t36\t100\t1\t0.46\t1\t0.46\t216\t100");
}

TEST(Comparing, JsonHoldsEachDistributionAndTheExactHeadToHead) {
  const Ran run = runDice({"stats", "4d6kh3; 4d6kh3", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  const nlohmann::json single =
      nlohmann::json::parse(runDice({"stats", "4d6kh3", "--format", "json"}).out);
  ASSERT_EQ(json.at("expressions").size(), 2u);
  EXPECT_EQ(json.at("expressions")[0], single);
  EXPECT_EQ(json.at("expressions")[1], single);
  // Every pair of cases is weighed, 1296 x 1296 = 1679616, and higher, equal and lower add up to
  // that. Two equal expressions have to give the same count both ways.
  EXPECT_EQ(json.at("headToHead"),
            nlohmann::json::parse(R"({"total": 1679616, "higher": 758137, "equal": 163342,
                                      "lower": 758137, "averageDifference": 0.0})"));

  const Ran three = runDice({"stats", "d4; d6; d8", "--format", "json"});
  // With three expressions the form changes: a count for each being strictly the highest, and one
  // for a shared highest, 14 + 50 + 98 + 30 = 192. The d4 wins when both others are below it: 0 +
  // 1 + 4 + 9 = 14 cases.
  EXPECT_EQ(nlohmann::json::parse(three.out).at("headToHead"),
            nlohmann::json::parse(R"({"total": 192, "highest": [14, 50, 98], "tied": 30})"));

  // The cases of four 24d6 multiply to 6^96, written with every digit.
  const Ran wide = runDice({"stats", "24d6;24d6;24d6;24d6", "--format", "json"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_NE(wide.out.find("\"total\": "
                          "50410387615746211890176718144911868868606767783407011693138269009992"
                          "0633856,"),
            std::string::npos);
  const nlohmann::json head = nlohmann::json::parse(wide.out).at("headToHead");
  EXPECT_EQ(head.at("highest").size(), 4u);
  EXPECT_EQ(head.at("highest")[0], head.at("highest")[3]);

  // An expression whose own cases pass 64 bits.
  const Ran wider = runDice({"stats", "2d6; 30d6", "--format", "json"});
  ASSERT_EQ(wider.status, 0) << wider.err;
  // The largest sum of 2d6 is 12 and the least of 30d6 is 30, so all 6^2 x 6^30 = 6^32 cases fall
  // on one side and the exact number shows up twice. It is matched in the raw text because the
  // parser would round it.
  EXPECT_NE(wider.out.find("\"total\": 7958661109946400884391936,\n    \"higher\": 0,\n    "
                           "\"equal\": 0,\n    \"lower\": 7958661109946400884391936,"),
            std::string::npos)
      << wider.out.substr(wider.out.size() - 300);
}

TEST(Comparing, TextShowsTheExpressionsSideBySideWithTheHeadToHead) {
  const Ran run = runDice({"stats", "2d20kh1+5; 1d20+8", "--format", "text"}, {},
                          {{"COLUMNS", "80"}, {"LINES", "60"}});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  // Two summaries of four lines, seven lines for the head to head with its blanks, the header of
  // the table, and the 23 results from 6 to 28 that the two ranges cover together.
  ASSERT_EQ(lines.size(), 8u + 7u + 1u + 23u) << run.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"2d20kh1+5", "  Range: 6 to 25  |  Total Outcomes: 400",
                                      "  Average: 18.83  |  Most Common: 25",
                                      "  Standard deviation: 4.71  |  Median: 20"}));
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + 8, lines.begin() + 15),
      (std::vector<std::string>{
          "", "2d20kh1+5 against 1d20+8, in 8000 cases:", "  higher  3944  49.30%",
          "  equal    391   4.89%", "  lower   3665  45.81%", "  Average difference: +0.33", ""}));
  EXPECT_TRUE(lines[15].starts_with("value  2d20kh1+5 ")) << lines[15];
  EXPECT_TRUE(lines[15].ends_with(" 1d20+8")) << lines[15];
  // One scale for both: 2d20kh1+5's 9.75% at 25 is the longest bar, and
  // 1d20+8's 5% is about half of it.
  EXPECT_TRUE(lines[16].starts_with("    6   1  0.25% ")) << lines[16];
  EXPECT_TRUE(lines[35].starts_with("   25  39  9.75% \u2588")) << lines[35];
  EXPECT_TRUE(lines[37].starts_with("   27   0     0%")) << lines[37];
  for (std::size_t i = 16; i < lines.size(); ++i)
    EXPECT_LE(columnsOf(lines[i]), 79u) << lines[i];

  // A long expression is named by its start.
  std::string ones = "1";
  while (ones.size() < 200)
    ones += "+1";
  const Ran longer = runDice({"stats", ones + "; d2", "--format", "text"});
  ASSERT_EQ(longer.status, 0) << longer.err;
  // The name is 57 characters and three dots, 60 in all, so that a sum of 200 characters does not
  // fill the screen.
  EXPECT_EQ(linesOf(longer.out).front(), ones.substr(0, 57) + "...");

  const Ran reach = runDice({"stats", "2d20kh1+5; 1d20+5", "--at-least", "--format", "text"}, {},
                            {{"COLUMNS", "80"}, {"LINES", "60"}});
  const std::vector<std::string> reached = linesOf(reach.out);
  EXPECT_NE(std::find(reached.begin(), reached.end(), "Chance of at least each result:"),
            reached.end());
  EXPECT_NE(std::find_if(reached.begin(), reached.end(),
                         [](const std::string& line) {
                           // At least 15 needs a 10 or better. With two dice only 9 x 9 = 81 of
                           // 400 throws miss it, leaving 319; with one die 11 of 20 make it.
                           return line.starts_with("   15  319  79.75% ") &&
                                  line.find(" 11  55.00% ") != std::string::npos;
                         }),
            reached.end())
      << reach.out;
}

TEST(Errors, MessageOnStandardErrorAndExitStatusOne) {
  // Without its blanks this is just "1". It is refused because the bound of 4194304 bytes is
  // applied to the input as it comes, and it is two bytes past that.
  const std::string longOne = std::string(4 << 20, ' ') + "1 ";
  // Grows by two characters from one, so it ends at 1000001 bytes, the size quoted in the message.
  // It is a valid expression on its own; a thousand rolls of it would print more than ten million
  // bytes, and that product is what is refused.
  std::string oneMegabyte = "1";
  while (oneMegabyte.size() < 1'000'000)
    oneMegabyte += "+1";
  // Positions in these messages count from 0, so the ")" in "2)" is at position 1. In a list of
  // expressions the message starts with which one is at fault, and its position counts from the
  // start of that expression.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {{"roll", ""}, "", "empty expression"},
      {{"roll", " \t"}, "", "empty expression"},
      {{"roll", "1/0"}, "", "division by zero"},
      {{"roll", "dx"},
       "",
       "dx requires a number (e.g., d20). Please use a specific die like d20 or d100"},
      {{"roll", "0d6"}, "", "invalid dice count: 0"},
      {{"roll", "2 d1"}, "", "unexpected character at position 2: '1'"},
      {{"roll", "1001d6"}, "", "too many dice: 1001 (at most 1000 in one roll)"},
      {{"stats", ""}, "", "empty expression"},
      {{"stats", "d0"}, "", "no valid outcomes for expression"},
      {{"stats", "2)"}, "", "unexpected character at position 1: ')'"},
      {{"stats", "--", "-5"}, "", "unexpected character: -"},
      {{"stats", "2\xff"}, "", "unexpected character at position 1: '\u00ff'"},
      {{"stats", "2d6;"}, "", "expression 2 of 2 is empty"},
      {{"stats", "1;2;3;4;5"}, "", "too many expressions: 5 (at most 4)"},
      {{"stats", "d6; 3x"}, "", "expression 2 of 2: unexpected character at position 1: 'x'"},
      {{"roll", "d6; 2d"}, "", "expression 2 of 2: unexpected character at position 1: 'd'"},
      {{"roll", ";"}, "", "expression 1 of 2 is empty"},
      {{"roll", "-"}, longOne, "expression too long (more than 4194304 bytes)"},
      {{"stats", "-"}, longOne, "expression too long (more than 4194304 bytes)"},
      {{"roll", "-", "-n", "1000"},
       oneMegabyte,
       "too many rolls: 1000 rolls of a 1000001-byte expression (at most 10000000 bytes in "
       "all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1].substr(0, 40));
    const Ran run = runDice(c.args, c.input);
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so a usage text after an error of this kind, or a
    // second message, would fail.
    EXPECT_EQ(run.err, "kestrune-dice: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(Errors, OutputThatCannotBeWrittenIsAFailure) {
  // /dev/full accepts being opened and fails each write for lack of space. One command writes many
  // lines and the other a large table, and both are expected to report the fault once and not once
  // for each write.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"roll", "3d6", "-n", "10000"},
        std::vector<std::string>{"stats", "d100000"}}) {
    const Ran run = runDice(args, {}, {}, {.file = "/dev/full"});
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err, "kestrune-dice: cannot write to standard output\n");
  }
}

TEST(Errors, UsageErrorsExitTwoInTheProgramsOwnWords) {
  // Compared in full after the message, so a change to the program's options has to be made here
  // too.
  const std::string usage =
      "usage: kestrune-dice roll EXPR [-n N] [--seed N] [--format text|tsv|json]\n"
      "       kestrune-dice stats EXPR [--at-least | --at-most | --chance '>=N']\n"
      "                                [--fit] [--format text|tsv|json] [--columns LIST]\n"
      "       kestrune-dice roll|stats --lines [OPTIONS]  (one EXPR per input line)\n"
      "An EXPR that starts with - goes after --, as in: kestrune-dice roll -- -d4+3\n"
      "Try 'kestrune-dice --help' for more information.\n";
  // Faults of the command line exit with 2 and are followed by the usage, unlike faults of an
  // expression, which exit with 1 and stand alone. A short option is reported by its long name
  // where its value is absent: -n appears as --rolls.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "a command is needed: roll or stats"},
      {{"throw", "3d6"}, "unknown command: throw"},
      {{"--verbose"}, "unknown option: --verbose"},
      {{"roll"}, "roll needs an expression (EXPR, - for standard input, or --lines)"},
      {{"stats"}, "stats needs an expression (EXPR, - for standard input, or --lines)"},
      {{"roll", "3d6", "4d6"},
       "unexpected argument: 4d6 (one EXPR at most; quote one that holds spaces)"},
      {{"roll", "3d6", "+", "4"},
       "unexpected argument: + (one EXPR at most; quote one that holds spaces)"},
      {{"roll", "3d6", "-n", "0"}, "invalid number of rolls: 0 (a whole number from 1 to 10000)"},
      {{"roll", "3d6", "-n", "10001"},
       "invalid number of rolls: 10001 (a whole number from 1 to 10000)"},
      {{"roll", "3d6", "-n", "many"},
       "invalid number of rolls: many (a whole number from 1 to 10000)"},
      {{"roll", "3d6", "-n"}, "--rolls needs a value (a whole number from 1 to 10000)"},
      {{"roll", "3d6", "--seed", "-1"},
       "invalid seed: -1 (a whole number from 0 to 18446744073709551615)"},
      {{"roll", "3d6", "--seed", "18446744073709551616"},
       "invalid seed: 18446744073709551616 (a whole number from 0 to 18446744073709551615)"},
      {{"roll", "3d6", "--at-least"}, "unknown option for roll: --at-least"},
      {{"roll", "3d6", "--format", "xml"}, "invalid format: xml (text, tsv or json)"},
      {{"stats", "2d6", "--format", "xml"}, "invalid format: xml (text, tsv or json)"},
      {{"stats", "2d6", "--format"}, "--format needs a value (text, tsv or json)"},
      {{"stats", "2d6", "--at-least", "--at-most"}, "--at-least and --at-most cannot go together"},
      {{"stats", "2d6", "--chance", ">=3", "--at-most"},
       "--chance and --at-most cannot go together"},
      {{"stats", "2d6", "--chance", ">=3", "--fit"}, "--chance and --fit cannot go together"},
      {{"stats", "2d6", "--chance", "15"},
       "invalid chance: 15 (a comparison >=, <=, >, < or = and a whole number, as in '>=15')"},
      {{"stats", "2d6", "--chance", "=>15"},
       "invalid chance: =>15 (a comparison >=, <=, >, < or = and a whole number, as in '>=15')"},
      {{"stats", "2d6", "--chance", ">=99999999999999999999"},
       "invalid chance: >=99999999999999999999 (a comparison >=, <=, >, < or = and a whole "
       "number, as in '>=15')"},
      {{"stats", "2d6", "--at-least=yes"}, "--at-least takes no value"},
      {{"stats", "2d6", "-n", "3"}, "unknown option for stats: -n"},
      {{"stats", "2d6", "3d6"},
       "unexpected argument: 3d6 (one EXPR at most; quote one that holds spaces)"},
      {{"stats", "--lines", "2d6"},
       "--lines reads standard input, so EXPR can only be - (not 2d6)"},
      // After "--" everything is an argument.
      {{"roll", "--", "-d4", "-n", "2"},
       "unexpected argument: -n (one EXPR at most; quote one that holds spaces)"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args)
      joined += a + " ";
    SCOPED_TRACE(joined);
    // No input is given, so the commands must fail on their arguments alone; even the one with
    // --lines is refused before it reads anything.
    const Ran run = runDice(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kestrune-dice: " + c.message + "\n" + usage);
    EXPECT_EQ(run.out, "");
  }  // An option given again wins over the earlier one.
  const Ran again =
      runDice({"roll", "d1", "-n", "1", "--format", "json", "-n", "2", "--format", "text"});
  // The options come interleaved so that each one's last value has to win on its own: two rolls,
  // in text.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "d1\t(1d1: 1)\t= 1\nd1\t(1d1: 1)\t= 1\n");
}

TEST(Help, HelpAndVersionGoToStandardOutput) {
  const Ran version = runDice({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kestrune-dice " KESTRUNE_VERSION "\n");

  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--help"}, "Usage: kestrune-dice [OPTIONS] SUBCOMMAND"},
      {{"-h"}, "kestrune-dice stats 24d6 --format json"},
      {{"roll", "--help"}, "Number of rolls, 1 to 10000"},
      {{"roll", "--help"}, "--seed"},
      {{"stats", "--help"}, "--chance"},
      {{"stats", "--help"}, "--lines"},
  };
  for (const auto& c : cases) {
    const Ran run = runDice(c.args);
    EXPECT_EQ(run.status, 0) << c.args[0];
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(Help, HelpAndVersionThatCannotBeWrittenFail) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"--help"},
        std::vector<std::string>{"stats", "--help"}}) {
    // These texts are short enough to sit in an output buffer until the program ends, so the fault
    // shows only if the buffer is flushed and the result looked at before the exit status is
    // settled.
    const Ran run = runDice(args, {}, {}, {.file = "/dev/full"});
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err, "kestrune-dice: cannot write to standard output\n");
  }
}

TEST(Bounds, AMegabyteExpressionIsAnswered) {
  // The string ends at 1000001 characters, a 1 and 500000 times "+1", so its value is 500001.
  std::string ones = "1";
  while (ones.size() < 1'000'000)
    ones += "+1";
  const Ran rolled = runDice({"roll", "-"}, ones + "\n");
  ASSERT_EQ(rolled.status, 0) << rolled.err.substr(0, 200);
  EXPECT_TRUE(rolled.out.ends_with("\t= 500001\n"));
  // The expression appears twice, as typed and as rolled, with two tabs and the nine characters of
  // "= 500001" and its line feed.
  EXPECT_EQ(rolled.out.size(), 2 * ones.size() + 2 + 9);

  const Ran analysed = runDice({"stats", "-", "--format", "tsv"}, ones);
  ASSERT_EQ(analysed.status, 0) << analysed.err.substr(0, 200);
  EXPECT_EQ(analysed.out,
            "value\tcases\tpercent\tatLeast\tatLeastPercent\tatMost\tatMostPercent\n"
            "500001\t1\t100\t1\t100\t1\t100\n");

  // A megabyte of dice is refused by the bounds, not counted.
  std::string dice = "d6";
  while (dice.size() < 1'000'000)
    dice += "+d6";
  const Ran refused = runDice({"stats", "-"}, dice);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("kestrune-dice: too much work: "))
      << refused.err.substr(0, 80);
  // Both commands are held to a thousand levels but word it differently, so the two messages are
  // compared separately. Without a bound, a parser that recurses would run out of stack on a
  // million parentheses.
  const std::string open(1'000'000, '(');
  const Ran deepRoll = runDice({"roll", "-"}, open);
  EXPECT_EQ(deepRoll.status, 1);
  EXPECT_EQ(deepRoll.err, "kestrune-dice: expression nested too deeply (more than 1000 levels)\n");
  const Ran deepStats = runDice({"stats", "-"}, open);
  EXPECT_EQ(deepStats.status, 1);
  EXPECT_EQ(deepStats.err, "kestrune-dice: too many nested parentheses (at most 1000)\n");

  const Ran tooManyDice = runDice({"roll", "-"}, dice);
  EXPECT_EQ(tooManyDice.status, 1);
  // The count in the message is 1001, not the number of dice in the expression: counting ends with
  // the first die past the limit.
  EXPECT_EQ(tooManyDice.err,
            "kestrune-dice: too many dice: 1001 in all (at most 1000 in one roll)\n");
}

TEST(Bounds, HostileExpressionsAreRefusedWithTheirReason) {
  // Terms that wait for a parenthesised right operand are booked before
  // they are combined, so the 20th million-value term is refused.
  std::string waiting;
  // Each level opens a parenthesis after its die, so no sum can be formed until the innermost one
  // is reached and all the dice before it are held at once.
  for (int level = 0; level < 24; ++level)
    waiting += "d1000000+(";
  waiting += "1" + std::string(24, ')');
  // The step counts are part of the expected text, so a change to how work is estimated shows up
  // here even if the refusal itself stands. For 3d1000000 the results run from 3 to 3000000, which
  // is 2999998 values against a bound of 2^21.
  const struct {
    std::string expression;
    std::string message;
  } cases[] = {
      {"3d1000000", "too many outcomes: 3d1000000 has 2999998 possible results (at most 2097152)"},
      {"d3000*d3000",
       "too many outcomes: d3000*d3000 has more than 2097152 possible results (at most 2097152)"},
      {"d1000000*d1000000",
       "too much work: d1000000*d1000000 would take about 75000004000250 steps, 75000044000850 "
       "with the rest of the expression to analyse (at most 400000000)"},
      {"d999999/d100",
       "too much work: d999999/d100 would take about 623999848 steps, 644002428 with the rest of "
       "the expression to analyse (at most 400000000)"},
      {waiting,
       "too much work: d1000000 would take about 240000300 steps, 480000600 with the rest of the "
       "expression to analyse (at most 400000000)"},
      {std::string(100000, '('), "too many nested parentheses (at most 1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression.substr(0, 40));
    // The refusal must not depend on the format, nor leave the start of a JSON or TSV document on
    // standard output.
    for (const char* format : {"text", "tsv", "json"}) {
      const Ran run = runDice({"stats", c.expression, "--format", format});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kestrune-dice: " + c.message + "\n");
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(Roll, TheSameSeedRollsTheSameOnEveryRun) {
  // The forty dice of 2^62 sides make equal results by chance out of the question, so different
  // output proves different rolls and equal output proves the same ones.
  const std::vector<std::string> args{"roll", "4d6kh3+40d4611686018427387904", "-n", "5"};
  auto seeded = [&](const char* seed) {
    std::vector<std::string> withSeed = args;
    withSeed.insert(withSeed.end(), {"--seed", seed});
    return runDice(withSeed);
  };
  const Ran first = seeded("42");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(linesOf(first.out).size(), 5u);
  EXPECT_EQ(seeded("42").out, first.out);
  EXPECT_NE(seeded("43").out, first.out);
  EXPECT_NE(runDice(args).out, runDice(args).out);
  // The largest seed is taken, and the formats roll the same dice.
  EXPECT_EQ(seeded("18446744073709551615").status, 0);
  const Ran text = runDice({"roll", "3d6", "--seed", "7"});
  const Ran json = runDice({"roll", "3d6", "--seed", "7", "--format", "json"});
  // The text line has the dice between its first and last tab, and JSON has the same text in a
  // field, so equality shows that the format does not influence what is rolled.
  EXPECT_EQ(
      text.out.substr(text.out.find('\t') + 1, text.out.rfind('\t') - text.out.find('\t') - 1),
      nlohmann::json::parse(json.out).at("diceRolls").get<std::string>());
  // With --lines the seed starts the whole input once.
  const Ran lines =
      runDice({"roll", "--lines", "--seed", "42", "-n", "5"}, "4d6kh3+40d4611686018427387904\n");
  // The single input line gives the same five rolls as the expression on the command line did,
  // which holds only if reading lines uses no random numbers of its own.
  EXPECT_EQ(lines.out, first.out);
}

// A roll as data, read back by a JSON parser: every term's dice with the
// kept ones marked, and a result that the kept dice add up to.
TEST(Roll, JsonRollsParseAndRecompute) {
  const Ran run = runDice({"roll", "4d6kh3+2d20H+L3d4+5d10dl2+7", "-n", "300", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 300u);
  // The terms in the order of the expression, with how many dice each keeps: "dl2" drops two of
  // five and so keeps three.
  const struct {
    std::string term;
    std::int64_t count, sides, kept;
  } terms[] = {{"4d6kh3", 4, 6, 3}, {"2d20H", 2, 20, 1}, {"L3d4", 3, 4, 1}, {"5d10dl2", 5, 10, 3}};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const nlohmann::json roll = nlohmann::json::parse(line);
    EXPECT_EQ(roll.at("expression"), "4d6kh3+2d20H+L3d4+5d10dl2+7");
    ASSERT_EQ(roll.at("terms").size(), 4u);
    // Starts at the constant 7 of the expression; the kept dice of all four terms are added as
    // they are met.
    std::int64_t sum = 7;
    for (std::size_t t = 0; t < 4; ++t) {
      const nlohmann::json& term = roll.at("terms")[t];
      EXPECT_EQ(term.at("term"), terms[t].term);
      EXPECT_EQ(term.at("count"), terms[t].count);
      EXPECT_EQ(term.at("sides"), terms[t].sides);
      const nlohmann::json& dice = term.at("dice");
      ASSERT_EQ(dice.size(), static_cast<std::size_t>(terms[t].count));
      std::int64_t kept = 0;
      // The starting values lie outside the faces, which run from 1 to 20 here, so the first die
      // of each kind replaces them. Each term drops at least one die, so all four are set by the
      // end.
      std::int64_t lowestKept = 1000, highestDropped = 0, highestKept = 0, lowestDropped = 1000;
      for (const nlohmann::json& die : dice) {
        const auto face = die.at("face").get<std::int64_t>();
        EXPECT_GE(face, 1);
        EXPECT_LE(face, terms[t].sides);
        ASSERT_TRUE(die.at("kept").is_boolean());
        if (die.at("kept").get<bool>()) {
          ++kept;
          sum += face;
          lowestKept = std::min(lowestKept, face);
          highestKept = std::max(highestKept, face);
        } else {
          highestDropped = std::max(highestDropped, face);
          lowestDropped = std::min(lowestDropped, face);
        }
      }
      EXPECT_EQ(kept, terms[t].kept);
      // L keeps a lowest die; the others keep the highest.
      if (terms[t].term == "L3d4") {
        // Equal faces may be split between kept and dropped, so the comparisons admit equality.
        EXPECT_LE(highestKept, lowestDropped);
      } else {
        EXPECT_GE(lowestKept, highestDropped);
      }
    }
    ASSERT_TRUE(roll.at("result").is_number_integer());
    EXPECT_EQ(roll.at("result").get<std::int64_t>(), sum);
  }
}

TEST(Roll, ResultsAreExactAsDataAndTheTableHasARowPerDie) {
  // Whole numbers up to 2^62 keep all their digits, and larger ones are written as doubles. JSON
  // has no infinity and no NaN, so those become strings there but stand bare in the table.
  const struct {
    std::string expression;
    std::string json;  // the result as JSON
    std::string tsv;   // and in the table
  } cases[] = {
      {"1000*1000", "1000000", "1000000"},
      {"7/2", "3.5", "3.5"},
      {"2^62", "4611686018427387904", "4611686018427387904"},
      {"2^70", "1.1805916207174113e+21", "1.1805916207174113e+21"},
      {"0*-1", "-0.0", "-0.0"},
      {"10^400", "\"+Inf\"", "+Inf"},
      {"10^400-10^400", "\"NaN\"", "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const Ran json = runDice({"roll", c.expression, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out).at("result").dump(), c.json);
    const Ran tsv = runDice({"roll", c.expression, "--format", "tsv"});
    // A roll without dice still gets one row: roll, expression and result are filled in, and the
    // nine fields that describe a die are left empty, so each row has the header's twelve columns.
    EXPECT_EQ(tsv.out, rollHeader + "1\t" + c.expression + "\t" + c.tsv + "\t\t\t\t\t\t\t\t\t\n");
  }
  const Ran dice = runDice({"roll", "2d1+d1H", "-n", "2", "--format", "tsv"});
  std::string twice = rollHeader;
  for (const char* roll : {"1", "2"}) {
    // A row for each die, so the term 2d1 comes twice in each roll, and the roll's result of 3 is
    // repeated on each of its rows.
    for (const char* term : {"2d1", "2d1", "d1H"})
      twice += std::string(roll) + "\t2d1+d1H\t3\t" + term + "\t" + keptOne;
  }
  EXPECT_EQ(dice.out, twice);
  const Ran dropped = runDice({"roll", "3d1kh1", "--format", "tsv"});
  // Of three equal dice the first is the one kept; the others follow as dropped, with what they
  // would have counted.
  EXPECT_EQ(dropped.out, rollHeader + "1\t3d1kh1\t1\t3d1kh1\t" + keptOne +
                             "1\t3d1kh1\t1\t3d1kh1\t" + droppedOne + "1\t3d1kh1\t1\t3d1kh1\t" +
                             droppedOne);
}

// A bad line in the middle is reported with its number, and the lines
// around it are answered in order.
TEST(Lines, ABadLineInTheMiddleIsReportedAndTheRestAnswered) {
  const std::string input = "2d1+1\n0d6\n\n  \t\n3d1\r\n2)\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"roll", "--lines"},
       "2d1+1\t(2d1: 1, 1)+1\t= 3\n3d1\t(3d1: 1, 1, 1)\t= 3\n",
       "kestrune-dice: line 2: invalid dice count: 0\n"
       "kestrune-dice: line 6: unexpected character at position 1: ')'\n"},
      {{"roll", "-", "--lines", "--format", "tsv"},
       "line\t" + rollHeader + "1\t1\t2d1+1\t3\t2d1\t" + keptOne + "1\t1\t2d1+1\t3\t2d1\t" +
           keptOne + "5\t1\t3d1\t3\t3d1\t" + keptOne + "5\t1\t3d1\t3\t3d1\t" + keptOne +
           "5\t1\t3d1\t3\t3d1\t" + keptOne,
       "kestrune-dice: line 2: invalid dice count: 0\n"
       "kestrune-dice: line 6: unexpected character at position 1: ')'\n"},
      {{"stats", "--lines", "--chance", ">=3", "--format", "text"},
       "At least 3 on 2d1+1: 100% (1 of 1 cases)\nAt least 3 on 0d6: 0% (0 of 1 cases)\n"
       "At least 3 on 3d1: 100% (1 of 1 cases)\n",
       "kestrune-dice: line 6: unexpected character at position 1: ')'\n"},
      {{"stats", "--lines", "--format", "tsv"},
       "line\tvalue\tcases\tpercent\tatLeast\tatLeastPercent\tatMost\tatMostPercent\n"
       "1\t3\t1\t100\t1\t100\t1\t100\n2\t0\t1\t100\t1\t100\t1\t100\n"
       "5\t3\t1\t100\t1\t100\t1\t100\n",
       "kestrune-dice: line 6: unexpected character at position 1: ')'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Ran run = runDice(c.args, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // JSON answers are one object per line, each with its line number.
  const Ran json = runDice({"stats", "--lines", "--format", "json"}, "2d6\nd0\nd4");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "kestrune-dice: line 2: no valid outcomes for expression\n");
  const std::vector<std::string> objects = linesOf(json.out);
  ASSERT_EQ(objects.size(), 2u) << json.out;
  EXPECT_EQ(nlohmann::json::parse(objects[0]).at("line"), 1);
  EXPECT_EQ(nlohmann::json::parse(objects[0]).at("total"), 36);
  EXPECT_EQ(nlohmann::json::parse(objects[1]).at("line"), 3);
  EXPECT_EQ(nlohmann::json::parse(objects[1]).at("expression"), "d4");
  // All well is exit status 0, and an empty input answers nothing.
  EXPECT_EQ(runDice({"roll", "--lines"}, "d1\nd1\n").out, "d1\t(1d1: 1)\t= 1\nd1\t(1d1: 1)\t= 1\n");
  EXPECT_EQ(runDice({"roll", "--lines"}, "d1\n").status, 0);
  const Ran empty = runDice({"stats", "--lines"}, "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

TEST(Lines, AnOverlongLineIsRefusedAloneAndALineBreakWithoutLinesIsRefused) {
  // Five megabytes pass the bound of four. The rest of that line has to be discarded up to its
  // end, or it would be taken for a further expression; the d1 after it is answered as usual.
  const Ran overlong = runDice({"roll", "--lines"}, std::string(5 << 20, '1') + "\nd1\n");
  EXPECT_EQ(overlong.status, 1);
  EXPECT_EQ(overlong.err, "kestrune-dice: line 1: expression too long (more than 4194304 bytes)\n");
  EXPECT_EQ(overlong.out, "d1\t(1d1: 1)\t= 1\n");
  // A refusal of a long line quotes its prefix, as any refusal does.
  std::string dice = "d6";
  while (dice.size() < 100'000)
    dice += "+d6";
  const Ran refused = runDice({"stats", "--lines"}, "d1\n" + dice + "\n");
  // The same check as for a single expression, with the line number put before the reason.
  expectShortRefusal(refused, "kestrune-dice: line 2: ", dice);

  // Without --lines, input of two lines is refused as a whole. Joining them or answering the first
  // alone would give a plausible but wrong result.
  for (const char* command : {"roll", "stats"}) {
    const Ran run = runDice({command, "-"}, "3d6\n2d6\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kestrune-dice: standard input holds more than one line (--lines reads one "
              "expression per line)\n");
    EXPECT_EQ(run.out, "");
    // One line with its line break is one expression.
    EXPECT_EQ(runDice({command, "-"}, "d1\r\n").status, 0);
  }
}

TEST(Chance, OneChanceIsCountedExactly) {
  // An empty text marks a chance that has to be refused. The two extremes of a signed 64-bit
  // integer are there because "less than the least" and "more than the greatest" overflow if the
  // bound is moved by one to make them inclusive; both must give 0 cases.
  const struct {
    std::string expression;
    std::string chance;
    std::string text;
    std::int64_t cases;
    std::int64_t total;
    std::string percent;
  } cases[] = {
      {"1d20+5", ">=15", "At least 15 on 1d20+5: 55.00% (11 of 20 cases)", 11, 20, "55.00"},
      {"1d20+5", ">15", "More than 15 on 1d20+5: 50.00% (10 of 20 cases)", 10, 20, "50.00"},
      {"3d6", "<= 4", "At most 4 on 3d6: 1.85% (4 of 216 cases)", 4, 216, "1.85"},
      {"3d6", " < 4 ", "Less than 4 on 3d6: 0.46% (1 of 216 cases)", 1, 216, "0.46"},
      {"2d6", "=7", "Exactly 7 on 2d6: 16.67% (6 of 36 cases)", 6, 36, "16.67"},
      {"2d6", "=8-", "", 0, 0, ""},
      {"2d6", ">=-3", "At least -3 on 2d6: 100% (36 of 36 cases)", 36, 36, "100"},
      {"2d6", "=13", "Exactly 13 on 2d6: 0% (0 of 36 cases)", 0, 36, "0"},
      {"2d6", "<-9223372036854775808", "Less than -9223372036854775808 on 2d6: 0% (0 of 36 cases)",
       0, 36, "0"},
      {"2d6", ">9223372036854775807", "More than 9223372036854775807 on 2d6: 0% (0 of 36 cases)", 0,
       36, "0"},
      {"61d2kl1", "=2",
       "Exactly 2 on 61d2kl1: 0.000000000000000043% (1 of 2305843009213693952 cases)", 1,
       2305843009213693952, "0.000000000000000043"},
      {"61d2kl1", "<2",
       "Less than 2 on 61d2kl1: 99.999999999999999957% (2305843009213693951 of "
       "2305843009213693952 cases)",
       2305843009213693951, 2305843009213693952, "99.999999999999999957"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression + " " + c.chance);
    const Ran text = runDice({"stats", c.expression, "--chance", c.chance, "--format", "text"});
    if (c.text.empty()) {
      // A malformed chance is a fault of the command line and exits with 2; there are no numbers
      // to compare after that.
      EXPECT_EQ(text.status, 2);
      continue;
    }
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, c.text + "\n");
    const Ran json = runDice({"stats", c.expression, "--chance", c.chance, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json answer = nlohmann::json::parse(json.out);
    EXPECT_EQ(answer.at("expression"), c.expression);
    EXPECT_EQ(answer.at("cases").get<std::int64_t>(), c.cases);
    EXPECT_EQ(answer.at("total").get<std::int64_t>(), c.total);
    EXPECT_EQ(answer.at("percent"), c.percent);
    const Ran tsv = runDice({"stats", c.expression, "--chance", c.chance});
    EXPECT_EQ(tsv.out, "expression\tchance\tcases\ttotal\tpercent\n" + c.expression + "\t" +
                           answer.at("chance").get<std::string>() + "\t" + std::to_string(c.cases) +
                           "\t" + std::to_string(c.total) + "\t" + c.percent + "\n");
  }
}

TEST(Chance, CountsBeyond64BitsAreExact) {
  const Ran text = runDice({"stats", "40d6", "--chance", ">=140", "--format", "text"});
  EXPECT_EQ(text.out,
            "At least 140 on 40d6: 51.84% (6929630709777584568797959380340 of "
            "13367494538843734067838845976576 cases)\n");
  const Ran json = runDice({"stats", "40d6", "--chance", "=40", "--format", "json"});
  // Compared as text, since the total would be rounded by the parser. One case of 6^40 is about
  // 7.5 x 10^-30 percent.
  EXPECT_EQ(json.out,
            "{\"expression\":\"40d6\",\"chance\":\"=40\",\"cases\":1,\"total\":"
            "13367494538843734067838845976576,\"percent\":\"7.5e-30\"}\n");
}

// A terminal scrolls: a d20 check shows every result on a screen of 80 by
// 24, and only results that run into the hundreds are grouped.
TEST(Stats, TextGroupsOnlyHundredsOfResultsWhateverTheScreensHeight) {
  for (const char* expression : {"d20", "1d20+5", "2d20H"}) {
    SCOPED_TRACE(expression);
    const Ran run = runDice({"stats", expression}, {}, {}, {.columns = 80, .rows = 24});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // Four lines of heading and 20 results. One line more than the screen leaves beside a prompt
    // is accepted here, because --fit was not given.
    EXPECT_EQ(lines.size(), 24u) << run.out;
    EXPECT_EQ(run.out.find("groups"), std::string::npos);
  }
  const Ran hundreds = runDice({"stats", "d300", "--format", "text"}, {}, {{"LINES", "10"}});
  // 300 results are still listed one by one after the four lines of heading, though the screen is
  // said to have ten lines.
  EXPECT_EQ(linesOf(hundreds.out).size(), 304u);
  const Ran thousand = runDice({"stats", "d1000", "--format", "text"}, {}, {{"LINES", "10"}});
  const std::vector<std::string> lines = linesOf(thousand.out);
  // A thousand results go into 250 groups of 4, and the note about them adds a line to the
  // heading: 5 + 250.
  ASSERT_EQ(lines.size(), 255u);
  EXPECT_EQ(lines[3], "1000 results in 250 groups of 4");
  EXPECT_EQ(lines[5].substr(0, 21), "     1 to 4  4  0.40%");
}

TEST(Stats, BarsAreAsciiWhenTheLocaleIsNotUtf8) {
  // An empty variable counts as not set, so LC_ALL as an empty string passes the choice on to
  // LC_CTYPE and LANG. The case with all three empty ends in the C locale whatever the test itself
  // was started with.
  const struct {
    std::map<std::string, std::string> env;
    bool blocks;
  } cases[] = {
      {{{"LC_ALL", "C"}}, false},
      {{{"LC_ALL", "POSIX"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}}, false},
      {{{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, true},
      {{{"LC_ALL", "C.UTF-8"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    std::map<std::string, std::string> env = c.env;
    // insert leaves names that are already there alone; none of the cases sets these two.
    env.insert({{"COLUMNS", "60"}, {"LINES", "40"}});
    const Ran run = runDice({"stats", "2d6", "--format", "text"}, {}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 15u);
    // The whole output is looked at, not only the bars, so any character outside ASCII elsewhere
    // would count as well.
    const bool ascii = std::all_of(run.out.begin(), run.out.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    EXPECT_EQ(ascii, !c.blocks);
    if (!c.blocks) {
      // 7 has the full width but the last column; 2 a sixth of it, rounded.
      EXPECT_EQ(lines[9], " 7  6  16.67%  " + std::string(44, '#'));
      EXPECT_EQ(lines[4], " 2  1   2.78%  " + std::string(7, '#'));
    }
  }
}

TEST(Errors, ARefusalQuotesAShortPrefixOfALongOperandOnOneLine) {
  std::string sum = "d6";
  while (sum.size() < 1'000'000)
    sum += "+d6";
  expectShortRefusal(runDice({"stats", "-"}, sum), "kestrune-dice: ", sum);

  std::string dice = "d6";
  while (dice.size() < 1'000'000)
    dice += "+d6";
  // A hundred thousand nines: too long to quote and too large for any integer, so both the cut and
  // the reason are exercised together.
  const std::string digits(100'000, '9');
  const std::string nines = "999999999999999999999999999999";  // 30
  // Each quoted operand is cut at 40 characters counted from its own start. "throw-" is 6 of them
  // and leaves 34 nines, ">=" leaves 38, and "2d6k" leaves 36. Operands shorter than that are
  // given whole.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {{"roll", "-"}, digits + "d6", "invalid dice count: " + nines + "9999999999\u2026"},
      {{"roll", "-"},
       "2d6k" + digits + "k1",
       "invalid dice term: 2d6k" + nines + "999999\u2026 (one selector at most)"},
      {{"stats", "-"},
       "d" + digits,
       "cannot convert \"" + nines + "999999999\u2026 to a 64-bit integer: value out of range"},
      {{"throw-" + digits}, "", "unknown command: throw-" + nines + "9999\u2026"},
      {{"roll", "1", "a b " + digits},
       "",
       "unexpected argument: a b " + nines +
           "999999\u2026 (one EXPR at most; quote one that holds "
           "spaces)"},
      {{"stats", "-"},
       "d2000000+d2000000",
       "too many outcomes: d2000000+d2000000 can have up to 3999999 possible results (at most "
       "2097152)"},
      {{"stats", "2d6", "--chance", ">=" + digits},
       "",
       "invalid chance: >=" + nines +
           "99999999\u2026 (a comparison >=, <=, >, < or = and a whole "
           "number, as in '>=15')"},
      // A line break in an argument is shown as an escape, not written.
      {{"stats", "2\n)"}, "", "unexpected character at position 1: '\\n'"},
      {{"stats", "d6\n(d0"}, "", "unexpected character at position 2: '\\n'"},
      {{"roll", "2\n)"}, "", "unexpected character at position 2: ')'"},
      {{"stats", "2d6", "--chance", ">=\x1b[1m3"},
       "",
       "invalid chance: >=\\x1b[1m3 (a comparison >=, <=, >, < or = and a whole number, as in "
       "'>=15')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 30));
    const Ran run = runDice(c.args, c.input);
    EXPECT_NE(run.status, 0);
    // Only the first line is compared, because the cases mix faults of expressions with faults of
    // usage, and the latter are followed by the usage text.
    const std::string first = run.err.substr(0, run.err.find('\n') + 1);
    EXPECT_EQ(first, "kestrune-dice: " + c.message + "\n");
  }
}

TEST(Install, TheManualPageAndTheCompletionAreInstalledBesideTheProgram) {
  EXPECT_TRUE(std::filesystem::is_regular_file(KESTRUNE_DICE_MAN));
  // The size tells a real manual page from an empty file put in its place.
  EXPECT_GT(std::filesystem::file_size(KESTRUNE_DICE_MAN), 1000u);
  EXPECT_NE(readFile(KESTRUNE_DICE_COMPLETION).find("complete -F _kestrune_dice kestrune-dice"),
            std::string::npos);
}

// What a term's kept dice count, put in place of the term with the
// arithmetic around it, gives the printed result: the JSON is data a script
// can add up. Every form of the notation, a thousand seeded rolls each.
TEST(RollData, TheKeptDiceOfEveryFormAddUpToTheResult) {
  // Covers keeping and dropping, listed faces, rerolls, the kinds of explosion, pools with
  // failures and doubles, dice inside arithmetic, and two expressions at once. New notation
  // belongs here too, since the loop below needs nothing particular to a form.
  const std::vector<std::string> forms = {
      "3d6+5",        "2d20H+3",
      "L4d6",         "Hd20L",
      "4d6kh3",       "4d6k3",
      "2d20kl1",      "4d6dl1",
      "5d10dh2",      "6d4kl0",
      "d{1,1,2,3}",   "d{-1..1}*2",
      "d{1..3,5}",    "4dF",
      "4dF!-1",       "d%+d%",
      "d6r",          "d6r1",
      "2d6r<=2",      "d8r1r8",
      "d20ro1",       "2d6ro<=2",
      "3d6!",         "d10!>=8",
      "2d10!!",       "d6!p",
      "d6!!p",        "5d10!kh3",
      "10d10>=8",     "8d10>=6f1",
      "10d10>=8c10",  "10d10!10>=8",
      "12d6kh8>=5",   "5d10>=6f1+2",
      "2d6!!p>=5kh1", "4d6r1!kh3",
      "3d10!!10>=15", "4d6!!p6>=8f2c12",
      "6d6!p6>=4f1",  "d{-3..3}r=-3",
      "dF!<0-dF",     "4dF^2",
      "(d8+2)*2",     "d20.5",
      "-d4+3",        "d6d6",
      "d6/d4",        "2d6 - d{0,10}",
      "3d6!kh2-d4!!", "d6;2d4r1",
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    const Ran run =
        runDice({"roll", "--seed", "2027", "-n", "1000", "--format", "json", "--", form});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // The form with a semicolon writes one line for each of its two expressions in each roll, so
    // it gives twice as many.
    ASSERT_EQ(lines.size(), form.find(';') == std::string::npos ? 1000u : 2000u);
    for (const std::string& line : lines) {
      const nlohmann::json roll = nlohmann::json::parse(line);
      const std::string expression = roll.at("expression");
      // The expression with each term replaced by what its kept dice count. For 3d6+5 with 2, 4
      // and 6 it becomes "12+5", which evaluates to 17.
      std::string rebuilt;
      std::size_t from = 0;
      for (const nlohmann::json& term : roll.at("terms")) {
        const std::string text = term.at("term");
        // The search starts where the last term ended, so that the two equal terms of "d%+d%" are
        // found at their own places, in the order in which they are listed.
        const std::size_t at = expression.find(text, from);
        ASSERT_NE(at, std::string::npos) << line;
        std::int64_t value = 0;
        for (const nlohmann::json& die : term.at("dice")) {
          const std::string state = die.at("state");
          EXPECT_EQ(die.at("kept").get<bool>(), state == "kept") << line;
          // What a die counts is used, not its face: a pool counts successes, and a penetrating
          // die counts less than it shows.
          if (state == "kept") value += die.at("counts").get<std::int64_t>();
          if (state == "rerolled") {
            EXPECT_EQ(die.at("counts"), 0) << line;
          }
        }
        rebuilt += expression.substr(from, at - from);
        // Terms written side by side multiply.
        if (at == from && from > 0) rebuilt += "*";
        // A negative value needs its parentheses under a power: if 4dF^2 rolls -2, "(-2)^2" is 4,
        // while "-2^2" could be read as -4.
        rebuilt += value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value);
        from = at + text.size();
      }
      // What follows the last term, such as a constant or a closing parenthesis. An expression
      // without terms would be copied whole.
      rebuilt += expression.substr(from);
      const auto expected = evaluateMathExpression(rebuilt);
      ASSERT_TRUE(expected) << rebuilt << ": " << expected.error().message;
      const nlohmann::json& result = roll.at("result");
      ASSERT_TRUE(result.is_number()) << line;
      // Plain equality is meant: both sides do the same arithmetic on the same whole numbers,
      // divisions such as d6/d4 included.
      EXPECT_EQ(result.get<double>(), *expected) << line << "\n" << rebuilt;
    }
  }
}

// A roll of groups and bindings gives each member, whether it is kept, its
// successes and the terms it threw, and each binding's value, as data; the
// kept members add up to the group's value.
TEST(RollData, GroupsAndBindingsAreData) {
  for (const std::string form : {"{d12,d10,d8,d8,d6}kh2", "{4#(d20+5)}>=15", "6#4d6kh3",
                                 "let x = d20 in x+5 >= 15 ? x : 0"}) {
    SCOPED_TRACE(form);
    const Ran run = runDice({"roll", "--seed", "5", "-n", "50", "--format", "json", "--", form});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& line : linesOf(run.out)) {
      const nlohmann::json roll = nlohmann::json::parse(line);
      const std::size_t terms = roll.at("terms").size();
      // The conditional has a binding and no group, so it is recomputed from the value of x alone:
      // x where x + 5 reaches 15, otherwise 0.
      if (form.starts_with("let")) {
        ASSERT_EQ(roll.at("bindings").size(), 1u) << line;
        EXPECT_EQ(roll.at("bindings")[0].at("name"), "x");
        const double x = roll.at("bindings")[0].at("value");
        EXPECT_EQ(roll.at("result").get<double>(), x + 5 >= 15 ? x : 0) << line;
        EXPECT_FALSE(roll.contains("groups"));
        continue;
      }
      ASSERT_EQ(roll.at("groups").size(), 1u) << line;
      const nlohmann::json& group = roll.at("groups")[0];
      // A comparison after the group changes what its members contribute, from their values to
      // their successes. The forms are told apart by the text.
      const bool counted = form.find(">=") != std::string::npos;
      double sum = 0;
      for (const nlohmann::json& member : group.at("members")) {
        for (const nlohmann::json& t : member.at("terms"))
          EXPECT_LT(t.get<std::size_t>(), terms);
        if (member.at("kept").get<bool>())
          sum += counted ? member.at("successes").get<double>() : member.at("value").get<double>();
      }
      EXPECT_EQ(group.at("value").get<double>(), sum) << line;
      EXPECT_EQ(roll.at("result").get<double>(), sum) << line;
    }
  }
}

// Each face says what became of it, what it counts and what it did, and
// each term what faces its dice have.
TEST(RollData, EveryFaceHasItsStateAndEveryTermItsFaces) {
  // The seed is fixed, so each expression gives the same dice on each run. The helper returns the
  // terms of a single roll.
  auto rolled = [](const std::string& expression) {
    const Ran run = runDice({"roll", "--seed", "7", "--format", "json", "--", expression});
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out).at("terms");
  };
  // The number of sides counts faces as listed, repeats included: d{1,1,2,3} has 4 and d{-3..3,10}
  // has 7 + 1 = 8. Dice numbered from 1 up have no list of faces, and the check expects it to be
  // absent there.
  const struct {
    std::string expression;
    std::int64_t sides;
    std::string faces;  // the ranges as JSON, or empty where none are given
  } dice[] = {
      {"d%", 100, ""},
      {"3d6", 6, ""},
      {"dF", 3, "[[-1,1]]"},
      {"d{1,1,2,3}", 4, "[[1,1],[1,1],[2,2],[3,3]]"},
      {"d{-3..3,10}", 8, "[[-3,3],[10,10]]"},
  };
  for (const auto& d : dice) {
    SCOPED_TRACE(d.expression);
    const nlohmann::json term = rolled(d.expression).at(0);
    EXPECT_EQ(term.at("sides"), d.sides);
    EXPECT_EQ(term.contains("faces") ? term.at("faces").dump() : "", d.faces);
  }

  // Rerolled until a 6: every face but the last was thrown away.
  const nlohmann::json rerolled = rolled("d6r<6").at(0).at("dice");
  for (std::size_t i = 0; i < rerolled.size(); ++i) {
    const bool last = i + 1 == rerolled.size();
    EXPECT_EQ(rerolled[i].at("state"), last ? "kept" : "rerolled");
    EXPECT_EQ(rerolled[i].at("counts"), last ? 6 : 0);
  }
  // Dropped and rerolled are told apart, which "kept": false alone did not.
  const nlohmann::json kept = rolled("3d1kh1+d2r1").at(0).at("dice");
  EXPECT_EQ(kept, nlohmann::json::parse(R"([
      {"face": 1, "kept": true, "counts": 1, "state": "kept"},
      {"face": 1, "kept": false, "counts": 1, "state": "dropped"},
      {"face": 1, "kept": false, "counts": 1, "state": "dropped"}])"));
  // A penetrating die counts 1 less than it shows on every die it added, and
  // the marks of a pool follow the value counted.
  for (int seed = 0; seed < 200; ++seed) {
    // Two hundred seeds are tried because a chain of several sixes, where the deductions matter
    // most, is rare in a single roll.
    const Ran run = runDice(
        {"roll", "--seed", std::to_string(seed), "--format", "json", "--", "6d6!p6>=4f1c6"});
    const nlohmann::json faces = nlohmann::json::parse(run.out).at("terms").at(0).at("dice");
    // Whether the die about to be looked at was added by the one before it. The dice are listed in
    // the order thrown, so an exploded die is followed by the one it added.
    bool added = false;
    for (const nlohmann::json& die : faces) {
      // A chain of faces 6, 6, 3 has the values 6, 5, 2. The first is a success that counts twice,
      // the second a plain success, the third nothing, so they count 2, 1 and 0. An added die that
      // shows 2 has the value 1 and is a failure.
      const std::int64_t value = die.at("face").get<std::int64_t>() - (added ? 1 : 0);
      const bool success = value >= 4, failure = value == 1, twice = value == 6;
      EXPECT_EQ(die.value("success", false), success) << die;
      EXPECT_EQ(die.value("failure", false), failure) << die;
      EXPECT_EQ(die.value("doubleSuccess", false), success && twice) << die;
      EXPECT_EQ(die.at("counts"), (success ? (twice ? 2 : 1) : 0) - (failure ? 1 : 0)) << die;
      // Exploding goes by the face shown and not by the lessened value; otherwise an added 6,
      // worth 5, would end its chain.
      EXPECT_EQ(die.value("exploded", false), die.at("face") == 6) << die;
      added = die.value("exploded", false);
    }
  }
  // The table has the same fields, every mark true or false.
  const Ran table = runDice({"roll", "--format", "tsv", "--", "2d1>=1c1"});
  // A single face that meets both 1 or more and the doubling mark: each die counts 2, so the
  // result of two is 4.
  const std::string row = "1\t2d1>=1c1\t4\t2d1>=1c1\t1\ttrue\t2\tkept\tfalse\ttrue\tfalse\ttrue\n";
  EXPECT_EQ(table.out, rollHeader + row + row);
}

// Several expressions group their results as one does: only past 300 of
// them, or to the screen when asked.
TEST(Comparing, TextGroupsOnlyPastThreeHundredResultsOrToFitTheScreen) {
  const std::map<std::string, std::string> screen{{"COLUMNS", "80"}, {"LINES", "24"}};
  const struct {
    std::vector<std::string> args;
    std::size_t results;  // lines of results
    std::string note;     // the line that says how they are grouped
  } cases[] = {
      {{"stats", "--format", "text", "--", "3d6; 6d6"}, 34, ""},
      {{"stats", "--format", "text", "--", "d300; d2"}, 300, ""},
      {{"stats", "--format", "text", "--", "d400; d2"}, 200, "400 results in 200 groups of 2"},
      // 24 lines less the summaries, the head to head, the header and the
      // note leave 7 for the results.
      {{"stats", "--format", "text", "--fit", "--", "3d6; 6d6"},
       7,
       "34 results in 7 groups of 5 to fit the screen"},
  };
  for (const auto& c : cases) {
    // The case with --fit has one argument more than the others, and that tells them apart in the
    // trace.
    SCOPED_TRACE(c.args.back() + (c.args.size() > 5 ? " --fit" : ""));
    const Ran run = runDice(c.args, {}, screen);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // The results are counted from the header of the table to the end, which leaves the summaries
    // and the head to head out of the number.
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("value  ");
    });
    ASSERT_NE(header, lines.end()) << run.out;
    EXPECT_EQ(static_cast<std::size_t>(lines.end() - header - 1), c.results);
    const auto note = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find(" groups of ") != std::string::npos;
    });
    EXPECT_EQ(note == lines.end() ? "" : *note, c.note);
  }
}

// Averages come from the exact counts: the double nearest the exact value,
// the exact value beside it where that double is not it, and text rounded
// once from the exact value.
TEST(Averages, AreExactSumsOfTheCounts) {
  // 13.825 has no exact double, so the exact text stands beside it, while 10.5 and -0.375 have one
  // and need none. The text rounds a half away from zero: 13.825 becomes 13.83 and -0.375 becomes
  // -0.38. Rounding the nearest double instead could go the other way.
  const struct {
    std::string expression;
    double average;
    std::string exact;  // empty where the double is exact
    std::string text;
  } cases[] = {
      {"2d20H", 13.825, "13.825", "Average: 13.83  |  Most Common: 20"},
      {"2d20L", 7.175, "7.175", "Average: 7.18  |  Most Common: 1"},
      {"3d6", 10.5, "", "Average: 10.50  |  Most Common: 10"},
      {"d{1,1,2}", 4.0 / 3.0, "4/3", "Average: 1.33  |  Most Common: 1"},
      {"0-d{1,1,2}", -4.0 / 3.0, "-4/3", "Average: -1.33  |  Most Common: -1"},
      {"d{0,0,0,0,0,0,0,1}-d{0,1}", -0.375, "", "Average: -0.38  |  Most Common: 0"},
      {"40d6", 140.0, "", "Average: 140.00  |  Most Common: 140"},
      // Sums past 64 bits of values far below zero, of 64-bit and wide counts.
      {"d6-1000000000000000000", -999999999999999996.5, "-999999999999999996.5",
       "Average: -999999999999999996.50  |  Most Common: -999999999999999999"},
      {"40d6-1000000000000000000", -999999999999999860.0, "-999999999999999860",
       "Average: -999999999999999860.00  |  Most Common: -999999999999999860"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const Ran json = runDice({"stats", "--format", "json", "--", c.expression});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed.at("average").get<double>(), c.average);
    // A field that is absent reads as an empty string, so the case fails both when the exact value
    // is left out and when it is given without need.
    EXPECT_EQ(parsed.contains("averageExact") ? parsed.at("averageExact").get<std::string>() : "",
              c.exact);
    const Ran text = runDice({"stats", "--format", "text", "--", c.expression});
    EXPECT_EQ(linesOf(text.out).at(1), c.text);
  }

  // Exchanging the expressions changes the sign and nothing else: 18.825 - 18.5 = 0.325. A
  // positive difference carries a plus sign, zero carries none.
  const struct {
    std::string expressions;
    double difference;
    std::string exact;
    std::string text;
  } differences[] = {
      {"2d20kh1+5; 1d20+8", 0.325, "0.325", "  Average difference: +0.33"},
      {"1d20+8; 2d20kh1+5", -0.325, "-0.325", "  Average difference: -0.33"},
      {"d6; d6", 0, "", "  Average difference: 0.00"},
      {"d{1,1,2}; d1", 1.0 / 3.0, "1/3", "  Average difference: +0.33"},
      {"d2; d3", -0.5, "", "  Average difference: -0.50"},
  };
  for (const auto& d : differences) {
    SCOPED_TRACE(d.expressions);
    const Ran json = runDice({"stats", "--format", "json", "--", d.expressions});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json head = nlohmann::json::parse(json.out).at("headToHead");
    EXPECT_EQ(head.at("averageDifference").get<double>(), d.difference);
    EXPECT_EQ(head.contains("averageDifferenceExact")
                  ? head.at("averageDifferenceExact").get<std::string>()
                  : "",
              d.exact);
    const Ran text = runDice({"stats", "--format", "text", "--", d.expressions});
    const std::vector<std::string> lines = linesOf(text.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), d.text), lines.end()) << text.out;
  }
}

// A message cuts a long operand short, never its reason, and names the
// term it is about; a usage error names the option and what it wants.
TEST(Errors, MessagesCutTheOperandNeverTheReason) {
  // Faces of 2 but one: each die explodes about a hundred times.
  std::string longTerm = "20d{";
  for (int i = 0; i < 100; ++i)
    longTerm += "2,";
  longTerm += "1}!>=2";
  // The status tells the two kinds of fault apart: 1 for a roll that grew too large, 2 for a
  // command line. An option followed by "--" has no value, since the marker that ends the options
  // must not be swallowed as one.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      // Seeded: now and then twenty such dice stay within a thousand.
      {{"roll", "--seed", "1", "--", "20d100!<100"},
       1,
       "too many dice: 20d100!<100 would throw more than 1000 in all with the dice its "
       "explosions add (at most 1000 in one roll)"},
      {{"roll", "--seed", "1", "--", longTerm},
       1,
       "too many dice: " + longTerm.substr(0, 40) +
           "\u2026 would throw more than 1000 in all with the dice its explosions add (at most "
           "1000 in one roll)"},
      {{"roll", "--seed", "1", "--", "d6;" + longTerm},
       1,
       "expression 2 of 2: too many dice: " + longTerm.substr(0, 40) +
           "\u2026 would throw more than 1000 in all with the dice its explosions add (at most "
           "1000 in one roll)"},
      {{"stats", "--format", "--", "2d6"}, 2, "--format needs a value (text, tsv or json)"},
      {{"stats", "2d6", "--format="}, 2, "--format needs a value (text, tsv or json)"},
      {{"stats", "--format", "--"}, 2, "--format needs a value (text, tsv or json)"},
      {{"stats", "--chance", "--", "2d6"},
       2,
       "--chance needs a value (a comparison >=, <=, >, < or = and a whole number, as in "
       "'>=15')"},
      {{"roll", "-n", "--", "2d6"}, 2, "--rolls needs a value (a whole number from 1 to 10000)"},
      {{"roll", "--seed", "--", "2d6"},
       2,
       "--seed needs a value (a whole number from 0 to 18446744073709551615)"},
      {{"stats", "2d6", "--columns"}, 2, "--columns needs a value (names such as value,percent)"},
      {{"--version", "extra"}, 2, "unexpected argument after --version: extra"},
      {{"--help", "extra"}, 2, "unexpected argument after --help: extra"},
      {{"-h", "roll"}, 2, "unexpected argument after -h: roll"},
      {{"roll", "--help", "3d6"}, 2, "unexpected argument after --help: 3d6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back().substr(0, 30));
    const Ran run = runDice(c.args);
    EXPECT_EQ(run.status, c.status);
    // The first line holds the message in both kinds; what follows it for usage faults is left to
    // the test of the usage text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "kestrune-dice: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
  // Help after the words it is about stays help.
  EXPECT_EQ(runDice({"roll", "3d6", "--help"}).status, 0);
}

TEST(Columns, OnlyTheNamedFieldsOfEachResult) {
  // Selecting columns narrows the rows and leaves the rest alone: JSON keeps its summary, --lines
  // keeps the line number in front, and a comparison repeats the chosen columns for each
  // expression with a single value column.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"stats", "--columns", "value,percent", "--", "2d2"},
       "value\tpercent\n2\t25.00\n3\t50.00\n4\t25.00\n"},
      // The order of the full table, whatever the order named.
      {{"stats", "--columns", "atMost,value", "--", "2d2"}, "value\tatMost\n2\t1\n3\t3\n4\t4\n"},
      {{"stats", "--columns=cases", "--format", "json", "--", "d2"},
       "{\n  \"expression\": \"d2\",\n  \"minValue\": 1,\n  \"maxValue\": 2,\n  \"total\": 2,\n"
       "  \"average\": 1.5,\n  \"mostCommon\": 1,\n  \"standardDeviation\": 0.5,\n  \"median\": "
       "1,\n"
       "  \"percentiles\": {\n    \"5\": 1,\n    \"25\": 1,\n    \"50\": 1,\n    \"75\": 2,\n"
       "    \"95\": 2\n  },\n  \"results\": [\n    {\"cases\":1},\n    {\"cases\":1}\n  ]\n}\n"},
      {{"stats", "--columns", "value,atLeastPercent", "--", "d2; d1"},
       "value\td2 atLeastPercent\td1 atLeastPercent\n1\t100\t100\n2\t50.00\t0\n"},
      {{"stats", "--columns", "percent", "--", "d2; d1"},
       "d2 percent\td1 percent\n50.00\t100\n50.00\t0\n"},
      {{"stats", "--lines", "--columns", "value"}, "line\tvalue\n1\t1\n2\t5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    // The input is passed to all cases but read only by the one with --lines, where the constant 5
    // is a distribution of one result.
    const Ran run = runDice(c.args, "d1\n5\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // Named columns are for scripts: a table even on a terminal.
  const Ran terminal =
      runDice({"stats", "--columns", "value", "--", "d2"}, {}, {}, {.columns = 80, .rows = 24});
  EXPECT_EQ(terminal.out, "value\n1\n2\n");

  const std::string names =
      " (value, cases, percent, atLeast, atLeastPercent, atMost or atMostPercent)";
  // Names are matched with their exact case and each may be given once. The option is also refused
  // where it would have no effect, with text output or a single chance, instead of being ignored.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"stats", "--columns", "value,odds", "2d6"}, "invalid column: odds" + names},
      {{"stats", "--columns", "Value", "2d6"}, "invalid column: Value" + names},
      {{"stats", "--columns", "percent,value,percent", "2d6"}, "--columns names percent twice"},
      {{"stats", "--columns", "value,,percent", "2d6"},
       "--columns has an empty name: value,,percent"},
      {{"stats", "--columns", "", "2d6"}, "--columns needs a value (names such as value,percent)"},
      {{"stats", "--columns", "value", "--format", "text", "2d6"},
       "--columns is for --format tsv and json, not text"},
      {{"stats", "--columns", "value", "--chance", ">=3", "2d6"},
       "--chance and --columns cannot go together"},
      {{"roll", "--columns", "value", "2d6"}, "unknown option for roll: --columns"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.message);
    const Ran run = runDice(r.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "kestrune-dice: " + r.message + "\n");
  }
}

// A script that wants the chances of a long count gets them small: counts
// of 16,000 digits are left out, and tiny percentages are in exponent form.
TEST(Columns, TheChancesOfALongCountAreSmall) {
  const Ran run =
      runDice({"stats", "--columns", "value,percent", "--format", "tsv", "--", "1600d10!10>=8"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LT(run.out.size(), 1'000'000u);
  const std::vector<std::string> lines = linesOf(run.out);
  // Each die can add up to ten successes, so the results run from 0 to 16000, with a header in
  // front.
  ASSERT_EQ(lines.size(), 1u + 16001u);
  EXPECT_EQ(lines[0], "value\tpercent");
  // The forms a percentage may take: a bare 0 or 100, plain decimals with 2 to 20 places, or two
  // digits with an exponent. Anything else, such as a long run of zeros, fails the match.
  static const std::regex percent(R"(-?\d+\t(0|100|\d{1,2}\.\d{2,20}|[1-9]\.\de-\d+))");
  std::size_t exponents = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], percent)) << lines[i];
    exponents += lines[i].find('e') != std::string::npos ? 1 : 0;
  }
  EXPECT_GT(exponents, 10000u);
  // No success at all has the chance 0.7^1600, about 1.4 x 10^-248, which is 1.4e-246 in percent.
  // That is near the limit of a double, and the last row, with its exponent of -15235, is far
  // beyond it, so neither can have been worked out in doubles alone.
  EXPECT_EQ(lines[1], "0\t1.4e-246");
  EXPECT_EQ(lines.back(), "16000\t2.5e-15235");
}

// The window's percentage in a machine's form: its power of ten as an
// exponent, and near certainty in every digit.
std::string machinePercent(std::string text) {
  text.pop_back();  // the percent sign
  static const std::regex tiny("(\\d)\\.(\\d) \u00d7 10\\^-(\\d+)");
  static const std::regex nearAll("\\(100 \u2212 (\\d)\\.(\\d) \u00d7 10\\^-(\\d+)\\)");
  std::smatch m;
  if (std::regex_match(text, m, tiny)) return m[1].str() + "." + m[2].str() + "e-" + m[3].str();
  if (std::regex_match(text, m, nearAll)) {
    // 100 less d.d x 10^-n: n - 1 nines, then the complement of the digits.
    const int digits = std::stoi(m[1].str() + m[2].str());
    const std::size_t nines = std::stoul(m[3].str()) - 1;
    std::string rest = std::to_string(100 - digits);
    if (rest.size() < 2) rest = "0" + rest;
    // Two significant digits of the complement, a last 0 included.
    return "99." + std::string(nines, '9') + rest;
  }
  // A percentage in plain decimals is the same in both forms and needs only its sign removed.
  return text;
}

// Every percentage of a table of wide counts, however it is worked out, is
// the window's, rounded from the exact counts.
TEST(Stats, EveryPercentageOfWideCountsIsTheWindows) {
  for (const char* expression : {"40d6", "100d6kh50", "300d10!10>=8", "45d6", "200d20-199d20"}) {
    SCOPED_TRACE(expression);
    const auto stats = CalculateDiceStatistics(expression);
    // Each expression has to be past 64 bits, or the wide results read below would not be the ones
    // filled in.
    ASSERT_TRUE(stats && stats->IsWide());
    const Ran run = runDice({"stats", "--format", "tsv", "--", expression});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), stats->WideResults.size() + 1);
    // Exact running count of the cases below the current value, as in the JSON test: the total
    // less this is taken before the row is added, and atMost after it. The map is walked in
    // ascending order, the order of the table's rows.
    WideCount below = 0;
    std::size_t i = 1;
    for (const auto& [value, cases] : stats->WideResults) {
      const WideCount atLeast = stats->WideTotal - below;
      below += cases;
      const std::string expected =
          std::to_string(value) + "\t" + cases.str() + "\t" +
          machinePercent(percentText(cases, stats->WideTotal)) + "\t" + atLeast.str() + "\t" +
          machinePercent(percentText(atLeast, stats->WideTotal)) + "\t" + below.str() + "\t" +
          machinePercent(percentText(below, stats->WideTotal));
      ASSERT_EQ(lines[i++], expected);
    }
  }
}

// Under a locale that is not UTF-8 every byte written is ASCII, whatever
// the command, the format or the fault.
TEST(Locale, EveryCommandWritesAsciiUnderTheCLocale) {
  // The commands bring characters outside ASCII in by each route: as blanks inside an expression,
  // as faults to be quoted, as a bad chance and a bad command, and as signs the program adds
  // itself, such as bars, exponents and ellipses. Some succeed and some fail, so both streams are
  // covered.
  const std::vector<std::vector<std::string>> commands = {
      {"roll", "4d6kh3", "-n", "3"},
      {"roll", "3d6!+4dF", "--format", "json"},
      {"roll", "d{1,\u00a02}", "--format", "tsv"},
      {"roll", "d{1,\u00a02}", "--format", "json"},
      {"stats", "2d6", "--format", "text"},
      {"stats", "2d6; d6", "--format", "text"},
      {"stats", "2d6; d6", "--format", "text", "--at-least"},
      {"stats", "d{1,\u00a02}; d6", "--format", "tsv"},
      {"stats", "40d6", "--format", "text"},
      {"stats", "40d6", "--format", "tsv"},
      {"stats", "40d6", "--format", "json"},
      {"stats", "40d6", "--chance", "<=40", "--format", "text"},
      {"stats", "40d6", "--chance", ">40", "--format", "text"},
      {"stats", "40d6; 30d6", "--format", "text"},
      {"stats", "5d10>=6f1", "--format", "text"},
      {"stats", "2\xff"},
      {"stats", "d6\u00e9"},
      {"roll", "d{1,\u263a}"},
      {"stats", "2d6", "--chance", ">=\u263a"},
      {"throw\u263a"},
      {"stats", "-", "--format", "text"},
      {"--help"},
      {"stats", "--help"},
      {"--version"},
  };
  // Goes to standard input for the command that reads it: a product of two long sums, so that
  // whatever is quoted of it has to be shortened.
  std::string longSum = "d6";
  while (longSum.size() < 1000)
    longSum += "+d6";
  const std::string product = longSum + "*" + longSum;
  for (const std::vector<std::string>& args : commands) {
    std::string joined;
    for (const std::string& a : args)
      joined += a + " ";
    SCOPED_TRACE(joined);
    for (const char* locale : {"C", "POSIX"}) {
      const Ran run = runDice(args, product, {{"LC_ALL", locale}});
      // A status of 0 or more means only that the program exited by itself. Success is not asked
      // for, since several of the commands are meant to fail.
      EXPECT_GE(run.status, 0);
      EXPECT_FALSE(run.out.empty() && run.err.empty());
      for (const std::string* stream : {&run.out, &run.err}) {
        const auto wide = std::find_if(stream->begin(), stream->end(), [](char c) {
          return static_cast<unsigned char>(c) >= 0x80;
        });
        // On failure this shows up to 80 bytes around the offending one, starting 40 before it or
        // at the beginning of the stream if it comes sooner.
        EXPECT_EQ(wide, stream->end()) << stream->substr(
            static_cast<std::size_t>(std::max<std::ptrdiff_t>(wide - stream->begin() - 40, 0)), 80);
      }
    }
  }
  // The characters are written as their ASCII kin, or escaped.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } kin[] = {
      {{"stats", "40d6", "--chance", "<=40", "--format", "text"}, "7.5 x 10^-30%"},
      {{"stats", "40d6", "--chance", ">40", "--format", "text"}, "(100 - 7.5 x 10^-30)%"},
      {{"stats", "2\xff"}, "unexpected character at position 1: '\\u00ff'"},
      {{"roll", "d{1,\u263a}"}, "d{1,\\u263a}"},
      {{"throw-" + std::string(50, 'x')}, std::string(34, 'x') + "..."},
  };
  for (const auto& k : kin) {
    const Ran run = runDice(k.args, {}, {{"LC_ALL", "C"}});
    EXPECT_NE((run.out + run.err).find(k.says), std::string::npos) << run.out << run.err;
  }
}

TEST(Install, TheManualPassesMandocsLintAndTheCompletionStopsAtTheOptionsEnd) {
  // A lambda called on the spot, so that the early return and the pipe stay local. If the pipe
  // cannot be opened the status remains -1 and the check after it fails.
  const Ran lint = [] {
    Ran run;
    // The linter's remarks are sent to the pipe along with its output, so that a failure shows
    // them and an empty output means there were none.
    const std::string command = "mandoc -T lint -W style " KESTRUNE_DICE_MAN " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }();
  EXPECT_EQ(lint.status, 0) << lint.out;
  EXPECT_EQ(lint.out, "");

  // bash splits --format=tsv into three words, as the completion is given it.
  const struct {
    std::string words;
    std::string offered;
  } cases[] = {
      {"kestrune-dice stats -- --", ""},
      {"kestrune-dice stats -- ''", ""},
      {"kestrune-dice roll -- -d4 --f", ""},
      {"kestrune-dice stats --f", "--fit --format"},
      {"kestrune-dice stats --format =", "text tsv json"},
      {"kestrune-dice stats --format = t", "text tsv"},
      {"kestrune-dice stats --format=j", "--format=json"},
      {"kestrune-dice stats --format ''", "text tsv json"},
      {"kestrune-dice stats --columns value,at",
       "value,atLeast value,atLeastPercent value,atMost "
       "value,atMostPercent"},
      {"kestrune-dice roll 3d6 --r", "--rolls"},
      {"kestrune-dice ''", "roll stats --help --version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    // Sets up the variables bash gives a completion function, with the cursor on the last word,
    // calls the function and prints the offers joined by blanks. Running it in a fresh bash keeps
    // settings of the caller's shell out of the result.
    ScratchFile script("source " KESTRUNE_DICE_COMPLETION
                       "\n"
                       "COMP_WORDS=(" +
                       c.words +
                       ")\n"
                       "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                       "_kestrune_dice\n"
                       "echo \"${COMPREPLY[*]}\"\n");
    const std::string command = "bash " + script.path;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, got);
    // Closing the pipe waits for bash; 0 means the script ran to its end and that its last command
    // succeeded.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, c.offered + "\n");
  }
}

// Groups, repeats, comparisons of totals, conditionals and bindings, from
// the command line: their chances exact, each line of --lines answered or
// refused by its part, and every refusal's reason whole.
TEST(Combining, ChancesOfGroupsAndConditionalsAreExact) {
  // The total is the product of the dice, 12 x 10 x 8 x 8 x 6 = 46080, whichever members are kept.
  // A comparison of a total gives 1 or 0, so its chance is asked for as "=1". In "x - x" both
  // names stand for the same roll, so all 20 cases are 0; two separate dice would spread out.
  const struct {
    std::string expression;
    std::string chance;
    std::string text;
  } cases[] = {
      {"{d12,d10,d8,d8,d6}kh2", ">=15",
       "At least 15 on {d12,d10,d8,d8,d6}kh2: 53.45% (24631 of 46080 cases)"},
      {"{d12,d10,d8,d8,d6}kh2", "=15",
       "Exactly 15 on {d12,d10,d8,d8,d6}kh2: 11.65% (5368 of 46080 cases)"},
      {"(3d6)>=10", "=1", "Exactly 1 on (3d6)>=10: 62.50% (135 of 216 cases)"},
      {"let x = d20 in x - x", "=0", "Exactly 0 on let x = d20 in x - x: 100% (20 of 20 cases)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression + " " + c.chance);
    const Ran run = runDice({"stats", c.expression, "--chance", c.chance, "--format", "text"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.text + "\n");
  }
  const Ran json = runDice(
      {"stats", "--format", "json", "--", "let x = d20 in x = 20 ? 4d6+3 : x+5 >= 15 ? 2d6+3 : 0"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json attack = nlohmann::json::parse(json.out);
  // A 20 gives 4d6+3, which averages 17; the ten rolls from 10 to 19 give 2d6+3, which averages
  // 10; the rest give 0. That is (17 + 10 x 10) / 20 = 117/20.
  EXPECT_EQ(attack.at("average"), 5.85) << "117/20";
  // Six copies of four dice are 24 dice, so the total is 6^24. The least score is 3, which makes
  // the chance certain and its percentage a bare 100.
  EXPECT_EQ(runDice({"stats", "{6#4d6kh3}kh1", "--chance", ">=3"}).out,
            "expression\tchance\tcases\ttotal\tpercent\n{6#4d6kh3}kh1\t>=3\t4738381338321616896\t"
            "4738381338321616896\t100\n");
}

TEST(Combining, LinesAnswerEachFormAndNameTheLineAndPartThatFailed) {
  const std::string input =
      "{d12,d10,d8,d8,d6}kh2\n{d6,}\n(3d6)>=10\n1 < 2 < 3\nlet x = d6 in y\n6#d1\n";
  const Ran run = runDice({"stats", "--lines", "--chance", ">=6"}, input);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "line\texpression\tchance\tcases\ttotal\tpercent\n"
            "1\t{d12,d10,d8,d8,d6}kh2\t>=6\t45963\t46080\t99.75\n"
            "3\t(3d6)>=10\t>=6\t0\t216\t0\n"
            "6\t6#d1\t>=6\t1\t1\t100\n");
  EXPECT_EQ(run.err,
            "kestrune-dice: line 2: a group member is missing after a comma: {d6,}\n"
            "kestrune-dice: line 4: comparisons do not chain: 1 < 2 < 3\n"
            "kestrune-dice: line 5: unknown name: y (a name is bound by let, as in let x = d20 in "
            "x+5)\n");
}

// A roll's groups and bindings as data: each member's value, whether it
// was kept, its successes and the terms rolled for it, which add up to it;
// the kept members give the group's value, and a name bound is one roll.
TEST(Combining, RollJsonGivesMembersKeptFlagsAndBindings) {
  // Members, kept members and whether successes are counted. A repeat keeps all its copies unless
  // a selector says otherwise, and a comparison keeps them all too, adding up successes in place
  // of values.
  const struct {
    std::string expression;
    std::size_t members;
    std::size_t kept;
    bool countsSuccesses;
  } cases[] = {
      {"{d12,d10,d8,d8,d6}kh2", 5, 2, false},
      {"{d8!,d6!}kh1", 2, 1, false},
      {"6#4d6kh3", 6, 6, false},
      {"{d6,d6,d6}dl1", 3, 2, false},
      {"{4#(d20+5)}>=15", 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const Ran run =
        runDice({"roll", "--seed", "2027", "-n", "200", "--format", "json", "--", c.expression});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& line : linesOf(run.out)) {
      const nlohmann::json roll = nlohmann::json::parse(line);
      ASSERT_EQ(roll.at("groups").size(), 1u) << line;
      const nlohmann::json& group = roll.at("groups")[0];
      const nlohmann::json& members = group.at("members");
      ASSERT_EQ(members.size(), c.members) << line;
      std::size_t kept = 0;
      double sum = 0;
      // Starting values beyond any member's value. Where nothing was dropped the second stays at
      // its start, and the comparison at the end of the loop is limited to groups that drop
      // something.
      double lowestKept = 1e9;
      double highestDropped = -1e9;
      for (const nlohmann::json& member : members) {
        const double value = member.at("value").get<double>();
        // A member's terms, their kept dice added, are the member's dice.
        double dice = 0;
        for (const nlohmann::json& index : member.at("terms")) {
          for (const nlohmann::json& die : roll.at("terms").at(index.get<std::size_t>()).at("dice"))
            if (die.at("kept").get<bool>()) dice += die.at("counts").get<double>();
        }
        if (!c.countsSuccesses) {
          EXPECT_EQ(dice, value) << line;
        } else {
          // The member is d20+5, and the constant is not a die, so it is added here before the
          // comparison with the member's value. Success is then judged by that value and not by
          // the die.
          EXPECT_EQ(dice + 5, value) << line;
          EXPECT_EQ(member.at("successes"), value >= 15 ? 1 : 0) << line;
        }
        if (member.at("kept").get<bool>()) {
          ++kept;
          sum += c.countsSuccesses ? member.at("successes").get<double>() : value;
          lowestKept = std::min(lowestKept, value);
        } else {
          highestDropped = std::max(highestDropped, value);
        }
      }
      EXPECT_EQ(kept, c.kept) << line;
      EXPECT_EQ(group.at("value").get<double>(), sum) << line;
      EXPECT_EQ(roll.at("result").get<double>(), sum) << line;
      if (c.expression.ends_with("kh2") || c.expression.ends_with("kh1")) {
        // Equality is admitted, as members with the same value may be split between kept and
        // dropped.
        EXPECT_LE(highestDropped, lowestKept) << line;
      }
    }
  }
  // A binding is one roll, given by name; without groups or names the
  // object stays as it was.
  const Ran bound = runDice(
      {"roll", "--seed", "7", "-n", "50", "--format", "json", "--", "let x = d20 in x - x + x"});
  ASSERT_EQ(bound.status, 0) << bound.err;
  for (const std::string& line : linesOf(bound.out)) {
    const nlohmann::json roll = nlohmann::json::parse(line);
    ASSERT_EQ(roll.at("bindings").size(), 1u) << line;
    EXPECT_EQ(roll.at("bindings")[0].at("name"), "x");
    // x - x + x equals x only if all three uses name one roll, so comparing the result with the
    // binding's value would fail on separate dice.
    EXPECT_EQ(roll.at("bindings")[0].at("value"), roll.at("result")) << line;
    EXPECT_EQ(roll.at("terms").size(), 1u) << "d20 rolled once: " << line;
  }
  const nlohmann::json plain =
      nlohmann::json::parse(runDice({"roll", "--format", "json", "3d6"}).out);
  EXPECT_FALSE(plain.contains("groups"));
  EXPECT_FALSE(plain.contains("bindings"));
}

TEST(Combining, RefusalsKeepTheirReasonWhole) {
  // These are faults of the expression and exit with 1 without the usage text. 3d6>=10 is a pool
  // in which no die can succeed, since a d6 ends at 6; it is refused with the spelling that
  // compares the total, where an answer of 0 would mislead. Both commands have to word it alike.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"stats", "3d6>=10"},
       "invalid dice term: 3d6>=10 (no die meets >=10; the total is compared as '(3d6)>=10')"},
      {{"roll", "3d6>=10"},
       "invalid dice term: 3d6>=10 (no die meets >=10; the total is compared as '(3d6)>=10')"},
      {{"stats", "{}"}, "an empty group needs a member, as in {d6, d8}: {}"},
      {{"stats", "0#d6"}, "a repeat takes 1 to 1000 copies: 0#d6"},
      {{"stats", "1001#d6"}, "a repeat takes 1 to 1000 copies: 1001#d6"},
      {{"stats", "{d6"}, "missing closing brace: {d6"},
      {{"stats", "{d6,d8}k"},
       "invalid group selector: {d6,d8}k (a selector keeps or drops a number of members, as in "
       "{d6,d8}kh1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const Ran run = runDice(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kestrune-dice: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace kestrune
