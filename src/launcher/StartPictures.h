#pragma once
// The image pack's pictures that the two forms decode while they are set up (their components'
// pictures, the background, the main buttons' faces of the start language), decoded ahead on
// threads of their own while the application object starts. Decoding them one after the other
// on the UI thread, the first paint waited for it; ahead and side by side it costs the UI thread
// almost nothing, and each picture is decoded once rather than once per form.
//
// The threads load their own copy of the pack (a damaged pack ends the process with exit code 1,
// as on the UI thread) and take the pictures in the order given. Get is for the UI thread: a
// picture no thread has taken yet is decoded there at once, one being decoded is waited for. A
// picture that could not be decoded ahead, an id not asked for, and every call after Release
// decode from the caller's pack, so that the picture and any exception are GetImage's own. The
// destructor waits for the threads.

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "controls/TPngPack.h"

namespace valdmoor {

class TStartPictures {
  public:
    TStartPictures(int resourceId, const std::vector<std::int32_t>& ids);
    ~TStartPictures();
    TStartPictures(const TStartPictures&) = delete;
    TStartPictures& operator=(const TStartPictures&) = delete;

    // The threads' copy of the pack once it is loaded (waited for, or loaded here when no thread
    // runs); it lives as long as this object and is only read.
    const TPngPack& Pack();
    // The picture of id as pack.GetImage gives it; pack is the running executable's pack.
    QImage Get(const TPngPack& pack, std::int32_t id);
    // Drops the decoded pictures once the forms hold theirs.
    void Release();

  private:
    enum class State { Waiting, Decoding, Decoded, Failed };
    struct Slot {
        std::int32_t id = 0;
        State state = State::Waiting;
        QImage image;
    };

    std::mutex FLock;
    std::condition_variable FChanged;  // a slot left Decoding
    std::vector<Slot> FSlots;          // fixed after the constructor
    std::size_t FNext = 0;             // no slot before it is Waiting
    bool FReleased = false;
    int FResourceId;
    std::once_flag FLoaded;
    TPngPack FPack;  // loaded by the first thread, then only read
    std::vector<std::thread> FThreads;

    void DecodeAhead();
    Slot* Find(std::int32_t id);
    QImage DecodeHere(Slot& slot, const TPngPack& pack, std::unique_lock<std::mutex>& lock);
};

}  // namespace valdmoor
