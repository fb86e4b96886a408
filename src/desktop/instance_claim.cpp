/*
 * Keeps one copy per user with an advisory file lock and a Unix stream socket beside it. claim
 * takes the lock, removes any stale socket file and listens. answer_one serves one connection on
 * that socket, checking the peer's user and reading one activation line. A later copy whose claim
 * returns AlreadyRunning calls ask_running_copy_to_activate, which connects, sends the request and
 * waits for the reply line. release closes the socket and removes its file before the lock is
 * dropped.
 */
#include "desktop/instance_claim.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace velkin::shell {
namespace fs = std::filesystem;
namespace pfs = platform::fs;

namespace {

constexpr std::string_view kLockName = "com.velkin.desktop.lock";
constexpr std::string_view kSocketName = "com.velkin.desktop.sock";

std::string errno_text(int code) { return std::generic_category().message(code); }

// Runs `use` with an address for `path`. A path longer than sun_path is
// reached through its folder's descriptor (/proc/self/fd/N/name).
int with_address(const fs::path& path, const std::function<int(const sockaddr_un&)>& use) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string text = path.string();
    // sun_path needs room for the trailing NUL, so a path of exactly sizeof(sun_path) characters
    // takes the alias route.
    if (text.size() < sizeof(addr.sun_path)) {
        std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
        return use(addr);
    }
    // The caller's own folder; a linked one is followed.
    int rc = -1;
    int err = 0;
    if (auto dir = pfs::DirectoryHandle::open(path.parent_path(), /*follow_link=*/true); !dir) {
        err = dir.error().os_error();
    } else {
        std::string alias = "/proc/self/fd/" + std::to_string(dir->descriptor()) + "/" + path.filename().string();
        if (alias.size() < sizeof(addr.sun_path)) {
            std::memcpy(addr.sun_path, alias.c_str(), alias.size() + 1);
            rc = use(addr);
            // Read at once, before the folder handle is closed at the end of this branch.
            err = errno;
        } else {
            err = ENAMETOOLONG;
        }
    }
    // Set after the folder is closed, so the call's own reason is kept.
    errno = err;
    return rc;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would
        // end the process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to `limit` bytes or until a line break, within `timeout_ms`.
std::string read_line(int fd, std::size_t limit, int timeout_ms) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < limit && got.find('\n') == std::string::npos) {
        // The time left is recomputed on each pass, so interrupts and partial reads all share one
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buf[64];
        // Never asks for more than the bytes still allowed. With "activate\n" as the limit, at
        // most 9 bytes are read, so nothing after the request is consumed.
        ssize_t n = ::recv(fd, buf, std::min(sizeof(buf), limit - got.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace

fs::path instance_lock_path(const fs::path& folder) { return folder / kLockName; }
fs::path instance_socket_path(const fs::path& folder) { return folder / kSocketName; }

LocalInstanceClaim::~LocalInstanceClaim() { release(); }

LocalInstanceClaim::Outcome LocalInstanceClaim::claim(const fs::path& folder, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        release();
        return Outcome::Failed;
    };
    (void)pfs::create_directories(folder);
    fs::path lock = instance_lock_path(folder);
    auto opened = pfs::FileLock::open(lock);
    if (!opened) return fail("cannot open " + lock.string() + ": " + errno_text(opened.error().os_error()));
    auto locked = opened->try_lock();
    if (!locked) return fail("cannot lock " + lock.string() + ": " + errno_text(locked.error().os_error()));
    // The lock is held elsewhere; the opened handle is dropped on return and no socket is made.
    if (!*locked) return Outcome::AlreadyRunning;
    lock_.emplace(std::move(opened.value()));

    // The lock is ours, so a socket file left here belongs to a copy that
    // has ended.
    socket_path_ = instance_socket_path(folder);
    (void)pfs::remove_file(socket_path_);
    // Non-blocking, so accept4 in answer_one returns at once when no connection is waiting.
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return fail("cannot make a local socket: " + errno_text(errno));
    // Only this user may connect; the peer is checked on accept as well.
    mode_t old_mask = ::umask(0077);
    int bound = with_address(socket_path_, [&](const sockaddr_un& a) {
        return ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    });
    // Saved before anything else runs, so the reported reason is bind's.
    int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0) return fail("cannot listen on " + socket_path_.string() + ": " + errno_text(bind_errno));
    if (::listen(listen_fd_, 8) != 0) return fail("cannot listen on " + socket_path_.string() + ": " + errno_text(errno));
    return Outcome::Primary;
}

bool LocalInstanceClaim::answer_one() {
    if (listen_fd_ < 0) return false;
    // The accepted socket is blocking; read_line bounds the wait with poll instead.
    int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return false;
    bool activate = false;
    ucred peer{};
    socklen_t len = sizeof(peer);
    // SO_PEERCRED gives the connecting process's credentials; connections from other users are
    // closed unanswered.
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid()) {
        // A short wait: the asking copy writes at once after connecting.
        if (read_line(conn, kActivateRequest.size(), 1000) == kActivateRequest) {
            activate = true;
            // The reply's success is not checked; activation is reported either way.
            write_all(conn, kActivateReply);
        }
    }
    ::close(conn);
    return activate;
}

void LocalInstanceClaim::release() {
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        // Removed while the lock is still ours, so never another copy's file.
        if (!socket_path_.empty()) (void)pfs::remove_file(socket_path_);
    }
    lock_.reset();
}

std::optional<std::string> ask_running_copy_to_activate(const fs::path& folder, int timeout_ms) {
    fs::path path = instance_socket_path(folder);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string last;
    while (true) {
        // A fresh socket is made for each attempt; one whose connect failed is closed and not
        // reused.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return "cannot make a local socket: " + errno_text(errno);
        int rc = with_address(path, [&](const sockaddr_un& a) {
            return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
        });
        if (rc == 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            bool ok = write_all(fd, kActivateRequest) &&
                      read_line(fd, kActivateReply.size(), std::max<int>(1000, static_cast<int>(left.count()))) ==
                          kActivateReply;
            ::close(fd);
            // Asked once only: a copy that took the request but did not
            // answer is not asked again.
            if (ok) return std::nullopt;
            return "the running copy did not answer";
        } else {
            // Only the latest connect error is kept, to be returned when time runs out.
            last = "cannot reach the running copy at " + path.string() + ": " + errno_text(errno);
            ::close(fd);
        }
        if (std::chrono::steady_clock::now() >= end) return last;
        // Waits 50 ms between attempts while the running copy may not yet be listening.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace velkin::shell
