/*
 * Checks the path operations through one table of inputs and expected results, plus three separate
 * tests for absolute paths and the working directory. A row names an operation; `run` turns it
 * into the matching library call, and `describe` prints the same row when the comparison fails.
 * Success and failure share one result type, so a row can expect either a path or an error text.
 * Join rows are checked a second time through the overload that puts a lead before the path.
 * `resolve` receives its working directory from a callback, which keeps the table independent of
 * where the test is started.
 */
#include "commands/path_ops.h"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace {

using commands::path_ops::kNoBasename;
using commands::path_ops::kNoExtension;
using commands::path_ops::kNoParent;
using Result = std::expected<std::string, std::string>;

enum class Op { join, normalize, resolve, dirname, basename, extname };

const char* op_name(Op op) {
  switch (op) {
    case Op::join:
      return "join";
    case Op::normalize:
      return "normalize";
    case Op::resolve:
      return "resolve";
    case Op::dirname:
      return "dirname";
    case Op::basename:
      return "basename";
    case Op::extname:
      return "extname";
  }
  // Reached only by a value outside the enumerators, since each of them returns inside the switch.
  return "?";
}

// A row is built by position, so the field order matters. An input of `{}` is an empty list, while
// `{""}` is a list holding one empty string; `normalize` and the other single-path operations see
// both as the empty string.
struct Case {
  Op op;
  std::vector<std::string> input;  // one path, or the list for join and resolve
  std::optional<std::string> ext;  // basename only
  Result expected;
};

Result ok(std::string s) { return s; }
// The view is copied into a string, so the error owns its text and can outlive the argument.
Result fails(std::string_view message) { return std::unexpected(std::string(message)); }

constexpr std::string_view kCwd = "/work/cwd";

Result run(const Case& c) {
  namespace p = commands::path_ops;
  // An empty list gives an empty string here instead of calling `front()` on an empty vector,
  // which is undefined. The conditional yields a temporary, and binding it to the const reference
  // keeps it alive until the function returns.
  const std::string& first = c.input.empty() ? std::string() : c.input.front();
  switch (c.op) {
    case Op::join:
      return p::join(c.input);
    case Op::normalize:
      return p::normalize(first);
    case Op::resolve:
      // The fixed directory makes relative rows predictable: "..", "..", "..", "a" goes from
      // /work/cwd to /work, then to /, stays at / for the third step and ends as /a.
      return p::resolve(c.input, [] { return Result(std::string(kCwd)); });
    case Op::dirname:
      return p::dirname(first);
    case Op::basename:
      return p::basename(first, c.ext);
    case Op::extname:
      return p::extname(first);
  }
  return fails("unreachable");
}

std::string describe(const Case& c) {
  std::string out = std::string(op_name(c.op)) + "(";
  // The separator is written before every piece but the first, so {"a", "/b"} prints as join("a",
  // "/b"). The quotes make empty pieces visible.
  for (std::size_t i = 0; i < c.input.size(); ++i) out += (i ? ", \"" : "\"") + c.input[i] + "\"";
  if (c.ext) out += ", ext=\"" + *c.ext + "\"";
  return out + ")";
}

