/*
 * Turns language-library string ids into Qt texts that fall back to built-in English, and carries
 * texts stored in the settings between their stored bytes and what a widget shows. ToQ produces
 * the shown form. KeptText and NameData/NameOf bring the exact stored bytes back, so an unchanged
 * text or a referenced name is written as it was read. ShownLabel and CameraCaption shorten labels
 * for one-line display.
 */
#include "steward/core/DialogSupport.h"

#include <QListWidget>

#include "common/ui/MessageBoxes.h"
#include "platform/LanguageLibrary.h"
#include "platform/Utf8Text.h"

namespace steward {

QString Text(unsigned id, const char* fallback) {
    const std::string text = vg::LoadResString(id);
    // An empty library string counts as missing, so the fallback is shown instead.
    return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

QString Caption(int templateId, int controlId, const char* fallback) {
    // For example, template 144 and control 1028 give string id 1441028, and control 0 of template
    // 143 gives 1430000.
    return Text(static_cast<unsigned>(templateId) * 10000u + static_cast<unsigned>(controlId), fallback);
}

QString Format(unsigned id, const QString& arg, const char* fallback) {
    return QString::fromStdString(vg::FormatText(Text(id, fallback).toStdString(), arg.toStdString()));
}

QString ToQ(const std::string& s) { return QString::fromStdString(vg::SettingsTextToUtf8(s)); }

std::string KeptText(const std::string& stored, const QString& shown) {
    // The comparison is made on the shown form, so a stored text that is not UTF-8 is returned
    // byte for byte while the field still shows it.
    return ToQ(stored) == shown ? stored : ToStd(shown);
}

// The raw bytes are held in a QByteArray rather than a QString, so a name that is not UTF-8
// survives the round trip through the item.
QVariant NameData(const std::string& name) { return QByteArray::fromStdString(name); }

std::string NameOf(const QVariant& data) { return data.toByteArray().toStdString(); }

QListWidgetItem* AddName(QListWidget* list, const std::string& name) {
    auto* item = new QListWidgetItem(ToQ(name), list);
    item->setData(kNameRole, NameData(name));
    return item;
}

QString ShownLabel(const std::string& label, const QFontMetrics& font) {
    // The width budget is the average letter width times 24, for example 7 px times 24 gives 168
    // px.
    return font.elidedText(ToQ(label), Qt::ElideMiddle, font.averageCharWidth() * kShownLabelLetters);
}

QString CameraCaption(const std::string& device, const std::string& camera, const QFontMetrics* font) {
    if (!font) return QStringLiteral("[%1] %2").arg(ToQ(device), ToQ(camera));
    return QStringLiteral("[%1] %2").arg(ShownLabel(device, *font), ShownLabel(camera, *font));
}

}  // namespace steward
