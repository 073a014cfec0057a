// The pane's right-click menu and copying its selection to the clipboard.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <thread>

#include "pane/textpane.h"

namespace pane {
namespace {

// The bytes as text in the pane's encoding: the hidden ones left out, a byte that starts no
// character as a replacement mark.
QString DecodedText(const ByteStore::StoredBytes& bytes, ByteStore::Offset begin,
                    ByteStore::Offset end, encoding::Encoding chosen) {
    encoding::Decoder decoder(chosen);
    QString text;
    text.reserve(static_cast<qsizetype>(end - begin));
    bytes.ForEachTextPiece(begin, end, [&](const char* data, std::size_t count) {
        text += decoder.Decode(QByteArrayView(data, static_cast<qsizetype>(count)));
    });
    return text + decoder.Finish();
}

QString HexText(const ByteStore::StoredBytes& bytes, ByteStore::Offset begin,
                ByteStore::Offset end) {
    static const char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(static_cast<qsizetype>(end - begin) * 3);
    bytes.ForEachPiece(begin, end, [&](const char* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += QLatin1Char(kDigits[byte >> 4]);
            text += QLatin1Char(kDigits[byte & 15]);
        }
    });
    return text;
}

}  // namespace

bool TextPane::CopySelection(CopyAs as) {
    const Offset begin = StoredSelectionStart();
    const Offset end = StoredSelectionEnd();
    if (begin == end)
        return true;
    if (end - begin > kMaxCopyBytes) {
        emit CopyRefused();
        return false;
    }
    // Decoding tens of megabytes takes longer than a frame: it runs beside the window, on the
    // bytes as they are now, and the clipboard takes the text when it is ready.
    QPointer<TextPane> pane(this);
    // With the sequences hidden, the text is what is shown; a hex copy is always every byte.
    const bool shown = as == CopyAs::Text && HidesSequences();
    const Offset lineStart = text_.LineStart(text_.LineOf(begin));
    std::thread([pane, bytes = text_.Snapshot(), begin, end, as, shown, lineStart,
                 chosen = text_.TextEncoding()] {
        QString text;
        if (shown) {
            const QByteArray kept = ShownBytes(bytes, lineStart, begin, end);
            text = encoding::Decode(chosen, kept);
        } else {
            text = as == CopyAs::Text ? DecodedText(bytes, begin, end, chosen)
                                      : HexText(bytes, begin, end);
        }
        QMetaObject::invokeMethod(
            qApp,
            [pane, text = std::move(text)] {
                if (pane)
                    QApplication::clipboard()->setText(text);
            },
            Qt::QueuedConnection);
    }).detach();
    return true;
}

// The menu opens on the right click only: the Menu key and Shift+F10 go to the command box as
// every other key does.
void TextPane::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Mouse) {
        event->ignore();
        return;
    }
    const bool selected = StoredSelectionStart() != StoredSelectionEnd();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PaneMenu"));
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    copy->setEnabled(selected);
    connect(copy, &QAction::triggered, this, [this] { CopySelection(CopyAs::Text); });
    QAction* copyHex = menu.addAction(QStringLiteral("Copy as Hex"));
    copyHex->setEnabled(selected);
    connect(copyHex, &QAction::triggered, this, [this] { CopySelection(CopyAs::Hex); });
    QAction* all = menu.addAction(QStringLiteral("Select All"));
    connect(all, &QAction::triggered, this, [this] { SelectAll(); });
    if (!menuActions_.isEmpty()) {
        menu.addSeparator();
        menu.addActions(menuActions_);
    }
    menu.exec(event->globalPos());
    event->accept();
}

}  // namespace pane
