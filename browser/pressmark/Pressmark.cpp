// "Pressmark.dll": the report printer the browse window loads by name. It takes the picture,
// its date and time, the camera's location and optional comments, asks for a printer (printing
// to a PDF file needs none) and prints one page: a title, the location, date and time, the
// picture as large as fits, and the comments.
//
// The picture is copied when it is handed over: the caller's pixels may change or go away
// before the report is printed.
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QPrintDialog>
#include <QPrinter>
#include <QTime>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ui/ModalDialogs.h"
#include "platform/Export.h"

namespace {

struct Report {
    std::vector<uint8_t> pixels;  // bottom-up BGR rows of width * 3 bytes
    int width = 0, height = 0;
    int day = 0, month = 0, year = 0;
    int hour = 0, minute = 0, second = 0;
    std::string location, comments;
};

Report& TheReport() {
    static Report report;
    return report;
}

QImage Picture(const Report& r) {
    QImage image(r.width, r.height, QImage::Format_RGB888);
    for (int y = 0; y < r.height; ++y) {
        const uint8_t* src = r.pixels.data() + size_t(r.height - 1 - y) * r.width * 3;
        uint8_t* dst = image.scanLine(y);
        for (int x = 0; x < r.width; ++x) dst[x * 3] = src[x * 3 + 2], dst[x * 3 + 1] = src[x * 3 + 1], dst[x * 3 + 2] = src[x * 3];
    }
    return image;
}

void Paint(QPrinter& printer, const Report& r) {
    QPainter painter(&printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int line = printer.resolution() / 4;
    QFont title = painter.font();
    title.setPointSize(18);
    title.setBold(true);
    painter.setFont(title);
    int y = 0;
    painter.drawText(QRect(0, y, page.width(), line * 2), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Camera report"));
    y += line * 2;
    QFont body = painter.font();
    body.setPointSize(11);
    body.setBold(false);
    painter.setFont(body);
    const QDate date(r.year, r.month, r.day);
    const QTime time(r.hour, r.minute, r.second);
    const QString lines[] = {
        QStringLiteral("Location: ") + QString::fromLocal8Bit(r.location.c_str()),
        QStringLiteral("Date: ") + date.toString(QStringLiteral("yyyy-MM-dd")),
        QStringLiteral("Time: ") + time.toString(QStringLiteral("HH:mm:ss")),
    };
    for (const QString& text : lines) {
        painter.drawText(QRect(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += line;
    }
    y += line / 2;
    const int commentSpace = r.comments.empty() ? 0 : line * 4;
    if (r.width > 0 && r.height > 0) {
        const QImage picture = Picture(r);
        const QSize fitted = picture.size().scaled(page.width(), page.height() - y - commentSpace, Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint(0, y), fitted), picture);
        y += fitted.height() + line / 2;
    }
    if (!r.comments.empty())
        painter.drawText(QRect(0, y, page.width(), commentSpace), Qt::AlignLeft | Qt::TextWordWrap,
                         QString::fromLocal8Bit(r.comments.c_str()));
}

// Qt's print dialog opens at a size that cuts the printer's name and the output file's path:
// when it is about to show (its fields filled in), it is widened until both show in full, as
// far as the screen allows.
class WideEnough : public QObject {
public:
    explicit WideEnough(QDialog& dialog) : dialog_(dialog) { dialog_.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == &dialog_ && e->type() == QEvent::Show) Widen();
        return false;
    }

private:
    void Widen() {
        int missing = 0;
        for (QComboBox* combo : dialog_.findChildren<QComboBox*>()) {
            if (!combo->isVisibleTo(&dialog_)) continue;
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            missing = std::max(missing, combo->sizeHint().width() - combo->width());
        }
        for (QLineEdit* edit : dialog_.findChildren<QLineEdit*>()) {
            if (!edit->isVisibleTo(&dialog_) || edit->text().isEmpty()) continue;
            // The frame and the text margins take a few pixels either side of the text.
            const int text = edit->fontMetrics().horizontalAdvance(edit->text());
            const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 8;
            missing = std::max(missing, text - room);
        }
        if (missing <= 0) return;
        int width = dialog_.width() + missing;
        if (QScreen* screen = dialog_.screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
        // It grows to both sides, where it was placed is kept in the middle.
        const int grown = width - dialog_.width();
        if (grown <= 0) return;
        dialog_.setGeometry(dialog_.x() - grown / 2, dialog_.y(), width, dialog_.height());
    }

    QDialog& dialog_;
};

}  // namespace

extern "C" {

VG_EXPORT void SetImage(const uint8_t* pixels, int width, int height) {
    Report& r = TheReport();
    r.pixels.clear();
    r.width = r.height = 0;
    if (!pixels || width <= 0 || height <= 0 || width > 30000 || height > 30000) return;
    r.pixels.assign(pixels, pixels + size_t(width) * height * 3);
    r.width = width, r.height = height;
}

VG_EXPORT void SetDate(int day, int month, int year) {
    Report& r = TheReport();
    r.day = day, r.month = month, r.year = year;
}

VG_EXPORT void SetTime(int hour, int minute, int second) {
    Report& r = TheReport();
    r.hour = hour, r.minute = minute, r.second = second;
}

VG_EXPORT void SetLocation(const char* text) { TheReport().location = text ? text : ""; }

VG_EXPORT void SetComments(const char* text) { TheReport().comments = text ? text : ""; }

VG_EXPORT void PrintReport() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer);
    dialog.setObjectName(QStringLiteral("PrintReport"));
    WideEnough wide(dialog);
    if (vg::ui::RunModal(dialog) != QDialog::Accepted) return;
    Paint(printer, TheReport());
}

}  // extern "C"
