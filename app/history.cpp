// The panes' history past the memory budget: the budget from the settings file, and a note in the
// caption strip when a full disk made a pane give up its oldest history.
#include "app/mainwindow.h"
#include "pane/spill.h"
#include "platform/inifile.h"
#include "settings/schema.h"

namespace {

QString Megabytes(pane::ByteStore::Offset bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

}  // namespace

void TMainForm::BuildHistory() {
    struct Shown {
        pane::TextPane* pane;
        QString source;
        QString what;
    };
    for (const Shown& shown :
         {Shown{Receive, QStringLiteral("history received"), QStringLiteral("received")},
          Shown{Trans, QStringLiteral("history sent"), QStringLiteral("transmitted")}}) {
        // Told when the count changes: appends are many, a full disk is rare.
        auto told = std::make_shared<pane::ByteStore::Offset>(0);
        connect(shown.pane, &pane::TextPane::Appended, this, [this, shown, told] {
            const pane::ByteStore::Offset dropped = shown.pane->Text().DroppedBytes();
            if (dropped == *told)
                return;
            *told = dropped;
            Session.Status.Set(
                shown.source, StatusBoard::Urgency::Attention,
                QStringLiteral("Disk full: the oldest %1 of the %2 history dropped")
                    .arg(Megabytes(dropped), shown.what),
                QStringLiteral("%1 %2 history dropped").arg(Megabytes(dropped), shown.what));
        });
        connect(shown.pane, &pane::TextPane::Cleared, this, [this, shown, told] {
            *told = 0;
            Session.Status.Clear(shown.source);
        });
    }
}

void TMainForm::LoadHistorySettings() {
    bool ok = false;
    const qulonglong megabytes =
        settings::Read(*IniFile, settings::kHistoryMemory).toULongLong(&ok);
    pane::history::SetBudget(ok && megabytes >= 1 && megabytes < (qulonglong(1) << 40)
                                 ? std::uint64_t(megabytes) << 20
                                 : pane::history::kDefaultBudget);
}
