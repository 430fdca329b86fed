#include "common/view/PictureLoader.h"

#include <mutex>

namespace vg {

struct PictureLoader::Link {
    std::mutex lock;
    PictureLoader* loader = nullptr;  // null once the loader is gone
    uint64_t newest = 0;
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

void PictureLoader::Load(const uint8_t* jpeg, size_t size) {
    const uint64_t ticket = ++asked_;
    {
        std::lock_guard<std::mutex> lock(link_->lock);
        link_->newest = ticket;
    }
    loading_ = true;
    decoder_.Post(this, jpeg, size, std::move(spare_), [link = link_, ticket](ViewFrame&& frame, bool decoded) {
        // Posted while the loader lives (its destructor waits for this lock), and only while the
        // request is still the newest: a stale decode is not even handed over.
        std::lock_guard<std::mutex> lock(link->lock);
        if (!link->loader || link->newest != ticket) return;
        auto picture = std::make_shared<ViewFrame>(std::move(frame));
        PictureLoader* loader = link->loader;
        QMetaObject::invokeMethod(
            loader,
            [loader, ticket, picture, decoded] {
                // A request made after this picture was posted wins.
                if (ticket != loader->asked_) return;
                loader->loading_ = false;
                if (loader->shown_) loader->shown_(*picture, decoded);
                loader->spare_ = std::move(*picture);
            },
            Qt::QueuedConnection);
    });
}

void PictureLoader::Cancel() {
    ++asked_;
    {
        std::lock_guard<std::mutex> lock(link_->lock);
        link_->newest = asked_;
    }
    loading_ = false;
    decoder_.Drop(this);
}

}  // namespace vg
