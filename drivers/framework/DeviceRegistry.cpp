/*
 * Maps connection keys to shared connections under one mutex that is held only for map access.
 * Because FindOrCreate runs its factory under that lock, two callers for the same key cannot both
 * insert.
 */
#include "drivers/framework/DeviceRegistry.h"

#include <vector>

namespace vg::drv {

DeviceRegistry::Connection DeviceRegistry::Find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
}

DeviceRegistry::Connection DeviceRegistry::FindOrCreate(const std::string& key,
                                                        const std::function<Connection()>& create) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    // create runs while the non-recursive lock is held, so a factory must not call back into this
    // registry.
    Connection made = create();
    if (made) map_.emplace(key, made);
    return made;
}

DeviceRegistry::Connection DeviceRegistry::Remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    Connection found = std::move(it->second);
    map_.erase(it);
    return found;
}

void DeviceRegistry::Clear() {
    std::vector<Connection> all;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& entry : map_) all.push_back(std::move(entry.second));
        map_.clear();
    }
    // Stop runs after the lock is released, so slow device shutdowns do not block lookups on other
    // keys.
    for (auto& connection : all) connection->Stop();
}

size_t DeviceRegistry::Size() {
    std::lock_guard<std::mutex> lock(mu_);
    return map_.size();
}

}  // namespace vg::drv
