#pragma once
// The library's live connections by key ("%s-%d" of address and channel, or the address alone
// on one-channel models). One lock guards lookups, insertions and removals only, never device
// traffic. Connections are shared: a caller inside GetImage2 keeps its connection alive even if
// another thread closes it meanwhile.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "drivers/framework/PvInternetMjpeg.h"

namespace vg::drv {

class DeviceRegistry {
public:
    using Connection = std::shared_ptr<PvInternetMjpeg>;

    Connection Find(const std::string& key);
    // The connection of key; made by create (null: nothing inserted) when there is none.
    Connection FindOrCreate(const std::string& key, const std::function<Connection()>& create);
    // Removes and returns the connection of key (null when none).
    Connection Remove(const std::string& key);
    // Stops every connection and empties the map.
    void Clear();
    size_t Size();

private:
    std::mutex mu_;
    std::map<std::string, Connection> map_;
};

}  // namespace vg::drv
