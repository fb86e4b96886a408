// One running copy per user without a session bus: the lock file and the
// local socket.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <string>

#include "desktop/instance_claim.hpp"

using namespace velkin::shell;
namespace fs = std::filesystem;

namespace {

// Each test gets its own directory from mkdtemp, so claims never meet across tests; TearDown
// removes it.
class InstanceClaimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velkin-claim-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place in the string's buffer, so `pattern` then holds the
        // real directory name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(dir_, ec);
    }

    // Answers connections on `primary` until the asking call has finished;
    // returns the asking call's result and how many activations were seen.
    std::pair<std::optional<std::string>, int> ask_and_serve(LocalInstanceClaim& primary, const fs::path& folder,
                                                             int timeout_ms = 3000) {
        // The asking call blocks until it gets a reply, which only this thread can produce, so it
        // runs on another thread.
        auto asked = std::async(std::launch::async, [&] { return ask_running_copy_to_activate(folder, timeout_ms); });
        int activations = 0;
        // Polls the listener in 20 ms slices and counts each answer_one that returns true; once
        // the listener is closed there is nothing to poll, so it sleeps instead until the asking
        // call finishes.
        while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            pollfd p{primary.listen_fd(), POLLIN, 0};
            if (primary.listen_fd() >= 0 && ::poll(&p, 1, 20) > 0 && primary.answer_one()) ++activations;
            if (primary.listen_fd() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {asked.get(), activations};
    }

    fs::path dir_;
};

}  // namespace

