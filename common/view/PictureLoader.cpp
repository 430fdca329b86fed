#include "common/view/PictureLoader.h"

#include <mutex>

namespace vg {

struct PictureLoader::Link {
    std::mutex lock;
    PictureLoader* loader = nullptr;  // null once the loader is gone
    uint64_t newest = 0;
    uint64_t floor = 0;  // see PictureLoader::floor_
    bool showsPassed = false;
    // Whether the decoded picture of a request is still wanted.
    bool Wanted(uint64_t ticket) const { return ticket == newest || (showsPassed && ticket > floor); }
};

PictureLoader::PictureLoader(QObject* parent, Shown shown, PictureDecoder& decoder)
    : QObject(parent), shown_(std::move(shown)), decoder_(decoder), link_(std::make_shared<Link>()) {
    link_->loader = this;
}

PictureLoader::~PictureLoader() {
    decoder_.Drop(this);
    // A picture posted to this object before now is removed from the event queue with it.
    std::lock_guard<std::mutex> lock(link_->lock);
    link_->loader = nullptr;
}

uint64_t PictureLoader::Load(const uint8_t* jpeg, size_t size) {
    const uint64_t ticket = ++asked_;
    {
        std::lock_guard<std::mutex> lock(link_->lock);
        link_->newest = ticket;
    }
    loading_ = true;
    decoder_.Post(this, jpeg, size, std::move(spare_), [link = link_, ticket](ViewFrame&& frame, bool decoded) {
        // Posted while the loader lives (its destructor waits for this lock), and only while the
        // picture is still wanted: a stale decode is not even handed over.
        std::lock_guard<std::mutex> lock(link->lock);
        if (!link->loader || !link->Wanted(ticket)) return;
        auto picture = std::make_shared<ViewFrame>(std::move(frame));
        PictureLoader* loader = link->loader;
        QMetaObject::invokeMethod(
            loader,
            [loader, ticket, picture, decoded] {
                // A request made after this picture was posted wins, unless passed pictures are
                // shown and none newer has been.
                const bool newest = ticket == loader->asked_;
                if (!newest && !(loader->showsPassed_ && ticket > loader->floor_)) return;
                loader->SetFloor(ticket);
                if (newest) loader->loading_ = false;
                if (loader->shown_) loader->shown_(*picture, decoded);
                loader->spare_ = std::move(*picture);
            },
            Qt::QueuedConnection);
    }, [link = link_, ticket] {
        // Asked during the decode: a picture that would be dropped when it arrives is not worth
        // finishing (the loader is gone, a newer picture was asked for or shown, a Cancel).
        std::lock_guard<std::mutex> lock(link->lock);
        return link->loader && link->Wanted(ticket);
    });
    return ticket;
}

void PictureLoader::Cancel() {
    ++asked_;
    {
        std::lock_guard<std::mutex> lock(link_->lock);
        link_->newest = asked_;
    }
    SetFloor(asked_);
    loading_ = false;
    decoder_.Drop(this);
}

void PictureLoader::SetShowsPassed(bool on) {
    showsPassed_ = on;
    std::lock_guard<std::mutex> lock(link_->lock);
    link_->showsPassed = on;
}

void PictureLoader::SetFloor(uint64_t ticket) {
    floor_ = ticket;
    std::lock_guard<std::mutex> lock(link_->lock);
    link_->floor = ticket;
}

}  // namespace vg
