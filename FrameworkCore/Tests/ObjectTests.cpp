/*
 * Exercises reference-counted objects, their locks and the smart pointer that owns them, using
 * small shape classes. SquareImpl raises an outside counter when it is destroyed, so a test can
 * tell a changed reference count from an object that is really gone. Whether a lock is held is
 * mostly asked from a second thread, since the holder must keep other threads out. The pointer
 * tests follow the reference count through copies, moves and casts, and check that a refused
 * operation leaves both sides as they were. A raw pointer filled by MoveTo owns a reference, which
 * the test has to release by hand.
 */
#include <Core/ErrorCode.h>
#include <Core/LazyLockObjectImpl.h>
#include <Core/ObjectImpl.h>
#include <Core/ObjectLock.h>
#include <Core/Ptr.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace CoreTest {

struct ZR_INTERFACE IShape : Core::IObject {
    virtual int Sides() const = 0;
};

struct ZR_INTERFACE IColour : Core::IObject {
    virtual int Rgb() const = 0;
};

// No class here implements this interface, so a cast to it has to fail.
struct ZR_INTERFACE IUnrelated : Core::IObject {
    virtual void Nothing() = 0;
};

// Counts destructions so tests can see exactly when an object goes away.
class SquareImpl final : public Core::impl::ObjectImpl<IShape> {
public:
    explicit SquareImpl(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~SquareImpl() override { ++*m_destroyed; }
    int Sides() const override { return 4; }

private:
    // Not owned. The counter must outlive the object, so the tests declare it before the pointers
    // that hold the square.
    std::atomic<int>* m_destroyed;
};

// Two interfaces on one object, which lets a cast from IShape to IColour succeed.
class PaintedSquareImpl final : public Core::impl::ObjectImpl<IShape, IColour> {
public:
    int Sides() const override { return 4; }
    int Rgb() const override { return 0xff0000; }
};

class LazySquareImpl final : public Core::impl::LazyLockObjectImpl<IShape> {
public:
    int Sides() const override { return 4; }
};

} // namespace CoreTest

using CoreTest::IShape;

TEST(Object, ReleaseDestroysAtZero) {
    std::atomic<int> destroyed{0};
    auto* square = new CoreTest::SquareImpl(&destroyed);
    // A new object starts with one reference. Two more make 3, two releases leave 1, and the third
    // release destroys it, after which square must not be used.
    EXPECT_EQ(square->GetReferenceCount(), 1);
    square->AddReference();
    square->AddReference();
    square->Release();
    square->Release();
    EXPECT_EQ(destroyed, 0);
    square->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(Object, ConcurrentReferencesBalance) {
    std::atomic<int> destroyed{0};
    auto square = Core::MakeObject<CoreTest::SquareImpl>(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Each round takes and drops two references, 320000 pairs over the 8 threads. A lost
            // update would leave a count other than 1 or destroy the square early.
            for (int i = 0; i < 20000; ++i) {
                Core::Ptr<IShape> copy(square);
                Core::Ptr<IShape> another = copy;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(square->GetReferenceCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(Object, LockIsPerObjectAndNotRecursive) {
    std::atomic<int> destroyed{0};
    auto square = Core::MakeObject<CoreTest::SquareImpl>(&destroyed);
    ASSERT_TRUE(square->TryLock());
    // std::launch::async forces a separate thread; the default policy may run the lambda on this
    // thread inside get().
    EXPECT_FALSE(std::async(std::launch::async, [&] { return square->TryLock(); }).get());
    // Locking again on the holding thread throws instead of waiting for itself forever.
    EXPECT_THROW(square->Lock(), std::system_error);
    square->Unlock();
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    bool locked = square->TryLock();
                    // The helper thread gives back what it locked before it ends, so the object is
                    // left free.
                    if (locked)
                        square->Unlock();
                    return locked;
                }).get());
}

// The mutex made on the first lock keeps the same contract, also when threads race
// to make it, and an unlock before any lock does nothing.
TEST(Object, LazyLockIsPerObjectAndNotRecursive) {
    auto square = Core::MakeObject<CoreTest::LazySquareImpl>();
    EXPECT_EQ(square->GetReferenceCount(), 1);
    square->Unlock();
    constexpr int Threads = 8;
    std::atomic<int> winners{0};
    // Lines the threads up so that their TryLock calls, the first locks on this object, run as
    // close together as possible.
    std::latch start(Threads);
    std::latch tried(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            const bool locked = square->TryLock();
            if (locked)
                ++winners;
            tried.arrive_and_wait(); // the winner holds the lock until every thread tried
            if (locked)
                square->Unlock();
        });
    for (auto& thread : threads)
        thread.join();
    // With a single mutex exactly one thread wins; two mutexes made in the race could let two
    // threads in.
    EXPECT_EQ(winners, 1);
    EXPECT_TRUE(square->TryLock());
    square->Unlock();

    // A fresh object, so that here the first lock comes through Lock and not TryLock.
    auto other = Core::MakeObject<CoreTest::LazySquareImpl>();
    other->Lock();
    EXPECT_FALSE(std::async(std::launch::async, [&] { return other->TryLock(); }).get());
    EXPECT_THROW(other->Lock(), std::system_error);
    other->Unlock();
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    bool locked = other->TryLock();
                    if (locked)
                        other->Unlock();
                    return locked;
                }).get());
}

