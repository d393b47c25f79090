/*
 * Exercises expand_paths, which turns command-line paths into the list of Python files to check,
 * along with the path order and extension test it rests on. Each test builds a small tree under a
 * private temporary directory, calls expand_paths through expand or error_of, and compares the
 * displayed strings or the error message. SetUp must run before any relative path is used, since
 * it moves the working directory and HOME. TearDown puts both back and restores the saved
 * environment variables.
 */
#include "setup/discovery.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "findings/finding.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh directory that is also its working directory and its HOME, so
// the user's own git configuration cannot leak in.
class DiscoveryTest : public ::testing::Test {
 protected:
  // The git-related variables are saved and cleared before HOME is repointed, so global excludes
  // come only from files a test writes under dir_/home.
  void SetUp() override {
    previous_cwd_ = fs::current_path();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL"}) {
      const char* value = std::getenv(name);
      saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created directory's name
    // afterwards; that needs a writable buffer, hence data() on a non-const string.
    std::string pattern = (fs::temp_directory_path() / "zorvik-discovery-XXXXXX").string();
    // A failed ASSERT ends SetUp here, and gtest then skips the test body.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // canonical resolves a temp directory reached through links, so messages built from dir_, as
    // in BadIgnoreFilesAboveTheRootAreErrors, match the absolute paths expand_paths reports.
    dir_ = fs::canonical(pattern);
    // home sits beside work, so "../home" from the working directory reaches it; the global ignore
    // tests write there.
    fs::create_directory(dir_ / "home");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    fs::create_directory(dir_ / "work");
    // Every relative path passed to touch and expand resolves from here.
    fs::current_path(dir_ / "work");
  }