TEST_F(InstanceClaimTest, ALaterStartFindsTheClaimAndAsksTheRunningCopyForward) {
    LocalInstanceClaim first;
    ASSERT_EQ(first.claim(dir_), LocalInstanceClaim::Outcome::Primary);
    EXPECT_TRUE(fs::exists(instance_lock_path(dir_)));
    struct stat st{};
    ASSERT_EQ(::stat(instance_socket_path(dir_).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Group and other permission bits must all be clear on the socket.
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may reach the socket";

    LocalInstanceClaim second;
    EXPECT_EQ(second.claim(dir_), LocalInstanceClaim::Outcome::AlreadyRunning);
    EXPECT_FALSE(second.held());

    // A nullopt result is the asking side's success, and the primary must have seen exactly one
    // activation.
    auto [result, activations] = ask_and_serve(first, dir_);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(activations, 1);
    // And again: the running copy keeps answering.
    auto [again, more] = ask_and_serve(first, dir_);
    EXPECT_EQ(again, std::nullopt);
    EXPECT_EQ(more, 1);
}

TEST_F(InstanceClaimTest, ReleasingLetsANewCopyClaimWhileTheOldOneStillRuns) {
    LocalInstanceClaim old_copy;
    ASSERT_EQ(old_copy.claim(dir_), LocalInstanceClaim::Outcome::Primary);
    // Releasing closes the listener and removes the socket file.
    old_copy.release();
    EXPECT_FALSE(old_copy.held());
    EXPECT_EQ(old_copy.listen_fd(), -1);
    EXPECT_FALSE(fs::exists(instance_socket_path(dir_)));

    LocalInstanceClaim new_copy;
    ASSERT_EQ(new_copy.claim(dir_), LocalInstanceClaim::Outcome::Primary);
    // The old copy's second release must not remove the new copy's socket file.
    old_copy.release();  // a second release touches nothing of the new copy's
    EXPECT_TRUE(fs::exists(instance_socket_path(dir_)));
    auto [result, activations] = ask_and_serve(new_copy, dir_);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(activations, 1);
}

TEST_F(InstanceClaimTest, FilesLeftByACopyThatEndedDoNotBlockTheNextStart) {
    // A copy that was killed leaves its lock file and socket file behind (the
    // lock itself ends with the process).
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LocalInstanceClaim doomed;
        ::_exit(doomed.claim(dir_) == LocalInstanceClaim::Outcome::Primary ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(instance_socket_path(dir_)));

    LocalInstanceClaim next;
    // The stale lock file and socket file must not stop the next copy from becoming primary.
    ASSERT_EQ(next.claim(dir_), LocalInstanceClaim::Outcome::Primary);
    auto [result, activations] = ask_and_serve(next, dir_);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(activations, 1);
}

TEST_F(InstanceClaimTest, ACopyThatHoldsTheLockButNeverAnswersIsReportedNotMistakenForSuccess) {
    // The lock is held, but nothing listens.
    int fd = ::open(instance_lock_path(dir_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    LocalInstanceClaim later;
    EXPECT_EQ(later.claim(dir_), LocalInstanceClaim::Outcome::AlreadyRunning);
    auto started = std::chrono::steady_clock::now();
    // With nothing listening, the 300 ms ask must return an error message, and must do so well
    // under three seconds.
    auto failed = ask_running_copy_to_activate(dir_, 300);
    EXPECT_TRUE(failed.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ::close(fd);

    // A listener that takes the request but never replies.
    LocalInstanceClaim mute;
    ASSERT_EQ(mute.claim(dir_), LocalInstanceClaim::Outcome::Primary);
    // `mute` never calls answer_one, so the request gets no reply; after 300 ms the exact timeout
    // message is returned.
    auto reply = ask_running_copy_to_activate(dir_, 300);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "the running copy did not answer");
}

TEST_F(InstanceClaimTest, OnlyTheActivationRequestOfThisUserIsAnswered) {
    LocalInstanceClaim primary;
    ASSERT_EQ(primary.claim(dir_), LocalInstanceClaim::Outcome::Primary);

    // Connects to the primary's socket, sends the text without waiting for a reply, and hands back
    // the descriptor.
    auto send_raw = [&](const std::string& text) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = instance_socket_path(dir_).string();
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        return fd;
    };
    // Each text is close to a request but wrong: empty (the write side is shut so the primary sees
    // the end), no newline, wrong case, a longer word, another command.
    for (std::string wrong : {"", "activate", "ACTIVATE\n", "activated\n", "quit\n"}) {
        int fd = send_raw(wrong);
        if (wrong.empty()) ::shutdown(fd, SHUT_WR);
        EXPECT_FALSE(primary.answer_one()) << wrong;
        char buf[8];
        // recv would block while the primary kept the connection open, so a return of 0 or less
        // shows it closed the connection without writing.
        EXPECT_LE(::recv(fd, buf, sizeof buf, 0), 0) << "no reply to " << wrong;
        ::close(fd);
    }
    // With no connection pending, answer_one returns false rather than waiting.
    EXPECT_FALSE(primary.answer_one()) << "nothing waits";

    // Running a request as another user needs root to switch identity.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's request needs root to make";
    // Even a socket opened up to everyone answers only its own user.
    ::chmod(dir_.c_str(), 0755);
    ::chmod(instance_socket_path(dir_).c_str(), 0777);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Switches to gid and uid 65534, exiting 2 if either fails.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(ask_running_copy_to_activate(dir_, 2000) ? 0 : 1);
    }
    bool answered = false;
    // Serves the primary for up to 100 polls of 20 ms each while waiting for the child to finish.
    for (int i = 0; i < 100; ++i) {
        pollfd p{primary.listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) answered = primary.answer_one() || answered;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's call was answered";
            break;
        }
    }
    EXPECT_FALSE(answered);
}

// Pads the path to at least 150 characters, beyond the size of sun_path; claiming, creating the
// socket and answering must still work.
TEST_F(InstanceClaimTest, AFolderPathLongerThanASocketAddressStillWorks) {
    fs::path deep = dir_;
    while (deep.string().size() < 150) deep /= "a-rather-long-folder-name";
    LocalInstanceClaim primary;
    ASSERT_EQ(primary.claim(deep), LocalInstanceClaim::Outcome::Primary);
    EXPECT_TRUE(fs::exists(instance_socket_path(deep)));
    auto [result, activations] = ask_and_serve(primary, deep);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(activations, 1);
}
