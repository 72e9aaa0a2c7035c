// shm_access, shmWatch and shm_initialize in the calling process: lookups
// that fail, an attach the system refuses, and blocks of other users.
#include "segments.h"
#include "testing/keeper.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using shm_testing::Keeper;
using shm_testing::KeyDir;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

using Routine = int (*)(key_t, int, int*, SHM_PARAM**);

// shmWatch in the form of the other two.
int watch(key_t key, int size, int* id, SHM_PARAM** block) {
  const SHM_PARAM* watched = *block;
  const int result = shmWatch(key, size, id, &watched);
  *block = const_cast<SHM_PARAM*>(watched);
  return result;
}

// Stands for whatever the caller held before a failed call.
SHM_PARAM* placeholder() {
  static SHM_PARAM block;
  return &block;
}

TEST(ShmAccess, WithoutSegmentReportsAndHandsOutNothing) {
  KeyDir dir;
  int id = 7;
  SHM_PARAM* block = placeholder();
  CaptureStdout();
  const int result = shm_access(dir.key(), SHM_PARAM_SIZE, &id, &block);
  EXPECT_EQ(GetCapturedStdout(), "Can't Access to the Shared Memory !! \n");
  EXPECT_EQ(result, -1);
  EXPECT_LT(id, 0);
  EXPECT_EQ(block, placeholder());
}

TEST(ShmAccess, AttachesKeptBlockReadWriteWithoutClearing) {
  Keeper keeper;
  keeper.block()->north = 35.6520575;
  keeper.block()->mode = 1;

  int id = -1;
  SHM_PARAM* block = nullptr;
  ASSERT_EQ(shm_access(keeper.dir().key(), SHM_PARAM_SIZE, &id, &block), keeper.id());
  EXPECT_EQ(id, keeper.id());
  ASSERT_NE(block, nullptr);
  // Copies: the doubles lie on 4-byte boundaries, too loose for a reference.
  const double north = block->north;
  EXPECT_EQ(north, 35.6520575);
  EXPECT_EQ(block->mode, 1);
  block->aim_east = 139.761315;
  const double aim_east = keeper.block()->aim_east;
  EXPECT_EQ(aim_east, 139.761315);
  shmdt(block);
}

TEST(ShmWatch, WithoutSegmentIsQuietAndHandsOutNothing) {
  KeyDir dir;
  int id = 7;
  const SHM_PARAM* block = placeholder();
  CaptureStdout();
  CaptureStderr();
  const int result = shmWatch(dir.key(), SHM_PARAM_SIZE, &id, &block);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(block, placeholder());
}

// The permissions of the mapping at `address`, as /proc/self/maps has them
// ("r--s" for a shared read-only mapping).
std::string mappingOf(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &from, &to, perms) == 3 && from <= at && at < to)
      return perms;
  }
  return "none";
}

// It sees what the keeper's block holds, through a mapping nobody can write.
TEST(ShmWatch, AttachesKeptBlockReadOnly) {
  Keeper keeper;
  keeper.block()->turn_angle = 94.701126;
  keeper.block()->direction = 'L';
  int id = -1;
  const SHM_PARAM* block = nullptr;
  ASSERT_EQ(shmWatch(keeper.dir().key(), SHM_PARAM_SIZE, &id, &block), keeper.id());
  ASSERT_NE(block, nullptr);
  const double turn_angle = block->turn_angle;
  EXPECT_EQ(turn_angle, 94.701126);
  EXPECT_EQ(block->direction, 'L');
  EXPECT_EQ(mappingOf(block), "r--s");
  EXPECT_EQ(mappingOf(keeper.block()), "rw-s");  // the check itself tells the two apart
  shmdt(block);
}

// The owner's lookup passes, but the block was made read-only.
TEST(ShmAccess, RefusedAttachReportsAndHandsOutNothing) {
  KeyDir dir;
  CaptureStderr();
  const int result = shm_testing::inChildAsPlainUser([&dir] {
    const int segment = shmget(dir.key(), SHM_PARAM_SIZE, IPC_CREAT | IPC_EXCL | 0400);
    if (segment < 0) {
      return 101;
    }
    int id = -1;
    SHM_PARAM* block = placeholder();
    const int got = shm_access(dir.key(), SHM_PARAM_SIZE, &id, &block);
    shmctl(segment, IPC_RMID, nullptr);
    return got == -1 && block == placeholder() && id == segment ? 0 : 1;
  });
  EXPECT_EQ(GetCapturedStderr(), "[shm_access]: shmat(): Permission denied\n");
  EXPECT_EQ(result, 0);
}

TEST(ShmRoutines, OtherUsersCannotReachTheBlock) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as a second user needs root";
  }
  Keeper keeper;
  const struct {
    const char* name;
    Routine routine;
    const char* out;
  } cases[] = {
      {"shm_access", shm_access, "Can't Access to the Shared Memory !! \n"},
      {"shm_initialize", shm_initialize, "[shm_initialize]: Can't Access to the Shared Memory !! \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    const int result = shm_testing::inChildAsPlainUser([&] {
      int id = 0;
      SHM_PARAM* block = placeholder();
      const int got = c.routine(keeper.dir().key(), SHM_PARAM_SIZE, &id, &block);
      return got == -1 && block == placeholder() && id < 0 ? 0 : 1;
    });
    EXPECT_EQ(GetCapturedStdout(), c.out);
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(keeper.block()->shd_param_id, keeper.id());
}

// A segment planted under the key by someone else would let them steer.
TEST(ShmRoutines, RefuseBlockOfAnotherUser) {
  const struct {
    const char* name;
    Routine routine;
  } cases[] = {{"shm_access", shm_access}, {"shm_watch", watch}, {"shm_initialize", shm_initialize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDir dir;
    shm_testing::Segment planted(dir.key(), SHM_PARAM_SIZE, 0666);
    shm_testing::Attachment view(planted.id());
    std::memset(view.bytes(), 0x5A, SHM_PARAM_SIZE);
    ASSERT_TRUE(shm_testing::giveAway(planted.id(), shm_testing::nobody));

    int id = -1;
    SHM_PARAM* block = placeholder();
    CaptureStderr();
    const int result = c.routine(dir.key(), SHM_PARAM_SIZE, &id, &block);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.rfind(std::string("[") + c.name + "]: the Shared Memory belongs to uid 65534", 0), 0u) << err;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(block, placeholder());
    EXPECT_EQ(view.bytes()[SHM_PARAM_SIZE - 1], 0x5A);
    EXPECT_EQ(shm_testing::infoOf(planted.id()).shm_perm.mode & 0777, 0666u);
  }
}

}  // namespace
