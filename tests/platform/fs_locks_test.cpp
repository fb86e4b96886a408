#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "fixtures/wait.hpp"
#include "platform/fs_fixture.hpp"

namespace velkin::platform::fs {
namespace {

using test_support::FsLayer;
using Mode = SlotLock::Mode;

// Locks are per open file, so a second take here stands for another process.
TEST_F(FsLayer, SlotsAreLockedApartSharedOrExclusive) {
    const stdfs::path p = root / "run.lock";
    struct Case {
        unsigned held_slot;
        Mode held;
        unsigned slot;
        Mode asked;
        bool granted;
    };
    const Case cases[] = {
        {0, Mode::Exclusive, 0, Mode::Exclusive, false}, {0, Mode::Exclusive, 0, Mode::Shared, false},
        {0, Mode::Shared, 0, Mode::Exclusive, false},    {0, Mode::Shared, 0, Mode::Shared, true},
        {0, Mode::Exclusive, 1, Mode::Exclusive, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.held_slot) + "/" + std::to_string(c.slot));
        {
            auto held = SlotLock::take(p, c.held_slot, c.held);
            ASSERT_TRUE(held.ok());
            EXPECT_EQ(entry_info(p)->permissions, 0600u);
            auto other = SlotLock::take(p, 7, Mode::Shared);
            ASSERT_TRUE(other.ok());
            EXPECT_EQ(other->try_take(c.slot, c.asked).value(), c.granted);
            // A slot dropped by its holder is free for the other.
            held->release(c.held_slot);
            EXPECT_TRUE(other->try_take(c.slot, c.asked).value());
        }
        // The last user removed the file.
        EXPECT_FALSE(fs::exists(p));
    }
}

// A waiter that wakes on a file its last user removed takes a new one, so
// two holders never believe they hold the same slot.
TEST_F(FsLayer, AWaiterGetsTheSlotOnceItsHolderEnds) {
    const stdfs::path p = root / "run.lock";
    std::optional<SlotLock> first(SlotLock::take(p, 0, Mode::Exclusive).value());
    auto second = std::async(std::launch::async, [&] { return SlotLock::take(p, 0, Mode::Exclusive); });
    ASSERT_TRUE(velkin::test_support::wait_until([&] { return velkin::test_support::lock_request_waits_on(p); }));
    first.reset();
    auto got = second.get();
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(fs::exists(p));
    auto third = SlotLock::take(p, 1, Mode::Shared);
    ASSERT_TRUE(third.ok());
    EXPECT_FALSE(third->try_take(0, Mode::Shared).value());
}

// Taking a slot now never waits for its holder; only for a last user that
// is removing the file, after which a new file is taken.
TEST_F(FsLayer, ASlotTakenNowIsRefusedWhileHeldAndWaitsOnlyForARemoval) {
    const stdfs::path p = root / "run.lock";
    {
        auto held = SlotLock::take(p, 0, Mode::Exclusive);
        ASSERT_TRUE(held.ok());
        struct Case {
            unsigned slot;
            Mode asked;
            bool granted;
        };
        for (const Case& c : {Case{0, Mode::Exclusive, false}, Case{0, Mode::Shared, false},
                              Case{1, Mode::Exclusive, true}}) {
            SCOPED_TRACE(c.slot);
            auto now = SlotLock::take_now(p, c.slot, c.asked);
            ASSERT_TRUE(now.ok());
            EXPECT_EQ(now->has_value(), c.granted);
        }
    }
    EXPECT_FALSE(fs::exists(p));

    // A last user removing the file holds all of it until the name is gone.
    put(p, "");
    const int remover = ::open(p.c_str(), O_RDWR);
    ASSERT_GE(remover, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(remover, F_OFD_SETLK, &whole), 0);
    auto taking = std::async(std::launch::async, [&] { return SlotLock::take_now(p, 0, Mode::Exclusive); });
    ASSERT_TRUE(velkin::test_support::wait_until([&] { return velkin::test_support::lock_request_waits_on(p); }));
    ::unlink(p.c_str());
    ::close(remover);
    auto got = taking.get();
    ASSERT_TRUE(got.ok() && got->has_value());
    // Held on the file now at the name.
    EXPECT_TRUE(fs::exists(p));
    EXPECT_FALSE(SlotLock::take_now(p, 0, Mode::Shared)->has_value());
}

TEST_F(FsLayer, ALockFileNoOneHoldsIsTakenOverOrRemoved) {
    const stdfs::path p = root / "run.lock";
    put(p, "");  // left by a killed holder
    {
        auto taken = SlotLock::take(p, 0, Mode::Exclusive);
        ASSERT_TRUE(taken.ok());
        SlotLock::remove_if_unused(p);
        EXPECT_TRUE(fs::exists(p));  // in use
    }
    EXPECT_FALSE(fs::exists(p));
    put(p, "");
    SlotLock::remove_if_unused(p);
    EXPECT_FALSE(fs::exists(p));

    // Never through a link, and nothing it points at is touched.
    stdfs::create_symlink(outside / "secret.txt", root / "link.lock");
    EXPECT_EQ(SlotLock::take(root / "link.lock", 0, Mode::Exclusive).error().os_error(), ELOOP);
    SlotLock::remove_if_unused(root / "link.lock");
    EXPECT_EQ(entry_type(root / "link.lock"), EntryType::Link);
    outside_intact();
}

}  // namespace
}  // namespace velkin::platform::fs
