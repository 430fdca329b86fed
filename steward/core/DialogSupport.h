#pragma once
// Small helpers for Steward's windows: texts from the language library and controls that carry
// their control id as objectName, so tests find them by id.
#include <QFontMetrics>
#include <QString>
#include <QWidget>
#include <string>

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
inline QString ToQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace steward
