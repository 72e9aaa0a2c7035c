// The keeper as a process: creation, waiting, release, and the start-up
// failures with their exit codes.
#include "segments.h"
#include "testing/keeper.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shm_testing::Attachment;
using shm_testing::Keeper;
using shm_testing::KeyDir;
using shm_testing::Segment;

bool allZero(const unsigned char* from, const unsigned char* to) {
  return std::all_of(from, to, [](unsigned char byte) { return byte == 0; });
}

TEST(Keeper, CreatesPrivateBlockClearedButForItsIdentifier) {
  Keeper keeper;
  const shmid_ds info = shm_testing::infoOf(keeper.id());
  EXPECT_EQ(info.shm_segsz, 80u);
  EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
  EXPECT_EQ(info.shm_perm.uid, geteuid());
  EXPECT_EQ(info.shm_perm.__key, keeper.dir().key());

  EXPECT_EQ(keeper.block()->shd_param_id, keeper.id());
  const auto* bytes = reinterpret_cast<const unsigned char*>(keeper.block());
  // Skips the four bytes of the identifier and checks bytes 4 to 79, including the padding at 9 to
  // 11 and 69 to 71 that belongs to no field.
  EXPECT_TRUE(allZero(bytes + sizeof(int), bytes + SHM_PARAM_SIZE));
  EXPECT_FALSE(keeper.process().waitForExit(0ms)) << "the keeper should be waiting";
}

TEST(Keeper, ReleaseRequestRemovesBlockAndEndsWithZero) {
  Keeper keeper;
  EXPECT_EQ(keeper.release(3s), 0);
  EXPECT_TRUE(shm_testing::isRemoved(keeper.id()));
  // The test is still attached, so the memory lives on until it detaches, but removal takes the
  // key away at once.
  EXPECT_LT(shmget(keeper.dir().key(), 0, 0), 0) << "the key still finds a segment";
  EXPECT_EQ(keeper.process().output(), "");
  EXPECT_EQ(keeper.process().output(support::Stream::Err), "");
}

// Values that share bytes with 255 catch a keeper that reads the wrong width.
TEST(Keeper, OtherStatusValuesKeepTheBlock) {
  // 511 is 0x1FF and -1 is all ones, so a keeper that read only the lowest byte would take both
  // for 255. 254 and 256 are its direct neighbours.
  const int values[] = {1, 254, 256, 511, -255, -1};
  std::vector<std::unique_ptr<Keeper>> keepers;
  for (int value : values) {
    keepers.push_back(std::make_unique<Keeper>());
    keepers.back()->block()->status = value;
  }
  // Each keeper polls once a second, so all have seen their value by now.
  keepers.front()->process().waitForExit(1500ms);
  for (size_t i = 0; i < keepers.size(); ++i) {
    SCOPED_TRACE("status " + std::to_string(values[i]));
    EXPECT_FALSE(keepers[i]->process().waitForExit(0ms))
        << "ended with " << keepers[i]->process().output(support::Stream::Err);
    EXPECT_EQ(shmget(keepers[i]->dir().key(), 0, 0), keepers[i]->id());
  }
  // Still waiting: a release request now ends each of them.
  for (auto& keeper : keepers) {
    // Every request is written before the first wait, so the keepers' one-second sleeps overlap
    // instead of adding up.
    keeper->block()->status = 255;
  }
  for (auto& keeper : keepers) {
    EXPECT_EQ(keeper->process().waitForExit(3s), 0);
  }
}

TEST(Keeper, RemovesTheSegmentNamedInTheBlock) {
  Keeper keeper;
  Segment other(IPC_PRIVATE, SHM_PARAM_SIZE, 0600);
  // At release the keeper removes the identifier it finds in the block, not the one it got at
  // creation. Its own segment therefore outlives it here, and ~Keeper removes that one.
  keeper.block()->shd_param_id = other.id();
  EXPECT_EQ(keeper.release(3s), 0);
  EXPECT_TRUE(shm_testing::isRemoved(other.id()));
  EXPECT_FALSE(shm_testing::isRemoved(keeper.id()));
}

