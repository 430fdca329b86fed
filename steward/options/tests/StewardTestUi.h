#pragma once
// Shared by the dialog tests: the application object, Steward's language library, recorded
// messages and scripted answers to modal dialogs, and drivers that only state facts.
#include <QApplication>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/config/DeviceRecord.h"
#include "platform/DynamicLibrary.h"
#include "platform/LanguageLibrary.h"
#include "steward/app/tests/StewardTestSupport.h"
#include "steward/options/DialogKit.h"

namespace steward::test {

inline void EnsureApp() {
    stest::App();
    static vg::LanguageLibrary lang;
    if (!lang.IsLoaded()) lang.Load(std::string(VIGIL_PROGRAM_DIR) + "/Stewardl.dll");
    vg::LanguageLibrary::SetCurrent(&lang);
    qputenv("STEWARD_SHOTS", QByteArray::fromStdString(stest::ShotFolder()));
}

// Records every message id; answers modal dialogs with the scripted steps in order (a dialog
// without a step is cancelled).
class UiScript {
public:
    UiScript() : presenter_(&recorder_) {
        EnsureApp();
        recorder_.onMessage = [this](unsigned id) { messages.push_back(id); };
        previous_ = vg::ui::SetModalHandler([this](QDialog& d) {
            opened.push_back(d.objectName().toStdString());
            StewardDialog::SaveShot(&d, "dialog_" + d.objectName());
            if (steps.empty()) {
                d.reject();
                return int(QDialog::Rejected);
            }
            auto step = std::move(steps.front());
            steps.pop_front();
            return step(d);
        });
    }
    ~UiScript() { vg::ui::SetModalHandler(previous_); }
    // A step that fills the dialog and presses OK; the result is Rejected when OK was refused.
    void Then(std::function<void(QDialog&)> fill) {
        steps.push_back([fill = std::move(fill)](QDialog& d) {
            d.setResult(QDialog::Rejected);
            fill(d);
            d.accept();
            return d.result();
        });
    }
    void ThenRaw(std::function<int(QDialog&)> step) { steps.push_back(std::move(step)); }
    std::vector<unsigned> messages;
    // The kind of the last message shown (an error or a plain one), none before the first.
    std::optional<vg::MessageButtons> LastKind() const {
        if (recorder_.Entries().empty()) return std::nullopt;
        return recorder_.Entries().back().buttons;
    }
    std::vector<std::string> opened;
    std::deque<std::function<int(QDialog&)>> steps;

private:
    vg::RecordingPresenter recorder_{vg::MessageAnswer::Ok};
    vg::ScopedMessagePresenter presenter_;
    vg::ui::ModalHandler previous_;
};

template <class W>
W* Find(QWidget& parent, int id) {
    W* w = parent.findChild<W*>(QString::number(id));
    if (!w) ADD_FAILURE() << "no control " << id << " in " << parent.objectName().toStdString();
    return w;
}

// A driver that states facts and offers the given input and output counts.
class FactsDriver : public vg::config::DriverFacts {
public:
    FactsDriver(int cameras, int (*inputs)(), int (*outputs)()) : cameras_(cameras) {
        fn_.QueryNoInput = inputs;
        fn_.QueryNoOutput = outputs;
    }
    int DeviceId() const override { return 99; }
    int NumberOfCameras() const override { return cameras_; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "FACTS"; }
    const vg::config::DriverExports* Exports() const override { return &fn_; }
    vg::config::DriverExports fn_;

private:
    int cameras_;
};

// A real driver library with the exports the event and alert dialogs use bound (the full binding
// also asks for the settings dialog, which not every driver has yet).
class LibraryDriver : public vg::config::DriverFacts {
public:
    explicit LibraryDriver(const std::string& path) {
        if (!lib_.Load(path)) return;
        fn_.QueryNoInput = lib_.Function<PfnQueryInt>("QueryNoInput");
        fn_.QueryNoOutput = lib_.Function<PfnQueryInt>("QueryNoOutput");
        fn_.QueryEvents = lib_.Function<PfnQueryEvents>("QueryEvents");
        fn_.SetEvents = lib_.Function<PfnSetEvents>("SetEvents");
        fn_.TriggerOutput = lib_.Function<PfnTriggerOutput>("TriggerOutput");
        fn_.QueryDeviceId = lib_.Function<PfnQueryInt>("QueryDeviceId");
        fn_.QueryNumberOfCam = lib_.Function<PfnQueryInt>("QueryNumberOfCam");
    }
    bool Loaded() const { return fn_.QueryDeviceId && fn_.QueryNumberOfCam; }
    int DeviceId() const override { return fn_.QueryDeviceId(); }
    int NumberOfCameras() const override { return fn_.QueryNumberOfCam(); }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "LIBRARY"; }
    const vg::config::DriverExports* Exports() const override { return &fn_; }

private:
    vg::DynamicLibrary lib_;
    vg::config::DriverExports fn_;
};

inline vg::config::CDeviceRecord* AddDevice(vg::config::CDeviceMap& map, const std::string& id,
                                            const std::string& label, const vg::config::DriverFacts* driver) {
    auto r = std::make_unique<vg::config::CDeviceRecord>();
    r->identifier = id;
    r->Label = label;
    r->IPAddress = "10.0.0." + id.substr(11);
    r->driver = driver;
    return map.SetAt(std::move(r));
}

}  // namespace steward::test
