// The view menu: the hex view, find, copy, the panes' font and zoom, and their settings in the
// [view] section of the settings file.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "app/findwindow.h"
#include "app/mainwindow.h"
#include "platform/handler.h"
#include "platform/inifile.h"
#include "platform/keys.h"
#include "platform/panefont.h"
#include "settings/linecontrol.h"
#include "settings/schema.h"

namespace {

constexpr int kSmallestFontPixels = 6;
constexpr int kLargestFontPixels = 48;

}  // namespace

void TMainForm::BuildViewMenu() {
    // One menu for the ways of viewing the panes: the arrival times come first.
    ViewMenu = ViewOptions;
    ViewMenu->addSeparator();
    HexReceiveView = ViewMenu->addAction(QStringLiteral("Hex Receive Display"));
    HexReceiveView->setCheckable(true);
    HexTransmitView = ViewMenu->addAction(QStringLiteral("Hex Transmit Display"));
    HexTransmitView->setCheckable(true);
    ViewMenu->addSeparator();
    FindReceivedText = ViewMenu->addAction(QStringLiteral("Find Received Text"));
    FindReceivedText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    CopySelectionAction = ViewMenu->addAction(QStringLiteral("Copy Selection"));
    CopySelectionAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    ViewMenu->addSeparator();
    // The encoding is a way of viewing the bytes too, tried while they are in view: one click
    // reads them anew, where the line settings dialog waits for OK and the port's next open.
    TextEncodingMenu = ViewMenu->addMenu(QStringLiteral("Text Encoding"));
    auto* encodings = new QActionGroup(TextEncodingMenu);
    for (encoding::Encoding choice :
         {encoding::Encoding::Gb18030, encoding::Encoding::Utf8, encoding::Encoding::Latin1}) {
        QAction* action = TextEncodingMenu->addAction(encoding::Name(choice));
        action->setCheckable(true);
        action->setActionGroup(encodings);
        EncodingChoices << action;
        connect(action, &QAction::triggered, this, [this, choice] {
            platform::RunHandler([this, choice] { ChooseEncoding(choice); });
        });
    }
    EncodingChoices[0]->setChecked(true);
    connect(Port, &QComboBox::currentIndexChanged, this, [this] { ShowPortEncoding(); });
    ViewMenu->addSeparator();
    ChoosePaneFont = ViewMenu->addAction(QStringLiteral("Display Font"));
    ZoomIn = ViewMenu->addAction(QStringLiteral("Zoom In"));
    ZoomIn->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOut = ViewMenu->addAction(QStringLiteral("Zoom Out"));
    ZoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    ZoomReset = ViewMenu->addAction(QStringLiteral("Normal Size"));
    ZoomReset->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

    connect(HexReceiveView, &QAction::toggled, this, [this](bool hex) {
        Receive->SetHexView(hex);
        platform::RunHandler([this] { SaveViewSettings(); });
    });
    connect(HexTransmitView, &QAction::toggled, this, [this](bool hex) {
        Trans->SetHexView(hex);
        platform::RunHandler([this] { SaveViewSettings(); });
    });
    connect(FindReceivedText, &QAction::triggered, this,
            Handler(&TMainForm::FindReceivedTextClick));
    connect(CopySelectionAction, &QAction::triggered, this,
            [this] { platform::RunHandler([this] { CopyLastSelection(); }); });
    connect(ChoosePaneFont, &QAction::triggered, this, [this] {
        // The dialog starts on the panes' family and size, so that OK without a change changes
        // nothing. It offers fixed-width fonts; a family that the system does not count as one
        // (the default CJK font, whose Chinese is double width) is offered among all the fonts.
        QFont current(paneFontFamily_);
        current.setPointSizeF((paneFontPixels_ + paneZoom_) * 72.0 / logicalDpiY());
        bool chosen = false;
        const QFont font = QFontDialog::getFont(
            &chosen, current, this, QStringLiteral("Display Font"),
            QFontDatabase::isFixedPitch(paneFontFamily_) ? QFontDialog::MonospacedFonts
                                                         : QFontDialog::FontDialogOptions());
        if (!chosen)
            return;
        paneFontFamily_ = font.family();
        paneFontPixels_ = font.pixelSize() > 0 ? font.pixelSize()
                                               : qRound(font.pointSizeF() * logicalDpiY() / 72.0);
        paneZoom_ = 0;
        ApplyPaneFont();
        platform::RunHandler([this] { SaveViewSettings(); });
    });
    auto zoom = [this](int step) {
        paneZoom_ = step == 0 ? 0 : paneZoom_ + step;
        ApplyPaneFont();
        platform::RunHandler([this] { SaveViewSettings(); });
    };
    connect(ZoomIn, &QAction::triggered, this, [zoom] { zoom(1); });
    connect(ZoomOut, &QAction::triggered, this, [zoom] { zoom(-1); });
    connect(ZoomReset, &QAction::triggered, this, [zoom] { zoom(0); });

    for (pane::TextPane* pane : {Trans, Receive}) {
        connect(pane, &pane::TextPane::SelectionMade, this, [this, pane] { lastSelected_ = pane; });
        connect(pane, &pane::TextPane::CopyRefused, this, [this] {
            Session.Status.Set(QStringLiteral("copy"), StatusBoard::Urgency::Note,
                               QStringLiteral("Selection over 64 MB: save it instead of copying"),
                               QStringLiteral("Too large to copy"));
        });
    }
    Trans->setAccessibleName(QStringLiteral("Transmited Content"));
    Receive->setAccessibleName(QStringLiteral("Received Content"));
    Receive->AddMenuAction(SaveReceiveSelect1);

    platform::GiveShortcutsPriority(
        this,
        {FindReceivedText->shortcut(), CopySelectionAction->shortcut(), ZoomIn->shortcuts()[0],
         ZoomIn->shortcuts()[1], ZoomOut->shortcut(), ZoomReset->shortcut()});
}

