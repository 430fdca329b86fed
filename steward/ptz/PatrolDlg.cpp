/*
 * Edits the patrol route and motion settings of a preset list. The constructor builds two lists
 * (available presets and the route), number fields and motion controls, then fills them from the
 * list's patrol. Add, Remove and Move change the route in patrol_ and then call FillPatrol, which
 * rebuilds the route list from it. accept validates the numbers, reads every control back into
 * patrol_, and assigns it to the list's patrol.
 */
#include "steward/ptz/PatrolDlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ui/MessageBoxes.h"
#include "steward/core/DialogButtons.h"
#include "steward/core/DialogSupport.h"
#include "steward/ptz/PtzSettingsDlg.h"

namespace steward {
namespace {

// The validator lets typing stop at six digits either way; accept still demands at least 1 where
// it checks.
QLineEdit* Number(QWidget* parent, int id, int value) {
    auto* e = MakeControl<QLineEdit>(parent, id, QString::number(value));
    e->setValidator(new QIntValidator(-999999, 999999, e));
    return e;
}

}  // namespace

CPatrolDlg::CPatrolDlg(vg::config::CPtzPresetList& list, QWidget* parent)
    : HelpDialog(kTemplate, parent), list_(list), patrol_(list.GetPatrol()) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0, "Patrol"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    available_ = MakeControl<QListWidget>(this, 1203);
    available_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    route_ = MakeControl<QListWidget>(this, 1204);
    route_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* middle = new QVBoxLayout;
    // Each button is made with its caption fallback, connected to f and stacked in the middle
    // column.
    auto button = [&](int id, const char* text, auto f) {
        auto* b = MakeControl<QPushButton>(this, id, Caption(kTemplate, id, text));
        connect(b, &QPushButton::clicked, this, f);
        middle->addWidget(b);
    };
    button(1205, "Add >>", [this] { Add(); });
    button(1206, "<< Remove", [this] { Remove(); });
    button(1216, "Up", [this] { Move(-1); });
    button(1217, "Down", [this] { Move(1); });
    // Up and Down show icon text in place of their captions.
    findChild<QPushButton*>("1216")->setText(CPtzSettingsDlg::IconText(134));
    findChild<QPushButton*>("1217")->setText(CPtzSettingsDlg::IconText(136));
    middle->addStretch();
    lists->addWidget(available_);
    lists->addLayout(middle);
    lists->addWidget(route_);
    layout->addLayout(lists);

    auto* form = new QGridLayout;
    dwell_ = Number(this, 1208, patrol_.TimeVal);
    pause_ = Number(this, 1014, patrol_.MotionDisableVal);
    first_ = Number(this, 1212, patrol_.MotionFirstVal);
    last_ = Number(this, 1214, patrol_.MotionLastVal);
    total_ = MakeControl<QLabel>(this, 1231);
    motion_ = MakeControl<QCheckBox>(this, 1209, Caption(kTemplate, 1209, "Watch for motion"));
    radioA_ = MakeControl<QRadioButton>(this, 1219, Caption(kTemplate, 1219, "Stay while motion goes on"));
    radioB_ = MakeControl<QRadioButton>(this, 1211, Caption(kTemplate, 1211, "Go on after the motion time"));
    auto* group = new QButtonGroup(this);
    group->addButton(radioA_);
    group->addButton(radioB_);
    form->addWidget(MakeControl<QLabel>(this, 1232, Caption(kTemplate, 1232, "Dwell time (s):")), 0, 0);
    form->addWidget(dwell_, 0, 1);
    form->addWidget(MakeControl<QLabel>(this, 1233, Caption(kTemplate, 1233, "Motion pause (s):")), 1, 0);
    form->addWidget(pause_, 1, 1);
    form->addWidget(total_, 0, 2);
    form->addWidget(motion_, 2, 0, 1, 2);
    form->addWidget(radioA_, 3, 0);
    form->addWidget(radioB_, 3, 1);
    form->addWidget(MakeControl<QLabel>(this, 1234, Caption(kTemplate, 1234, "First motion value:")), 4, 0);
    form->addWidget(first_, 4, 1);
    form->addWidget(MakeControl<QLabel>(this, 1235, Caption(kTemplate, 1235, "Last motion value:")), 5, 0);
    form->addWidget(last_, 5, 1);
    layout->addLayout(form);
    layout->addWidget(OkCancelButtons(this, kTemplate));

