#pragma once
// A camera of the device simulator as the camera dialogs see it: the simulator, the real driver
// of the model loaded from the build's "Devices/", one device record pointing at both, and a
// camera that serves made-up frames of any size.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/config/DeviceDriver.h"
#include "common/config/DeviceRecord.h"
#include "drivers/framework/tests/DevSim.h"
#include "steward/camera/LiveImageThread.h"

namespace steward::test {

// The simulator with profile (5810 four-channel server, 5340 camera with a head, ...) and a
// record of it.
struct SimCamera {
    explicit SimCamera(const std::string& profile, int deviceId, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--profile", profile});
        sim = std::make_unique<vg::test::DevSim>(args);
        if (!sim->ok()) return;
        drivers.LoadAll(VIGIL_PROGRAM_DIR "/");
        auto r = std::make_unique<vg::config::CDeviceRecord>();
        r->identifier = "00408C123456";
        r->IPAddress = "127.0.0.1";
        r->HttpPort = sim->httpPort();
        r->FtpPort = sim->ftpPort();
        r->Password = "pass";
        r->Username = "root";
        r->Label = "Gate";
        r->driver = drivers.FindByDeviceId(deviceId);
        for (int c = 0; c < 4; ++c) r->cameras[size_t(c)].Label = "Camera " + std::to_string(c + 1);
        record = devices.SetAt(std::move(r));
    }
    bool ok() const { return sim && sim->ok() && record && record->driver; }

    std::unique_ptr<vg::test::DevSim> sim;
    vg::config::CDeviceDriverList drivers;
    vg::config::CDeviceMap devices;
    vg::config::CDeviceRecord* record = nullptr;
};

inline std::vector<uint8_t> MakeJpeg(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return {bytes.begin(), bytes.end()};
}

// Serves frames from a shared script: the size of the next frames can change at any time.
struct ScriptedFrames {
    std::mutex mu;
    int width = 352, height = 288;
    std::atomic<int> opens{0};
    std::atomic<int> fetches{0};
    void SetSize(int w, int h) {
        std::lock_guard<std::mutex> lock(mu);
        width = w;
        height = h;
    }
    std::function<std::unique_ptr<LiveCamera>()> Factory() {
        return [this] {
            struct Camera : LiveCamera {
                ScriptedFrames* s;
                explicit Camera(ScriptedFrames* s) : s(s) {}
                bool Open() override { return ++s->opens, true; }
                std::vector<uint8_t> Fetch() override {
                    int w, h;
                    {
                        std::lock_guard<std::mutex> lock(s->mu);
                        w = s->width;
                        h = s->height;
                    }
                    ++s->fetches;
                    return MakeJpeg(w, h, QColor(20 + s->fetches % 200, 90, 160));
                }
                void Close() override {}
            };
            return std::make_unique<Camera>(this);
        };
    }
};

inline void Click(QWidget& w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local(at), global(w.mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
}

}  // namespace steward::test