  // The old working directory comes back before remove_all, so the process is not left inside a
  // deleted directory.
  void TearDown() override {
    fs::current_path(previous_cwd_);
    fs::remove_all(dir_);
    // A variable that was unset before the test is unset again rather than set to an empty value.
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // Creates files (and their directories) below the working directory.
  static void touch(std::initializer_list<const char*> paths, const std::string& text = "") {
    for (const char* path : paths) {
      // ofstream does not create directories, so parents are made first; a bare name has no parent
      // path.
      if (fs::path(path).has_parent_path()) {
        fs::create_directories(fs::path(path).parent_path());
      }
      // The temporary stream is flushed and closed at the end of this statement, so the file holds
      // its text before the next call. Writing an existing file replaces its contents, which the
      // ignore tests use to rewrite rules.
      std::ofstream(path) << text;
    }
  }

  // Returns the displayed form of each path in the order expand_paths gives. On failure it records
  // a nonfatal failure with the message and returns an empty list, which a test expecting no files
  // can tell apart only through that recorded failure.
  static auto expand(std::vector<fs::path> paths) -> std::vector<std::string> {
    auto files = expand_paths(paths);
    EXPECT_TRUE(files.has_value()) << (files ? "" : files.error().message);
    std::vector<std::string> out;
    if (files) {
      for (const auto& file : *files) {
        out.push_back(file.string());
      }
    }
    return out;
  }

  // The marker "<no error>" stands in for success, so an expansion that wrongly succeeds shows up
  // as a mismatch.
  static auto error_of(std::vector<fs::path> paths) -> std::string {
    auto files = expand_paths(paths);
    return files ? std::string("<no error>") : files.error().message;
  }

  using Files = std::vector<std::string>;
  fs::path dir_;
  fs::path previous_cwd_;
  // Each pair holds a variable's name and its value before the test, or nullopt when it was unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// A file reached twice keeps one form. A directly named argument's form beats a walk's whatever
// the argument order, and among two walks or two names the first wins. For "." and "pkg/mod.py",
// the walk gives ./a.py and ./pkg/other.py, but mod.py keeps its named form.
TEST_F(DiscoveryTest, ExplicitFormWinsAndFirstFormStays) {
  touch({"a.py", "pkg/mod.py", "pkg/other.py"});
  EXPECT_EQ(expand({"a.py", "./a.py"}), Files{"a.py"});
  EXPECT_EQ(expand({"./a.py", "a.py"}), Files{"./a.py"});
  EXPECT_EQ(expand({".", "pkg/mod.py"}), (Files{"./a.py", "pkg/mod.py", "./pkg/other.py"}));
  EXPECT_EQ(expand({"pkg/mod.py", "."}), (Files{"./a.py", "pkg/mod.py", "./pkg/other.py"}));
  // Two walks of one tree: the first walk's forms stay.
  EXPECT_EQ(expand({"pkg", "./pkg"}), (Files{"pkg/mod.py", "pkg/other.py"}));
  // "pkg/../pkg/" walks the same tree as "pkg", and its files keep that prefix with a single
  // separator before each name.
  EXPECT_EQ(expand({"pkg/../pkg/", "pkg"}), (Files{"pkg/../pkg/mod.py", "pkg/../pkg/other.py"}));
}

// Results sort by canonical path component by component. a/y.py precedes a-b/c.py because
// component "a" sorts before "a-b", even though "a-b" sorts first as plain text.
TEST_F(DiscoveryTest, OrderIsByCanonicalComponents) {
  touch({"b/x.py", "a/y.py", "a-b/c.py", "a/b.py"});
  EXPECT_EQ(expand({"b", "a-b", "a"}), (Files{"a/b.py", "a/y.py", "a-b/c.py", "b/x.py"}));
  // Displayed paths do not take part: the canonical paths decide.
  fs::create_directory_symlink("b", "z-link");
  // z-link/x.py resolves to b/x.py, so it sorts after a/y.py, yet it is shown under the name it
  // was given.
  EXPECT_EQ(expand({"z-link/x.py", "a/y.py"}), (Files{"a/y.py", "z-link/x.py"}));
}

// Compares CanonicalPathLess with compare_paths_by_components on every ordered pair of 301
// absolute paths. The components differ in punctuation, case and non-ASCII bytes, and seed 7 makes
// the set the same on every run.
TEST_F(DiscoveryTest, CanonicalOrderAgreesWithComponentOrder) {
  std::mt19937 random(7);
  const char* parts[] = {"a", "b", "a-b", "a.b", "ab", "a b", "\xc3\xa9", "A", "_", "0"};
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    std::string path;
    const int depth = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < depth; ++d) {
      path += "/";
      path += parts[random() % std::size(parts)];
    }
    paths.push_back(path);
  }
  // The root alone, which has no components, is added as an edge case.
  paths.emplace_back("/");
  for (const auto& a : paths) {
    for (const auto& b : paths) {
      ASSERT_EQ(CanonicalPathLess{}(a, b), compare_paths_by_components(a, b) < 0) << a << " " << b;
    }
  }
}

// A walk takes only the lowercase .py, .pyi and .pyw extensions. A name that is just ".py" has
// none, while ".hidden.py" and "h..py" do. A directory named dir.py is descended into, not taken.
TEST_F(DiscoveryTest, ExtensionsAndExplicitFiles) {
  touch({"a.py", "b.pyi", "c.pyw", "d.PY", "e.pyc", "f.py~", ".hidden.py", ".py", "script",
         "g.py.txt", "h..py", "dir.py/inner.py"});
  EXPECT_EQ(expand({"."}), (Files{"./.hidden.py", "./a.py", "./b.pyi", "./c.pyw",
                                  "./dir.py/inner.py", "./h..py"}));
  // Named on the command line, any name is taken.
  EXPECT_EQ(expand({"script", "d.PY", ".py"}), (Files{".py", "d.PY", "script"}));
}

// In a walk, links to files, links to directories and dangling links are all skipped.
TEST_F(DiscoveryTest, LinksAreSkippedInWalksButTakenWhenNamed) {
  touch({"real/a.py", "outside/b.py"});
  fs::create_symlink("a.py", "real/link.py");
  fs::create_directory_symlink("../outside", "real/linked_dir");
  fs::create_symlink("missing.py", "real/dangling.py");
  EXPECT_EQ(expand({"real"}), Files{"real/a.py"});
  // Named explicitly, the link is taken under its own path, once, in its target's place.
  EXPECT_EQ(expand({"real", "real/link.py"}), Files{"real/link.py"});
  // Argument order does not change that: the named link still takes the place of real/a.py.
  EXPECT_EQ(expand({"real/link.py", "real"}), Files{"real/link.py"});
  // A linked directory named as a root is walked.
  EXPECT_EQ(expand({"real/linked_dir"}), Files{"real/linked_dir/b.py"});
}

