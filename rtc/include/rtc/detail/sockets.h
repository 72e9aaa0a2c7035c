// The local transport: on one host every broker of a system, the name
// server's included, listens on a Unix-domain socket in one directory that
// only the system's user can enter, so no other account can call in. The
// directory is the run directory's "sockets"; the default system's run
// directory is $XDG_STATE_HOME/guidance/run (~/.local/state/guidance/run).
#ifndef RTC_DETAIL_SOCKETS_H
#define RTC_DETAIL_SOCKETS_H

#include <string>

namespace RTC {
namespace sockets {

// The longest path a Unix socket can have (sockaddr_un's sun_path, less its
// terminating null).
extern const std::size_t kMaxPath;

// The default run directory: $XDG_STATE_HOME/guidance/run when that is an
// absolute path, else ~/.local/state/guidance/run (the home as homeDir()
// finds it); empty when there is no home, never a shared place like /tmp.
std::string defaultRunDir();

// This user's home: $HOME when it is an absolute path, else the password
// database's entry when that is a directory; empty when neither gives one.
std::string homeDir();

// Empty when `path` and every directory above it belong to this user or
// root and no one else may write them, up to the user's home or a
// directory of root's with the sticky bit (such as /tmp), where others may
// make entries but not touch ours. Otherwise why not, naming the first
// place that fails: "PATH belongs to USER (mode 0755), not to ME or root",
// "PATH is writable by others
// (mode 0777)", or that it cannot be looked at. Links are resolved first,
// and the place they lead to is what is checked.
std::string untrusted(const std::string& path);
// The socket directory of a run directory: RUN_DIR/sockets.
std::string socketDir(const std::string& run_dir);
// The name server's socket in a socket directory: DIR/names.
std::string nameServerSocket(const std::string& socket_dir);
// "unix:" + the name server's socket of a run directory, as
// corba.nameservers takes it.
std::string nameServerAddress(const std::string& run_dir);

// Makes `dir` (and its missing parents) and leaves it the user's alone
// (0700). An existing directory must be ours: one of another user, or not
// a directory, is an error; one of ours that others may enter is closed.
// False with a message naming the directory as `what` it is.
bool makePrivateDir(const std::string& dir, std::string& error, const std::string& what = "socket directory");

// Whether something listens at `path` and takes connections now
// (Listening), listens but takes no more (Busy: its queue is full, as with
// a stopped process), or nothing listens (Gone: refused, or no socket).
enum class Probe { Listening, Busy, Gone };
Probe probe(const std::string& path);

// Removes the sockets in `dir` that nothing listens on any more (left by
// processes that were killed); the count removed.
int removeStale(const std::string& dir);

// Why the socket at `path` cannot be reached by this user: "permission
// denied (... belongs to user N)" when a directory on its way cannot be
// entered, "no such socket" when it is not there; empty when it is there
// and reachable (nothing listens then, or it did not answer).
std::string whyUnreachable(const std::string& path);

// Empty when `path` is this user's or is not there; otherwise "permission
// denied (PATH belongs to USER)", or the directory on the way that hides it.
std::string notOurs(const std::string& path);

}  // namespace sockets
}  // namespace RTC

#endif