TEST(PathOps, EdgeCases) {
  const std::vector<Case> cases = {
      // join: pieces are concatenated as text, so a leading "/" does not restart the path.
      {Op::join, {"a", "b/", "c"}, {}, ok("a/b/c")},
      {Op::join, {"a", "/b"}, {}, ok("a/b")},
      {Op::join, {}, {}, ok(".")},
      {Op::join, {""}, {}, ok(".")},
      {Op::join, {"", "a", ""}, {}, ok("a")},
      {Op::join, {"a", "..", ".."}, {}, ok(".")},
      {Op::join, {"/", "a"}, {}, ok("/a")},
      {Op::join, {"/a/", "./b", "../c"}, {}, ok("/a/c")},
      {Op::join, {"..", "a"}, {}, ok("a")},
      // "\" is an ordinary byte, but a piece ending in it takes no separator.
      {Op::join, {"a\\", "b"}, {}, ok("a\\b")},

      // normalize keeps a trailing separator.
      {Op::normalize, {"/a/./b/../c/"}, {}, ok("/a/c/")},
      {Op::normalize, {"a//b"}, {}, ok("a/b")},
      {Op::normalize, {"../a"}, {}, ok("a")},
      {Op::normalize, {".."}, {}, ok("..")},
      {Op::normalize, {"."}, {}, ok(".")},
      {Op::normalize, {"/"}, {}, ok("//")},
      {Op::normalize, {""}, {}, ok("")},
      {Op::normalize, {"/.."}, {}, ok("/")},
      {Op::normalize, {"./a/b/"}, {}, ok("a/b/")},
      {Op::normalize, {"a/.."}, {}, ok("")},
      // A relative path that walks to nothing must not become the root.
      {Op::normalize, {"./"}, {}, ok("./")},
      {Op::normalize, {"a/../"}, {}, ok("./")},
      {Op::normalize, {"../"}, {}, ok("./")},

      // resolve starts from the working directory (here /work/cwd).
      {Op::resolve, {"/x", "y", "../z"}, {}, ok("/x/z")},
      {Op::resolve, {"name"}, {}, ok("/work/cwd/name")},
      {Op::resolve, {}, {}, ok("/work/cwd")},
      {Op::resolve, {"..", "..", "..", "a"}, {}, ok("/a")},
      {Op::resolve, {"a/./b/", ""}, {}, ok("/work/cwd/a/b")},
      {Op::resolve, {"a", "/"}, {}, ok("/")},

      // dirname returns the text before the last component, trailing "/" and "." ignored.
      {Op::dirname, {"/a/b/"}, {}, ok("/a")},
      {Op::dirname, {"/a"}, {}, ok("/")},
      {Op::dirname, {"a"}, {}, ok("")},
      {Op::dirname, {"a//b/./"}, {}, ok("a")},
      {Op::dirname, {"./a"}, {}, ok(".")},
      {Op::dirname, {"a/.."}, {}, ok("a")},
      {Op::dirname, {"//a"}, {}, ok("/")},
      {Op::dirname, {"/"}, {}, fails(kNoParent)},
      {Op::dirname, {"///"}, {}, fails(kNoParent)},
      {Op::dirname, {""}, {}, fails(kNoParent)},

      {Op::basename, {"/a/b.txt"}, ".txt", ok("b")},
      {Op::basename, {"/a/b.txt"}, "txt", ok("b.")},
      {Op::basename, {"/a/b.txt"}, ".md", ok("b.txt")},
      {Op::basename, {"b.txt"}, "b.txt", ok("")},
      {Op::basename, {"/a/"}, {}, ok("a")},
      {Op::basename, {"a/."}, {}, ok("a")},
      {Op::basename, {"/a/.."}, {}, fails(kNoBasename)},
      {Op::basename, {"/"}, {}, fails(kNoBasename)},
      {Op::basename, {"."}, {}, fails(kNoBasename)},
      {Op::basename, {""}, {}, fails(kNoBasename)},

      {Op::extname, {"archive.tar.gz"}, {}, ok("gz")},
      {Op::extname, {"/x/.a.b"}, {}, ok("b")},
      {Op::extname, {"name."}, {}, ok("")},
      {Op::extname, {"..."}, {}, ok("")},
      {Op::extname, {"/x/file.txt/"}, {}, ok("txt")},
      {Op::extname, {".bashrc"}, {}, fails(kNoExtension)},
      {Op::extname, {"/a.d/b"}, {}, fails(kNoExtension)},
      {Op::extname, {"a.txt/.."}, {}, fails(kNoExtension)},
      {Op::extname, {"/"}, {}, fails(kNoExtension)},
      {Op::extname, {""}, {}, fails(kNoExtension)},
  };
  for (const Case& c : cases) {
    // A mismatch does not stop the loop, so one run reports all failing rows.
    EXPECT_EQ(run(c), c.expected) << describe(c);
    // The reply's form of join: the same path, after the lead and never over it.
    if (c.op == Op::join) {
      // The views point into the strings of `c.input`, which stay alive for the whole iteration.
      const std::vector<std::string_view> pieces(c.input.begin(), c.input.end());
      // With a lead of one quote, {"a", "/b"} must give a quote followed by a/b. The expected
      // value is dereferenced without a check, so join rows must expect success.
      EXPECT_EQ(commands::path_ops::join(pieces, "\""), "\"" + *c.expected) << describe(c);
    }
  }
}

// The path is not normalized first: "//a/../b" counts as absolute just as "/" does, and the empty
// string, having no first byte, does not.
TEST(PathOps, IsAbsoluteLooksAtTheFirstByteOnly) {
  EXPECT_TRUE(commands::path_ops::is_absolute("/"));
  EXPECT_TRUE(commands::path_ops::is_absolute("//a/../b"));
  EXPECT_FALSE(commands::path_ops::is_absolute("a/b"));
  EXPECT_FALSE(commands::path_ops::is_absolute("./a"));
  EXPECT_FALSE(commands::path_ops::is_absolute(""));
}

TEST(PathOps, ResolvePassesTheWorkingDirectoryFailureOn) {
  const std::string failure = "failed to read current dir: No such file or directory (os error 2)";
  // The path is relative, so the result depends on the working directory and the callback's error
  // has to come back with its text unchanged.
  const std::vector<std::string> paths = {"a"};
  EXPECT_EQ(commands::path_ops::resolve(paths, [&] { return fails(failure); }), fails(failure));
}

TEST(PathOps, SystemWorkingDirectoryIsAbsolute) {
  const Result cwd = commands::path_ops::system_current_dir();
  // Stops the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(cwd.has_value()) << cwd.error();
  EXPECT_TRUE(cwd->starts_with('/'));
}

}  // namespace
