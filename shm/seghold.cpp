// seghold: creates the shared status block, keeps it while the others use
// it, and removes it when the release request is written into its status.
//
// Exit codes: 0 after removal, 1 when the key cannot be derived from the
// file "seghold" in the working directory, 2 when the block cannot be had.
#include "shm_gps.h"

#include "guidance_version.h"

#include <cstdio>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

// Removes the segment named in the block, whoever wrote that identifier.
int erase_shm(SHM_PARAM* block) {
  shmctl(block->shd_param_id, IPC_RMID, nullptr);
  return 0;
}

int main(int argc, char** argv) {
  const int early = guidance_no_arguments(
      argc, argv, "seghold",
      "Creates the shared status block of the operator panel, keyed by the file seghold in the working\n"
      "directory, keeps it while Navbridge and Navpanel use it, and removes it when the release request\n"
      "(255) is written into its status. Navbridge starts it; navsys takes it down.\n"
      "Exit status: 0 after removal, 1 when the key cannot be made from ./seghold, 2 when the block\n"
      "cannot be had (or a wrong command line).\n");
  if (early >= 0) return early;

  const key_t key = ftok(SHM_KEY_PATH, SHM_KEY_ID);
  if (key == -1) {
    std::perror("ftok()");
    return 1;
  }

  int id = -1;
  SHM_PARAM* block = nullptr;
  if (shm_initialize(key, SHM_PARAM_SIZE, &id, &block) < 0) {
    return 2;
  }
  block->shd_param_id = id;

  // Other processes write status; read it afresh on every test.
  const volatile int& status = block->status;
  while (status != SHM_RELEASE_REQUEST) {
    sleep(1);
  }
  return erase_shm(block);
}