    // Presets with an unused name never appear as choices.
    for (const auto& p : list_.presets)
        if (!CPtzSettingsDlg::IsUnusedName(p.name)) AddName(available_, p.name);
    FillPatrol(-1);
    // MotionOption packs two choices: 1 and 2 without motion, 3 and 4 with it; odd values select
    // radioA_. Example: 4 checks motion_ and radioB_. Values outside 1..4 fall back to 1.
    const int option = patrol_.MotionOption >= 1 && patrol_.MotionOption <= 4 ? patrol_.MotionOption : 1;
    motion_->setChecked(option >= 3);
    (option == 1 || option == 3 ? radioA_ : radioB_)->setChecked(true);
    connect(motion_, &QCheckBox::toggled, this, [this] { EnableMotion(); });
    connect(dwell_, &QLineEdit::editingFinished, this, [this] { RefreshTotal(); });
    connect(pause_, &QLineEdit::editingFinished, this, [this] { RefreshTotal(); });
    EnableMotion();
    RefreshTotal();
}

// A negative or out-of-range selection leaves no current row.
void CPatrolDlg::FillPatrol(int selection) {
    route_->clear();
    for (const auto& name : patrol_.positions) AddName(route_, name);
    if (selection >= 0 && selection < route_->count()) route_->setCurrentRow(selection);
}

void CPatrolDlg::EnableMotion() {
    const bool on = motion_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{radioA_, radioB_, first_, last_})
        w->setEnabled(on);
    for (int id : {1234, 1235, 1236})
        if (auto* w = findChild<QWidget*>(QString::number(id))) w->setEnabled(on);
}

// Text that is not a number counts as 0, so "abc" and 5 show 5.
void CPatrolDlg::RefreshTotal() { total_->setText(QString::number(dwell_->text().toInt() + pause_->text().toInt())); }

void CPatrolDlg::Add() {
    std::vector<int> rows;
    for (auto* item : available_->selectedItems()) rows.push_back(available_->row(item));
    // Sorting by row adds the presets in list order, whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    for (int r : rows) patrol_.AddPosition(NameOf(available_->item(r)->data(kNameRole)));
    FillPatrol(-1);
}

void CPatrolDlg::Remove() {
    std::vector<int> rows;
    for (auto* item : route_->selectedItems()) rows.push_back(route_->row(item));
    std::sort(rows.rbegin(), rows.rend());  // from the highest index down: the others keep theirs
    for (int r : rows) patrol_.RemoveAt(r);
    FillPatrol(-1);
}

void CPatrolDlg::Move(int delta) {
    const int i = route_->currentRow(), j = i + delta;
    // Nothing moves without a current row or past either end: Up on row 0 gives j = -1.
    if (i < 0 || j < 0 || j >= int(patrol_.positions.size())) return;
    std::swap(patrol_.positions[size_t(i)], patrol_.positions[size_t(j)]);
    // The moved entry stays selected so repeated Up/Down presses keep moving it.
    FillPatrol(j);
}

void CPatrolDlg::accept() {
    const bool motion = motion_->isChecked();
    struct Field {
        QLineEdit* edit;
        bool checked;
    } fields[] = {{dwell_, true}, {pause_, true}, {last_, motion}, {first_, motion}};
    for (const Field& f : fields) {
        if (f.checked && f.edit->text().toInt() < 1) {
            // Shows message 296 with "1", focuses the failing field and keeps the dialog open with
            // nothing saved.
            vg::ShowMessageId(296, vg::MessageButtons::Ok, "1");
            f.edit->setFocus();
            return;
        }
    }
    patrol_.TimeVal = dwell_->text().toInt();
    patrol_.MotionDisableVal = pause_->text().toInt();
    // First and last values are stored even when motion is off, so they survive a later switch
    // back on.
    patrol_.MotionFirstVal = first_->text().toInt();
    patrol_.MotionLastVal = last_->text().toInt();
    // The reverse of the constructor's mapping: example, motion on with radioB_ gives 4.
    patrol_.MotionOption = motion ? (radioB_->isChecked() ? 4 : 3) : (radioB_->isChecked() ? 2 : 1);
    patrol_.positions.clear();
    // Rebuilds positions from the displayed route, so the list is what gets saved.
    for (int i = 0; i < route_->count(); ++i) patrol_.positions.push_back(NameOf(route_->item(i)->data(kNameRole)));
    list_.GetPatrol() = patrol_;
    HelpDialog::accept();
}

}  // namespace steward
