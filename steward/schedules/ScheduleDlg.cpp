/*
 * Builds the schedule dialog, where one camera is picked from the cameras of the devices in
 * devices_, its weekly schedule is edited on a CTimeLineCtrl, and the events that start and stop
 * its recording are chosen from two lists. The file also holds the typed time-range dialog and the
 * pop-up that asks which value a dragged span gets. entries_ runs parallel to the camera list, and
 * current_ indexes into it. Camera() turns that index into a pointer to the device's own camera
 * settings, which the time line and both event lists write straight into. The check boxes and the
 * mode list feed choice_, which is handed to the time line when it is made and to the time-range
 * dialog when that opens.
 */
#include "steward/schedules/ScheduleDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/Utf8Text.h"
#include "steward/events/EventsDlg.h"

namespace steward {

namespace {
// The first item of both event lists, standing for no event; choosing it stores an empty name.
constexpr const char* kNoEvent = "-";
// Keeps whatever text the button already has and sets the fallback only when that text is empty.
// It returns the same button so it can wrap Make in one expression.
QPushButton* Named(QPushButton* b, const QString& fallback) {
    if (b->text().isEmpty()) b->setText(fallback);
    return b;
}
}  // namespace

CScheduleDlg::CScheduleDlg(CDeviceMap& devices, const ReceiverValues& r, QWidget* parent)
    : StewardDialog(248, parent), receivers(r), devices_(devices) {
    auto* camera = Make<QComboBox>(1066);
    auto* mode = Make<QComboBox>(1297);
    mode->addItems({Text(125), Text(126)});
    auto* line = Make<QCheckBox>(1326);
    auto* mail = Make<QCheckBox>(1041);
    auto* sms = Make<QCheckBox>(1298);
    auto* sound = Make<QCheckBox>(1042);
    line->setChecked(choice_.timeline);
    auto* start = Make<QComboBox>(1373);
    auto* stop = Make<QComboBox>(1324);
    auto* range = Named(Make<QPushButton>(1098), "Time range...");
    auto* copy = Named(Make<QPushButton>(1034), "Copy");
    auto* paste = Named(Make<QPushButton>(1035), "Paste");
    auto* events = Named(Make<QPushButton>(1020), "Events...");
    auto* holder = Make<QWidget>(1299);
    // The time line is a child of the placeholder widget, and the placeholder is sized to it so
    // the layout reserves the control's fixed size.
    timeLine_ = new CTimeLineCtrl(choice_, holder);
    holder->setFixedSize(timeLine_->size());

    // One entry is pushed per camera of each device, in the same order as the combo items, so a
    // combo index is also an index into entries_.
    for (CDeviceRecord* d : devices_.Records())
        for (int c = 0; c < d->CameraCount(); ++c) {
            entries_.push_back({d, c});
            const QFontMetrics font = camera->fontMetrics();
            // The visible item uses the caption built with the combo's font metrics; the tooltip
            // holds the caption built without them.
            camera->addItem(CameraCaption(d->Label, d->GetLabel(c), &font));
            camera->setItemData(camera->count() - 1, CameraCaption(d->Label, d->GetLabel(c)), Qt::ToolTipRole);
        }

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Caption(248, 1065)), 0, 0);
    grid->addWidget(camera, 0, 1, 1, 3);
    grid->addWidget(new QLabel(Caption(248, 1296)), 1, 0);
    grid->addWidget(mode, 1, 1);
    auto* checks = new QHBoxLayout;
    for (QCheckBox* c : {line, mail, sms, sound}) checks->addWidget(c);
    grid->addLayout(checks, 1, 2, 1, 2);
    grid->addWidget(new QLabel(Caption(248, 1372)), 2, 0);
    grid->addWidget(start, 2, 1);
    grid->addWidget(new QLabel(Caption(248, 1323)), 2, 2);
    grid->addWidget(stop, 2, 3);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {range, copy, paste, events}) buttons->addWidget(b);
    buttons->addStretch();
    auto* box = OkCancel();
    buttons->addWidget(box);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(holder);
    top->addLayout(buttons);

    // This is connected only after the items exist, so the index change caused by filling the list
    // never reaches SelectCamera; the call at the end of the constructor makes the first selection
    // instead.
    connect(camera, &QComboBox::currentIndexChanged, this, &CScheduleDlg::SelectCamera);
    connect(mode, &QComboBox::currentIndexChanged, this, &CScheduleDlg::StoreChoice);
    for (QCheckBox* c : {line, mail, sms, sound}) connect(c, &QCheckBox::toggled, this, &CScheduleDlg::StoreChoice);
    connect(range, &QPushButton::clicked, this, &CScheduleDlg::TimeRange);
    connect(copy, &QPushButton::clicked, timeLine_, &CTimeLineCtrl::Copy);
    connect(paste, &QPushButton::clicked, timeLine_, &CTimeLineCtrl::Paste);
    connect(events, &QPushButton::clicked, this, &CScheduleDlg::OpenEvents);
    // Binds a list to one name field of the current camera. activated fires only on a user's
    // choice, so the setCurrentIndex calls in FillEventLists never write back. Index 0 (the "-"
    // item) or -1 clears the field; any other item stores its name data.
    auto storeName = [this](QComboBox* list, std::string vg::config::CameraSettings::*field) {
        connect(list, &QComboBox::activated, this, [this, list, field] {
            if (vg::config::CameraSettings* c = Camera())
                c->*field = list->currentIndex() <= 0 ? std::string() : NameOf(list->currentData());
        });
    };
    storeName(start, &vg::config::CameraSettings::EventNameStart);
    storeName(stop, &vg::config::CameraSettings::EventNameStop);
    // Selects the first entry, or -1 when there are no cameras, in which case Camera() returns
    // null and the time line gets no camera.
    SelectCamera(entries_.empty() ? -1 : 0);
}