// The port name's encoding, read anew: both panes show their bytes in it, and what is typed goes
// out in it.
void TMainForm::ShowPortEncoding() {
    textEncoding_ = settings::ReadEncoding(IniFile.get(), Port->currentText());
    EncodingChoices.value(static_cast<int>(textEncoding_))->setChecked(true);
    Receive->SetEncoding(textEncoding_);
    Trans->SetEncoding(textEncoding_);
}

void TMainForm::ChooseEncoding(encoding::Encoding chosen) {
    if (IniFile)
        settings::WriteEncoding(*IniFile, Port->currentText(), chosen);
    textEncoding_ = chosen;
    EncodingChoices.value(static_cast<int>(chosen))->setChecked(true);
    Receive->SetEncoding(chosen);
    Trans->SetEncoding(chosen);
}

// The text of both panes in the colours of its ANSI sequences, the sequences not drawn; off until
// the user turns it on.
void TMainForm::BuildAnsiColours() {
    ViewOptions->addSeparator();
    AnsiColoursView = ViewOptions->addAction(QStringLiteral("ANSI Colours"));
    AnsiColoursView->setCheckable(true);
    connect(AnsiColoursView, &QAction::toggled, this, [this](bool shown) {
        Trans->SetAnsiColours(shown);
        Receive->SetAnsiColours(shown);
        if (IniFile && viewSettingsLoaded_)
            platform::RunHandler([this, shown] {
                settings::Write(*IniFile, settings::kAnsiColours,
                                shown ? QStringLiteral("1") : QStringLiteral("0"));
            });
    });
}

void TMainForm::FindReceivedTextClick() {
    if (!findWindow_) {
        findWindow_ = new FindWindow(this, Receive,
                                     [this](const QString& text) { return DecodeEscapes(text); });
        // Ctrl+Shift+C copies from the find window too, a window of its own.
        findWindow_->addAction(CopySelectionAction);
        findWindow_->PlaceBeside(this);
    } else if (!findWindow_->isVisible()) {
        findWindow_->KeepOnScreenOf(this);
    }
    findWindow_->show();
    findWindow_->raise();
    findWindow_->activateWindow();
    findWindow_->PatternEdit()->setFocus();
    findWindow_->PatternEdit()->selectAll();
}

void TMainForm::CopyLastSelection() {
    if (!lastSelected_)
        return;
    if (lastSelected_->CopySelection(pane::TextPane::CopyAs::Text)) {
        Session.Status.Clear(QStringLiteral("copy"));
    }
}

void TMainForm::ApplyPaneFont() {
    const QFont font = platform::PaneFont(
        paneFontFamily_,
        std::clamp(paneFontPixels_ + paneZoom_, kSmallestFontPixels, kLargestFontPixels));
    // The zoom stops where the size does.
    paneZoom_ = font.pixelSize() - paneFontPixels_;
    Trans->setFont(font);
    Receive->setFont(font);
}

void TMainForm::LoadViewSettings() {
    const auto flag = [this](const settings::Setting& setting) {
        return settings::Read(*IniFile, setting) == QStringLiteral("1");
    };
    HexReceiveView->setChecked(flag(settings::kReceiveHex));
    HexTransmitView->setChecked(flag(settings::kTransmitHex));
    if (AnsiColoursView)
        AnsiColoursView->setChecked(flag(settings::kAnsiColours));
    paneFontFamily_ = settings::Read(*IniFile, settings::kFontFamily);
    // A size or a zoom that is no number is the panes' own.
    bool number = false;
    const int pixels = settings::Read(*IniFile, settings::kFontSize).toInt(&number);
    paneFontPixels_ = number ? pixels : platform::kPaneFontPixels;
    const int zoom = settings::Read(*IniFile, settings::kZoom).toInt(&number);
    paneZoom_ = number ? zoom : 0;
    if (paneFontPixels_ != platform::kPaneFontPixels || paneZoom_ != 0 ||
        paneFontFamily_ != platform::kPaneFontFamily)
        ApplyPaneFont();
    ShowPortEncoding();
    viewSettingsLoaded_ = true;
}

// Written at each change, so the settings file holds the view as the user left it.
void TMainForm::SaveViewSettings() {
    if (!IniFile || !viewSettingsLoaded_)
        return;
    const auto flag = [](QAction* view) {
        return view->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    };
    settings::Write(*IniFile, settings::kReceiveHex, flag(HexReceiveView));
    settings::Write(*IniFile, settings::kTransmitHex, flag(HexTransmitView));
    settings::Write(*IniFile, settings::kFontFamily, paneFontFamily_);
    settings::Write(*IniFile, settings::kFontSize, QString::number(paneFontPixels_));
    settings::Write(*IniFile, settings::kZoom, QString::number(paneZoom_));
}
