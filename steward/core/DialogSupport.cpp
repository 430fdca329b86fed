#include "steward/core/DialogSupport.h"

#include "common/ui/MessageBoxes.h"
#include "platform/LanguageLibrary.h"

namespace steward {

QString Text(unsigned id, const char* fallback) {
    const std::string text = vg::LoadResString(id);
    return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

QString Caption(int templateId, int controlId, const char* fallback) {
    return Text(static_cast<unsigned>(templateId) * 10000u + static_cast<unsigned>(controlId), fallback);
}

QString Format(unsigned id, const QString& arg, const char* fallback) {
    return QString::fromStdString(vg::FormatText(Text(id, fallback).toStdString(), arg.toStdString()));
}

QString ShownLabel(const std::string& label, const QFontMetrics& font) {
    return font.elidedText(QString::fromStdString(label), Qt::ElideMiddle, font.averageCharWidth() * kShownLabelLetters);
}

QString CameraCaption(const std::string& device, const std::string& camera, const QFontMetrics* font) {
    if (!font) return QStringLiteral("[%1] %2").arg(QString::fromStdString(device), QString::fromStdString(camera));
    return QStringLiteral("[%1] %2").arg(ShownLabel(device, *font), ShownLabel(camera, *font));
}

}  // namespace steward