TEST(ObjectLock, ReleasesOnEveryWayOutOfTheScope) {
    std::atomic<int> destroyed{0};
    auto square = Core::MakeObject<CoreTest::SquareImpl>(&destroyed);
    // Asks from another thread and undoes a successful lock, so the probe leaves the state as it
    // found it.
    auto isFree = [&] {
        return std::async(std::launch::async,
                          [&] {
                              const bool locked = square->TryLock();
                              if (locked)
                                  square->Unlock();
                              return locked;
                          })
            .get();
    };
    EXPECT_THROW(
        {
            Core::ObjectLock lock(*square);
            EXPECT_FALSE(isFree());
            throw std::runtime_error("callback failed");
        },
        std::runtime_error);
    EXPECT_TRUE(isFree());
    {
        // The lock may be dropped and retaken inside the scope; the destructor then has to release
        // the retaken one, which the check after the block shows.
        Core::ObjectLock lock(*square);
        lock.Unlock();
        EXPECT_TRUE(isFree());
        lock.Lock();
        EXPECT_FALSE(isFree());
    }
    EXPECT_TRUE(isFree());

    // From a pointer: the object when there is one, nothing for null.
    {
        Core::ObjectLock<CoreTest::SquareImpl> lock(square.Get());
        EXPECT_FALSE(isFree());
    }
    EXPECT_TRUE(isFree());
    {
        // With no object behind it, Unlock, Lock and the destructor all have to do nothing.
        Core::ObjectLock<CoreTest::SquareImpl> none(nullptr);
        none.Unlock();
        none.Lock();
    }
}

TEST(Object, ErrorCodeHasNoLock) {
    auto error = Core::MakeError(7, "abc");
    error->Lock();
    // False even though no other thread is involved, so a loop waiting for TryLock to succeed
    // would not end on this object.
    EXPECT_FALSE(error->TryLock());
    error->Unlock();
    EXPECT_EQ(error->GetCode(), 7);
    EXPECT_STREQ(error->GetMessage(), "abc");
    EXPECT_EQ(error->GetLength(), 3u);
}

TEST(Ptr, AccessOnEmptyPointer) {
    Core::Ptr<IShape> empty;
    EXPECT_EQ(empty.Get(), nullptr);
    // Access through an empty pointer throws before the call is made, and the message names the
    // interface.
    ZR_EXPECT_THROW_MESSAGE((void)empty->Sides(),
                            "Null pointer exception! Interface is not accessible: struct CoreTest::IShape");
    ZR_EXPECT_THROW_MESSAGE((void)*empty, "Interface is not accessible: struct CoreTest::IShape");
}