vg::config::CameraSettings* CScheduleDlg::Camera() const {
    if (current_ < 0) return nullptr;
    const Entry& e = entries_[static_cast<size_t>(current_)];
    // The pointer points into the device's cameras vector, so it stays usable only while that
    // vector keeps its storage.
    return &e.device->cameras[static_cast<size_t>(e.camera)];
}

// The combo index matches entries_ (see the constructor). The time line reloads from the new
// camera, and then the event lists are refilled from it.
void CScheduleDlg::SelectCamera(int index) {
    current_ = index;
    timeLine_->SetCamera(Camera());
    FillEventLists();
}

void CScheduleDlg::FillEventLists() {
    const std::vector<std::string> names = RecordingEventNames(devices_);
    const vg::config::CameraSettings* c = Camera();
    for (auto [id, stored] : {std::pair{1373, c ? c->EventNameStart : std::string()},
                              std::pair{1324, c ? c->EventNameStop : std::string()}}) {
        auto* list = Ctl<QComboBox>(id);
        list->clear();
        list->addItem(kNoEvent);
        // Each entry keeps its event's name as stored, which is what the camera refers to.
        for (const std::string& n : names) list->addItem(ToQ(n), NameData(n));
        // The event holding the stored name's letters (in either encoding, as the recorder
        // follows it), not the first name it is the beginning of.
        int at = -1;
        // Starts at 1 to skip the "-" item. An empty stored name matches nothing and leaves index
        // 0; for example, a name matching item 3 gives at = 3, while no match gives 0.
        for (int i = 1; i < list->count() && at < 0 && !stored.empty(); ++i)
            if (vg::SameSettingsName(NameOf(list->itemData(i)), stored)) at = i;
        list->setCurrentIndex(at > 0 ? at : 0);
    }
}

void CScheduleDlg::StoreChoice() {
    // Only index 1 gives mode 1. Index 0 and -1 both give mode 0, the mode in which a drag sets
    // slots rather than clearing them.
    choice_.mode = Ctl<QComboBox>(1297)->currentIndex() == 1 ? 1 : 0;
    choice_.timeline = Ctl<QCheckBox>(1326)->isChecked();
    choice_.email = Ctl<QCheckBox>(1041)->isChecked();
    choice_.sms = Ctl<QCheckBox>(1298)->isChecked();
    choice_.sound = Ctl<QCheckBox>(1042)->isChecked();
}

void CScheduleDlg::TimeRange() {
    // Without a camera there is nothing to store the range into, so the dialog is not shown.
    if (!Camera()) return;
    // Its check boxes start from choice_. On OK, the week minutes and value bits go to the time
    // line, which stores them into the camera.
    CTimeRangeDlg dlg(choice_, this);
    if (RunModal(dlg) != QDialog::Accepted) return;
    timeLine_->ApplyTimeRange(dlg.start, dlg.end, dlg.valueSet);
}

void CScheduleDlg::OpenEvents() {
    // receivers is taken back whatever RunModal returns, and the lists are rebuilt so they show
    // the event names as they now are.
    CEventsDlg dlg(devices_, receivers, this);
    RunModal(dlg);
    receivers = dlg.receivers;
    FillEventLists();
}

