// The shared block's key. It is ftok of the keeper's file, so 16 bits of
// its inode: another user on the host can guess it and hold a segment
// under it beforehand. navsys makes the file again until its key is free.
#ifndef NAVSYS_BLOCK_KEY_H
#define NAVSYS_BLOCK_KEY_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace navsys {

// Files made for the keeper, the first one included, before navsys gives
// up on finding a free key.
constexpr int block_key_tries = 64;

// What holds the segment under `key`, which a keeper of ours must not
// take ("another user's segment (uid 65534)", ...); nothing when the key
// is free.
std::optional<std::string> keyHolder(key_t key);

struct Run;
// Once Navbridge has started the keeper: throws Failure when the segment
// under the block's key is not the one it made (another user took the key
// between navsys's look and the keeper's start).
void checkBlock(Run& run);

struct BlockKey {
  key_t key = -1;                // the key in use
  std::optional<key_t> refused;  // the first key refused, when it had to change
  std::string holder;            // what held that one
  int tries = 1;                 // files made for the keeper
};

// The key of the keeper's file in `run_dir`, made again with `remake`
// (a new file in its place) while the key is held, up to `tries` files.
// Throws Failure when none has a free key.
BlockKey freeBlockKey(const std::string& run_dir, const std::function<void()>& remake, int tries = block_key_tries);

// "0x720a0013", as ipcs shows keys.
std::string keyText(key_t key);
// For navsys up's messages: "the block's key 0x... was held by ...; using 0x...".
std::string keyChangeMessage(const BlockKey& key);
// For the status line: "block key 0x...: 0x... was held by ...".
std::string keyChangeNote(const BlockKey& key);

}  // namespace navsys

#endif