// venv, node_modules, .tox, .ruff_cache, site-packages and .git are pruned wherever they sit below
// the root, matched case-sensitively, so pkg/Venv survives; .github is not pruned.
TEST_F(DiscoveryTest, ExcludedNamesArePrunedBelowTheRootOnly) {
  touch({"venv/lib/a.py", "node_modules/b.py", "pkg/.tox/c.py", "pkg/.ruff_cache/d.py",
         "pkg/site-packages/e.py", "pkg/Venv/f.py", "pkg/ok.py", "venv/node_modules/g.py",
         ".github/h.py"});
  fs::create_directory(".git");
  EXPECT_EQ(expand({"."}), (Files{"./.github/h.py", "./pkg/Venv/f.py", "./pkg/ok.py"}));
  // Named as the root, venv is walked, but node_modules inside it is still pruned.
  EXPECT_EQ(expand({"venv"}), Files{"venv/lib/a.py"});
}

// Outside a repository .gitignore has no effect while .ignore still does, so the first walk drops
// only b.py.
TEST_F(DiscoveryTest, GitignoreAppliesOnlyInsideARepository) {
  touch({"a.py", "b.py", "c.py"});
  touch({".gitignore"}, "a.py\n");
  touch({".ignore"}, "b.py\n");
  EXPECT_EQ(expand({"."}), (Files{"./a.py", "./c.py"}));
  touch({"sub/d.py", "sub/e.py"});
  touch({".gitignore"}, "a.py\nsub/d.py\n");
  touch({".ignore"}, "b.py\nsub/e.py\n");
  // sub is walked alone, yet the .ignore in its parent still drops sub/e.py.
  EXPECT_EQ(expand({"sub"}), Files{"sub/d.py"});
  // .jj marks a repository just as .git does, which turns on .gitignore for both walks that
  // follow.
  fs::create_directory(".jj");
  EXPECT_EQ(expand({"."}), Files{"./c.py"});
  EXPECT_EQ(expand({"sub"}), Files{});
  // Named on the command line, an ignored file is still checked.
  EXPECT_EQ(expand({"a.py"}), Files{"a.py"});
}

TEST_F(DiscoveryTest, IgnoreSourcesAndTheirPrecedence) {
  fs::create_directories(".git/info");
  touch({"top.py", "x/deep.py", "x/y/deeper.py", "x/y/keep.py", "info.py", "global.py",
         "build/gen.py", "build/keep.py"});
  // The root .gitignore ignores every .py, re-includes chosen files and x/, and ignores build/.
  // build/keep.py stays out in the first walk because a negation cannot re-include a file below an
  // ignored directory.
  touch({".gitignore"}, "*.py\n!top.py\n!x/\n!info.py\n!global.py\nbuild/\n!build/keep.py\n");
  // A deeper file overrides a shallower one; ".ignore" beats ".gitignore" of its directory.
  touch({"x/.gitignore"}, "!*.py\n");
  touch({"x/y/.gitignore"}, "!deeper.py\n");
  touch({"x/y/.ignore"}, "deeper.py\n");
  touch({".git/info/exclude"}, "info.py\n");
  // HOME is dir_/home and XDG_CONFIG_HOME is unset, so this is git's default global ignore file.
  touch({"../home/.config/git/ignore"}, "global.py\n");
  // info.py and global.py are re-included by .gitignore, which outranks both exclude files.
  EXPECT_EQ(expand({"."}),
            (Files{"./global.py", "./info.py", "./top.py", "./x/deep.py", "./x/y/keep.py"}));
  // With the root file emptied, build/ comes back whole, while the deeper files' rules and both
  // exclude files still hold.
  touch({".gitignore"}, "");
  EXPECT_EQ(expand({"."}), (Files{"./build/gen.py", "./build/keep.py", "./top.py", "./x/deep.py",
                                  "./x/y/keep.py"}));
}