CTimeRangeDlg::CTimeRangeDlg(const ScheduleChoice& choice, QWidget* parent) : StewardDialog(168, parent) {
    auto* startDay = Make<QComboBox>(1099);
    auto* endDay = Make<QComboBox>(1101);
    for (QComboBox* days : {startDay, endDay}) {
        for (unsigned d = 0; d < 7; ++d) days->addItem(Text(127 + d));
        // Index -1 leaves no day chosen, so accept refuses until both days are picked.
        days->setCurrentIndex(-1);
    }
    auto* startTime = Make<QLineEdit>(1100);
    auto* endTime = Make<QLineEdit>(1014);
    auto* line = Make<QCheckBox>(1102);
    auto* group = new QButtonGroup(this);
    auto* event = Make<QRadioButton>(1103);
    auto* record = Make<QRadioButton>(1104);
    group->addButton(event, 0);
    group->addButton(record, 1);
    // Recording is the default kind for the time line.
    record->setChecked(true);
    auto* mail = Make<QCheckBox>(1031);
    auto* sms = Make<QCheckBox>(1032);
    auto* sound = Make<QCheckBox>(1107);
    line->setChecked(choice.timeline);
    mail->setChecked(choice.email);
    sms->setChecked(choice.sms);
    sound->setChecked(choice.sound);
    auto* form = new QFormLayout(this);
    auto* from = new QHBoxLayout;
    from->addWidget(startDay);
    from->addWidget(startTime);
    auto* to = new QHBoxLayout;
    to->addWidget(endDay);
    to->addWidget(endTime);
    form->addRow(Caption(168, 1098), from);
    form->addRow(Caption(168, 1097), to);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(line);
    kinds->addWidget(record);
    kinds->addWidget(event);
    form->addRow(kinds);
    auto* alerts = new QHBoxLayout;
    alerts->addWidget(mail);
    alerts->addWidget(sms);
    alerts->addWidget(sound);
    form->addRow(alerts);
    form->addRow(OkCancel());
}

void CTimeRangeDlg::accept() {
    const int startDay = Ctl<QComboBox>(1099)->currentIndex(), endDay = Ctl<QComboBox>(1101)->currentIndex();
    if (startDay < 0 || endDay < 0) {
        Msg(227);
        return;
    }
    int h[2] = {0, 0}, m[2] = {0, 0};
    const std::string texts[2] = {ToStd(Ctl<QLineEdit>(1100)->text()), ToStd(Ctl<QLineEdit>(1014)->text())};
    // Checked in the order: both parse, both hours, both minutes.
    unsigned worst = 0;
    // Each stage tests both texts before the next stage starts, so the message shown is the
    // earliest failing stage. For example, if the start text fails the hour check (229) and the
    // end text fails to parse (228), worst becomes 228.
    for (unsigned stage : {228u, 229u, 230u})
        for (int i = 0; i < 2 && !worst; ++i)
            if (ParseTime(texts[i], h[i], m[i]) == stage) worst = stage;
    if (worst) {
        Msg(worst);
        return;
    }
    // Each day index and time become minutes of the week through WeekMinute.
    start = WeekMinute(startDay, h[0], m[0]);
    end = WeekMinute(endDay, h[1], m[1]);
    valueSet = 0;
    // The time line gets one bit only: the event bit when its radio is checked, otherwise the
    // record bit.
    if (Ctl<QCheckBox>(1102)->isChecked()) valueSet |= Ctl<QRadioButton>(1103)->isChecked() ? kSetEvent : kSetRecord;
    if (Ctl<QCheckBox>(1031)->isChecked()) valueSet |= kSetEmail;
    if (Ctl<QCheckBox>(1032)->isChecked()) valueSet |= kSetSms;
    if (Ctl<QCheckBox>(1107)->isChecked()) valueSet |= kSetSound;
    QDialog::accept();
}

CScheduleValueDlg::CScheduleValueDlg(QWidget* parent) : StewardDialog(265, parent) {
    // Shown as a pop-up. Closing it any way other than through the two buttons gives a result that
    // AskValue turns into 0.
    setWindowFlags(Qt::Popup);
    auto* record = Named(Make<QPushButton>(1020), "Recording");
    auto* event = Named(Make<QPushButton>(1034), "Event recording");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(record);
    layout->addWidget(event);
    connect(record, &QPushButton::clicked, this, [this] { done(1); });
    connect(event, &QPushButton::clicked, this, [this] { done(2); });
}

}  // namespace steward
