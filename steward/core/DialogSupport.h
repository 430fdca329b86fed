#pragma once
// Small helpers for Steward's windows: texts from the language library and controls that carry
// their control id as objectName, so tests find them by id.
#include <QFontMetrics>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <string>

class QListWidget;
class QListWidgetItem;

namespace steward {

// String id of the language library; fallback when it has none.
QString Text(unsigned id, const char* fallback = "");
// The caption of control c in template d (string d * 10000 + c; c = 0 is the window title).
QString Caption(int templateId, int controlId, const char* fallback = "");
// "%s" / "%d" of the text replaced by arg.
QString Format(unsigned id, const QString& arg, const char* fallback = "");

// Creates a control of type T with objectName = its id.
template <class T, class... Args>
T* MakeControl(QWidget* parent, int id, Args&&... args) {
    auto* w = new T(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::number(id));
    return w;
}

// A device or camera label as a window shows it in one line. Labels hold up to 255 letters, which
// would make a list or a line, and with it its dialog, wider than any screen: with the widget's
// font, a label is shortened in its middle (its start and its end, which tell devices and cameras
// apart, stay) to the width of kShownLabelLetters average letters. The whole label belongs in the
// widget's tool tip.
constexpr int kShownLabelLetters = 24;
QString ShownLabel(const std::string& label, const QFontMetrics& font);
// "[device] camera", the caption of a camera: each label shortened as above with a font, whole
// without one (for tool tips and messages).
QString CameraCaption(const std::string& device, const std::string& camera, const QFontMetrics* font = nullptr);

inline std::string ToStd(const QString& s) { return s.toStdString(); }

// Texts of the settings files and of the per-user store as a window shows them: one that is not
// UTF-8 (written on Windows) is read as Windows-1252 (vg::SettingsTextToUtf8). What a window gives
// back is UTF-8, so the text to store for a field is the text as read while the field still
// shows it (KeptText), and the stored name an entry of a list stands for is kept in the entry
// (NameData/NameOf): a text the administrator did not change is written back byte for byte,
// and a name that other entries refer to (an event, a preset) still matches them.
QString ToQ(const std::string& s);
// stored when the field shows it (as ToQ shows it), else the field's text.
std::string KeptText(const std::string& stored, const QString& shown);
// Item data holding a stored name as it was read, and the name out of it; list entries keep it
// in kNameRole.
constexpr int kNameRole = Qt::UserRole + 64;
QVariant NameData(const std::string& name);
std::string NameOf(const QVariant& data);
// Appends an entry that shows the stored name and keeps it.
QListWidgetItem* AddName(QListWidget* list, const std::string& name);

}  // namespace steward
