#pragma once
// One running copy per user where there is no session bus: the first copy
// holds an advisory lock on "<folder>/com.velkin.desktop.lock" and listens on
// the local socket "<folder>/com.velkin.desktop.sock"; a later start finds the
// lock taken, asks the running copy over the socket to bring its window
// forward, and ends. Plain POSIX sockets, so it can be driven without a display.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace velkin::shell {

inline constexpr std::string_view kActivateRequest = "activate\n";
inline constexpr std::string_view kActivateReply = "ok\n";

class LocalInstanceClaim {
public:
    LocalInstanceClaim() = default;
    ~LocalInstanceClaim();
    LocalInstanceClaim(const LocalInstanceClaim&) = delete;
    LocalInstanceClaim& operator=(const LocalInstanceClaim&) = delete;

    enum class Outcome { Primary, AlreadyRunning, Failed };

    // Takes the lock and, when it is ours, starts listening. `error` says why
    // on Failed.
    Outcome claim(const std::filesystem::path& folder, std::string* error = nullptr);

    // The listening socket while the claim is held, else -1.
    int listen_fd() const { return listen_fd_; }

    // Accepts one waiting connection and answers it. Returns true when it was
    // an activation request from a process of this same user.
    bool answer_one();

    // Gives the claim up: stops listening, removes the socket file and drops
    // the lock, so a new copy can start while this one is still ending.
    void release();

    bool held() const { return lock_.has_value(); }

private:
    std::optional<platform::fs::FileLock> lock_;
    int listen_fd_ = -1;
    std::filesystem::path socket_path_;
};

// Asks the copy that holds the claim in `folder` to bring its window forward.
// Retries the connection until `timeout_ms` ends (the running copy may hold
// the lock a moment before it listens). nullopt on success, else the reason.
std::optional<std::string> ask_running_copy_to_activate(const std::filesystem::path& folder, int timeout_ms);

std::filesystem::path instance_lock_path(const std::filesystem::path& folder);
std::filesystem::path instance_socket_path(const std::filesystem::path& folder);

}  // namespace velkin::shell