TEST_F(DiscoveryTest, GlobalExcludesFromGitConfiguration) {
  fs::create_directory(".git");
  touch({"a.py", "b.py", "sub/a.py"});
  // core.excludesFile names the global excludes file, and its "~" is taken against HOME.
  touch({"../home/.gitconfig"}, "[core]\n\texcludesFile = ~/my-excludes\n");
  // A malformed line there is passed over, as git does, whether or not the walk starts at the
  // repository's top.
  touch({"../home/my-excludes"}, "/a.py\n[bad\nsub/b.py\n");
  touch({"sub/b.py"});
  // "/a.py" is anchored, so only the top a.py is dropped. "sub/b.py" is read from the repository
  // top, not the walked root, so it still matches when only sub is walked.
  EXPECT_EQ(expand({"."}), (Files{"./b.py", "./sub/a.py"}));
  EXPECT_EQ(expand({"sub"}), Files{"sub/a.py"});
}

TEST_F(DiscoveryTest, LinkedWorktreeUsesTheSharedExcludeFile) {
  fs::create_directories("main/.git/info");
  fs::create_directories("main/.git/worktrees/w");
  touch({"main/.git/info/exclude"}, "generated.py\n");
  // commondir is read from the directory holding it: "../.." from main/.git/worktrees/w is
  // main/.git, whose info/exclude drops generated.py.
  touch({"main/.git/worktrees/w/commondir"}, "../..\n");
  touch({"w/.git"}, "gitdir: ../main/.git/worktrees/w\n");
  touch({"w/generated.py", "w/kept.py"});
  EXPECT_EQ(expand({"w"}), Files{"w/kept.py"});
}

TEST_F(DiscoveryTest, NestedRepositoryStartsAfresh) {
  fs::create_directories(".git/info");
  fs::create_directories("inner/.git/info");
  touch({"a.py", "inner/a.py", "inner/b.py"});
  touch({".gitignore"}, "a.py\n");
  touch({".git/info/exclude"}, "b.py\n");
  // inner has its own .git, so neither the outer .gitignore's a.py nor the outer exclude's b.py
  // reaches its files; only the outer a.py is dropped.
  EXPECT_EQ(expand({"."}), (Files{"./inner/a.py", "./inner/b.py"}));
  // Walking inside the inner repository: the outer ".gitignore" files do not reach it.
  EXPECT_EQ(expand({"inner"}), (Files{"inner/a.py", "inner/b.py"}));
}

TEST_F(DiscoveryTest, IgnoreFilesAboveTheRoot) {
  fs::create_directory(".git");
  touch({"pkg/sub/a.py", "pkg/sub/b.py", "pkg/sub/c.py"});
  touch({".gitignore"}, "pkg/sub/a.py\n");
  touch({"pkg/.ignore"}, "b.py\n");
  // Ignore files between the repository top and the root apply: the top .gitignore drops a.py and
  // pkg/.ignore drops b.py.
  EXPECT_EQ(expand({"pkg/sub"}), Files{"pkg/sub/c.py"});
  // The root itself is walked even when an ignore file above it excludes it.
  touch({".gitignore"}, "sub/\n");
  // After the rewrite, no rule names a.py any more, while pkg/.ignore still drops b.py.
  EXPECT_EQ(expand({"pkg/sub"}), (Files{"pkg/sub/a.py", "pkg/sub/c.py"}));
  // Walking from the top, the unanchored "sub/" prunes pkg/sub, so nothing is left.
  EXPECT_EQ(expand({"."}), Files{});
}

TEST_F(DiscoveryTest, BadIgnoreFilesInsideTheTreeAreTolerated) {
  fs::create_directory(".git");
  touch({"a.py", "b.py", "c.py", "sub/d.py"});
  // The line with the unclosed bracket is passed over, while a.py on the next line still applies.
  touch({".gitignore"}, "[unclosed\na.py\n");
  fs::create_directory("sub/.gitignore");  // not a file: no patterns
  // This file's bad pattern neither fails the walk nor drops sub/d.py.
  touch({"sub/.ignore"}, "bad\\\n");
  EXPECT_EQ(expand({"."}), (Files{"./b.py", "./c.py", "./sub/d.py"}));
}