TEST(Ptr, CopyMoveAndSelfAssignmentKeepCounts) {
    std::atomic<int> destroyed{0};
    auto square = Core::MakeObject<CoreTest::SquareImpl>(&destroyed);
    Core::Ptr<IShape> a(square);
    EXPECT_EQ(square->GetReferenceCount(), 2);
    Core::Ptr<IShape>& alias = a;
    // Assignment to itself must neither add nor drop a reference: square and a still make 2.
    a = alias;
    EXPECT_EQ(square->GetReferenceCount(), 2);
    // A move hands over the reference, so the count stays at 2 and the source ends up empty.
    Core::Ptr<IShape> b(std::move(a));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(square->GetReferenceCount(), 2);
    b.Reset();
    square.Reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(Ptr, CastMessages) {
    auto painted = Core::MakeObject<CoreTest::PaintedSquareImpl>();
    Core::Ptr<IShape> shape(painted);
    Core::Ptr<CoreTest::IColour> colour = shape.Cast<CoreTest::IColour>();
    EXPECT_EQ(colour->Rgb(), 0xff0000);
    // One reference each for painted, shape and colour.
    EXPECT_EQ(painted->GetReferenceCount(), 3);

    ZR_EXPECT_THROW_MESSAGE((void)shape.Cast<CoreTest::IUnrelated>(),
                            "Cannot cast to desired interface: Interface: struct CoreTest::IShape Implementation: "
                            "struct CoreTest::IUnrelated");
    // The free function fails with its own wording, "Desired Interface:" where the member Cast
    // says "Implementation:".
    ZR_EXPECT_THROW_MESSAGE((void)Core::PtrCast<CoreTest::IUnrelated>(shape),
                            "Cannot cast to desired interface: Interface: struct CoreTest::IShape Desired Interface: "
                            "struct CoreTest::IUnrelated");
    Core::Ptr<IShape> empty;
    EXPECT_THROW((void)empty.Cast<CoreTest::IColour>(), std::runtime_error);
    // The failed casts left no reference behind.
    EXPECT_EQ(painted->GetReferenceCount(), 3);
}

TEST(Ptr, ConstructionFromRawObjectCasts) {
    auto painted = Core::MakeObject<CoreTest::PaintedSquareImpl>();
    // IShape and IColour each derive from IObject non-virtually, so the step through IShape
    // settles which IObject base is meant.
    Core::IObject* object = static_cast<IShape*>(painted.GetRaw());
    Core::Ptr<CoreTest::IColour> colour(object);
    EXPECT_EQ(painted->GetReferenceCount(), 2);
    // The braces matter: with parentheses this statement would declare a new variable called
    // object instead of constructing from the existing one.
    EXPECT_THROW(Core::Ptr<CoreTest::IUnrelated>{object}, std::runtime_error);
    EXPECT_EQ(painted->GetReferenceCount(), 2);
}

TEST(Ptr, MoveToChecksOutParameter) {
    std::atomic<int> destroyed{0};
    auto square = Core::MakeObject<CoreTest::SquareImpl>(&destroyed);
    Core::Ptr<IShape> shape(square);

    ZR_EXPECT_THROW_MESSAGE(
        shape.MoveTo(static_cast<IShape**>(nullptr)),
        "Pointer to a pointer of struct CoreTest::IShape must not be null! Address of return must be specified!");
    // A slot that already holds a pointer is refused, because overwriting it would lose the
    // reference it may own. Both the slot and shape keep their values.
    IShape* occupied = square.GetRaw();
    ZR_EXPECT_THROW_MESSAGE(shape.MoveTo(&occupied),
                            "Pointer of struct CoreTest::IShape must be null in order to avoid memory leaks!");
    EXPECT_EQ(occupied, square.GetRaw());
    EXPECT_FALSE(shape.IsEmpty());

    IShape* out = nullptr;
    shape.MoveTo(&out);
    EXPECT_TRUE(shape.IsEmpty());
    EXPECT_EQ(out, square.GetRaw());
    // The reference moved from shape to out without a change in the count: square and out make 2.
    EXPECT_EQ(square->GetReferenceCount(), 2);
    out->Release();

    Core::Ptr<IShape> empty;
    IShape* stillNull = nullptr;
    empty.MoveTo(&stillNull);
    EXPECT_EQ(stillNull, nullptr);
}

TEST(Ptr, MoveToWithCastLeavesSourceWhenObjectLacksInterface) {
    std::atomic<int> destroyed{0};
    Core::Ptr<IShape> shape = Core::MakeObject<CoreTest::SquareImpl>(&destroyed);
    CoreTest::IColour* colour = nullptr;
    // Unlike Cast, MoveTo does not throw for an interface the object lacks. It leaves the target
    // null and the source still owning, so callers have to check the target.
    shape.MoveTo(&colour);
    EXPECT_EQ(colour, nullptr);
    EXPECT_FALSE(shape.IsEmpty());

    Core::Ptr<IShape> painted = Core::MakeObject<CoreTest::PaintedSquareImpl>();
    painted.MoveTo(&colour);
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(painted.IsEmpty());
    // colour took over the only reference, so this release ends the painted square.
    colour->Release();
}

TEST(Ptr, GetAddressOfRequiresEmptyPointer) {
    std::atomic<int> destroyed{0};
    Core::Ptr<IShape> shape = Core::MakeObject<CoreTest::SquareImpl>(&destroyed);
    // Writing through the address of a filled pointer would drop its reference unreleased, so only
    // an empty pointer gives out its address.
    ZR_EXPECT_THROW_MESSAGE(
        (void)shape.GetAddressOf(),
        "Must be nullptr to prevent memory leaks. Maybe default constructor initialized the object?");
    Core::Ptr<IShape> empty;
    EXPECT_NE(empty.GetAddressOf(), nullptr);
}

TEST(Ptr, CheckNotNullAndTypeNames) {
    ZR_EXPECT_THROW_MESSAGE(Core::CheckNotNull(static_cast<const char*>(nullptr)), "Pointer of char must not be null!");
    EXPECT_EQ(Core::TypeName<void>(), "void");
    EXPECT_EQ(Core::TypeName<unsigned char>(), "unsigned char");
    // Type names use the MSVC spelling, "__int64" and a leading "struct", and the exception texts
    // checked above contain names in that form.
    EXPECT_EQ(Core::TypeName<std::int64_t>(), "__int64");
    EXPECT_EQ(Core::TypeName<std::uint64_t>(), "unsigned __int64");
    EXPECT_EQ(Core::TypeName<Core::IErrorCode>(), "struct Core::IErrorCode");
}
