/*
 * Shares the decoding of a fixed list of pictures between background threads and the UI thread. A
 * slot goes from Waiting through Decoding to Decoded or Failed; whoever sets Decoding under FLock
 * owns that picture and decodes it unlocked. Leaving Decoding wakes the waiters. Release stops
 * further decoding ahead, and the destructor then joins the threads.
 */
#include "launcher/StartPictures.h"

#include <algorithm>

namespace valdmoor {

namespace {

// The UI thread is busy with the application object meanwhile; a few threads are plenty for the
// handful of large pictures.
constexpr unsigned kMostThreads = 8;

unsigned ThreadCount(std::size_t pictures) {
    // hardware_concurrency may report 0, hence the floor of 2: with 0 or 1 cores and 20 pictures
    // one thread runs, with 16 cores min(15, 8, 20) = 8.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 2u);
    return static_cast<unsigned>(std::min<std::size_t>({cores - 1, kMostThreads, pictures}));
}

QImage Decoded(const TPngPack& pack, std::int32_t id) {
    QImage image;
    pack.GetImage(id, image);
    return image;
}

}  // namespace

TStartPictures::TStartPictures(int resourceId, const std::vector<std::int32_t>& ids)
    : FResourceId(resourceId) {
    // A repeated id gets one slot. The list must be complete before the threads start, since they
    // keep references into it while unlocked.
    for (const std::int32_t id : ids)
        if (Find(id) == nullptr) FSlots.push_back({id, State::Waiting, QImage()});
    for (unsigned i = ThreadCount(FSlots.size()); i > 0; --i)
        FThreads.emplace_back([this] { DecodeAhead(); });
}

TStartPictures::~TStartPictures() {
    Release();
    for (std::thread& thread : FThreads) thread.join();
}

const TPngPack& TStartPictures::Pack() {
    std::call_once(FLoaded, [this] { FPack.Load(FResourceId); });
    return FPack;
}

void TStartPictures::DecodeAhead() {
    // Loaded before FLock is taken, so a slow load does not hold up Get at the lock.
    Pack();
    std::unique_lock lock(FLock);
    for (;;) {
        while (FNext < FSlots.size() && FSlots[FNext].state != State::Waiting) ++FNext;
        if (FReleased || FNext == FSlots.size()) return;
        Slot& slot = FSlots[FNext];
        slot.state = State::Decoding;
        lock.unlock();
        QImage image;
        bool decoded = true;
        try {
            FPack.GetImage(slot.id, image);
        } catch (...) {
            decoded = false;  // decoded again where it is asked for, which raises it there
        }
        lock.lock();
        // After Release the picture is dropped, but the state still changes so that a waiting Get
        // wakes.
        if (!FReleased) slot.image = std::move(image);
        slot.state = decoded ? State::Decoded : State::Failed;
        FChanged.notify_all();
    }
}

QImage TStartPictures::Get(const TPngPack& pack, std::int32_t id) {
    std::unique_lock lock(FLock);
    Slot* slot = FReleased ? nullptr : Find(id);
    if (slot == nullptr) {
        lock.unlock();
        return Decoded(pack, id);
    }
    if (slot->state == State::Waiting) return DecodeHere(*slot, pack, lock);
    FChanged.wait(lock, [slot] { return slot->state != State::Decoding; });
    if (slot->state == State::Decoded) return slot->image;
    lock.unlock();
    return Decoded(pack, id);
}

QImage TStartPictures::DecodeHere(Slot& slot, const TPngPack& pack,
                                  std::unique_lock<std::mutex>& lock) {
    slot.state = State::Decoding;
    lock.unlock();
    try {
        QImage image = Decoded(pack, slot.id);
        lock.lock();
        slot.image = image;
        slot.state = State::Decoded;
        FChanged.notify_all();
        return image;
    } catch (...) {
        lock.lock();
        // Left in Decoding, the slot would make a later Get for this id wait forever.
        slot.state = State::Failed;
        FChanged.notify_all();
        throw;
    }
}

void TStartPictures::Release() {
    std::lock_guard lock(FLock);
    FReleased = true;
    for (Slot& slot : FSlots) slot.image = QImage();
}

TStartPictures::Slot* TStartPictures::Find(std::int32_t id) {
    for (Slot& slot : FSlots)
        if (slot.id == id) return &slot;
    return nullptr;
}

}  // namespace valdmoor
