// The atomic file replacement, folder creation and capped reads the launcher
// writes its profile and join files with, and what it asks about a path.
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/unit/file_size_limit.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/processes.h"
#include "tests/support/unit/refused_calls.h"

namespace fs = std::filesystem;
using tovrik::platform::AtomicWrite;
using tovrik::platform::create_folders;
using tovrik::platform::final_link_target;
using tovrik::platform::keep_copy;
using tovrik::platform::move_aside;
using tovrik::platform::read_file;
using tovrik::platform::temp_path_for;
using tovrik::platform::write_file_atomic;

namespace {

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tovrik::testing::make_temp_dir("tovrik-fs"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t mode_of(const std::string& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

TEST_F(FsTest, ReplacesContentWithModeAndLeavesNoTemporaryFile) {
  const auto p = path("profile.json");
  ASSERT_TRUE(write_file_atomic(p, "first, longer content"));
  EXPECT_EQ(slurp(p), "first, longer content");
  EXPECT_EQ(mode_of(p), 0600u);

  ASSERT_TRUE(write_file_atomic(p, "second"));
  EXPECT_EQ(slurp(p), "second");
  ASSERT_TRUE(write_file_atomic(p, ""));
  EXPECT_EQ(slurp(p), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FsTest, TemporaryFileIsHiddenBesideTheTargetAndNamedForThisProcess) {
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(temp_path_for("/data/tovrikStuff/auto_join.json"), "/data/tovrikStuff/.auto_join.json." + pid + ".tmp");
  EXPECT_EQ(temp_path_for("auto_join.json"), ".auto_join.json." + pid + ".tmp");
  EXPECT_EQ(temp_path_for("/data/"), "/data/.auto_join.json." + pid + ".tmp");
}

TEST_F(FsTest, StaleTemporaryLinkIsRemovedNotFollowed) {
  const auto p = path("a.json");
  const auto victim = path("victim");
  { std::ofstream(victim) << "keep me"; }
  fs::create_symlink(victim, temp_path_for(p));
  ASSERT_TRUE(write_file_atomic(p, "new"));
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_EQ(slurp(p), "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(p))));
}

TEST_F(FsTest, LinkAtTargetIsReplacedNotFollowed) {
  const auto p = path("a.json");
  const auto target = path("elsewhere");
  { std::ofstream(target) << "untouched"; }
  fs::create_symlink(target, p);
  ASSERT_TRUE(write_file_atomic(p, "new"));
  EXPECT_FALSE(fs::is_symlink(p));
  EXPECT_EQ(slurp(p), "new");
  EXPECT_EQ(slurp(target), "untouched");
}

TEST_F(FsTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  // A folder where the file should be: the rename fails.
  const auto folder = path("is_a_folder");
  fs::create_directory(folder);
  const auto st = write_file_atomic(folder, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "Failed to atomically rename into " + folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(temp_path_for(folder)));

  // A folder that does not exist.
  EXPECT_FALSE(write_file_atomic(path("no_such_folder/file"), "x"));
}

TEST_F(FsTest, WriteCutShortByFileSizeLimitKeepsOldFile) {
  // The file-size limit makes write() fail part way, as a full disk would.
  const auto p = path("profile.json");
  ASSERT_TRUE(write_file_atomic(p, "old content"));

  const auto st = [&] {
    tovrik::testing::FileSizeLimit limit(4096);
    return write_file_atomic(p, std::string(100000, 'x'));
  }();

  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "Failed to write temp file " + temp_path_for(p));
  EXPECT_EQ(slurp(p), "old content");
  EXPECT_FALSE(fs::exists(temp_path_for(p)));
}

TEST_F(FsTest, CreateFoldersMakesMissingOnesPrivate) {
  const auto deep = path("a/b/c");
  ASSERT_TRUE(create_folders(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(mode_of(path("a")), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_folders(deep + "/"));  // existing folders are fine

  { std::ofstream(path("file")) << "x"; }
  const auto st = create_folders(path("file/sub"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), ENOTDIR);
}

TEST_F(FsTest, ReadFileCapsSizeAndWantsARegularFile) {
  const auto p = path("data");
  { std::ofstream(p, std::ios::binary) << std::string(100, 'z'); }
  auto all = read_file(p, 100);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, std::string(100, 'z'));
  EXPECT_FALSE(read_file(p, 99));
  EXPECT_FALSE(read_file(dir_.string()));
  EXPECT_FALSE(read_file(path("missing")));
}

// A FIFO (or a link to one, or to a device) is refused at once: nothing waits
// for a writer, nothing reads without end.
TEST_F(FsTest, ReadFileRefusesFifosAndDevicesWithoutWaiting) {
  const auto fifo = path("profile.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto to_fifo = path("linked.json");
  fs::create_symlink(fifo, to_fifo);
  const auto to_zero = path("zero.lua");
  fs::create_symlink("/dev/zero", to_zero);
  for (const auto& p : {fifo, to_fifo, to_zero}) {
    auto read = read_file(p);
    ASSERT_FALSE(read) << p;
    EXPECT_EQ(read.error().chain(), "reading " + p + ": not a regular file");
  }
}

// A prefix read takes at most its bound of a file of any size, and refuses
// what read_file refuses (a FIFO at once, without waiting for a writer).
TEST_F(FsTest, PrefixReadStopsAtItsBound) {
  const auto p = path("image.exe");
  { std::ofstream(p, std::ios::binary) << std::string(70000, 'm'); }
  const auto empty = path("empty");
  { std::ofstream(empty, std::ios::binary); }
  struct Case {
    std::string file;
    std::size_t bound;
    std::size_t got;
  };
  for (const Case& c : {Case{p, 4096, 4096}, Case{p, 70000, 70000}, Case{p, 100000, 70000}, Case{p, 0, 0},
                        Case{empty, 64, 0}}) {
    std::string head(c.bound, '\0');
    auto got = tovrik::platform::read_file_prefix(c.file, head);
    ASSERT_TRUE(got) << c.file << " " << c.bound;
    head.resize(*got);
    EXPECT_EQ(head, std::string(c.got, 'm'));
  }
  const auto fifo = path("fifo.exe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& refused : {fifo, dir_.string(), path("missing")}) {
    char head[64];
    EXPECT_FALSE(tovrik::platform::read_file_prefix(refused, head)) << refused;
  }
}

// What is at a path: anything at all (a dangling link counts), and the size
// and modification time of a regular file only.
TEST_F(FsTest, SomethingAtAndRegularFileStamps) {
  const auto file = path("module.dll");
  { std::ofstream(file, std::ios::binary) << "12345"; }
  const struct timespec times[2] = {{1000, 0}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto dangling = path("dangling");
  fs::create_symlink(path("nowhere"), dangling);
  const auto linked = path("linked.dll");
  fs::create_symlink(file, linked);

  for (const auto& there : {file, dangling, linked, dir_.string()}) {
    EXPECT_TRUE(tovrik::platform::something_at(there)) << there;
  }
  EXPECT_FALSE(tovrik::platform::something_at(path("nowhere")));

  for (const auto& p : {file, linked}) {
    auto stamp = tovrik::platform::regular_file_stamp(p);
    ASSERT_TRUE(stamp) << p;
    EXPECT_EQ(stamp->size, 5u);
    EXPECT_EQ(stamp->modified_sec, 1700000000);
    EXPECT_EQ(stamp->modified_nsec, 123456789);
  }
  for (const auto& p : {dangling, dir_.string(), path("nowhere")}) {
    EXPECT_FALSE(tovrik::platform::regular_file_stamp(p)) << p;
  }
}

// A process id that belonged to a process which has ended and been reaped.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Crashed launchers leave their temporary files behind, named for their
// process: a save removes those of its own file whose process is gone, and
// no other.
TEST_F(FsTest, StaleTemporariesOfLaunchersThatAreGoneAreRemoved) {
  const auto p = path("profile.json");
  const std::string gone = path(".profile.json." + std::to_string(dead_pid()) + ".tmp");
  const std::string alive = path(".profile.json.1.tmp");  // the system's first process
  const std::string other_file = path(".other.json." + std::to_string(dead_pid()) + ".tmp");
  const std::string not_a_pid = path(".profile.json.x1.tmp");
  for (const auto& f : {gone, alive, other_file, not_a_pid}) std::ofstream(f) << "stale";
  ASSERT_TRUE(write_file_atomic(p, "new"));
  EXPECT_FALSE(fs::exists(gone));
  for (const auto& f : {alive, other_file, not_a_pid}) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_EQ(slurp(p), "new");
}

// Once the new file is in place the write has happened: a folder that cannot
// be flushed afterwards (here one its owner may write but not read) is a
// warning, not a failed write.
TEST_F(FsTest, AFailureAfterTheRenameIsAWarning) {
  const auto folder = path("write-only");
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
  // Root reads any folder: write as an ordinary user.
  const int code = tovrik::testing::exit_code_as_ordinary_user([&] {
    std::string warning;
    AtomicWrite how;
    how.warning = &warning;
    if (!write_file_atomic(folder + "/auto_join.json", "joined", how)) return 4;
    return warning.find("flushing folder " + folder) == 0 ? 0 : 5;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(slurp(folder + "/auto_join.json"), "joined");
}

TEST_F(FsTest, KeepExistingNeverReplacesAFile) {
  const auto p = path("key");
  AtomicWrite how;
  how.keep_existing = true;
  ASSERT_TRUE(write_file_atomic(p, "first", how));
  const auto again = write_file_atomic(p, "second", how);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), EEXIST);
  EXPECT_EQ(slurp(p), "first");
  fs::create_symlink(path("nowhere"), path("dangling"));
  EXPECT_FALSE(write_file_atomic(path("dangling"), "x", how));
  EXPECT_FALSE(fs::exists(path("nowhere")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(FsTest, FinalLinkTargetFollowsEveryLinkOfTheChain) {
  fs::create_directory(path("dotfiles"));
  { std::ofstream(path("dotfiles/profile.json")) << "x"; }
  fs::create_symlink("profile.json", path("dotfiles/current"));         // relative, in its own folder
  fs::create_symlink("dotfiles/current", path("linked.json"));           // relative to this folder
  fs::create_symlink(path("linked.json"), path("absolute.json"));        // absolute
  fs::create_symlink("missing.json", path("dangling.json"));
  fs::create_symlink("loop-b", path("loop-a"));
  fs::create_symlink("loop-a", path("loop-b"));
  const std::string real = path("dotfiles") + "/profile.json";
  EXPECT_EQ(fs::canonical(*final_link_target(path("absolute.json"))), fs::canonical(real));
  EXPECT_EQ(fs::canonical(*final_link_target(path("linked.json"))), fs::canonical(real));
  EXPECT_EQ(*final_link_target(real), real);
  EXPECT_EQ(*final_link_target(path("dangling.json")), dir_.string() + "/missing.json");
  EXPECT_EQ(*final_link_target(path("none.json")), path("none.json"));
  const auto loop = final_link_target(path("loop-a"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().code(), ELOOP);
}

// Kept copies are numbered on, never over an earlier one, and however many
// there are; the same bytes as the newest copy are not kept again.
TEST_F(FsTest, KeptCopiesAreNumberedOnAndNotRepeated) {
  const auto p = path("profile.json");
  { std::ofstream(p) << "{ broken"; }
  EXPECT_EQ(*keep_copy(p), p + ".bad");
  EXPECT_EQ(*keep_copy(p), p + ".bad");  // same bytes: no new copy
  fs::remove(p);  // replaced, as the launcher replaces it
  { std::ofstream(p) << "{ broken again"; }
  EXPECT_EQ(*keep_copy(p), p + ".bad.2");
  { std::ofstream(p + ".bad.1000") << "old"; }
  EXPECT_EQ(*keep_copy(p), p + ".bad.1001");
  EXPECT_EQ(slurp(p + ".bad.1001"), "{ broken again");
  EXPECT_EQ(slurp(p + ".bad"), "{ broken");

  // Moving aside takes what is there, a dangling link as it is.
  const auto key = path("host-password.key");
  fs::create_symlink(path("gone"), key);
  EXPECT_EQ(*move_aside(key), key + ".bad");
  EXPECT_TRUE(fs::is_symlink(key + ".bad"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(key)));
  fs::create_directory(key);
  EXPECT_EQ(*move_aside(key), key + ".bad.2");
  EXPECT_TRUE(fs::is_directory(key + ".bad.2"));
}

// A portable install on a FAT stick has no hard links: a kept copy is then a
// copy of the bytes, and an exclusive create still never replaces a file. A
// file system without the no-replace rename links the new file into place.
TEST_F(FsTest, KeepingCopiesAndExclusiveCreateNeedNoHardLinks) {
  using tovrik::testing::RefusedCall;
  struct Case {
    const char* what;
    std::vector<RefusedCall> calls;
  };
  const Case cases[] = {{"no hard links", tovrik::testing::hard_links_refused()},
                        {"no no-replace rename", tovrik::testing::flagged_rename_refused()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifndef __NR_rename
    // A plain rename would fail with the flagged one here.
    if (c.calls.front().error == EINVAL) continue;
#endif
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    EXPECT_TRUE(tovrik::testing::in_child_refusing(c.calls, [&] {
      const auto p = path("profile.json");
      { std::ofstream(p) << "{ broken"; }
      if (c.calls.front().error == EPERM) {
        EXPECT_NE(::link(p.c_str(), path("linked").c_str()), 0);
      }
      // The name a step gave, or why it failed.
      const auto name = [](const tovrik::Result<std::string>& r) { return r ? *r : r.error().chain(); };
      EXPECT_EQ(name(keep_copy(p)), p + ".bad");
      EXPECT_EQ(slurp(p + ".bad"), "{ broken");
      EXPECT_EQ(name(keep_copy(p)), p + ".bad");  // same bytes: no new copy
      fs::remove(p);  // replaced, as the launcher replaces it
      { std::ofstream(p) << "{ broken again"; }
      EXPECT_EQ(name(keep_copy(p)), p + ".bad.2");
      EXPECT_EQ(slurp(p + ".bad.2"), "{ broken again");
      EXPECT_EQ(slurp(p + ".bad"), "{ broken");

      const auto key = path("host-password.key");
      AtomicWrite how;
      how.keep_existing = true;
      const auto made = write_file_atomic(key, "first", how);
      EXPECT_TRUE(made) << made.error().chain();
      EXPECT_EQ(mode_of(key), 0600u);
      const auto again = write_file_atomic(key, "second", how);
      EXPECT_FALSE(again);
      if (!again) {
        EXPECT_EQ(again.error().code(), EEXIST);
      }
      EXPECT_EQ(slurp(key), "first");
      EXPECT_EQ(name(move_aside(key)), key + ".bad");
      EXPECT_TRUE(write_file_atomic(key, "new", how));
      EXPECT_EQ(slurp(key), "new");
      // Nothing else was left behind: no temporary file.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5);
      return !::testing::Test::HasFailure();
    }));
  }
}

}  // namespace