TEST(Keeper, WithoutItsProgramFileCannotDeriveTheKey) {
  KeyDir dir;
  // The program is started from its build path, so it still runs without the copy. ftok() needs an
  // existing file and fails before a segment is looked up.
  std::filesystem::remove(dir.path() + "/" + SHM_KEY_PATH);
  support::Process keeper(dir.path(), shm_testing::segholdProgram());
  EXPECT_EQ(keeper.waitForExit(3s), 1);
  EXPECT_EQ(keeper.output(support::Stream::Err), "ftok(): No such file or directory\n");
  EXPECT_EQ(keeper.output(), "");
}

TEST(Keeper, ReusesClearsAndClosesLeftOverBlock) {
  KeyDir dir;
  Segment left_over(dir.key(), SHM_PARAM_SIZE, 0666);
  Attachment view(left_over.id());
  // The filler makes the clearing visible. It also sets the identifier field to 0xA5A5A5A5,
  // negative as an int and so unlike a valid identifier: attachWhenKept cannot return before the
  // keeper has been through the block.
  std::memset(view.bytes(), 0xA5, SHM_PARAM_SIZE);

  support::Process keeper(dir.path(), shm_testing::segholdProgram());
  int id = -1;
  SHM_PARAM* block = shm_testing::attachWhenKept(dir.key(), &id, 3s);
  shmdt(block);
  // The same identifier shows that the keeper took over the existing segment; `view` therefore
  // sees what it did to the bytes.
  EXPECT_EQ(id, left_over.id());
  EXPECT_TRUE(allZero(view.bytes() + sizeof(int), view.bytes() + SHM_PARAM_SIZE));
  EXPECT_EQ(shm_testing::infoOf(id).shm_perm.mode & 0777, 0600u);

  view.block()->status = 255;
  EXPECT_EQ(keeper.waitForExit(3s), 0);
}

// A segment the keeper may not use is neither cleared nor watched.
TEST(Keeper, EndsWithTwoOnLeftOverSegmentItCannotHave) {
  struct Case {
    const char* legend;
    int size;
    bool foreign;
    const char* out;
    const char* err;
  };
  // shmget refuses to give 80 bytes from a segment of 40, which is reported on standard output.
  // The foreign segment is found but fails the ownership check, reported on standard error; the
  // expected text stops before the creator's uid, which depends on who runs the test.
  const Case cases[] = {
      {"smaller than the block", 40, false, "[shm_initialize]: Can't Access to the Shared Memory !! \n", ""},
      {"owned by another user", SHM_PARAM_SIZE, true, "",
       "[shm_initialize]: the Shared Memory belongs to uid 65534 (created by uid "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    KeyDir dir;
    Segment left_over(dir.key(), c.size, 0600);
    Attachment view(left_over.id());
    std::memset(view.bytes(), 0x5A, c.size);
    if (c.foreign && !shm_testing::giveAway(left_over.id(), shm_testing::nobody)) {
      // Counts as a failure, not a skip, yet the loop goes on to any further case.
      ADD_FAILURE() << "cannot hand a segment to another user here";
      continue;
    }

    support::Process keeper(dir.path(), shm_testing::segholdProgram());
    EXPECT_EQ(keeper.waitForExit(3s), 2);
    EXPECT_EQ(keeper.output(), c.out);
    EXPECT_EQ(keeper.output(support::Stream::Err).rfind(c.err, 0), 0u) << keeper.output(support::Stream::Err);
    // The filler is intact in every byte, so the keeper gave up before its memset.
    EXPECT_EQ(std::count(view.bytes(), view.bytes() + c.size, 0x5A), c.size);
    EXPECT_EQ(shm_testing::infoOf(left_over.id()).shm_nattch, 1u) << "the keeper attached it";
  }
}

}  // namespace