TEST_F(DiscoveryTest, BadIgnoreFilesAboveTheRootAreErrors) {
  fs::create_directory(".git");
  touch({"pkg/a.py"});
  touch({".gitignore"}, "ok\n[unclosed\n");
  // Above the root, a bad pattern fails the whole expansion, naming the absolute file and the line
  // counted from 1.
  EXPECT_EQ(error_of({"pkg"}), "Invalid pattern in ignore file " +
                                   (dir_ / "work/.gitignore").string() + " on line 2: [unclosed");
  // The same file inside the walked tree is tolerated.
  EXPECT_EQ(expand({"."}), Files{"./pkg/a.py"});
}

TEST_F(DiscoveryTest, PathErrors) {
  touch({"ok.py"});
  // One bad argument fails the whole expansion, even though ok.py before it is fine.
  EXPECT_EQ(error_of({"ok.py", "missing.py"}), "Path does not exist: missing.py");
  // Only a missing path is said not to exist; otherwise the system's own words are given.
  fs::create_symlink("loop", "loop");
  EXPECT_EQ(error_of({"loop"}), "Failed to access loop: Too many levels of symbolic links");
  EXPECT_EQ(error_of({"ok.py/x.py"}), "Failed to access ok.py/x.py: Not a directory");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  EXPECT_EQ(error_of({"pipe"}), "Path is not a file or directory: pipe");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "sock");
  // Binding a Unix socket creates a socket file named sock in the working directory; the
  // descriptor is closed only after the check.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(error_of({"sock"}), "Path is not a file or directory: sock");
  ::close(fd);
  // Inside a walk, pipes and sockets are passed over, even when named like Python files.
  ASSERT_EQ(::mkfifo("pipe.py", 0600), 0);
  // Only ok.py remains: pipe and sock have no Python extension, and pipe.py is a FIFO.
  EXPECT_EQ(expand({"."}), Files{"./ok.py"});
}

TEST_F(DiscoveryTest, UnreadableDirectoryIsAnError) {
  // The superuser bypasses permission bits, so the locked directory would be read and no error
  // would come.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  touch({"locked/a.py"});
  fs::permissions("locked", fs::perms::none);
  EXPECT_EQ(error_of({"."}), "Failed to read directory ./locked: Permission denied");
  // Permissions are restored so TearDown's remove_all can descend into locked.
  fs::permissions("locked", fs::perms::owner_all);
}

TEST_F(DiscoveryTest, NamesThatAreNotUtf8) {
  touch({"caf\xe9.py", "\xff/x.py", "bad.\xff"});
  // Names with these raw bytes are walked and shown byte for byte. bad.\xff is left out of the
  // walk for its extension, yet taken when named.
  EXPECT_EQ(expand({"."}), (Files{"./caf\xe9.py", "./\xff/x.py"}));
  EXPECT_EQ(expand({"bad.\xff"}), Files{"bad.\xff"});
}

TEST_F(DiscoveryTest, DeepTreesHaveNoLimit) {
  std::string path = ".";
  for (int depth = 0; depth < 300; ++depth) {
    path += "/d";
  }
  // 300 nested levels: expansion must not stop at any depth, and the one file comes back with its
  // full "./d/..." prefix.
  fs::create_directories(path);
  touch({(path + "/deep.py").c_str()});
  const Files files = expand({"."});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], path + "/deep.py");
}

TEST(PythonExtension, ByExactExtension) {
  // Only the exact lowercase extension counts: "..py" and ".hidden.pyi" qualify, while ".py"
  // alone, "a.Py" and "a.py." do not.
  EXPECT_TRUE(has_python_extension("a.py"));
  EXPECT_TRUE(has_python_extension("..py"));
  EXPECT_TRUE(has_python_extension(".hidden.pyi"));
  EXPECT_FALSE(has_python_extension(".py"));
  EXPECT_FALSE(has_python_extension("a.Py"));
  EXPECT_FALSE(has_python_extension("a.py."));
  EXPECT_FALSE(has_python_extension("py"));
}

}  // namespace
}  // namespace zorvik
