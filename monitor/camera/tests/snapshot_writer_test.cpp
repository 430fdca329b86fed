#include "monitor/camera/SnapshotWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A disk that holds every write until it is let go, and remembers what reached it.
struct StalledDisk {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    int inWrite = 0;
    std::vector<std::string> written;

    CSnapshotWriter::WriteFile Writer() {
        return [this](const std::string&, const std::string& content) {
            std::unique_lock<std::mutex> lock(mu);
            ++inWrite;
            cv.notify_all();
            cv.wait(lock, [this] { return released; });
            written.push_back(content);
            return true;
        };
    }
    bool WaitUntilWriting() {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return inWrite > 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
        cv.notify_all();
    }
};

}  // namespace

// While the disk stalls, the snapshots handed over do not pile up: the one being written
// finishes, and of those that came meanwhile only the newest is written and announced. That
// holds whether the writer goes on by itself or the run ends (Drain) while the disk is stalled.
TEST(SnapshotWriter, AStalledDiskKeepsOnlyTheNewestWaiting) {
    for (const bool drainWhileStalled : {false, true}) {
        SCOPED_TRACE(drainWhileStalled ? "run ends during the stall" : "writer goes on");
        StalledDisk disk;
        std::atomic<int> announced{0};
        std::vector<std::string> announcedOrder;
        std::mutex orderMu;
        {
            CSnapshotWriter writer;
            writer.SetWriteFile(disk.Writer());
            auto post = [&](const std::string& picture) {
                writer.Post("Lobby_1.jpg", picture, [&, picture] {
                    std::lock_guard<std::mutex> lock(orderMu);
                    announcedOrder.push_back(picture);
                    ++announced;
                });
            };
            post("first");
            ASSERT_TRUE(disk.WaitUntilWriting());
            for (int i = 2; i <= 50; ++i) post("picture " + std::to_string(i));
            if (drainWhileStalled) {
                std::thread release([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    disk.Release();
                });
                writer.Drain();
                release.join();
            } else {
                disk.Release();
                writer.Drain();
            }
            // Drained: everything it will ever write is written and announced.
            EXPECT_EQ(announced.load(), 2);
        }
        EXPECT_EQ(disk.written, (std::vector<std::string>{"first", "picture 50"}));
        EXPECT_EQ(announcedOrder, (std::vector<std::string>{"first", "picture 50"}));
    }
}
